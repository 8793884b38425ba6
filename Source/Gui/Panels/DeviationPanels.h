#pragma once

// The deviation lane rows of the three parts, the bar editor of the focused lane and its threshold column.
//
// Threads: message thread only.

#include "Gui/Panels/GridLanePanel.h"

namespace Gui
{
/** The melodic aspect lane rows above the piano-roll. */
class DeviationLEDsPanel : public GridLanePanel
{
public:
    using GridLanePanel::GridLanePanel;
};

/** The rhythm deviation lane rows of the current voice. */
class RhythmDeviationPanel : public GridLanePanel
{
public:
    using GridLanePanel::GridLanePanel;
};

/** The chord deviation lane rows. */
class ChordDeviationPanel : public GridLanePanel
{
public:
    using GridLanePanel::GridLanePanel;
};

/** The bar editor of the focused lane. */
class DeviationEditor : public GridLanePanel
{
public:
    using GridLanePanel::GridLanePanel;
};

/** The threshold column beside the deviation editor. */
class DeviationPanel : public GridLanePanel
{
public:
    using GridLanePanel::GridLanePanel;

    /** Shows the threshold sliders of the lanes the view values name. */
    void layoutThresholds (int /*showDeviation*/, int /*focusLane*/, int /*showRhythm*/, int /*rhythmVoice*/,
                           int /*rhythmDeviation*/, int /*showChord*/, int /*chordDeviation*/) {}
};
} // namespace Gui
