// The side panels' recurring work: the history list's rebuild over 400 transactions and its
// repaint, the flow strip's timer tick with nothing lit and its repaint, a clip row's repaint,
// and the credits list's rebuild over 256 ledger events, its half-second check when nothing
// changed, and its repaint. Needs a display (run under xvfb-run).

#include "Gui/Panels/Side/ClipsPanel.h"
#include "Gui/Panels/Side/FlowStrip.h"
#include "Gui/Panels/Side/HistoryPanel.h"
#include "Gui/Panels/Side/OriginPanel.h"
#include "Service/State/OriginLedger.h"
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

/** A credits panel over a ledger of 256 events of every kind, with notes and style records. */
struct CreditsPanel
{
    explicit CreditsPanel (OstrelEngine& engine) : panel (engine)
    {
        auto& ledger = engine.originLedger;
        ledger.clear();
        for (int i = 0; i < events; ++i)
        {
            OriginLedger::Event e;
            e.kind = i % OriginLedger::kindCount;
            e.detail = (i % 2 == 0 ? "melodic-generate-trained" : "rhythm-deviation-value") + juce::String ("|") + juce::String (i);
            e.asked = i % 5 == 0 ? "byHand" : juce::String();
            e.atMs = 1'800'000'000'000 - (std::int64_t) i * 61'000;
            e.serial = i + 1;
            ledger.events.push_back (e);
            ++ledger.counts[(size_t) e.kind];
        }
        engine.state.setProperty ("aiNotes", juce::String::repeatedString ("A note on how this piece was made. ", 40), nullptr);
        auto origins = engine.state.getOrCreateChildWithName ("styleOrigin", nullptr);
        origins.removeAllChildren (nullptr);
        for (int i = 0; i < 8; ++i)
        {
            juce::ValueTree record ("origin");
            record.setProperty ("id", "style-" + juce::String (i), nullptr);
            record.setProperty ("source", "Built from a folk tune collection, bar " + juce::String (i), nullptr);
            origins.appendChild (record, nullptr);
        }
        panel.now = [] { return (std::int64_t) 1'800'000'000'000; };
        panel.setBounds (0, 0, 360, 700);
        panel.rebuild();
        panel.checkForChanges();
    }

    static constexpr int events = 256;
    Gui::OriginPanel panel;
};

void creditsRebuild256 (benchmark::State& state)
{
    auto* p = panels (state);
    if (p == nullptr)
        return;
    CreditsPanel credits (p->engine);
    for (auto _ : state)
        credits.panel.rebuild();
    state.counters["lines"] = (double) credits.panel.lines.size();
}
BENCHMARK (creditsRebuild256)->Unit (benchmark::kMillisecond);

void creditsUnchangedCheck (benchmark::State& state)
{
    auto* p = panels (state);
    if (p == nullptr)
        return;
    CreditsPanel credits (p->engine);
    bool rebuilt = false;
    for (auto _ : state)
        rebuilt = credits.panel.checkForChanges() || rebuilt;
    if (rebuilt)
        state.SkipWithError ("the check rebuilt with nothing changed");
}
BENCHMARK (creditsUnchangedCheck)->Unit (benchmark::kMicrosecond);

void creditsRepaint (benchmark::State& state)
{
    auto* p = panels (state);
    if (p == nullptr)
        return;
    CreditsPanel credits (p->engine);
    juce::Image image (juce::Image::ARGB, 360, 700, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        credits.panel.paintEntireComponent (g, true);
    }
}
BENCHMARK (creditsRepaint)->Unit (benchmark::kMillisecond);
} // namespace sidepanels_bench
