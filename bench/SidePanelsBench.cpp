// The side panels' recurring work: the history list's rebuild over 400 transactions and its
// repaint, the flow strip's timer tick with nothing lit and its repaint, and a clip row's
// repaint. Needs a display (run under xvfb-run).

#include "Gui/Panels/ClipsPanel.h"
#include "Gui/Panels/FlowStrip.h"
#include "Gui/Panels/HistoryPanel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace sidepanels_bench
{
struct Panels
{
    juce::ScopedJuceInitialiser_GUI gui;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;
    Gui::HistoryPanel history { engine };
    Gui::FlowStrip strip { engine };

    static constexpr int transactions = 400;

    Panels()
    {
        engine.undoManager.setMaxNumberOfStoredUnits (0, transactions + 10);
        for (int i = 0; i < transactions; ++i)
        {
            engine.undoManager.beginNamedTransaction (i % 3 == 0 ? "rhythm-edit" : "melodic-deviation-value", "lane " + juce::String (i));
            engine.state.setProperty ("benchValue", i, &engine.undoManager);
        }
        engine.undoManager.sealPendingTransaction();
        history.setBounds (0, 0, 320, 600);
        history.rebuild();
        strip.setBounds (0, 0, 900, Gui::FlowStrip::normalHeight);
        strip.refresh();
    }
};

Panels* panels (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("needs a display: run under xvfb-run");
        return nullptr;
    }
    static Panels shared;
    return &shared;
}

void historyRebuild400 (benchmark::State& state)
{
    auto* p = panels (state);
    if (p == nullptr)
        return;
    for (auto _ : state)
    {
        p->history.rebuild();
        benchmark::DoNotOptimize (p->history.rows.data());
    }
    state.counters["rows"] = (double) p->history.rows.size();
}
BENCHMARK (historyRebuild400)->Unit (benchmark::kMillisecond);

void historyRepaint (benchmark::State& state)
{
    auto* p = panels (state);
    if (p == nullptr)
        return;
    juce::Image image (juce::Image::ARGB, 320, 600, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        p->history.paintEntireComponent (g, true);
    }
}
BENCHMARK (historyRepaint)->Unit (benchmark::kMillisecond);

void flowStripIdleTick (benchmark::State& state)
{
    auto* p = panels (state);
    if (p == nullptr)
        return;
    for (auto _ : state)
        p->strip.tick();
}
BENCHMARK (flowStripIdleTick)->Unit (benchmark::kMicrosecond);

void flowStripRepaint (benchmark::State& state)
{
    auto* p = panels (state);
    if (p == nullptr)
        return;
    juce::Image image (juce::Image::ARGB, 900, Gui::FlowStrip::normalHeight, true);
    p->strip.rows[Gui::FlowStrip::melodic].writeGlow = 0.5f;
    for (auto _ : state)
    {
        juce::Graphics g (image);
        p->strip.paintEntireComponent (g, true);
    }
}
BENCHMARK (flowStripRepaint)->Unit (benchmark::kMillisecond);

void clipsPanelRepaint (benchmark::State& state)
{
    auto* p = panels (state);
    if (p == nullptr)
        return;
    Gui::ClipsPanel clips (p->engine);
    clips.setBounds (0, 0, 320, 600);
    juce::Image image (juce::Image::ARGB, 320, 600, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        clips.paintEntireComponent (g, true);
    }
}
BENCHMARK (clipsPanelRepaint)->Unit (benchmark::kMillisecond);
} // namespace sidepanels_bench
