#pragma once

// The piano-roll of the melodic part on the shared step grid.
//
// Threads: message thread only.

#include "Gui/Panels/GridLanePanel.h"

namespace Gui
{
/** The melodic part's piano-roll; until it is built it paints nothing. */
class MelodicPanel : public GridLanePanel
{
public:
    using GridLanePanel::GridLanePanel;
};
} // namespace Gui
