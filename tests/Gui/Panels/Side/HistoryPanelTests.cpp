// The history panel: rows built from the undo history, jumps back and forward, the summary and
// age texts, the hidden view changes, and the painted rows.

#include "GuiTestRuntime.h"
#include "OstrelProcessor.h"
#include "Gui/Panels/Side/HistoryPanel.h"
#include "Utility/TransactionLabels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
struct HistoryPanelTest : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    std::unique_ptr<Gui::HistoryPanel> panel;

    HistoryPanelTest()
    {
        guitest::pumpAll();
        engine.undoManager.clearHistory();
    }
    ~HistoryPanelTest() override
    {
        panel.reset();
        processor.reset();
    }

    Gui::HistoryPanel& openPanel()
    {
        panel = std::make_unique<Gui::HistoryPanel> (engine);
        panel->setBounds (0, 0, 300, 400);
        panel->addToDesktop (0);
        panel->setVisible (true);
        panel->rebuild();
        return *panel;
    }

    /** One named change of a test property, as an edit command makes it. */
    void change (const juce::String& name, const juce::String& detail, int value)
    {
        engine.undoManager.beginNamedTransaction (name, detail);
        engine.state.setProperty ("historyTestValue", value, &engine.undoManager);
    }

    int stored() { return (int) engine.state.getProperty ("historyTestValue", 0); }

    juce::StringArray labels()
    {
        juce::StringArray texts;
        for (int row : panel->rows)
            texts.add (panel->entries[(size_t) row].label);
        return texts;
    }
};

TEST_F (HistoryPanelTest, EmptyHistoryShowsStartAsCurrent)
{
    auto& p = openPanel();
    EXPECT_EQ (labels(), juce::StringArray ("Start"));
    EXPECT_EQ (p.currentRow, 0);
    EXPECT_EQ (p.summaryText(), "nothing to undo yet");
}

TEST_F (HistoryPanelTest, RowsJumpsAndSummary)
{
    change ("rhythm-edit", "Kick", 1);
    change ("view-toggle-history-panel", "on", 2);
    change ("melodic-dice", "", 3);
    engine.undoManager.sealPendingTransaction();
    auto& p = openPanel();

    // Edits only: the view change is hidden, but positions still count it.
    EXPECT_EQ (labels(), juce::StringArray ({ "Melodic: roll the dice", "Rhythm: edit trig Kick", "Start" }));
    EXPECT_EQ (p.currentRow, 0);
    EXPECT_EQ (p.entries[(size_t) p.rows[1]].position, -2);
    EXPECT_EQ (p.entries[(size_t) p.rows[0]].countText, "1 edit");
    EXPECT_TRUE (p.summaryText().startsWith ("3 changes  "));

    p.jumpTo (1); // the row below the hidden view change undoes it as well
    EXPECT_EQ (stored(), 1);
    EXPECT_EQ (engine.undoManager.getRedoDescriptions().size(), 2);
    EXPECT_EQ (labels(), juce::StringArray ({ "Melodic: roll the dice", "Rhythm: edit trig Kick", "Start" }));
    EXPECT_EQ (p.currentRow, 1);
    EXPECT_TRUE (p.summaryText().startsWith ("1 change, 2 undone  "));

    p.setShowAll (true);
    EXPECT_EQ (labels(), juce::StringArray ({ "Melodic: roll the dice", "View: History panel on", "Rhythm: edit trig Kick", "Start" }));
    EXPECT_EQ (p.entries[(size_t) p.rows[0]].position, 2);
    EXPECT_EQ (p.entries[(size_t) p.rows[1]].position, 1);
    EXPECT_EQ (p.currentRow, 2);

    p.jumpTo (1); // position +1: one redo
    EXPECT_EQ (stored(), 2);
    p.jumpTo (1); // the current row: nothing changes
    EXPECT_EQ (stored(), 2);
    p.jumpTo (3); // "Start" undoes everything
    EXPECT_EQ (stored(), 0);
    EXPECT_EQ (p.currentRow, 3);
    EXPECT_TRUE (p.summaryText().startsWith ("0 changes, 3 undone  "));
    p.jumpTo (0);
    EXPECT_EQ (stored(), 3);
    p.jumpTo (7); // beyond the rows
    p.jumpTo (-1);
    EXPECT_EQ (stored(), 3);
}

TEST_F (HistoryPanelTest, JumpNamesTheLastTransactionUndone)
{
    change ("rhythm-edit", "", 1);
    change ("tempo-set", "", 2);
    change ("melodic-dice", "", 3);
    change ("melodic-shift", "", 4);
    engine.undoManager.sealPendingTransaction();
    auto& p = openPanel();
    p.jumpTo (3); // three steps back
    EXPECT_EQ (stored(), 1);
    // The three undone steps wait for redo, the furthest being the second change.
    const auto redo = engine.undoManager.getRedoDescriptions();
    ASSERT_EQ (redo.size(), 3);
    EXPECT_EQ (ostrel::decodeTransactionName (redo[0]).name, "tempo-set");
    EXPECT_EQ (ostrel::decodeTransactionName (redo[2]).name, "melodic-shift");
}

TEST_F (HistoryPanelTest, OpenTransactionShowsItsLiveCountAndIsSealedBeforeAJump)
{
    change ("rhythm-edit", "", 1);
    engine.undoManager.sealPendingTransaction();
    change ("melodic-edit", "", 2);
    engine.state.setProperty ("historyTestOther", 5, &engine.undoManager);
    auto& p = openPanel();
    EXPECT_EQ (p.entries[(size_t) p.rows[0]].countText, "2 edits");
    p.jumpTo (1);
    EXPECT_EQ (stored(), 1);
    const auto undone = ostrel::decodeTransactionName (engine.undoManager.getRedoDescriptions()[0]);
    EXPECT_EQ (undone.name, "melodic-edit");
    EXPECT_EQ (undone.actionCount, 2);
}

TEST_F (HistoryPanelTest, AgeTexts)
{
    const std::int64_t now = 10'000'000;
    const std::pair<std::int64_t, const char*> cases[] = {
        { 0, "" },           { 1'999, "now" },     { 2'000, "2s" },  { 59'999, "59s" }, { 60'000, "1m" },
        { 3'599'999, "59m" }, { 3'600'000, "1h" }, { -5'000, "now" }, { 7'300'000, "2h" },
    };
    for (const auto& [age, text] : cases)
        EXPECT_EQ (Gui::ageText (age == 0 ? 0 : now - age, now), text) << age;
    EXPECT_EQ (Gui::ageText (-3, now), "");
}

TEST_F (HistoryPanelTest, LayoutAndPaintedRows)
{
    for (int i = 1; i <= 3; ++i)
        change ("rhythm-edit", "", i);
    engine.undoManager.sealPendingTransaction();
    auto& p = openPanel();
    p.jumpTo (1);
    // Wide panel: the buttons at W - 100 and W - 55, 46 and 47 wide and 20 high.
    EXPECT_EQ (p.editsButton.getBounds(), juce::Rectangle<int> (200, 7, 46, 20));
    EXPECT_EQ (p.allButton.getBounds(), juce::Rectangle<int> (245, 7, 47, 20));
    EXPECT_EQ (p.viewport.getBounds(), juce::Rectangle<int> (8, 34, 284, 328));
    EXPECT_EQ (p.body.getHeight(), 4 * 22 + 4);

    const auto image = p.body.createComponentSnapshot (p.body.getLocalBounds(), true, 1.0f);
    // Rows start 2 px down at a pitch of 22: the current row (index 1) is filled #262626.
    EXPECT_EQ (image.getPixelAt (60, 2 + 22 + 3).withAlpha ((juce::uint8) 255), juce::Colour (0xff262626));
    // Its LED sits at (8, y + 8, 6, 6).
    EXPECT_NE (image.getPixelAt (11, 2 + 22 + 11), juce::Colour (0xff262626));
    // Other rows keep no fill.
    EXPECT_EQ (image.getPixelAt (60, 2 + 3).getAlpha(), 0);
}
TEST_F (HistoryPanelTest, HoverShowsTheCutTextInFullThenTheRowsValuesUnderNoTitle)
{
    // A detail too long for the label cell, and a value list of two lines.
    const juce::String detail = "voice Kick, step 5, velocity and length and swing";
    const juce::StringArray values { "velocity 96", "length 1/16" };
    engine.undoManager.beginNamedTransaction ("rhythm-edit", ostrel::encodeTransactionValues (detail, values));
    engine.state.setProperty ("historyTestValue", 1, &engine.undoManager);
    engine.undoManager.sealPendingTransaction();
    auto& p = openPanel();
    p.resized();

    // A 300 px panel: viewport 284 wide, Body 272; label cell from x 48, 132 wide, row 0 from y 2.
    ASSERT_EQ (p.body.getWidth(), 272);
    juce::Image image (juce::Image::ARGB, p.body.getWidth(), p.body.getHeight(), true);
    {
        juce::Graphics g (image);
        p.body.paint (g);
    }

    const auto onLabel = p.hoverInfo ({ 60, 13 });
    EXPECT_TRUE (onLabel.title.isEmpty());
    juce::StringArray lines ("Rhythm: edit trig " + detail);
    lines.addArray (values);
    EXPECT_EQ (onLabel.holds, lines);
    EXPECT_EQ (onLabel.anchor, juce::Rectangle<int> (48, 2, 132, 22));

    // On the age ("now" fits its cell): the values alone, anchored to the row.
    const auto onRow = p.hoverInfo ({ 250, 13 });
    EXPECT_TRUE (onRow.title.isEmpty());
    EXPECT_EQ (onRow.holds, values);
    EXPECT_EQ (onRow.anchor, juce::Rectangle<int> (0, 2, 272, 22));

    // (y - 2) / 22 rounds toward zero: 19 px above the Body still reads row 0, 20 px reads none.
    EXPECT_EQ (p.hoverInfo ({ 250, -19 }).holds, values);
    EXPECT_TRUE (p.hoverInfo ({ 250, -20 }).holds.isEmpty());
    // "Start" (row 1) has no values and an uncut label: no lines.
    EXPECT_TRUE (p.hoverInfo ({ 250, 2 + 22 + 5 }).holds.isEmpty());
    EXPECT_TRUE (p.hoverInfo ({ 250, 2 + 44 + 5 }).holds.isEmpty());
}
} // namespace

TEST_F (HistoryPanelTest, KeysMoveTheFocusRowScrollToItAndJump)
{
    for (int i = 1; i <= 12; ++i)
        change ("rhythm-edit", "", i);
    engine.undoManager.sealPendingTransaction();
    auto& p = openPanel();
    p.setBounds (0, 0, 300, 120); // a short panel, so that the keys scroll
    p.resized();
    ASSERT_EQ (p.rows.size(), 13u); // twelve changes, newest first, then "Start"
    ASSERT_EQ (p.focusRow, -1);
    auto& body = p.body;
    const auto press = [&body] (int key, int modifiers = 0) { return body.keyPressed (juce::KeyPress (key, modifiers, 0)); };
    // The focused row's top stands in the middle of the view, as far as the list allows.
    const auto scrolledTo = [&] (int row)
    {
        const int view = p.viewport.getHeight();
        return juce::jlimit (0, juce::jmax (body.getHeight() - view, 0), 22 * row + 2 - view / 2);
    };

    struct Row
    {
        const char* what;
        int key, modifiers, focus, stored;
    };
    const Row rows[] = {
        { "down from no focus: the second row", juce::KeyPress::downKey, 0, 1, 12 },
        { "up", juce::KeyPress::upKey, 0, 0, 12 },
        { "up at the top stays", juce::KeyPress::upKey, 0, 0, 12 },
        { "down", juce::KeyPress::downKey, 0, 1, 12 },
        { "down", juce::KeyPress::downKey, 0, 2, 12 },
        { "down", juce::KeyPress::downKey, 0, 3, 12 },
        { "return jumps to the focused row: three steps back", juce::KeyPress::returnKey, 0, 3, 9 },
        { "shift-down is not the panel's", juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 3, 9 },
        { "ctrl-return is not the panel's", juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 3, 9 },
        { "alt-up is not the panel's", juce::KeyPress::upKey, juce::ModifierKeys::altModifier, 3, 9 },
        { "up", juce::KeyPress::upKey, 0, 2, 9 },
        { "space jumps forward again", juce::KeyPress::spaceKey, 0, 2, 10 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        EXPECT_EQ (press (row.key, row.modifiers), row.modifiers == 0);
        EXPECT_EQ (p.focusRow, row.focus);
        EXPECT_EQ (stored(), row.stored);
        if (row.key == juce::KeyPress::upKey || row.key == juce::KeyPress::downKey)
            if (row.modifiers == 0)
                EXPECT_EQ (p.viewport.getViewPositionY(), scrolledTo (row.focus));
    }

    // Down to the end stops at "Start", where a jump undoes everything.
    for (int i = 0; i < 20; ++i)
        press (juce::KeyPress::downKey);
    EXPECT_EQ (p.focusRow, 12);
    EXPECT_EQ (p.viewport.getViewPositionY(), scrolledTo (12));
    EXPECT_GT (p.viewport.getViewPositionY(), 0);
    press (juce::KeyPress::returnKey);
    EXPECT_EQ (stored(), 0);

    // Escape is the panel's too, and changes nothing in the history.
    EXPECT_TRUE (press (juce::KeyPress::escapeKey));
    EXPECT_EQ (stored(), 0);
    EXPECT_FALSE (press ('x'));
}
