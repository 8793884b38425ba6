// The time signature item: its text and holds, its menu, one undo step per real change, the
// trigger of right and left clicks, and a hidden item.

#include "Gui/ComponentProperties.h"
#include "Gui/Toolbars/Top/TimeSignatureToolbarItem.h"
#include "GuiTestRuntime.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct TimeSignatureTest : ::testing::Test
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    Gui::TimeSignatureToolbarItem item { 19, engine };

    juce::String undoName() { return engine.undoManager.getUndoDescription().upToFirstOccurrenceOf ("|", false, false); }
};
} // namespace

TEST_F (TimeSignatureTest, ShowsTheHostSignatureWithItsHolds)
{
    engine.state.setProperty ("timeSigNumerator", 7, nullptr);
    engine.state.setProperty ("timeSigDenominator", 8, nullptr);
    item.refresh();
    EXPECT_EQ (item.signatureButton.getButtonText(), "7/8");
    EXPECT_EQ (Gui::readLinesProperty (&item.signatureButton, "ostrelHolds", nullptr),
               juce::StringArray ("7/8", "from the host"));

    // The ticked row of the menu is the one shown.
    const auto menu = item.buildMenu();
    int ticked = 0, rows = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        ++rows;
        if (it.getItem().isTicked)
            ticked = it.getItem().itemID;
    }
    EXPECT_EQ (rows, 13);
    EXPECT_EQ (ticked, 10);
}

TEST_F (TimeSignatureTest, AHostAtSevenEightIsShownAfterItsFirstBlock)
{
    struct SevenEight final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (120.0);
            info.setTimeSignature (TimeSignature { 7, 8 });
            info.setPpqPosition (0.0);
            info.setPpqPositionOfLastBarStart (0.0);
            info.setIsPlaying (false);
            return info;
        }
    } head;
    processor->setPlayHead (&head);
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    processor->processBlock (audio, midi);
    // The engine's message-thread tick takes the host's signature into the state; the item's own
    // timer shows it.
    for (int tries = 0; tries < 1000 && item.signatureButton.getButtonText() != "7/8"; ++tries)
    {
        guitest::pumpAll();
        juce::Thread::sleep (5);
    }
    EXPECT_EQ (item.signatureButton.getButtonText(), "7/8");
    EXPECT_EQ (Gui::readLinesProperty (&item.signatureButton, "ostrelHolds", nullptr),
               juce::StringArray ("7/8", "from the host"));
    processor->setPlayHead (nullptr);
    processor->releaseResources();
}

TEST_F (TimeSignatureTest, OneUndoStepPerChange)
{
    engine.applyStandaloneTimeSignature_ (4, 4);
    const auto before = undoName();

    item.handleChoice (10); // 7/8
    EXPECT_EQ (engine.standaloneNumerator, 7);
    EXPECT_EQ (engine.standaloneDenominator, 8);
    EXPECT_EQ (undoName(), "tempo-time-signature");
    EXPECT_TRUE (engine.undoManager.getUndoDescription().contains ("7/8")) << engine.undoManager.getUndoDescription();

    const auto steps = engine.undoManager.getNumActionsInCurrentTransaction();
    item.handleChoice (10); // the same again: nothing new
    EXPECT_EQ (engine.undoManager.getNumActionsInCurrentTransaction(), steps);

    engine.undoManager.undo();
    EXPECT_EQ (engine.standaloneNumerator, 4);
    EXPECT_EQ (engine.standaloneDenominator, 4);
    EXPECT_EQ (undoName(), before);

    item.handleChoice (0);  // dismissed
    item.handleChoice (14); // no such row
    EXPECT_EQ (engine.standaloneNumerator, 4);
}

TEST_F (TimeSignatureTest, RightClickOpensAsContextMenuOnce)
{
    auto* opener = Gui::contextOpenerFor (item.signatureButton);
    ASSERT_NE (opener, nullptr);
    opener->open();
    EXPECT_EQ (item.lastTrigger, 1);
    juce::PopupMenu::dismissAllActiveMenus();
    item.signatureButton.triggerClick();
    guitest::pumpUntil ([this] { return item.lastTrigger == 0; });
    EXPECT_EQ (item.lastTrigger, 0);
    juce::PopupMenu::dismissAllActiveMenus();
}

TEST_F (TimeSignatureTest, AHiddenItemTakesNoPlace)
{
    int p = 1, mn = 1, mx = 1;
    item.getToolbarItemSizes (40, false, p, mn, mx);
    EXPECT_GE (p, 46);
    EXPECT_GE (mn, 40);
    item.hidden = true;
    item.getToolbarItemSizes (40, false, p, mn, mx);
    EXPECT_EQ (p + mn + mx, 0);
}
