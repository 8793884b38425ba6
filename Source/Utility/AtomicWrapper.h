#pragma once

// A value type around one std::atomic, so that a juce::CachedValue can keep its cached value
// where any thread may read it: juce::CachedValue<AtomicWrapper<int>> and its float and 64-bit
// kinds mirror state properties that the audio and MIDI threads read without touching the tree.
//
// Threads: stores happen on the thread that changes the tree (the message thread), through the
// cached value's listener or re-binding; loads may happen on any thread. Each load sees either
// the old or the new whole value; there is no ordering between different wrappers.

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

template <typename T>
class AtomicWrapper
{
    static_assert (std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, long long>,
                   "AtomicWrapper holds an int, a float or a long long");
    static_assert (std::atomic<T>::is_always_lock_free, "the audio thread must never wait on a cached value");

public:
    AtomicWrapper() noexcept = default;

    template <typename Other, std::enable_if_t<std::is_convertible_v<const Other&, T>, int> = 0>
    AtomicWrapper (const Other& initial) noexcept (std::is_arithmetic_v<Other>) // NOLINT: implicit by design
        : value (static_cast<T> (initial))
    {
    }

    AtomicWrapper (const AtomicWrapper& other) noexcept : value (other.load()) {}

    AtomicWrapper& operator= (const AtomicWrapper& other) noexcept
    {
        value.store (other.load());
        return *this;
    }

    operator T() const noexcept { return load(); } // NOLINT: implicit by design

    /** An int var, a double var made from the float, or a 64-bit integer var. */
    operator juce::var() const // NOLINT: implicit by design
    {
        if constexpr (std::is_same_v<T, float>)
            return juce::var (static_cast<double> (load()));
        else if constexpr (std::is_same_v<T, long long>)
            return juce::var (static_cast<juce::int64> (load()));
        else
            return juce::var (load());
    }

    T load() const noexcept { return value.load(); }
    void store (T newValue) noexcept { value.store (newValue); }

    friend bool operator== (const AtomicWrapper& a, const AtomicWrapper& b) noexcept { return a.load() == b.load(); }
    friend bool operator!= (const AtomicWrapper& a, const AtomicWrapper& b) noexcept { return a.load() != b.load(); }

private:
    std::atomic<T> value { T {} };
};


namespace ostrel
{
/** Reads text that is exactly an optional '-' and one to nine decimal digits (a number every
    reader of the text as a double gets exactly); false for any other text, which the caller
    reads the general way. */
inline bool readShortDecimal (const char* text, std::int32_t& result) noexcept
{
    const bool negative = *text == '-';
    if (negative)
        ++text;

    std::int32_t value = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        if (++digits > 9)
            return false;
        value = value * 10 + (*text - '0');
    }

    if (digits == 0 || *text != 0)
        return false;

    result = negative ? -value : value;
    return true;
}
} // namespace ostrel

namespace juce
{
/** Reads a stored number into a cached atomic without undefined behaviour: a state from outside
    may hold a non-finite or out-of-range number where an integer is expected, which a plain
    (int) conversion of the double would not survive. For integers, non-finite numbers read as 0
    and others saturate at the type's range. */
template <typename T>
struct VariantConverter<AtomicWrapper<T>>
{
    static AtomicWrapper<T> fromVar (const var& v)
    {
        if constexpr (std::is_same_v<T, float>)
        {
            // Floats keep a non-finite value as such, so that each reader can treat it as absent
            // and take its own default; only the conversion itself is made safe.
            const auto d = static_cast<double> (v);
            if (std::isnan (d))
                return AtomicWrapper<T> (std::numeric_limits<float>::quiet_NaN());
            constexpr double limit = (double) std::numeric_limits<float>::max();
            if (d > limit)
                return AtomicWrapper<T> (std::numeric_limits<float>::infinity());
            if (d < -limit)
                return AtomicWrapper<T> (-std::numeric_limits<float>::infinity());
            return AtomicWrapper<T> ((float) d);
        }
        else
        {
            if (v.isInt() || v.isInt64() || v.isBool())
            {
                const auto wide = static_cast<juce::int64> (v);
                return AtomicWrapper<T> ((T) std::clamp<juce::int64> (wide, (juce::int64) std::numeric_limits<T>::min(),
                                                                      (juce::int64) std::numeric_limits<T>::max()));
            }
            // A state read from text holds every number as text; the usual short integers are
            // read directly (a dense restore binds some two hundred thousand of them), anything
            // else as a double below.
            if (v.isString())
            {
                std::int32_t direct = 0;
                if (ostrel::readShortDecimal (v.toString().toRawUTF8(), direct))
                    return AtomicWrapper<T> ((T) std::clamp<juce::int64> (direct, (juce::int64) std::numeric_limits<T>::min(),
                                                                          (juce::int64) std::numeric_limits<T>::max()));
            }
            const auto d = static_cast<double> (v);
            if (! std::isfinite (d))
                return AtomicWrapper<T> (T {});
            const auto low = (double) std::numeric_limits<T>::min();
            const auto high = (double) std::numeric_limits<T>::max();
            if (d <= low)
                return AtomicWrapper<T> (std::numeric_limits<T>::min());
            if (d >= high)
                return AtomicWrapper<T> (std::numeric_limits<T>::max());
            return AtomicWrapper<T> ((T) d);
        }
    }

    static var toVar (const AtomicWrapper<T>& t) { return (var) t; }
};
} // namespace juce

namespace ostrel
{
using CachedInt = juce::CachedValue<AtomicWrapper<int>>;
using CachedFloat = juce::CachedValue<AtomicWrapper<float>>;
using CachedInt64 = juce::CachedValue<AtomicWrapper<long long>>;
using CachedText = juce::CachedValue<juce::String>; // message thread only

/** The current value of a cached number, read from any thread without touching its tree. */
template <typename T>
inline T loadCached (const juce::CachedValue<AtomicWrapper<T>>& cached) noexcept
{
    return cached.get().load();
}
} // namespace ostrel
