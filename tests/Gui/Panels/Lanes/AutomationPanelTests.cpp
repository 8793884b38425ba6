// The shown automation lane on the grid: the value a press draws, what a step's per cent sends in
// the target's numbers, and a stroke on a real steps panel (one undo step, shift holding the
// value, the hover wording from the form's range). Expected values are worked by hand.

#include "Gui/Panels/Steps/StepsPanelFixture.h"

#include "Service/Bindings/StateBindings.h"

#include <gtest/gtest.h>

namespace
{
TEST (AutomationPanelRules, ThePressHeightGivesTheValue)
{
    const struct
    {
        float y, H;
        int value;
    } cases[] = {
        { 4.0f, 100.0f, 100 },  { 0.0f, 100.0f, 100 }, { 29.0f, 100.0f, 75 }, { 54.0f, 100.0f, 50 },
        { 99.0f, 100.0f, 5 },   { 99.9f, 100.0f, 4 },  { 100.0f, 100.0f, 0 }, // the bottom 4 px snap to 0
        { 104.0f, 100.0f, 0 },  { 500.0f, 100.0f, 0 }, { 4.0f, 0.0f, 0 },      // a flat panel has no height to draw in
        { 6.0f, 40.0f, 95 },    { 24.0f, 40.0f, 50 },  // 50 % of 40 is at y = 24
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::AutomationPanel::valueAtY (c.y, c.H), c.value) << c.y << " in " << c.H;
}

TEST (AutomationPanelRules, AStepSendsItsShareOfTheTargetsRange)
{
    const struct
    {
        int percent, low, high, centre, sent;
    } cases[] = {
        { 50, 0, 127, 0, 64 },       // 63.5 rounds to the even 64
        { 50, 0, 127, 64, 0 },       // a centred pan
        { 0, 0, 127, 64, -64 },      { 100, 0, 127, 64, 63 },   { 100, 0, 16383, 8192, 8191 },
        { 25, 0, 16383, 0, 4096 },   // 4095.75
        { 10, 20, 30, 0, 21 },       { 50, 0, 1, 0, 0 },        // 0.5 rounds to the even 0
        { 30, 127, 0, 0, 89 },       // a falling range: 127 - 38.1
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::AutomationPanel::sentValue (c.percent, c.low, c.high, c.centre), c.sent)
            << c.percent << " of " << c.low << ".." << c.high;
}

struct AutomationPanelTest : stepspaneltest::StepsPanelFixture
{
    Gui::AutomationPanel& build()
    {
        makePanel();
        panel->setShowAutomation (true, false);
        panel->setShownAutomationLane (11, false);
        layOut();
        return panel->automationPanel;
    }

    float columnX (int column)
    {
        const auto& g = panel->getGrid();
        return g.gridLeft() + ((float) (column - g.firstVisible) + 0.5f) * g.columnWidth;
    }

    int stored (int step)
    {
        const auto tree = Service::StateBindings::laneTreeFor (engine.state, "automat1");
        return step < tree.getNumChildren() ? (int) tree.getChild (step).getProperty ("value", -99) : -99;
    }
};

TEST_F (AutomationPanelTest, AStrokeDrawsValuesAsOneUndoStep)
{
    auto& lane = build();
    ASSERT_TRUE (panel->getGrid().valid);
    ASSERT_EQ (lane.shownLane(), 11);
    ASSERT_GT (lane.getHeight(), 20);
    const float H = (float) (lane.getHeight() - 8);
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const auto undoBefore = engine.undoManager.getUndoDescriptions().size();

    lane.mouseDown (mouse (lane, { columnX (2), 4.0f }, left));
    EXPECT_EQ (stored (2), 100);
    lane.mouseDrag (mouse (lane, { columnX (3), 4.0f + H }, left)); // the bottom: 0
    EXPECT_EQ (stored (3), 0);
    lane.mouseDrag (mouse (lane, { columnX (4), 4.0f + H * 0.5f }, left.withFlags (juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (stored (4), 0) << "shift holds the last drawn value";
    lane.mouseDrag (mouse (lane, { columnX (5), 4.0f + H * 0.25f }, left));
    EXPECT_EQ (stored (5), 75);
    EXPECT_EQ (engine.undoManager.getUndoDescriptions().size(), undoBefore + 1);

    // A right-click draws nothing: the lane's menu lives on its chip.
    lane.mouseDown (mouse (lane, { columnX (6), 4.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_NE (stored (6), 100);

    engine.undoManager.undo();
    EXPECT_NE (stored (2), 100);
    EXPECT_NE (stored (5), 75);
}

TEST_F (AutomationPanelTest, HoverWordsTheStepInTheTargetsNumbers)
{
    auto& lane = build();
    lane.mouseDown (mouse (lane, { columnX (2), 4.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    publish();
    auto& form = panel->getAutomationControls();
    form.valueMin = 0;
    form.valueMax = 127;
    form.valueCentre = 64;
    const auto info = lane.hoverInfo (juce::Point<float> (columnX (2), 30.0f).toInt());
    EXPECT_TRUE (info.title.endsWith (" step 3\n100%: 63")) << info.title;
    form.valueCentre = 0;
    EXPECT_TRUE (lane.hoverInfo (juce::Point<float> (columnX (2), 30.0f).toInt()).title.endsWith ("100%: 127"));
}
} // namespace
