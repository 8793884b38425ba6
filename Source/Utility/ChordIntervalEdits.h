#pragma once

// Edits of a chord's interval set that keep it canonical: sorted, distinct, positive, at most
// seven. Pure functions: any thread, no allocation.

#include "Sequencer/ChordIntervals.h"

namespace Utility
{
/** Brings a set into canonical form: count clamped to 0..7, the first count entries sorted
    ascending, entries of 0 or less and repeats dropped, the rest zeroed. */
void canonicaliseIntervals (ostrel::ChordIntervals& chord) noexcept;

/** Replaces a minor third (3) by a major one (4) when toMajor, else 4 by 3. Refuses (false, the
    set canonical but otherwise unchanged) when the third to replace is absent or its replacement
    is already present. */
bool setChordThird (ostrel::ChordIntervals& chord, bool toMajor) noexcept;

/** Adds an interval 1..127; refuses when the set is full (7) or already holds it. */
bool addInterval (ostrel::ChordIntervals& chord, int interval) noexcept;

/** Removes an interval when present. */
bool removeInterval (ostrel::ChordIntervals& chord, int interval) noexcept;

/** The set holds the interval (after canonical form). */
bool hasInterval (const ostrel::ChordIntervals& chord, int interval) noexcept;
} // namespace Utility
