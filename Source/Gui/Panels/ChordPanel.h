#pragma once

// The chord blocks of the chord part and the wheel that edits a chord.
//
// Threads: message thread only.

#include "Gui/Panels/GridLanePanel.h"

namespace Gui
{
/** The wheel that edits the chord of a step; until it is built it paints nothing. */
class ChordWheel : public juce::Component
{
};

/** The chord part's blocks on the shared step grid; until it is built it paints nothing. */
class ChordPanel : public GridLanePanel
{
public:
    using GridLanePanel::GridLanePanel;

    ChordWheel wheel;
};
} // namespace Gui
