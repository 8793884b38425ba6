#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;
namespace ostrel { class SliderLookAndFeel_V4; }
namespace Gui { class AutomationControlsPanel; }

/** Holds the cell metrics that a side column of the main panel lines its rows up with. */
struct CellMetrics
{
    double cellSize = 0.0, margin = 0.0, rowHeight = 0.0;
};

/** The settings column at the left of the main panel. */
class DeviceControlsPanel : public juce::Component
{
public:
    DeviceControlsPanel (OstrelEngine& engine, ostrel::SliderLookAndFeel_V4& sliderLook);

    /** Keeps the automation controls panel whose form this column shows. */
    void setAutomationConfig (Gui::AutomationControlsPanel* panel);
    void adoptControls();

    /** Reloads what the column shows from the state. */
    void refreshFromState();
    void paint (juce::Graphics&) override;
    void resized() override;

    CellMetrics metrics;

private:
    OstrelEngine& engine;
    juce::WeakReference<Gui::AutomationControlsPanel> automationConfig;
};
