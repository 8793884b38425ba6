#include "Utility/ChordIntervalEdits.h"

#include <algorithm>

namespace Utility
{
void canonicaliseIntervals (ostrel::ChordIntervals& chord) noexcept
{
    const int count = std::clamp ((int) chord.count, 0, ostrel::ChordIntervals::capacity);
    auto& values = chord.intervals;

    // Stable insertion sort on signed bytes.
    for (int i = 1; i < count; ++i)
    {
        const auto value = values[(size_t) i];
        int j = i - 1;
        while (j >= 0 && values[(size_t) j] > value)
        {
            values[(size_t) j + 1] = values[(size_t) j];
            --j;
        }
        values[(size_t) j + 1] = value;
    }

    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto value = values[(size_t) i];
        if (value <= 0 || (kept > 0 && values[(size_t) kept - 1] == value))
            continue;
        values[(size_t) kept++] = value;
    }
    for (int i = kept; i < ostrel::ChordIntervals::capacity; ++i)
        values[(size_t) i] = 0;
    chord.count = kept;
}

bool hasInterval (const ostrel::ChordIntervals& chord, int interval) noexcept
{
    auto copy = chord;
    canonicaliseIntervals (copy);
    for (int i = 0; i < copy.count; ++i)
        if (copy.intervals[(size_t) i] == interval)
            return true;
    return false;
}

bool setChordThird (ostrel::ChordIntervals& chord, bool toMajor) noexcept
{
    canonicaliseIntervals (chord);
    const int from = toMajor ? 3 : 4;
    const int to = toMajor ? 4 : 3;
    if (! hasInterval (chord, from) || hasInterval (chord, to))
        return false;

    for (int i = 0; i < chord.count; ++i)
        if (chord.intervals[(size_t) i] == from)
            chord.intervals[(size_t) i] = (std::int8_t) to;
    canonicaliseIntervals (chord);
    return true;
}

bool addInterval (ostrel::ChordIntervals& chord, int interval) noexcept
{
    canonicaliseIntervals (chord);
    if (chord.count >= ostrel::ChordIntervals::capacity || interval < 1 || interval > 127
        || hasInterval (chord, interval))
        return false;

    chord.intervals[(size_t) chord.count++] = (std::int8_t) interval;
    canonicaliseIntervals (chord);
    return true;
}

bool removeInterval (ostrel::ChordIntervals& chord, int interval) noexcept
{
    canonicaliseIntervals (chord);
    for (int i = 0; i < chord.count; ++i)
    {
        if (chord.intervals[(size_t) i] != interval)
            continue;
        for (int j = i; j + 1 < ostrel::ChordIntervals::capacity; ++j)
            chord.intervals[(size_t) j] = chord.intervals[(size_t) j + 1];
        chord.intervals[(size_t) ostrel::ChordIntervals::capacity - 1] = 0;
        --chord.count;
        return true;
    }
    return false;
}
} // namespace Utility
