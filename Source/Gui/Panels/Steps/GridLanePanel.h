#pragma once

// What every panel that draws on the steps panel's shared grid holds: the engine, the steps panel
// and the address of its one grid geometry record.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;

namespace Gui
{
class StepsPanel;
struct GridGeometry;

/** A lane panel that has not grown its own drawing yet: it keeps the grid's address and paints
    nothing, so the steps panel can place and show it. */
class GridLanePanel : public juce::Component
{
public:
    GridLanePanel (OstrelEngine& e, StepsPanel& owner) : engine (e), stepsPanel (owner)
    {
        setInterceptsMouseClicks (false, false);
    }

    void setGrid (const GridGeometry* geometry) noexcept { grid = geometry; }
    const GridGeometry* getGrid() const noexcept { return grid; }

    OstrelEngine& engine;
    StepsPanel& stepsPanel;

protected:
    const GridGeometry* grid = nullptr;
};
} // namespace Gui
