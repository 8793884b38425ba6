#pragma once

// The chord part's velocity, gate and note-length rules, shared by the audio thread's chord
// stage and the offline chord clip so that a clip holds what plays.
//
// Threads: pure functions; any thread, no allocation.

#include <algorithm>
#include <cmath>

namespace ostrel::chordRules
{
/** The gate 0..1 from "CHORD:LENGTH" in percent; 0.5 when the parameter is missing (not finite). */
inline float gate (float lengthPercent) noexcept
{
    if (! std::isfinite (lengthPercent))
        return 0.5f;
    return std::clamp (lengthPercent / 100.0f, 0.0f, 1.0f);
}

/** A chord's velocity: "baseAccent" on an accented step, else "CHORD:VELOCITY" percent of it
    (rounded half to even; the fallback when the parameter is missing), truncated to 1..127. */
inline int velocity (bool accented, float velocityPercent, int fallbackPercent, int baseAccent) noexcept
{
    float v;
    if (accented)
        v = (float) baseAccent;
    else
    {
        const int percent = std::isfinite (velocityPercent)
                                ? (int) std::clamp (std::nearbyint ((double) velocityPercent), -1.0e9, 1.0e9)
                                : fallbackPercent;
        v = (float) std::clamp (percent, 0, 100) / 100.0f * (float) baseAccent;
    }
    return std::clamp ((int) std::clamp (v, -1.0e6f, 1.0e6f), 1, 127);
}

/** How far into its last step a chord sounds: just past the next step's start when it slides or
    the gate is above 0.75 (a legato join), else 0.60 to 1.002 of the step along the gate. */
inline float lengthFactor (bool lastStepSlides, float gateValue) noexcept
{
    if (lastStepSlides || gateValue > 0.75f)
        return 1.002f;
    if (gateValue <= 0.5f)
        return (70.0f * gateValue + 60.0f) / 100.0f;
    return 0.95f + 4.0f * (gateValue - 0.5f) * 0.052f;
}

/** A legato join (slide on the step before, or a gate above 0.75, in a pattern of more than one
    step) lets a new chord keep the notes it shares with the sounding one. */
inline bool legatoJoin (int patternLength, bool previousSlides, float gateValue) noexcept
{
    return patternLength > 1 && (previousSlides || gateValue > 0.75f);
}
} // namespace ostrel::chordRules
