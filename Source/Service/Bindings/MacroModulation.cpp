#include "Service/Bindings/MacroModulation.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
constexpr std::uint32_t allMacros = (1u << macroCount) - 1u;

char foldAscii (char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
}

/** Positions count to five decimals, so that a control that wobbles in its last bits does not
    move the value. */
float roundedPosition (float position) noexcept
{
    const double scaled = static_cast<double> (position) * 100000.0;
    return static_cast<float> (std::round (scaled) / 100000.0);
}

struct Average
{
    float sum = 0.0f;
    int count = 0;

    void add (float position, float min, float max) noexcept
    {
        const float t = roundedPosition (position);
        const float w = (t + 1.0f) * 0.5f;
        const float contribution = (max - min) * w + min;

        if (std::isfinite (contribution))
        {
            sum += contribution;
            ++count;
        }
    }
};

float combine (const MacroTargetRef& target, float base, float average) noexcept
{
    const float low = target.rangeKnown ? target.rangeLow : 0.0f;
    const float high = target.rangeKnown ? target.rangeHigh : 0.0f;
    const float top = target.rangeKnown ? target.rangeHigh : 100.0f;
    const float truncatedBase = std::trunc (base);

    if (average > 0.0f)
    {
        // A value already at the top of its range is pulled down from there instead.
        if (! std::isnan (low) && high == top && high == truncatedBase)
            return high * (1.0f - average);

        return (high - base) * average + base;
    }

    if (average < 0.0f)
    {
        const float result = (low + base) * average + base;

        if (low < 0.0f)
            return -result;

        if (! std::isnan (low) && high == top && low == truncatedBase)
            return high * (-average);

        return result;
    }

    return base;
}
} // namespace

bool macroTargetsEqual (const char* a, const char* b) noexcept
{
    if (a == nullptr || b == nullptr)
        return false;

    for (int i = 0; i < macroTargetBytes; ++i)
    {
        if (foldAscii (a[i]) != foldAscii (b[i]))
            return false;

        if (a[i] == 0)
            return true;
    }

    return true;
}

float macroModulated (const MacroTargetRef& target, float base, const EngineSnapshot* snapshot,
                      const MacroLiveSource* live) noexcept
{
    if (snapshot == nullptr && live == nullptr)
        return base;

    bool byMask = false;
    std::uint32_t mask = 0;

    if (target.indexKnown && target.index >= 0)
    {
        const int snapshotMasks = snapshot != nullptr ? std::min (snapshot->macroMaskCount, macroMaskCapacity) : 0;

        if (target.index < snapshotMasks)
        {
            mask = snapshot->macroMasks[static_cast<size_t> (target.index)];
            byMask = true;
        }
        else if (live != nullptr && target.index < live->maskCount())
        {
            mask = live->mask (target.index);
            byMask = true;
        }
    }

    if (byMask)
    {
        mask &= allMacros;

        if (mask == 0)
            return base;
    }

    Average average;

    for (int m = 0; m < macroCount; ++m)
    {
        if (snapshot != nullptr)
        {
            const auto& macro = snapshot->macros[static_cast<size_t> (m)];
            const bool applies = byMask ? (mask & (1u << m)) != 0
                                        : macroTargetsEqual (macro.target.data(), target.id);
            if (applies)
                average.add (macro.position, macro.min, macro.max);
        }
        else
        {
            const bool applies = byMask ? (mask & (1u << m)) != 0
                                        : (target.id != nullptr && live->targets (m, target.id));
            if (applies)
                average.add (live->position (m), live->minimum (m), live->maximum (m));
        }
    }

    if (average.count == 0)
        return base;

    const float mean = average.sum / static_cast<float> (average.count);

    if (std::isnan (mean))
        return base;

    return combine (target, base, mean);
}
} // namespace ostrel
