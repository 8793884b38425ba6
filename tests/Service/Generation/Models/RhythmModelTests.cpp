#include "ModelFixtures.h"
#include "LogCapture.h"

#include "Service/Generation/RhythmModel.h"
#include "TrainedRhythmTree.h"
#include "Service/State/RhythmTree.h"

#include <gtest/gtest.h>

#include <set>

using namespace modelfixtures;
using Service::RhythmModel;

namespace
{
const std::vector<std::string> trainingSets { "A", "B", "C", "D", "X" };

Table fixed (char symbol) { return { { "", { { symbol, 1.0f } } } }; }

bool loadBytes (RhythmModel& model, const Bytes& bytes)
{
    return model.loadFromMemory (bytes.data(), bytes.size(), "fixture.bin");
}

/** A small, valid version 2 model: one style, codes BD and AC. */
Bytes smallModel()
{
    return rhythmModelV12 (2, { "all" }, { "BD", "AC" }, 2,
                           { { { "", { { '0', 1.0f }, { '1', 1.0f } } } }, fixed ('0') });
}

juce::ValueTree rhythmTree (int steps)
{
    return trainedrhythm::defaultLayout (steps);
}

std::string voicePattern (const juce::ValueTree& rhythm, int voice, int steps)
{
    std::string s;
    for (int i = 0; i < steps; ++i)
        s += Service::rhythmStepSymbol (RhythmTree::stepTrig (rhythm, voice, i), RhythmTree::stepAccent (rhythm, voice, i),
                                        RhythmTree::stepRatchet (rhythm, voice, i));
    return s;
}
} // namespace

TEST (RhythmModelFile, TrainingSetCodesNameTheirFile)
{
    struct Case { const char* code; const char* file; };
    for (const auto& c : { Case { "b ", "Rhythm-B.bin" }, Case { " a", "Rhythm-A.bin" }, Case { "AB", "Rhythm-X.bin" },
                           Case { "", "Rhythm-X.bin" }, Case { "x", "Rhythm-X.bin" }, Case { "E", "Rhythm-X.bin" } })
        EXPECT_EQ (Service::rhythmModelFile (c.code).getFileName(), c.file) << c.code;
}

TEST (RhythmModelFile, ShippedModelsLoadWithEveryVoiceCodeAndTheAccentColumn)
{
    for (const auto& set : trainingSets)
    {
        SCOPED_TRACE (set);
        RhythmModel model;
        const auto file = shippedResources().getChildFile ("Rhythm-" + set + ".bin");
        ASSERT_TRUE (model.load (file));
        EXPECT_LT (file.getSize(), 256 * 1024);
        EXPECT_TRUE (model.styleNames.contains ("all"));
        EXPECT_GE (model.styleNames.size(), 3);
        for (auto* code : RhythmTree::defaultInstrumentCodes)
            if (code != nullptr)
                EXPECT_GE (model.instrumentCodes.indexOf (code), 0) << code;
        EXPECT_GE (model.instrumentCodes.indexOf ("AC"), 0);
        for (size_t t = 0; t < model.tables.size(); ++t)
            EXPECT_NE (model.tables[t].find (""), model.tables[t].end()) << "table " << t << " can dead-end";
    }
}

TEST (RhythmModelFile, EveryStyleAndColumnGeneratesWholeValidPatterns)
{
    for (const auto& set : trainingSets)
    {
        RhythmModel model;
        ASSERT_TRUE (model.load (shippedResources().getChildFile ("Rhythm-" + set + ".bin")));
        juce::Random random (17);
        for (int style = 0; style < model.styleNames.size(); ++style)
        {
            for (int column = 0; column < model.columnCount; ++column)
            {
                for (float temperature : { 1.0f, 5.0f })
                {
                    const auto values = model.generate (style, column, 128, random, temperature);
                    ASSERT_EQ (values.size(), 128u) << set << " style " << style << " column " << column;
                    for (auto v : values)
                        ASSERT_TRUE (v == 0 || v == 1 || v == 2 || v == 5);
                }
            }
        }
    }
}

TEST (RhythmModelFile, TheKickOfAFourOnTheFloorSetLandsOnTheBeats)
{
    RhythmModel model;
    ASSERT_TRUE (model.load (shippedResources().getChildFile ("Rhythm-A.bin")));
    juce::Random random (3);
    const auto style = model.styleIndex ("house");
    const auto kick = model.instrumentCodes.indexOf ("BD");
    int onBeat = 0, offBeat = 0;
    for (int run = 0; run < 20; ++run)
    {
        const auto v = model.generate (style, kick, 64, random, 1.0f);
        for (size_t i = 0; i < v.size(); ++i)
            (i % 4 == 0 ? onBeat : offBeat) += v[i] > 0 ? 1 : 0;
    }
    EXPECT_GT (onBeat, 15 * 20);
    EXPECT_LT (offBeat, onBeat / 4);
}

TEST (RhythmModelFile, WholePartGenerationsDifferAndFollowTheirSeeds)
{
    RhythmModel model;
    ASSERT_TRUE (model.load (shippedResources().getChildFile ("Rhythm-B.bin")));

    auto first = rhythmTree (32), second = rhythmTree (32), again = rhythmTree (32);
    juce::Random a (1000), b (2000), c (1000);
    Service::writeTrainedRhythm (first, model, model.styleIndex ("all"), 32, a, 1.0f, nullptr);
    Service::writeTrainedRhythm (second, model, model.styleIndex ("all"), 32, b, 1.0f, nullptr);
    Service::writeTrainedRhythm (again, model, model.styleIndex ("all"), 32, c, 1.0f, nullptr);

    bool differs = false;
    int hits = 0;
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        differs = differs || voicePattern (first, v, 32) != voicePattern (second, v, 32);
        EXPECT_EQ (voicePattern (first, v, 32), voicePattern (again, v, 32));
        EXPECT_EQ (RhythmTree::voiceGenSeed (first, v), RhythmTree::voiceGenSeed (again, v));
        for (char s : voicePattern (first, v, 32))
            hits += s != '0';
    }
    EXPECT_TRUE (differs);
    EXPECT_GT (hits, 8);
    for (int v = 17; v < RhythmTree::voiceCount; ++v)
        EXPECT_EQ (voicePattern (first, v, 32), std::string (32, '0')) << "a voice without a code is cleared";
}

TEST (RhythmModelSampler, DrawsByWeightAtTemperatureOne)
{
    RhythmModel::Candidates none, one { { '2', 0.5f } }, two { { '0', 1.0f }, { '1', 3.0f } };
    juce::Random random (5);
    EXPECT_EQ (RhythmModel::sample (none, random, 1.0f), 0);

    const auto before = random.getSeed();
    EXPECT_EQ (RhythmModel::sample (one, random, 1.0f), '2');
    EXPECT_EQ (random.getSeed(), before) << "a single candidate takes no draw";

    int ones = 0;
    for (int i = 0; i < 20000; ++i)
        ones += RhythmModel::sample (two, random, 1.0f) == '1';
    EXPECT_NEAR (ones / 20000.0, 0.75, 0.015);

    int flattened = 0;
    for (int i = 0; i < 20000; ++i)
        flattened += RhythmModel::sample (two, random, 5.0f) == '1';
    EXPECT_NEAR (flattened / 20000.0, std::pow (3.0, 0.2) / (1.0 + std::pow (3.0, 0.2)), 0.015);

    RhythmModel::Candidates hostile { { '1', -3.0f }, { '2', std::numeric_limits<float>::quiet_NaN() }, { '0', 1.0f } };
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (RhythmModel::sample (hostile, random, 1.0f), '0');
}

TEST (RhythmModelSampler, BackOffAndDeadEnds)
{
    RhythmModel model;
    // Only the empty key: a fixed distribution per column.
    ASSERT_TRUE (loadBytes (model, rhythmModelV12 (1, { "s" }, {}, 2, { fixed ('1'), { { "^1", { { '0', 1.0f } } } } })));
    juce::Random random (1);
    EXPECT_EQ (model.generate (0, 0, 12, random, 1.0f), std::vector<int> (12, 1));
    // No key matches "^" and there is no empty key: generation stops at once.
    EXPECT_TRUE (model.generate (0, 1, 12, random, 1.0f).empty());
    // The history groups its symbols in fours: after eight steps it is ^1111-1111.
    RhythmModel grouped;
    ASSERT_TRUE (loadBytes (grouped, rhythmModelV12 (1, { "s" }, {}, 1,
                                                    { { { "", { { '1', 1.0f } } }, { "-", { { '2', 1.0f } } } } })));
    EXPECT_EQ (grouped.generate (0, 0, 9, random, 1.0f), (std::vector<int> { 1, 1, 1, 1, 2, 1, 1, 1, 2 }));
    EXPECT_TRUE (grouped.generate (0, 1, 9, random, 1.0f).empty()) << "a column past the count";
}

TEST (RhythmModelSampler, RegenerateVoiceWritesOnlyAKnownVoice)
{
    RhythmModel model;
    ASSERT_TRUE (loadBytes (model, rhythmModelV12 (2, { "all" }, { "SD", "BD" }, 2, { fixed ('0'), fixed ('2') })));
    auto rhythm = rhythmTree (16);
    juce::Random random (9);
    EXPECT_TRUE (model.regenerateVoice (rhythm, 0, 0, random, false, 1.0f, nullptr));
    EXPECT_EQ (voicePattern (rhythm, 0, 16), std::string (16, '2'));
    EXPECT_NE (RhythmTree::voiceGenSeed (rhythm, 0), 0);
    EXPECT_FALSE (model.regenerateVoice (rhythm, 0, 2, random, false, 1.0f, nullptr)) << "CH is not in the model";
    EXPECT_FALSE (model.regenerateVoice (rhythm, 0, -1, random, false, 1.0f, nullptr));
    EXPECT_FALSE (model.regenerateVoice (rhythm, 0, 30, random, false, 1.0f, nullptr));
    EXPECT_EQ (voicePattern (rhythm, 2, 16), std::string (16, '0'));

    // Continuing redraws about a quarter of the steps.
    auto kick = rhythmTree (128);
    RhythmModel zero;
    ASSERT_TRUE (loadBytes (zero, rhythmModelV12 (2, { "all" }, { "BD" }, 1, { fixed ('1') })));
    EXPECT_TRUE (zero.regenerateVoice (kick, 0, 0, random, true, 1.0f, nullptr));
    const auto pattern = voicePattern (kick, 0, 128);
    const auto redrawn = std::count (pattern.begin(), pattern.end(), '1');
    EXPECT_GT (redrawn, 16);
    EXPECT_LT (redrawn, 50);
}

//==============================================================================
TEST (RhythmModelReader, ReadsEveryVersionAndItsEdgeCases)
{
    RhythmModel model;
    // Version 1: columns by voice, a table that ends early leaves the rest empty.
    auto v1 = rhythmModelV12 (1, { "a", "b" }, {}, 2, { fixed ('1') });
    ASSERT_TRUE (loadBytes (model, v1));
    EXPECT_TRUE (model.instrumentCodes.isEmpty());
    EXPECT_EQ (model.columnFor ("", 1), 1);
    EXPECT_EQ (model.columnFor ("", 2), -1);
    EXPECT_EQ (model.tables.size(), 4u);
    EXPECT_TRUE (model.tables[1].empty());

    // Weight bytes 00 00 80 3F read as 1.0; a repeated key keeps its first list.
    auto v2 = rhythmModelV12 (2, { "all" }, { "BD" }, 1, { { { "1", { { '1', 1.0f } } }, { "1", { { '0', 2.0f } } } } });
    ASSERT_TRUE (loadBytes (model, v2));
    const auto* c = model.find (0, 0, "1");
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->front().symbol, '1');
    EXPECT_EQ (c->front().weight, 1.0f);

    // Version 3: a key of K bytes without a zero byte is used whole; "1010" padded is "1010".
    auto v3 = rhythmModelV3 ({ "all" }, { "BD", "SD" }, 4, { { { "1010", { { '2', 1.0f } } } }, { { "10", { { '1', 1.0f } } } } });
    ASSERT_TRUE (loadBytes (model, v3));
    EXPECT_NE (model.find (0, 0, "1010"), nullptr);
    EXPECT_NE (model.find (0, 1, "10"), nullptr);
    EXPECT_EQ (model.find (0, 1, std::string ("10\0\0", 4)), nullptr);
}

TEST (RhythmModelReader, RefusesMalformedFilesAndKeepsThePreviousModel)
{
    // why: the reason the log line gives, checked where set; random bytes may form a valid model.
    struct Case { const char* name; Bytes bytes; const char* why = nullptr; bool mayLoad = false; };
    std::vector<Case> cases;

    const auto good = smallModel();
    cases.push_back ({ "eight bytes of a version 1 header", { 'O', 'R', 'I', 'P', 1, 0, 1, 1 } });
    cases.push_back ({ "eight bytes of a version 3 header", { 'O', 'R', 'I', 'P', 3, 0, 1, 1 } });
    cases.push_back ({ "version 0", { 'O', 'R', 'I', 'P', 0, 0, 1, 1, 1, 'a' } });
    cases.push_back ({ "version 4", { 'O', 'R', 'I', 'P', 4, 0, 1, 1, 1, 'a' } });
    cases.push_back ({ "no styles", { 'O', 'R', 'I', 'P', 1, 0, 0, 1, 1, 'a' } });
    cases.push_back ({ "no columns", { 'O', 'R', 'I', 'P', 1, 0, 1, 0, 1, 'a' } });
    cases.push_back ({ "key width 0", { 'O', 'R', 'I', 'P', 3, 0, 1, 1, 0, 1, 'a', 1, 'b' } });
    cases.push_back ({ "wrong magic", { 'O', 'R', 'I', 'X', 1, 0, 1, 1, 1, 'a' } });
    cases.push_back ({ "a name longer than the file", { 'O', 'R', 'I', 'P', 1, 0, 1, 1, 200, 'a' } });

    auto absurdCount = good;
    set32 (absurdCount, 18, 0xffffffffu); // the first table's entry count, after the names and codes
    cases.push_back ({ "an entry count of four billion", absurdCount });

    auto cutEntry = good;
    cutEntry.resize (cutEntry.size() - 7);
    cases.push_back ({ "a file that ends inside an entry", cutEntry });

    auto v3 = rhythmModelV3 ({ "all" }, { "BD" }, 4, { fixed ('1') });
    auto farOffset = v3;
    set32 (farOffset, 4 + 2 + 3 + 4 + 3, 0x7fffffffu);
    cases.push_back ({ "a table offset past the end", farOffset });
    auto manyRecords = v3;
    set32 (manyRecords, v3.size() - 4 - 8 - 6, 0x40000000u);
    cases.push_back ({ "index records past the end", manyRecords });
    auto farCandidates = v3;
    set32 (farCandidates, v3.size() - 6 - 4, 0xfffffff0u);
    cases.push_back ({ "a candidate offset past the end", farCandidates });

    // The last candidate list of the last table cut short: inside its weight, or right after
    // its count byte. Its candidate is one symbol byte and a four-byte weight.
    for (size_t cut = 1; cut <= 5; ++cut)
    {
        cases.push_back ({ "a version 2 file whose last candidate list is cut short", Bytes (good.begin(), good.end() - (std::ptrdiff_t) cut),
                           "candidates run past the end" });
        cases.push_back ({ "a version 3 file whose last candidate list is cut short", Bytes (v3.begin(), v3.end() - (std::ptrdiff_t) cut) });
    }

    juce::Random noise (77);
    for (int i = 0; i < 200; ++i)
    {
        Bytes random (1 + (size_t) noise.nextInt (600));
        for (auto& byte : random)
            byte = (std::uint8_t) noise.nextInt (256);
        if (i % 2 == 0)
            std::memcpy (random.data(), "ORIP\x02\x00", std::min<size_t> (6, random.size()));
        cases.push_back ({ "random bytes", random, nullptr, true });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.name << " (" << c.bytes.size() << " bytes)");
        RhythmModel model;
        ASSERT_TRUE (loadBytes (model, good));
        logcapture::LogCapture log;
        if (loadBytes (model, c.bytes))
        {
            EXPECT_TRUE (c.mayLoad) << "loaded";
            continue;
        }
        ASSERT_FALSE (logcapture::logLines().empty());
        EXPECT_NE (logcapture::logLines().back().find ("RhythmModel::load: refused 'fixture.bin'"), std::string::npos);
        if (c.why != nullptr)
            EXPECT_NE (logcapture::logLines().back().find (c.why), std::string::npos) << logcapture::logLines().back();
        EXPECT_TRUE (model.loaded);
        EXPECT_EQ (model.instrumentCodes, juce::StringArray ({ "BD", "AC" }));
    }
}

TEST (RhythmModelReader, EveryTruncationOfAShippedFileIsRefusedOrWhole)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (shippedResources().getChildFile ("Rhythm-C.bin").loadFileAsData (bytes));
    RhythmModel whole;
    ASSERT_TRUE (whole.loadFromMemory (bytes.getData(), bytes.getSize(), "whole"));

    logcapture::LogCapture log;
    for (size_t cut = 0; cut < bytes.getSize(); cut += 97)
    {
        RhythmModel model;
        EXPECT_FALSE (model.loadFromMemory (bytes.getData(), cut, "cut")) << cut;
        EXPECT_FALSE (model.loaded);
    }
}

TEST (RhythmModelReader, FilesOnDiskMissingOversizedOrFolders)
{
    const auto folder = juce::File::createTempFile ("rhythm-models");
    folder.createDirectory();
    RhythmModel model;
    logcapture::LogCapture log;
    EXPECT_FALSE (model.load (folder.getChildFile ("missing.bin")));
    EXPECT_FALSE (model.load (folder));
    EXPECT_TRUE (logcapture::logLines().empty()) << "a missing model is silent";

    auto big = folder.getChildFile ("big.bin");
    {
        juce::FileOutputStream out (big);
        out.write ("ORIP\x02\x00\x01\x01", 8);
        out.setPosition (RhythmModel::maximumFileBytes + 10);
        out.writeByte (0);
    }
    EXPECT_FALSE (model.load (big));
    ASSERT_FALSE (logcapture::logLines().empty());
    EXPECT_NE (logcapture::logLines().back().find ("more than a model file may hold"), std::string::npos);

    EXPECT_TRUE (model.load (writeFile (folder, "ok.bin", smallModel())));
    EXPECT_TRUE (model.loaded);
    folder.deleteRecursively();
}
