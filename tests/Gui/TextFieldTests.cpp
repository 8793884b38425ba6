#include "DockTestSupport.h"

#include "Gui/Widgets/TextField.h"
#include "Platform/Clipboard.h"

#include <gtest/gtest.h>

namespace
{
struct FakeClipboard final : ostrel::platform::Clipboard
{
    juce::String text;
    int writes = 0;
    juce::String getText() override { return text; }
    void setText (const juce::String& t) override
    {
        text = t;
        ++writes;
    }
};

struct MenuRow
{
    int id;
    juce::String text;
    bool enabled;
};

std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        rows.push_back ({ item.isSeparator ? -2 : item.itemID, item.text, item.isEnabled });
    }
    return rows;
}

struct TextFieldTest : ::testing::Test, docktest::GuiRuntime
{
    FakeClipboard clipboard;
    Gui::TextField field;

    TextFieldTest()
    {
        ostrel::platform::setClipboardForTesting (&clipboard);
        field.setBounds (0, 0, 300, 24);
    }
    ~TextFieldTest() override { ostrel::platform::setClipboardForTesting (nullptr); }

    std::vector<MenuRow> menuRows()
    {
        juce::PopupMenu menu;
        field.addPopupMenuItems (menu, nullptr);
        return rowsOf (menu);
    }
};

TEST_F (TextFieldTest, TheEditMenuFollowsWritabilitySelectionAndClipboard)
{
    using F = Gui::TextField;
    field.setText ("hello world");
    field.setHighlightedRegion ({ 0, 5 });
    clipboard.text = "x";

    auto rows = menuRows();
    ASSERT_EQ (rows.size(), 5u);
    const int ids[] = { F::cutItem, F::copyItem, F::pasteItem, F::deleteItem, F::selectAllItem };
    const char* texts[] = { "Cut", "Copy", "Paste", "Delete", "Select All" };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (rows[i].id, ids[i]);
        EXPECT_EQ (rows[i].text, texts[i]);
        EXPECT_TRUE (rows[i].enabled) << texts[i];
    }

    // Nothing highlighted, an empty clipboard: only Select All stays enabled.
    field.setHighlightedRegion ({});
    clipboard.text = {};
    rows = menuRows();
    for (auto& row : rows)
        EXPECT_EQ (row.enabled, row.id == F::selectAllItem) << row.text;

    // Read-only, or disabled through a parent: only Copy and Select All, Copy still enabled.
    juce::Component parent;
    parent.addAndMakeVisible (field);
    field.setHighlightedRegion ({ 0, 5 });
    for (int variant = 0; variant < 2; ++variant)
    {
        field.setReadOnly (variant == 0);
        parent.setEnabled (variant == 0);
        rows = menuRows();
        ASSERT_EQ (rows.size(), 2u) << "variant " << variant;
        EXPECT_EQ (rows[0].id, F::copyItem);
        EXPECT_TRUE (rows[0].enabled);
        EXPECT_EQ (rows[1].id, F::selectAllItem);
    }

    field.setText ({});
    parent.setEnabled (true);
    field.setReadOnly (false);
    rows = menuRows();
    EXPECT_FALSE (rows.back().enabled) << "Select All is disabled in an empty field";
}

TEST_F (TextFieldTest, OwnerItemsFollowASeparatorAndUnhandledIdsReachTheEditor)
{
    field.setText ("abc");
    field.onAddMenuItems = [] (juce::PopupMenu& m) { m.addItem (77, "Owner item"); };
    int offered = 0;
    field.onMenuItem = [&] (int id)
    {
        offered = id;
        return id == 77;
    };
    auto rows = menuRows();
    ASSERT_EQ (rows.size(), 7u);
    EXPECT_EQ (rows[5].id, -2);
    EXPECT_EQ (rows[6].text, "Owner item");

    field.performPopupMenuAction (77);
    EXPECT_EQ (offered, 77);

    // Refused by the owner: the editor's own handling selects everything.
    field.setHighlightedRegion ({});
    field.performPopupMenuAction (juce::StandardApplicationCommandIDs::selectAll);
    EXPECT_EQ (offered, juce::StandardApplicationCommandIDs::selectAll);
    EXPECT_EQ (field.getHighlightedRegion(), juce::Range<int> (0, 3));
}

TEST_F (TextFieldTest, CutRemovesTheTextItCopiedAndDeleteLeavesTheClipboard)
{
    field.setText ("hello world");
    field.setHighlightedRegion ({ 0, 6 });
    field.performPopupMenuAction (Gui::TextField::cutItem);
    EXPECT_EQ (clipboard.text, "hello ");
    EXPECT_EQ (field.getText(), "world");

    clipboard.text = "kept";
    field.setHighlightedRegion ({ 0, 2 });
    field.performPopupMenuAction (Gui::TextField::deleteItem);
    EXPECT_EQ (field.getText(), "rld");
    EXPECT_EQ (clipboard.text, "kept");

    // A field that turned read-only after its menu opened is not edited by the stale result.
    field.setReadOnly (true);
    field.setHighlightedRegion ({ 0, 1 });
    field.performPopupMenuAction (Gui::TextField::deleteItem);
    field.performPopupMenuAction (Gui::TextField::cutItem);
    field.performPopupMenuAction (Gui::TextField::pasteItem);
    EXPECT_EQ (field.getText(), "rld");
}

TEST_F (TextFieldTest, APasswordFieldCopiesNothing)
{
    field.setPasswordCharacter ('*');
    field.setText ("secret");
    field.selectAll();
    field.performPopupMenuAction (Gui::TextField::copyItem);
    field.performPopupMenuAction (Gui::TextField::cutItem);
    EXPECT_EQ (clipboard.writes, 0);
}

TEST_F (TextFieldTest, PastedTextIsLimitedToTheRoomLeft)
{
    // Short lines keep the editor's layout of a long text quick.
    bool multiLine = false;
    auto filler = [&multiLine] (int length)
    {
        juce::String text;
        for (int i = 0; i < length; ++i)
            text << (multiLine && i % 64 == 63 ? "\n" : "z");
        return text;
    };
    struct Case
    {
        bool multiLine;
        int existing, highlighted;
        juce::String pasted;
        juce::String expectedInserted;
    };
    const juce::String sixteen = "abcdefghijklmnop";
    const Case cases[] = {
        { false, 250, 0, sixteen, "abcdef" },                 // 256 - 250
        { false, 250, 10, sixteen + "qrst", sixteen },        // the selection gives back 10
        { false, 0, 0, "a\tb", "a b" },                       // tabs become spaces on one line
        { true, 0, 0, "a\tb", "a\tb" },                       // and stay tabs on several
        { false, 256, 0, "x", "" },                           // no room: nothing
        { true, 16380, 0, "abcdefgh", "abcd" },               // 16,384 in all on several lines
    };
    for (auto& c : cases)
    {
        multiLine = c.multiLine;
        field.setMultiLine (c.multiLine);
        field.setText (filler (c.existing));
        field.setHighlightedRegion ({ 0, c.highlighted });
        if (c.highlighted == 0)
            field.setCaretPosition (c.existing);
        clipboard.text = c.pasted;
        field.performPopupMenuAction (Gui::TextField::pasteItem);
        const auto expected = c.highlighted == 0 ? filler (c.existing) + c.expectedInserted
                                                 : c.expectedInserted + filler (c.existing).substring (c.highlighted);
        EXPECT_EQ (field.getText(), expected) << c.existing << " " << c.highlighted << " " << c.pasted;
    }
}

TEST_F (TextFieldTest, ARightClickOpensTheMenuWithoutTouchingTheSelection)
{
    juce::Component window;
    window.setBounds (50, 50, 400, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    window.addAndMakeVisible (field);
    field.setText ("hello world");
    field.setHighlightedRegion ({ 2, 7 });

    field.mouseDown (docktest::mouseEventOn (field, { 150.0f, 10.0f }, docktest::rightButton));
    field.mouseDrag (docktest::mouseEventOn (field, { 10.0f, 10.0f }, docktest::rightButton, true));
    field.mouseUp (docktest::mouseEventOn (field, { 10.0f, 10.0f }, docktest::rightButton));
    EXPECT_EQ (field.getHighlightedRegion(), juce::Range<int> (2, 7));
    juce::PopupMenu::dismissAllActiveMenus();
    docktest::pumpAll();
    EXPECT_EQ (field.getText(), "hello world") << "a dismissed menu changes nothing";
}
} // namespace
