#pragma once

// Chord tones: voicing an interval set as MIDI notes, naming a set of held notes, and the
// nearest-chord-tone map through which the melodic line follows the harmony. Every routine is
// a pure function of its arguments: any thread, no lock, no allocation.

#include "Sequencer/ChordIntervals.h"

#include <array>
#include <cstdint>

namespace ostrel
{
inline constexpr int maxChordNotes = 8;

/** One named chord quality: up to five intervals above the root. */
struct ChordQuality
{
    const char* name;
    int count;
    std::array<int, 5> intervals;
};

inline constexpr int chordQualityCount = 30;

/** The chord vocabulary, lower index = preferred reading. */
extern const std::array<ChordQuality, chordQualityCount> chordQualities;

/** What a set of held notes reads as. root, bass and quality are -1 when not recognised. */
struct RecognisedChord
{
    std::int32_t root = -1;
    std::int32_t bass = -1;
    std::int32_t quality = -1;
    bool noFifth = false;
};

/** The sorted, distinct notes (1..8) of a chord on rootNote + 12 x octave in the given inversion
    (clamped to -96..96; negative = downward), each folded into 0..127 by whole octaves. */
int buildChordNotes (int rootNote, const ChordIntervals& chord, int inversions, int octave,
                     int notesOut[maxChordNotes]) noexcept;

/** Names the notes 0..127 among `notes` (others are ignored). */
RecognisedChord recogniseChord (const int* notes, int count) noexcept;

/** The number of distinct pitch classes of the notes; when above 0, mapOut receives for every
    pitch class the chord pitch class nearest to it (half-way goes up; no wrap from 11 to 0). */
int collectPitchClasses (const int* notes, int count, int mapOut[12]) noexcept;

/** n mod 12 in 0..11 for any n. */
constexpr int pitchClassOf (std::int64_t n) noexcept
{
    const auto r = (int) (n % 12);
    return r < 0 ? r + 12 : r;
}

/** The edit distance between two ascending note lists of at most maxChordNotes notes each
    (longer lists are cut): matching two notes costs their distance in semitones, leaving a note
    of either list unmatched costs 6. How far one chord moves to become another. */
int chordNoteDistance (const int* a, int countA, const int* b, int countB) noexcept;

/** Moves a note into 0..127 by whole octaves, worked out in one step whatever its distance. */
int foldIntoMidiRange (std::int64_t note) noexcept;
} // namespace ostrel
