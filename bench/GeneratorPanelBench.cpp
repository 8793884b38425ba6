// The generator panel on the densest state: a tick with nothing changed, cook key included (aim:
// under 0.5 ms), a full repaint of the panel with a rhythm picture (well under 16 ms), and the
// Abstract Impression's rhythm cook of each factory style, quick (32 seeds, under 50 ms) and
// full (256 seeds, under 250 ms), on the calling thread; the same for the chord walk of each
// genre and the melodic line of each factory style.

#include "DenseEngine.h"

#include "Gui/Fingerprint/StyleFingerprintView.h"
#include "Gui/Panels/Side/GeneratorPanel.h"
#include "OstrelEditor.h"
#include "Service/Style/StyleLoader.h"

#include <benchmark/benchmark.h>

namespace
{
struct DenseGeneratorPanel
{
    densebench::DenseEngine dense { true };
    std::unique_ptr<OstrelEditor> editor;

    DenseGeneratorPanel()
    {
        auto& state = dense.engine.state;
        state.setProperty ("showEditor", 1, nullptr);
        state.setProperty ("showAlgorithmicGenerator", 1, nullptr);
        state.removeProperty ("virgin", nullptr);
        editor = std::make_unique<OstrelEditor> (dense.engine);
        editor->setSize (1140, 900);
        dense.engine.chordViewShown = false;
        dense.engine.rhythmViewShown = true;
        dense.engine.setParameterValue ("RHYTHM:SOURCE", 0.0f);
        densebench::pumpMessages();
        // Settle: the first ticks take the baseline and cook the picture.
        for (int i = 0; i < 10; ++i)
        {
            panel().tick();
            for (int wait = 0; wait < 400 && panel().fingerprintView.pool.getNumJobs() > 0; ++wait)
                juce::Thread::sleep (5);
            densebench::pumpMessages();
        }
    }
    ~DenseGeneratorPanel() { editor.reset(); }

    Gui::AlgorithmicGeneratorPanel& panel() { return editor->rightDock.generatorPanel; }
};

void generatorPanelIdleTick (benchmark::State& state)
{
    DenseGeneratorPanel d;
    for (auto _ : state)
        d.panel().tick();
    state.counters["cooks"] = d.panel().fingerprintView.generation;
}
BENCHMARK (generatorPanelIdleTick)->Unit (benchmark::kMicrosecond);

void generatorPanelRepaint (benchmark::State& state)
{
    DenseGeneratorPanel d;
    auto& panel = d.panel();
    panel.setSize (320, 760);
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, false);
    }
    state.counters["figures"] = (double) panel.fingerprintView.figures.size();
}
BENCHMARK (generatorPanelRepaint)->Unit (benchmark::kMillisecond);

void rhythmCook (benchmark::State& state)
{
    densebench::DenseEngine dense { true };
    auto& loader = *dense.engine.styleLoader;
    const auto ids = loader.rhythmStyleIds();
    if (state.range (0) >= ids.size())
    {
        state.SkipWithError ("no such factory style");
        return;
    }
    Gui::StyleFingerprintView::RhythmCookRequest request;
    request.style = loader.document (ids[(int) state.range (0)]).clone();
    request.seeds = (int) state.range (1);
    request.steps = 16;
    for (auto _ : state)
        benchmark::DoNotOptimize (Gui::StyleFingerprintView::cookRhythm (request, {}).figures.size());
    state.SetLabel (ids[(int) state.range (0)].toStdString());
}
BENCHMARK (rhythmCook)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 32, 256 } })->Unit (benchmark::kMillisecond);

// The chord walk of each built-in genre over a 16-step pattern; the view never cuts it to 32.
void chordCook (benchmark::State& state)
{
    densebench::DenseEngine dense { true };
    auto& engine = dense.engine;
    engine.chordGenreIndex = (int) state.range (0);
    Gui::StyleFingerprintView::ChordCookRequest request;
    engine.readChordGeneratorDials (request.generator, request.tables);
    request.seeds = (int) state.range (1);
    request.steps = 16;
    for (auto _ : state)
        benchmark::DoNotOptimize (Gui::StyleFingerprintView::cookChord (request, {}).figures.size());
    state.SetLabel (engine.styleLoader->chordGenre (engine.chordGenreIndex).label.toStdString());
}
BENCHMARK (chordCook)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, { 32, 256 } })->Unit (benchmark::kMillisecond);

// The melodic line of each factory style over the dense state's chords and drums.
void melodicCook (benchmark::State& state)
{
    densebench::DenseEngine dense { true };
    auto& loader = *dense.engine.styleLoader;
    const auto ids = loader.melodicStyleIds();
    if (state.range (0) >= ids.size())
    {
        state.SkipWithError ("no such factory style");
        return;
    }
    Gui::StyleFingerprintView view (dense.engine);
    Gui::StyleFingerprintView::MelodicCookRequest request;
    request.style = loader.document (ids[(int) state.range (0)]).clone();
    request.seeds = (int) state.range (1);
    request.steps = 16;
    request.harmony = view.melodicHarmony (16);
    request.drums = view.melodicDrums (request.style, 16);
    for (auto _ : state)
        benchmark::DoNotOptimize (Gui::StyleFingerprintView::cookMelodic (request, {}).figures.size());
    state.SetLabel (ids[(int) state.range (0)].toStdString());
}
BENCHMARK (melodicCook)->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 32, 256 } })->Unit (benchmark::kMillisecond);
} // namespace
