#pragma once

#include "Gui/Panels/Device/DeviceControlsPanel.h"
#include "Gui/Panels/Steps/LaneChipStrip.h"
#include "Gui/Panels/Lanes/LaneParamsIoPanel.h"

/** The left part of the right dock panel: device controls, lane chips with the steps panel, and
    lane parameters side by side, the two outer columns aligned with the steps panel's cells.

    Threads: message thread only. */
class MainPanel : public juce::Component
{
public:
    MainPanel (OstrelEngine& engine, ostrel::SliderLookAndFeel_V4& sliderLook);
    ~MainPanel() override;

    void resized() override;

    /** Stores new metrics in a column when any of them moved by more than the tolerance. */
    static bool adoptMetrics (CellMetrics& held, const CellMetrics& fresh);

    OstrelEngine& engine;
    DeviceControlsPanel deviceControls;
    LaneChipStrip laneChips;
    LaneParamsIoPanel laneParams;

    static constexpr int leftColumnWidth = 175, rightColumnWidth = 180;
    static constexpr double metricsTolerance = 1e-9;
};
