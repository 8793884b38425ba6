#pragma once

// The automation area of the steps panel: the steps of the shown automation lane, the target form
// of that lane and the strip of baseline and range sliders, one per automation lane.
//
// Threads: message thread only.

#include "Gui/Panels/GridLanePanel.h"
#include "Gui/Widgets/ChipStrip.h"

#include <array>

namespace Gui
{
/** The steps of the shown automation lane on the shared grid. */
class AutomationPanel : public GridLanePanel
{
public:
    using GridLanePanel::GridLanePanel;

    /** The target form that the panel's lane is edited in. */
    void setControls (juce::Component* form) noexcept { controls = form; }

private:
    juce::Component* controls = nullptr;
};

/** The target form of the shown automation lane, which the device controls column shows. */
class AutomationControlsPanel : public juce::Component
{
public:
    AutomationControlsPanel() = default;

    /** Binds the form to pass lane 11 to 42 (anything else: none) and reloads it. */
    void setLane (int passLane) { lane = passLane >= 11 && passLane <= 42 ? passLane : -1; }
    int getLane() const noexcept { return lane; }

    /** The height the form wants at a width, and the help line of each of its controls. */
    int preferredHeight (int) const { return 0; }
    juce::StringArray helpTexts() const { return {}; }

    /** Called when the form's own layout changed, so that its holder lays it out again. */
    std::function<void()> onLayoutChanged;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutomationControlsPanel)

private:
    int lane = -1;
};

/** Baseline and range sliders, one per automation lane; only the shown lane's is visible. */
class AutomationRangeStrip : public juce::Component
{
public:
    /** Binds the strip to pass lane 11 to 42. */
    void setLane (int passLane) { lane = passLane; }
    int getLane() const noexcept { return lane; }

    /** Whether the slider of automation lane i (0 to 31) is shown. */
    std::array<bool, 32> sliderShown {};

private:
    int lane = -1;
};
/** What the automation chip row reports to the steps panel. */
struct AutomationChipCallbacks
{
    std::function<void (int)> onSelect;
    std::function<void (int)> onDisconnect;
    std::function<void()> onLanesChanged;
};

/** The automation chip row's model: one chip per automation lane bound to a part, the shown
    lane selected; a click shows the lane. Its menu and disconnect come with the automation
    panels. */
ChipModel makeAutomationChipModel (OstrelEngine& engine, AutomationChipCallbacks callbacks,
                                   std::function<int (int)> binding, std::function<int()> shownLane);
} // namespace Gui
