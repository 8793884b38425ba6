// Click to pattern: one whole rhythm generation through the engine's driver on a 128-step
// pattern (the request, the grammar, the tree writes under one named step and the rebind), and
// each of its steps alone, so that their shares of the whole can be read off. The aim is one
// editor frame, 16 ms.

#include "OstrelProcessor.h"
#include "Service/State/RhythmTree.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
constexpr int patternSteps = 128;

/** One engine with the factory styles and a 128-step rhythm part already generated, shared by
    the benchmarks of this file. */
struct GenerationBench
{
    GenerationBench()
    {
        // The factory styles of the source tree, unless the caller points elsewhere.
        ::setenv ("OSTREL_RESOURCES_DIR", OSTREL_SOURCE_DIR "/Resources", 0);
        // Every melodic round stores two phrase files: they go to a folder of the run's own
        // unless the caller chose one.
        ::setenv ("XDG_DATA_HOME", phraseHome.getFullPathName().toRawUTF8(), 0);
        processor = std::make_unique<OstrelProcessor>();
        engine().generateRhythmGrammar (1, patternSteps, {});
    }

    OstrelEngine& engine() { return processor->engine; }

    struct Folder
    {
        ~Folder() { folder.deleteRecursively(); }
        juce::String getFullPathName() const { return folder.getFullPathName(); }
        juce::File folder = juce::File::createTempFile ("phrases");
    } phraseHome;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<OstrelProcessor> processor;
};

GenerationBench& bench()
{
    static GenerationBench instance;
    return instance;
}

void BM_ClickToPattern (benchmark::State& state)
{
    auto& engine = bench().engine();
    std::uint64_t seed = 100;
    for (auto _ : state)
    {
        const bool written = engine.generateRhythmGrammar (seed++, patternSteps, {});
        benchmark::DoNotOptimize (written);
        // A long run would otherwise keep every step's undo record.
        state.PauseTiming();
        engine.undoManager.clearUndoHistory();
        state.ResumeTiming();
    }
    state.SetLabel (engine.rhythmStyleId().toStdString());
}
BENCHMARK (BM_ClickToPattern)->Unit (benchmark::kMillisecond);

void BM_ClickToPatternGrammarRequest (benchmark::State& state)
{
    auto& engine = bench().engine();
    for (auto _ : state)
    {
        OstrelEngine::GrammarRequest request;
        engine.buildGrammarRequest (request);
        benchmark::DoNotOptimize (request.rhythmLanes.data());
    }
}
BENCHMARK (BM_ClickToPatternGrammarRequest)->Unit (benchmark::kMillisecond);

void BM_ClickToPatternGrammarRun (benchmark::State& state)
{
    auto& engine = bench().engine();
    const auto document = engine.styleLoader->document (engine.rhythmStyleId());
    Service::RhythmGrammar::Params params;
    params.steps = patternSteps;
    std::uint64_t seed = 100;
    for (auto _ : state)
    {
        params.seed = seed++;
        std::vector<Service::RhythmGrammar::Track> tracks;
        Service::RhythmGrammar::Report report;
        benchmark::DoNotOptimize (Service::RhythmGrammar::generate (document, params, tracks, report));
    }
}
BENCHMARK (BM_ClickToPatternGrammarRun)->Unit (benchmark::kMillisecond);

void BM_ClickToPatternRebind (benchmark::State& state)
{
    auto& engine = bench().engine();
    for (auto _ : state)
        engine.connectRhythm();
}
BENCHMARK (BM_ClickToPatternRebind)->Unit (benchmark::kMillisecond);

/** Click to pattern for the other drivers, each through the engine on 128 steps: the melodic
    grammar (both sides; their phrase files are written behind the click, and waited for between
    rounds), the melodic grammar run alone, the trained rhythm part and the trained melodic sides,
    and a chord progression (walked). */
void BM_ClickToMelodicPattern (benchmark::State& state)
{
    auto& engine = bench().engine();
    std::uint64_t seed = 100;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (engine.generateMelodicGrammar (seed++, patternSteps, {}, {}));
        state.PauseTiming();
        // The phrase files are written behind the click; each round starts with none pending.
        engine.finishPhraseWrites();
        engine.deliverStoredPhrases_();
        engine.undoManager.clearUndoHistory();
        state.ResumeTiming();
    }
    state.SetLabel (engine.melodicStyleId().toStdString());
}
BENCHMARK (BM_ClickToMelodicPattern)->Unit (benchmark::kMillisecond);

/** The same with the wait for its two phrase files: what the click cost when they were written
    on it. */
void BM_ClickToMelodicPatternAndPhraseFiles (benchmark::State& state)
{
    auto& engine = bench().engine();
    std::uint64_t seed = 100;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (engine.generateMelodicGrammar (seed++, patternSteps, {}, {}));
        engine.finishPhraseWrites();
        engine.deliverStoredPhrases_();
        state.PauseTiming();
        engine.undoManager.clearUndoHistory();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_ClickToMelodicPatternAndPhraseFiles)->Unit (benchmark::kMillisecond);

/** The rebind alone, on the state a melodic generation leaves. */
void BM_ClickToMelodicPatternRebind (benchmark::State& state)
{
    auto& engine = bench().engine();
    engine.generateMelodicGrammar (99, patternSteps, {}, {});
    engine.finishPhraseWrites();
    engine.deliverStoredPhrases_();
    engine.undoManager.clearUndoHistory();
    for (auto _ : state)
        engine.connectValues();
}
BENCHMARK (BM_ClickToMelodicPatternRebind)->Unit (benchmark::kMillisecond);

void BM_ClickToMelodicPatternGrammarRun (benchmark::State& state)
{
    auto& engine = bench().engine();
    const auto document = engine.styleLoader->document (engine.melodicStyleId());
    Service::MelodicGrammar::Params params;
    params.steps = patternSteps;
    params.role = Service::MelodicGrammar::pipelineRole (document);
    std::uint64_t seed = 100;
    for (auto _ : state)
    {
        params.seed = seed++;
        Service::MelodicGrammar::Out out;
        Service::MelodicGrammar::Report report;
        benchmark::DoNotOptimize (Service::MelodicGrammar::generate (document, params, {}, {}, out, report));
    }
}
BENCHMARK (BM_ClickToMelodicPatternGrammarRun)->Unit (benchmark::kMillisecond);

void BM_ClickToTrainedRhythmPattern (benchmark::State& state)
{
    auto& engine = bench().engine();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (engine.generateRhythmTrained (engine.state, patternSteps, "all", 1.0f));
        state.PauseTiming();
        engine.undoManager.clearUndoHistory();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_ClickToTrainedRhythmPattern)->Unit (benchmark::kMillisecond);

void BM_ClickToTrainedMelodicPattern (benchmark::State& state)
{
    auto& engine = bench().engine();
    for (auto _ : state)
    {
        engine.generateMelodicTrained (engine.state, 1, patternSteps, {}, 1.0f);
        state.PauseTiming();
        engine.finishPhraseWrites();
        engine.deliverStoredPhrases_();
        engine.undoManager.clearUndoHistory();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_ClickToTrainedMelodicPattern)->Unit (benchmark::kMillisecond);

void BM_ClickToChordPattern (benchmark::State& state)
{
    auto& engine = bench().engine();
    std::int64_t seed = 100;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (engine.generateChordProgression (engine.chordGenreIndex, seed++, patternSteps, 0));
        state.PauseTiming();
        engine.undoManager.clearUndoHistory();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_ClickToChordPattern)->Unit (benchmark::kMillisecond);
} // namespace
