#pragma once

// Helpers shared by the melodic grammar's source files. The harmony and the drums come from the
// caller and the style from outside, so every index into them is checked here.

#include "Service/Grammar/MelodicGrammar.h"
#include "Service/Grammar/RhythmGrammarDetail.h"

namespace Service::MelodicGrammar::detail
{
using namespace RhythmGrammar::detail;

/** x modulo 12, never negative. */
inline int mod12 (int x) noexcept
{
    return ((x % 12) + 12) % 12;
}

/** The line's step count: the request's steps, never more than the line holds. */
inline int lineSteps (const Context& context) noexcept
{
    return juce::jlimit (0, juce::jmin ((int) context.line.size(), maximumSteps), context.params.steps);
}

inline bool isAttack (const Step& step) noexcept
{
    return step.on && ! step.tie;
}

inline bool isPitchedAttack (const Step& step) noexcept
{
    return isAttack (step) && step.pitch != unpitched;
}

inline int keyOf (const Harmony& harmony) noexcept
{
    return mod12 (harmony.key);
}

inline int scaleSizeOf (const Harmony& harmony) noexcept
{
    return juce::jlimit (0, 12, harmony.scaleSize);
}

/** The chord root pitch class of a step; the key from step 128 on. */
inline int chordRootAt (const Harmony& harmony, int step) noexcept
{
    return step >= 0 && step < maximumSteps ? mod12 (harmony.chordRoot[(size_t) step]) : keyOf (harmony);
}

/** The index of the scale entry equal to interval, or -1. */
inline int scaleIndexOf (const Harmony& harmony, int interval) noexcept
{
    for (int i = 0; i < scaleSizeOf (harmony); ++i)
        if (harmony.scale[(size_t) i] == interval)
            return i;

    return -1;
}

/** The pitch (or pitch class) lies in the known scale. */
inline bool inScale (const Harmony& harmony, int pitch) noexcept
{
    return scaleIndexOf (harmony, mod12 (pitch - keyOf (harmony))) >= 0;
}

/** Whether a step of a drum selection is set; steps beyond its size are not. */
inline bool hitAt (const std::vector<bool>* hits, int step) noexcept
{
    return hits != nullptr && step >= 0 && step < (int) hits->size() && (*hits)[(size_t) step];
}

/** unitHash with the request's seed. */
inline double draw (const Context& context, int a, int b, int c) noexcept
{
    return RhythmGrammar::unitHash (context.params.seed, a, b, c);
}
} // namespace Service::MelodicGrammar::detail
