// The rhythm deviation lane rows: the stored and played step a column stands for, and presses on
// a real steps panel in the rhythm view (LED clicks and drags as one undo step, the humanize
// switch, a title click that selects without an undo step, the title drag that reorders, the
// rows' own hit area). Expected values are worked by hand.

#include "GuiTestRuntime.h"

#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Service/State/RhythmTree.h"

#include <gtest/gtest.h>

namespace
{
using Rows = Gui::RhythmDeviationPanel;

TEST (RhythmDeviationRules, TheStoredStepWrapsIntoTheVoicesOwnLength)
{
    const struct
    {
        int column, length, step;
    } cases[] = {
        { 13, 12, 1 },  // a 12-step voice in a 16-step pattern
        { 11, 12, 11 },
        { 12, 12, 0 },
        { 5, 16, 5 },
        { -1, 16, 15 }, // never below 0
        { 7, 0, 0 },    // a length below 1 counts as 1
    };
    for (const auto& c : cases)
        EXPECT_EQ (Rows::storedStepOfColumn (c.column, c.length), c.step) << c.column << " " << c.length;
}

TEST (RhythmDeviationRules, TheFiringStepFollowsTheStepsMacro)
{
    // At 25 % a 16-step pattern plays round (16 x 75 / 100) = 12 steps after skipping 4.
    const struct
    {
        int column, played, skipped, step;
    } cases[] = {
        { 0, 12, 4, 4 }, { 11, 12, 4, 15 }, { 12, 12, 4, 4 }, { 13, 12, 4, 5 },
        { 3, 16, 0, 3 }, { 17, 16, 0, 1 },  { 5, 0, 0, 0 },    // nothing played counts as one step
    };
    for (const auto& c : cases)
        EXPECT_EQ (Rows::firingStepOfColumn (c.column, c.played, c.skipped), c.step) << c.column;
}

TEST (RhythmDeviationRules, ATitleDroppedOnARowMovesItsLaneInTheWholeOrder)
{
    const struct
    {
        juce::Array<int> order, visible;
        int lane, target, last;
        juce::Array<int> result;
    } cases[] = {
        { { 0, 1, 2, 3 }, { 0, 1, 2, 3 }, 3, 0, 3, { 3, 0, 1, 2 } },
        { { 0, 1, 2, 3 }, { 0, 2, 3 }, 3, 1, 3, { 0, 1, 3, 2 } },    // lane 1 hidden: row 1 is lane 2's place
        { { 0, 1, 2, 3 }, { 0, 2, 3 }, 0, 9, 3, { 1, 2, 3, 0 } },    // below the last row: the last visible lane's place
        { { 0, 1, 2, 3 }, { 0, 1, 2, 3 }, 0, 0, 3, {} },             // already there
        { { 0, 1, 2, 3 }, { 0, 2, 3 }, 1, 0, 3, {} },                // not visible
        { { 0, 1, 2, 3, 4, 5 }, { 0, 1, 2, 3, 4, 5 }, 5, 2, 5, { 0, 1, 5, 2, 3, 4 } },
        { { 2, 0, 1 }, { 2, 0, 1 }, 2, 2, 1, { 0, 2, 1 } },          // never past `last`
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::reorderedLanes (c.order, c.visible, c.lane, c.target, c.last), c.result) << c.lane << " to " << c.target;
}

TEST (RhythmDeviationRules, LaneTitlesAndColours)
{
    EXPECT_EQ (Rows::laneTitle (0), "Trigger");
    EXPECT_EQ (Rows::laneTitle (3), "Humanize");
    EXPECT_EQ (Rows::laneColours[0], 0xff008000u);
    EXPECT_EQ (Rows::laneColours[1], 0xffffff00u);
    EXPECT_EQ (Rows::laneColours[2], 0xff00ffffu);
    EXPECT_EQ (Rows::laneColours[3], 0xffee82eeu);
}

//==============================================================================
struct RhythmDeviationRowsTest : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    std::unique_ptr<Gui::StepsPanel> panel;

    Rows& build()
    {
        engine.state.setProperty ("showEditor", 1, nullptr);
        engine.state.setProperty ("showAspects", 2, nullptr);
        engine.ensureRhythmVoices();
        engine.snapshotDirty.store (true);
        engine.snapshotTimer.timerCallback();
        panel = std::make_unique<Gui::StepsPanel> (engine);
        panel->setBounds (0, 0, 1000, 500);
        panel->setShowRhythm (true, false);
        panel->resized();
        panel->updateGridGeometry();
        return panel->rhythmDeviationRows;
    }

    static juce::MouseEvent press (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                 juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), 1, false);
    }

    float pitch() const { return panel->getGrid().laneRowScale * panel->getGrid().rowHeight; }
    float rowCentre (int row) const { return panel->getGrid().topMargin + ((float) row + 0.5f) * pitch(); }
    juce::Point<float> ledCentre (int row, int column) const
    {
        const auto& g = panel->getGrid();
        return { g.gridLeft() + ((float) (column - g.firstVisible) + 0.5f) * g.columnWidth, rowCentre (row) };
    }
    /** A point on the row's title: right of the die and the mutate icon. */
    juce::Point<float> titlePoint (int row) const
    {
        const auto& g = panel->getGrid();
        const float s = std::min (0.4f * (g.gridLeft() - (float) g.inset), pitch());
        return { (float) g.inset + 1.5f * s + 3.0f, rowCentre (row) };
    }
    juce::String lastUndoName() const
    {
        return engine.undoManager.getUndoDescription().upToFirstOccurrenceOf ("|", false, false);
    }
    void click (Rows& rows, juce::Point<float> point)
    {
        panel->lastGridClickMs = 0;
        rows.mouseDown (press (rows, point));
        rows.itemDragMove ({ "rhythm-deviation", &rows, point.toInt() });
        panel->dragOperationEnded ({ "rhythm-deviation", &rows, point.toInt() });
    }
};

TEST_F (RhythmDeviationRowsTest, AnAccentClickAndDragSwitchStepsOnAsOneUndoStep)
{
    auto& rows = build();
    ASSERT_TRUE (panel->getGrid().valid);
    ASSERT_EQ (engine.visibleRhythmDeviationLanes(), juce::Array<int> ({ 0, 1, 2, 3 }));
    const int voice = panel->viewValue ("currentRhythmVoice");
    for (int step = 2; step <= 5; ++step)
        ASSERT_FALSE (engine.rhythmStepFlag (voice, "accent", step));
    const auto undoBefore = engine.undoManager.getUndoDescriptions().size();

    panel->lastGridClickMs = 0;
    rows.mouseDown (press (rows, ledCentre (1, 2)));
    EXPECT_EQ (rows.paintState, Rows::paintingState);
    EXPECT_EQ (rows.paintValue, 1);
    EXPECT_TRUE (engine.rhythmStepFlag (voice, "accent", 2));
    // The drag paints along the pressed lane whatever row the pointer is over.
    for (int column = 3; column <= 5; ++column)
        rows.itemDragMove ({ "rhythm-deviation", &rows, ledCentre (column == 4 ? 3 : 0, column).toInt() });
    panel->dragOperationEnded ({ "rhythm-deviation", &rows, ledCentre (0, 5).toInt() });
    EXPECT_EQ (rows.paintState, 0);
    EXPECT_EQ (rows.paintLane, -1);
    for (int step = 2; step <= 5; ++step)
        EXPECT_TRUE (engine.rhythmStepFlag (voice, "accent", step)) << step;
    EXPECT_FALSE (engine.rhythmStepFlag (voice, "ratchet", 4));

    EXPECT_EQ (engine.undoManager.getUndoDescriptions().size(), undoBefore + 1);
    EXPECT_EQ (lastUndoName(), "rhythm-deviation-edit");
    EXPECT_TRUE (engine.undoManager.getUndoDescription().contains ("Accent"));
    engine.undoManager.undo();
    for (int step = 2; step <= 5; ++step)
        EXPECT_FALSE (engine.rhythmStepFlag (voice, "accent", step)) << step;
}

TEST_F (RhythmDeviationRowsTest, AHumanizeClickSwitchesBetweenNoneAndAHundred)
{
    auto& rows = build();
    const int voice = panel->viewValue ("currentRhythmVoice");
    engine.undoManager.beginNamedTransaction ("test-seed", {});
    ASSERT_TRUE (engine.setRhythmStepLevel (voice, "humanize", 6, 35));
    ASSERT_TRUE (engine.setRhythmStepLevel (voice, "humanize", 7, 0));

    click (rows, ledCentre (3, 6));
    EXPECT_EQ (engine.rhythmStepLevel (voice, "humanize", 6), 0);
    click (rows, ledCentre (3, 7));
    EXPECT_EQ (engine.rhythmStepLevel (voice, "humanize", 7), 100);
}

TEST_F (RhythmDeviationRowsTest, AVoiceOfItsOwnLengthEditsTheWrappedStep)
{
    auto& rows = build();
    ASSERT_GE (panel->getGrid().visibleStepCount, 14);
    const int voice = panel->viewValue ("currentRhythmVoice");
    const int length = engine.rhythmSteps();
    ASSERT_GT (length, 12);
    engine.undoManager.beginNamedTransaction ("test-seed", {});
    auto rhythm = engine.rhythmTree();
    RhythmTree::setVoiceSteps (rhythm, voice, 12, &engine.undoManager);
    engine.snapshotDirty.store (true);
    engine.snapshotTimer.timerCallback();
    ASSERT_FALSE (engine.rhythmStepFlag (voice, "ratchet", 1));

    click (rows, ledCentre (2, 13));
    EXPECT_TRUE (engine.rhythmStepFlag (voice, "ratchet", 1)) << "13 mod 12";
    EXPECT_FALSE (engine.rhythmStepFlag (voice, "ratchet", 13));
}

TEST_F (RhythmDeviationRowsTest, ATitleClickSelectsWithoutAnUndoStepAndAgainTogglesTheEditor)
{
    auto& rows = build();
    panel->setCurrentRhythmDeviation (0);
    engine.undoManager.beginNamedTransaction ("test-open", {});
    engine.setRhythmStepFlag (panel->viewValue ("currentRhythmVoice"), "accent", 0, true);
    ASSERT_TRUE (engine.undoManager.hasOpenTransaction());
    const auto name = engine.undoManager.getCurrentTransactionName();

    const auto point = titlePoint (2);
    panel->lastGridClickMs = 0;
    rows.mouseDown (press (rows, point));
    EXPECT_EQ (rows.titleReorder.lane, 2);
    rows.mouseUp (press (rows, point));
    EXPECT_EQ (rows.titleReorder.lane, -1);
    EXPECT_EQ (panel->viewValue ("currentRhythmDeviation"), 2);
    EXPECT_EQ (engine.undoManager.getCurrentTransactionName(), name);

    const int shown = panel->viewValue ("showDeviation");
    rows.mouseDown (press (rows, titlePoint (2)));
    rows.mouseUp (press (rows, titlePoint (2)));
    EXPECT_EQ (panel->viewValue ("showDeviation"), shown == 0 ? 1 : 0);
    EXPECT_EQ (engine.undoManager.getCurrentTransactionName(), name);

    // The view values are saved settings that the next tests read.
    panel->setShowDeviation (shown != 0, true);
    panel->setCurrentRhythmDeviation (0);
}

TEST_F (RhythmDeviationRowsTest, DraggingTheHumanizeTitleOntoTheFirstRowReordersInOneStep)
{
    auto& rows = build();
    ASSERT_EQ (engine.rhythmDeviationOrder(), juce::Array<int> ({ 0, 1, 2, 3 }));
    const auto undoBefore = engine.undoManager.getUndoDescriptions().size();
    panel->lastGridClickMs = 0;
    rows.mouseDown (press (rows, titlePoint (3)));
    ASSERT_EQ (rows.titleReorder.lane, 3);
    rows.mouseDrag (press (rows, titlePoint (0)));
    EXPECT_TRUE (rows.titleReorder.moved);
    EXPECT_EQ (rows.titleReorder.row, 0);
    rows.mouseUp (press (rows, titlePoint (0)));
    engine.undoManager.beginNewTransaction();

    EXPECT_EQ (engine.rhythmDeviationOrder(), juce::Array<int> ({ 3, 0, 1, 2 }));
    const auto rhythm = engine.rhythmTree();
    EXPECT_EQ ((int) rhythm.getProperty ("devOrder3"), 0);
    EXPECT_EQ ((int) rhythm.getProperty ("devOrder0"), 1);
    EXPECT_EQ ((int) rhythm.getProperty ("devOrder1"), 2);
    EXPECT_EQ ((int) rhythm.getProperty ("devOrder2"), 3);
    EXPECT_EQ (engine.undoManager.getUndoDescriptions().size(), undoBefore + 1);
    EXPECT_EQ (lastUndoName(), "rhythm-dev-reorder");
}

TEST_F (RhythmDeviationRowsTest, OnlyTheRowsTakePresses)
{
    auto& rows = build();
    const float bottom = panel->getGrid().topMargin + 4.0f * pitch();
    const int x = juce::roundToInt (ledCentre (0, 1).x);
    EXPECT_TRUE (rows.hitTest (x, (int) std::floor (bottom) - 1));
    EXPECT_FALSE (rows.hitTest (x, juce::roundToInt (std::ceil (bottom)) + 1));
    const auto cell = rows.cellAt ({ x, juce::roundToInt (rowCentre (1)) });
    EXPECT_EQ (cell.row, 1);
    EXPECT_EQ (cell.lane, 1);
    EXPECT_EQ (cell.column, 1);
    EXPECT_EQ (rows.cellAt (titlePoint (2).toInt()).column, -1);
}

TEST_F (RhythmDeviationRowsTest, HoverNamesTheZonesAndTheStep)
{
    auto& rows = build();
    const auto& g = panel->getGrid();
    const float s = std::min (0.4f * (g.gridLeft() - (float) g.inset), pitch());
    EXPECT_EQ (rows.hoverInfo ({ g.inset + 2, juce::roundToInt (rowCentre (1)) }).title, "Regenerate Accent lane");
    const auto mutate = rows.hoverInfo ({ juce::roundToInt ((float) g.inset + 1.2f * s), juce::roundToInt (rowCentre (2)) });
    EXPECT_EQ (mutate.title, "Mutate Ratchet lane");
    EXPECT_EQ (mutate.gestures, juce::StringArray ("shift-click: mutate more - 5 per cent of the steps"));
    EXPECT_TRUE (rows.hoverInfo (ledCentre (0, 4).toInt()).title.startsWith ("Step 5 Trigger\n"));
}
} // namespace
