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

    // The view values live in the state's root; these setters write them without undo and,
    // asked to save, keep them in the global settings for the next project.
    void setShowRhythm (bool on, bool save);
    void setShowChord (bool on, bool save);
    void setShowAutomation (bool on, bool save);
    void setShowDeviation (bool on, bool save);
    /** Shows automation lane kind 11..42 under the grid, or none for -1. */
    void setShownAutomationLane (int laneKind, bool save);

    /** The page shown of view 0 melodic, 1 rhythm, 2 chord. */
    int shownPage (int view) const;
    /** Shows the page of the current view, never below the first. */
    void setShownPage (int page);
    /** The pass the deviation lanes preview, and how many passes there are. */
    void shownPass (int& pass, int& count) const;
    void setShownPass (int pass);
    /** Sets the shown sequencer's step count, within 1..128. */
    void setStepCount (int steps);
    /** The pager's menu for a page, at a screen point. */
    void showPagerMenu (juce::Point<int> screenPoint, int page);

    /** The steps the grid shows at once. */
    int shownStepCount() const;
    /** The width of the lane-name column left of the grid. */
    int labelColumnWidth() const;

    void paint (juce::Graphics&) override;

private:
    /** 0 melodic, 1 rhythm, 2 chord, after the view values. */
    int currentView() const;

    OstrelEngine& engine;
    AutomationControlsPanel automationControls;
    int pages[3] {};
    int pass = 0;
};
} // namespace Gui
