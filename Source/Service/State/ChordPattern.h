#pragma once

// The chord part's steps in the state tree: root -> "chord" -> "pattern" -> "step". Everything
// that reads or edits chord steps goes through these functions, so that a block (a head and the
// holds after it) is written, cut and cleared the same way everywhere.
//
// Threads: message thread only (they touch the state tree). Every change goes through the
// caller's undo manager, inside the caller's named transaction; nothing here opens one.

#include "Sequencer/ChordIntervals.h"

#include <juce_data_structures/juce_data_structures.h>

#include <utility>

namespace ostrel
{
/** One chord step as read and written here. */
struct ChordStep
{
    std::int32_t key = 0;
    std::int32_t octave = 2;
    std::int32_t inversion = 0;
    std::int32_t accent = 0;
    std::int32_t slide = 0;
    ChordIntervals intervals;
};

juce::ValueTree chordPattern (const juce::ValueTree& root);
juce::ValueTree getOrCreateChordPattern (juce::ValueTree& root, juce::UndoManager* undo);
int chordStepCount (const juce::ValueTree& root);
juce::ValueTree chordPatternStep (const juce::ValueTree& root, int index);

/** Appends muted steps up to count; returns whether any was appended. */
bool padChordPattern (juce::ValueTree& pattern, int count, juce::UndoManager* undo);

/** "4,7" form: ascending, distinct, positive, at most seven; empty for none. */
juce::String formatIntervals (const ChordIntervals& chord);
ChordIntervals parseIntervals (const juce::String& text);
void writeStepIntervals (juce::ValueTree& step, const ChordIntervals& chord, juce::UndoManager* undo);

ChordStep readChordStep (const juce::ValueTree& step);
bool isChordHold (const juce::ValueTree& pattern, int index);

/** (start, length) of the block that holds index; (-1, 0) for none, (-1, h) inside the h holds
    at the pattern's start. */
std::pair<int, int> chordBlockBounds (const juce::ValueTree& pattern, int index);

void writeChordStep (juce::ValueTree& pattern, int start, int length, const ChordStep& value, juce::UndoManager* undo);
void restChordStep (juce::ValueTree& step, juce::UndoManager* undo);
void normaliseChordHolds (juce::ValueTree& pattern, juce::UndoManager* undo);
void clearChordSteps (juce::ValueTree& pattern, int start, int length, juce::UndoManager* undo);

juce::ValueTree findChordDeviationLane (const juce::ValueTree& root, const juce::String& laneId);
juce::ValueTree getOrCreateChordDeviationLane (juce::ValueTree& root, const juce::String& laneId, juce::UndoManager* undo);

/** Exactly count "step" children (new ones with "value" 0), recorded with undo when one is given;
    a negative count does nothing. */
void resizeLaneSteps (juce::ValueTree& lane, int count, juce::UndoManager* undo = nullptr);
} // namespace ostrel
