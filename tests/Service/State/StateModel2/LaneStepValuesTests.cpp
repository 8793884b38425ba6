#include "Service/Bindings/LaneValues.h"
#include "Utility/ParameterLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
using namespace ostrel::laneEdit;

juce::ValueTree parseState (const char* xml)
{
    auto tree = juce::ValueTree::fromXml (xml);
    jassert (tree.isValid());
    return tree;
}

juce::ValueTree laneOf (const juce::ValueTree& state, const char* id)
{
    return findAutomationLane (state, id);
}

juce::ValueTree melodicStep (const juce::ValueTree& state, bool sideB, int step)
{
    return state.getChildWithName ("melodic").getChildWithName (sideB ? "antiPattern" : "pattern").getChild (step);
}

//==============================================================================
// Moving melodic values into gates

TEST (GateLane, MovesSideAValuesIntoGatesAndUndoRestoresThem)
{
    const char* const input = R"(<Ostrel>
        <melodic>
          <pattern>
            <step velocity="100" automat2="0"/>
            <step automat2="3"/>
            <step automat2="abc"/>
            <step automat2="-2" automat3="7"/>
          </pattern>
          <antiPattern><step automat2="5"/></antiPattern>
        </melodic>
        <automations>
          <automation:automat2 sequencer="20"><step value="12.00" gate="9"/></automation:automat2>
        </automations>
      </Ostrel>)";

    // Step 0 holds 0 and keeps the lane's gate; text that is no number counts as 0; side B's
    // values are dropped, not moved.
    const char* const moved = R"(<Ostrel>
        <melodic>
          <pattern>
            <step velocity="100"/>
            <step/>
            <step/>
            <step automat3="7"/>
          </pattern>
          <antiPattern><step/></antiPattern>
        </melodic>
        <automations>
          <automation:automat2 sequencer="20">
            <step value="12.00" gate="9"/><step gate="3"/><step/><step gate="-2"/>
          </automation:automat2>
        </automations>
      </Ostrel>)";

    struct Case { const char* what; const char* state; const char* laneId; const char* expected; };
    const Case cases[] {
        { "an automation lane", input, "automat2", moved },
        { "ids compare ignoring case", input, "AUTOMAT2", moved },
        { "another lane's id would take the step's own values", input, "velocity", input },
        { "no such automation lane", input, "automat33", input },
        { "no melodic part: the lane is created", "<Ostrel/>", "automat5",
          "<Ostrel><automations><automation:automat5/></automations></Ostrel>" },
        { "a lane with nothing to move stays as it is", input, "automat4",
          R"(<Ostrel>
            <melodic>
              <pattern>
                <step velocity="100" automat2="0"/>
                <step automat2="3"/>
                <step automat2="abc"/>
                <step automat2="-2" automat3="7"/>
              </pattern>
              <antiPattern><step automat2="5"/></antiPattern>
            </melodic>
            <automations>
              <automation:automat2 sequencer="20"><step value="12.00" gate="9"/></automation:automat2>
              <automation:automat4/>
            </automations>
          </Ostrel>)" },
    };

    for (const auto& c : cases)
    {
        auto state = parseState (c.state);
        const auto before = state.createCopy();
        juce::UndoManager undo;
        undo.beginNewTransaction ("automation-assign");

        ostrel::buildGateLane (state, c.laneId, &undo);
        EXPECT_TRUE (state.isEquivalentTo (parseState (c.expected))) << c.what << "\n" << state.toXmlString();

        undo.undo();
        EXPECT_TRUE (state.isEquivalentTo (before)) << c.what << "\n" << state.toXmlString();
    }
}

TEST (GateLane, OnlyTheFirst128StepsMoveButAllAreCleared)
{
    auto state = parseState ("<Ostrel><melodic><pattern/></melodic></Ostrel>");
    auto sideA = state.getChildWithName ("melodic").getChildWithName ("pattern");

    for (int i = 0; i < 130; ++i)
        sideA.appendChild (juce::ValueTree ("step"), nullptr);

    sideA.getChild (127).setProperty ("automat1", 4, nullptr);
    sideA.getChild (129).setProperty ("automat1", 6, nullptr);
    sideA.getChild (5).setProperty ("automat1", std::numeric_limits<double>::quiet_NaN(), nullptr);

    ostrel::buildGateLane (state, "automat1", nullptr);

    const auto lane = laneOf (state, "automat1");
    ASSERT_EQ (lane.getNumChildren(), 128);
    EXPECT_EQ ((int) lane.getChild (127)["gate"], 4);
    EXPECT_FALSE (lane.getChild (5).hasProperty ("gate")) << "a value that is not a number is no gate";

    for (const auto& step : sideA)
        EXPECT_FALSE (step.hasProperty ("automat1"));
}

TEST (GateLane, BeginningToFollowMovesTheValuesInTheSameTransaction)
{
    const char* const input = R"(<Ostrel>
        <melodic><pattern><step/><step automat1="1"/></pattern></melodic>
        <automations><automation:automat1 sequencer="SEQ"/></automations>
      </Ostrel>)";

    struct Case { const char* what; int before; const char* property; int value; bool moves; };
    const Case cases[] {
        { "free to a rhythm voice", 127, "sequencer", 20, true },
        { "free to the chord part", 127, "sequencer", 47, true },
        { "a rhythm voice to the chord part", 20, "sequencer", 40, false },
        { "free to free", 127, "sequencer", 48, false },
        { "another property", 127, "channel", 20, false },
    };

    for (const auto& c : cases)
    {
        auto state = parseState (juce::String (input).replace ("SEQ", juce::String (c.before)).toRawUTF8());
        const auto before = state.createCopy();
        juce::UndoManager undo;
        undo.beginNewTransaction ("automation-assign");

        setLaneProperty (state, "automat1", c.property, c.value, &undo);

        EXPECT_EQ (melodicStep (state, false, 1).hasProperty ("automat1"), ! c.moves) << c.what;
        EXPECT_EQ ((int) laneOf (state, "automat1").getChild (1)["gate"], c.moves ? 1 : 0) << c.what;

        undo.undo();
        EXPECT_TRUE (state.isEquivalentTo (before)) << c.what << "\n" << state.toXmlString();
    }
}

//==============================================================================
// Reading and writing through the engine's cells

const char* const cellState = R"(<Ostrel>
    <melodic>
      <pattern><step velocity="100" automat1="1"/><step velocity="90"/></pattern>
      <antiPattern><step velocity="50"/><step velocity="40"/></antiPattern>
    </melodic>
    <automations>
      <automation:automat1 sequencer="127"/>
      <automation:automat2 sequencer="20"><step gate="1"/><step/></automation:automat2>
      <automation:automat3 sequencer="40"><step value="5.00"/></automation:automat3>
    </automations>
  </Ostrel>)";

constexpr int mute = 0, velocity = 9;
constexpr int automat1 = 11, automat2 = 12, automat3 = 13;

/** The cells as the engine's binding pass leaves them for a state. */
struct Cells
{
    std::unique_ptr<AutomationLaneCells> automation = std::make_unique<AutomationLaneCells>();
    std::unique_ptr<MelodicSideCells> melodic = std::make_unique<MelodicSideCells>();

    void bind (juce::ValueTree& state, juce::UndoManager* undo)
    {
        for (int a = 0; a < ostrel::automationLaneCount; ++a)
        {
            const juce::String id (ostrel::passLaneNames[(size_t) (a + ostrel::firstAutomationLane)]);
            auto lane = findAutomationLane (state, id);
            auto& record = (*automation)[(size_t) a];
            record.sequencer.referTo (lane, "sequencer", undo, 127);
            bindAutomationStepCells (record, lane, 0, ostrel::automationStepCount, undo);
        }

        for (size_t side = 0; side < 2; ++side)
            for (int step = 0; step < ostrel::patternStepCapacity; ++step)
                if (auto tree = melodicStep (state, side == 1, step); tree.isValid())
                    for (int lane = 0; lane < ostrel::passLaneCount; ++lane)
                        (*melodic)[side][(size_t) step][(size_t) lane].referTo (
                            tree, ostrel::passLaneNames[(size_t) lane], undo, 0);
    }

    int read (int step, int lane, bool sideB) const
    {
        return laneStepValue (*automation, *melodic, step, lane, sideB);
    }

    bool write (juce::ValueTree& state, int step, int lane, int value, bool sideB, juce::UndoManager* undo)
    {
        return setLaneStepValue (state, *automation, *melodic, step, lane, value, sideB, undo);
    }
};

TEST (LaneStepCells, ReadsGatesOfFollowingLanesAndMelodicCellsOtherwise)
{
    auto state = parseState (cellState);
    juce::UndoManager undo;
    Cells cells;
    cells.bind (state, &undo);

    struct Case { const char* what; int step, lane; bool sideB; int expected; };
    const Case cases[] {
        { "melodic lane, side A", 0, velocity, false, 100 },
        { "melodic lane, side B", 1, velocity, true, 40 },
        { "a free automation lane reads the melodic step", 0, automat1, false, 1 },
        { "a lane that follows a rhythm voice reads its gate", 0, automat2, false, 1 },
        { "the side does not matter to a gate", 0, automat2, true, 1 },
        { "a step without a gate", 1, automat2, false, 0 },
        { "beyond the lane's steps", 5, automat2, false, 0 },
        { "a lane that follows the chord part, no gate", 0, automat3, false, 0 },
        { "beyond the side's steps", 2, velocity, false, 0 },
        { "step 128", 128, mute, false, 0 },
        { "lane 43", 0, 43, false, 0 },
        { "negative step", -1, velocity, false, 0 },
        { "negative lane", 0, -1, false, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (cells.read (c.step, c.lane, c.sideB), c.expected) << c.what;
}

TEST (LaneStepCells, WritesThroughTheCellsAndUndoRestoresTheState)
{
    struct Case
    {
        const char* what;
        int step, lane, value;
        bool sideB;
        const char* expected; // nullptr: refused, the state stays as it is
    };

    const Case cases[] {
        { "a following lane sets the gate", 1, automat2, 3, false, R"(<Ostrel>
            <melodic>
              <pattern><step velocity="100" automat1="1"/><step velocity="90"/></pattern>
              <antiPattern><step velocity="50"/><step velocity="40"/></antiPattern>
            </melodic>
            <automations>
              <automation:automat1 sequencer="127"/>
              <automation:automat2 sequencer="20"><step gate="1"/><step gate="3"/></automation:automat2>
              <automation:automat3 sequencer="40"><step value="5.00"/></automation:automat3>
            </automations>
          </Ostrel>)" },
        { "0 removes the gate", 0, automat2, 0, false, R"(<Ostrel>
            <melodic>
              <pattern><step velocity="100" automat1="1"/><step velocity="90"/></pattern>
              <antiPattern><step velocity="50"/><step velocity="40"/></antiPattern>
            </melodic>
            <automations>
              <automation:automat1 sequencer="127"/>
              <automation:automat2 sequencer="20"><step/><step/></automation:automat2>
              <automation:automat3 sequencer="40"><step value="5.00"/></automation:automat3>
            </automations>
          </Ostrel>)" },
        { "a following lane grows to the step with plain steps", 4, automat2, -2, true, R"(<Ostrel>
            <melodic>
              <pattern><step velocity="100" automat1="1"/><step velocity="90"/></pattern>
              <antiPattern><step velocity="50"/><step velocity="40"/></antiPattern>
            </melodic>
            <automations>
              <automation:automat1 sequencer="127"/>
              <automation:automat2 sequencer="20"><step gate="1"/><step/><step/><step/><step gate="-2"/></automation:automat2>
              <automation:automat3 sequencer="40"><step value="5.00"/></automation:automat3>
            </automations>
          </Ostrel>)" },
        { "the chord part's lane keeps its values", 2, automat3, 7, false, R"(<Ostrel>
            <melodic>
              <pattern><step velocity="100" automat1="1"/><step velocity="90"/></pattern>
              <antiPattern><step velocity="50"/><step velocity="40"/></antiPattern>
            </melodic>
            <automations>
              <automation:automat1 sequencer="127"/>
              <automation:automat2 sequencer="20"><step gate="1"/><step/></automation:automat2>
              <automation:automat3 sequencer="40"><step value="5.00"/><step/><step gate="7"/></automation:automat3>
            </automations>
          </Ostrel>)" },
        { "a melodic lane stores 0 as 0", 0, velocity, 0, false, R"(<Ostrel>
            <melodic>
              <pattern><step velocity="0" automat1="1"/><step velocity="90"/></pattern>
              <antiPattern><step velocity="50"/><step velocity="40"/></antiPattern>
            </melodic>
            <automations>
              <automation:automat1 sequencer="127"/>
              <automation:automat2 sequencer="20"><step gate="1"/><step/></automation:automat2>
              <automation:automat3 sequencer="40"><step value="5.00"/></automation:automat3>
            </automations>
          </Ostrel>)" },
        { "side B", 1, velocity, 77, true, R"(<Ostrel>
            <melodic>
              <pattern><step velocity="100" automat1="1"/><step velocity="90"/></pattern>
              <antiPattern><step velocity="50"/><step velocity="77"/></antiPattern>
            </melodic>
            <automations>
              <automation:automat1 sequencer="127"/>
              <automation:automat2 sequencer="20"><step gate="1"/><step/></automation:automat2>
              <automation:automat3 sequencer="40"><step value="5.00"/></automation:automat3>
            </automations>
          </Ostrel>)" },
        { "a free automation lane writes the melodic step", 1, automat1, 1, false, R"(<Ostrel>
            <melodic>
              <pattern><step velocity="100" automat1="1"/><step velocity="90" automat1="1"/></pattern>
              <antiPattern><step velocity="50"/><step velocity="40"/></antiPattern>
            </melodic>
            <automations>
              <automation:automat1 sequencer="127"/>
              <automation:automat2 sequencer="20"><step gate="1"/><step/></automation:automat2>
              <automation:automat3 sequencer="40"><step value="5.00"/></automation:automat3>
            </automations>
          </Ostrel>)" },
        { "a melodic step the side lacks", 2, velocity, 5, false, nullptr },
        { "step 128", 128, velocity, 5, false, nullptr },
        { "step 128 of a following lane", 128, automat2, 5, false, nullptr },
        { "lane 43", 0, 43, 5, false, nullptr },
        { "negative step", -1, velocity, 5, false, nullptr },
    };

    for (const auto& c : cases)
    {
        auto state = parseState (cellState);
        const auto before = state.createCopy();
        juce::UndoManager undo;
        Cells cells;
        cells.bind (state, &undo);
        undo.beginNewTransaction ("lane-step");

        EXPECT_EQ (cells.write (state, c.step, c.lane, c.value, c.sideB, &undo), c.expected != nullptr) << c.what;

        if (c.expected == nullptr)
        {
            EXPECT_TRUE (state.isEquivalentTo (before)) << c.what;
            EXPECT_FALSE (undo.canUndo()) << c.what;
            continue;
        }

        EXPECT_TRUE (state.isEquivalentTo (parseState (c.expected))) << c.what << "\n" << state.toXmlString();
        EXPECT_EQ (cells.read (c.step, c.lane, c.sideB), c.value) << c.what << ": the cell is bound to the step";

        undo.undo();
        EXPECT_TRUE (state.isEquivalentTo (before)) << c.what << "\n" << state.toXmlString();
    }
}

TEST (LaneStepCells, WritesThatChangeNothingAddNoAction)
{
    struct Case { const char* what; int step, lane, value; };
    const Case cases[] {
        { "the melodic value it holds", 0, velocity, 100 },
        { "the gate it holds", 0, automat2, 1 },
        { "0 where there is no gate", 1, automat2, 0 },
    };

    for (const auto& c : cases)
    {
        auto state = parseState (cellState);
        juce::UndoManager undo;
        Cells cells;
        cells.bind (state, &undo);
        undo.beginNewTransaction ("lane-step");

        EXPECT_TRUE (cells.write (state, c.step, c.lane, c.value, false, &undo)) << c.what;
        EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 0) << c.what;
    }
}

TEST (LaneStepCells, WritesReachStepsThatReplacedTheBoundOnes)
{
    auto state = parseState (cellState);
    juce::UndoManager undo;
    Cells cells;
    cells.bind (state, &undo);

    // New step trees, as a reseed or a side replaced before the next binding pass leave them.
    reseedLaneSteps (state, "automat2", &undo, 42, 2);
    auto sideA = state.getChildWithName ("melodic").getChildWithName ("pattern");
    sideA.removeChild (1, &undo);
    sideA.addChild (juce::ValueTree ("step").setProperty ("velocity", 10, nullptr), 1, &undo);

    EXPECT_TRUE (cells.write (state, 1, automat2, 3, false, &undo));
    EXPECT_EQ ((int) laneOf (state, "automat2").getChild (1)["gate"], 3);
    EXPECT_EQ (cells.read (1, automat2, false), 3);

    EXPECT_TRUE (cells.write (state, 1, velocity, 60, false, &undo));
    EXPECT_EQ ((int) sideA.getChild (1)["velocity"], 60);
    EXPECT_EQ (cells.read (1, velocity, false), 60);
}

TEST (LaneStepCells, BindingByLaneIdOnlyBindsAnExistingAutomationLane)
{
    auto state = parseState (cellState);
    juce::UndoManager undo;
    Cells cells;
    auto& automat2Cells = (*cells.automation)[(size_t) (automat2 - ostrel::firstAutomationLane)];

    bindAutomationStepCells (*cells.automation, state, "velocity", 0, 128, &undo);
    bindAutomationStepCells (*cells.automation, state, "automat4", 0, 128, &undo);
    for (const auto& record : *cells.automation)
        EXPECT_TRUE (record.stepGates[0].getPropertyID().isNull());
    EXPECT_FALSE (findAutomationLane (state, "automat4").isValid()) << "no lane is created";

    bindAutomationStepCells (*cells.automation, state, "AUTOMAT2", -5, 1000, &undo);
    const auto lane = laneOf (state, "automat2");
    EXPECT_TRUE (automat2Cells.stepGates[0].getValueTree() == lane.getChild (0));
    EXPECT_TRUE (automat2Cells.stepGates[1].getValueTree() == lane.getChild (1));
    EXPECT_TRUE (automat2Cells.stepGates[2].getPropertyID().isNull()) << "beyond the lane's steps";
    EXPECT_EQ (ostrel::loadCached (automat2Cells.stepGates[0]), 1);
}
} // namespace
