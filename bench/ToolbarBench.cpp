// The bottom toolbar's layout (label floors, fit test, shed level, groups and separators) at a
// wide and a narrow width, a narrowing sweep, and a repaint of the whole bar. Needs a display
// (run under xvfb-run). On the dense state: one step of a melodic steps drag, and the die thrown
// at the automation lanes (32 lanes of 128 steps in one undo transaction).

#include "DenseEngine.h"
#include "Gui/Toolbars/Bottom/BottomToolbarItemFactory.h"
#include "Gui/Toolbars/Bottom/GeneratorSliderItems.h"
#include "Service/State/StateTree.h"
#include "Gui/Toolbars/ToolbarShedding.h"
#include "NarrowingSweep.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Style/LookAndFeel.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace toolbar_bench
{
struct BottomBar
{
    juce::ScopedJuceInitialiser_GUI gui;
    OstrelProcessor processor;
    ostrel::LookAndFeel_V4 lookAndFeel;
    juce::Component editor;
    Gui::BottomToolbarItemFactory factory { processor.engine, &editor };
    juce::Toolbar toolbar;

    BottomBar()
    {
        toolbar.setLookAndFeel (&lookAndFeel);
        toolbar.setStyle (juce::Toolbar::iconsWithText);
        toolbar.addDefaultItems (factory);
    }

    ~BottomBar() { toolbar.setLookAndFeel (nullptr); }

    /** One layout pass as a new message-loop turn sees it: the fit verdict is measured again. */
    void layout (int width)
    {
        for (int idle = 0; idle < 3;)
            idle = juce::dispatchNextMessageOnSystemQueue (true) ? 0 : idle + 1;
        toolbar.setBounds (0, 0, width, 40);
        toolbar.resized();
    }
};

BottomBar* bar (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("needs a display: run under xvfb-run");
        return nullptr;
    }
    static BottomBar shared;
    return &shared;
}

void bottomToolbarLayout (benchmark::State& state)
{
    auto* b = bar (state);
    if (b == nullptr)
        return;

    const auto width = (int) state.range (0);
    b->layout (width); // label floors cached

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int idle = 0; idle < 3;)
            idle = juce::dispatchNextMessageOnSystemQueue (true) ? 0 : idle + 1;
        b->toolbar.setBounds (0, 0, width + 1, 40);
        state.ResumeTiming();
        b->toolbar.setBounds (0, 0, width, 40); // a real layout pass at the new width
    }
}
BENCHMARK (bottomToolbarLayout)->Arg (1140)->Arg (600)->Unit (benchmark::kMicrosecond);

void bottomToolbarNarrowingSweep (benchmark::State& state)
{
    auto* b = bar (state);
    if (b == nullptr)
        return;

    toolbar_sweep::sweep (state, b->toolbar, 40);
}
BENCHMARK (bottomToolbarNarrowingSweep)->Unit (benchmark::kMillisecond);

/** The sweep's timing with fixed work in place of the layout: the machine's own slow steps. */
void toolbarNarrowingSweepReference (benchmark::State& state)
{
    toolbar_sweep::referenceSweep (state);
}
BENCHMARK (toolbarNarrowingSweepReference)->Unit (benchmark::kMillisecond);

void bottomToolbarRepaint (benchmark::State& state)
{
    auto* b = bar (state);
    if (b == nullptr)
        return;

    b->layout (1140);
    juce::Image image (juce::Image::ARGB, 1140, 40, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        b->toolbar.paintEntireComponent (g, true);
    }
}
BENCHMARK (bottomToolbarRepaint)->Unit (benchmark::kMicrosecond);

/** The dense instance with every part, showing the melodic part with no lane in focus. */
OstrelEngine* denseMelodicView (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("needs a display: run under xvfb-run");
        return nullptr;
    }
    auto& instance = densebench::denseAllParts();
    if (! instance.usable (state))
        return nullptr;
    auto& engine = instance.engine;
    engine.state.setProperty (StateTree::ids::showChord, 0, nullptr);
    engine.state.setProperty (StateTree::ids::showRhythm, 0, nullptr);
    engine.state.setProperty (StateTree::ids::showDeviation, 0, nullptr);
    densebench::pumpMessages();
    return &engine;
}

void melodicStepsDragStep (benchmark::State& state)
{
    auto* engine = denseMelodicView (state);
    if (engine == nullptr)
        return;

    Gui::StepsToolbarSlider steps (2, *engine);
    const auto start = steps.slider.getValue();
    steps.dragStarted();
    bool low = true;
    for (auto _ : state)
    {
        // 128 -> 127 cuts a step that the drag keeps; 127 -> 128 brings it back.
        steps.slider.setValue (low ? 127.0 : 128.0, juce::sendNotificationSync);
        low = ! low;
    }
    steps.slider.setValue (start, juce::sendNotificationSync);
    steps.dragEnded();
    engine->undoManager.undo();
    densebench::pumpMessages();
}
BENCHMARK (melodicStepsDragStep)->Unit (benchmark::kMillisecond);

void automationThrowOnTheDenseState (benchmark::State& state)
{
    auto* engine = denseMelodicView (state);
    if (engine == nullptr)
        return;

    juce::Component editor;
    Gui::BottomToolbarItemFactory factory { *engine, &editor };
    factory.hooks.automationLaneSteps = [] (int) { return densebench::patternSteps; };
    engine->state.setProperty (StateTree::ids::showAutomation, 1, nullptr);

    for (auto _ : state)
    {
        factory.throwDie (false);
        state.PauseTiming();
        engine->undoManager.undo();
        densebench::pumpMessages();
        state.ResumeTiming();
    }
    engine->state.setProperty (StateTree::ids::showAutomation, 0, nullptr);
}
BENCHMARK (automationThrowOnTheDenseState)->Unit (benchmark::kMillisecond);
} // namespace toolbar_bench
