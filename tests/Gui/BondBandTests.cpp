// The bond band and track band (layout, Director texts, text colour on the track's colour, the
// preferred size, the strip's RECEIVE and SEND cells) and the channel menus they share with the
// editor (bond channel items, the incoming-notes channel menu and its choice).

#include "BondGuiSupport.h"
#include "DockTestSupport.h"

#include "Gui/Bond/BondBand.h"
#include "Gui/Bond/BondMenu.h"
#include "Gui/Bond/ChannelMenus.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Style/Menus.h"

using bondgui::chordField;
using bondgui::melodicField;
using bondgui::rhythmField;

namespace
{
struct BondBand : bondgui::BondInstance, docktest::GuiRuntime
{
    ~BondBand() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        docktest::pumpAll();
    }

    /** Makes another member of the bond seen alive by this instance (its heartbeat moved). */
    void proveAlive (Service::BrainSync& member)
    {
        engine.brainSync().timerCallback();
        member.timerCallback();
        engine.brainSync().timerCallback();
    }
};

struct ChannelMenus : bondgui::BondInstance
{
};

juce::StringArray describeRows (const juce::PopupMenu& menu)
{
    juce::StringArray rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        rows.add (item.isSeparator ? juce::String ("---")
                                   : (item.isSectionHeader ? "# " + item.text
                                                           : juce::String (item.itemID) + " " + item.text + (item.isTicked ? " [x]" : "")
                                                                 + (item.isEnabled ? "" : " (off)")));
    }
    return rows;
}
} // namespace

TEST_F (BondBand, TheStripSitsUnderTheTrackBandWithAGapAndTurnsCompactWhenShort)
{
    Gui::BondBand band (engine);
    const auto [m1, m2] = Gui::bondBandMetrics();
    ASSERT_EQ (m1, 28);

    struct Case
    {
        int height;
        int gap;      // above the strip
        int strip;    // its height
        bool compact;
    };
    const int halfM2 = m2 / 2;
    const Case cases[] = {
        // 100: 86 below the track band, a gap of min(52, m2 / 2), the rest (62 or more) normal.
        { 100, std::min (52, halfM2), std::min (86 - std::min (52, halfM2), 62), 86 - std::min (52, halfM2) < 62 },
        { 48, 0, 34, true },  // 34 left: no gap, one row
        { 40, 0, 26, true },  // less room than a compact strip: what there is
        { 49, 1, 34, true },  // 35 left: a gap of 1
        { 14, 0, 0, true },   // the track band alone
        { 200, halfM2, 62, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        band.setBounds (0, 0, 600, c.height);
        EXPECT_EQ (band.trackBand.getBounds(), juce::Rectangle<int> (0, 0, 600, std::min (c.height, 14)));
        EXPECT_EQ (band.strip.getBounds(), juce::Rectangle<int> (20, 14 + c.gap, 560, c.strip));
        EXPECT_EQ (band.strip.compact, c.compact);
    }

    band.setBounds (0, 0, 30, 100);
    EXPECT_EQ (band.strip.getWidth(), 0) << "never a negative width";
}

TEST_F (BondBand, TheDirectorTextNamesWhoLeads)
{
    Gui::BondTrackBand trackBand (engine);
    EXPECT_EQ (trackBand.shownDirectorText(), "No Director in this bond");

    startBond ("Band", rhythmField);
    trackBand.refresh();
    EXPECT_EQ (trackBand.shownDirectorText(), "Director: me") << "alone, this member leads by age";

    // Another member directs: named by its track, else its instance, else "another track".
    addMembers (1, "Bitwig");
    auto& other = *others.back();
    auto& bus = other.connection();
    bus.view().setDirector (bus.slotIndex, bus.token, true);
    bus.view().setClaim (bus.slotIndex, bus.token, 5);
    proveAlive (other);

    struct Case
    {
        const char* trackName;
        const char* expected;
    };
    const Case cases[] = { { "Bass", "Director: Bass" }, { "", "Director: Bitwig" } };
    for (const auto& c : cases)
    {
        bus.view().setTrackName (bus.slotIndex, bus.token, c.trackName);
        trackBand.refresh();
        EXPECT_EQ (trackBand.shownDirectorText(), juce::String (c.expected));
    }

    addMembers (1, "");
    auto& anonymous = *others.back();
    auto& anonymousBus = anonymous.connection();
    anonymousBus.view().setDirector (anonymousBus.slotIndex, anonymousBus.token, true);
    anonymousBus.view().setClaim (anonymousBus.slotIndex, anonymousBus.token, 9);
    proveAlive (anonymous);
    trackBand.refresh();
    EXPECT_EQ (trackBand.shownDirectorText(), "Director: another track");

    // The host's track name, shown printable.
    processor->applyTrackProperties ({ juce::String ("Keys\n\x01"), std::nullopt });
    trackBand.refresh();
    EXPECT_EQ (trackBand.shownTrackName(), "Keys");
}

TEST (BondTrackBandColour, TextIsBlackOnALightTrackAndWhiteOnADarkOne)
{
    struct Case
    {
        juce::uint32 track;
        juce::uint32 text;
    };
    // Brightness sqrt(0.241 r^2 + 0.691 g^2 + 0.068 b^2), worked by hand; above 0.5 takes black.
    const Case cases[] = {
        { 0xffffffff, 0xff000000 }, // 1.0
        { 0xff202020, 0xffffffff }, // 0.125
        { 0xff00ff00, 0xff000000 }, // green: 0.831
        { 0xff0000ff, 0xffffffff }, // blue: 0.261
        { 0xffff0000, 0xffffffff }, // red: 0.491
        { 0xff808080, 0xff000000 }, // grey 128: 0.502, a shade above half
        { 0xff7f7f7f, 0xffffffff }, // grey 127: 0.498
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::BondTrackBand::textColourOn (juce::Colour (c.track)).getARGB(), c.text) << juce::String::toHexString ((int) c.track);
}

TEST_F (BondBand, ThePreferredSizeIsReportedOnlyWhenItChanges)
{
    Gui::BondBand band (engine);
    int calls = 0;
    band.onPreferredSizeChanged = [&calls] { ++calls; };
    const auto [m1, m2] = Gui::bondBandMetrics();

    band.update();
    band.update();
    EXPECT_EQ (calls, 0) << "the constructor's update already stored the size";
    EXPECT_EQ (band.preferredSize(), juce::Point<int> (m1 + band.strip.contentWidth() + 12, m2 + 82));

    // The strip's content widens when its layout changes to the compact one.
    const auto before = band.preferredSize();
    band.setBounds (0, 0, 600, 40);
    band.update();
    EXPECT_NE (band.preferredSize(), before);
    EXPECT_EQ (calls, 1);
    band.update();
    EXPECT_EQ (calls, 1);
}

TEST_F (BondBand, TheBandFollowsTheRoleAndEmitMaskIntoTheStrip)
{
    startBond ("Band", chordField | rhythmField);
    Gui::BondBand band (engine);
    EXPECT_EQ (band.strip.bondRole, 5);
    EXPECT_EQ (band.strip.emitMask, chordField | rhythmField);

    engine.setBondEmit (melodicField);
    band.update();
    EXPECT_EQ (band.strip.bondRole, 2);
    EXPECT_EQ (band.strip.emitMask, melodicField);
}

TEST_F (BondBand, SendCellsOpenTheBondChannelMenuOnlyInABondAndReceiveAlwaysOpensTheInputMenu)
{
    Gui::BondBand band (engine);
    band.setBounds (0, 0, 700, 100);
    band.addToDesktop (0);

    ASSERT_TRUE (band.strip.onSendClick);
    ASSERT_TRUE (band.strip.onReceiveClick);
    EXPECT_FALSE (band.strip.onSendClick (Gui::FlowStrip::melodic, false)) << "outside a bond the strip keeps the click";
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    EXPECT_TRUE (band.strip.onReceiveClick (false));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the input channel menu was shown";
    docktest::pumpAll();

    startBond ("Band", melodicField);
    EXPECT_TRUE (band.strip.onSendClick (Gui::FlowStrip::melodic, false));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "two melodic channels to choose from";
    docktest::pumpAll();

    // A part whose one channel this instance already claims has nothing to choose.
    engine.setBondEmit (~0ull);
    const auto chordChannels = engine.partOutputChannels (0);
    if (chordChannels.size() == 1)
    {
        EXPECT_TRUE (band.strip.onSendClick (Gui::FlowStrip::chord, false));
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "nothing to choose, no menu";
    }
    band.removeFromDesktop();
}

TEST_F (BondBand, TheHoverProviderNamesTheCellUnderThePoint)
{
    Gui::BondBand band (engine);
    band.setBounds (0, 0, 700, 100);
    auto& strip = band.strip;

    const auto send = strip.cellArea (Gui::FlowStrip::rhythm, Gui::FlowStrip::send);
    ASSERT_FALSE (send.isEmpty());
    EXPECT_EQ (send.getY(), 14 + 2 * 15) << "rhythm is the third band";
    EXPECT_EQ (strip.cellArea (Gui::FlowStrip::chord, Gui::FlowStrip::send).getY(), 14) << "chord is the top band";

    const auto info = band.hoverInfoAt (send.getCentre());
    EXPECT_EQ (info.title, "Send");
    EXPECT_EQ (info.anchor, send);

    const auto receive = strip.cellArea (Gui::FlowStrip::chord, Gui::FlowStrip::receive);
    EXPECT_EQ (receive.getY(), 14);
    EXPECT_EQ (receive.getHeight(), 45) << "RECEIVE spans the three rows";
    // The title, a line break and the stage's help: no notes arrived, nothing strays.
    EXPECT_EQ (band.hoverInfoAt (receive.getCentre()).title,
               "Receive\nNotes you play come in here. The light shows arrivals, not which player uses them - Ostrel decides "
               "that from the notes themselves.");

    EXPECT_TRUE (band.hoverInfoAt ({ 1, 1 }).title.isEmpty()) << "the header band is no cell";
}

TEST_F (ChannelMenus, BondChannelItemsNameTheChannelAndTheMelodicDevice)
{
    const juce::Colour deviceA (0xffff0000u), deviceB (0xff6c6cffu);

    struct Case
    {
        int channelA, distributeA, channelB, distributeB;
        int part, channel;
        const char* suffix;
        const char* text;
        int id;
        juce::Colour colour;
    };
    const Case cases[] = {
        // Device A on channel 3 spread over three channels at random (setting 17): channel 4.
        { 3, 17, 9, 0, 1, 4, "", "Ch 4 RA", 519, deviceA },
        { 3, 17, 9, 0, 1, 9, "", "Ch 9", 524, deviceB },
        { 3, 17, 9, 0, 1, 12, "", "Ch 12", 527, {} },
        // In turn over 4 channels from 15 (setting 3): 15, 16, 1, 2.
        { 15, 3, 9, 0, 1, 1, "", "Ch 1 RR", 516, deviceA },
        // Over 16 channels "RO" (setting 31 spreads over 2: channels 5, 6).
        { 5, 31, 0, 0, 1, 6, " - nobody", "Ch 6 RO - nobody", 521, deviceA },
        // A is tested first where both send on a channel.
        { 1, 1, 2, 0, 1, 2, "", "Ch 2 RR", 517, deviceA },
        // Device B alone, spread in turn.
        { 0, 0, 7, 2, 1, 8, "", "Ch 8 RR", 523, deviceB },
        // Other parts: no device colour.
        { 3, 17, 9, 0, 0, 1, "", "Ch 1", 500, {} },
        { 3, 17, 9, 0, 2, 16, " - a member", "Ch 16 - a member", 547, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        engine.channelA = c.channelA;
        engine.distributeA = c.distributeA;
        engine.channelB = c.channelB;
        engine.distributeB = c.distributeB;
        const auto item = Gui::makeBondChannelItem (engine, c.part, c.channel, c.suffix);
        EXPECT_EQ (item.text, juce::String (c.text));
        EXPECT_EQ (item.itemID, c.id);
        EXPECT_EQ (item.colour, c.colour);
        EXPECT_FALSE (item.isTicked);
    }
}

TEST_F (ChannelMenus, AddedItemsAreTickedByTheClaimAndASingleClaimedChannelAddsNothing)
{
    engine.channelA = 1;
    engine.distributeA = 0;
    engine.channelB = 2;
    engine.distributeB = 0;
    engine.setBondEmit (1ull << 16); // channel 1 of the melodic part

    juce::PopupMenu menu;
    ASSERT_TRUE (Gui::addBondChannelItems (engine, menu, 1));
    EXPECT_EQ (describeRows (menu), juce::StringArray ({ "516 Ch 1 [x]", "517 Ch 2" }));
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto* mark = dynamic_cast<ostrel::menu::MenuMark*> (it.getItem().image.get());
        ASSERT_NE (mark, nullptr);
        EXPECT_EQ (mark->kind, ostrel::menu::MenuMark::bondChannel);
    }

    // One channel, already claimed: nothing to choose.
    engine.channelB = 0;
    juce::PopupMenu single;
    EXPECT_FALSE (Gui::addBondChannelItems (engine, single, 1));
    EXPECT_EQ (single.getNumItems(), 0);

    // Unclaimed, the one channel is offered.
    engine.setBondEmit (0);
    EXPECT_TRUE (Gui::addBondChannelItems (engine, single, 1));
    EXPECT_EQ (describeRows (single), juce::StringArray ({ "516 Ch 1" }));

    juce::PopupMenu none;
    EXPECT_FALSE (Gui::addBondChannelItems (engine, none, 3)) << "no such part";
}

TEST_F (ChannelMenus, TheInputChannelMenuTicksTheChoiceAndAFollowerIsToldItOnlySends)
{
    struct Case
    {
        int value;
        const char* ticked;
    };
    const Case cases[] = { { 0, "1 Omni [x]" }, { 5, "6 Channel 5 [x]" }, { 16, "17 Channel 16 [x]" }, { -1, "18 None [x]" },
                           { 99, "1 Omni [x]" } };
    for (const auto& c : cases)
    {
        engine.channelInputNotes = c.value;
        juce::PopupMenu menu;
        Gui::buildInputChannelMenu (engine, menu);
        const auto rows = describeRows (menu);
        ASSERT_EQ (rows.size(), 1 + 1 + 1 + 16 + 1 + 1);
        EXPECT_EQ (rows[0], "# Listen on");
        EXPECT_EQ (rows[2], "---");
        EXPECT_EQ (rows[19], "---");
        EXPECT_TRUE (rows.contains (c.ticked)) << c.ticked;
        int tickedRows = 0;
        for (const auto& row : rows)
            tickedRows += row.endsWith ("[x]") ? 1 : 0;
        EXPECT_EQ (tickedRows, 1);
    }

    // A member of a bond that does not lead: the bond listens through its Director.
    startBond ("Band", rhythmField);
    addMembers (1);
    ASSERT_FALSE (engine.leadsBond());
    const Case kept[] = { { 7, "-1 Your choice is kept - Channel 7 (off)" }, { -1, "-1 Your choice is kept - None (off)" },
                          { 0, "-1 Your choice is kept - Omni (off)" } };
    for (const auto& c : kept)
    {
        engine.channelInputNotes = c.value;
        juce::PopupMenu menu;
        Gui::buildInputChannelMenu (engine, menu);
        EXPECT_EQ (describeRows (menu), juce::StringArray ({ "# Listen on", "-1 The bond receives through its Director (off)",
                                                             "-1 This Ostrel only sends (off)", "---", c.ticked }));
    }
}

TEST_F (ChannelMenus, AChoiceIsStoredInTheSettingsTheEngineAndTheState)
{
    struct Case
    {
        int choice;
        int stored;
    };
    const Case cases[] = { { 18, -1 }, { 1, 0 }, { 2, 1 }, { 17, 16 } };
    auto* settings = engine.globalSettings.getUserSettings();
    ASSERT_NE (settings, nullptr);

    for (const auto& c : cases)
    {
        Gui::applyInputChannelChoice (engine, c.choice);
        EXPECT_EQ (engine.channelInputNotes.load(), c.stored);
        EXPECT_EQ ((int) engine.state.getProperty ("channelInputNotes"), c.stored);
        EXPECT_EQ (settings->getIntValue ("settings/input/notes/channel", 1234), c.stored);
    }

    for (const int outside : { 0, 19, -5 })
    {
        Gui::applyInputChannelChoice (engine, outside);
        EXPECT_EQ (engine.channelInputNotes.load(), 16) << "a dismissed menu or a stray id changes nothing";
    }
}
