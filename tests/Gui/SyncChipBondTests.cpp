// The standalone app's sync chip in a bond: the rows of its menu as the menu shows them (marks
// after a repeated mark is dropped, ticks), and where its tempo bubble says the tempo comes from
// for each kind of member that leads the bond.

#include "BondGuiSupport.h"
#include "DockTestSupport.h"
#include "GallerySupport.h"
#include "MenuRendering.h"
#include "ProcessorKinds.h"

#include "Gui/Bond/BondMenu.h"
#include "Gui/Toolbars/Top/SyncChip.h"
#include "Style/Menus.h"

using bondgui::rhythmField;

namespace
{
/** The rows of a menu as it is shown, one line each: "# header", "---", or the text, then
    " <mark id>" for a mark that is drawn, " [x]" when ticked and " (off)" when disabled; a
    sub-menu's rows follow it indented. */
void describeShown (const juce::PopupMenu& menu, juce::StringArray& rows, const juce::String& indent = {})
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            rows.add (indent + "---");
            continue;
        }
        if (item.isSectionHeader)
        {
            rows.add (indent + "# " + item.text);
            continue;
        }
        const auto* mark = dynamic_cast<const ostrel::menu::MenuMark*> (item.image.get());
        rows.add (indent + item.text + (mark != nullptr && mark->markId != 0 ? " <" + juce::String (mark->markId) + ">" : "")
                  + (item.isTicked ? " [x]" : "") + (item.isEnabled ? "" : " (off)"));
        if (item.subMenu != nullptr)
            describeShown (*item.subMenu, rows, indent + "  ");
    }
}

/** Writes the prepared menu and its first sub-menu as a person sees them. */
void renderMenu (const juce::PopupMenu& prepared, const juce::String& name)
{
    auto laf = ostrel::sharedLookAndFeel();
    const juce::PopupMenu::Options options;
    const auto draw = [&] (const juce::PopupMenu& menu, const juce::String& file)
    {
        const auto layout = menu_rendering::layoutMenu (*laf, menu, options);
        juce::Image image (juce::Image::ARGB, layout.width, layout.height, true);
        juce::Graphics g (image);
        menu_rendering::paintMenu (g, *laf, layout, options);
        gallery::writeRender (image, file);
    };
    draw (prepared, name);
    for (juce::PopupMenu::MenuItemIterator it (prepared); it.next();)
        if (it.getItem().subMenu != nullptr)
        {
            draw (*it.getItem().subMenu, name + "-bond");
            break;
        }
}

juce::StringArray shownRows (Gui::SyncChip& chip)
{
    auto menu = chip.buildPopover();
    ostrel::menu::prepare (menu);
    renderMenu (menu, "sync-chip-menu-" + juce::String (chip.engine.transportFollowsBond() ? "following" : "outside"));
    juce::StringArray rows;
    describeShown (menu, rows);
    return rows;
}

struct SyncChipInBond : bondgui::BondInstance, docktest::GuiRuntime
{
    SyncChipInBond() { docktest::pumpAll(); }

    ~SyncChipInBond() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        docktest::pumpAll();
    }

    /** A free-running app joins this plug-in's bond, as its own bond menu's join does. */
    std::unique_ptr<OstrelProcessor> joinApp()
    {
        auto app = processorkinds::makeStandaloneProcessor();
        juce::Component owner;
        Gui::BondMenu menu (app->engine, owner);
        menu.joinNow (engine.brainSync().connection().groupId);
        return app;
    }

    void heartbeats (std::initializer_list<OstrelEngine*> engines)
    {
        for (int round = 0; round < 2; ++round)
            for (auto* e : engines)
                e->brainSync().timerCallback();
    }
};
} // namespace

TEST_F (SyncChipInBond, TheMenuShowsTheBondRowWithItsMarkAndTickAndEachItemsOwnMark)
{
    // Outside a bond: "Internal" and the two bond items carry marks that their section header
    // ("Sync" names the clock mark) or the row that opens them (the bond mark) already shows, so
    // they are not drawn twice; the "Bond" row shows its own.
    auto app = processorkinds::makeStandaloneProcessor();
    Gui::SyncChip outside (15, app->engine);
    const auto bond = juce::String (ostrel::menu::markIds::bond);
    const juce::StringArray expected { "# Sync", "Internal [x]", "---", "Bond <" + bond + ">", "  Start bond", "  Join bond", "---" };
    EXPECT_EQ (shownRows (outside), expected) << shownRows (outside).joinIntoString ("\n");
    {
        // Each of the two items is built with the bond mark.
        auto menu = outside.buildPopover();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID == Gui::BondMenu::startItem || it.getItem().itemID == Gui::BondMenu::joinItem)
                EXPECT_EQ (dynamic_cast<const ostrel::menu::MenuMark&> (*it.getItem().image).markId, ostrel::menu::markIds::bond);
    }

    // Following the bond: the row takes the bond's name and the tick, "Internal" is off, and the
    // items that name another mark (break) show it.
    startBond ("Band", rhythmField);
    auto follower = joinApp();
    auto& appEngine = follower->engine;
    appEngine.snapshotTimer.timerCallback();
    ASSERT_TRUE (appEngine.transportFollowsBond());
    heartbeats ({ &engine, &appEngine });

    Gui::SyncChip chip (15, appEngine);
    const auto rows = shownRows (chip);
    EXPECT_EQ (rows[1], "Internal (off)");
    EXPECT_EQ (rows[3], "Band <" + bond + "> [x]");
    EXPECT_TRUE (rows.contains ("  Bond name")) << "the bond mark is the row's own";
    EXPECT_TRUE (rows.contains ("  Break bond <" + juce::String (ostrel::menu::markIds::breakBond) + ">"))
        << rows.joinIntoString ("\n");

    Gui::BondMenu (appEngine, chip).handleResult (Gui::BondMenu::breakItem);
}

TEST_F (SyncChipInBond, TheTempoBubbleAndTheChipsTooltipNameWhatSetsTheBondsTempo)
{
    startBond ("Band", rhythmField);
    auto follower = joinApp();
    auto& appEngine = follower->engine;
    appEngine.snapshotTimer.timerCallback();
    ASSERT_TRUE (appEngine.transportFollowsBond());
    Gui::SyncChip chip (15, appEngine);
    chip.tempoSlider.setValue (120.0, juce::dontSendNotification);

    // Before the app's heartbeat is seen, the plug-in directs the bond from its DAW.
    ASSERT_FALSE (appEngine.findBondLead().standaloneLead);
    EXPECT_EQ (chip.tempoHoverLines(), juce::StringArray ({ "120 BPM", "set by the bond's DAW" }));
    chip.refresh();
    EXPECT_EQ (chip.juce::SettableTooltipClient::getTooltip(), "Sync source\nTempo follows the bond's DAW.");

    // Once it is seen, the free-running app keeps the bond's time: no DAW sets it. The chip's
    // label stays the bond's; its tooltip names the app as the bubble does.
    heartbeats ({ &engine, &appEngine });
    ASSERT_TRUE (appEngine.findBondLead().standaloneLead);
    EXPECT_EQ (chip.tempoHoverLines(), juce::StringArray ({ "120 BPM", "set by Ostrel App" }));
    chip.refresh();
    EXPECT_EQ (chip.juce::SettableTooltipClient::getTooltip(), "Sync source\nTempo follows Ostrel App.");

    // The plug-in in the same bond keeps its own DAW's tempo.
    Gui::SyncChip pluginChip (15, engine);
    EXPECT_EQ (pluginChip.tempoHoverLines()[1], "set by the DAW");

    Gui::BondMenu (appEngine, chip).handleResult (Gui::BondMenu::breakItem);
}
