// The bond GUI's costs: a chip refresh and a band update that find nothing changed, building the
// bond menu in a bond, listing a folder of 64 bond pages, a whole start from the menu (its 150 ms
// look at the bonds' heartbeats included), and how long a member in another process takes to
// show on the chip after it joins. Needs a display (run under xvfb-run).

#include "Gui/Bond/BondBand.h"
#include "Gui/Bond/BondChip.h"
#include "Gui/Bond/BondMenu.h"
#include "LineProcess.h"
#include "OstrelProcessor.h"
#include "Service/Bond/BrainSync.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace bond_gui_bench
{
bool guiAvailable (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") != nullptr)
        return true;
    state.SkipWithError ("needs a display: run under xvfb-run");
    return false;
}

/** A groups folder of the benchmark's own for as long as it lives. */
struct Groups
{
    Groups()
    {
        folder.createDirectory();
        ::setenv ("OSTREL_BRAIN_GROUPS_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~Groups() { folder.deleteRecursively(); }
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ostrel-bond-gui-bench", "", false);
};

class ChipFactory : public juce::ToolbarItemFactory
{
public:
    explicit ChipFactory (OstrelEngine& engineToUse) : engine (engineToUse) {}
    void getAllToolbarItemIds (juce::Array<int>& ids) override { ids.add (Gui::BondChip::bondItemId); }
    void getDefaultItemSet (juce::Array<int>& ids) override { ids.add (Gui::BondChip::bondItemId); }
    juce::ToolbarItemComponent* createItem (int itemId) override { return new Gui::BondChip (itemId, engine); }
    OstrelEngine& engine;
};

/** An instance in a bond of three with all its parts cast, its chip in a toolbar. */
struct BondedChip
{
    BondedChip()
    {
        auto& sync = engine.brainSync();
        ok = sync.start ("Drum Section", 1, "Bench", {}, 0) == Service::BrainSync::joined;
        engine.setBondEmit ((std::uint64_t (1) << 48) - 1);
        for (int i = 0; ok && i < 2; ++i)
        {
            others.push_back (std::make_unique<Service::BrainSync> (nullptr));
            ok = others.back()->join (sync.connection().groupId, 1, "Other", 0) == Service::BrainSync::joined;
        }
        toolbar.setBounds (0, 0, 600, 32);
        toolbar.addItem (factory, Gui::BondChip::bondItemId);
        chip = dynamic_cast<Gui::BondChip*> (toolbar.getItemComponent (0));
        ok = ok && chip != nullptr;
        if (ok)
            chip->refresh();
    }

    Groups groups;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;
    std::vector<std::unique_ptr<Service::BrainSync>> others;
    ChipFactory factory { engine };
    juce::Toolbar toolbar;
    Gui::BondChip* chip = nullptr;
    bool ok = false;
};

void BondChipRefreshUnchanged (benchmark::State& state)
{
    if (! guiAvailable (state))
        return;
    const juce::ScopedJuceInitialiser_GUI gui;
    BondedChip bonded;
    if (! bonded.ok)
    {
        state.SkipWithError ("no bond");
        return;
    }
    const int repaints = bonded.chip->refreshRepaints();
    for (auto _ : state)
        bonded.chip->refresh();
    if (bonded.chip->refreshRepaints() != repaints)
        state.SkipWithError ("an unchanged refresh repainted");
}
BENCHMARK (BondChipRefreshUnchanged)->Unit (benchmark::kMicrosecond);

void BondBandUpdateUnchanged (benchmark::State& state)
{
    if (! guiAvailable (state))
        return;
    const juce::ScopedJuceInitialiser_GUI gui;
    BondedChip bonded;
    Gui::BondBand band (bonded.engine);
    band.setBounds (0, 0, 700, 100);
    band.update();
    for (auto _ : state)
        band.update();
}
BENCHMARK (BondBandUpdateUnchanged)->Unit (benchmark::kMicrosecond);

void BondMenuBuild (benchmark::State& state)
{
    if (! guiAvailable (state))
        return;
    const juce::ScopedJuceInitialiser_GUI gui;
    BondedChip bonded;
    for (auto _ : state)
    {
        juce::PopupMenu menu;
        bonded.chip->menu.addItems (menu, true);
        benchmark::DoNotOptimize (menu.getNumItems());
    }
}
BENCHMARK (BondMenuBuild)->Unit (benchmark::kMicrosecond);

void BondListGroupsOf64Pages (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const Groups groups;
    std::vector<std::unique_ptr<Service::BrainSync>> bonds;
    for (int i = 0; i < 64; ++i)
    {
        bonds.push_back (std::make_unique<Service::BrainSync> (nullptr));
        if (bonds.back()->start ("Bond " + juce::String (i), 1, "Member", {}, 0) != Service::BrainSync::joined)
        {
            state.SkipWithError ("a bond could not start");
            return;
        }
    }
    for (auto _ : state)
    {
        const auto listed = Service::BrainSync::listGroups (0);
        benchmark::DoNotOptimize (listed.size());
    }
}
BENCHMARK (BondListGroupsOf64Pages)->Unit (benchmark::kMicrosecond);

/** A whole start from the menu, the 150 ms look at the bonds included, then a break. */
void BondStartFromTheMenu (benchmark::State& state)
{
    if (! guiAvailable (state))
        return;
    const juce::ScopedJuceInitialiser_GUI gui;
    const Groups groups;
    // Other bonds in the folder, so the start looks at their heartbeats as it would in a studio.
    Service::BrainSync drums (nullptr), keys (nullptr);
    if (drums.start ("Drums", 1, "a", {}, 0) != Service::BrainSync::joined || keys.start ("Keys", 1, "b", {}, 0) != Service::BrainSync::joined)
    {
        state.SkipWithError ("the other bonds could not start");
        return;
    }
    OstrelProcessor processor;
    ChipFactory factory (processor.engine);
    juce::Toolbar toolbar;
    toolbar.setBounds (0, 0, 600, 32);
    toolbar.addItem (factory, Gui::BondChip::bondItemId);
    auto* chip = dynamic_cast<Gui::BondChip*> (toolbar.getItemComponent (0));

    for (auto _ : state)
    {
        chip->menu.handleResult (Gui::BondMenu::startItem);
        state.PauseTiming();
        chip->menu.handleResult (Gui::BondMenu::breakItem);
        state.ResumeTiming();
    }
}
BENCHMARK (BondStartFromTheMenu)->Unit (benchmark::kMillisecond)->Iterations (10);

/** From a member in another process asking to join until the chip here reads "· 2". */
void BondJoinShowsOnTheChip (benchmark::State& state)
{
    if (! guiAvailable (state))
        return;
    const juce::ScopedJuceInitialiser_GUI gui;
    BondedChip bonded;
    bonded.others.clear();
    const auto id = Service::dashedTokenString (bonded.engine.brainSync().connection().groupId).toStdString();

    for (auto _ : state)
    {
        state.PauseTiming();
        auto other = std::make_unique<lineprocess::LineProcess> (std::vector<std::string> { OSTREL_BOND_INSTANCE_PATH, OSTREL_CLAP_PATH });
        if (other->waitFor ("ready") != "ready")
        {
            state.SkipWithError ("the other instance did not start");
            return;
        }
        state.ResumeTiming();

        const auto started = std::chrono::steady_clock::now();
        other->send ("join " + id);
        bool shown = false;
        while (! shown && std::chrono::steady_clock::now() - started < lineprocess::patience)
        {
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
            bonded.chip->refresh();
            shown = bonded.chip->shownLabel().endsWith (" 2");
            if (! shown)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        state.PauseTiming();
        other.reset(); // asks it to quit and waits for it
        if (! shown)
        {
            state.SkipWithError ("the member never showed");
            return;
        }
        state.ResumeTiming();
    }
}
BENCHMARK (BondJoinShowsOnTheChip)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace bond_gui_bench
