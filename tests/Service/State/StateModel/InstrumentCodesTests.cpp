#include "StateModelSupport.h"

#include "Service/State/InstrumentCodes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace statemodel;

namespace
{
struct CodeCase
{
    const char* code;
    int hue;
};

struct OriginCase
{
    const char* origin;
    int kind;
};

juce::ValueTree stepTree (const juce::ValueTree& rhythm, int voice, int step)
{
    return RhythmTree::voiceStep (RhythmTree::findVoice (rhythm, voice), step);
}

/** Step s of voice 0: a hit (or not) written by `origin`, optionally with a hue already set. */
void setStep (juce::ValueTree& rhythm, int s, bool hit, const char* origin, std::optional<int> hue = std::nullopt)
{
    auto step = stepTree (rhythm, 0, s);
    step.setProperty ("trig", hit ? 1 : 0, nullptr);
    step.setProperty ("origin", origin, nullptr);

    if (hue)
        step.setProperty ("hue", *hue, nullptr);
}

std::optional<int> storedHue (const juce::ValueTree& tree)
{
    if (! tree.hasProperty ("hue"))
        return std::nullopt;

    return static_cast<int> (tree.getProperty ("hue"));
}

std::optional<int> stepHue (const juce::ValueTree& rhythm, int s)
{
    return storedHue (stepTree (rhythm, 0, s));
}

std::optional<int> voiceHue (const juce::ValueTree& rhythm)
{
    return storedHue (RhythmTree::findVoice (rhythm, 0));
}

void freeze (juce::ValueTree& rhythm, int level, juce::UndoManager* undo = nullptr)
{
    RhythmTree::setVoiceFrozen (rhythm, 0, level, undo);
    RhythmTree::refreshFreezeHue (rhythm, 0, undo, engineFamilyHue);
}
} // namespace

TEST (InstrumentCodes, DefaultHuesIgnoreCaseAndBlanks)
{
    const CodeCase cases[] = {
        { "BD", 78 },  { "EK", 78 },   { "SD", 96 },  { "RS", 96 },  { "CP", 96 },    { "CL", 96 },
        { "LT", 112 }, { "MT", 112 },  { "HT", 112 }, { "LC", 140 }, { "MC", 140 },   { "HC", 140 },
        { "MA", 140 }, { "CB", 140 },  { "CH", 158 }, { "OH", 158 }, { "CY", 174 },
        { " sd", 96 }, { "cy", 174 },  { "ht\t", 112 }, { " Oh ", 158 },
        { "AUX1", 125 }, { "", 125 },  { "CR", 125 }, { "RD", 125 }, { "MONO", 125 }, { "S D", 125 }, { "BDX", 125 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RhythmTree::instrumentHue (c.code), c.hue) << "'" << c.code << "'";
}

TEST (InstrumentCodes, DefaultLayoutAndSpareVoices)
{
    const char* expected[] = { "BD", "SD", "CH", "OH", "CP", "RS", "LT", "MT", "HT", "CY", "CB",
                               "CL", "MA", "LC", "MC", "HC", "EK" };

    for (int v = 0; v < 17; ++v)
        EXPECT_STREQ (RhythmTree::defaultInstrumentCodes[static_cast<size_t> (v)], expected[v]) << v;

    for (int v = 17; v < 21; ++v)
        EXPECT_EQ (RhythmTree::defaultInstrumentCodes[static_cast<size_t> (v)], nullptr) << v;

    EXPECT_TRUE (RhythmTree::isSpareInstrumentCode (""));
    EXPECT_TRUE (RhythmTree::isSpareInstrumentCode ("AUX3"));
    EXPECT_FALSE (RhythmTree::isSpareInstrumentCode ("BD"));
    EXPECT_FALSE (RhythmTree::isSpareInstrumentCode ("MONO"));
}

TEST (InstrumentCodes, ModelKindsOfOrigins)
{
    const OriginCase cases[] = {
        { "melodic-a", 1 }, { "MELODIC-A ", 1 }, { "melodic-b", 2 }, { " Chord-Trained", 3 }, { "chord-algo", 4 },
        { "chord", 0 },     { "", 0 },           { "melodic", 0 },   { "melodic-a-2", 0 },    { "melodic a", 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (RhythmTree::modelKind (c.origin), c.kind) << "'" << c.origin << "'";

    // The chord colour's hue: blue is largest, (4 + (165 - 99) / (240 - 99)) / 6 of a turn.
    EXPECT_EQ (RhythmTree::chordFamilyHue(), 268);
}

//==============================================================================
TEST (Freezing, LevelOneTakesTheFixedHueAndMarksOtherWriters)
{
    auto rhythm = normalisedRhythm (8);
    setStep (rhythm, 0, true, "melodic-b");
    setStep (rhythm, 1, true, "melodic-a");
    setStep (rhythm, 2, true, "something-else");
    setStep (rhythm, 3, false, "melodic-b", 50);
    setStep (rhythm, 4, true, " Melodic-B ", 17);
    setStep (rhythm, 5, true, "chord-algo");
    setStep (rhythm, 6, true, "chord-trained");
    setStep (rhythm, 7, false, "", 9);

    freeze (rhythm, 1);

    EXPECT_EQ (RhythmTree::voiceFrozen (rhythm, 0), 1);
    EXPECT_EQ (voiceHue (rhythm), 0);
    EXPECT_TRUE (RhythmTree::voiceHasFreezeHue (rhythm, 0));

    const std::optional<int> expected[] = { 240, std::nullopt, std::nullopt, std::nullopt, 240, 305, 268, std::nullopt };

    for (int s = 0; s < 8; ++s)
        EXPECT_EQ (stepHue (rhythm, s), expected[s]) << "step " << s;
}

TEST (Freezing, LevelTwoTakesBlue)
{
    auto rhythm = normalisedRhythm (4);
    setStep (rhythm, 0, true, "melodic-b");
    setStep (rhythm, 1, true, "melodic-a");

    freeze (rhythm, 2);

    EXPECT_EQ (voiceHue (rhythm), 240);
    EXPECT_EQ (stepHue (rhythm, 0), std::nullopt);
    EXPECT_EQ (stepHue (rhythm, 1), 0) << "the hue 0 is a hue";
}

TEST (Freezing, LevelThreeTakesTheFirstHitWithAKnownWriter)
{
    struct LevelThreeCase
    {
        const char* what;
        std::vector<std::pair<bool, const char*>> steps;
        int voiceHue;
        std::vector<std::optional<int>> stepHues;
    };

    const LevelThreeCase cases[] = {
        { "unknown writer first, then melodic-b",
          { { true, "foo" }, { false, "melodic-a" }, { true, "melodic-b" }, { true, "melodic-a" } },
          240,
          { std::nullopt, std::nullopt, std::nullopt, 0 } },
        { "no hit with a known writer",
          { { true, "foo" }, { false, "melodic-a" }, { false, "chord-algo" }, { true, "" } },
          268,
          { std::nullopt, std::nullopt, std::nullopt, std::nullopt } },
        { "the algorithmic chord family",
          { { false, "melodic-b" }, { true, "chord-algo" }, { true, "chord-trained" }, { true, "chord-algo" } },
          305,
          { std::nullopt, std::nullopt, 268, std::nullopt } },
    };

    for (const auto& c : cases)
    {
        auto rhythm = normalisedRhythm (4);

        for (int s = 0; s < 4; ++s)
            setStep (rhythm, s, c.steps[static_cast<size_t> (s)].first, c.steps[static_cast<size_t> (s)].second);

        freeze (rhythm, 3);
        EXPECT_EQ (voiceHue (rhythm), c.voiceHue) << c.what;
        EXPECT_TRUE (RhythmTree::voiceHasFreezeHue (rhythm, 0)) << c.what;

        for (int s = 0; s < 4; ++s)
            EXPECT_EQ (stepHue (rhythm, s), c.stepHues[static_cast<size_t> (s)]) << c.what << ", step " << s;
    }

    // Without a pattern the voice takes the chord family's hue.
    juce::ValueTree bare ("rhythm");
    juce::ValueTree voice ("voice");
    voice.setProperty ("index", 0, nullptr);
    bare.appendChild (voice, nullptr);
    freeze (bare, 3);
    EXPECT_EQ (voiceHue (bare), 268);
    EXPECT_EQ (voice.getNumChildren(), 0);
}

TEST (Freezing, LevelsAreStoredAtMostThreeAndThawingClearsTheHues)
{
    auto rhythm = normalisedRhythm (4);
    setStep (rhythm, 0, true, "melodic-a");
    setStep (rhythm, 1, true, "melodic-b");

    RhythmTree::setVoiceFrozen (rhythm, 0, 7, nullptr);
    EXPECT_EQ ((int) RhythmTree::findVoice (rhythm, 0).getProperty ("frozen"), 3);

    freeze (rhythm, 2);
    ASSERT_EQ (voiceHue (rhythm), 240);
    ASSERT_EQ (stepHue (rhythm, 0), 0);

    RhythmTree::setVoiceFrozen (rhythm, 0, 0, nullptr);
    const auto voice = RhythmTree::findVoice (rhythm, 0);

    for (auto* name : { "frozen", "hue", "freezeHue" })
        EXPECT_FALSE (voice.hasProperty (name)) << name;

    for (int s = 0; s < 4; ++s)
        EXPECT_EQ (stepHue (rhythm, s), std::nullopt) << s;

    EXPECT_EQ (RhythmTree::voiceFrozen (rhythm, 0), 0);
}

TEST (Freezing, ThawingAVoiceThatIsNotFrozenKeepsItsHues)
{
    auto rhythm = normalisedRhythm (4);
    auto voice = RhythmTree::findVoice (rhythm, 0);
    voice.setProperty ("hue", 33, nullptr);
    voice.setProperty ("frozen", 0, nullptr);
    setStep (rhythm, 1, true, "melodic-b", 12);

    RhythmTree::setVoiceFrozen (rhythm, 0, 0, nullptr);

    EXPECT_FALSE (voice.hasProperty ("frozen"));
    EXPECT_EQ (voiceHue (rhythm), 33);
    EXPECT_EQ (stepHue (rhythm, 1), 12);
}

TEST (Freezing, StoredLevelsAreReadClampedEverywhere)
{
    struct LevelCase
    {
        juce::var stored;
        int level;
    };

    const LevelCase cases[] = { { 9, 3 }, { juce::var ("2"), 2 }, { -2, 0 }, { 0, 0 }, { juce::var(), 0 } };

    for (const auto& c : cases)
    {
        auto rhythm = normalisedRhythm (4);
        auto voice = RhythmTree::findVoice (rhythm, 0);
        setStep (rhythm, 0, true, "melodic-b");

        if (! c.stored.isVoid())
            voice.setProperty ("frozen", c.stored, nullptr);

        EXPECT_EQ (RhythmTree::voiceFrozen (rhythm, 0), c.level) << c.stored.toString();

        const auto before = xmlOf (rhythm);
        RhythmTree::refreshFreezeHue (rhythm, 0, nullptr, engineFamilyHue);

        if (c.level == 0)
        {
            EXPECT_EQ (xmlOf (rhythm), before) << "a voice that is not frozen is left alone";
            continue;
        }

        // A level stored above 3 is level 3 for the hues and for thawing too.
        EXPECT_TRUE (RhythmTree::voiceHasFreezeHue (rhythm, 0)) << c.stored.toString();
        EXPECT_EQ (voiceHue (rhythm), 240) << c.stored.toString();

        RhythmTree::setVoiceFrozen (rhythm, 0, 0, nullptr);
        EXPECT_FALSE (voice.hasProperty ("hue")) << c.stored.toString();
        EXPECT_FALSE (voice.hasProperty ("freezeHue")) << c.stored.toString();
    }

    EXPECT_EQ (RhythmTree::voiceFrozen (juce::ValueTree(), 0), 0);
    EXPECT_FALSE (RhythmTree::voiceHasFreezeHue (juce::ValueTree(), 0));
}

TEST (Freezing, ClearingFreezeHuesKeepsTheVoiceHue)
{
    auto rhythm = normalisedRhythm (4);
    setStep (rhythm, 0, true, "melodic-b");
    freeze (rhythm, 1);
    ASSERT_EQ (stepHue (rhythm, 0), 240);

    RhythmTree::clearFreezeHues (RhythmTree::findVoice (rhythm, 0), nullptr);
    EXPECT_EQ (voiceHue (rhythm), 0);
    EXPECT_FALSE (RhythmTree::voiceHasFreezeHue (rhythm, 0));
    EXPECT_EQ (stepHue (rhythm, 0), std::nullopt);
}

TEST (Freezing, FreezingIsOneUndoableStep)
{
    juce::UndoManager undo;
    auto rhythm = normalisedRhythm (4);
    setStep (rhythm, 0, true, "melodic-b", 3);
    setStep (rhythm, 1, true, "foo", 4);
    const auto before = xmlOf (rhythm);

    undo.beginNewTransaction();
    freeze (rhythm, 1, &undo);
    ASSERT_NE (xmlOf (rhythm), before);

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (xmlOf (rhythm), before);
}

//==============================================================================
TEST (ChordIntervals, UnpackStopsAtTheFirstEmptyGroup)
{
    struct UnpackCase
    {
        std::uint64_t packed;
        std::vector<int> intervals;
    };

    const std::uint64_t g = 128; // one 7-bit group
    const UnpackCase cases[] = {
        { 4 + 7 * g, { 4, 7 } },
        { 0, {} },
        { 4 + 0 * g + 5 * g * g, { 4 } },
        { 127, { 127 } },
        { 1 + 2 * g + 3 * g * g + 4 * g * g * g + 5 * g * g * g * g + 6 * g * g * g * g * g + 7 * g * g * g * g * g * g
              + (std::uint64_t { 9 } << 49),
          { 1, 2, 3, 4, 5, 6, 7 } }, // bits above 48 are not a group
    };

    for (const auto& c : cases)
    {
        const auto unpacked = RhythmTree::unpackIntervals (c.packed);
        ASSERT_EQ (unpacked.count, (int) c.intervals.size()) << c.packed;

        for (size_t i = 0; i < c.intervals.size(); ++i)
            EXPECT_EQ (unpacked.values[i], c.intervals[i]) << c.packed << " #" << i;
    }
}

TEST (ChordIntervals, LabelNamesTheNotesOfTheChord)
{
    std::vector<int> seen;
    const RhythmTree::ChordNamer namer = [&seen] (const int* notes, int count) {
        seen.assign (notes, notes + count);
        return juce::String ("named");
    };

    struct LabelCase
    {
        unsigned int root;
        std::vector<int> intervals;
        std::vector<int> notes;
    };

    const LabelCase cases[] = {
        { 14, { 4, 7 }, { 26, 30, 33 } },
        { 11, { 100 }, { 35 } },             // 135 is no MIDI note
        { 0, { -3, 0, 5 }, { 24, 29 } },     // only positive intervals
        { 4294967295u, { 12 }, { 27, 39 } }, // the root is unsigned: 4294967295 mod 12 = 3
    };

    for (const auto& c : cases)
    {
        RhythmTree::Intervals intervals;
        intervals.count = (int) c.intervals.size();

        for (size_t i = 0; i < c.intervals.size(); ++i)
            intervals.values[i] = static_cast<std::int8_t> (c.intervals[i]);

        EXPECT_EQ (RhythmTree::chordLabel (c.root, intervals, namer), "named");
        EXPECT_EQ (seen, c.notes) << c.root;
    }

    // A count beyond seven reads only the seven intervals there are.
    RhythmTree::Intervals wide;
    wide.count = 1000;
    wide.values.fill (1);
    EXPECT_EQ (RhythmTree::chordNotes (0, wide).size(), 8);

    EXPECT_EQ (RhythmTree::chordLabel (0, wide, nullptr), "");
}
