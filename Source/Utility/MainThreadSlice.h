#pragma once

// How long one call from the host (a timer, a ready fd, a main-thread callback) may keep the
// host's main thread. Every instance in the process shares that thread and its message queue, so
// they share the call's time too: the call opens a slice, and work that can wait (parameter
// changes from the audio side, a queued pattern switch) checks it and leaves what is left for
// the next call. Without an open slice (the standalone app's own loop) each piece of work keeps
// to its own budget alone.
//
// Threads: the message thread only.

#include <algorithm>
#include <chrono>

namespace ostrel
{
class MainThreadSlice
{
public:
    using Clock = std::chrono::steady_clock;

    using NowFunction = Clock::time_point (*)() noexcept;

    /** Opens a slice of the given length, unless one is open already: the outermost one holds. */
    explicit MainThreadSlice (Clock::duration length) noexcept : outermost (! isOpen)
    {
        if (outermost)
        {
            isOpen = true;
            opensAt = now();
            endsAt = opensAt + length;
        }
    }

    ~MainThreadSlice()
    {
        if (outermost)
            isOpen = false;
    }

    MainThreadSlice (const MainThreadSlice&) = delete;
    MainThreadSlice& operator= (const MainThreadSlice&) = delete;

    /** True when a slice is open and its time is spent. */
    static bool spent() noexcept { return isOpen && now() >= endsAt; }

    /** True when no slice is open, or when at least half of the open one is left: nothing much
        has run in this call yet. Work longer than a whole slice (so that it never fits in the
        time left) runs only then, once in a call, rather than never. */
    static bool halfLeft() noexcept
    {
        if (! isOpen)
            return true;
        const auto at = now();
        return at < endsAt && endsAt - at >= (endsAt - opensAt) / 2;
    }

    /** The end of a piece of work that may take `budget` from now: sooner when the open slice
        ends sooner. */
    static Clock::time_point deadlineWithin (Clock::duration budget) noexcept
    {
        const auto own = now() + budget;
        return isOpen ? std::min (own, endsAt) : own;
    }

    /** The time every budget of the main thread is measured by. */
    static Clock::time_point now() noexcept { return nowFunction(); }

    /** Replaces the clock the budgets read (nullptr: the steady clock again). A test uses a
        clock that moves on by a fixed step at every reading, so that a budget counts pieces of
        work instead of the time the machine happened to take for them. */
    static void useClock (NowFunction clock) noexcept { nowFunction = clock != nullptr ? clock : &Clock::now; }

private:
    static inline NowFunction nowFunction = &Clock::now;
    static inline bool isOpen = false;
    static inline Clock::time_point opensAt {}, endsAt {};
    const bool outermost;
};
} // namespace ostrel
