#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;

namespace Gui
{
/** The steps panel's automation lane form, which the device controls column binds to. */
class AutomationControlsPanel : public juce::Component
{
public:
    AutomationControlsPanel() = default;
    JUCE_DECLARE_WEAK_REFERENCEABLE (AutomationControlsPanel)
};

/** The step grid of the shown sequencer. Until its lanes are built it shows no steps. */
class StepsPanel : public juce::Component
{
public:
    explicit StepsPanel (OstrelEngine& engine);

    /** The step cell size, 0 while no steps are shown (the out-parameters are then untouched);
        margin is half the width the cells leave free, rowHeight the height of a lane row. */
    double cellMetrics (double* margin, double* third, double* rowHeight) const;

    AutomationControlsPanel& getAutomationControls() noexcept { return automationControls; }

    void paint (juce::Graphics&) override;

private:
    OstrelEngine& engine;
    AutomationControlsPanel automationControls;
};
} // namespace Gui
