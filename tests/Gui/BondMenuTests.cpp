// The bond menu: its items in each bond state, every result id (and ids that are not its own),
// the name a new bond gets, the name and join dialogs over the editor, and what a failure says.

#include "BondGuiSupport.h"
#include "DockTestSupport.h"
#include "GallerySupport.h"
#include "ProcessorKinds.h"

#include "Gui/Bond/BondMenu.h"
#include "Gui/Bond/ChannelMenus.h"
#include "Gui/Overlays/InScreenModal.h"
#include "Gui/Widgets/TextField.h"
#include "OstrelEditor.h"

using bondgui::chordField;
using bondgui::melodicField;
using bondgui::rhythmField;

namespace
{
/** The rows of a menu, one line each: "# header", "---", "<id> <text>" with " [x]" when ticked
    and " (off)" when disabled, "> <text>" for a sub-menu followed by its rows indented. */
void describeMenu (const juce::PopupMenu& menu, juce::StringArray& rows, const juce::String& indent = {})
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            rows.add (indent + "---");
        else if (item.isSectionHeader)
            rows.add (indent + "# " + item.text);
        else if (item.subMenu != nullptr)
        {
            rows.add (indent + "> " + item.text + (item.isEnabled ? "" : " (off)"));
            describeMenu (*item.subMenu, rows, indent + "  ");
        }
        else
            rows.add (indent + juce::String (item.itemID) + " " + item.text + (item.isTicked ? " [x]" : "")
                      + (item.isEnabled ? "" : " (off)"));
    }
}

juce::StringArray rowsOf (Gui::BondMenu& menu, bool withTitle)
{
    juce::PopupMenu popup;
    menu.addItems (popup, withTitle);
    juce::StringArray rows;
    describeMenu (popup, rows);
    return rows;
}

/** The rows a part's channel sub-menu adds under its cast item, by the channel item rule. */
juce::StringArray channelRows (const OstrelEngine& engine, int part, const char* partText)
{
    const auto channels = engine.partOutputChannels (part);
    const auto mask = engine.bondEmitMask();
    auto claimed = [&] (int channel) { return (mask >> (16 * part + channel - 1) & 1) != 0; };
    if (channels.isEmpty() || (channels.size() == 1 && claimed (channels[0])))
        return {};

    juce::StringArray rows { "  > " + juce::String (partText) + " channels" };
    for (const int channel : channels)
        rows.add ("    " + juce::String (500 + 16 * part + channel - 1) + " "
                  + Gui::makeBondChannelItem (engine, part, channel, {}).text + (claimed (channel) ? " [x]" : ""));
    return rows;
}

struct BondMenu : bondgui::BondInstance, docktest::GuiRuntime
{
    BondMenu()
    {
        // What the engine's start-up told (a machine without MIDI devices) is not the bond's.
        docktest::pumpAll();
        engine.takeToasts();
    }

    ~BondMenu() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        docktest::pumpAll();
    }

    /** The in-window dialog layer over the editor, if one is shown. */
    static Gui::InScreenModal* layerOver (juce::Component& editor)
    {
        for (auto* child : editor.getChildren())
            if (auto* layer = dynamic_cast<Gui::InScreenModal*> (child))
                if (layer->isVisible())
                    return layer;
        return nullptr;
    }

    static juce::TextButton* buttonIn (juce::Component& dialog, const juce::String& text)
    {
        for (auto* child : dialog.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
                return button;
        return nullptr;
    }

    static void dismissLayers (juce::Component& editor)
    {
        while (auto* layer = layerOver (editor))
        {
            layer->dismiss();
            docktest::pumpAll();
        }
    }

    std::uint64_t pageNameBytes (juce::MemoryBlock& bytes)
    {
        const auto* page = engine.brainSync().connection().view().data();
        bytes.replaceAll (page + Service::BondControlPage::groupNameOffset, Service::BondControlPage::groupNameWidth);
        return bytes.getSize();
    }

    int changes = 0;
};
} // namespace

TEST_F (BondMenu, OutsideABondItOffersToStartOrJoin)
{
    bondgui::ChipInToolbar item (engine);
    EXPECT_EQ (rowsOf (item.chip->menu, true), juce::StringArray ({ "# Bond", "1 Start bond", "2 Join bond" }));
    EXPECT_EQ (rowsOf (item.chip->menu, false), juce::StringArray ({ "# Bond", "1 Start bond", "2 Join bond" }));
}

TEST_F (BondMenu, InABondItNamesCastsDirectsAndBreaks)
{
    startBond ("Drums", melodicField);
    bondgui::ChipInToolbar item (engine);
    auto& menu = item.chip->menu;

    // Alone in the bond this member leads it: no "Direct from here".
    juce::StringArray expected { "# Drums", "4 Bond name", "---", "> Cast as", "  5 Chord" };
    expected.addArray (channelRows (engine, 0, "Chord"));
    expected.add ("  6 Melodic [x]");
    expected.addArray (channelRows (engine, 1, "Melodic"));
    expected.add ("  7 Rhythm");
    expected.addArray (channelRows (engine, 2, "Rhythm"));
    expected.addArray ({ "---", "8 None", "---", "3 Break bond" });
    EXPECT_EQ (rowsOf (menu, true), expected);

    // The melodic part's channels are device A's channel 1 (red) and device B's channel 2 (blue).
    EXPECT_TRUE (rowsOf (menu, true).contains ("    516 Ch 1 [x]"));
    EXPECT_TRUE (rowsOf (menu, true).contains ("    517 Ch 2 [x]"));

    // With a member whose liveness is still open nobody leads yet: this one may direct.
    addMembers (1);
    auto rows = rowsOf (menu, false);
    EXPECT_FALSE (rows.contains ("# Drums")) << "no title row for the sync chip";
    EXPECT_EQ (rows[rows.size() - 3], "9 Direct from here");

    // Nothing sent: "None" is ticked.
    EXPECT_TRUE (menu.handleResult (Gui::BondMenu::noneItem));
    EXPECT_TRUE (rowsOf (menu, false).contains ("8 None [x]"));
}

TEST_F (BondMenu, AStandaloneFollowerIsNotCastAndItsLeadIsNamedToTheOthers)
{
    startBond ("Band", rhythmField);

    // A free-running standalone instance joins: it sends nothing and follows the bond's clock.
    auto app = processorkinds::makeStandaloneProcessor();
    auto& appEngine = app->engine;
    juce::Component appOwner;
    Gui::BondMenu appMenu (appEngine, appOwner);
    appMenu.joinNow (engine.brainSync().connection().groupId);
    ASSERT_TRUE (Gui::isInBond (appEngine));
    EXPECT_EQ (appEngine.bondEmitMask(), 0u);
    appEngine.snapshotTimer.timerCallback();
    ASSERT_TRUE (appEngine.transportFollowsBond());

    // The plug-in sees the app's heartbeat move: the app leads as the bond's clock.
    engine.brainSync().timerCallback();
    appEngine.brainSync().timerCallback();
    engine.brainSync().timerCallback();

    auto appRows = rowsOf (appMenu, true);
    EXPECT_FALSE (appRows.contains ("> Cast as")) << "a follower is not cast";
    EXPECT_FALSE (appRows.contains ("8 None"));
    EXPECT_FALSE (appRows.contains ("9 Direct from here")) << "the leader gets neither row";

    bondgui::ChipInToolbar item (engine);
    auto rows = rowsOf (item.chip->menu, true);
    EXPECT_TRUE (rows.contains ("-1 Direct from here - Ostrel App directs this bond (off)")) << rows.joinIntoString ("\n");
    EXPECT_FALSE (rows.contains ("9 Direct from here"));

    appMenu.handleResult (Gui::BondMenu::breakItem);
}

TEST_F (BondMenu, EveryResultIdActsAndRunsOnChangedAndOtherIdsDoNothing)
{
    bondgui::ChipInToolbar item (engine);
    auto& menu = item.chip->menu;
    menu.onChanged = [this] { ++changes; };

    for (const int unknown : { 0, -1, 10, 499, 548, 999, 1000, 1001 })
        EXPECT_FALSE (menu.handleResult (unknown)) << unknown;
    EXPECT_EQ (changes, 0);
    EXPECT_FALSE (Gui::isInBond (engine));

    // 1: start, named after the track.
    processor->applyTrackProperties ({ juce::String ("  Drums  "), std::nullopt });
    EXPECT_TRUE (menu.handleResult (Gui::BondMenu::startItem));
    EXPECT_EQ (changes, 1);
    ASSERT_TRUE (Gui::isInBond (engine));
    EXPECT_EQ (engine.brainSync().connection().view().groupName(), "Drums");
    EXPECT_EQ (engine.bondEmitMask(), melodicField) << "the first free part of a new bond is the melodic one";
    EXPECT_TRUE (engine.bondPrimary());
    EXPECT_EQ (engine.bondPrimaryClaim(), 1);
    EXPECT_TRUE (engine.unifiedLocalTree().hasProperty ("groupId")) << "the membership is stored";
    EXPECT_TRUE (engine.takeToasts().empty());

    // 5, 6, 7: a part's field is set when none of it is sent, else cleared whole.
    struct Toggle
    {
        int id;
        std::uint64_t before, after;
    };
    const Toggle toggles[] = {
        { Gui::BondMenu::chordItem, melodicField, melodicField | chordField },
        { Gui::BondMenu::chordItem, melodicField | 0x0004ull, melodicField },
        { Gui::BondMenu::melodicItem, melodicField, 0 },
        { Gui::BondMenu::melodicItem, 1ull << 31, 0 },
        { Gui::BondMenu::rhythmItem, chordField, chordField | rhythmField },
        { Gui::BondMenu::rhythmItem, 1ull << 40, 0 },
    };
    for (const auto& t : toggles)
    {
        engine.setBondEmit (t.before);
        EXPECT_TRUE (menu.handleResult (t.id));
        EXPECT_EQ (engine.bondEmitMask(), t.after) << t.id;
    }

    // 500..547: one channel's bit.
    engine.setBondEmit (0);
    EXPECT_TRUE (menu.handleResult (500));
    EXPECT_EQ (engine.bondEmitMask(), 1ull);
    EXPECT_TRUE (menu.handleResult (547));
    EXPECT_EQ (engine.bondEmitMask(), 1ull | (1ull << 47));
    EXPECT_TRUE (menu.handleResult (500));
    EXPECT_EQ (engine.bondEmitMask(), 1ull << 47);

    // 8: nothing sent.
    EXPECT_TRUE (menu.handleResult (Gui::BondMenu::noneItem));
    EXPECT_EQ (engine.bondEmitMask(), 0u);
    EXPECT_EQ (engine.bondRole(), 0);

    // 9: a claim above every live member's.
    addMembers (1);
    engine.setBondPrimary (false, 0);
    others.back()->connection().view().setClaim (others.back()->connection().slotIndex, others.back()->connection().token, 7);
    EXPECT_TRUE (menu.handleResult (Gui::BondMenu::directItem));
    EXPECT_TRUE (engine.bondPrimary());
    EXPECT_EQ (engine.bondPrimaryClaim(), 8);

    // 4: the name dialog needs the editor; without one nothing opens.
    EXPECT_TRUE (menu.handleResult (Gui::BondMenu::nameItem));

    // 2: the join menu lists the bond this instance is in.
    EXPECT_TRUE (menu.handleResult (Gui::BondMenu::joinItem));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the join menu was shown";
    docktest::pumpAll();

    // 3: break; the last member leaving takes the page with it.
    others.clear();
    EXPECT_TRUE (menu.handleResult (Gui::BondMenu::breakItem));
    EXPECT_FALSE (Gui::isInBond (engine));
    EXPECT_FALSE (engine.unifiedLocalTree().hasProperty ("groupId"));
    EXPECT_TRUE (Service::BrainSync::listGroups (0).empty());
    EXPECT_EQ (changes, 1 + 6 + 3 + 1 + 1 + 1 + 1 + 1);
}

TEST_F (BondMenu, FailuresAndAnEmptyFolderAreToldByToasts)
{
    bondgui::ChipInToolbar item (engine);
    auto& menu = item.chip->menu;

    EXPECT_TRUE (menu.handleResult (Gui::BondMenu::joinItem));
    auto toasts = engine.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts[0].kind, 0);
    EXPECT_EQ (toasts[0].title, "No bond to join");
    EXPECT_TRUE (toasts[0].text.isEmpty());

    menu.joinNow (bondtest::idOf (0x42));
    toasts = engine.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts[0].kind, 2);
    EXPECT_EQ (toasts[0].title, "Could not join the bond");
    EXPECT_FALSE (Gui::isInBond (engine));

    // A groups "folder" that is a file cannot hold a bond.
    const auto notAFolder = groups.folder.getChildFile ("plain-file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    ::setenv ("OSTREL_BRAIN_GROUPS_DIR", notAFolder.getFullPathName().toRawUTF8(), 1);
    EXPECT_TRUE (menu.handleResult (Gui::BondMenu::startItem));
    toasts = engine.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts[0].kind, 2);
    EXPECT_EQ (toasts[0].title, "Could not start the bond");
    EXPECT_FALSE (Gui::isInBond (engine));
}

TEST (BondMenuNames, ANewBondIsNamedAfterItsTrackElseByTheFirstFreeNumber)
{
    struct Case
    {
        const char* track;
        juce::StringArray listed;
        const char* expected;
    };
    juce::StringArray everyNumber;
    for (int n = 1; n <= 9999; ++n)
        everyNumber.add ("Bond " + juce::String (n));

    const Case cases[] = {
        { "", {}, "Bond 1" },
        { "", { "Bond 1", "Bond 3" }, "Bond 2" },
        { "   ", { "Bond 1" }, "Bond 2" },
        { "", { "bond 1", "Bond 1 ", "Bond1" }, "Bond 1" }, // only an exact name is taken
        { "Drums", { "Drums" }, "Drums" },                    // a track's name is kept even when listed
        { "  Drums \n", {}, "Drums" },
        { "Dr\x01u\x1bms\t", {}, "Drums" },
        { "\n\t", { "Bond 1" }, "Bond 2" },
        { "", everyNumber, "Bond" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::BondMenu::newBondName (c.track, c.listed), juce::String (c.expected)) << c.expected;
}

TEST_F (BondMenu, StartingBesideListedBondsTakesTheFirstFreeNumberAndALongTrackNameIsCut)
{
    // Two bonds of other instances are listed (names only: their members count for nothing here).
    Service::BrainSync first (nullptr), third (nullptr);
    ASSERT_EQ (first.start ("Bond 1", 1, "a", {}, 0), Service::BrainSync::joined);
    ASSERT_EQ (third.start ("Bond 3", 1, "c", {}, 0), Service::BrainSync::joined);

    bondgui::ChipInToolbar item (engine);
    auto& menu = item.chip->menu;
    EXPECT_TRUE (menu.handleResult (Gui::BondMenu::startItem));
    EXPECT_EQ (engine.brainSync().connection().view().groupName(), "Bond 2");
    EXPECT_TRUE (menu.handleResult (Gui::BondMenu::breakItem));

    // A host's track name of 40 characters, with control characters, is cut to 32 bytes.
    processor->applyTrackProperties ({ juce::String ("\t0123456789abcdefghij\x01klmnopqrstuvwxyz0123"), std::nullopt });
    EXPECT_TRUE (menu.handleResult (Gui::BondMenu::startItem));
    EXPECT_EQ (engine.brainSync().connection().view().groupName(), "0123456789abcdefghijklmnopqrstuv");
    EXPECT_TRUE (menu.handleResult (Gui::BondMenu::breakItem));
}

TEST_F (BondMenu, TheNameDialogRenamesTheBondToAtMost32BytesAndSpacesChangeNothing)
{
    // The menu is what these tests look at: the editor opens on a state that has been opened before.
    processor->engine.state.removeProperty (ostrel::ids::virgin, nullptr);
    OstrelEditor editor (processor->engine);
    bondgui::ChipInToolbar item (engine);
    editor.addAndMakeVisible (item.toolbar);
    auto& menu = item.chip->menu;
    menu.onChanged = [this] { ++changes; };
    startBond ("Drums", rhythmField);

    struct Case
    {
        juce::String typed;
        bool viaReturn;
        juce::String stored;
    };
    const juce::String longName (juce::String::repeatedString ("abcdefghij", 4)); // 40 bytes
    const juce::String accents (juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 20)); // 40 bytes
    const Case cases[] = {
        { "  Keys  ", false, "Keys" },
        { longName, true, longName.substring (0, 32) },
        { accents, false, accents.substring (0, 16) },
        { "     ", false, accents.substring (0, 16) }, // only spaces: closed without a change
        { "", true, accents.substring (0, 16) },
    };

    int expectedChanges = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        menu.editBondName();
        auto* layer = layerOver (editor);
        ASSERT_NE (layer, nullptr);
        auto* dialog = layer->getContent();
        ASSERT_NE (dialog, nullptr);

        // The dialog's parts at the sizes it is shown at.
        EXPECT_EQ (dialog->getWidth(), 320);
        EXPECT_EQ (dialog->getHeight(), 132);
        Gui::TextField* field = nullptr;
        for (auto* child : dialog->getChildren())
            if (auto* f = dynamic_cast<Gui::TextField*> (child))
                field = f;
        ASSERT_NE (field, nullptr);
        ASSERT_NE (buttonIn (*dialog, "Rename"), nullptr);
        ASSERT_NE (buttonIn (*dialog, "Cancel"), nullptr);
        EXPECT_EQ (field->getBounds(), juce::Rectangle<int> (12, 54, 296, 26));
        EXPECT_EQ (buttonIn (*dialog, "Rename")->getBounds(), juce::Rectangle<int> (218, 92, 90, 28));
        EXPECT_EQ (buttonIn (*dialog, "Cancel")->getBounds(), juce::Rectangle<int> (120, 92, 90, 28));
        EXPECT_EQ (field->getText(), engine.brainSync().connection().view().groupName()) << "it opens on the current name";

        field->setText (c.typed);
        if (c.viaReturn)
            field->onReturnKey();
        else
            buttonIn (*dialog, "Rename")->onClick();
        docktest::pumpAll();

        EXPECT_EQ (layerOver (editor), nullptr) << "the dialog closed";
        juce::MemoryBlock bytes;
        pageNameBytes (bytes);
        EXPECT_EQ (engine.brainSync().connection().view().groupName(), c.stored);
        if (c.stored.getNumBytesAsUTF8() == 32)
            EXPECT_EQ (std::memcmp (bytes.getData(), c.stored.toRawUTF8(), 32), 0) << "32 bytes, no terminator";
        if (c.typed.trim().isNotEmpty())
            ++expectedChanges;
        EXPECT_EQ (changes, expectedChanges);
    }

    // Cancel changes nothing.
    menu.editBondName();
    auto* layer = layerOver (editor);
    ASSERT_NE (layer, nullptr);
    buttonIn (*layer->getContent(), "Cancel")->onClick();
    docktest::pumpAll();
    EXPECT_EQ (layerOver (editor), nullptr);
    EXPECT_EQ (changes, expectedChanges);
    dismissLayers (editor);
}

TEST_F (BondMenu, JoiningAsksFirstOnlyWhenThisInstanceHoldsContentOfItsOwn)
{
    // The menu is what these tests look at: the editor opens on a state that has been opened before.
    processor->engine.state.removeProperty (ostrel::ids::virgin, nullptr);
    OstrelEditor editor (processor->engine);
    bondgui::ChipInToolbar item (engine);
    editor.addAndMakeVisible (item.toolbar);
    auto& menu = item.chip->menu;

    Service::BrainSync drums (nullptr);
    ASSERT_EQ (drums.start ("Drums", 1, "Drummer", {}, 0), Service::BrainSync::joined);
    const auto id = drums.connection().groupId;

    // No signature taken, but nothing of its own: no rhythm, no chord and an initial melodic
    // pattern. Joined at once.
    engine.savedContentSignatureSet = false;
    ASSERT_FALSE (engine.state.getChildWithName ("rhythm").isValid());
    ASSERT_FALSE (engine.state.getChildWithName ("chord").isValid());
    menu.confirmThenJoin (id, "Drums");
    EXPECT_EQ (layerOver (editor), nullptr);
    EXPECT_TRUE (Gui::isInBond (engine));
    menu.handleResult (Gui::BondMenu::breakItem);

    // A rhythm of its own: the dialog asks.
    engine.ensureRhythmVoices();
    menu.confirmThenJoin (id, "Drums");
    auto* layer = layerOver (editor);
    ASSERT_NE (layer, nullptr);
    auto* dialog = layer->getContent();
    EXPECT_EQ (dialog->getWidth(), 360);
    EXPECT_EQ (dialog->getHeight(), 168);
    juce::Label* message = nullptr;
    for (auto* child : dialog->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            message = label;
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getText(), "Joining Drums. This Ostrel takes the bond's pattern, replacing the one loaded here.");
    EXPECT_EQ (message->getBounds(), juce::Rectangle<int> (12, 52, 336, 76));
    EXPECT_EQ (message->findColour (juce::Label::textColourId), juce::Colour (0xbfffffffu));
    {
        // The message fills its first line before it wraps: its ink reaches past three quarters
        // of the label's width, not the two thirds of evenly balanced lines.
        const auto picture = gallery::renderComponent (*dialog, 1.0f);
        gallery::writeRender (picture, "bond-join-dialog");
        int rightmost = -1;
        const auto area = message->getBounds();
        for (int y = area.getY(); y < area.getY() + 16; ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (picture.getPixelAt (x, y).getBrightness() > 0.5f)
                    rightmost = std::max (rightmost, x);
        EXPECT_GT (rightmost - area.getX(), area.getWidth() * 3 / 4);
    }
    ASSERT_NE (buttonIn (*dialog, "Join"), nullptr);
    EXPECT_EQ (buttonIn (*dialog, "Join")->getBounds(), juce::Rectangle<int> (258, 128, 90, 28));
    EXPECT_EQ (buttonIn (*dialog, "Cancel")->getBounds(), juce::Rectangle<int> (160, 128, 90, 28));

    // Cancel: nothing joined.
    buttonIn (*dialog, "Cancel")->onClick();
    docktest::pumpAll();
    EXPECT_EQ (layerOver (editor), nullptr);
    EXPECT_FALSE (Gui::isInBond (engine));

    // Join: the action runs after the dialog is gone.
    menu.confirmThenJoin (id, {});
    layer = layerOver (editor);
    ASSERT_NE (layer, nullptr);
    for (auto* child : layer->getContent()->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            EXPECT_EQ (label->getText(), "This Ostrel takes the bond's pattern, replacing the one loaded here.") << "no name, no first sentence";
    buttonIn (*layer->getContent(), "Join")->onClick();
    docktest::pumpAll();
    EXPECT_EQ (layerOver (editor), nullptr);
    ASSERT_TRUE (Gui::isInBond (engine));
    EXPECT_TRUE (engine.brainSync().connection().groupId == id);
    EXPECT_FALSE (engine.bondPrimary());
    menu.handleResult (Gui::BondMenu::breakItem);

    // Content as the first open left it: joined at once, no dialog.
    engine.savedContentSignature = (std::uint64_t) engine.contentSignature();
    engine.savedContentSignatureSet = true;
    menu.confirmThenJoin (id, "Drums");
    EXPECT_EQ (layerOver (editor), nullptr);
    EXPECT_TRUE (Gui::isInBond (engine));
    menu.handleResult (Gui::BondMenu::breakItem);

    // Without an editor above the owner there is nobody to ask: joined at once.
    engine.savedContentSignatureSet = false;
    juce::Component loose;
    Gui::BondMenu looseMenu (engine, loose);
    looseMenu.confirmThenJoin (id, "Drums");
    EXPECT_TRUE (Gui::isInBond (engine));
    looseMenu.handleResult (Gui::BondMenu::breakItem);
    dismissLayers (editor);
}

TEST (BondJoinMenu, EachBondIsListedWithItsMembersAndOnlyJoinableOnesAreEnabled)
{
    auto group = [] (const char* name, int count, juce::StringArray names, bool joinable)
    {
        Service::BrainSync::GroupInfo info;
        info.name = name;
        info.memberCount = count;
        info.memberNames = std::move (names);
        info.joinable = joinable;
        info.layoutVersion = joinable ? 1 : 2;
        return info;
    };
    const std::vector<Service::BrainSync::GroupInfo> groups {
        group ("Drums", 2, { "Bitwig", "Ostrel App" }, true),
        group ("", 1, {}, true),
        group ("Future", 0, { "Next" }, false),
    };

    juce::StringArray rows;
    describeMenu (Gui::BondMenu::buildJoinMenu (groups), rows);
    EXPECT_EQ (rows, juce::StringArray ({ "# Join bond", "1000 Drums  2 members  Bitwig, Ostrel App", "1001 Bond  1 member",
                                          "1002 Future  0 members  Next (off)" }));
}
