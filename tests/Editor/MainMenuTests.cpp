// The top toolbar's main menu with the real editor behind it: every item's place, text and id
// (a command id or a result id), and what the phrase target's results do. Expected ids are the
// menu's table, typed here.

#include "EditorFixture.h"

#include <map>

using namespace editortest;

namespace
{
struct MainMenu : EditorTest
{
    /** Every item of the menu and its submenus by its path ("View/Macros"), with its id; a
        separator is not listed. */
    static void collect (const juce::PopupMenu& menu, const juce::String& path, std::map<juce::String, int>& items,
                         juce::StringArray& order)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                continue;
            const auto name = path + item.text;
            order.add (name);
            if (item.subMenu != nullptr)
                collect (*item.subMenu, name + "/", items, order);
            else
                items[name] = item.itemID;
        }
    }
};
} // namespace

TEST_F (MainMenu, EveryItemCarriesItsCommandOrResultId)
{
    open();
    auto& factory = editor->topToolbarFactory;
    const auto menu = factory.buildMainMenu();
    std::map<juce::String, int> items;
    juce::StringArray order;
    collect (menu, {}, items, order);

    const std::pair<const char*, int> expected[] = {
        { "Preset/New", 8241 },
        { "Preset/Save...", 8199 },
        { "Preset/Delete...", 8200 },
        { "Edit/Undo", 8195 },
        { "Edit/Redo", 8196 },
        { "Edit/Copy", 8193 },
        { "Edit/Paste/Preset", 8194 },
        { "Edit/Paste/Current Pattern", 8197 },
        { "Edit/Paste/Target Phrase", 8198 },
        { "Phrase/New", 8247 },
        { "Phrase/Generate A", 35 },
        { "Phrase/Generate B", 36 },
        { "Phrase/Generate A+B", 37 },
        { "Phrase/Generate Target", 8240 },
        { "Phrase/Double the Steps", 8243 },
        { "Phrase/Halve the Steps", 8244 },
        { "Phrase/Cleanup...", 12 },
        { "View/Chord", 8296 },
        { "View/Melodic", 8297 },
        { "View/Rhythm", 8298 },
        { "View/Editor", 8224 },
        { "View/Automation", 8226 },
        { "View/Cycle Melodic/Rhythm/Chord", 8236 },
        { "View/Macros", 8227 },
        { "View/Aspects", 8225 },
        { "View/Deviation", 8228 },
        { "View/Gutter", 8229 },
        { "View/Keyboard", 8230 },
        { "View/Flow", 8294 },
        { "Rhythm/Hide All Empty", 57 },
        { "Rhythm/Hide All Untrained", 58 },
        { "Rhythm/Hide All Unused", 59 },
        { "Rhythm/Show All", 60 },
        { "Rhythm/Clear all Triggers", 65 },
        { "Chord/Melodic Scale Source/Local", 10200 },
        { "Chord/Melodic Scale Source/Chord", 10201 },
        { "Chord/Melodic Scale Source/Chord Loose", 10202 },
        { "Chord/Generate Source/Algorithmic", 10210 },
        { "Chord/Generate Source/Trained", 10211 },
        { "Settings...", 8257 },
        { "About", 52 },
    };
    for (const auto& [path, id] : expected)
    {
        const auto found = items.find (path);
        ASSERT_NE (found, items.end()) << path << "\nthe menu holds:\n" << order.joinIntoString ("\n");
        EXPECT_EQ (found->second, id) << path;
    }

    // The six note maps are results 23 to 28 in their table's order.
    int maps = 0;
    for (const auto& [path, id] : items)
        if (path.startsWith ("Rhythm/Maps/"))
        {
            ++maps;
            EXPECT_GE (id, 23) << path;
            EXPECT_LE (id, 28) << path;
        }
    EXPECT_EQ (maps, 6);

    // The top level, in order.
    juce::StringArray top;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            top.add (it.getItem().text);
    EXPECT_EQ (top.joinIntoString ("|"), "Preset|Edit|Phrase|View|Rhythm|Chord|Settings...|Tutorial|About");
}

TEST_F (MainMenu, TheGenerateItemsSetThePhraseTargetAndTickIt)
{
    open();
    auto& factory = editor->topToolbarFactory;
    const auto tickedTarget = [&factory]
    {
        juce::String ticked;
        const auto menu = factory.buildMainMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Phrase")
                for (juce::PopupMenu::MenuItemIterator inPhrase (*it.getItem().subMenu); inPhrase.next();)
                    if (inPhrase.getItem().isTicked)
                        ticked << inPhrase.getItem().text;
        return ticked;
    };
    engine.patternTarget = 0;
    EXPECT_EQ (tickedTarget(), "Generate A");
    const std::pair<int, const char*> results[] = { { 36, "Generate B" }, { 37, "Generate A+B" }, { 35, "Generate A" } };
    int target = 1;
    for (const auto& [result, text] : results)
    {
        factory.handleMainMenuResult (result);
        EXPECT_EQ (engine.patternTarget, target % 3) << result;
        EXPECT_EQ (settings().getIntValue ("pattern/target", -1), target % 3) << result;
        EXPECT_EQ (tickedTarget(), text);
        ++target;
    }
}
