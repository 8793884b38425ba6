#pragma once

// The chord pattern tree as the chord generators write it: the "pattern" of the root's "chord",
// one "step" child per step ("key", "octave", "inversion", "hold", "mute", "intervals" ...), and
// the chord deviation lanes "deviation:" + lane id beside it. Message thread only.

#include "Service/Generation/ChordVocabulary.h"

#include <juce_data_structures/juce_data_structures.h>

#include <utility>

namespace ostrel
{
/** The "pattern" of the root's "chord", appending what is missing at the end. */
juce::ValueTree getOrCreateChordPattern (juce::ValueTree root, juce::UndoManager* undo);

/** The shape's intervals (sorted, distinct, positive) in decimal joined by ","; empty for none. */
juce::String formatIntervals (const ChordShape& shape);

/** Sets the step's "intervals" to the text form, or removes it when that is empty. */
void writeStepIntervals (juce::ValueTree step, const ChordShape& shape, juce::UndoManager* undo);

/** Turns every hold that does not continue a sounding chord into a rest; the pattern is read as
    a loop, so holds at its start may continue its last block. */
void normaliseChordHolds (juce::ValueTree pattern, juce::UndoManager* undo);

/** The child "deviation:" + id of the root's "chord", appending what is missing. */
juce::ValueTree getOrCreateChordDeviationLane (juce::ValueTree root, const juce::String& laneId, juce::UndoManager* undo);

/** Gives the lane exactly count "step" children (new ones with "value" 0), without undo; a
    negative count does nothing. */
void resizeLaneSteps (juce::ValueTree lane, int count);

/** (first step, length) of the block holding the step; (-1, 0) outside the pattern, before the
    first block, in a muted block or past the block; (-1, h) when holds reach back to step 0. */
std::pair<int, int> chordBlockBounds (const juce::ValueTree& pattern, int index);
} // namespace ostrel
