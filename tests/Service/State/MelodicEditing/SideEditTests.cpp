#include "MelodicTestSupport.h"

#include "Service/Bindings/LaneValues.h"
#include "Service/State/RhythmTree.h"
#include "Service/Bindings/StateBindings.h"

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace
{
using namespace melodictest;
using Service::MelodicEditing;

//==============================================================================
// Replacing a side

using ApplyPattern = EditingTest;

TEST_F (ApplyPattern, AiNotesSurviveUnlessTheSourceBringsItsOwn)
{
    struct Case
    {
        const char* what;
        juce::var sideNotes;   // void: absent
        juce::var sourceNotes; // void: absent
        juce::var expected;    // void: absent afterwards
    };

    const juce::var absent;
    const Case cases[] {
        { "own notes kept", "mine", absent, "mine" },
        { "the source's notes win", "mine", "theirs", "theirs" },
        { "an empty text is not kept", "", absent, absent },
        { "no notes anywhere", absent, absent, absent },
        { "notes from the source alone", absent, "theirs", "theirs" },
    };

    for (const auto& c : cases)
    {
        state = juce::ValueTree ("Ostrel");

        auto side = makeSide ("pattern", 4);
        side.setProperty ("training", "old set", nullptr);
        side.setProperty ("rootKey", 9, nullptr);
        if (! c.sideNotes.isVoid())
            side.setProperty ("aiNotes", c.sideNotes, nullptr);
        melodicOf (state).appendChild (side, nullptr);

        auto source = makeSide ("pattern", 2);
        source.setProperty ("source", "phrase", nullptr);
        source.setProperty ("name", "stored name", nullptr);
        if (! c.sourceNotes.isVoid())
            source.setProperty ("aiNotes", c.sourceNotes, nullptr);

        undo.beginNamedTransaction ("paste-melodic", {});
        editing->applyMelodicPattern (source, false, "Given");

        const auto result = sideA();
        EXPECT_EQ (result.hasProperty ("aiNotes"), ! c.expected.isVoid()) << c.what;
        EXPECT_EQ (result["aiNotes"].toString(), c.expected.toString()) << c.what;
        EXPECT_FALSE (result.hasProperty ("training")) << c.what << ": the side's own properties go";
        EXPECT_FALSE (result.hasProperty ("rootKey")) << c.what;
        EXPECT_EQ (result["source"].toString(), "phrase") << c.what;
        EXPECT_EQ (result["name"].toString(), "Given") << c.what << ": the given name replaces the stored one";
        EXPECT_EQ (intsOf (result, "key"), (std::vector<int> { 0, 1 })) << c.what;
    }
}

TEST_F (ApplyPattern, CreatesAMissingSideAndUndoesExactly)
{
    melodicOf (state).appendChild (makeSide ("pattern", 3), nullptr);
    const auto before = xml();

    auto source = makeSide ("pattern", 5);
    source.setProperty ("generated", "2024-05-01T12:34:05.123+02:00", nullptr);

    undo.beginNamedTransaction ("paste-melodic", {});
    editing->applyMelodicPattern (source, true, "B phrase");

    ASSERT_TRUE (sideB().isValid());
    EXPECT_EQ (sideB().getNumChildren(), 5);
    EXPECT_EQ (sideB()["name"].toString(), "B phrase");
    EXPECT_EQ (sideA().getNumChildren(), 3) << "side A is not touched";
    EXPECT_EQ (source.getNumChildren(), 5) << "the source keeps its steps: the side holds copies";
    EXPECT_FALSE (sideB().getChild (0) == source.getChild (0));

    const auto after = xml();
    undo.undo();
    EXPECT_EQ (xml(), before);
    undo.redo();
    EXPECT_EQ (xml(), after);
}

TEST_F (ApplyPattern, TheSideItselfAsSourceKeepsItsSteps)
{
    auto side = makeSide ("pattern", 6);
    side.setProperty ("source", "local", nullptr);
    melodicOf (state).appendChild (side, nullptr);

    undo.beginNamedTransaction ("paste-melodic", {});
    editing->applyMelodicPattern (side, false, "Same");

    EXPECT_EQ (intsOf (sideA(), "key"), (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ (sideA()["source"].toString(), "local");
    EXPECT_EQ (sideA()["name"].toString(), "Same");
}

TEST_F (ApplyPattern, HostileSourceIsBounded)
{
    juce::ValueTree source ("pattern");
    source.appendChild (juce::ValueTree ("foreign"), nullptr);

    for (int i = 0; i < 200; ++i)
        source.appendChild (makeStep (i % 12), nullptr);

    auto first = source.getChild (1);
    first.setProperty ("key", 40, nullptr);
    first.setProperty ("octave", 99, nullptr);
    first.setProperty ("micro", 500, nullptr);
    first.setProperty ("prob", -5, nullptr);
    first.setProperty ("velocity", 1000, nullptr);

    auto second = source.getChild (2);
    second.setProperty ("key", -7, nullptr);
    second.setProperty ("octave", "-9", nullptr);
    second.setProperty ("prob", 150.0, nullptr);
    second.setProperty ("micro", std::numeric_limits<double>::quiet_NaN(), nullptr);

    auto third = source.getChild (3);
    third.setProperty ("key", "3", nullptr);
    third.setProperty ("octave", std::numeric_limits<double>::infinity(), nullptr);

    undo.beginNamedTransaction ("melodic-load", {});
    editing->applyMelodicPattern (source, false, "Hostile");

    const auto side = sideA();
    ASSERT_EQ (side.getNumChildren(), 128) << "a side plays at most 128 steps";
    for (const auto& step : side)
        ASSERT_TRUE (step.hasType ("step")) << "only steps take a step's place";

    struct Case
    {
        int step;
        const char* property;
        juce::var expected; // void: removed
    };

    const Case cases[] {
        { 0, "key", 11 },  { 0, "octave", 8 }, { 0, "micro", 191 }, { 0, "prob", 0 }, { 0, "velocity", 1000 },
        { 1, "key", -1 },  { 1, "octave", -2 }, { 1, "prob", 100 }, { 1, "micro", {} },
        { 2, "key", "3" }, { 2, "octave", {} },
    };

    for (const auto& c : cases)
    {
        const auto step = side.getChild (c.step);
        EXPECT_EQ (step.hasProperty (c.property), ! c.expected.isVoid()) << c.step << " " << c.property;
        if (! c.expected.isVoid())
            EXPECT_EQ (step[c.property].toString(), c.expected.toString()) << c.step << " " << c.property;
    }

    // The last step taken is the source's 128th.
    EXPECT_EQ ((int) side.getChild (127)["key"], 127 % 12);
    EXPECT_EQ ((int) source.getChild (1)["key"], 40) << "the source is not changed";
}

TEST_F (ApplyPattern, LaneStepsFollowTheNewLengthInsideTheTransaction)
{
    // Side A of 16 steps; the mute lane makes four passes of it (the default iterations).
    melodicOf (state).appendChild (makeSide ("pattern", 16), nullptr);
    auto lane = makeLane ("deviation:mute", 64, 7);
    lane.getChild (60).setProperty ("value", 5, nullptr); // drawn by hand, beyond the new length
    melodicOf (state).appendChild (lane, nullptr);
    const auto before = xml();

    undo.beginNamedTransaction ("melodic-load", {});
    editing->applyMelodicPattern (makeSide ("pattern", 8), false, "Short");

    EXPECT_EQ (lane.getNumChildren(), 32);

    undo.undo();
    EXPECT_EQ (xml(), before) << "the lane steps that the shorter side dropped come back";
    EXPECT_EQ ((int) lane.getChild (60)["value"], 5);
}

//==============================================================================
// One step value

using StepValue = EditingTest;

TEST_F (StepValue, AppendsMissingStepsWithMinusOneBeforeTheStep)
{
    melodicOf (state).appendChild (makeSide ("pattern", 2), nullptr);

    ASSERT_TRUE (MelodicEditing::setPatternStepValue (state, "octave", 4, 2, nullptr, false));

    ASSERT_EQ (sideA().getNumChildren(), 5);
    EXPECT_EQ (intsOf (sideA(), "octave"), (std::vector<int> { -999, -999, -1, -1, 2 }));
    EXPECT_FALSE (sideA().getChild (2).hasProperty ("key")) << "appended steps carry only the aspect";

    // The aspect names its property in lower case.
    ASSERT_TRUE (MelodicEditing::setPatternStepValue (state, "Octave", 1, -2, nullptr, false));
    EXPECT_EQ ((int) sideA().getChild (1)["octave"], -2);
    EXPECT_FALSE (sideA().getChild (1).hasProperty ("Octave"));

    // Side B is created when missing, side A left as it is.
    ASSERT_TRUE (MelodicEditing::setPatternStepValue (state, "mute", 0, 1, nullptr, true));
    EXPECT_EQ (sideB().getNumChildren(), 1);
    EXPECT_EQ ((int) sideB().getChild (0)["mute"], 1);
    EXPECT_EQ (sideA().getNumChildren(), 5);
}

TEST_F (StepValue, RefusesWhatCannotBeStored)
{
    struct Case
    {
        const char* aspect;
        int step;
        const char* logLine;
    };

    const Case cases[] {
        { "  ", 4, "setPatternStepValue: refused an empty step aspect (step 4)" },
        { "", 0, "setPatternStepValue: refused an empty step aspect (step 0)" },
        { " key", 1, "setPatternStepValue: refused the step aspect ' key' (step 1)" },
        { "key value", 1, "setPatternStepValue: refused the step aspect 'key value' (step 1)" },
        { "key", 128, "setPatternStepValue: refused a step outside 0 to 127 for 'key' (step 128)" },
        { "key", -1, "setPatternStepValue: refused a step outside 0 to 127 for 'key' (step -1)" },
    };

    for (const auto& c : cases)
    {
        logLines().clear();
        EXPECT_FALSE (MelodicEditing::setPatternStepValue (state, c.aspect, c.step, 3, nullptr, false)) << c.logLine;
        ASSERT_EQ (logLines().size(), 1u) << c.logLine;
        EXPECT_EQ (logLines().front(), c.logLine);
        EXPECT_EQ (state.getNumChildren(), 0) << "nothing is created: " << c.logLine;
    }
}

TEST_F (StepValue, RangedValuesAreClamped)
{
    struct Case
    {
        const char* aspect;
        int value;
        int stored;
    };

    const Case cases[] {
        { "key", 40, 11 },       { "key", -5, -1 },        { "key", 7, 7 },
        { "octave", 20, 8 },     { "octave", -3, -2 },     { "micro", -1000, -192 },
        { "micro", 191, 191 },   { "prob", 300, 100 },     { "prob", -1, 0 },
        { "mute", 7, 7 },        { "velocity", 999, 999 },
    };

    melodicOf (state).appendChild (makeSide ("pattern", 1), nullptr);

    for (const auto& c : cases)
    {
        ASSERT_TRUE (MelodicEditing::setPatternStepValue (state, c.aspect, 0, c.value, nullptr, false));
        EXPECT_EQ ((int) sideA().getChild (0)[c.aspect], c.stored) << c.aspect << " " << c.value;
    }
}

TEST_F (StepValue, GrowingSideAFitsItsLanesUndoably)
{
    melodicOf (state).appendChild (makeSide ("pattern", 2), nullptr);
    addParam (state, "KEY:ITERATIONS", 2);
    auto lane = makeLane ("deviation:key", 4, 11);
    melodicOf (state).appendChild (lane, nullptr);
    const auto before = xml();

    undo.beginNamedTransaction ("import-midi", {});
    ASSERT_TRUE (MelodicEditing::setPatternStepValue (state, "key", 3, 1, &undo, false));

    EXPECT_EQ (lane.getNumChildren(), 8) << "two passes of four steps";

    undo.undo();
    EXPECT_EQ (xml(), before);
}

//==============================================================================
// Resizing a tree

TEST (MelodicResize, CountsAndRepetition)
{
    struct Case
    {
        int children;
        int n;
        int result;
        std::vector<int> keys; // of the first steps afterwards
    };

    const Case cases[] {
        { 3, 0, 3, { 0, 1, 2 } },
        { 3, -1, 6, { 0, 1, 2, 0, 1, 2 } },
        { 3, -2, 1, { 0 } },
        { 1, -2, 1, { 0 } },
        { 3, 8, 8, { 0, 1, 2, 0, 1, 2, 0, 1 } },
        { 5, 2, 2, { 0, 1 } },
        { 3, -5, 1, { 0 } },
        { 3, 500, 128, { 0, 1, 2, 0 } },
        { 100, -1, 128, { 0, 1, 2, 3 } },
        { 0, 16, -1, {} },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree tree ("pattern");
        for (int i = 0; i < c.children; ++i)
            tree.appendChild (makeStep (i), nullptr);

        EXPECT_EQ (MelodicEditing::resizeMelodicPattern (tree, c.n, nullptr), c.result) << c.children << " by " << c.n;
        EXPECT_EQ (tree.getNumChildren(), std::max (c.result, 0)) << c.children << " by " << c.n;

        auto keys = intsOf (tree, "key");
        keys.resize (std::min (keys.size(), c.keys.size()));
        EXPECT_EQ (keys, c.keys) << c.children << " by " << c.n;
    }

    EXPECT_EQ (MelodicEditing::resizeMelodicPattern ({}, 4, nullptr), -1);
}

TEST (MelodicResize, GrownStepsAreCopiesAndUndoable)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::UndoManager undo;
    juce::ValueTree tree ("pattern");
    tree.appendChild (makeStep (4), nullptr);
    tree.appendChild (makeStep (9), nullptr);
    const auto before = tree.toXmlString();

    undo.beginNewTransaction();
    ASSERT_EQ (MelodicEditing::resizeMelodicPattern (tree, 5, &undo), 5);
    EXPECT_EQ ((int) tree.getChild (4)["key"], 4);

    tree.getChild (2).setProperty ("key", 1, nullptr);
    EXPECT_EQ ((int) tree.getChild (0)["key"], 4) << "a grown step is its own copy";

    tree.getChild (2).setProperty ("key", 4, nullptr);
    undo.undo();
    EXPECT_EQ (tree.toXmlString(), before);
}

//==============================================================================
// Lane step counts and rebuilt lanes

juce::ValueTree stateForLaneCounts (int melodicSteps)
{
    juce::ValueTree state ("Ostrel");
    melodicOf (state).appendChild (makeSide ("pattern", melodicSteps), nullptr);

    addParam (state, "MUTE:ITERATIONS", 3);
    addParam (state, "KEY:ITERATIONS", "5");
    addParam (state, "OCTAVE:ITERATIONS", 40);
    addParam (state, "SLIDE:ITERATIONS", 0);
    addParam (state, "ACCENT:ITERATIONS", std::numeric_limits<double>::quiet_NaN());
    addParam (state, "LENGTH:ITERATIONS", 2.9);
    addParam (state, "AUTOMAT1:ITERATIONS", 2);

    juce::ValueTree rhythm ("rhythm");
    rhythm.setProperty ("steps", 12, nullptr);
    rhythm.appendChild (juce::ValueTree ("voice", { { "index", 4 }, { "voiceSteps", 6 } }), nullptr);
    rhythm.appendChild (juce::ValueTree ("voice", { { "index", 2 }, { "voiceSteps", 0 } }), nullptr);
    state.appendChild (rhythm, nullptr);

    juce::ValueTree chord ("chord");
    chord.appendChild (makeSide ("pattern", 5), nullptr);
    state.appendChild (chord, nullptr);

    juce::ValueTree automations ("automations");
    automations.appendChild (juce::ValueTree ("automation:automat1", { { "sequencer", 20 } }), nullptr);
    automations.appendChild (juce::ValueTree ("automation:automat2", { { "sequencer", 40 } }), nullptr);
    automations.appendChild (juce::ValueTree ("automation:automat3", { { "sequencer", 127 } }), nullptr);
    automations.appendChild (juce::ValueTree ("Automation:Automat4", { { "sequencer", "18" } }), nullptr);
    state.appendChild (automations, nullptr);
    return state;
}

TEST (PassLaneSteps, IterationsTimesTheFollowedLength)
{
    struct Case
    {
        int lane;
        int steps;
        const char* why;
    };

    const Case cases[] {
        { 0, 24, "mute: 3 passes of 8 steps" },
        { 8, 40, "key: iterations stored as text" },
        { 6, 128, "octave: iterations capped at 16" },
        { 3, 8, "slide: iterations 0 read as 1" },
        { 2, 8, "accent: iterations that are not a number read as 1" },
        { 5, 16, "length: 2.9 iterations truncate to 2" },
        { 1, 32, "device: no parameter, 4 iterations" },
        { 11, 12, "automat1 follows voice 4, whose own 6 steps are below the rhythm's 12" },
        { 12, 20, "automat2 follows the chord part's 5 steps" },
        { 13, 32, "automat3 follows the melodic part" },
        { 14, 48, "automat4 follows voice 2, which has no length of its own" },
        { 15, 32, "automat5 has no tree and follows the melodic part" },
        { 43, 0, "no such lane" },
        { -1, 0, "no such lane" },
    };

    const auto state = stateForLaneCounts (8);

    for (const auto& c : cases)
        EXPECT_EQ (MelodicEditing::passLaneStepCount (state, c.lane), c.steps) << c.why;

    EXPECT_EQ (MelodicEditing::passLaneStepCount (stateForLaneCounts (0), 0), 3) << "no melodic steps count as one";
    EXPECT_EQ (MelodicEditing::passLaneStepCount (stateForLaneCounts (300), 6), 2048) << "128 steps, 16 passes";
}

TEST (PassLaneSteps, FittingEveryLaneAtOnceReadsEachLanesOwnIterations)
{
    // The fit of all lanes reads the iterations of all lanes in one look at the root's children:
    // the first PARAM of an id counts, and only a PARAM node does.
    auto state = stateForLaneCounts (8);
    addParam (state, "MUTE:ITERATIONS", 7);
    state.addChild (juce::ValueTree ("NOTPARAM", { { "id", "KEY:ITERATIONS" }, { "value", 9 } }), 0, nullptr);
    addParam (state, "DEVICE:ITERATIONSX", 9);

    struct Case
    {
        const char* lane;
        bool automation;
        int steps;
    };

    const Case cases[] {
        { "mute", false, 24 },    { "device", false, 32 },   { "accent", false, 8 },     { "slide", false, 8 },
        { "length", false, 16 },  { "octave", false, 128 },  { "key", false, 40 },       { "automat1", true, 12 },
        { "automat2", true, 20 }, { "automat3", true, 32 },  { "automat4", true, 48 },   { "automat5", true, 32 },
    };

    auto automations = state.getChildWithName ("automations");
    for (const auto& c : cases)
        (c.automation ? automations : melodicOf (state)).appendChild (makeLane ("deviation:" + juce::String (c.lane), 1, 5), nullptr);

    MelodicEditing::fitPassLanes (state, nullptr);

    for (const auto& c : cases)
        EXPECT_EQ (Service::StateBindings::laneTreeFor (state, c.lane).getNumChildren(), c.steps) << c.lane;
}

TEST (PassLaneSteps, SyncRewritesEveryValueFromTheSeed)
{
    auto state = stateForLaneCounts (8);
    auto lane = makeLane ("deviation:mute", 50, 3);
    lane.appendChild (juce::ValueTree ("marker"), nullptr);
    melodicOf (state).appendChild (lane, nullptr);

    EXPECT_FALSE (MelodicEditing::syncLaneSteps (state, "nolane", 9, nullptr));
    EXPECT_FALSE (MelodicEditing::syncLaneSteps (state, "automat33", 9, nullptr));

    ASSERT_TRUE (MelodicEditing::syncLaneSteps (state, "MUTE", 123456789, nullptr));

    RhythmTree::LaneValues drawn;
    RhythmTree::drawLaneValues (123456789, drawn);

    EXPECT_EQ ((juce::int64) lane["seed"], 123456789);
    int k = 0;
    for (const auto& step : lane)
    {
        if (! step.hasType ("step"))
            continue;
        EXPECT_EQ ((int) step["value"], drawn[(size_t) k]) << k;
        ++k;
    }
    EXPECT_EQ (k, 24);
    EXPECT_TRUE (lane.getChildWithName ("marker").isValid()) << "children that are not steps stay";

    // A missing lane is created where its id belongs, with the seed's 64 bits.
    const auto hugeSeed = 0xF000000000000001ull;
    ASSERT_TRUE (MelodicEditing::syncLaneSteps (state, "automat3", hugeSeed, nullptr));
    const auto created = state.getChildWithName ("automations").getChildWithName ("deviation:automat3");
    ASSERT_TRUE (created.isValid());
    EXPECT_EQ ((std::uint64_t) (juce::int64) created["seed"], hugeSeed);
    EXPECT_EQ (created.getNumChildren(), 32);
}

TEST (PassLaneSteps, SyncKeepsTheLanesOwnSeedOrDrawsANewOne)
{
    // The draw worked step by step: x starts at the seed, x = x * 25214903917 + 11 (64 bits,
    // wrapping), and the value is ((x >> 16) as 32 bits) x 100 >> 32, plus 1.
    const auto drawOf = [] (std::uint64_t seed, int count)
    {
        std::vector<int> values;
        for (int i = 0; i < count; ++i)
        {
            seed = seed * 25214903917ull + 11ull;
            values.push_back ((int) (((std::uint64_t) (std::uint32_t) (seed >> 16) * 100u) >> 32) + 1);
        }
        return values;
    };
    const auto valuesOf = [] (const juce::ValueTree& lane) { return intsOf (lane, "value"); };
    const auto seedOf = [] (const juce::ValueTree& lane) { return (std::uint64_t) (juce::int64) lane["seed"]; };

    auto state = stateForLaneCounts (8);
    auto lane = makeLane ("deviation:mute", 5, 77);
    melodicOf (state).appendChild (lane, nullptr);

    // All bits set: the lane's own seed, its steps drawn afresh (8 steps x 3 iterations).
    ASSERT_TRUE (MelodicEditing::syncLaneSteps (state, "mute", MelodicEditing::keepLaneSeed, nullptr));
    EXPECT_EQ (seedOf (lane), 77u);
    EXPECT_EQ (valuesOf (lane), drawOf (77, 24));

    // 0: a new 64-bit seed, and the steps are its draw.
    ASSERT_TRUE (MelodicEditing::syncLaneSteps (state, "mute", MelodicEditing::newLaneSeed, nullptr));
    const auto drawn = seedOf (lane);
    EXPECT_NE (drawn, 0u);
    EXPECT_NE (drawn, 77u);
    EXPECT_EQ (valuesOf (lane), drawOf (drawn, 24));

    // Lanes filled with 0, and one kept without any seed, each get a seed of their own.
    ASSERT_TRUE (MelodicEditing::syncLaneSteps (state, "automat1", MelodicEditing::newLaneSeed, nullptr));
    ASSERT_TRUE (MelodicEditing::syncLaneSteps (state, "automat2", MelodicEditing::newLaneSeed, nullptr));
    auto unseeded = makeLane ("deviation:key", 2, 0);
    melodicOf (state).appendChild (unseeded, nullptr);
    ASSERT_TRUE (MelodicEditing::syncLaneSteps (state, "key", MelodicEditing::keepLaneSeed, nullptr));
    const auto automations = state.getChildWithName ("automations");
    const std::set<std::uint64_t> seeds { drawn, seedOf (automations.getChildWithName ("deviation:automat1")),
                                          seedOf (automations.getChildWithName ("deviation:automat2")), seedOf (unseeded) };
    EXPECT_EQ (seeds.size(), 4u);
    EXPECT_EQ (seeds.count (0u), 0u);
    EXPECT_EQ (valuesOf (unseeded), drawOf (seedOf (unseeded), 40));
}
} // namespace
