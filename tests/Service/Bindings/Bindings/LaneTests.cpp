// Lane trees and their sizing, the lane sizes the pass checks, automation targets, melodic step
// slots and parameter lookups.

#include "BindingsSupport.h"

#include "Service/State/MelodicEditing.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace bindingtest;

namespace
{
std::vector<int> stepValues (const juce::ValueTree& lane)
{
    std::vector<int> values;
    for (const auto& child : lane)
        if (child.hasType (ids::step))
            values.push_back ((int) child.getProperty (ids::value));
    return values;
}

juce::ValueTree bareLane()
{
    return juce::ValueTree ("deviation:octave");
}
} // namespace

//==============================================================================
// Lane step sizing

TEST (LaneSteps, NewStepsTakeTheDrawsOfTheirSeed)
{
    struct Case
    {
        std::int64_t seed;
        std::vector<int> values;
    };

    const Case cases[] { { 0, { 1, 1, 5, 18, 37, 10, 10, 49 } }, { 1, { 1, 74, 88, 38, 80, 37, 32, 95 } } };

    for (const auto& c : cases)
    {
        auto lane = bareLane();
        StateBindings::fitLaneSteps (lane, 8, c.seed, nullptr);
        EXPECT_EQ (stepValues (lane), c.values) << "seed " << c.seed;
    }
}

TEST (LaneSteps, GrowingInStagesEqualsGrowingAtOnceAndShrinkingKeepsTheFirstSteps)
{
    auto atOnce = bareLane();
    StateBindings::fitLaneSteps (atOnce, 32, 12345, nullptr);

    auto staged = bareLane();
    StateBindings::fitLaneSteps (staged, 16, 12345, nullptr);
    StateBindings::fitLaneSteps (staged, 32, 12345, nullptr);
    EXPECT_EQ (stepValues (staged), stepValues (atOnce));

    const auto all = stepValues (atOnce);
    StateBindings::fitLaneSteps (atOnce, 16, 12345, nullptr);
    EXPECT_EQ (stepValues (atOnce), std::vector<int> (all.begin(), all.begin() + 16));
}

TEST (LaneSteps, OnlyStepChildrenAreCountedOrRemovedAndARightSizedLaneIsLeftAlone)
{
    auto lane = makeLane ("octave", 4);
    lane.addChild (juce::ValueTree ("note"), 1, nullptr);

    StateBindings::fitLaneSteps (lane, 4, 99, nullptr);
    EXPECT_EQ (stepValues (lane), (std::vector<int> { 50, 50, 50, 50 }));

    StateBindings::fitLaneSteps (lane, 0, 99, nullptr);
    EXPECT_EQ (lane.getNumChildren(), 1);
    EXPECT_TRUE (lane.getChild (0).hasType ("note"));
}

TEST (LaneSteps, AKnownStepCountSparesTheCountAndAnImpossibleOneIsCountedAgain)
{
    struct Case
    {
        const char* name;
        int known;
        int noteAt; // a child of another type at this place, -1 for none
    };

    // A known count is the binding's: right, it is used; more than the lane holds, it cannot be,
    // and the lane is counted as if none were given.
    const Case cases[] { { "right, steps only", 6, -1 }, { "right, with a note", 6, 2 }, { "impossible", 99, 2 } };

    for (const auto& c : cases)
    {
        auto lane = bareLane();
        StateBindings::fitLaneSteps (lane, 6, 7, nullptr);
        const auto drawn = stepValues (lane);
        if (c.noteAt >= 0)
            lane.addChild (juce::ValueTree ("note"), c.noteAt, nullptr);

        StateBindings::fitLaneSteps (lane, 3, 7, nullptr, c.known);
        EXPECT_EQ (stepValues (lane), std::vector<int> (drawn.begin(), drawn.begin() + 3)) << c.name;
        EXPECT_EQ (lane.getNumChildren(), c.noteAt >= 0 ? 4 : 3) << c.name;

        StateBindings::fitLaneSteps (lane, 6, 7, nullptr, 3);
        EXPECT_EQ (stepValues (lane), drawn) << c.name;
    }
}

TEST (LaneSteps, CountsAreKeptWithin0To2048AndTheUndoManagerIsUsedWhenGiven)
{
    auto lane = bareLane();
    StateBindings::fitLaneSteps (lane, 5000, 7, nullptr);
    EXPECT_EQ (stepCount (lane), 2048);
    StateBindings::fitLaneSteps (lane, -3, 7, nullptr);
    EXPECT_EQ (stepCount (lane), 0);

    juce::UndoManager undo;
    undo.beginNewTransaction();
    StateBindings::fitLaneSteps (lane, 3, 7, &undo);
    EXPECT_TRUE (undo.canUndo());
    undo.undo();
    EXPECT_EQ (stepCount (lane), 0);

    StateBindings::fitLaneSteps (juce::ValueTree(), 3, 7, &undo); // nothing to fit
}

TEST (LaneSteps, LaneTreesAreFoundByIdWithoutRegardToCase)
{
    auto root = makeState ({});

    struct Case
    {
        const char* id;
        const char* parent;
        const char* type;
    };

    const Case cases[] {
        { "automat12", "automations", "deviation:automat12" },
        { "AUTOMAT5", "automations", "deviation:automat5" },
        { "velocity", "melodic", "deviation:velocity" },
        { "Key", "melodic", "deviation:key" },
    };

    for (const auto& c : cases)
    {
        const auto lane = StateBindings::laneTreeFor (root, c.id);
        ASSERT_TRUE (lane.isValid()) << c.id;
        EXPECT_EQ (lane.getType().toString(), juce::String (c.type)) << c.id;
        EXPECT_EQ (lane.getParent().getType().toString(), juce::String (c.parent)) << c.id;
    }

    EXPECT_FALSE (StateBindings::laneTreeFor (root, "automat33").isValid());
    EXPECT_FALSE (StateBindings::laneTreeFor (juce::ValueTree ("Ostrel"), "mute").isValid());
}

//==============================================================================
// Lane sizes in the pass: the edits fit the lanes (MelodicEditing::fitPassLanes, the rule read
// from the state tree), and the pass only counts the lanes out of size, writing nothing.

TEST_F (BindingsFixture, LanesAreFittedToTheirIterationsTimesTheMelodicLength)
{
    struct Case
    {
        int iterations;
        int melodicSteps;
        int expected;
    };

    const Case cases[] {
        { 0, 16, 16 },     // below 1 counts as 1
        { 20, 16, 256 },   // above 16 counts as 16
        { 16, 128, 2048 }, // the most a lane holds
        { 5, 128, 640 },
        { 3, 7, 21 },
        { 4, 10, 40 }, // every lane holds its steps already
        { 2, 10, 20 },
    };

    for (const auto& c : cases)
    {
        StateShape shape;
        shape.patternSteps = c.melodicSteps;
        shape.laneSteps = 40;
        root = makeState (shape);
        setParam (root, "OCTAVE:ITERATIONS", c.iterations);
        setParam (root, "AUTOMAT7:ITERATIONS", c.iterations);

        // Every one of the 43 lanes holds 40 steps: the two above ask for the expected count, the
        // other 41 for 4 passes of the melodic length.
        const int outOfSize = (c.expected != 40 ? 2 : 0) + (std::min (4 * c.melodicSteps, 2048) != 40 ? 41 : 0);
        const auto before = root.toXmlString();
        bind();
        EXPECT_EQ (bindings->passLanesOutOfSize(), outOfSize) << c.iterations << " x " << c.melodicSteps;
        EXPECT_TRUE (root.toXmlString() == before) << "the pass writes nothing";

        Service::MelodicEditing::fitPassLanes (root, nullptr);
        bind();
        EXPECT_EQ (bindings->passLanesOutOfSize(), 0);

        EXPECT_EQ (stepCount (melodicLane (root, "octave")), c.expected) << c.iterations << " x " << c.melodicSteps;
        EXPECT_EQ (stepCount (automationLane (root, 7)), c.expected) << c.iterations << " x " << c.melodicSteps;
        EXPECT_EQ (stepCount (melodicLane (root, "mute")), std::min (4 * c.melodicSteps, 2048)); // default 4
    }
}

TEST_F (BindingsFixture, FittedLanesAreBoundUpToTheirLastStep)
{
    StateShape shape;
    shape.patternSteps = 128;
    root = makeState (shape);
    setParam (root, "KEY:ITERATIONS", 16);
    Service::MelodicEditing::fitPassLanes (root, nullptr);
    bind();

    const auto lane = melodicLane (root, "key");
    ASSERT_EQ (stepCount (lane), 2048);
    auto& record = bindings->laneBindings_[8];
    const auto values = stepValues (lane);

    EXPECT_EQ (ostrel::loadCached (record.values[0]), values[0]);
    EXPECT_EQ (ostrel::loadCached (record.values[2047]), values[2047]);

    lane.getChild (2047).setProperty (ids::value, 77, nullptr);
    EXPECT_EQ (ostrel::loadCached (record.values[2047]), 77);
}

TEST_F (BindingsFixture, AFollowingAutomationLaneIsFittedToThePartItFollows)
{
    StateShape shape;
    shape.patternSteps = 16;
    shape.laneSteps = 8;
    root = makeState (shape);
    automationTarget (root, 1).setProperty ("sequencer", 40, nullptr);  // the chord part
    automationTarget (root, 2).setProperty ("sequencer", 127, nullptr); // the melody
    automationTarget (root, 3).setProperty ("sequencer", 18, nullptr);  // rhythm voice 2
    automationTarget (root, 5).setProperty ("sequencer", 19, nullptr);  // rhythm voice 3, 5 steps of its own
    // Lane 4 has no "sequencer": it follows the melody.

    // A chord part of 6 steps; a rhythm of 12 steps, whose voice 3 plays only its first 5.
    juce::ValueTree chord ("chord"), chordPattern ("pattern");
    for (int i = 0; i < 6; ++i)
        chordPattern.appendChild (juce::ValueTree ("step"), nullptr);
    chord.appendChild (chordPattern, nullptr);
    root.appendChild (chord, nullptr);
    juce::ValueTree rhythm ("rhythm");
    rhythm.setProperty ("steps", 12, nullptr);
    for (const int index : { 2, 3 })
    {
        juce::ValueTree voice ("voice");
        voice.setProperty ("index", index, nullptr);
        if (index == 3)
            voice.setProperty ("voiceSteps", 5, nullptr);
        rhythm.appendChild (voice, nullptr);
    }
    root.appendChild (rhythm, nullptr);

    Service::MelodicEditing::fitPassLanes (root, nullptr);
    bindings->connectValues (context());
    EXPECT_EQ (bindings->passLanesOutOfSize(), 0);

    EXPECT_EQ (stepCount (automationLane (root, 1)), 4 * 6);
    EXPECT_EQ (stepCount (automationLane (root, 2)), 4 * 16);
    EXPECT_EQ (stepCount (automationLane (root, 3)), 4 * 12);
    EXPECT_EQ (stepCount (automationLane (root, 4)), 4 * 16);
    EXPECT_EQ (stepCount (automationLane (root, 5)), 4 * 5);

    // The pass counts what the followed part's length asks for now, from the tree.
    rhythm.setProperty ("steps", 10, nullptr);
    bindings->connectValues (context());
    EXPECT_EQ (bindings->passLanesOutOfSize(), 1) << "the lane following voice 2";
    EXPECT_EQ (stepCount (automationLane (root, 3)), 4 * 12) << "left as it is";
}

TEST_F (BindingsFixture, ALaneWithoutATreeKeepsItsBinding)
{
    root = makeState ({});
    Service::MelodicEditing::fitPassLanes (root, nullptr);
    bind();
    auto& record = bindings->laneBindings_[0];
    auto oldLane = melodicLane (root, "mute");

    root.getChildWithName (ids::melodic).removeChild (oldLane, nullptr);
    bind();

    oldLane.getChild (0).setProperty (ids::value, 33, nullptr);
    EXPECT_EQ (ostrel::loadCached (record.values[0]), 33);
}

//==============================================================================
// Automation targets

TEST_F (BindingsFixture, AnAutomationTargetWithoutPropertiesReadsItsDefaults)
{
    root = makeState ({});
    bind();
    const auto& target = bindings->automationTargets_[4];

    EXPECT_EQ (ostrel::loadCached (target.type), 0);
    EXPECT_EQ (ostrel::loadCached (target.max), 127);
    EXPECT_EQ (ostrel::loadCached (target.rangeMin), 0);
    EXPECT_EQ (ostrel::loadCached (target.rangeMax), 100);
    EXPECT_EQ (ostrel::loadCached (target.sequencer), 127);
    EXPECT_EQ (ostrel::loadCached (target.number), -1);
    EXPECT_EQ (ostrel::loadCached (target.channel), -1);
    EXPECT_EQ (ostrel::loadCached (target.fxSlotA), -1);

    for (const auto* cc : { &target.parameterCcMsb, &target.parameterCcLsb, &target.parameterCcMinValue,
                            &target.parameterCcMaxValue, &target.parameterCcDefaultValue, &target.parameterNrpnMsb,
                            &target.parameterNrpnLsb, &target.parameterNrpnMinValue, &target.parameterNrpnMaxValue,
                            &target.parameterNrpnDefaultValue })
        EXPECT_EQ (ostrel::loadCached (*cc), -1);

    EXPECT_EQ (target.paramIdA.get(), "");

    // A 16-step lane: steps 16 to 127 have no value and no gate.
    EXPECT_FLOAT_EQ (ostrel::loadCached (target.stepValues[15]), 25.5f);
    EXPECT_EQ (ostrel::loadCached (target.stepGates[15]), 1);
    EXPECT_FLOAT_EQ (ostrel::loadCached (target.stepValues[16]), -1024.0f);
    EXPECT_EQ (ostrel::loadCached (target.stepGates[127]), 0);
}

TEST_F (BindingsFixture, AMissingAutomationTargetLeavesItsBindingsAsTheyWere)
{
    root = makeState ({});
    automationTarget (root, 3).setProperty ("type", 5, nullptr);
    bind();

    auto oldTarget = automationTarget (root, 3);
    root.getChildWithName (ids::automations).removeChild (oldTarget, nullptr);
    bindings->connectAutomationTarget_ (bindings->automationTargets_[2], "automat3");
    bind();

    oldTarget.setProperty ("type", 6, nullptr);
    oldTarget.getChild (0).setProperty (ids::value, 60.0, nullptr);
    EXPECT_EQ (ostrel::loadCached (bindings->automationTargets_[2].type), 6);
    EXPECT_FLOAT_EQ (ostrel::loadCached (bindings->automationTargets_[2].stepValues[0]), 60.0f);
}

TEST_F (BindingsFixture, AutomationTargetsAreFoundWithoutRegardToCase)
{
    root = makeState ({});
    auto automations = root.getChildWithName (ids::automations);
    automations.removeChild (automationTarget (root, 9), nullptr);
    juce::ValueTree upper ("automation:AUTOMAT9");
    upper.setProperty ("type", 4, nullptr);
    automations.appendChild (upper, nullptr);

    bind();
    EXPECT_EQ (ostrel::loadCached (bindings->automationTargets_[8].type), 4);
}

TEST_F (BindingsFixture, AutomationTargetValuesFollowTheirOwnLanesPropertiesOnly)
{
    // One listener per lane hands each notice of the lane's own properties to the values of that
    // name. What could go wrong: a notice handed to another lane's values, a step's property of
    // a target's name taken for the lane's, a value lost when steps come and go, and a replaced
    // lane still followed.
    root = makeState ({});
    bind();
    bind(); // a second pass over the same lanes keeps every value reachable

    auto& targets = bindings->automationTargets_;

    for (int lane = 0; lane < 32; ++lane)
    {
        undo.beginNewTransaction();
        automationTarget (root, lane + 1).setProperty ("channel", 100 + lane, &undo);
        automationTarget (root, lane + 1).setProperty ("name", "lane " + juce::String (lane), &undo);
    }

    for (int lane = 0; lane < 32; ++lane)
    {
        EXPECT_EQ (ostrel::loadCached (targets[(size_t) lane].channel), 100 + lane) << lane;
        EXPECT_EQ (targets[(size_t) lane].name.get(), "lane " + juce::String (lane)) << lane;
    }

    auto first = automationTarget (root, 1);
    ASSERT_GT (first.getNumChildren(), 1);
    first.getChild (0).setProperty ("channel", 5, nullptr);
    EXPECT_EQ (ostrel::loadCached (targets[0].channel), 100);

    undo.beginNewTransaction();
    first.appendChild (juce::ValueTree ("step"), &undo);
    first.removeChild (0, &undo);
    EXPECT_EQ (ostrel::loadCached (targets[0].channel), 100);
    undo.undo();
    EXPECT_EQ (ostrel::loadCached (targets[0].channel), 100);

    // Undoing the last lane's writes reaches only the last lane.
    undo.undo();
    EXPECT_EQ (ostrel::loadCached (targets[31].channel), -1);
    EXPECT_EQ (targets[31].name.get(), "");
    EXPECT_EQ (ostrel::loadCached (targets[30].channel), 130);

    // A lane replaced by another tree: the next pass follows the new one, and the old one's
    // properties no longer count.
    auto automations = root.getChildWithName (ids::automations);
    auto oldLane = automationTarget (root, 3);
    auto newLane = oldLane.createCopy();
    newLane.setProperty ("channel", 7, nullptr);
    automations.addChild (newLane, automations.indexOf (oldLane), nullptr);
    automations.removeChild (oldLane, nullptr);
    bind();
    EXPECT_EQ (ostrel::loadCached (targets[2].channel), 7);

    oldLane.setProperty ("channel", 9, nullptr);
    EXPECT_EQ (ostrel::loadCached (targets[2].channel), 7);
    newLane.setProperty ("channel", 11, nullptr);
    EXPECT_EQ (ostrel::loadCached (targets[2].channel), 11);
}

//==============================================================================
// Melodic step slots

TEST_F (BindingsFixture, StepConditionsReadTheirDefaultsAndShortSidesKeepEarlierSlots)
{
    StateShape shape;
    shape.antiPatternSteps = 16;
    root = makeState (shape);
    bind();

    const auto& first = bindings->melodicStepBindings_[0][0];
    EXPECT_EQ (ostrel::loadCached (first[43]), 100); // "prob"
    EXPECT_EQ (ostrel::loadCached (first[44]), 0);   // "cnd"
    EXPECT_EQ (ostrel::loadCached (first[45]), 1);   // "ratA"
    EXPECT_EQ (ostrel::loadCached (first[46]), 1);   // "ratB"

    // Never bound: a fresh slot reads 0, even "prob".
    EXPECT_EQ (ostrel::loadCached (bindings->melodicStepBindings_[1][16][43]), 0);

    // Bound to a 32-step side, then the side shrinks to 16: slots 16 to 31 stay where they were.
    auto melodic = root.getChildWithName (ids::melodic);
    melodic.removeChild (melodic.getChildWithName (ids::antiPattern), nullptr);
    melodic.appendChild (makeSide (ids::antiPattern, 32), nullptr);
    bind();
    auto longSide = melodic.getChildWithName (ids::antiPattern);

    melodic.removeChild (longSide, nullptr);
    melodic.appendChild (makeSide (ids::antiPattern, 16), nullptr);
    bind();

    longSide.getChild (20).setProperty ("prob", 40, nullptr);
    EXPECT_EQ (ostrel::loadCached (bindings->melodicStepBindings_[1][20][43]), 40);
    EXPECT_EQ (bindings->liveAntiPatternStepCount_.load(), 16);
}

TEST_F (BindingsFixture, SingleStepOperationsBindOnlyStepsThatExist)
{
    root = makeState ({});
    bind();
    auto anti = root.getChildWithName (ids::melodic).getChildWithName (ids::antiPattern);
    anti.getChild (3).setProperty ("key", 9, nullptr);
    anti.getChild (3).setProperty ("micro", -20, nullptr);

    ostrel::CachedInt slot;
    bindings->connectMelodicStepLane_ (slot, 3, "key", "antiPattern");
    EXPECT_EQ (ostrel::loadCached (slot), 9);

    bindings->connectMelodicStepLane_ (slot, 40, "key", "antiPattern"); // no step 40: unchanged
    anti.getChild (3).setProperty ("key", 10, nullptr);
    EXPECT_EQ (ostrel::loadCached (slot), 10);

    bindings->connectMelodicStepLane_ (slot, 3, "key", "other"); // any other side name is "pattern"
    EXPECT_EQ (ostrel::loadCached (slot), 0);

    StateBindings::MelodicStepBlock block;
    bindings->connectMelodicStepCondition_ (block, 3, "antiPattern");
    EXPECT_EQ (ostrel::loadCached (block[48]), -20);
    EXPECT_EQ (ostrel::loadCached (block[43]), 100);
    EXPECT_EQ (ostrel::loadCached (block[0]), 0); // lane slots are not touched
}

//==============================================================================
// Parameters

TEST_F (BindingsFixture, ParameterDefaultsComeFromTheFirstRecordOfAnId)
{
    std::vector<ostrel::ParameterDef> defs (3);
    defs[0].parameterID = juce::ParameterID ("TEST:A", 1);
    defs[0].defaultValue = 0.7f;
    defs[1].parameterID = juce::ParameterID ("TEST:B", 1);
    defs[1].defaultValue = -2.9f;
    defs[2].parameterID = juce::ParameterID ("TEST:A", 1);
    defs[2].defaultValue = 5.0f;

    root = juce::ValueTree (ids::root);
    bindings->connectValues (StateBindings::BindContext (root, &undo, defs));

    EXPECT_FLOAT_EQ (bindings->parameterDefault_ ("TEST:A"), 0.7f);
    EXPECT_FLOAT_EQ (bindings->parameterDefault_ ("NOT:A:PARAMETER"), 0.0f);

    ostrel::CachedInt a, b;
    ostrel::CachedFloat f;
    bindings->connectParamInt_ (a, "TEST:A", ids::value);
    bindings->connectParamInt_ (b, "TEST:B", ids::value);
    bindings->connectParamFloat_ (f, "TEST:A", ids::value);
    EXPECT_EQ (ostrel::loadCached (a), 0);
    EXPECT_EQ (ostrel::loadCached (b), -2);
    EXPECT_FLOAT_EQ (ostrel::loadCached (f), 0.7f);

    ostrel::CachedText label;
    bindings->connectParamString_ (label, "TEST:A", "label", "none");
    EXPECT_EQ (label.get(), "none");
}

TEST_F (BindingsFixture, ParameterLookupsFollowReplacedNodes)
{
    root = makeState ({});
    setParam (root, "SCALE:KEY", 3);
    bind();
    EXPECT_EQ (ostrel::loadCached (bindings->scaleKey_), 3);

    // A whole state applied: the engine empties the cache.
    auto oldNode = bindings->paramNodeFor_ ("SCALE:KEY");
    root.removeChild (oldNode, nullptr);
    root.appendChild (paramNode ("SCALE:KEY", 5), nullptr);
    bindings->clearParamNodeCache();
    EXPECT_EQ (bindings->paramNodeFor_ ("SCALE:KEY").getProperty (ids::value), juce::var (5));

    // A node replaced without that: the cached node has left the state and is not answered.
    root.removeChild (bindings->paramNodeFor_ ("SCALE:KEY"), nullptr);
    root.appendChild (paramNode ("SCALE:KEY", 8), nullptr);
    bind();
    EXPECT_EQ (ostrel::loadCached (bindings->scaleKey_), 8);

    // Gone altogether: the default of the record (11).
    root.removeChild (bindings->paramNodeFor_ ("SCALE:KEY"), nullptr);
    bind();
    EXPECT_FALSE (bindings->paramNodeFor_ ("SCALE:KEY").isValid());
    EXPECT_EQ (ostrel::loadCached (bindings->scaleKey_), 11);
}

TEST_F (BindingsFixture, ParameterLookupsFollowEveryChangeOfTheRootsChildren)
{
    // The index of the root's children by id is built once and kept current by the root's own
    // notices: each row changes the children after a lookup has built it, then looks again.
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&)> change;
        const char* id;
        int expected; // the value of the node found; -1 for none
    };
    const std::vector<Case> cases {
        { "a node that joins", [] (juce::ValueTree& r) { r.appendChild (paramNode ("TEST:NEW", 4), nullptr); }, "TEST:NEW", 4 },
        { "a node inserted at the front", [] (juce::ValueTree& r) { r.addChild (paramNode ("TEST:NEW", 6), 0, nullptr); }, "TEST:NEW", 6 },
        { "a node that leaves", [] (juce::ValueTree& r) { r.removeChild (r.getChildWithProperty (ids::id, "SCALE:KEY"), nullptr); }, "SCALE:KEY", -1 },
        { "a node renamed away", [] (juce::ValueTree& r) { r.getChildWithProperty (ids::id, "SCALE:KEY").setProperty (ids::id, "TEST:RENAMED", nullptr); }, "SCALE:KEY", -1 },
        { "a node renamed to the id", [] (juce::ValueTree& r) { r.getChildWithProperty (ids::id, "SCALE:KEY").setProperty (ids::id, "TEST:RENAMED", nullptr); }, "TEST:RENAMED", 3 },
        { "every node replaced", [] (juce::ValueTree& r)
          {
              for (int i = r.getNumChildren(); --i >= 0;)
              {
                  auto copy = r.getChild (i).createCopy();
                  if (copy[ids::id] == juce::var ("SCALE:KEY"))
                      copy.setProperty (ids::value, 9, nullptr);
                  r.removeChild (i, nullptr);
                  r.addChild (copy, i, nullptr);
              }
          }, "SCALE:KEY", 9 },
        { "all children removed", [] (juce::ValueTree& r) { r.removeAllChildren (nullptr); }, "SCALE:KEY", -1 },
        { "undone removal", [this] (juce::ValueTree& r)
          {
              undo.beginNewTransaction();
              r.removeChild (r.getChildWithProperty (ids::id, "SCALE:KEY"), &undo);
              EXPECT_FALSE (bindings->paramNodeFor_ ("SCALE:KEY").isValid());
              undo.undo();
          }, "SCALE:KEY", 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        root = makeState ({});
        setParam (root, "SCALE:KEY", 3);
        bind();
        ASSERT_EQ (bindings->paramNodeFor_ ("SCALE:KEY").getProperty (ids::value), juce::var (3));
        EXPECT_FALSE (bindings->paramNodeFor_ ("TEST:NEW").isValid());

        c.change (root);

        const auto found = bindings->paramNodeFor_ (c.id);
        if (c.expected < 0)
        {
            EXPECT_FALSE (found.isValid());
        }
        else
        {
            EXPECT_EQ (found.getParent(), root);
            EXPECT_EQ (found.getProperty (ids::value), juce::var (c.expected));
        }
    }
}

//==============================================================================
// Readers

TEST_F (BindingsFixture, SettingsReaderFillsItsOwnFieldsClampedAndLeavesTheRestAlone)
{
    StateShape shape;
    shape.patternSteps = 12;
    shape.antiPatternSteps = 5;
    root = makeState (shape);
    root.setProperty (ids::channelA, 99, nullptr);
    root.setProperty (ids::channelB, -4, nullptr);
    root.setProperty (ids::bpm, std::numeric_limits<double>::quiet_NaN(), nullptr);
    root.setProperty (ids::baseAccent, 0, nullptr);
    root.setProperty (ids::inputMode, 9, nullptr);
    setParam (root, "SWING", 200.0);
    setParam (root, "RHYTHM:SWING", std::numeric_limits<double>::infinity());
    setParam (root, "SCALE:MODE", 60);
    setParam (root, "PATTERN:ZOOM", -30);
    root.getChildWithProperty (ids::id, "SCALE:MODE").setProperty ("userScaleKey3", 40, nullptr);
    root.getChildWithName (ids::melodic).getChildWithName (ids::antiPattern).setProperty ("rootKey", 7, nullptr);
    melodicLane (root, "accent").setProperty ("hidden", 1, nullptr);
    bind();

    ostrel::SnapshotLiveSettings settings;
    settings.rhythmLength = 77;
    settings.chordStepCount = 66;
    settings.deviceOwnedA = true;
    settings.channelMask = 0x1234;
    settings.rhythmChannel = 9;
    bindings->readSettings (settings);

    EXPECT_EQ (settings.melodicStepCount[0], 12);
    EXPECT_EQ (settings.melodicStepCount[1], 5);
    EXPECT_EQ (settings.melodicRootKey[1], 7);
    EXPECT_EQ (settings.stepsZoom, -30);
    EXPECT_TRUE (settings.laneHidden[2]);
    EXPECT_FALSE (settings.laneHidden[3]);
    EXPECT_EQ (settings.channelA, 16);
    EXPECT_EQ (settings.channelB, 0);
    EXPECT_FLOAT_EQ (settings.bpm, 110.0f);
    EXPECT_EQ (settings.baseAccent, 1);
    EXPECT_EQ (settings.inputMode, 3);
    EXPECT_FLOAT_EQ (settings.swing, 75.0f);
    EXPECT_FLOAT_EQ (settings.rhythmSwing, 50.0f); // not finite: the parameter's default
    EXPECT_EQ (settings.scaleMode, 37);
    EXPECT_EQ (settings.userScaleKeys[2], 11);
    EXPECT_EQ (settings.userScaleKeys[3], 3);
    EXPECT_EQ (settings.timeSigNumerator, 4);
    EXPECT_EQ (settings.noteVelocity, 80);
    EXPECT_EQ (settings.chordChannel, 3);

    EXPECT_EQ (settings.rhythmLength, 77);
    EXPECT_EQ (settings.chordStepCount, 66);
    EXPECT_TRUE (settings.deviceOwnedA);
    EXPECT_EQ (settings.channelMask, 0x1234);
    EXPECT_EQ (settings.rhythmChannel, 9);
}

TEST_F (BindingsFixture, ALaneRecordReadAgainMatchesAFreshReadAfterEveryLaneChange)
{
    // Snapshot records are reused: one that read the lane before must come out as a fresh read,
    // whatever changed the lane in between.
    root = makeState ({});
    bind();
    auto kept = std::make_unique<ostrel::LaneSteps>(); // too large for the stack
    const auto expectKeptMatchesFresh = [&] (const char* when)
    {
        bindings->readLaneSteps (0, *kept);
        auto fresh = std::make_unique<ostrel::LaneSteps>();
        bindings->readLaneSteps (0, *fresh);
        EXPECT_EQ (kept->values, fresh->values) << when;
        EXPECT_EQ (kept->seed, fresh->seed) << when;
        EXPECT_EQ (kept->iteration, fresh->iteration) << when;
    };
    const auto lane = [this] { return melodicLane (root, "mute"); };
    const auto stepOf = [] (int value) { return juce::ValueTree (ids::step).setProperty (ids::value, value, nullptr); };

    expectKeptMatchesFresh ("bound");

    struct Edit
    {
        const char* name;
        std::function<void()> apply;
    };
    const Edit edits[] {
        { "a value", [&] { lane().getChild (3).setProperty (ids::value, 42, nullptr); } },
        { "a value set to what it was", [&] { lane().getChild (3).setProperty (ids::value, 42, nullptr); } },
        { "a value out of range", [&] { lane().getChild (4).setProperty (ids::value, 900, nullptr); } },
        { "the first step removed", [&] { lane().removeChild (0, nullptr); } },
        { "a step inserted", [&] { lane().addChild (stepOf (7), 2, nullptr); } },
        { "a step moved", [&] { lane().moveChild (0, 5, nullptr); } },
        { "a step appended", [&] { lane().appendChild (stepOf (61), nullptr); } },
        { "the seed and iteration", [&] { lane().setProperty ("seed", 99, nullptr).setProperty ("iteration", 2, nullptr); } },
        { "the lane replaced", [&]
          {
              auto melodic = root.getChildWithName (ids::melodic);
              const auto old = lane();
              auto replacement = old.createCopy();
              for (auto step : replacement)
                  step.setProperty (ids::value, 13, nullptr);
              melodic.removeChild (old, nullptr);
              melodic.appendChild (replacement, nullptr);
              bind();
          } },
    };

    for (const auto& edit : edits)
    {
        edit.apply();
        expectKeptMatchesFresh (edit.name);
    }
    EXPECT_EQ (kept->values[0], 13);
}

TEST_F (BindingsFixture, LaneAndAutomationReadersClampWhatTheTreeHolds)
{
    root = makeState ({});
    setParam (root, "MUTE:THRESHOLD", -50);
    setParam (root, "OCTAVE:THRESHOLD", -50);
    setParam (root, "AUTOMAT1:REPEATS", 0);
    setParam (root, "AUTOMAT1:BASELINE", 250.0);
    Service::MelodicEditing::fitPassLanes (root, nullptr);
    bind();

    melodicLane (root, "mute").getChild (0).setProperty (ids::value, 500, nullptr);
    melodicLane (root, "mute").getChild (1).setProperty (ids::value, -5, nullptr);
    automationTarget (root, 1).getChild (0).setProperty (ids::value, std::numeric_limits<double>::quiet_NaN(), nullptr);
    automationTarget (root, 1).setProperty ("channel", 40, nullptr);

    ostrel::LaneParams params;
    bindings->readLaneParams (0, params);
    EXPECT_EQ (params.pass.threshold, 0);
    EXPECT_EQ (params.pass.iterations, 4);
    bindings->readLaneParams (6, params);
    EXPECT_EQ (params.pass.threshold, -50); // the octave lane takes negative thresholds
    bindings->readLaneParams (11, params);
    EXPECT_EQ (params.pass.repeats, 1);
    EXPECT_EQ (params.baseline, 100);

    auto steps = std::make_unique<ostrel::LaneSteps>();
    bindings->readLaneSteps (0, *steps);
    EXPECT_EQ (steps->values[0], 100);
    EXPECT_EQ (steps->values[1], 0);
    EXPECT_EQ (steps->values[2], 5); // drawn from seed 0 when the empty lane was fitted

    ostrel::AutomationLaneRecord record;
    std::array<std::int32_t, 128> gates {};
    bindings->readAutomationLane (0, record, gates);
    EXPECT_FLOAT_EQ (record.values[0], -1024.0f);
    EXPECT_FLOAT_EQ (record.values[1], 25.5f);
    EXPECT_EQ (gates[1], 1);
    EXPECT_EQ (record.channel, 16);
    EXPECT_EQ (record.sequencer, 127);

    ostrel::MelodicStepRow row;
    root.getChildWithName (ids::melodic).getChildWithName (ids::pattern).getChild (1).setProperty ("velocity", 64, nullptr);
    bindings->readMelodicStep (0, 1, row);
    EXPECT_EQ (row[9], 64);
    EXPECT_EQ (row[43], 100);
    bindings->readMelodicStep (2, 1, row);
    EXPECT_EQ (row[43], 0);
}
