#pragma once

#include <array>
#include <cstdint>

namespace ostrel
{
/** A chord's interval set as held in memory: semitones above the root. Only the first `count`
    entries mean anything; in canonical form they are 0 to 7 distinct positive intervals in
    ascending order and the rest are 0. */
struct ChordIntervals
{
    static constexpr int capacity = 7;

    std::int32_t count = 0;
    std::array<std::int8_t, capacity> intervals {};
};
} // namespace ostrel
