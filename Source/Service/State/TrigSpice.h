#pragma once

// Choosing which hits of a voice or phrase get a trig condition when the user "spices" it, and
// which condition each gets, in one of five flavours. Pure: the caller hands in the steps it
// considers and a random source.
//
// Threads: any; no state.

#include <functional>
#include <vector>

namespace Utility::Trig
{
enum class Flavour : int
{
    Breathe = 0,
    GhostHumanise = 1,
    LongForm = 2,
    Classic = 3,
    CallAndResponse = 4,
};

/** The spice menu's text of each flavour, in enumerator order. */
inline constexpr const char* flavourLabels[] { "Breathe", "Ghost humanise", "Long-form", "Elektron classic",
                                               "Call & response (exotic)" };

/** One step the picker may choose. */
struct SpiceCandidate
{
    int step = 0;         // within the considered window
    int windowLength = 0; // the same in every candidate
    bool trig = false;
    bool accent = false;
    bool ratchet = false;
    bool backbone = false;     // a kick or snare voice
    bool hasCondition = false; // prob below 100, a condition kind, or a ratio
};

/** The condition to write on one chosen step; the inverted ratio is always cleared. */
struct SpiceChange
{
    int step = 0;
    int prob = 100, cnd = 0, ratA = 1, ratB = 1;
};

/** rng (n) draws 0 .. n-1 (0 for n of 0 or less). */
using Rng = std::function<int (int)>;

/** Chooses up to `picks` hits that carry no condition yet, weighted by the flavour, each at most
    once, and gives each its condition; sorted by step. Empty for no candidates, no rng or a
    flavour outside the five. */
std::vector<SpiceChange> pickSpiceSteps (const std::vector<SpiceCandidate>& candidates, Flavour flavour, int picks,
                                         const Rng& rng);

/** The number of swaps or picks a command makes over count cells: 1, or with many about 5 % of
    them (halves away from zero), at least 1. */
int spicePickCount (int count, bool many) noexcept;
} // namespace Utility::Trig
