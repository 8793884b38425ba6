#pragma once

// The chord vocabulary: a chord is a root note plus a shape (a set of intervals above it). The
// functions here build, alter, voice and name shapes. All of them are pure, allocation-free and
// safe on any thread, the audio thread included.

#include "Sequencer/ChordIntervals.h"
#include "Sequencer/ChordTones.h"
#include "Utility/ChordIntervalEdits.h"

#include <array>
#include <cstdint>

namespace ostrel
{
/** A chord apart from its root: 0 to 7 ascending, distinct intervals of 1 to 127 semitones. */
using ChordShape = ChordIntervals;

/** The distinct pitch classes of a scale, ascending; only the first `count` entries are used. */
struct ScaleSet
{
    std::int32_t count = 0;
    std::array<std::int8_t, 12> pitchClasses {};
};

/** The normal form: count clamped to 0..7, entries sorted, entries of 0 or less and repeats
    dropped, the unused entries 0. */
ChordShape normalisedShape (ChordShape shape) noexcept;

/** A shape from a list of interval values, in normal form. */
ChordShape shapeOf (std::initializer_list<int> intervals) noexcept;

bool sameShape (const ChordShape& a, const ChordShape& b) noexcept;

/** The distinct values of a scale-table row, each taken modulo 12, ascending. */
ScaleSet scaleSetOfRow (const int* row12) noexcept;
} // namespace ostrel

namespace Utility
{
/** The triad the scale builds on a degree (0 .. count - 1): the tones two and four scale steps up.
    An empty scale gives {12, 24}. */
ostrel::ChordShape diatonicTriad (const ostrel::ScaleSet& scale, int degree) noexcept;

/** The chord-symbol suffix of a shape ("maj7", "min9", "7#9", "sus4add9" ...), written
    zero-terminated into out; returns its length, 0 to 47. */
constexpr int chordSymbolCapacity = 48;
int chordSymbolSuffix (const ostrel::ChordShape& shape, char (&out)[chordSymbolCapacity]) noexcept;
} // namespace Utility
