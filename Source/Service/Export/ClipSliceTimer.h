#pragma once

// How one call of a clip job, or of the writing of its files, keeps to its budget: the call reads
// the main thread's clock once as it begins and once after every unit of work, and stops as soon
// as the budget is spent, or earlier when one more unit as long as the longest of this call or of
// the last calls (and never less than a millisecond) would pass it. A unit that alone takes longer
// than the budget is still done, one a call, so that the work always moves on.
//
// Threads: the message thread only (one timer per job or preparation).

#include "Utility/MainThreadSlice.h"

#include <algorithm>
#include <chrono>

namespace Service::Export
{
class ClipSliceTimer
{
public:
    /** Opens a call. The longest unit seen so far counts half: a call that begins with short
        units still stops before one as long as those its predecessors met. */
    void begin() noexcept
    {
        started = lastReading = nowMs();
        recentLongestUnitMs *= 0.5;
    }

    /** After a unit of work: true when the call must stop (never with a budget of 0 or less). */
    bool unitDone (double budgetMs) noexcept
    {
        const double now = nowMs();
        recentLongestUnitMs = std::max (recentLongestUnitMs, now - lastReading);
        lastReading = now;
        return budgetMs > 0.0 && now - started + std::max (recentLongestUnitMs, reserveMs) >= budgetMs;
    }

    /** The call's time up to its last reading. */
    double spentMs() const noexcept { return lastReading - started; }

private:
    /** A unit of the densest clips takes up to about a millisecond of processor time: a call
        leaves at least that much of its budget for its next unit, so that a unit a little longer
        than those before it does not carry the call past the budget. */
    static constexpr double reserveMs = 1.0;

    static double nowMs() noexcept
    {
        using Milliseconds = std::chrono::duration<double, std::milli>;
        return std::chrono::duration_cast<Milliseconds> (ostrel::MainThreadSlice::now().time_since_epoch()).count();
    }

    double started = 0.0, lastReading = 0.0, recentLongestUnitMs = 0.0;
};
} // namespace Service::Export
