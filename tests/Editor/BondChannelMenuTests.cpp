// The bond channel menu at a part's SEND cell: its items and what a choice does to the emit mask.

#include "EditorFixture.h"

#include "Service/Bond/BondTestSupport.h"
#include "Style/Menus.h"

using namespace editortest;

namespace
{
struct BondChannelMenu : EditorTest
{
    std::vector<juce::Array<int>> shownIds;
    std::vector<juce::String> leadingTexts;
    std::vector<juce::Rectangle<int>> targetAreas;

    /** The editor sets its own hook when it opens: this one goes in after it. */
    void watchMenus()
    {
        ostrel::menu::contextMenuHook() = [this] (juce::PopupMenu& menu, const juce::PopupMenu::Options& options)
        {
            targetAreas.push_back (options.getTargetScreenArea());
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
TEST_F (BondChannelMenu, ClaimantsAreNamedInMemberOrderWithoutControlCharacters)
{
    bondtest::ScopedGroupsFolder groups ("ostrel-bond-claims");
    open();
    ASSERT_EQ (engine.brainSync().start ("Band", 1, "Host", {}, 0), Service::BrainSync::joined);
    engine.setBondEmit (0);

    // Two other members, the first named by a process that wrote control characters into it.
    std::vector<std::unique_ptr<Service::BrainSync>> others;
    const char* names[] = { "\tBass\nPlayer\x7f", "Keys" };
    for (const auto* name : names)
    {
        others.push_back (std::make_unique<Service::BrainSync> (nullptr));
        ASSERT_EQ (others.back()->join (engine.brainSync().connection().groupId, 1, name, 0), Service::BrainSync::joined);
    }
    // Rhythm channel 10 is bit 16 x 2 + 10 - 1 = 41; melodic channel 1 is bit 16.
    const auto claim = [] (Service::BrainSync& member, std::uint64_t mask)
    {
        auto& bus = member.connection();
        ASSERT_TRUE (bus.view().setEmitMask (bus.slotIndex, bus.token, mask));
    };
    claim (*others[0], (std::uint64_t (1) << 41) | (std::uint64_t (1) << 16));
    claim (*others[1], std::uint64_t (1) << 41);

    EXPECT_EQ (editor->bondChannelClaimants (2, 10), "BassPlayer, Keys");
    EXPECT_EQ (editor->bondChannelClaimants (1, 1), "BassPlayer");
    EXPECT_EQ (editor->bondChannelClaimants (0, 1), "nobody");
    EXPECT_EQ (editor->bondChannelClaimants (2, 17), "nobody") << "no bit outside channels 1 to 16";

    for (auto& member : others)
        member->disconnect();
    engine.brainSync().disconnect();
}
TEST_F (BondChannelMenu, EachRowsMenuPointsAtItsBandOfTheSendColumn)
{
    open();
    watchMenus();
    engine.setBondEmit (0);
    // The chord part sends on a channel of its own.
    auto* chordChannel = engine.apvts.getParameter ("CHORD:CHANNEL");
    ASSERT_NE (chordChannel, nullptr);
    chordChannel->setValueNotifyingHost (chordChannel->convertTo0to1 (3.0f));
    pumpAll();
    ASSERT_FALSE (engine.partOutputChannels (0).isEmpty());
    ASSERT_FALSE (editor->flowStrip.compact);
    const auto column = editor->flowStrip.stageX (Gui::FlowStrip::send);
    ASSERT_FALSE (column.isEmpty());
    const auto origin = editor->flowStrip.getScreenPosition();

    // Bands 15 high below the 14-high header: chord on top, then melodic, then rhythm.
    const struct
    {
        Gui::FlowStrip::Row row;
        int top;
    } cases[] = { { Gui::FlowStrip::chord, 14 }, { Gui::FlowStrip::melodic, 29 }, { Gui::FlowStrip::rhythm, 44 } };
    for (const auto& c : cases)
    {
        targetAreas.clear();
        editor->showBondChannelMenu (c.row, ostrel::menu::Trigger::contextClick);
        ASSERT_EQ (targetAreas.size(), 1u) << c.row;
        EXPECT_EQ (targetAreas[0], juce::Rectangle<int> (column.getX(), c.top, column.getWidth(), 15) + origin) << c.row;
        juce::PopupMenu::dismissAllActiveMenus();
        pumpAll();
    }
}
} // namespace
