// What the editor's children call back into it: the page LEDs' shift click that ends the phrase
// on a page, and the flow strip's RECEIVE and SEND cells.

#include "EditorFixture.h"

#include "Gui/Bond/ChannelMenus.h"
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

TEST_F (ConstructorCallbacks, AClickOnAMacroKnobRevealsTheLaneItDrives)
{
    open();
    editor->stopTimer();
    auto macro = engine.paramNodeFor_ ("MACRO:5");
    ASSERT_TRUE (macro.isValid());
    // Lane 3 is the slide lane; macro index 4 is "MACRO:5".
    macro.setProperty ("target", "SLIDE:THRESHOLD", nullptr);
    views().monoLane_.setValue (-1, nullptr);
    views().focusLane_.setValue (0, nullptr);
    views().showAutomation_.setValue (1, nullptr);
    views().showDeviation_.setValue (0, nullptr);
    const auto click = [this] { editor->macroPanel.onMacroTouched (4, true, 1); };

    // The window's first 120 ticks are its own set-up: nothing is revealed.
    editor->refreshTicks = 120;
    click();
    EXPECT_EQ (value (views().monoLane_), -1);
    EXPECT_EQ (value (views().showAutomation_), 1);

    editor->refreshTicks = 121;
    click();
    EXPECT_EQ (value (views().monoLane_), 3);
    EXPECT_EQ (value (views().focusLane_), 3);
    EXPECT_EQ (value (views().showAutomation_), 0);
    EXPECT_EQ (value (views().showDeviation_), 0);

    // The same click again within a second changes nothing else, so it flips the deviation lanes.
    click();
    EXPECT_EQ (value (views().showDeviation_), 1);
    click();
    EXPECT_EQ (value (views().showDeviation_), 0);
    // More than a second later it does not.
    editor->lastMacroReveal = juce::Time::getMillisecondCounter() - 1000;
    click();
    EXPECT_EQ (value (views().showDeviation_), 0);

    // A turned knob, a double click, and targets that name no lane reveal nothing.
    views().monoLane_.setValue (-1, nullptr);
    editor->macroPanel.onMacroTouched (4, false, 1);
    editor->macroPanel.onMacroTouched (4, true, 2);
    for (const auto* target : { "", "SLIDE", "NOLANE:THRESHOLD", ":THRESHOLD" })
    {
        macro.setProperty ("target", target, nullptr);
        click();
    }
    EXPECT_EQ (value (views().monoLane_), -1);
    EXPECT_EQ (value (views().showAutomation_), 0);

    // An automation lane (lane 11 + 1 for the second) that follows the shown melodic part: shown,
    // with its deviation lanes unless the macro drives its baseline.
    views().automationTargets_[1].sequencer.setValue (0, nullptr);
    macro.setProperty ("target", "AUTOMAT2:BASELINE", nullptr);
    click();
    EXPECT_EQ (value (views().shownAutomationLane_), 12);
    EXPECT_EQ (value (views().showAutomation_), 1);
    EXPECT_EQ (value (views().showDeviation_), 0);
    macro.setProperty ("target", "AUTOMAT2:THRESHOLD", nullptr);
    click();
    EXPECT_EQ (value (views().showDeviation_), 1);
}

TEST_F (ConstructorCallbacks, ClosingTheOnlySidePanelGivesItsColumnBackAndKeepsTheGrid)
{
    open();
    editor->stopTimer();
    // So narrow that the side column only fits when the window grows for it.
    editor->setSize (520, 520);
    auto& steps = editor->rightDock.mainPanel.laneChips.stepsPanel;
    const int widthAlone = editor->getWidth();
    const int gridWidth = steps.getWidth();

    editor->showSidepanel (views().showHistory_, "history", nullptr, false);
    ASSERT_EQ (editor->rightDock.dock.getEntries().size(), 1u);
    ASSERT_GT (editor->getWidth(), widthAlone) << "the window grew for the side column";
    ASSERT_EQ (steps.getWidth(), gridWidth);

    editor->rightDock.onClosePanel ("history");
    EXPECT_EQ (newestTransaction(), named ("view-close-history-panel", ""));
    EXPECT_EQ (value (views().showHistory_), 0);
    EXPECT_EQ (editor->getWidth(), widthAlone);
    EXPECT_EQ (steps.getWidth(), gridWidth);

    // Closing one of two leaves the column, and the window, as they were.
    editor->showSidepanel (views().showHistory_, "history", nullptr, false);
    editor->showSidepanel (views().showClips_, "clips", nullptr, false);
    const int widthWithTwo = editor->getWidth();
    editor->rightDock.onClosePanel ("clips");
    EXPECT_EQ (newestTransaction(), named ("view-close-clips-panel", ""));
    EXPECT_EQ (editor->getWidth(), widthWithTwo);
    EXPECT_EQ (editor->layoutChangeDepth, 0);
}

namespace
{
/** The items of a menu as "text|id|ticked|mark", separators as "-" and headers as "#text". */
juce::StringArray callbackMenuLines (juce::PopupMenu& menu)
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.add ("-");
        else if (item.isSectionHeader)
            lines.add ("#" + item.text);
        else
        {
            const auto* mark = dynamic_cast<const ostrel::menu::MenuMark*> (item.image.get());
            lines.add (item.text + "|" + juce::String (item.itemID) + "|" + (item.isTicked ? "x" : "")
                       + "|" + juce::String (mark != nullptr ? mark->markId : -1));
        }
    }
    return lines;
}

struct CallbackMenus : ConstructorCallbacks
{
    std::vector<juce::StringArray> shown;

    /** The editor sets its own hook when it opens: this one goes in after it. */
    void watchMenus()
    {
        ostrel::menu::contextMenuHook() = [this] (juce::PopupMenu& menu, const juce::PopupMenu::Options&)
        { shown.push_back (callbackMenuLines (menu)); };
    }

    void TearDown() override
    {
        ostrel::menu::contextMenuHook() = nullptr;
        juce::PopupMenu::dismissAllActiveMenus();
        pumpAll();
    }
};
} // namespace

TEST_F (CallbackMenus, TheDockHeaderOffersExpandOnlyOnAPopupClick)
{
    open();
    editor->stopTimer();
    editor->showSidepanel (views().showHistory_, "history", nullptr, false);
    const auto& entries = editor->rightDock.dock.getEntries();
    ASSERT_EQ (entries.size(), 1u);
    watchMenus();

    editor->rightDock.onPanelMenu ({ 100, 100, 200, 20 }, entries.front().content, ostrel::menu::Trigger::contextClick);
    ASSERT_EQ (shown.size(), 1u);
    const auto& lines = shown.back();
    ASSERT_GE (lines.size(), 7);
    // "Expand " and the panel's title with the show mark (19), a separator, then the five panels.
    EXPECT_TRUE (lines[0].startsWith ("Expand " + entries.front().title + "|")) << lines[0];
    EXPECT_TRUE (lines[0].endsWith ("|19")) << lines[0];
    EXPECT_EQ (lines[1], "-");
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (lines[2 + i].startsWith (juce::StringArray { "Generator", "Clips", "History", "Manual", "Credits" }[i] + "|"))
            << lines[2 + i];

    // A plain click shows the panel items alone, with no Expand item.
    juce::PopupMenu::dismissAllActiveMenus();
    pumpAll();
    const int before = ostrel::menu::shownCount();
    editor->rightDock.onPanelMenu ({ 100, 100, 200, 20 }, entries.front().content, ostrel::menu::Trigger::click);
    EXPECT_EQ (ostrel::menu::shownCount(), before + 1);
}

TEST_F (CallbackMenus, TheFlowCellMenuAndTheReceiveCellsInputChannels)
{
    open();
    editor->stopTimer();
    watchMenus();

    // A right click on a cell: its focus item, a separator, then the strip's compact row.
    editor->flowStrip.onStageMenu ({ 300, 300 }, Gui::FlowStrip::melodic, Gui::FlowStrip::vary);
    ASSERT_EQ (shown.size(), 1u);
    ASSERT_EQ (shown[0].size(), 3);
    EXPECT_TRUE (shown[0][0].startsWith ("Show the Melodic deviation lanes|")) << shown[0][0];
    EXPECT_EQ (shown[0][1], "-");
    EXPECT_TRUE (shown[0][2].startsWith ("Compact row|")) << shown[0][2];

    // RECEIVE outside a bond: the keyboard item, then "Listen on" with Omni, the sixteen channels
    // and None, the current choice ticked (channel 5 is item 6).
    engine.channelInputNotes.store (5);
    ASSERT_TRUE (editor->flowStrip.onReceiveClick (true));
    ASSERT_EQ (shown.size(), 2u);
    const auto& lines = shown[1];
    ASSERT_GE (lines.indexOf ("#Listen on"), 0);
    const int header = lines.indexOf ("#Listen on");
    EXPECT_TRUE (lines[0].startsWith ("Show the keyboard|")) << lines[0];
    EXPECT_TRUE (lines[header + 1].startsWith ("Omni|1||")) << lines[header + 1];
    EXPECT_EQ (lines[header + 2], "-");
    for (int channel = 1; channel <= 16; ++channel)
        EXPECT_TRUE (lines[header + 2 + channel].startsWith ("Channel " + juce::String (channel) + "|" + juce::String (channel + 1) + "|"
                                                             + (channel == 5 ? "x" : "") + "|"))
            << lines[header + 2 + channel];
    EXPECT_EQ (lines[header + 19], "-");
    EXPECT_TRUE (lines[header + 20].startsWith ("None|18||")) << lines[header + 20];

    // The choices: None is -1, Omni 0, item n + 1 channel n; anything else changes nothing.
    const struct
    {
        int choice, channel;
    } choices[] = { { 18, -1 }, { 1, 0 }, { 17, 16 }, { 6, 5 }, { 0, 5 }, { 19, 5 }, { -3, 5 } };
    for (const auto& c : choices)
    {
        Gui::applyInputChannelChoice (engine, c.choice);
        EXPECT_EQ (engine.channelInputNotes.load(), c.channel) << c.choice;
        EXPECT_EQ ((int) engine.state["channelInputNotes"], c.channel) << c.choice;
        EXPECT_EQ (settings().getIntValue ("settings/input/notes/channel", 99), c.channel) << c.choice;
    }
}
