// The settings column and the macro band on the densest state: each one's reload from the state
// (aim: under 1 ms), the macro hover line (under 0.1 ms), and the editor's full repaint at 1140 by
// 520 with the macro band and the opened column shown (well under a 16.7 ms frame).

#include "DenseEngine.h"

#include "Gui/Panels/Device/MacroPanel.h"
#include "Gui/Widgets/MacroTarget.h"
#include "OstrelEditor.h"
#include "Utility/SettingsKeys.h"

#include <benchmark/benchmark.h>

namespace
{
struct DenseEditor
{
    densebench::DenseEngine dense { true };
    std::unique_ptr<OstrelEditor> editor;

    DenseEditor()
    {
        auto& state = dense.engine.state;
        for (auto* flag : { "showEditor", "showMacros" })
            state.setProperty (flag, 1, nullptr);
        state.setProperty ("showAutomation", 0, nullptr);
        state.removeProperty ("virgin", nullptr);
        if (auto* settings = dense.engine.globalSettings.getUserSettings())
        {
            settings->setValue (ostrel::settings::deviceSectionExpanded.name, true);
            settings->setValue (ostrel::settings::ioSectionExpanded.name, true);
        }
        editor = std::make_unique<OstrelEditor> (dense.engine);
        editor->setSize (1140, 520);
        densebench::pumpMessages();
    }
    ~DenseEditor() { editor.reset(); }

    DeviceControlsPanel& column() { return editor->rightDock.mainPanel.deviceControls; }
};

void settingsColumnRefresh (benchmark::State& state)
{
    DenseEditor d;
    for (auto _ : state)
    {
        d.column().refreshFromState();
        d.column().resized();
        benchmark::DoNotOptimize (d.column().voiceButton.getButtonText());
    }
}
BENCHMARK (settingsColumnRefresh)->Unit (benchmark::kMicrosecond);

void macroPanelRefresh (benchmark::State& state)
{
    DenseEditor d;
    for (auto _ : state)
    {
        d.editor->macroPanel.refreshFromState();
        benchmark::DoNotOptimize (d.editor->macroPanel.labels[0].getText());
    }
}
BENCHMARK (macroPanelRefresh)->Unit (benchmark::kMicrosecond);

void macroInfluenceHover (benchmark::State& state)
{
    DenseEditor d;
    for (auto _ : state)
        benchmark::DoNotOptimize (Gui::macroInfluenceText (d.dense.engine, "PATTERN:THRESHOLD", {}));
}
BENCHMARK (macroInfluenceHover)->Unit (benchmark::kMicrosecond);

void editorRepaintWithMacrosAndColumn (benchmark::State& state)
{
    DenseEditor d;
    juce::Image image (juce::Image::ARGB, 1140, 520, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        d.editor->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (5, 5));
    }
}
BENCHMARK (editorRepaintWithMacrosAndColumn)->Unit (benchmark::kMillisecond)->MinTime (1.0);
} // namespace
