// What the editor's children call back into it: the page LEDs' shift click that lengthens the
// pattern, and the flow strip's RECEIVE and SEND cells.

#include "EditorFixture.h"

#include "Style/Menus.h"

using namespace editortest;

namespace
{
struct ConstructorCallbacks : EditorTest
{
    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }
    Gui::PageLeds& leds() { return editor->rightDock.mainPanel.laneParams.pageLeds; }

    void lengthen (int count)
    {
        steps().setPatternSteps (count);
        engine.publishEngineSnapshot_ (false);
        steps().updateGridGeometry();
    }
};
} // namespace

TEST_F (ConstructorCallbacks, AShiftClickOnAPageLedSetsWholePagesOfThePatternsOwnUnit)
{
    open();
    editor->stopTimer();
    struct Case
    {
        int count, led, expected;
    };
    // The unit is 16 below 32 steps, 32 below 64, 64 below 128, else 128; the LED's page n
    // gives (n + 1) units.
    const Case cases[] = {
        { 16, 0, 16 }, { 16, 3, 64 }, { 40, 2, 96 }, { 64, 1, 128 }, { 100, 0, 64 }, { 128, 0, 128 }, { 31, 1, 32 },
    };
    for (const auto& c : cases)
    {
        lengthen (c.count);
        ASSERT_EQ (steps().getGrid().stepCount, c.count);
        leds().onPageShiftClick (c.led);
        EXPECT_EQ (engine.generatorSteps, c.expected) << c.count << " steps, LED " << c.led;
    }

    lengthen (40);
    leds().onPageShiftClick (-1);
    EXPECT_EQ (engine.generatorSteps, 40) << "a click between LEDs changes nothing";
}

TEST_F (ConstructorCallbacks, TheReceiveCellOpensItsMenuOnlyOnAPopupClick)
{
    open();
    auto& strip = editor->flowStrip;
    ASSERT_TRUE (strip.onReceiveClick);
    const int before = ostrel::menu::shownCount();
    EXPECT_FALSE (strip.onReceiveClick (false)) << "a plain click goes on to the cell click";
    EXPECT_EQ (ostrel::menu::shownCount(), before);
    EXPECT_TRUE (strip.onReceiveClick (true));
    EXPECT_EQ (ostrel::menu::shownCount(), before + 1);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpAll();
}

TEST_F (ConstructorCallbacks, TheSendCellFallsThroughOutsideABond)
{
    open();
    auto& strip = editor->flowStrip;
    ASSERT_TRUE (strip.onSendClick);
    const int before = ostrel::menu::shownCount();
    for (auto row : { Gui::FlowStrip::melodic, Gui::FlowStrip::rhythm, Gui::FlowStrip::chord })
    {
        EXPECT_FALSE (strip.onSendClick (row, true));
        EXPECT_FALSE (strip.onSendClick (row, false));
    }
    EXPECT_EQ (ostrel::menu::shownCount(), before);
}
