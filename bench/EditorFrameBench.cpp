// The editor frame's full repaint at 1140 x 520: the right dock with the main panel's three
// columns, three side panels in their dock and the keyboard with held keys, painted into an image
// as the window system would have it painted after the whole window was invalidated. One 60 Hz
// frame is 16.7 ms.

#include "OstrelEditor.h"
#include "OstrelProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void editorFrameFullRepaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    auto processor = std::make_unique<OstrelProcessor>();
    auto& engine = processor->engine;
    for (auto* flag : { "showKeyboard", "showEditor", "showHistory", "showManual", "showOrigin" })
        engine.state.setProperty (flag, 1, nullptr);
    for (int note : { 48, 52, 55, 60, 64, 67 })
        engine.visualKeyboard.getKeyboardState().noteOn (note % 2 == 0 ? 1 : 16, note, 1.0f);

    {
        OstrelEditor editor (processor->engine);
        editor.setSize (1140, 520);
        juce::Image image (juce::Image::ARGB, 1140, 520, true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, false);
            benchmark::DoNotOptimize (image.getPixelAt (5, 5));
        }
    }
    processor.reset();
}
BENCHMARK (editorFrameFullRepaint)->Unit (benchmark::kMillisecond)->MinTime (1.0);
} // namespace
