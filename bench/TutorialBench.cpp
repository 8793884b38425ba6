// The guided tour's costs: building the whole plan on the densest state (every right-click asks
// for one to decide whether to offer "Explain this"), laying out the card, repainting the whole
// overlay at 1140 x 520 and its 40 ms progress strip, one toast tick with four banners, and
// twenty toasts arriving in one refresh.

#include "DenseEngine.h"
#include "OstrelEditor.h"
#include "OstrelProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
/** The real editor on the densest state with every part, its first tour marked as seen. */
struct TourRig
{
    densebench::DenseEngine& dense = densebench::denseAllParts();
    std::unique_ptr<OstrelEditor> editor;

    TourRig()
    {
        if (auto* file = dense.engine.globalSettings.getUserSettings())
            file->setValue ("show/tutorial", true);
        editor = std::make_unique<OstrelEditor> (dense.engine);
        editor->setSize (1140, 520);
    }

    ~TourRig()
    {
        editor->tutorialOverlay.onFinished = nullptr;
        editor.reset();
        densebench::pumpMessages();
    }
};

void tourPlanOnDenseState (benchmark::State& state)
{
    TourRig rig;
    for (auto _ : state)
    {
        auto plan = rig.editor->buildTutorialPlan();
        benchmark::DoNotOptimize (plan.steps.size());
    }
}
BENCHMARK (tourPlanOnDenseState)->Unit (benchmark::kMillisecond)->MinTime (1.0);

void tourCardLayout (benchmark::State& state)
{
    TourRig rig;
    rig.editor->launchTutorial (rig.editor->buildTutorialPlan(), { 6, -1 });
    auto& overlay = rig.editor->tutorialOverlay;
    for (auto _ : state)
    {
        overlay.layoutCard();
        benchmark::DoNotOptimize (overlay.cardBounds.getX());
    }
}
BENCHMARK (tourCardLayout)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

void tourOverlayRepaint (benchmark::State& state)
{
    TourRig rig;
    rig.editor->setSize (1140, 520);
    rig.editor->launchTutorial (rig.editor->buildTutorialPlan(), { 6, -1 });
    auto& overlay = rig.editor->tutorialOverlay;
    const bool strip = state.range (0) != 0;
    const auto area = strip ? overlay.cardBounds.withTop (overlay.cardBounds.getBottom() - 4) : overlay.getLocalBounds();
    juce::Image image (juce::Image::ARGB, overlay.getWidth(), overlay.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        overlay.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (5, 5));
    }
}
BENCHMARK (tourOverlayRepaint)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->MinTime (1.0);

void toastTickWithFourBanners (benchmark::State& state)
{
    densebench::denseAllParts();
    Gui::ToastLayer layer;
    layer.setSize (1140, 520);
    double now = 0.0;
    layer.clock = [&now] { return now; };
    for (int kind = 0; kind < 4; ++kind)
        layer.add ({ kind, "A toast", "With a line of detail", kind == 2 ? "Act" : "", {} });
    for (auto _ : state)
    {
        layer.advance();
        benchmark::DoNotOptimize (layer.shownBanners().size());
    }
}
BENCHMARK (toastTickWithFourBanners)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

void twentyToastsInOneRefresh (benchmark::State& state)
{
    densebench::denseAllParts();
    for (auto _ : state)
    {
        Gui::ToastLayer layer;
        layer.setSize (1140, 520);
        for (int i = 0; i < 20; ++i)
            layer.add ({ i % 4, "Toast " + juce::String (i), i % 2 == 0 ? "A line of detail" : "", {}, {} });
        benchmark::DoNotOptimize (layer.waitingToasts().size());
    }
}
BENCHMARK (twentyToastsInOneRefresh)->Unit (benchmark::kMillisecond)->MinTime (1.0);
} // namespace
