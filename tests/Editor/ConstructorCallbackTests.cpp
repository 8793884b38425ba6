// What the editor's children call back into it: the page LEDs' shift click that ends the phrase
// on a page, and the flow strip's RECEIVE and SEND cells.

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

TEST_F (ConstructorCallbacks, AShiftClickOnAPageLedEndsThePhraseOnThatPage)
{
    open();
    editor->stopTimer();
    struct Case
    {
        int pageSteps, led, expected;
    };
    // The phrase becomes (LED + 1) pages of the page size the setting gives: 16 below 32, 32
    // below 64, 64 below 128, else 128; the length is then held to 128 at most.
    const Case cases[] = {
        { 16, 0, 16 }, { 16, 3, 64 }, { 16, 7, 128 }, { 32, 2, 96 }, { 64, 1, 128 }, { 128, 0, 128 }, { 20, 1, 32 },
    };
    for (const auto& c : cases)
    {
        steps().pageSizeSetting = c.pageSteps;
        lengthen (40);
        leds().onPageShiftClick (c.led);
        EXPECT_EQ (engine.generatorSteps, c.expected) << "page steps " << c.pageSteps << ", LED " << c.led;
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
