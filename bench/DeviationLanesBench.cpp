// The melodic deviation LEDs and the shown automation lane on the dense state (128 steps by 16,
// every lane full) at the editor's size: the LED rows with all eleven lanes shown painted whole,
// one LED's area repainted as a drag does, and the automation lane painted whole.

#include "DenseEngine.h"

#include "Gui/Panels/RightDockPanel.h"
#include "Ostrel.h"
#include "Style/LookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
struct DenseLanes
{
    const juce::ScopedJuceInitialiser_GUI gui;
    densebench::DenseEngine dense;
    ostrel::SliderLookAndFeel_V4 look;
    std::unique_ptr<RightDockPanel> dock;

    explicit DenseLanes (bool automation)
    {
        dense.engine.state.setProperty ("showEditor", 1, nullptr);
        // Every lane's LED row, or one row so the automation lane has its room.
        dense.engine.state.setProperty ("showAspects", automation ? 1 : 2, nullptr);
        dock = std::make_unique<RightDockPanel> (dense.engine, look);
        dock->setBounds (0, 0, 1140, 520);
        if (automation)
        {
            steps().followSelectionAutomationLane();
            steps().setShowAutomation (true, false);
            steps().setShowDeviation (false, false);
            steps().setShownAutomationLane (11, false);
        }
        dock->mainPanel.resized();
        steps().resized();
        steps().updateGridGeometry();
    }
    ~DenseLanes() { dock.reset(); }

    Gui::StepsPanel& steps() { return dock->mainPanel.laneChips.stepsPanel; }
};

void paintInto (juce::Component& c, juce::Image& image, juce::Rectangle<int> clip)
{
    juce::Graphics g (image);
    g.reduceClipRegion (clip);
    c.paintEntireComponent (g, false);
}

void melodicDeviationLedsFullRepaint (benchmark::State& state)
{
    DenseLanes d (false);
    auto& leds = d.steps().deviationLeds;
    juce::Image image (juce::Image::ARGB, std::max (1, leds.getWidth()), std::max (1, leds.getHeight()), true);
    for (auto _ : state)
    {
        paintInto (leds, image, leds.getLocalBounds());
        benchmark::DoNotOptimize (image.getPixelAt (5, 5));
    }
    state.counters["rows"] = (double) d.dense.engine.visibleMelodicDeviationLanes().size();
}
BENCHMARK (melodicDeviationLedsFullRepaint)->Unit (benchmark::kMillisecond)->MinTime (0.5);

void melodicDeviationOneLedRepaint (benchmark::State& state)
{
    DenseLanes d (false);
    auto& leds = d.steps().deviationLeds;
    const auto& g = d.steps().getGrid();
    const float pitch = g.laneRowScale * g.rowHeight;
    // The third LED of the second row, grown by 7 px as a drag repaints it.
    const auto cell = juce::Rectangle<float> (g.gridLeft() + 2.0f * g.columnWidth, g.topMargin + pitch, g.columnWidth, pitch)
                          .expanded (7.0f)
                          .getSmallestIntegerContainer();
    juce::Image image (juce::Image::ARGB, std::max (1, leds.getWidth()), std::max (1, leds.getHeight()), true);
    for (auto _ : state)
    {
        paintInto (leds, image, cell);
        benchmark::DoNotOptimize (image.getPixelAt (cell.getX(), cell.getY()));
    }
}
BENCHMARK (melodicDeviationOneLedRepaint)->Unit (benchmark::kMicrosecond)->MinTime (0.5);

void automationLaneFullRepaint (benchmark::State& state)
{
    DenseLanes d (true);
    auto& lane = d.steps().automationPanel;
    if (lane.shownLane() < 0 || lane.getHeight() < 20)
        state.SkipWithError ("no automation lane shown");
    juce::Image image (juce::Image::ARGB, std::max (1, lane.getWidth()), std::max (1, lane.getHeight()), true);
    for (auto _ : state)
    {
        paintInto (lane, image, lane.getLocalBounds());
        benchmark::DoNotOptimize (image.getPixelAt (5, 5));
    }
}
BENCHMARK (automationLaneFullRepaint)->Unit (benchmark::kMillisecond)->MinTime (0.5);
} // namespace
