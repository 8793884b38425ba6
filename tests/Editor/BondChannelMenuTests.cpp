// The bond channel menu at a part's SEND cell: its items and what a choice does to the emit mask.

#include "EditorFixture.h"

#include "Style/Menus.h"

using namespace editortest;

namespace
{
struct BondChannelMenu : EditorTest
{
    std::vector<juce::Array<int>> shownIds;
    std::vector<juce::String> leadingTexts;

    /** The editor sets its own hook when it opens: this one goes in after it. */
    void watchMenus()
    {
        ostrel::menu::contextMenuHook() = [this] (juce::PopupMenu& menu, const juce::PopupMenu::Options&)
        {
            juce::Array<int> ids;
            juce::String first;
            bool seen = false;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();
                if (! seen && ! item.isSeparator && ! item.isSectionHeader)
                {
                    first = item.text;
                    seen = true;
                }
                if (item.itemID >= 500 && item.itemID <= 547)
                    ids.add (item.itemID);
            }
            shownIds.push_back (ids);
            leadingTexts.push_back (first);
        };
    }

    void TearDown() override
    {
        ostrel::menu::contextMenuHook() = nullptr;
        juce::PopupMenu::dismissAllActiveMenus();
        pumpAll();
    }
};

TEST_F (BondChannelMenu, AChoiceInvertsItsBitOfTheEmitMaskUnlessTheMenuOnlyInformed)
{
    open();
    engine.setBondEmit (0);
    const struct
    {
        int result;
        bool followed;
        std::uint64_t mask; // after the choice
    } cases[] = {
        { 516, false, std::uint64_t (1) << 16 },  // melodic channel 1
        { 516, true, std::uint64_t (1) << 16 },   // built while following: nothing
        { 500, false, (std::uint64_t (1) << 16) | 1u }, // chord channel 1
        { 547, false, (std::uint64_t (1) << 16) | 1u | (std::uint64_t (1) << 47) }, // rhythm channel 16
        { 516, false, 1u | (std::uint64_t (1) << 47) },
        { 0, false, 1u | (std::uint64_t (1) << 47) },
        { 499, false, 1u | (std::uint64_t (1) << 47) },
        { 548, false, 1u | (std::uint64_t (1) << 47) },
    };
    for (const auto& c : cases)
    {
        OstrelEditor::bondChannelMenuResult (engine, c.result, c.followed);
        EXPECT_EQ (engine.bondEmitMask(), c.mask) << c.result << (c.followed ? " followed" : "");
    }
}

TEST_F (BondChannelMenu, ListsThePartsChannelsAfterTheFocusItemAndNothingForAClaimedSingleChannel)
{
    open();
    watchMenus();
    engine.setBondEmit (0);
    const auto channels = engine.partOutputChannels (2);
    ASSERT_FALSE (channels.isEmpty());

    editor->showBondChannelMenu (1, ostrel::menu::Trigger::contextClick);
    ASSERT_EQ (shownIds.size(), 1u);
    juce::Array<int> expected;
    for (const int c : channels)
        expected.add (532 + c - 1); // rhythm is the engine's part 2: 500 + 16 x 2 + channel - 1
    EXPECT_EQ (shownIds[0], expected);
    // A context click puts the SEND cell's focus item first.
    EXPECT_EQ (leadingTexts[0], "Open the Clips panel");
    juce::PopupMenu::dismissAllActiveMenus();
    pumpAll();

    if (channels.size() == 1)
    {
        engine.setBondEmit (std::uint64_t (1) << (32 + channels[0] - 1));
        editor->showBondChannelMenu (1, ostrel::menu::Trigger::contextClick);
        EXPECT_EQ (shownIds.size(), 1u) << "a single channel already claimed leaves nothing to choose";
    }
}
} // namespace
