#include "StateModelSupport.h"

#include "Service/State/InstrumentCodes.h"
#include "Service/State/RhythmTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using namespace statemodel;
namespace ids = RhythmTree::ids;

namespace
{
juce::ValueTree rhythmStepTree (const juce::ValueTree& rhythm, int voice, int step)
{
    return RhythmTree::voiceStep (RhythmTree::findVoice (rhythm, voice), step);
}

juce::ValueTree makeStep (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree step ("step");

    for (auto& [name, value] : properties)
        step.setProperty (name, value, nullptr);

    return step;
}

juce::ValueTree makeVoice (int index)
{
    juce::ValueTree voice ("voice");
    voice.setProperty (ids::index, index, nullptr);
    return voice;
}

/** A property that a write either stores (with this value) or removes (nullopt). */
using Stored = std::optional<int>;

void expectStored (const juce::ValueTree& tree, const juce::Identifier& name, Stored expected, const juce::String& what)
{
    if (expected.has_value())
    {
        ASSERT_TRUE (tree.hasProperty (name)) << what;
        EXPECT_EQ (static_cast<int> (tree.getProperty (name)), *expected) << what;
    }
    else
    {
        EXPECT_FALSE (tree.hasProperty (name)) << what;
    }
}
} // namespace

//==============================================================================
TEST (RhythmTreeNormalise, EmptyTreeGetsTheWholeLayout)
{
    const auto rhythm = normalisedRhythm (16);

    EXPECT_EQ (RhythmTree::numSteps (rhythm), 16);
    ASSERT_TRUE (rhythm.hasProperty (ids::name));
    EXPECT_EQ (rhythm.getProperty (ids::name).toString(), "");
    ASSERT_EQ (rhythm.getNumChildren(), 21);

    const char* codes[] = { "BD", "SD", "CH", "OH", "CP", "RS", "LT", "MT", "HT", "CY", "CB",
                            "CL", "MA", "LC", "MC", "HC", "EK", "", "", "", "" };

    for (int v = 0; v < 21; ++v)
    {
        const auto voice = RhythmTree::findVoice (rhythm, v);
        ASSERT_TRUE (voice.isValid()) << v;
        EXPECT_EQ (voice.getProperty (ids::instrument).toString(), juce::String (codes[v])) << v;
        EXPECT_EQ (RhythmTree::voiceNote (rhythm, v), 36 + v);
        EXPECT_EQ (static_cast<int> (voice.getProperty (ids::order)), v);

        if (v >= 17)
        {
            EXPECT_EQ (static_cast<int> (voice.getProperty (ids::hidden)), 1) << v;
            EXPECT_EQ (RhythmTree::voiceLabel (rhythm, v), "AUX" + juce::String (v - 16));
        }
        else
        {
            EXPECT_FALSE (voice.hasProperty (ids::hidden)) << v;
            EXPECT_FALSE (voice.hasProperty (ids::label)) << v;
        }

        ASSERT_EQ (RhythmTree::stepCount (voice), 16);

        for (int s = 0; s < 16; ++s)
        {
            const auto step = RhythmTree::voiceStep (voice, s);

            for (auto* name : { "trig", "accent", "ratchet", "humanize" })
            {
                ASSERT_TRUE (step.hasProperty (name)) << v << "/" << s << " " << name;
                EXPECT_EQ (static_cast<int> (step.getProperty (name)), 0);
            }
        }

        for (auto* laneName : RhythmTree::voiceLaneNames)
        {
            const auto lane = RhythmTree::deviationLane (rhythm, v, laneName);
            ASSERT_TRUE (lane.isValid()) << v << " " << laneName;
            EXPECT_EQ (lane.getType().toString(), "deviation:" + juce::String (laneName));

            const auto seed = static_cast<juce::int64> (lane.getProperty (ids::seed));
            EXPECT_GE (seed, 1);
            EXPECT_LE (seed, 1073741823);

            const std::pair<const char*, int> passValues[] = {
                { "iteration", 0 }, { "iterations", 4 }, { "repeats", 1 }, { "impact", 15 },
                { "threshold", 0 }, { "pulses", 0 },     { "rotation", 0 }, { "baseline", 0 },
            };

            for (auto& [name, value] : passValues)
            {
                ASSERT_TRUE (lane.hasProperty (name)) << name;
                EXPECT_EQ (static_cast<int> (lane.getProperty (name)), value) << name;
            }

            ASSERT_EQ (lane.getNumChildren(), 64) << "4 iterations of 16 steps";

            RhythmTree::LaneValues draws;
            RhythmTree::drawLaneValues (seed, draws);

            for (int k = 0; k < 64; ++k)
                EXPECT_EQ (static_cast<int> (lane.getChild (k).getProperty (ids::value)), draws[static_cast<size_t> (k)]);
        }
    }
}

TEST (RhythmTreeNormalise, StepCountBelowOneChangesNothing)
{
    juce::ValueTree rhythm ("rhythm");
    rhythm.setProperty (ids::steps, 5, nullptr);
    const auto before = xmlOf (rhythm);

    for (int n : { 0, -1, INT_MIN })
    {
        RhythmTree::normaliseVoices (rhythm, n, testNotes(), nullptr);
        EXPECT_EQ (xmlOf (rhythm), before) << n;
    }
}

TEST (RhythmTreeNormalise, VoicesAboveTwentyGoVoicesWithoutIndexStay)
{
    juce::ValueTree rhythm ("rhythm");
    rhythm.appendChild (makeVoice (21), nullptr);
    rhythm.appendChild (makeVoice (500), nullptr);
    juce::ValueTree anonymous ("voice");
    anonymous.setProperty ("note", 99, nullptr);
    rhythm.appendChild (anonymous, nullptr);

    RhythmTree::normaliseVoices (rhythm, 4, testNotes(), nullptr);

    EXPECT_EQ (rhythm.getNumChildren(), 22) << "21 voices and the one without index";
    EXPECT_TRUE (anonymous.isAChildOf (rhythm));
    EXPECT_FALSE (RhythmTree::findVoice (rhythm, 21).isValid());

    const auto order = RhythmTree::orderedVoices (rhythm);
    EXPECT_EQ (order.size(), 21);
    EXPECT_FALSE (order.contains (-1));
}

TEST (RhythmTreeNormalise, OldHitStepsAreConverted)
{
    struct HitCase
    {
        juce::var hit;
        int trig, accent, ratchet;
    };

    const HitCase cases[] = {
        { 2, 1, 1, 0 },
        { 5, 1, 0, 1 },
        { 3, 1, 0, 0 },
        { 0, 0, 0, 0 },
        { 1, 1, 0, 0 },
        { -4, 0, 0, 0 },
        { juce::var ("2"), 1, 1, 0 }, // read back from XML as text
    };

    juce::ValueTree rhythm ("rhythm");
    auto voice = makeVoice (0);
    juce::ValueTree pattern ("pattern");

    for (auto& c : cases)
        pattern.appendChild (makeStep ({ { "hit", c.hit } }), nullptr);

    // A step that already has "trig" keeps its "hit".
    pattern.appendChild (makeStep ({ { "trig", 0 }, { "hit", 2 } }), nullptr);
    voice.appendChild (pattern, nullptr);
    rhythm.appendChild (voice, nullptr);

    const int n = static_cast<int> (std::size (cases)) + 1;
    RhythmTree::normaliseVoices (rhythm, n, testNotes(), nullptr);

    for (int s = 0; s < static_cast<int> (std::size (cases)); ++s)
    {
        const auto step = rhythmStepTree (rhythm, 0, s);
        EXPECT_EQ (static_cast<int> (step.getProperty ("trig")), cases[s].trig) << "hit " << cases[s].hit.toString();
        EXPECT_EQ (static_cast<int> (step.getProperty ("accent")), cases[s].accent) << "hit " << cases[s].hit.toString();
        EXPECT_EQ (static_cast<int> (step.getProperty ("ratchet")), cases[s].ratchet) << "hit " << cases[s].hit.toString();
        EXPECT_EQ (static_cast<int> (step.getProperty ("humanize")), 0);
        EXPECT_FALSE (step.hasProperty ("hit"));
    }

    const auto kept = rhythmStepTree (rhythm, 0, n - 1);
    EXPECT_EQ (static_cast<int> (kept.getProperty ("hit")), 2);
    EXPECT_EQ (static_cast<int> (kept.getProperty ("trig")), 0);
    EXPECT_EQ (static_cast<int> (kept.getProperty ("accent")), 0) << "filled in as missing, not converted";
}

TEST (RhythmTreeNormalise, LooseStepsJoinThePatternAndAreCutFromTheEnd)
{
    juce::ValueTree rhythm ("rhythm");
    auto voice = makeVoice (0);
    juce::ValueTree pattern ("pattern");

    for (int s = 0; s < 14; ++s)
        pattern.appendChild (makeStep ({ { "m", s }, { "trig", 1 } }), nullptr);

    voice.appendChild (pattern, nullptr);

    for (int s = 0; s < 4; ++s)
        voice.appendChild (makeStep ({ { "m", 100 + s } }), nullptr);

    rhythm.appendChild (voice, nullptr);
    RhythmTree::normaliseVoices (rhythm, 16, testNotes(), nullptr);

    ASSERT_EQ (RhythmTree::stepCount (voice), 16);

    for (int s = 0; s < 14; ++s)
        EXPECT_EQ (static_cast<int> (RhythmTree::voiceStep (voice, s).getProperty ("m")), s);

    EXPECT_EQ (static_cast<int> (RhythmTree::voiceStep (voice, 14).getProperty ("m")), 100);
    EXPECT_EQ (static_cast<int> (RhythmTree::voiceStep (voice, 15).getProperty ("m")), 101);

    for (const auto& child : voice)
        EXPECT_FALSE (child.hasType ("step")) << "no step is left directly under the voice";
}

TEST (RhythmTreeNormalise, LaneSeedsDecideWhichValuesAreDrawn)
{
    juce::ValueTree rhythm ("rhythm");
    auto voice = makeVoice (0);

    juce::ValueTree zeroSeed ("deviation:trigger");
    zeroSeed.setProperty (ids::seed, 0, nullptr);

    for (int k = 0; k < 3; ++k)
        zeroSeed.appendChild (makeStep ({ { "value", 77 } }), nullptr);

    juce::ValueTree seeded ("deviation:accent");
    seeded.setProperty (ids::seed, 12345, nullptr);
    seeded.setProperty (ids::iterations, 2, nullptr);
    seeded.appendChild (makeStep ({ { "value", 99 } }), nullptr);
    seeded.appendChild (makeStep ({ { "value", 98 } }), nullptr);

    voice.appendChild (zeroSeed, nullptr);
    voice.appendChild (seeded, nullptr);
    rhythm.appendChild (voice, nullptr);

    const auto lanes = RhythmTree::standardLaneNames();
    RhythmTree::normaliseVoices (rhythm, 16, testNotes(), nullptr, &lanes);

    const auto newSeed = static_cast<juce::int64> (zeroSeed.getProperty (ids::seed));
    ASSERT_NE (newSeed, 0);
    RhythmTree::LaneValues draws;
    RhythmTree::drawLaneValues (newSeed, draws);
    ASSERT_EQ (zeroSeed.getNumChildren(), 64);

    for (int k = 0; k < 64; ++k)
        EXPECT_EQ (static_cast<int> (zeroSeed.getChild (k).getProperty (ids::value)), draws[static_cast<size_t> (k)]) << k;

    // Its own iteration count: 2 x 16 steps; the two existing values stay.
    EXPECT_EQ (static_cast<int> (seeded.getProperty (ids::seed)), 12345);
    ASSERT_EQ (seeded.getNumChildren(), 32);
    EXPECT_EQ (static_cast<int> (seeded.getChild (0).getProperty (ids::value)), 99);
    EXPECT_EQ (static_cast<int> (seeded.getChild (1).getProperty (ids::value)), 98);
    RhythmTree::drawLaneValues (12345, draws);

    for (int k = 2; k < 32; ++k)
        EXPECT_EQ (static_cast<int> (seeded.getChild (k).getProperty (ids::value)), draws[static_cast<size_t> (k)]) << k;
}

TEST (RhythmTreeNormalise, HostileIterationsAndStepCountsStayBounded)
{
    juce::ValueTree rhythm ("rhythm");
    auto voice = makeVoice (0);
    juce::ValueTree lane ("deviation:trigger");
    lane.setProperty (ids::seed, 7, nullptr);
    lane.setProperty (ids::iterations, juce::var ("1000000"), nullptr);
    voice.appendChild (lane, nullptr);
    rhythm.appendChild (voice, nullptr);

    const auto lanes = RhythmTree::standardLaneNames();
    RhythmTree::normaliseVoices (rhythm, 100000, testNotes(), nullptr, &lanes);

    EXPECT_EQ (RhythmTree::numSteps (rhythm), 128);
    EXPECT_EQ (RhythmTree::stepCount (voice), 128);
    EXPECT_EQ (lane.getNumChildren(), 2048) << "16 iterations x 128 steps, at most 2,048";
}

TEST (RhythmTreeNormalise, SecondRunChangesNothing)
{
    auto rhythm = normalisedRhythm (12);
    const auto once = xmlOf (rhythm);

    const auto lanes = RhythmTree::standardLaneNames();
    RhythmTree::normaliseVoices (rhythm, 12, testNotes(), nullptr, &lanes, &RhythmTree::defaultInstrumentCodes);
    EXPECT_EQ (xmlOf (rhythm), once);
}

TEST (RhythmTreeNormalise, AChildOfAnotherTypeDoesNotHideAVoice)
{
    juce::ValueTree rhythm ("rhythm");
    juce::ValueTree impostor ("other");
    impostor.setProperty (ids::index, 3, nullptr);
    rhythm.appendChild (impostor, nullptr);

    RhythmTree::normaliseVoices (rhythm, 4, testNotes(), nullptr);
    const auto once = xmlOf (rhythm);
    EXPECT_EQ (rhythm.getNumChildren(), 22);
    EXPECT_TRUE (RhythmTree::findVoice (rhythm, 3).hasType ("voice"));
    EXPECT_EQ (RhythmTree::voiceNote (rhythm, 3), 39);

    RhythmTree::normaliseVoices (rhythm, 4, testNotes(), nullptr);
    EXPECT_EQ (xmlOf (rhythm), once);
}

TEST (RhythmTreeNormalise, UndoRemovesEverythingAndRedoRestoresIt)
{
    juce::UndoManager undo;
    juce::ValueTree rhythm ("rhythm");
    const auto before = xmlOf (rhythm);
    const auto lanes = RhythmTree::standardLaneNames();

    undo.beginNewTransaction();
    RhythmTree::normaliseVoices (rhythm, 8, testNotes(), &undo, &lanes, &RhythmTree::defaultInstrumentCodes);
    const auto after = xmlOf (rhythm);

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (xmlOf (rhythm), before);
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (xmlOf (rhythm), after) << "lane values travel with their lanes";
}

TEST (RhythmTreeNormalise, WithoutCodeTableNoSpareVoices)
{
    juce::ValueTree rhythm ("rhythm");
    RhythmTree::normaliseVoices (rhythm, 2, testNotes(), nullptr);

    for (int v = 0; v < 21; ++v)
    {
        const auto voice = RhythmTree::findVoice (rhythm, v);
        EXPECT_EQ (voice.getProperty (ids::instrument).toString(), "");
        EXPECT_FALSE (voice.hasProperty (ids::hidden));
        EXPECT_FALSE (voice.hasProperty (ids::label));
        EXPECT_FALSE (voice.getChildWithName ("deviation:trigger").isValid());
    }
}

TEST (RhythmTreeNormalise, AuxCodesAreHiddenAndSparesCountedInTableOrder)
{
    RhythmTree::InstrumentCodeTable codes = RhythmTree::defaultInstrumentCodes;
    codes[2] = nullptr;  // a missing code: spare "AUX1"
    codes[5] = "AUX3";   // hidden, keeps no label of its own
    codes[17] = "MONO";

    juce::ValueTree rhythm ("rhythm");
    RhythmTree::normaliseVoices (rhythm, 1, testNotes(), nullptr, nullptr, &codes);

    EXPECT_TRUE (RhythmTree::voiceHidden (rhythm, 2));
    EXPECT_EQ (RhythmTree::voiceLabel (rhythm, 2), "AUX1");
    EXPECT_TRUE (RhythmTree::voiceHidden (rhythm, 5));
    EXPECT_EQ (RhythmTree::voiceLabel (rhythm, 5), "");
    EXPECT_FALSE (RhythmTree::voiceHidden (rhythm, 17));
    EXPECT_EQ (RhythmTree::voiceLabel (rhythm, 18), "AUX2") << "voices 2 and 18 are the spares before 19";
    EXPECT_EQ (RhythmTree::voiceLabel (rhythm, 20), "AUX4");
}

//==============================================================================
namespace
{
struct StepWriteCase
{
    const char* what;
    std::function<void (juce::ValueTree&)> write; // writes voice 3, step 5
    const char* property;
    Stored stored;
    std::function<int (const juce::ValueTree&)> read;
    int reads;
};

int readHue (const juce::ValueTree& r) { return RhythmTree::stepHue (r, 3, 5); }
int readProb (const juce::ValueTree& r) { return RhythmTree::stepProbability (r, 3, 5); }
int readMicro (const juce::ValueTree& r) { return RhythmTree::stepMicro (r, 3, 5); }
int readNote (const juce::ValueTree& r) { return RhythmTree::stepNote (r, 3, 5); }
int readVel (const juce::ValueTree& r) { return RhythmTree::stepVelocity (r, 3, 5); }
int readLen (const juce::ValueTree& r) { return RhythmTree::stepLength (r, 3, 5); }
int readCnd (const juce::ValueTree& r) { return RhythmTree::stepCondition (r, 3, 5); }
int readHumanize (const juce::ValueTree& r) { return RhythmTree::stepHumanize (r, 3, 5); }
int readTrig (const juce::ValueTree& r) { return RhythmTree::stepTrig (r, 3, 5) ? 1 : 0; }
int readAccent (const juce::ValueTree& r) { return RhythmTree::stepAccent (r, 3, 5) ? 1 : 0; }
int readRatchet (const juce::ValueTree& r) { return RhythmTree::stepRatchet (r, 3, 5) ? 1 : 0; }
int readRatNot (const juce::ValueTree& r) { return RhythmTree::stepRatioNot (r, 3, 5) ? 1 : 0; }

auto writeInt (void (*setter) (juce::ValueTree, int, int, int, juce::UndoManager*), int value)
{
    return [=] (juce::ValueTree& r) { setter (r, 3, 5, value, nullptr); };
}

auto writeFlag (void (*setter) (juce::ValueTree, int, int, bool, juce::UndoManager*), bool value)
{
    return [=] (juce::ValueTree& r) { setter (r, 3, 5, value, nullptr); };
}
} // namespace

TEST (RhythmTreeSteps, WritesFollowEachPropertysRule)
{
    using namespace RhythmTree;
    const StepWriteCase cases[] = {
        { "prob 100 removes", writeInt (setStepProbability, 100), "prob", std::nullopt, readProb, 100 },
        { "prob 150 removes", writeInt (setStepProbability, 150), "prob", std::nullopt, readProb, 100 },
        { "prob -5 stores 0", writeInt (setStepProbability, -5), "prob", 0, readProb, 0 },
        { "prob 40", writeInt (setStepProbability, 40), "prob", 40, readProb, 40 },
        { "micro 500 stores 191", writeInt (setStepMicro, 500), "micro", 191, readMicro, 191 },
        { "micro -500 stores -192", writeInt (setStepMicro, -500), "micro", -192, readMicro, -192 },
        { "micro 0 removes", writeInt (setStepMicro, 0), "micro", std::nullopt, readMicro, 0 },
        { "hue 725 stores 5", writeInt (setStepHue, 725), "hue", 5, readHue, 5 },
        { "hue 360 stores 0", writeInt (setStepHue, 360), "hue", 0, readHue, 0 },
        { "hue -1 removes", writeInt (setStepHue, -1), "hue", std::nullopt, readHue, -1 },
        { "note 200 stores 127", writeInt (setStepNote, 200), "note", 127, readNote, 127 },
        { "note 0 is a note", writeInt (setStepNote, 0), "note", 0, readNote, 0 },
        { "note -1 removes", writeInt (setStepNote, -1), "note", std::nullopt, readNote, -1 },
        { "vel 0 removes", writeInt (setStepVelocity, 0), "vel", std::nullopt, readVel, 0 },
        { "vel 300 stores 127", writeInt (setStepVelocity, 300), "vel", 127, readVel, 127 },
        { "len 20000 stores 12800", writeInt (setStepLength, 20000), "len", 12800, readLen, 12800 },
        { "len -3 removes", writeInt (setStepLength, -3), "len", std::nullopt, readLen, 0 },
        { "cnd 0 removes", writeInt (setStepCondition, 0), "cnd", std::nullopt, readCnd, 0 },
        { "cnd 9 stored", writeInt (setStepCondition, 9), "cnd", 9, readCnd, 9 },
        { "humanize stored unchanged", writeInt (setStepHumanize, 250), "humanize", 250, readHumanize, 100 },
        { "humanize negative stored", writeInt (setStepHumanize, -10), "humanize", -10, readHumanize, 0 },
        { "trig on", writeFlag (setStepTrig, true), "trig", 1, readTrig, 1 },
        { "trig off stays present", writeFlag (setStepTrig, false), "trig", 0, readTrig, 0 },
        { "accent on", writeFlag (setStepAccent, true), "accent", 1, readAccent, 1 },
        { "ratchet off stays present", writeFlag (setStepRatchet, false), "ratchet", 0, readRatchet, 0 },
        { "ratNot on", writeFlag (setStepRatioNot, true), "ratNot", 1, readRatNot, 1 },
        { "ratNot off removes", writeFlag (setStepRatioNot, false), "ratNot", std::nullopt, readRatNot, 0 },
    };

    for (const auto& c : cases)
    {
        auto rhythm = normalisedRhythm (8);
        auto step = rhythmStepTree (rhythm, 3, 5);
        step.setProperty (c.property, 33, nullptr); // something to replace or remove

        c.write (rhythm);
        expectStored (step, c.property, c.stored, c.what);
        EXPECT_EQ (c.read (rhythm), c.reads) << c.what;
    }
}

TEST (RhythmTreeSteps, StoredValuesAreClampedOnReading)
{
    struct ReadCase
    {
        const char* property;
        juce::var stored;
        std::function<int (const juce::ValueTree&)> read;
        int reads;
    };

    const auto ratioA = [] (const juce::ValueTree& r) { return RhythmTree::stepRatioA (r, 3, 5); };
    const auto ratioB = [] (const juce::ValueTree& r) { return RhythmTree::stepRatioB (r, 3, 5); };

    const ReadCase cases[] = {
        { "prob", 150, readProb, 100 },
        { "prob", -3, readProb, 0 },
        { "prob", std::nan (""), readProb, 100 },
        { "prob", juce::var ("55"), readProb, 55 },
        { "micro", -300, readMicro, -192 },
        { "micro", 300, readMicro, 191 },
        { "hue", -30, readHue, 330 },
        { "hue", 725, readHue, 5 },
        { "hue", -1, readHue, 359 },
        { "hue", std::numeric_limits<double>::infinity(), readHue, -1 },
        { "note", 128, readNote, -1 },
        { "note", -5, readNote, -1 },
        { "note", 127, readNote, 127 },
        { "vel", 300, readVel, 127 },
        { "vel", -4, readVel, 0 },
        { "len", 99999, readLen, 12800 },
        { "len", juce::var ("99999999999999"), readLen, 12800 },
        { "cnd", -2, readCnd, 0 },
        { "cnd", 1000, readCnd, 1000 },
        { "humanize", 101, readHumanize, 100 },
        { "ratA", 20, ratioA, 8 },
        { "ratA", 0, ratioA, 1 },
        { "ratB", -7, ratioB, 1 },
        { "trig", 0.5, readTrig, 0 },
        { "trig", juce::var ("3"), readTrig, 1 },
    };

    for (const auto& c : cases)
    {
        auto rhythm = normalisedRhythm (8);
        rhythmStepTree (rhythm, 3, 5).setProperty (c.property, c.stored, nullptr);
        EXPECT_EQ (c.read (rhythm), c.reads) << c.property << " = " << c.stored.toString();
    }
}

TEST (RhythmTreeSteps, RatiosAreWrittenTogether)
{
    struct RatioCase
    {
        int a, b;
        Stored ratA, ratB;
    };

    const RatioCase cases[] = {
        { 5, 4, 4, 4 },
        { 0, 12, 1, 8 },
        { 3, 8, 3, 8 },
        { -2, 2, 1, 2 },
        { 3, 1, std::nullopt, std::nullopt },
        { 3, -6, std::nullopt, std::nullopt },
    };

    for (const auto& c : cases)
    {
        auto rhythm = normalisedRhythm (8);
        RhythmTree::setStepRatioNot (rhythm, 3, 5, true, nullptr);
        RhythmTree::setStepRatio (rhythm, 3, 5, c.a, c.b, nullptr);

        const auto step = rhythmStepTree (rhythm, 3, 5);
        const auto what = juce::String (c.a) + ":" + juce::String (c.b);
        expectStored (step, "ratA", c.ratA, what);
        expectStored (step, "ratB", c.ratB, what);
        EXPECT_EQ (RhythmTree::stepRatioNot (rhythm, 3, 5), c.ratB.has_value()) << what << ": ratNot only goes with the ratio";
    }
}

TEST (RhythmTreeSteps, ChordTextIsTrimmed)
{
    auto rhythm = normalisedRhythm (8);
    EXPECT_EQ (RhythmTree::stepChord (rhythm, 3, 5), "");
    rhythmStepTree (rhythm, 3, 5).setProperty ("chord", "  Cmaj7 \n", nullptr);
    EXPECT_EQ (RhythmTree::stepChord (rhythm, 3, 5), "Cmaj7");
}

TEST (RhythmTreeSteps, MissingVoicesAndStepsReadDefaultsAndWriteNothing)
{
    auto rhythm = normalisedRhythm (8);
    const auto before = xmlOf (rhythm);

    for (auto [voice, step] : { std::pair { 3, -1 }, { 3, 8 }, { 21, 0 }, { -1, 0 }, { 3, INT_MAX } })
    {
        EXPECT_FALSE (RhythmTree::stepTrig (rhythm, voice, step));
        EXPECT_EQ (RhythmTree::stepProbability (rhythm, voice, step), 100);
        EXPECT_EQ (RhythmTree::stepRatioA (rhythm, voice, step), 1);
        EXPECT_EQ (RhythmTree::stepNote (rhythm, voice, step), -1);
        EXPECT_EQ (RhythmTree::stepHue (rhythm, voice, step), -1);

        RhythmTree::setStepTrig (rhythm, voice, step, true, nullptr);
        RhythmTree::setStepProbability (rhythm, voice, step, 10, nullptr);
        RhythmTree::setStepRatio (rhythm, voice, step, 2, 3, nullptr);
        RhythmTree::setStepNote (rhythm, voice, step, 60, nullptr);
    }

    EXPECT_EQ (xmlOf (rhythm), before);

    // A voice without a pattern: no pattern is created by an accessor.
    juce::ValueTree bare ("rhythm");
    bare.appendChild (makeVoice (0), nullptr);
    RhythmTree::setStepTrig (bare, 0, 0, true, nullptr);
    EXPECT_EQ (bare.getChild (0).getNumChildren(), 0);
    EXPECT_FALSE (RhythmTree::stepTrig (juce::ValueTree(), 0, 0));
}

TEST (RhythmTreeSteps, WritesUseTheUndoManager)
{
    juce::UndoManager undo;
    auto rhythm = normalisedRhythm (8);
    const auto before = xmlOf (rhythm);

    undo.beginNewTransaction();
    RhythmTree::setStepTrig (rhythm, 3, 5, true, &undo);
    RhythmTree::setStepMicro (rhythm, 3, 5, 20, &undo);
    RhythmTree::setStepRatio (rhythm, 3, 5, 2, 3, &undo);
    RhythmTree::setVoiceSwing (rhythm, 3, 60, &undo);
    RhythmTree::setVoiceGenSeed (rhythm, 3, 42, &undo);
    ASSERT_NE (xmlOf (rhythm), before);

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (xmlOf (rhythm), before);
}

//==============================================================================
TEST (RhythmTreeVoices, WritesFollowEachPropertysRule)
{
    struct VoiceCase
    {
        const char* what;
        std::function<void (juce::ValueTree&)> write; // writes voice 4
        const char* property;
        Stored stored;
        std::function<int (const juce::ValueTree&)> read;
        int reads;
    };

    using namespace RhythmTree;
    const auto w = [] (void (*setter) (juce::ValueTree, int, int, juce::UndoManager*), int value) {
        return [=] (juce::ValueTree& r) { setter (r, 4, value, nullptr); };
    };
    const auto wf = [] (void (*setter) (juce::ValueTree, int, bool, juce::UndoManager*), bool value) {
        return [=] (juce::ValueTree& r) { setter (r, 4, value, nullptr); };
    };
    const auto swing = [] (const juce::ValueTree& r) { return voiceSwing (r, 4); };
    const auto nudge = [] (const juce::ValueTree& r) { return voiceNudge (r, 4); };
    const auto channel = [] (const juce::ValueTree& r) { return voiceChannel (r, 4); };
    const auto steps = [] (const juce::ValueTree& r) { return voiceSteps (r, 4); };
    const auto velLow = [] (const juce::ValueTree& r) { return voiceVelocityLow (r, 4); };
    const auto velHigh = [] (const juce::ValueTree& r) { return voiceVelocityHigh (r, 4); };
    const auto note = [] (const juce::ValueTree& r) { return voiceNote (r, 4); };
    const auto order = [] (const juce::ValueTree& r) { return voiceOrder (r, 4); };
    const auto hidden = [] (const juce::ValueTree& r) { return voiceHidden (r, 4) ? 1 : 0; };
    const auto noteSet = [] (const juce::ValueTree& r) { return voiceNoteSet (r, 4) ? 1 : 0; };
    const auto muted = [] (const juce::ValueTree& r) { return (int) findVoice (r, 4).getProperty ("muted"); };

    const VoiceCase cases[] = {
        { "swing 10 stores 25", w (setVoiceSwing, 10), "voiceSwing", 25, swing, 25 },
        { "swing 90 stores 75", w (setVoiceSwing, 90), "voiceSwing", 75, swing, 75 },
        { "swing 50", w (setVoiceSwing, 50), "voiceSwing", 50, swing, 50 },
        { "swing 0 removes", w (setVoiceSwing, 0), "voiceSwing", std::nullopt, swing, 0 },
        { "swing -3 removes", w (setVoiceSwing, -3), "voiceSwing", std::nullopt, swing, 0 },
        { "nudge -40 stores -16", w (setVoiceNudge, -40), "voiceNudge", -16, nudge, -16 },
        { "nudge 3", w (setVoiceNudge, 3), "voiceNudge", 3, nudge, 3 },
        { "nudge 0 removes", w (setVoiceNudge, 0), "voiceNudge", std::nullopt, nudge, 0 },
        { "channel 17 removes", w (setVoiceChannel, 17), "voiceChannel", std::nullopt, channel, 0 },
        { "channel 0 removes", w (setVoiceChannel, 0), "voiceChannel", std::nullopt, channel, 0 },
        { "channel 16", w (setVoiceChannel, 16), "voiceChannel", 16, channel, 16 },
        { "voiceSteps -3 stores 0", w (setVoiceSteps, -3), "voiceSteps", 0, steps, 0 },
        { "voiceSteps 1000 has no upper bound", w (setVoiceSteps, 1000), "voiceSteps", 1000, steps, 1000 },
        { "velLow stored unchanged", w (setVoiceVelocityLow, 0), "velLow", 0, velLow, 1 },
        { "velHigh stored unchanged", w (setVoiceVelocityHigh, 500), "velHigh", 500, velHigh, 127 },
        { "note stored unchanged", w (setVoiceNote, 200), "note", 200, note, -1 },
        { "note", w (setVoiceNote, 42), "note", 42, note, 42 },
        { "order stored unchanged", w (setVoiceOrder, -9), "order", -9, order, -9 },
        { "hidden off stays present", wf (setVoiceHidden, false), "hidden", 0, hidden, 0 },
        { "hidden on", wf (setVoiceHidden, true), "hidden", 1, hidden, 1 },
        { "muted off stays present", wf (setVoiceMuted, false), "muted", 0, muted, 0 },
        { "muted on", wf (setVoiceMuted, true), "muted", 1, muted, 1 },
        { "noteSet on", wf (setVoiceNoteSet, true), "noteSet", 1, noteSet, 1 },
        { "noteSet off removes", wf (setVoiceNoteSet, false), "noteSet", std::nullopt, noteSet, 0 },
    };

    for (const auto& c : cases)
    {
        auto rhythm = normalisedRhythm (4);
        auto voice = RhythmTree::findVoice (rhythm, 4);
        voice.setProperty (c.property, 7, nullptr);

        c.write (rhythm);
        expectStored (voice, c.property, c.stored, c.what);
        EXPECT_EQ (c.read (rhythm), c.reads) << c.what;
    }
}

TEST (RhythmTreeVoices, MissingPropertiesAndHostileValues)
{
    juce::ValueTree rhythm ("rhythm");
    auto voice = makeVoice (4);
    rhythm.appendChild (voice, nullptr);

    EXPECT_EQ (RhythmTree::voiceNote (rhythm, 4), -1);
    EXPECT_FALSE (RhythmTree::voiceNoteSet (rhythm, 4));
    EXPECT_EQ (RhythmTree::voiceInstrument (rhythm, 4), "");
    EXPECT_EQ (RhythmTree::voiceLabel (rhythm, 4), "");
    EXPECT_EQ (RhythmTree::voiceOrder (rhythm, 4), 4);
    EXPECT_EQ (RhythmTree::voiceOrder (rhythm, 9), 9) << "a missing voice orders by its index";
    EXPECT_FALSE (RhythmTree::voiceHidden (rhythm, 4));
    EXPECT_EQ (RhythmTree::voiceHue (rhythm, 4), -1);
    EXPECT_EQ (RhythmTree::voiceGenSeed (rhythm, 4), 0);
    EXPECT_EQ (RhythmTree::voiceVelocityLow (rhythm, 4), 80);
    EXPECT_EQ (RhythmTree::voiceVelocityHigh (rhythm, 4), 110);
    EXPECT_EQ (RhythmTree::voiceSteps (rhythm, 4), 0);
    EXPECT_EQ (RhythmTree::voiceSwing (rhythm, 4), 0);
    EXPECT_EQ (RhythmTree::voiceNudge (rhythm, 4), 0);
    EXPECT_EQ (RhythmTree::voiceChannel (rhythm, 4), 0);

    struct ReadCase
    {
        const char* property;
        juce::var stored;
        std::function<int (const juce::ValueTree&)> read;
        int reads;
    };

    const auto hue = [] (const juce::ValueTree& r) { return RhythmTree::voiceHue (r, 4); };
    const auto swing = [] (const juce::ValueTree& r) { return RhythmTree::voiceSwing (r, 4); };
    const auto nudge = [] (const juce::ValueTree& r) { return RhythmTree::voiceNudge (r, 4); };
    const auto channel = [] (const juce::ValueTree& r) { return RhythmTree::voiceChannel (r, 4); };
    const auto velLow = [] (const juce::ValueTree& r) { return RhythmTree::voiceVelocityLow (r, 4); };
    const auto steps = [] (const juce::ValueTree& r) { return RhythmTree::voiceSteps (r, 4); };
    const auto note = [] (const juce::ValueTree& r) { return RhythmTree::voiceNote (r, 4); };

    const ReadCase cases[] = {
        { "hue", -1, hue, 359 },
        { "hue", 725, hue, 5 },
        { "hue", juce::var ("-30"), hue, 330 },
        { "voiceSwing", 10, swing, 25 },
        { "voiceSwing", 99, swing, 75 },
        { "voiceSwing", -5, swing, 0 },
        { "voiceNudge", 40, nudge, 16 },
        { "voiceNudge", -40, nudge, -16 },
        { "voiceChannel", 17, channel, 0 },
        { "voiceChannel", -1, channel, 0 },
        { "voiceChannel", juce::var ("9"), channel, 9 },
        { "velLow", 0, velLow, 1 },
        { "velLow", 1000, velLow, 127 },
        { "voiceSteps", -4, steps, 0 },
        { "note", 500, note, -1 },
        { "note", std::nan (""), note, -1 },
    };

    for (const auto& c : cases)
    {
        voice.setProperty (c.property, c.stored, nullptr);
        EXPECT_EQ (c.read (rhythm), c.reads) << c.property << " = " << c.stored.toString();
        voice.removeProperty (c.property, nullptr);
    }

    RhythmTree::setVoiceGenSeed (rhythm, 4, (std::int64_t) 1 << 40, nullptr);
    EXPECT_TRUE (voice.getProperty ("genSeed").isInt64());
    EXPECT_EQ (RhythmTree::voiceGenSeed (rhythm, 4), (std::int64_t) 1 << 40);

    RhythmTree::setVoiceLabel (rhythm, 4, "Kick", nullptr);
    EXPECT_EQ (RhythmTree::voiceLabel (rhythm, 4), "Kick");
    RhythmTree::setVoiceLabel (rhythm, 4, "", nullptr);
    EXPECT_FALSE (voice.hasProperty ("label"));

    RhythmTree::setVoiceInstrument (rhythm, 4, " sd ", nullptr);
    EXPECT_EQ (RhythmTree::voiceInstrument (rhythm, 4), " sd ");
}

TEST (RhythmTreeVoices, ChannelsFallBackToTheRhythmChannel)
{
    EXPECT_EQ (RhythmTree::rhythmChannel (juce::ValueTree(), 99), 99) << "no rhythm tree: the default as given";

    juce::ValueTree rhythm ("rhythm");
    EXPECT_EQ (RhythmTree::rhythmChannel (rhythm, 99), 16);
    EXPECT_EQ (RhythmTree::rhythmChannel (rhythm, -4), 0);

    const std::pair<juce::var, int> stored[] = { { 20, 16 }, { -3, 0 }, { 10, 10 }, { juce::var ("7"), 7 } };

    for (auto& [value, reads] : stored)
    {
        rhythm.setProperty ("rhythmChannel", value, nullptr);
        EXPECT_EQ (RhythmTree::rhythmChannel (rhythm, 1), reads) << value.toString();
    }

    rhythm.setProperty ("rhythmChannel", 10, nullptr);
    rhythm.appendChild (makeVoice (2), nullptr);

    RhythmTree::setVoiceChannel (rhythm, 2, 5, nullptr);
    EXPECT_EQ (RhythmTree::effectiveVoiceChannel (rhythm, 2, 1), 5);

    RhythmTree::setVoiceChannel (rhythm, 2, 17, nullptr);
    EXPECT_EQ (RhythmTree::effectiveVoiceChannel (rhythm, 2, 1), 10);
    EXPECT_EQ (RhythmTree::effectiveVoiceChannel (rhythm, 8, 1), 10) << "a missing voice follows the rhythm channel";
    EXPECT_EQ (RhythmTree::effectiveVoiceChannel (juce::ValueTree(), 2, 3), 3);
}

TEST (RhythmTreeVoices, OrderedVoicesSortStablyByOrder)
{
    juce::ValueTree rhythm ("rhythm");

    for (auto [index, order] : { std::pair { 0, 5 }, { 1, 5 }, { 2, 1 } })
    {
        auto voice = makeVoice (index);
        voice.setProperty ("order", order, nullptr);
        rhythm.appendChild (voice, nullptr);
    }

    EXPECT_EQ (RhythmTree::orderedVoices (rhythm), (juce::Array<int> { 2, 0, 1 }));

    // A voice without "order" sorts by its index; indices the program cannot address, a second
    // voice with an index already listed and children of other types are left out.
    rhythm.appendChild (makeVoice (3), nullptr);
    auto duplicate = makeVoice (2);
    duplicate.setProperty ("order", -100, nullptr);
    rhythm.appendChild (duplicate, nullptr);
    rhythm.appendChild (makeVoice (21), nullptr);
    juce::ValueTree other ("other");
    other.setProperty ("index", 4, nullptr);
    rhythm.appendChild (other, nullptr);

    EXPECT_EQ (RhythmTree::orderedVoices (rhythm), (juce::Array<int> { 2, 3, 0, 1 }));
}

TEST (RhythmTreeVoices, VoicesByIndexAreWhatFindVoiceFindsForEachIndex)
{
    // Indices as a state from outside may hold them: texts, other spellings, numbers of other
    // kinds, repeats, and children of other types carrying an index.
    juce::ValueTree rhythm ("rhythm");
    const juce::var indices[] = {
        3, "5", "05", " 6", 7.0, 8.5, juce::var (true), juce::var ((juce::int64) 9), "-1", 3, "3", 25, "x", juce::var(),
    };
    for (const auto& index : indices)
        rhythm.appendChild (juce::ValueTree ("voice").setProperty ("index", index, nullptr), nullptr);
    rhythm.appendChild (juce::ValueTree ("voice"), nullptr);
    rhythm.addChild (juce::ValueTree ("other").setProperty ("index", 2, nullptr), 0, nullptr);

    const auto voices = RhythmTree::voicesByIndex (rhythm);
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
        EXPECT_EQ (voices[(size_t) v], RhythmTree::findVoice (rhythm, v)) << "voice " << v;

    // As var equality has it: the first 3 and the text "5" name their voices, 7.0 names 7, and
    // true equals every index but 0, so it takes the rest ("05" and " 6" name none, the other
    // child with index 2 is no voice).
    EXPECT_EQ (voices[3], rhythm.getChild (1));
    EXPECT_EQ (voices[5], rhythm.getChild (2));
    EXPECT_EQ (voices[7], rhythm.getChild (5));
    for (const int v : { 1, 2, 6, 9, 20 })
        EXPECT_EQ (voices[(size_t) v], rhythm.getChild (7)) << "voice " << v;
    EXPECT_FALSE (voices[0].isValid());
}

TEST (RhythmTreeVoices, AnIndexTextNamesTheOneIntItSpells)
{
    // Any int, a panel's bad argument too, finds the voice whose index text is that int written
    // out, and no other spelling of it.
    const char* texts[] = { "-1", "-2147483648", "2147483647", "1000000", "007", "12", "+4" };
    juce::ValueTree rhythm ("rhythm");
    for (const auto* text : texts)
        rhythm.appendChild (juce::ValueTree ("voice").setProperty ("index", juce::String (text), nullptr), nullptr);

    const struct
    {
        int index;
        int child; // -1: none
    } cases[] = {
        { -1, 0 }, { std::numeric_limits<int>::min(), 1 }, { std::numeric_limits<int>::max(), 2 }, { 1000000, 3 },
        { 7, -1 }, { 12, 5 }, { -12, -1 }, { 4, -1 }, { 0, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (RhythmTree::findVoice (rhythm, c.index), rhythm.getChild (c.child)) << "index " << c.index;
}

//==============================================================================
TEST (RhythmTreeLength, ShortenThenLengthenRestoresTheCutSteps)
{
    auto rhythm = normalisedRhythm (16);

    for (int v = 0; v < 21; ++v)
        for (int s = 0; s < 16; ++s)
        {
            RhythmTree::voiceStep (RhythmTree::findVoice (rhythm, v), s).setProperty ("m", v * 100 + s, nullptr);
            RhythmTree::setStepNote (rhythm, v, s, s + 40, nullptr);
        }

    const auto stash = rhythm.createCopy();

    RhythmTree::setNumSteps (rhythm, 8, stash, nullptr);
    EXPECT_EQ (RhythmTree::numSteps (rhythm), 8);
    EXPECT_EQ (RhythmTree::stepCount (RhythmTree::findVoice (rhythm, 7)), 8);

    RhythmTree::setNumSteps (rhythm, 16, stash, nullptr);

    for (int v = 0; v < 21; ++v)
    {
        ASSERT_EQ (RhythmTree::stepCount (RhythmTree::findVoice (rhythm, v)), 16);

        for (int s = 0; s < 16; ++s)
        {
            EXPECT_EQ ((int) rhythmStepTree (rhythm, v, s).getProperty ("m"), v * 100 + s);
            EXPECT_EQ (RhythmTree::stepNote (rhythm, v, s), s + 40);
        }
    }

    // Lengthening past the kept copy repeats it from its start: 0..15, then 0..7.
    RhythmTree::setNumSteps (rhythm, 40, stash, nullptr);
    ASSERT_EQ (RhythmTree::stepCount (RhythmTree::findVoice (rhythm, 3)), 40);

    for (int s = 16; s < 40; ++s)
        EXPECT_EQ ((int) rhythmStepTree (rhythm, 3, s).getProperty ("m"), 300 + (s - 16) % 16) << s;

    // The copies are copies: changing one leaves the stash alone.
    rhythmStepTree (rhythm, 3, 20).setProperty ("m", -1, nullptr);
    EXPECT_EQ ((int) RhythmTree::voiceStep (RhythmTree::findVoice (stash, 3), 4).getProperty ("m"), 304);

    // The lanes are left as they are.
    EXPECT_EQ (RhythmTree::deviationLane (rhythm, 3, "trigger").getNumChildren(), 64);
}

TEST (RhythmTreeLength, WithoutStashDefaultStepsAreAdded)
{
    auto rhythm = normalisedRhythm (4);
    RhythmTree::setStepTrig (rhythm, 0, 0, true, nullptr);

    RhythmTree::setNumSteps (rhythm, 6, juce::ValueTree(), nullptr);
    EXPECT_EQ (RhythmTree::numSteps (rhythm), 6);
    EXPECT_TRUE (RhythmTree::stepTrig (rhythm, 0, 0));

    const auto added = rhythmStepTree (rhythm, 0, 5);
    ASSERT_TRUE (added.isValid());

    for (auto* name : { "trig", "accent", "ratchet", "humanize" })
        EXPECT_EQ ((int) added.getProperty (name, -1), 0) << name;

    const auto before = xmlOf (rhythm);
    RhythmTree::setNumSteps (rhythm, 0, juce::ValueTree(), nullptr);
    RhythmTree::setNumSteps (rhythm, -5, juce::ValueTree(), nullptr);
    EXPECT_EQ (xmlOf (rhythm), before);

    RhythmTree::setNumSteps (rhythm, 5000, juce::ValueTree(), nullptr);
    EXPECT_EQ (RhythmTree::numSteps (rhythm), 128);
    EXPECT_EQ (RhythmTree::stepCount (RhythmTree::findVoice (rhythm, 20)), 128);
}

TEST (RhythmTreeLength, StepCountReading)
{
    juce::ValueTree rhythm ("rhythm");
    EXPECT_EQ (RhythmTree::numSteps (rhythm), 0);

    const std::pair<juce::var, int> cases[] = { { 16, 16 }, { juce::var ("12"), 12 }, { 1000000, 128 }, { -4, 0 } };

    for (auto& [stored, reads] : cases)
    {
        rhythm.setProperty ("steps", stored, nullptr);
        EXPECT_EQ (RhythmTree::numSteps (rhythm), reads) << stored.toString();
    }
}

TEST (RhythmTreeLength, PatternHelpers)
{
    auto voice = makeVoice (0);
    EXPECT_EQ (RhythmTree::stepCount (voice), 0);
    EXPECT_FALSE (RhythmTree::voiceStep (voice, 0).isValid());

    juce::UndoManager undo;
    const auto pattern = RhythmTree::patternOf (voice, &undo);
    EXPECT_TRUE (pattern.hasType ("pattern"));
    EXPECT_EQ (RhythmTree::patternOf (voice, &undo), pattern) << "the first pattern is reused";
    EXPECT_EQ (voice.getNumChildren(), 1);

    RhythmTree::fitPattern (voice, 3, &undo);
    EXPECT_EQ (RhythmTree::stepCount (voice), 3);

    // Other children of the pattern are neither counted nor removed.
    voice.getChild (0).addChild (juce::ValueTree ("note"), 1, nullptr);
    EXPECT_EQ (RhythmTree::stepCount (voice), 3);
    RhythmTree::fitPattern (voice, 1, &undo);
    EXPECT_EQ (RhythmTree::stepCount (voice), 1);
    EXPECT_TRUE (voice.getChild (0).getChildWithName ("note").isValid());

    RhythmTree::fitPattern (voice, -3, &undo);
    EXPECT_EQ (RhythmTree::stepCount (voice), 0);
}

//==============================================================================
TEST (RhythmTreeLanes, TheLaneGeneratorsFirstDraws)
{
    RhythmTree::LaneValues values;
    RhythmTree::drawLaneValues (0, values);

    const int expected[] = { 1, 1, 5, 18, 37, 10, 10, 49 };

    for (int k = 0; k < 8; ++k)
        EXPECT_EQ (values[static_cast<size_t> (k)], expected[k]) << k;

    for (auto seed : { (std::int64_t) 1, (std::int64_t) 1073741823, (std::int64_t) -1, std::numeric_limits<std::int64_t>::min() })
    {
        RhythmTree::drawLaneValues (seed, values);

        for (auto v : values)
        {
            ASSERT_GE (v, 1);
            ASSERT_LE (v, 100);
        }
    }
}

TEST (RhythmTreeLanes, ParametersAndSteps)
{
    auto rhythm = normalisedRhythm (4);

    const std::pair<const char*, int> defaults[] = {
        { "iterations", 4 }, { "repeats", 1 }, { "impact", 15 }, { "threshold", 0 }, { "pulses", 0 },
        { "rotation", 0 },   { "baseline", 0 }, { "iteration", 0 }, { "unknown", 0 },
    };

    for (auto& [name, value] : defaults)
    {
        EXPECT_EQ (RhythmTree::deviationParam (rhythm, 0, "nosuchlane", name), value) << name;
        EXPECT_EQ (RhythmTree::deviationParam (rhythm, 30, "trigger", name), value) << name;
    }

    RhythmTree::setDeviationParam (rhythm, 0, "trigger", "iterations", 99, nullptr);
    EXPECT_EQ (RhythmTree::deviationParam (rhythm, 0, "trigger", "iterations"), 99) << "not clamped";

    const auto before = xmlOf (rhythm);
    RhythmTree::setDeviationParam (rhythm, 0, "nosuchlane", "iterations", 3, nullptr);
    EXPECT_EQ (xmlOf (rhythm), before);

    // Index 2,048 is no lane step, even when the lane holds more.
    auto lane = RhythmTree::deviationLane (rhythm, 0, "trigger");
    RhythmTree::fitDeviationSteps (lane, 2048);

    for (int k = 0; k < 10; ++k)
        lane.appendChild (juce::ValueTree ("step"), nullptr);

    EXPECT_TRUE (RhythmTree::deviationStep (rhythm, 0, "trigger", 2047).isValid());
    EXPECT_FALSE (RhythmTree::deviationStep (rhythm, 0, "trigger", 2048).isValid());
    EXPECT_FALSE (RhythmTree::deviationStep (rhythm, 0, "trigger", -1).isValid());
    EXPECT_FALSE (RhythmTree::deviationStep (rhythm, 0, "nosuchlane", 0).isValid());
}

TEST (RhythmTreeLanes, FittingKeepsExistingValues)
{
    juce::ValueTree lane ("deviation:trigger");
    lane.setProperty ("seed", 99, nullptr);
    lane.appendChild (makeStep ({ { "value", 7 } }), nullptr);
    lane.appendChild (juce::ValueTree ("other"), nullptr);

    RhythmTree::fitDeviationSteps (lane, 5);
    EXPECT_EQ (lane.getNumChildren(), 6);

    RhythmTree::LaneValues draws;
    RhythmTree::drawLaneValues (99, draws);
    EXPECT_EQ ((int) lane.getChild (0).getProperty ("value"), 7);

    for (int i = 2, k = 1; i < 6; ++i, ++k)
        EXPECT_EQ ((int) lane.getChild (i).getProperty ("value"), draws[static_cast<size_t> (k)]) << "step " << k;

    RhythmTree::fitDeviationSteps (lane, 2);
    EXPECT_EQ (lane.getNumChildren(), 3) << "the surplus steps go from the end; the other child stays";
    EXPECT_TRUE (lane.getChild (1).hasType ("other"));

    RhythmTree::fitDeviationSteps (lane, 100000);
    EXPECT_EQ (lane.getNumChildren(), 2049);
}

TEST (RhythmTreeLanes, FittingWithUndoIsOneActionThatGivesBackTheCutSteps)
{
    // Steps and one other child interleaved; the lane sits in a parent, as in the state.
    juce::ValueTree voice ("voice"), lane ("deviation:accent");
    lane.setProperty ("seed", 5, nullptr);
    for (int k = 0; k < 6; ++k)
    {
        lane.appendChild (makeStep ({ { "value", 10 + k } }), nullptr);
        if (k == 3)
            lane.appendChild (juce::ValueTree ("other"), nullptr);
    }
    voice.appendChild (juce::ValueTree ("pattern"), nullptr);
    voice.appendChild (lane, nullptr);
    const auto before = voice.toXmlString();
    const auto fourthStep = lane.getChild (5);

    juce::UndoManager undo;
    undo.beginNewTransaction();
    RhythmTree::fitDeviationSteps (lane, 2, &undo);
    // Steps 2 .. 5 go; "other" stays after step 1.
    ASSERT_EQ (lane.getNumChildren(), 3);
    EXPECT_TRUE (lane.getChild (2).hasType ("other"));
    EXPECT_EQ (voice.indexOf (lane), 1);
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 1);
    const auto shortened = voice.toXmlString();

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (voice.toXmlString(), before);
    EXPECT_EQ (lane.getChild (5), fourthStep) << "the very node comes back, not a copy";
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (voice.toXmlString(), shortened);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (voice.toXmlString(), before);

    // Growing draws the new steps from the seed; undo takes them away, redo brings the same ones.
    undo.beginNewTransaction();
    RhythmTree::fitDeviationSteps (lane, 9, &undo);
    ASSERT_EQ (lane.getNumChildren(), 10);
    RhythmTree::LaneValues draws;
    RhythmTree::drawLaneValues (5, draws);
    for (int k = 6; k < 9; ++k)
        EXPECT_EQ ((int) lane.getChild (k + 1)["value"], draws[(size_t) k]) << k;
    const auto grown = lane.getChild (9);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (voice.toXmlString(), before);
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (lane.getChild (9), grown);

    // A fit to the length the lane has records nothing.
    undo.beginNewTransaction();
    RhythmTree::fitDeviationSteps (lane, 9, &undo);
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 0);
}

TEST (RhythmTreeLanes, FitsWithoutUndoAroundARecordedFitLeaveEveryStepInItsPlace)
{
    // A rebind fits a lane without undo (the host changed its passes): after the recorded fit,
    // or between its undo and its redo. Undo still leaves the lane as long as it was before the
    // recorded fit and redo as long as after it, and step k holds either the value it had
    // before ('o': 200 + k) or the seed's k-th draw ('d'), never a step from another place.
    struct Case
    {
        int recorded;     // the recorded fit, from 6 steps
        int afterPerform; // a fit without undo after it, or -1
        int afterUndo;    // a fit without undo between undo and redo, or -1
        const char* undone;
        const char* redone;
        const char* undoneAgain;
    };
    const Case cases[] {
        { 10, 14, -1, "oooooo", "oooooodddd", "oooooo" },
        { 10, 3, -1, "oooddd", "oooddddddd", "oooddd" },
        { 10, -1, 12, "oooooo", "oooooodddd", "oooooo" },
        { 10, -1, 2, "oooooo", "oodddddddd", "oodddd" },
        { 3, 8, -1, "oooooo", "ooo", "oooooo" },
        { 3, 1, -1, "oddooo", "odd", "oddooo" },
        { 3, -1, 9, "oooooo", "ooo", "oooooo" },
        // Redo cuts only the steps the lane still holds; the rest of the undone fit's length
        // is drawn again.
        { 3, -1, 4, "oooooo", "ooo", "oooodd" },
    };

    constexpr int seed = 5;
    RhythmTree::LaneValues draws;
    RhythmTree::drawLaneValues (seed, draws);

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.recorded) + " " + juce::String (c.afterPerform) + " " + juce::String (c.afterUndo);
        juce::ValueTree voice ("voice"), lane ("deviation:accent");
        lane.setProperty ("seed", seed, nullptr);
        for (int k = 0; k < 6; ++k)
            lane.appendChild (makeStep ({ { "value", 200 + k } }), nullptr);
        voice.appendChild (lane, nullptr);

        const auto expectLane = [&] (const juce::String& expected, const char* when)
        {
            ASSERT_EQ (lane.getNumChildren(), expected.length()) << name << ", " << when;
            for (int k = 0; k < expected.length(); ++k)
                EXPECT_EQ ((int) lane.getChild (k)["value"], expected[k] == 'o' ? 200 + k : draws[(size_t) k])
                    << name << ", " << when << ", step " << k;
        };

        juce::UndoManager undo;
        undo.beginNewTransaction();
        RhythmTree::fitDeviationSteps (lane, c.recorded, &undo);
        if (c.afterPerform >= 0)
            RhythmTree::fitDeviationSteps (lane, c.afterPerform);

        ASSERT_TRUE (undo.undo());
        expectLane (c.undone, "undone");
        if (c.afterUndo >= 0)
            RhythmTree::fitDeviationSteps (lane, c.afterUndo);

        ASSERT_TRUE (undo.redo());
        expectLane (c.redone, "redone");
        ASSERT_TRUE (undo.undo());
        expectLane (c.undoneAgain, "undone again");
        EXPECT_EQ (voice.indexOf (lane), 0) << name;
    }
}
