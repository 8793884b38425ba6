#pragma once

// The chord wheel's write: a step's chord from a degree of the current scale, voiced in the
// inversion and octave that move least from the chord sounding before it.
//
// Threads: setChordFromDegree touches the state tree, so message thread only, inside the
// caller's named transaction; voiceLeadChord is pure (any thread, no allocation).

#include "Sequencer/ChordIntervals.h"
#include "Service/Generation/ChordVocabulary.h"

#include <juce_data_structures/juce_data_structures.h>

namespace ostrel
{
/** What the voice leading chose: an inversion 0..intervals and an octave shift -1, 0 or 1. */
struct VoiceLeading
{
    int inversion = 0;
    int shift = 0;
};

/** How the wheel builds the chord of a degree. */
enum class DegreeChordMode
{
    triad = 0,        // the scale's triad on the degree
    seventh = 1,      // the triad and the degree's seventh
    keepIntervals = 2 // the step's own intervals on the degree's root
};

/** The inversion and shift whose notes lie closest to the previous chord's (an edit distance in
    which a matched pair costs its distance in semitones and an unmatched note 6); ties go to the
    smaller absolute shift, then the smaller inversion, then the earlier shift. (0, 0) without
    previous notes. */
VoiceLeading voiceLeadChord (const int* previousNotes, int previousCount, int rootNote,
                             const ChordIntervals& intervals) noexcept;

/** Sets the chord of step `index` of a chord "pattern" tree from degree `degree` of the scale
    (its pitch classes relative to key 0..11). False, writing nothing, when the pattern is missing,
    the index or degree is out of range, the scale is empty, or the step is a hold or muted. */
bool setChordFromDegree (juce::ValueTree pattern, int index, const ScaleSet& scale, int key, int degree,
                         DegreeChordMode mode, juce::UndoManager* undo);
} // namespace ostrel
