// The steps panel on the dense state (128 steps by 16, every lane full): the grid geometry update
// that every lane panel's paint runs, with warm caches; the page LEDs' feed on a tick where nothing
// changed; and the main panel's three columns painted at the editor's size.

#include "DenseEngine.h"

#include "Gui/Panels/RightDockPanel.h"
#include "Ostrel.h"
#include "Style/LookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
struct DenseDock
{
    const juce::ScopedJuceInitialiser_GUI gui;
    densebench::DenseEngine dense;
    ostrel::SliderLookAndFeel_V4 look;
    std::unique_ptr<RightDockPanel> dock;

    DenseDock()
    {
        dense.engine.state.setProperty ("showEditor", 1, nullptr);
        dock = std::make_unique<RightDockPanel> (dense.engine, look);
        dock->setBounds (0, 0, 1140, 520);
    }
    ~DenseDock() { dock.reset(); }

    Gui::StepsPanel& steps() { return dock->mainPanel.laneChips.stepsPanel; }
};

void stepsPanelUpdateGridGeometry (benchmark::State& state)
{
    DenseDock d;
    auto& steps = d.steps();
    steps.updateGridGeometry(); // warm the gutter and pager caches
    for (auto _ : state)
    {
        steps.updateGridGeometry();
        benchmark::DoNotOptimize (steps.getGrid().columnWidth);
    }
}
BENCHMARK (stepsPanelUpdateGridGeometry)->Unit (benchmark::kMicrosecond);

void pageLedsIdleFeed (benchmark::State& state)
{
    DenseDock d;
    auto& steps = d.steps();
    auto& leds = d.dock->mainPanel.laneParams.pageLeds;
    const auto& grid = steps.getGrid();
    leds.feed (Gui::PageLeds::feedFor (grid.valid, grid.pageCount, grid.shownPage, -1, steps.pageSizeSetting, 0));
    for (auto _ : state)
    {
        const auto changed = leds.feed (Gui::PageLeds::feedFor (grid.valid, grid.pageCount, grid.shownPage,
                                                                steps.playingStep (grid.stepCount),
                                                                steps.pageSizeSetting, 0));
        benchmark::DoNotOptimize (changed);
    }
}
BENCHMARK (pageLedsIdleFeed)->Unit (benchmark::kMicrosecond);

void mainPanelColumnsRepaint (benchmark::State& state)
{
    DenseDock d;
    auto& main = d.dock->mainPanel;
    juce::Image image (juce::Image::ARGB, main.getWidth(), main.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        main.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (5, 5));
    }
}
BENCHMARK (mainPanelColumnsRepaint)->Unit (benchmark::kMillisecond)->MinTime (0.5);
} // namespace

// The variants panel re-reading its 128 slots from the dense state, as after a switch or copy.
void variantsPanelRefresh (benchmark::State& state)
{
    DenseDock d;
    auto& pads = d.dock->mainPanel.laneParams.variantsPanel;
    pads.refresh();
    for (auto _ : state)
    {
        pads.refresh();
        benchmark::ClobberMemory();
    }
}
BENCHMARK (variantsPanelRefresh)->Unit (benchmark::kMicrosecond);
