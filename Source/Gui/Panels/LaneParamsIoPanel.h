#pragma once

#include "Gui/Panels/DeviceControlsPanel.h"

/** The lane parameters column at the right of the main panel. */
class LaneParamsIoPanel : public juce::Component
{
public:
    LaneParamsIoPanel (OstrelEngine& engine, ostrel::SliderLookAndFeel_V4& sliderLook);

    /** Reloads what the column shows from the state. */
    void refreshFromState();
    void paint (juce::Graphics&) override;
    void resized() override;

    CellMetrics metrics;

private:
    OstrelEngine& engine;
};
