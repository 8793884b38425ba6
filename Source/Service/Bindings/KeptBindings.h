#pragma once

// The lane values the bindings had read from a state tree that a whole-tree swap took out (New
// Preset, New Pattern). The swap holds the old tree for its undo; held unchanged, the tree's
// lanes read back exactly what the bindings had, so bringing it back binds its lanes from this
// record instead of walking tens of thousands of steps. The record listens to the tree's root
// from the moment it is made: any change anywhere below it makes the whole record unusable.
//
// Threads: message thread only.

#include "Service/Bindings/RhythmBindings.h"
#include "Service/Bindings/StateBindings.h"
#include "Utility/SubtreeWatch.h"

#include <juce_data_structures/juce_data_structures.h>

namespace Service
{
class KeptBindings
{
public:
    /** Records the lanes both bindings follow now, and watches `root` from now on. */
    KeptBindings (const juce::ValueTree& root, const StateBindings& values, const RhythmBindings& rhythm)
        : watch (root)
    {
        values.keepPassLanes (passLanes);
        rhythm.keepLanes (rhythmLanes);
    }

    /** Nothing below the root changed since the record was made. */
    bool unchanged() const noexcept { return ! watch.changed(); }

    StateBindings::KeptPassLanes passLanes;
    RhythmBindings::KeptLanes rhythmLanes;

private:
    Utility::SubtreeWatch watch;

    JUCE_DECLARE_NON_COPYABLE (KeptBindings)
};
} // namespace Service
