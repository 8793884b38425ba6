#pragma once

// Where a part's current step began, in the engine's sample counter, and how its pattern window
// is laid out. The clock writes three of them per block (the global clock that the melodic part
// follows, the rhythm clock and the chord clock); the part stages place their notes from them.
//
// Threads: audio thread only; plain values copied by value.

#include <cstdint>

namespace ostrel
{
struct StepContext
{
    /** Sample counter at the boundary where the current step began. */
    std::int64_t sampleTime = 0;
    /** Index within the played window plus the skipped steps; negative = invalid. */
    std::int32_t step = -1;
    std::int32_t skipped = 0;
    std::int32_t played = 0;
    std::int32_t samplesPerStep = 0;
    std::int32_t pass = 0;

    bool isValid() const noexcept { return step >= 0 && played >= 1 && samplesPerStep >= 1; }

    /** The absolute step of the context: pass x played + (step - skipped). */
    std::int64_t absoluteStep() const noexcept
    {
        return (std::int64_t) pass * played + ((std::int64_t) step - skipped);
    }
};
} // namespace ostrel
