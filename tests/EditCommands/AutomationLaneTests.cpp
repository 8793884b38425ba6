// The automation lanes' commands: giving a free lane to a part, filling a lane with random
// values, writing one deviation value at the entry a step plays in a pass, and the clean-up of
// unassigned lanes before a state is written.

#include "EditFixture.h"

#include "Service/State/ChordPattern.h"
#include "Service/State/LaneTrees.h"
#include "Service/State/MelodicEditing.h"

#include <functional>

namespace
{
using AutomationLanes = EditFixture;

namespace automationtests
{
juce::ValueTree laneTree (OstrelEngine& engine, int n)
{
    return engine.state.getChildWithName ("automations").getChildWithName ("automation:automat" + juce::String (n));
}

/** Every automation lane taken by the melodic part except the given ones, each without steps,
    without undo; the pass lanes fitted to what they now follow, as an edit would leave them. */
void occupyAllBut (OstrelEngine& engine, std::initializer_list<int> free)
{
    auto automations = engine.state.getOrCreateChildWithName ("automations", nullptr);
    for (int n = 1; n <= 32; ++n)
    {
        auto lane = automations.getOrCreateChildWithName ("automation:automat" + juce::String (n), nullptr);
        const bool isFree = std::find (free.begin(), free.end(), n) != free.end();
        lane.setProperty ("sequencer", isFree ? 127 : 0, nullptr);
        lane.removeAllChildren (nullptr);
    }
    Service::MelodicEditing::fitPassLanes (engine.state, nullptr);
    engine.undoManager.clearUndoHistory();
}

float storedParameter (OstrelEngine& engine, const juce::String& id)
{
    return (float) (double) engine.paramNodeFor_ (id).getProperty ("value", -1.0);
}

void publish (OstrelEngine& engine)
{
    engine.snapshotDirty.store (true);
    engine.snapshotTimer.timerCallback();
}

struct LaneState
{
    int steps;
    juce::String text; // the whole state
};

/** Undoes and redoes the last step twice: each undo gives back `before`, each redo `after`, and a
    full rebind after the redo leaves the lane as it is. */
void undoAndRedoTwice (EditFixture& f, const std::function<juce::ValueTree()>& lane, const LaneState& before,
                       const LaneState& after)
{
    for (int round = 0; round < 2; ++round)
    {
        f.engine.undo();
        EXPECT_EQ (lane().getNumChildren(), before.steps) << "undo " << round;
        EXPECT_TRUE (f.stateText() == before.text) << "undo " << round;
        f.engine.redo();
        EXPECT_EQ (lane().getNumChildren(), after.steps) << "redo " << round;
        EXPECT_TRUE (f.stateText() == after.text) << "redo " << round;
        publish (f.engine);
        f.engine.connectValues();
        EXPECT_EQ (lane().getNumChildren(), after.steps) << "rebind after redo " << round;
        EXPECT_EQ (f.engine.stateBindings->passLanesOutOfSize(), 0) << "rebind after redo " << round;
    }
}
} // namespace automationtests

TEST_F (AutomationLanes, AssignTakesTheFirstFreeLaneOrNone)
{
    using namespace automationtests;
    occupyAllBut (engine, { 3, 7 });
    EXPECT_EQ (engine.assignAutomationLane (0), 13);
    EXPECT_EQ (lastTransaction().first, "automation-assign");
    EXPECT_EQ ((int) laneTree (engine, 3)["sequencer"], 0);
    EXPECT_EQ (engine.assignAutomationLane (16 + 4), 17);
    EXPECT_EQ ((int) laneTree (engine, 7)["sequencer"], 20);

    // All 32 in use, the unassigned mode, or a mode that names no part: nothing, no step.
    const int count = transactions();
    const auto before = stateText();
    for (const int mode : { 32, 127, -1, 500 })
        EXPECT_EQ (engine.assignAutomationLane (mode), -1) << mode;
    EXPECT_EQ (transactions(), count);
    EXPECT_EQ (stateText(), before);
}

TEST_F (AutomationLanes, AssignFillsAnEmptyLaneAndSetsItsPassValues)
{
    using namespace automationtests;
    engine.setMelodicLength (16);
    automationtests::publish (engine);
    occupyAllBut (engine, { 2 });
    ostrel::removeDeviationLane (engine.state, "automat2", nullptr);
    engine.setParameterValue ("AUTOMAT2:THRESHOLD", 0.0f);
    engine.undoManager.clearUndoHistory();
    const auto before = stateText();

    ASSERT_EQ (engine.assignAutomationLane (0), 12);
    const auto lane = laneTree (engine, 2);
    int steps = 0;
    for (const auto& step : lane)
    {
        const auto value = (double) step["value"];
        EXPECT_GE (value, 0.0);
        EXPECT_LT (value, 100.0);
        ++steps;
    }
    EXPECT_EQ (steps, 16);
    EXPECT_EQ (storedParameter (engine, "AUTOMAT2:ITERATIONS"), 4.0f);
    EXPECT_EQ (storedParameter (engine, "AUTOMAT2:REPEATS"), 1.0f);
    EXPECT_EQ (storedParameter (engine, "AUTOMAT2:THRESHOLD"), 35.0f);
    // The lane's deviation tree was drawn for 16 steps x 4 iterations, from a new seed of its
    // own: x starts at the seed, x = x * 25214903917 + 11 (64 bits), value = ((x >> 16) as 32
    // bits) x 100 >> 32, plus 1.
    const auto deviation = ostrel::findDeviationLane (engine.state, "automat2");
    EXPECT_EQ (deviation.getNumChildren(), 64);
    const auto seed = (std::uint64_t) (juce::int64) deviation["seed"];
    EXPECT_NE (seed, 0u) << "not the same table in every session";
    auto x = seed;
    for (int i = 0; i < deviation.getNumChildren(); ++i)
    {
        x = x * 25214903917ull + 11ull;
        EXPECT_EQ ((int) deviation.getChild (i)["value"], (int) (((std::uint64_t) (std::uint32_t) (x >> 16) * 100u) >> 32) + 1) << i;
    }

    engine.undo();
    EXPECT_EQ (stateText(), before);

    // Assigned again, the lane draws another seed.
    ASSERT_EQ (engine.assignAutomationLane (0), 12);
    const auto again = (std::uint64_t) (juce::int64) ostrel::findDeviationLane (engine.state, "automat2")["seed"];
    EXPECT_NE (again, 0u);
    EXPECT_NE (again, seed);
}

TEST_F (AutomationLanes, AssignKeepsValuesAndAThresholdAlreadyThere)
{
    using namespace automationtests;
    engine.setMelodicLength (16);
    automationtests::publish (engine);
    occupyAllBut (engine, { 5 });
    auto lane = laneTree (engine, 5);
    for (int i = 0; i < 4; ++i)
        lane.appendChild (juce::ValueTree ("step").setProperty ("value", 10 * i, nullptr).setProperty ("gate", 1, nullptr), nullptr);
    engine.setParameterValue ("AUTOMAT5:THRESHOLD", 20.0f);
    engine.undoManager.clearUndoHistory();

    ASSERT_EQ (engine.assignAutomationLane (32), 15);
    ASSERT_EQ (lane.getNumChildren(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ ((int) lane.getChild (i)["value"], 10 * i);
    EXPECT_EQ (storedParameter (engine, "AUTOMAT5:THRESHOLD"), 20.0f);
}

TEST_F (AutomationLanes, RandomiseWritesEveryStepAndKeepsGates)
{
    using namespace automationtests;
    engine.setMelodicLength (8);
    automationtests::publish (engine);
    occupyAllBut (engine, {});
    auto lane = laneTree (engine, 4);
    lane.appendChild (juce::ValueTree ("step").setProperty ("value", 50, nullptr).setProperty ("gate", 3, nullptr), nullptr);
    engine.undoManager.clearUndoHistory();
    const auto before = stateText();

    ASSERT_TRUE (engine.randomiseAutomationLane (4));
    EXPECT_EQ (lastTransaction().first, "automation-randomise");
    ASSERT_EQ (lane.getNumChildren(), 8);
    EXPECT_EQ ((int) lane.getChild (0)["gate"], 3);
    for (const auto& step : lane)
    {
        EXPECT_GE ((double) step["value"], 0.0);
        EXPECT_LT ((double) step["value"], 100.0);
    }
    engine.undo();
    EXPECT_EQ (stateText(), before);

    const int count = transactions();
    EXPECT_FALSE (engine.randomiseAutomationLane (33));
    EXPECT_EQ (transactions(), count);
}

TEST_F (AutomationLanes, AStepValueLandsOnTheEntryItsPassPlays)
{
    // 16 melodic steps; lane 11 ("AUTOMAT1") at 4 iterations. The entry is
    // page x 16 + ((step - round(rotation / 100 x 16)) mod 16), the page (pass / repeats) mod 4,
    // and page 0 where the step's quarter of the lane is not in the impact.
    using namespace automationtests;
    engine.setMelodicLength (16);
    struct Case { int repeats; float rotation; int impact; int pass; int step; int entry; };
    const Case cases[] {
        { 1, 0.0f, 15, 2, 3, 2 * 16 + 3 },
        { 2, 0.0f, 15, 5, 3, 2 * 16 + 3 },     // pass 5 of repeats 2: page 2
        { 1, 0.0f, 15, 6, 3, 2 * 16 + 3 },     // page 6 mod 4 = 2
        { 1, 25.0f, 15, 1, 3, 16 + 15 },        // turned by 4 steps: (3 - 4) mod 16 = 15
        { 1, -12.5f, 15, 0, 15, 1 },            // -2 steps: (15 + 2) mod 16 = 1
        { 1, 0.0f, 14, 3, 3, 3 },               // quarter 0 not in the impact: page 0
        { 1, 0.0f, 14, 3, 4, 3 * 16 + 4 },      // quarter 1 is
        { 1, 0.0f, 15, 1, 19, 16 + 3 },         // steps wrap at the pattern's length
    };

    for (const auto& c : cases)
    {
        engine.setParameterValue ("AUTOMAT1:ITERATIONS", 4.0f);
        engine.setParameterValue ("AUTOMAT1:REPEATS", (float) c.repeats);
        engine.setParameterValue ("AUTOMAT1:ROTATION", c.rotation);
        engine.setParameterValue ("AUTOMAT1:IMPACT", (float) c.impact);
        automationtests::publish (engine);

        engine.undoManager.beginNamedTransaction ("automation-draw", {});
        ASSERT_TRUE (engine.setAutomationStepValue (11, c.pass, c.step, 77, &engine.undoManager));
        const auto tree = ostrel::findDeviationLane (engine.state, "automat1");
        ASSERT_GT (tree.getNumChildren(), c.entry);
        EXPECT_EQ ((int) tree.getChild (c.entry)["value"], 77) << "pass " << c.pass << " step " << c.step;
        engine.undo();
    }
}

TEST_F (AutomationLanes, AStepValuePastTheTreeAppendsEmptyEntries)
{
    using namespace automationtests;
    engine.setMelodicLength (16);
    engine.setParameterValue ("AUTOMAT9:ITERATIONS", 1.0f);
    automationtests::publish (engine);
    ostrel::removeDeviationLane (engine.state, "automat9", nullptr);
    engine.undoManager.clearUndoHistory();
    const auto before = stateText();

    engine.undoManager.beginNamedTransaction ("automation-draw", {});
    ASSERT_TRUE (engine.setAutomationStepValue (19, 0, 5, 40, &engine.undoManager));
    const auto tree = ostrel::findDeviationLane (engine.state, "automat9");
    ASSERT_GT (tree.getNumChildren(), 5);
    EXPECT_EQ ((int) tree.getChild (5)["value"], 40);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ ((int) tree.getChild (i)["value"], -1) << i;
    EXPECT_EQ (transactions(), 1);
    engine.undo();
    EXPECT_EQ (stateText(), before);

    // Out of range: a lane, a step or a value outside its range writes nothing.
    for (const auto& [lane, step, value] : { std::tuple { 43, 0, 10 }, std::tuple { -1, 0, 10 }, std::tuple { 11, -1, 10 },
                                              std::tuple { 11, 0, 101 }, std::tuple { 11, 0, -2 } })
        EXPECT_FALSE (engine.setAutomationStepValue (lane, 0, step, value, &engine.undoManager));
    EXPECT_EQ (stateText(), before);
}

TEST_F (AutomationLanes, AWrittenStateCarriesNoStepsOfFreeLanes)
{
    using namespace automationtests;
    occupyAllBut (engine, { 6 });
    for (const int n : { 6, 8 })
    {
        auto lane = laneTree (engine, n);
        for (int i = 0; i < 4; ++i)
            lane.appendChild (juce::ValueTree ("step").setProperty ("value", 30, nullptr), nullptr);
    }
    // A stored variant with a free lane that holds steps.
    auto variants = engine.state.getOrCreateChildWithName ("variants", nullptr);
    auto stored = variants.getOrCreateChildWithName ("variant:B01", nullptr);
    juce::ValueTree storedLane ("automation:automat2");
    storedLane.appendChild (juce::ValueTree ("step").setProperty ("value", 30, nullptr), nullptr);
    stored.getOrCreateChildWithName ("automations", nullptr).appendChild (storedLane, nullptr);

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    const auto written = juce::ValueTree::fromXml (*xml);
    const auto automations = written.getChildWithName ("automations");
    EXPECT_EQ (automations.getChildWithName ("automation:automat6").getNumChildren(), 0);
    EXPECT_EQ (automations.getChildWithName ("automation:automat8").getNumChildren(), 4);
    const auto writtenVariant = written.getChildWithName ("variants").getChildWithName ("variant:B01");
    EXPECT_EQ (writtenVariant.getChildWithName ("automations").getChildWithName ("automation:automat2").getNumChildren(), 0);

    // The live state keeps them: only what is written is compacted.
    EXPECT_EQ (laneTree (engine, 6).getNumChildren(), 4);
}
} // namespace

TEST_F (AutomationLanes, ALaneFollowingAVoiceComesBackWhole)
{
    // A lane that follows a rhythm voice is cut to the voice's new length; undoing the edits
    // that led there gives the lane back with every step it had.
    using namespace automationtests;
    freshRhythm (16);
    occupyAllBut (engine, { 2, 5 });
    ASSERT_EQ (engine.assignAutomationLane (16 + 4), 12);
    automationtests::publish (engine);
    engine.undoManager.clearUndoHistory();
    const auto before = stateText();
    const int stepsBefore = laneTree (engine, 2).getNumChildren();

    // Voice 4's 8 steps times the 4 iterations the assignment set.
    engine.setRhythmVoiceSteps (4, 8, true);
    EXPECT_EQ (ostrel::findDeviationLane (engine.state, "automat2").getNumChildren(), 8 * 4);
    automationtests::publish (engine);
    ASSERT_EQ (engine.assignAutomationLane (0), 15); // a full rebind
    EXPECT_EQ (engine.stateBindings->passLanesOutOfSize(), 0) << "after a full rebind";
    automationtests::publish (engine);
    const auto after = stateText();

    for (int round = 0; round < 2; ++round)
    {
        engine.undo();
        engine.undo();
        EXPECT_EQ (laneTree (engine, 2).getNumChildren(), stepsBefore);
        EXPECT_EQ (ostrel::findDeviationLane (engine.state, "automat2").getNumChildren(), 16 * 4);
        EXPECT_TRUE (stateText() == before) << "undo " << round;
        engine.redo();
        engine.redo();
        EXPECT_TRUE (stateText() == after) << "redo " << round;
    }
}

TEST_F (AutomationLanes, ALaneNewlyFollowingAVoiceTakesTheVoicesLengthAtOnce)
{
    // The assignment fits the lane to the voice it follows as the state tree has it, not as the
    // snapshot published before the assignment (or before a change of the voice's own length)
    // said; a later full rebind then finds nothing to cut, and undo gives back the state before.
    using namespace automationtests;
    struct Case
    {
        int ownSteps;  // the voice's own length, 0 for none
        int laneSteps; // 4 passes x the voice's length
    };
    // An 8-step rhythm: the voice plays its own length when shorter, else the rhythm's 8 steps.
    for (const auto& c : { Case { 0, 4 * 8 }, Case { 5, 4 * 5 } })
    {
        SCOPED_TRACE (c.ownSteps);
        engine.setMelodicLength (16);
        freshRhythm (8);
        occupyAllBut (engine, { 2, 5 });
        engine.connectValues();
        publish (engine);
        // A change of the voice's own length that no snapshot has carried yet.
        if (c.ownSteps > 0)
            ASSERT_TRUE (engine.setRhythmVoiceSteps (4, c.ownSteps, false));
        engine.undoManager.clearUndoHistory();
        const auto lane = [this] { return ostrel::findDeviationLane (engine.state, "automat2"); };
        const auto before = stateText();
        const int stepsBefore = lane().getNumChildren();

        ASSERT_EQ (engine.assignAutomationLane (16 + 4), 12);
        EXPECT_EQ (lane().getNumChildren(), c.laneSteps) << "right after the assignment";
        publish (engine);
        engine.connectValues(); // a full rebind
        EXPECT_EQ (lane().getNumChildren(), c.laneSteps) << "after a full rebind";
        EXPECT_EQ (engine.stateBindings->passLanesOutOfSize(), 0) << "after a full rebind";
        const auto after = stateText();

        undoAndRedoTwice (*this, lane, { stepsBefore, before }, { c.laneSteps, after });
    }
}

TEST_F (AutomationLanes, PassesAndAssignmentsFitALaneToThePartItFollowsAsTheStateHasIt)
{
    // Changing a following lane's passes, or giving a lane to the chord part, sizes the lane by
    // the followed part's length in the state tree, not by the last published snapshot, which
    // may still hold an older length or the lane's former part; otherwise the next full rebind
    // cuts the lane again, outside the undo history.
    using namespace automationtests;
    const auto lane = [this] { return ostrel::findDeviationLane (engine.state, "automat2"); };

    struct Case
    {
        const char* name;
        int mode;      // the part the lane follows: 16 + voice, or 32 for the chord part
        int laneSteps; // the passes x the followed part's length as the state has it
    };
    // A 16-step melodic part, an 8-step rhythm whose voice 4 has its own (unpublished) length of
    // 5, and a 6-step chord part: 2 passes of 5 steps, then 4 passes of 6.
    for (const auto& c : { Case { "voice passes", 16 + 4, 2 * 5 }, Case { "chord assignment", 32, 4 * 6 } })
    {
        SCOPED_TRACE (c.name);
        engine.setMelodicLength (16);
        freshRhythm (8);
        engine.beginChordLengthEdit();
        engine.setChordLength (6);
        engine.endChordLengthEdit();
        occupyAllBut (engine, { 2, 5 });
        engine.connectValues();
        publish (engine);

        const bool voice = c.mode < 32;
        if (voice)
        {
            ASSERT_EQ (engine.assignAutomationLane (c.mode), 12);
            publish (engine);
            ASSERT_TRUE (engine.setRhythmVoiceSteps (4, 5, false)); // not yet published
        }
        engine.undoManager.clearUndoHistory();
        const auto before = stateText();
        const int stepsBefore = lane().getNumChildren();

        if (voice)
        {
            engine.undoManager.beginNewTransaction();
            engine.setParameterValue ("AUTOMAT2:ITERATIONS", 2.0f);
        }
        else
        {
            ASSERT_EQ (engine.assignAutomationLane (c.mode), 12);
        }
        EXPECT_EQ (lane().getNumChildren(), c.laneSteps) << "right after the edit";
        publish (engine);
        engine.connectValues(); // a full rebind
        EXPECT_EQ (lane().getNumChildren(), c.laneSteps) << "after a full rebind";
        EXPECT_EQ (engine.stateBindings->passLanesOutOfSize(), 0) << "after a full rebind";
        const auto after = stateText();

        undoAndRedoTwice (*this, lane, { stepsBefore, before }, { c.laneSteps, after });
    }
}

TEST_F (AutomationLanes, ALaneFollowingTheChordPartTakesItsNewLengthInsideTheEdit)
{
    // A chord length edit or a chord generation fits the lanes that follow the chord part inside
    // its own step, as the rhythm's edits do for the lanes that follow a voice; left to the
    // rebind, the lane would be cut without undo and undo would not give back the state before.
    using namespace automationtests;
    const auto lane = [this] { return ostrel::findDeviationLane (engine.state, "automat2"); };
    const auto setChordLength = [this] (int steps)
    {
        engine.beginChordLengthEdit();
        engine.setChordLength (steps);
        engine.endChordLengthEdit();
    };

    struct Case
    {
        const char* name;
        std::function<void()> edit;
        int chordSteps;
    };
    const Case cases[] = {
        { "length edit", [&] { setChordLength (3); }, 3 },
        { "generation", [this] { ASSERT_TRUE (engine.generateChordProgression (2, 12345, 8, -1)); }, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine.setMelodicLength (16);
        setChordLength (6);
        occupyAllBut (engine, { 2, 5 });
        engine.connectValues();
        // The lane holds steps from before (4 passes of the melodic part's 16): the assignment
        // fits them to the chord part.
        ASSERT_EQ (engine.assignAutomationLane (32), 12);
        EXPECT_EQ (lane().getNumChildren(), 4 * 6);
        publish (engine);
        engine.undoManager.clearUndoHistory();
        const auto before = stateText();

        c.edit();
        ASSERT_EQ (ostrel::chordStepCount (engine.state), c.chordSteps);
        EXPECT_EQ (lane().getNumChildren(), 4 * c.chordSteps) << "inside the edit";
        publish (engine);
        engine.connectValues();
        EXPECT_EQ (lane().getNumChildren(), 4 * c.chordSteps) << "after a full rebind";
        EXPECT_EQ (engine.stateBindings->passLanesOutOfSize(), 0) << "after a full rebind";
        undoAndRedoTwice (*this, lane, { 4 * 6, before }, { 4 * c.chordSteps, stateText() });
    }
}

TEST_F (AutomationLanes, ALaneFollowingAVoiceComesBackWholeAfterARhythmGeneration)
{
    // A generation that changes the rhythm length fits the lanes that follow a voice inside its
    // own step; undoing it and the rebind after it gives the lane back with every step it had.
    using namespace automationtests;
    freshRhythm (16);
    occupyAllBut (engine, { 2, 5 });
    ASSERT_EQ (engine.assignAutomationLane (16 + 4), 12);
    publish (engine);
    engine.undoManager.clearUndoHistory();
    const auto before = stateText();
    const auto lane = [this] { return ostrel::findDeviationLane (engine.state, "automat2"); };
    ASSERT_EQ (lane().getNumChildren(), 16 * 4);

    ASSERT_TRUE (engine.generateRhythmGrammar (5, 32, {}));
    const auto rhythm = engine.state.getChildWithName (RhythmTree::ids::rhythm);
    ASSERT_EQ (RhythmTree::numSteps (rhythm), 32);
    const int own = RhythmTree::voiceSteps (rhythm, 4);
    EXPECT_EQ (lane().getNumChildren(), 4 * (own > 0 && own < 32 ? own : 32)) << "fitted inside the generation";
    publish (engine);
    ASSERT_EQ (engine.assignAutomationLane (0), 15); // a full rebind
    EXPECT_EQ (engine.stateBindings->passLanesOutOfSize(), 0) << "after a full rebind";
    EXPECT_EQ (engine.rhythmBindings->lanesOutOfSize(), 0) << "after a full rebind";
    publish (engine);
    const auto after = stateText();

    for (int round = 0; round < 2; ++round)
    {
        engine.undo();
        engine.undo();
        EXPECT_EQ (lane().getNumChildren(), 16 * 4) << "undo " << round;
        EXPECT_TRUE (stateText() == before) << "undo " << round;
        engine.redo();
        engine.redo();
        EXPECT_TRUE (stateText() == after) << "redo " << round;
    }
}
