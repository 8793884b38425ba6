// The top toolbar of the real editor on the dense state: its layout at a wide and a narrow width,
// a narrowing sweep and a repaint of the whole bar; the main menu built without paste sections (the clipboard holds
// no state); the preset menu of 500 names in 50 folders; and one tempo change of the tempo chip
// with its merge into the running "tempo-set" step. Needs a display (run under xvfb-run).

#include "DenseEngine.h"
#include "OstrelEditor.h"
#include "Gui/Toolbars/Top/TopToolbarItemFactory.h"
#include "NarrowingSweep.h"
#include "Service/Presets/PresetManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace top_toolbar_bench
{
using densebench::dense;
using densebench::pumpMessages;

/** The real editor over the dense instance, opened once for the whole run. */
OstrelEditor* denseEditor (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("needs a display: run under xvfb-run");
        return nullptr;
    }
    auto& instance = dense();
    if (! instance.usable (state))
        return nullptr;

    static std::unique_ptr<OstrelEditor> editor = [&instance]
    {
        instance.engine.state.removeProperty ("virgin", nullptr);
        auto made = std::make_unique<OstrelEditor> (instance.engine);
        made->stopTimer();
        made->setSize (1140, 520);
        pumpMessages();
        return made;
    }();
    return editor.get();
}

void topToolbarLayout (benchmark::State& state)
{
    auto* editor = denseEditor (state);
    if (editor == nullptr)
        return;

    auto& bar = editor->topToolbar;
    const auto width = (int) state.range (0);
    bar.setBounds (0, 0, width, bar.getHeight());
    pumpMessages();

    for (auto _ : state)
    {
        state.PauseTiming();
        bar.setBounds (0, 0, width + 1, bar.getHeight());
        pumpMessages();
        state.ResumeTiming();
        bar.setBounds (0, 0, width, bar.getHeight());
    }
    state.counters["shownItems"] = [&bar]
    {
        int shown = 0;
        for (int i = 0; i < bar.getNumItems(); ++i)
            if (auto* item = bar.getItemComponent (i); item != nullptr && item->isVisible() && item->getWidth() > 0)
                ++shown;
        return shown;
    }();
}
BENCHMARK (topToolbarLayout)->Arg (1140)->Arg (600)->Unit (benchmark::kMicrosecond);

void topToolbarNarrowingSweep (benchmark::State& state)
{
    auto* editor = denseEditor (state);
    if (editor == nullptr)
        return;

    toolbar_sweep::sweep (state, editor->topToolbar, editor->topToolbar.getHeight());
}
BENCHMARK (topToolbarNarrowingSweep)->Unit (benchmark::kMillisecond);

void topToolbarRepaint (benchmark::State& state)
{
    auto* editor = denseEditor (state);
    if (editor == nullptr)
        return;

    auto& bar = editor->topToolbar;
    bar.setBounds (0, 0, 1140, bar.getHeight());
    pumpMessages();
    juce::Image image (juce::Image::ARGB, 1140, juce::jmax (1, bar.getHeight()), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        bar.paintEntireComponent (g, true);
    }
}
BENCHMARK (topToolbarRepaint)->Unit (benchmark::kMicrosecond);

void mainMenuWithoutPasteSections (benchmark::State& state)
{
    auto* editor = denseEditor (state);
    if (editor == nullptr)
        return;

    int items = 0;
    for (auto _ : state)
    {
        auto menu = editor->topToolbarFactory.buildMainMenu();
        items = menu.getNumItems();
        benchmark::DoNotOptimize (items);
    }
    state.counters["topItems"] = items;
}
BENCHMARK (mainMenuWithoutPasteSections)->Unit (benchmark::kMillisecond);

void presetMenuOf500NamesIn50Folders (benchmark::State& state)
{
    auto* editor = denseEditor (state);
    if (editor == nullptr)
        return;
    auto* list = editor->topToolbarFactory.presetList;
    auto& manager = *editor->engine.presetManager;
    if (list == nullptr)
    {
        state.SkipWithError ("the editor shows no preset list");
        return;
    }

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("ostrel-preset-menu-bench-", "", false);
    for (int i = 0; i < 500; ++i)
    {
        const auto file = folder.getChildFile (juce::String::formatted ("Folder %02d", i % 50))
                              .getChildFile (juce::String::formatted ("Preset %03d.ost", i));
        (void) file.getParentDirectory().createDirectory();
        (void) file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Ostrel/>\r\n");
    }
    const auto userFolder = manager.userFolder, factoryFolder = manager.factoryFolder;
    manager.userFolder = folder;
    manager.factoryFolder = folder.getChildFile ("no factory presets");

    int listed = 0;
    for (auto _ : state)
    {
        auto menu = list->buildMenu();
        listed = list->names.size();
        benchmark::DoNotOptimize (menu.getNumItems());
    }

    manager.userFolder = userFolder;
    manager.factoryFolder = factoryFolder;
    folder.deleteRecursively();
    state.counters["listed"] = listed;
}
BENCHMARK (presetMenuOf500NamesIn50Folders)->Unit (benchmark::kMillisecond);

void tempoChangeWithItsMerge (benchmark::State& state)
{
    auto* editor = denseEditor (state);
    if (editor == nullptr)
        return;

    auto& engine = editor->engine;
    // The chip of a standalone app; built over the dense instance here, its tempo step is the same.
    Gui::SyncChip chip (15, engine);
    auto* settings = engine.globalSettings.getUserSettings();
    const auto storedBpm = settings != nullptr ? settings->getValue ("playback/bpm") : juce::String();

    double tempo = 120.0;
    chip.tempoChanged (tempo); // opens the step the others merge into
    for (auto _ : state)
    {
        tempo = tempo >= 180.0 ? 120.0 : tempo + 0.5;
        chip.tempoChanged (tempo);
    }

    engine.undoManager.undo();
    if (settings != nullptr)
    {
        if (storedBpm.isEmpty())
            settings->removeValue ("playback/bpm");
        else
            settings->setValue ("playback/bpm", storedBpm);
    }
}
BENCHMARK (tempoChangeWithItsMerge)->Unit (benchmark::kMicrosecond);
} // namespace top_toolbar_bench
