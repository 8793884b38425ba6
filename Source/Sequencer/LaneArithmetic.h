#pragma once

// Small arithmetic shared by the lane evaluators, the trig conditions and the channel
// distribution. All of it runs on the audio thread: no allocation, no branch that can divide by
// zero, and every conversion from floating point to an integer saturates instead of overflowing.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ostrel::laneMath
{
/** Limits and numbering shared by the lane firing, the pass lanes and the snapshot fill. */
inline constexpr int firingLevels = 2;
inline constexpr int maxIterations = 16;
inline constexpr int maxRepeats = 16;
inline constexpr double microStepsPerStep = 384.0;
inline constexpr int firstRhythmFollower = 16; // automation "sequencer" 16 to 31: rhythm voice sequencer - 16
inline constexpr int firstChordFollower = 32;
inline constexpr int lastChordFollower = 47;   // 32 to 47: the chord part

/** A device channel, clamped to 1..16 before it indexes anything. */
constexpr int clampChannel (int channel) noexcept
{
    return channel < 1 ? 1 : (channel > 16 ? 16 : channel);
}

/** Floor division for a divisor of either sign (not zero). */
constexpr std::int64_t floorDivSigned (std::int64_t a, std::int64_t b) noexcept
{
    const auto q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

/** The non-negative remainder of x by m; m below 1 counts as 1. */
constexpr std::int64_t floorMod (std::int64_t x, std::int64_t m) noexcept
{
    if (m < 1)
        return 0;
    const auto r = x % m;
    return r < 0 ? r + m : r;
}

/** Floor division for a positive divisor; a divisor below 1 counts as 1. */
constexpr std::int64_t floorDiv (std::int64_t x, std::int64_t m) noexcept
{
    if (m < 1)
        return x;
    const auto q = x / m;
    return (x % m != 0 && x < 0) ? q - 1 : q;
}

template <typename T>
constexpr T clampTo (T value, T low, T high) noexcept
{
    return value < low ? low : (value > high ? high : value);
}

/** Narrows to int, saturating at the ends of its range. */
constexpr int toInt (std::int64_t value) noexcept
{
    return (int) clampTo<std::int64_t> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

/** a + b, saturating at the ends of the 64-bit range. */
constexpr std::int64_t addSaturating (std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow (a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

inline constexpr double saturationLimit = 4.0e18;

/** Rounds to the nearest integer, halves to even (the default rounding mode, which the audio
    callback leaves alone when it sets flush-to-zero). Not-a-number gives 0; huge values
    saturate. */
inline std::int64_t roundHalfEven (double x) noexcept
{
    if (std::isnan (x))
        return 0;
    return (std::int64_t) std::nearbyint (clampTo (x, -saturationLimit, saturationLimit));
}

inline std::int64_t roundHalfEven (float x) noexcept
{
    if (std::isnan (x))
        return 0;
    return (std::int64_t) std::nearbyint (clampTo ((double) x, -saturationLimit, saturationLimit));
}

/** floor() and ceil() into an integer, saturating; not-a-number gives 0. */
inline std::int64_t floorToInt64 (double x) noexcept
{
    if (std::isnan (x))
        return 0;
    return (std::int64_t) std::floor (clampTo (x, -saturationLimit, saturationLimit));
}

inline std::int64_t ceilToInt64 (double x) noexcept
{
    if (std::isnan (x))
        return 0;
    return (std::int64_t) std::ceil (clampTo (x, -saturationLimit, saturationLimit));
}

/** The signed amount of a firing lane's result: how far its deviation value lies beyond the
    threshold, in -1..1. Threshold and deviation value both at 100 (no room left) fire fully. */
inline float firingAmount (bool result, float deviationValue, float threshold) noexcept
{
    const float hi = std::max (deviationValue, threshold);
    const float lo = std::min (deviationValue, threshold);
    float amount;

    if (result)
    {
        const float room = 100.0f - lo;
        amount = room > 0.0f ? (hi - lo) / room : 1.0f;
    }
    else
    {
        amount = hi > 0.0f ? -(hi - lo) / hi : 0.0f;
    }

    return clampTo (amount, -1.0f, 1.0f);
}

/** The amount by which a value lane moves toward its target, for a threshold reach of 1..100 and
    a deviation value of 1 or more. */
inline float valueAmount (float reach, float deviationValue) noexcept
{
    if (reach < deviationValue)
        return 1.0f - (deviationValue - reach) / deviationValue;
    const float room = 100.0f - (deviationValue - 1.0f);
    return room > 0.0f ? clampTo ((reach - deviationValue) / room, 0.0f, 1.0f) : 1.0f;
}

/** The SplitMix64 finaliser. */
constexpr std::uint64_t splitMix64Finalise (std::uint64_t z) noexcept
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

/** A uniform number in [0, 1) from the top 53 bits of a finalised value. */
constexpr double unitInterval (std::uint64_t finalised) noexcept
{
    return (double) (finalised >> 11) * 0x1.0p-53;
}
} // namespace ostrel::laneMath
