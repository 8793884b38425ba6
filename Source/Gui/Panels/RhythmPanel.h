#pragma once

// The drum grid of the rhythm part on the shared step grid.
//
// Threads: message thread only.

#include "Gui/Panels/GridLanePanel.h"

namespace Gui
{
/** The rhythm part's drum grid; until it is built it paints nothing. */
class RhythmPanel : public GridLanePanel
{
public:
    using GridLanePanel::GridLanePanel;
};
} // namespace Gui
