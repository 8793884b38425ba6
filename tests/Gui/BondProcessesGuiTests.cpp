// The bond chip and menu with a member in another process: this instance starts "Drums" from
// its menu, an Ostrel.clap instance loaded by the bond-instance helper joins it, the listing and
// the chip then show two members; after "Break bond" here and the other's quit, nothing of the
// bond is left in the groups folder. Real time: each condition is waited for with a time-out.

#include "BondGuiSupport.h"
#include "DockTestSupport.h"
#include "LineProcess.h"

#include <chrono>
#include <thread>

using bondgui::melodicField;

namespace
{

/** Runs this process's messages (its bond's heartbeat included) until done holds or the
    patience runs out. */
template <typename Done>
bool pumpUntil (Done&& done)
{
    const auto deadline = std::chrono::steady_clock::now() + lineprocess::patience;
    while (std::chrono::steady_clock::now() < deadline)
    {
        docktest::pumpAll();
        if (done())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (16));
    }
    return false;
}

struct BondProcessesGui : bondgui::BondInstance, docktest::GuiRuntime
{
};
} // namespace

TEST_F (BondProcessesGui, AMemberInAnotherProcessJoinsTheBondStartedFromTheMenu)
{
    processor->applyTrackProperties ({ juce::String ("Drums"), std::nullopt });
    bondgui::ChipInToolbar item (engine);
    auto& chip = *item.chip;

    ASSERT_TRUE (chip.menu.handleResult (Gui::BondMenu::startItem));
    ASSERT_TRUE (Gui::isInBond (engine));
    EXPECT_EQ (chip.shownLabel(), "Drums" + bondgui::membersSuffix (1)) << "the menu's action refreshed the chip";
    const auto groupId = Service::dashedTokenString (engine.brainSync().connection().groupId).toStdString();

    {
        lineprocess::LineProcess other ({ OSTREL_BOND_INSTANCE_PATH, OSTREL_CLAP_PATH });
        ASSERT_EQ (other.waitFor ("ready"), "ready");
        ASSERT_EQ (other.ask ("join " + groupId, "joined"), "joined 1");

        std::vector<Service::BrainSync::GroupInfo> listed;
        EXPECT_TRUE (pumpUntil ([&]
        {
            listed = Service::BrainSync::listGroups (0);
            chip.refresh();
            return listed.size() == 1 && listed[0].memberCount == 2 && chip.shownLabel() == "Drums" + bondgui::membersSuffix (2);
        }));
        ASSERT_EQ (listed.size(), 1u);
        EXPECT_EQ (listed[0].name, "Drums");
        EXPECT_EQ (listed[0].memberCount, 2);
        EXPECT_EQ (chip.shownLabel(), "Drums" + bondgui::membersSuffix (2));
        EXPECT_TRUE (chip.getProperties()["ostrelHolds"].toString().contains ("2 Ostrels in this bond"));

        ASSERT_TRUE (chip.menu.handleResult (Gui::BondMenu::breakItem));
        EXPECT_FALSE (Gui::isInBond (engine));
        chip.refresh();
        EXPECT_EQ (chip.shownLabel(), "Bond");
        EXPECT_EQ (Service::BrainSync::listGroups (0).size(), 1u) << "the other member keeps the bond";

        other.send ("quit");
    } // waits for the other process to end

    EXPECT_TRUE (pumpUntil ([&] { return groups.folder.findChildFiles (juce::File::findFiles, false, "*.bus").isEmpty(); }))
        << "the last member to leave took the page with it";
}
