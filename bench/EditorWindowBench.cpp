// The editor window on the densest state: opening it (construction and first layout) and closing
// it, a fresh state's first-open filling apart, one view toggle (the command, the refresh, the
// layout and the growth request), the command descriptions a menu asks for (one clipboard read),
// and New Preset with its undo. One 60 Hz frame is 16.7 ms.

#include "DenseEngine.h"
#include "Editor/EditorCommandIds.h"
#include "OstrelEditor.h"
#include "Service/State/CopyPaste.h"

#include <benchmark/benchmark.h>

namespace editor_window_bench
{
using densebench::pumpMessages;

/** The dense instance, settled: no first-open filling waits, and the views of a dense session. */
OstrelEngine& denseEngine (benchmark::State& state)
{
    return densebench::denseSettled (state, { "showMacros", "showKeyboard", "showClips", "showHistory", "showEditor" });
}

/** Counts the reads of a clipboard held in memory. */
struct CountingClipboard final : Service::Clipboard
{
    juce::String getText() override
    {
        ++reads;
        return text;
    }
    void setText (const juce::String& newText) override { text = newText; }

    juce::String text { "some notes from another program" };
    int reads = 0;
};

void editorOpensOnTheDenseState (benchmark::State& state)
{
    auto& engine = denseEngine (state);
    for (auto _ : state)
    {
        auto editor = std::make_unique<OstrelEditor> (engine);
        benchmark::DoNotOptimize (editor->getWidth());
        state.PauseTiming();
        editor.reset();
        pumpMessages();
        state.ResumeTiming();
    }
}
BENCHMARK (editorOpensOnTheDenseState)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void editorClosesOnTheDenseState (benchmark::State& state)
{
    auto& engine = denseEngine (state);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto editor = std::make_unique<OstrelEditor> (engine);
        pumpMessages();
        state.ResumeTiming();
        editor.reset();
    }
    pumpMessages();
}
BENCHMARK (editorClosesOnTheDenseState)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void firstOpenFillsAFreshState (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto processor = std::make_unique<OstrelProcessor>();
    auto& engine = processor->engine;
    engine.state.removeProperty ("virgin", nullptr);
    auto editor = std::make_unique<OstrelEditor> (engine);
    for (auto _ : state)
    {
        state.PauseTiming();
        engine.state.setProperty ("virgin", 1, nullptr);
        state.ResumeTiming();
        editor->initialiseFirstOpen();
    }
    editor.reset();
    pumpMessages();
    processor.reset();
}
BENCHMARK (firstOpenFillsAFreshState)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void viewToggleOnTheDenseState (benchmark::State& state)
{
    auto& engine = denseEngine (state);
    auto editor = std::make_unique<OstrelEditor> (engine);
    pumpMessages();
    for (auto _ : state)
        editor->perform (juce::ApplicationCommandTarget::InvocationInfo (ostrel::commands::macros));
    editor.reset();
    engine.undoManager.clearHistory();
    pumpMessages();
}
BENCHMARK (viewToggleOnTheDenseState)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void menuAsksForEveryCommand (benchmark::State& state)
{
    auto& engine = denseEngine (state);
    auto counting = std::make_unique<CountingClipboard>();
    auto* clipboard = counting.get();
    auto previous = std::move (engine.clipboard);
    engine.copyPaste.reset();
    engine.clipboard = std::move (counting);
    engine.copyPaste = std::make_unique<Service::CopyPasteManager> (engine.copyPasteHooks, *engine.clipboard);

    auto editor = std::make_unique<OstrelEditor> (engine);
    juce::Array<juce::CommandID> ids;
    editor->getAllCommands (ids);
    std::int64_t menus = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        pumpMessages(); // the next menu reads the clipboard afresh
        state.ResumeTiming();
        for (const auto id : ids)
        {
            juce::ApplicationCommandInfo info (id);
            editor->getCommandInfo (id, info);
            benchmark::DoNotOptimize (info.flags);
        }
        ++menus;
    }
    state.counters["clipboardReadsPerMenu"] = (double) clipboard->reads / (double) std::max<std::int64_t> (1, menus);
    editor.reset();
    pumpMessages();
    engine.copyPaste.reset();
    engine.clipboard = std::move (previous);
    engine.copyPaste = std::make_unique<Service::CopyPasteManager> (engine.copyPasteHooks, *engine.clipboard);
}
BENCHMARK (menuAsksForEveryCommand)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

void newPresetOnTheDenseState (benchmark::State& state)
{
    auto& engine = denseEngine (state);
    auto editor = std::make_unique<OstrelEditor> (engine);
    pumpMessages();
    for (auto _ : state)
    {
        editor->newPresetResult (1);
        state.PauseTiming();
        engine.undo();
        pumpMessages();
        state.ResumeTiming();
    }
    editor.reset();
    engine.undoManager.clearHistory();
    pumpMessages();
}
BENCHMARK (newPresetOnTheDenseState)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void newPresetUndoOnTheDenseState (benchmark::State& state)
{
    auto& engine = denseEngine (state);
    auto editor = std::make_unique<OstrelEditor> (engine);
    pumpMessages();
    for (auto _ : state)
    {
        state.PauseTiming();
        editor->newPresetResult (1);
        pumpMessages();
        state.ResumeTiming();
        engine.undo();
    }
    editor.reset();
    engine.undoManager.clearHistory();
    pumpMessages();
}
BENCHMARK (newPresetUndoOnTheDenseState)->Unit (benchmark::kMillisecond)->MinTime (2.0);
} // namespace editor_window_bench
