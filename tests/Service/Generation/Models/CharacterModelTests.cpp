#include "ModelFixtures.h"
#include "LogCapture.h"

#include "Service/Generation/CharacterModel.h"
#include "Service/Generation/TrainedParts.h"

#include <gtest/gtest.h>

#include <set>

using namespace modelfixtures;

namespace
{
struct TempFolder
{
    juce::File folder = juce::File::createTempFile ("character-models");
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
};

std::string sample (const juce::File& file, std::uint32_t maxChars, juce::Random& random, float temperature = 1.0f)
{
    juce::FileInputStream in (file);
    Service::ModelFileHeader header;
    if (! in.openedOk() || ! Service::readModelHeader (in, header, file.getFileName()))
        return "<refused>";
    std::vector<char> text;
    const auto n = Service::sampleModelText (in, header, maxChars, text, temperature, random);
    EXPECT_EQ (text.size(), (size_t) maxChars + 1);
    EXPECT_EQ (text[n], 0);
    return std::string (text.data(), n);
}

std::vector<int> intervalsOf (const ostrel::ChordShape& shape)
{
    return std::vector<int> (shape.intervals.begin(), shape.intervals.begin() + shape.count);
}

const std::string ctx18 = "abcdefghijklmnopqr";

/** A model that can only say its text, over and over: each 18 characters before a place in the
    looped text are a context whose one successor is the character at that place, and the start
    context is the one before the first character. No 18 characters of the text may be followed
    by two different characters, or the model could say something else. */
Bytes loopingModel (const std::string& text)
{
    const auto looped = text + text + text;
    std::vector<std::pair<std::string, std::vector<std::pair<char, float>>>> index;
    for (size_t i = 0; i < text.size(); ++i)
        index.push_back ({ looped.substr (text.size() * 2 + i - 18, 18), { { text[i], 1.0f } } });
    std::sort (index.begin(), index.end());
    index.erase (std::unique (index.begin(), index.end()), index.end());
    for (size_t i = 1; i < index.size(); ++i)
        EXPECT_NE (index[i - 1].first, index[i].first) << "a context with two successors";
    return characterModel ({ looped.substr (text.size() * 2 - 18, 18) }, index);
}

/** What every sampled chord step is, whatever the file: a trained step has no degree and no
    inversion, its flags are 0 or 1, its shape is ascending and positive, and it is held exactly
    when it and the step before both sound with the same root and the same intervals. */
void expectWellFormedSteps (const std::vector<Service::ChordGenStep>& steps)
{
    for (size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE (::testing::Message() << "step " << i);
        const auto& s = steps[i];
        EXPECT_EQ (s.degree, -2);
        EXPECT_EQ (s.inversion, 0);
        EXPECT_TRUE (s.accent == 0 || s.accent == 1);
        EXPECT_TRUE (s.slide == 0 || s.slide == 1);
        EXPECT_TRUE (s.mute == 0 || s.mute == 1);
        EXPECT_GE (s.note, 0);
        EXPECT_LE (s.note, 127);
        EXPECT_TRUE (s.shape.count >= 0 && s.shape.count <= 7);
        for (int k = 0; k < s.shape.count; ++k)
            EXPECT_TRUE (s.shape.intervals[(size_t) k] >= 1 && (k == 0 || s.shape.intervals[(size_t) k] > s.shape.intervals[(size_t) k - 1]));
        const bool repeats = i > 0 && s.mute == 0 && steps[i - 1].mute == 0 && s.note == steps[i - 1].note
                             && intervalsOf (s.shape) == intervalsOf (steps[i - 1].shape);
        EXPECT_EQ (s.held, repeats ? 1 : 0);
    }
}
} // namespace

TEST (ChordModelFile, ShippedGenresSampleIntoFullProgressions)
{
    ASSERT_EQ (Service::chordModelNames().size(), 12);
    for (int genre = 0; genre < 12; ++genre)
    {
        const auto file = Service::chordModelFile (genre);
        SCOPED_TRACE (file.getFileName());
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_LT (file.getSize(), 128 * 1024);

        std::set<std::string> seen;
        for (int run = 0; run < 6; ++run)
        {
            juce::Random random (genre * 100 + run);
            const auto steps = Service::sampleChordModel (file, 16, 3, 1.0f, random);
            ASSERT_EQ (steps.size(), 16u);
            std::string signature;
            for (size_t i = 0; i < steps.size(); ++i)
            {
                const auto& s = steps[i];
                EXPECT_EQ (s.mute, 0);
                EXPECT_EQ (s.degree, -2);
                EXPECT_GE (s.shape.count, 1);
                EXPECT_EQ ((s.note - 3 - 48 + 120) / 12, 10) << "roots sit in the octave above 48 + key";
                if (i == 0)
                    EXPECT_EQ (s.held, 0);
                signature += std::to_string (s.note) + ":" + std::to_string (s.shape.count) + ",";
            }
            seen.insert (signature);
        }
        EXPECT_GE (seen.size(), 3u) << "consecutive generations differ";
    }
    EXPECT_EQ (Service::chordModelFile (12), juce::File());
    EXPECT_EQ (Service::chordModelFile (-1), juce::File());
    EXPECT_EQ (Service::chordModelFile (7).getFileName(), "Chord-Jazz.bin");
}

TEST (ChordModelFile, ChordTextLinesFollowTheirForm)
{
    struct Case { const char* line; bool token; int root; std::vector<int> shape; int accent, slide, mute; };
    const Case cases[] = {
        { "R;!0$0#1", false, 0, {}, 0, 0, 0 },
        { "Rx;!1$0#1", true, 48, {}, 1, 0, 1 },
        { "fdg;!0$1#1", true, 56, { 4, 7 }, 0, 1, 0 },
        { "fgdd;!0$0#1", true, 56, { 4, 7 }, 0, 0, 0 },
        { "fabcdefghi;!0$0#0", true, 56, { 1, 2, 3, 4, 5, 6, 7 }, 0, 0, 1 },
        { "fabcdefgzz;!0$0#1", true, 56, { 1, 2, 3, 4, 5, 6, 7 }, 0, 0, 0 },
        { "fdz;!0$0#1", false, 0, {}, 0, 0, 0 },
        { "fdg;!0$0", false, 0, {}, 0, 0, 0 },
        { "fdg:!0$0#1", false, 0, {}, 0, 0, 0 },
        { "\x10" "dg;!0$0#1", false, 0, {}, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const std::string text = c.line;
        const auto tokens = Service::parseChordText (text.data(), text.size(), 8);
        ASSERT_EQ (tokens.size(), c.token ? 1u : 0u);
        if (! c.token)
            continue;
        EXPECT_EQ (tokens[0].rootCode, c.root);
        EXPECT_EQ (intervalsOf (tokens[0].shape), c.shape);
        EXPECT_EQ (tokens[0].accent, c.accent);
        EXPECT_EQ (tokens[0].slide, c.slide);
        EXPECT_EQ (tokens[0].mute, c.mute);
    }
    const std::string many = "fdg;!0$0#1\nfdg;!0$0#1\nxyz\nadg;!0$0#1";
    EXPECT_EQ (Service::parseChordText (many.data(), many.size(), 2).size(), 2u);
}

TEST (ChordModelFile, TokensBecomeStepsInTheKeyWithHolds)
{
    TempFolder temp;
    // A model that only ever says "f major, f major, a rest": two equal lines hold.
    const std::string line = "fdg;!0$0#1\n";
    const std::string text = line + line + "Ra;!0$0#0\n";
    const auto file = writeFile (temp.folder, "m.bin", loopingModel (text));

    juce::Random random (1);
    const auto steps = Service::sampleChordModel (file, 6, 3, 1.0f, random);
    ASSERT_EQ (steps.size(), 6u);
    EXPECT_EQ (steps[0].note, 59) << "f is root code 56, plus key 3";
    EXPECT_EQ (steps[0].held, 0);
    EXPECT_EQ (steps[1].held, 1);
    EXPECT_EQ (steps[2].mute, 1);
    EXPECT_EQ (steps[2].held, 0);
    EXPECT_EQ (steps[3].held, 0) << "nothing holds across a rest";
}

TEST (ChordModelFile, AStepHoldsOnlyWhenItRepeatsTheRootAndTheShapeBeforeIt)
{
    // A line's root is its first byte less 46: "^" (94) is C3 and "c" (99) is F3 in key 0, "e"
    // (101) is G3, "R" a rest. The letters d, g are a major triad {4, 7}, c, g a minor one
    // {3, 7}. The flags after ";" are accent, slide and sounding; neither an accent nor a slide
    // has a say in holding.
    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
        std::vector<int> notes, held;
    };
    const Case cases[] = {
        { "C major then F major changes the chord", { "^dg;!0$0#1", "cdg;!0$0#1" }, { 48, 53 }, { 0, 0 } },
        { "one shape on three roots", { "^dg;!0$0#1", "cdg;!0$0#1", "edg;!0$0#1", "^dg;!0$1#1" }, { 48, 53, 55, 48 }, { 0, 0, 0, 0 } },
        { "F major twice, then F minor twice", { "cdg;!0$0#1", "cdg;!0$0#1", "ccg;!1$0#1", "ccg;!1$0#1" }, { 53, 53, 53, 53 }, { 0, 1, 0, 1 } },
        { "C major again after a rest", { "^dg;!0$0#1", "Ra;!0$0#0", "^dg;!0$0#1" }, { 48, 48, 48 }, { 0, 0, 0 } },
    };

    TempFolder temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::string text;
        for (const auto& line : c.lines)
            text += line + "\n";
        const auto file = writeFile (temp.folder, "held.bin", loopingModel (text));

        juce::Random random (1);
        const auto steps = Service::sampleChordModel (file, (int) c.lines.size(), 0, 1.0f, random);
        ASSERT_EQ (steps.size(), c.lines.size());
        for (size_t i = 0; i < steps.size(); ++i)
        {
            EXPECT_EQ (steps[i].note, c.notes[i]) << "step " << i;
            EXPECT_EQ (steps[i].held, c.held[i]) << "step " << i;
        }
    }
}

TEST (ChordModelFile, SamplerRestartsCapsAndSuccessorLimits)
{
    TempFolder temp;
    // A context whose list says 200 successors yields 64 of them.
    {
        std::vector<std::pair<char, float>> many;
        for (int i = 0; i < 200; ++i)
            many.push_back ({ (char) ('A' + i % 26), 1.0f });
        auto bytes = characterModel ({ ctx18 }, { { ctx18, {} } });
        bytes.back() = 0; // placeholder count
        bytes.pop_back();
        bytes.push_back (200);
        for (int i = 0; i < 200; ++i)
        {
            bytes.push_back ((std::uint8_t) ('A' + i % 26));
            putFloat (bytes, 1.0f);
        }
        const auto file = writeFile (temp.folder, "many.bin", bytes);
        juce::FileInputStream in (file);
        Service::ModelFileHeader header;
        ASSERT_TRUE (Service::readModelHeader (in, header, "many.bin"));
        Service::ModelSuccessor out[Service::maxModelSuccessors];
        EXPECT_EQ (Service::modelSuccessors (in, header, reinterpret_cast<const std::uint8_t*> (ctx18.data()), out), 64);
    }

    // A model that never yields a line feed or a zero byte fills maxChars: its text is one line,
    // which makes one token at most. Thirty-six q are no chord line (no ";" flags), so none.
    {
        std::vector<std::pair<std::string, std::vector<std::pair<char, float>>>> index;
        for (char c = 'a'; c <= 'z'; ++c)
            index.push_back ({ std::string (18, c), { { c, 1.0f } } });
        const auto file = writeFile (temp.folder, "loop.bin", characterModel ({ std::string (18, 'q') }, index));
        juce::Random random (2);
        const auto text = sample (file, 36, random);
        EXPECT_EQ (text, std::string (36, 'q'));
        EXPECT_EQ (Service::parseChordText (text.data(), text.size(), 16).size(), 0u);
    }

    // A chord line said over and over without a line feed: three and a half lines' worth of text
    // in one line are one token, the f major of its head (";" at index 3, its flags behind it).
    {
        const auto file = writeFile (temp.folder, "run-on.bin", loopingModel ("fdg;!0$0#1"));
        juce::Random random (2);
        const auto text = sample (file, 36, random);
        EXPECT_EQ (text, "fdg;!0$0#1fdg;!0$0#1fdg;!0$0#1fdg;!0");
        const auto tokens = Service::parseChordText (text.data(), text.size(), 16);
        ASSERT_EQ (tokens.size(), 1u);
        EXPECT_EQ (tokens[0].rootCode, 56);
        EXPECT_EQ (intervalsOf (tokens[0].shape), (std::vector<int> { 4, 7 }));
        EXPECT_EQ (tokens[0].mute, 0);
    }

    // Dead ends restart with a line feed between, at most 50 times.
    {
        const auto file = writeFile (temp.folder, "dead.bin", characterModel ({ ctx18 }, { { ctx18, { { 'Z', 1.0f } } } }));
        juce::Random random (3);
        const auto text = sample (file, 1000, random);
        EXPECT_EQ (std::count (text.begin(), text.end(), '\n'), 50);
        EXPECT_EQ (std::count (text.begin(), text.end(), 'Z'), 51);
    }
}

TEST (ChordModelFile, RefusesMalformedFilesWithALogLine)
{
    TempFolder temp;
    const auto good = characterModel ({ ctx18 }, { { ctx18, { { 'a', 1.0f } } } });
    struct Case { const char* name; Bytes bytes; bool refused; };
    std::vector<Case> cases;

    auto version2 = good; version2[4] = 2;
    cases.push_back ({ "version 2", version2, true });
    auto context16 = good; context16[6] = 16;
    cases.push_back ({ "context length 16", context16, true });
    cases.push_back ({ "a short header", Bytes (good.begin(), good.begin() + 19), true });
    auto absurdIndex = good; set32 (absurdIndex, 8, 0xffffffffu);
    cases.push_back ({ "four billion index entries", absurdIndex, true });
    auto absurdStarts = good; set32 (absurdStarts, 12, 0x7fffffffu);
    cases.push_back ({ "two billion start contexts", absurdStarts, true });
    auto negativeStarts = good; set32 (negativeStarts, 12, 0xfffffff0u);
    cases.push_back ({ "a negative start count", negativeStarts, true });
    auto farBase = good; set32 (farBase, 16, 0xfffffff0u);
    cases.push_back ({ "a successor base past the end", farBase, false });
    auto farOffset = good; set32 (farOffset, 20 + 18 + 18, 0x7ffffff0u);
    cases.push_back ({ "a successor offset past the end", farOffset, false });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeFile (temp.folder, "bad.bin", c.bytes);
        logcapture::LogCapture log;
        juce::Random random (4);
        const auto text = sample (file, 200, random);
        if (c.refused)
        {
            EXPECT_EQ (text, "<refused>");
            ASSERT_FALSE (logcapture::logLines().empty());
            EXPECT_NE (logcapture::logLines().back().find ("modelHeader: refused 'bad.bin'"), std::string::npos);
        }
        else
        {
            // The only start context's list lies past the end: every look-up is a dead end, and
            // the restarts add nothing to an empty text.
            EXPECT_EQ (text, "") << "read as dead ends";
        }
        juce::Random again (4);
        EXPECT_TRUE (Service::sampleChordModel (file, 16, 0, 1.0f, again).empty());
    }
}

TEST (ChordModelFile, TruncatedAndRandomFilesYieldNothingOrWellFormedSteps)
{
    TempFolder temp;
    juce::MemoryBlock shipped;
    ASSERT_TRUE (Service::chordModelFile (2).loadFileAsData (shipped));
    const auto* data = static_cast<const std::uint8_t*> (shipped.getData());
    const auto startCount = (std::uint32_t) data[12] | ((std::uint32_t) data[13] << 8) | ((std::uint32_t) data[14] << 16) | ((std::uint32_t) data[15] << 24);
    const auto indexCount = (std::uint32_t) data[8] | ((std::uint32_t) data[9] << 8) | ((std::uint32_t) data[10] << 16) | ((std::uint32_t) data[11] << 24);
    const auto indexEnd = 20 + 18 * (size_t) startCount + 22 * (size_t) indexCount;

    for (size_t cut = 0; cut < shipped.getSize(); cut += shipped.getSize() / 40)
    {
        SCOPED_TRACE (::testing::Message() << "cut at " << cut);
        const auto file = writeFile (temp.folder, "cut.bin", Bytes (data, data + cut));
        juce::Random random ((juce::int64) cut);
        const auto steps = Service::sampleChordModel (file, 16, 0, 1.0f, random);
        EXPECT_LE (steps.size(), 16u);
        if (cut < indexEnd)
            EXPECT_TRUE (steps.empty()) << "a header or an index cut short is refused";
        expectWellFormedSteps (steps);
    }

    juce::Random noise (5);
    for (int i = 0; i < 100; ++i)
    {
        SCOPED_TRACE (::testing::Message() << "noise " << i);
        Bytes bytes (20 + (size_t) noise.nextInt (3000));
        for (auto& b : bytes)
            b = (std::uint8_t) noise.nextInt (256);
        std::memcpy (bytes.data(), "OCLM\x01\x00\x12\x00", 8);
        set32 (bytes, 12, (std::uint32_t) noise.nextInt (40));
        set32 (bytes, 8, (std::uint32_t) noise.nextInt (100));
        const auto file = writeFile (temp.folder, "noise.bin", bytes);
        juce::Random random (i);
        const auto steps = Service::sampleChordModel (file, 32, 0, 2.0f, random);
        EXPECT_LE (steps.size(), 32u);
        expectWellFormedSteps (steps);
    }
}

//==============================================================================
TEST (MelodicModelFile, SlotsNameTheirFiles)
{
    const char* letters = "ABCDEFGIJLMPRSTWKXYZ";
    for (int slot = 1; slot <= 20; ++slot)
    {
        EXPECT_EQ (Service::melodicModelFile (slot).getFileName(), juce::String::charToString (letters[slot - 1]) + ".bin");
        EXPECT_EQ (Service::melodicModelName (slot), juce::String::charToString (letters[slot - 1]));
    }
    EXPECT_EQ (Service::melodicModelFile (0), juce::File());
    EXPECT_EQ (Service::melodicModelFile (21), juce::File());
    for (int slot = 1; slot <= 16; ++slot)
        EXPECT_TRUE (Service::melodicModelFile (slot).existsAsFile()) << slot;
}

TEST (MelodicModelFile, StepLinesFollowTheirForm)
{
    const std::string text = "N!1$0#1\nN!1$0#\nN!0$1#0xyz\nshort\nD!1$1#1";
    const auto steps = Service::parseMelodicText (text.data(), text.size(), 10);
    ASSERT_EQ (steps.size(), 3u);
    EXPECT_EQ (steps[0].note, 32);
    EXPECT_EQ (steps[0].accent, 1);
    EXPECT_EQ (steps[0].slide, 0);
    EXPECT_EQ (steps[0].mute, 0);
    EXPECT_EQ (steps[1].slide, 1);
    EXPECT_EQ (steps[1].mute, 1);
    EXPECT_EQ (steps[2].note, 'D' - 46);
    EXPECT_EQ (Service::parseMelodicText (text.data(), text.size(), 2).size(), 2u);
}

TEST (MelodicModelFile, ShippedSlotsSampleReproduciblyAndVary)
{
    for (int slot = 0; slot <= 16; ++slot)
    {
        SCOPED_TRACE (slot);
        std::vector<Service::MelodicModelStep> a, b, c;
        juce::String nameA, nameB;
        ASSERT_TRUE (Service::sampleMelodicModel (slot, 32, a, nameA, 12345, 1.0f));
        ASSERT_TRUE (Service::sampleMelodicModel (slot, 32, b, nameB, 12345, 1.0f));
        EXPECT_EQ (a.size(), 32u);
        EXPECT_EQ (nameA, nameB);
        if (slot > 0)
            EXPECT_EQ (nameA, Service::melodicModelName (slot));
        for (size_t i = 0; i < a.size(); ++i)
        {
            EXPECT_EQ (a[i].note, b[i].note);
            EXPECT_EQ (a[i].mute, b[i].mute);
            EXPECT_GE (a[i].note, 12);
            EXPECT_LE (a[i].note, 96);
        }

        std::set<std::vector<int>> seen;
        for (std::uint64_t seed = 1; seed <= 6; ++seed)
        {
            c.clear();
            juce::String name;
            ASSERT_TRUE (Service::sampleMelodicModel (slot == 0 ? 1 : slot, 16, c, name, seed * 7919, 1.0f));
            std::vector<int> notes;
            for (auto& s : c)
                notes.push_back (s.mute ? -1 : s.note);
            seen.insert (notes);
        }
        EXPECT_GE (seen.size(), 3u);
    }

    std::vector<Service::MelodicModelStep> out;
    juce::String name = "kept";
    EXPECT_FALSE (Service::sampleMelodicModel (21, 16, out, name, 1, 1.0f));
    EXPECT_FALSE (Service::sampleMelodicModel (1, 0, out, name, 1, 1.0f));
    EXPECT_EQ (name, "kept");
    EXPECT_TRUE (Service::sampleMelodicModel (1, 4000000000u, out, name, 1, 1.0f));
    EXPECT_EQ (out.size(), 128u) << "a step count beyond a pattern is capped";
}

TEST (MelodicModelFile, TrainedSideKeepsWhatGenerationDoesNotOwn)
{
    juce::ValueTree side ("pattern");
    side.setProperty ("aiNotes", "keep me", nullptr);
    side.setProperty ("grammarStory", "old", nullptr);
    side.setProperty ("style", "acid", nullptr);
    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree step ("step");
        step.setProperty ("key", 5, nullptr);
        step.setProperty ("micro", 40, nullptr);
        step.setProperty ("prob", 60 + i, nullptr);
        side.appendChild (step, nullptr);
    }

    std::vector<Service::MelodicModelStep> records { { 32, 1, 0, 0 }, { 50, 0, 1, 1 } };
    Service::writeTrainedMelodicSide (side, records, "A", 1.5f, 777, {}, nullptr);
    EXPECT_EQ (side["aiNotes"].toString(), "keep me");
    EXPECT_FALSE (side.hasProperty ("grammarStory"));
    EXPECT_FALSE (side.hasProperty ("style"));
    EXPECT_EQ (side["training"].toString(), "A");
    EXPECT_EQ (side["temperature"].toString(), "1.50");
    EXPECT_EQ ((int) side["trainedSeed"], 777);
    EXPECT_EQ (side["source"].toString(), "local");
    EXPECT_FALSE (side.hasProperty ("user"));
    ASSERT_EQ (side.getNumChildren(), 2) << "fewer records give fewer steps";
    const auto first = side.getChild (0);
    EXPECT_EQ ((int) first["key"], 8);
    EXPECT_EQ ((int) first["octave"], 0);
    EXPECT_EQ ((int) first["accent"], 1);
    EXPECT_EQ ((int) first["prob"], 60);
    EXPECT_FALSE (first.hasProperty ("micro"));
    EXPECT_EQ ((int) side.getChild (1)["octave"], 2);
    EXPECT_EQ ((int) side.getChild (1)["mute"], 1);

    side.setProperty ("aiNotes", "", nullptr);
    Service::writeTrainedMelodicSide (side, records, "B", 1.0f, 1, { true, "Ann", "ann@example.org" }, nullptr);
    EXPECT_FALSE (side.hasProperty ("aiNotes"));
    EXPECT_EQ (side["user"].toString(), "Ann");
}
