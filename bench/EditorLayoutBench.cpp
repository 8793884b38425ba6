// The editor's layout pass on the densest state with every panel shown, at 1140 x 520: a pass
// that changes nothing (what a refresh of all views costs on top of its panels), a resize by a
// pixel that moves every panel and decides nothing new, and a resize that parks or brings back
// the keyboard row, which the height ladder decides and the pass follows with one nested pass. The aim is under 2 ms a pass; the "passes" counter is the
// layout passes per resize.

#include "DenseEngine.h"
#include "OstrelEditor.h"

#include <benchmark/benchmark.h>

namespace editor_layout_bench
{
using densebench::pumpMessages;

/** The editor, counting its layout passes, nested ones included. */
struct CountingEditor final : OstrelEditor
{
    using OstrelEditor::OstrelEditor;
    void resized() override
    {
        ++passes;
        OstrelEditor::resized();
    }
    std::int64_t passes = 0;
};

OstrelEngine& denseWithEveryPanel (benchmark::State& state)
{
    return densebench::denseSettled (state, { "showMacros", "showKeyboard", "showEditor", "showHistory", "showClips",
                                              "showManual", "showFlowStrip" });
}

void editorLayoutPassWithNothingChanged (benchmark::State& state)
{
    auto& engine = denseWithEveryPanel (state);
    {
        CountingEditor editor (engine);
        editor.setSize (1140, 520);
        editor.passes = 0;
        for (auto _ : state)
            editor.resized();
        state.counters["passes"] = benchmark::Counter ((double) editor.passes, benchmark::Counter::kAvgIterations);
    }
    pumpMessages();
}
BENCHMARK (editorLayoutPassWithNothingChanged)->Unit (benchmark::kMillisecond)->MinTime (2.0);

/** Resizes the editor back and forth between two sizes, one resize an iteration. */
void resizeBackAndForth (benchmark::State& state, juce::Point<int> first, juce::Point<int> second)
{
    auto& engine = denseWithEveryPanel (state);
    {
        CountingEditor editor (engine);
        editor.setSize (first.x, first.y);
        editor.passes = 0;
        bool atFirst = true;
        for (auto _ : state)
        {
            atFirst = ! atFirst;
            const auto size = atFirst ? first : second;
            editor.setSize (size.x, size.y);
        }
        state.counters["passes"] = benchmark::Counter ((double) editor.passes, benchmark::Counter::kAvgIterations);
    }
    pumpMessages();
}

void editorResizeWithTheSameDecisions (benchmark::State& state)
{
    // One pixel each way moves every panel and decides nothing new.
    resizeBackAndForth (state, { 1140, 520 }, { 1141, 521 });
}
BENCHMARK (editorResizeWithTheSameDecisions)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void editorResizeAcrossALadderChange (benchmark::State& state)
{
    // 520 high is too short for the keyboard row beside every lane's grid; 900 has room.
    resizeBackAndForth (state, { 1140, 900 }, { 1140, 520 });
}
BENCHMARK (editorResizeAcrossALadderChange)->Unit (benchmark::kMillisecond)->MinTime (2.0);
} // namespace editor_layout_bench
