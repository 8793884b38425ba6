// The editor at rest on the densest state: one refresh tick with nothing changed, the sound
// check that runs every sixth tick, a full repaint at 1140 by 520 (the tick and the repaint also
// with every panel shown), and the About panel's paint.
// One 60 Hz frame is 16.7 ms.

#include "DenseEngine.h"
#include "GuiTestRuntime.h"
#include "Gui/Overlays/AboutWindow.h"
#include "OstrelEditor.h"

#include <benchmark/benchmark.h>

namespace editor_status_bench
{
using densebench::dense;
using densebench::pumpMessages;

/** The view flags that put every panel on screen: macros, keyboard, settings column, flow
    strip and two side panels. */
constexpr const char* everyPanelFlags[] = { "showMacros", "showKeyboard", "showEditor", "showFlowStrip", "showClips",
                                            "showHistory" };

/** The dense instance's editor, open, settled and on screen, its timer stopped; with every panel
    shown when asked (the flags go back as they were when it closes). */
struct OpenEditor
{
    explicit OpenEditor (benchmark::State& state, bool everyPanel = false) : engine (dense().engine)
    {
        if (! dense().usable (state))
            return;
        if (everyPanel)
            for (const auto* flag : everyPanelFlags)
            {
                keptFlags.set (flag, engine.state[flag]);
                engine.state.setProperty (flag, 1, nullptr);
            }
        // Without a window manager some atoms JUCE names do not exist; putting the window on
        // screen must not end the run.
        static const bool lenient = guitest::installLenientXErrorHandler();
        juce::ignoreUnused (lenient);
        engine.state.removeProperty ("virgin", nullptr);
        editor = std::make_unique<OstrelEditor> (engine);
        editor->stopTimer();
        editor->setSize (1140, 520);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessages();
        for (int i = 0; i < 130; ++i)
            editor->timerCallback();
        pumpMessages();
    }

    ~OpenEditor()
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor.reset();
        pumpMessages();
        for (const auto& kept : keptFlags)
        {
            if (kept.value.isVoid())
                engine.state.removeProperty (kept.name, nullptr);
            else
                engine.state.setProperty (kept.name, kept.value, nullptr);
        }
    }

    OstrelEngine& engine;
    juce::NamedValueSet keptFlags;
    std::unique_ptr<OstrelEditor> editor;
};

void tickWithNothingChanged (benchmark::State& state, bool everyPanel)
{
    OpenEditor open (state, everyPanel);
    if (open.editor == nullptr)
        return;
    for (auto _ : state)
        open.editor->timerCallback();
}

void idleRefreshTick (benchmark::State& state) { tickWithNothingChanged (state, false); }
BENCHMARK (idleRefreshTick)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

void idleRefreshTickEveryPanel (benchmark::State& state) { tickWithNothingChanged (state, true); }
BENCHMARK (idleRefreshTickEveryPanel)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

void soundCheck (benchmark::State& state)
{
    OpenEditor open (state);
    if (open.editor == nullptr)
        return;
    open.engine.playing.store (true);
    for (auto _ : state)
        open.editor->checkSoundStatus();
    open.engine.playing.store (false);
}
BENCHMARK (soundCheck)->Unit (benchmark::kMicrosecond)->MinTime (1.0);

void repaintWholeEditor (benchmark::State& state, bool everyPanel)
{
    OpenEditor open (state, everyPanel);
    if (open.editor == nullptr)
        return;
    juce::Image image (juce::Image::ARGB, 1140, 520, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        open.editor->paintEntireComponent (g, true);
    }
}

void fullEditorRepaint (benchmark::State& state) { repaintWholeEditor (state, false); }
BENCHMARK (fullEditorRepaint)->Unit (benchmark::kMillisecond)->MinTime (1.0);

void fullEditorRepaintEveryPanel (benchmark::State& state) { repaintWholeEditor (state, true); }
BENCHMARK (fullEditorRepaintEveryPanel)->Unit (benchmark::kMillisecond)->MinTime (1.0);

void aboutPanelPaint (benchmark::State& state)
{
    auto& engine = dense().engine;
    Gui::AboutWindowComponent about (engine);
    juce::Image image (juce::Image::ARGB, 500, 300, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        about.paintEntireComponent (g, true);
    }
}
BENCHMARK (aboutPanelPaint)->Unit (benchmark::kMillisecond)->MinTime (1.0);
} // namespace editor_status_bench
