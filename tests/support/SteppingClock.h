#pragma once

// A stand-in for the main thread's clock (ostrel::MainThreadSlice::now) that moves on by a
// chosen step at every reading and counts the readings, so that a budget counts units of work
// of a known length instead of the time the machine happened to take. One at a time; the steady
// clock is back when it is destroyed.

#include "Utility/MainThreadSlice.h"

#include <chrono>
#include <cstdint>
#include <deque>

namespace steppingclock
{
using Milliseconds = std::chrono::duration<double, std::milli>;

struct SteppingClock
{
    /** Starts at 0 with a step of 1 ms. */
    SteppingClock()
    {
        state() = {};
        ostrel::MainThreadSlice::useClock (&read);
    }
    ~SteppingClock() { ostrel::MainThreadSlice::useClock (nullptr); }
    SteppingClock (const SteppingClock&) = delete;
    SteppingClock& operator= (const SteppingClock&) = delete;

    /** The step after every reading from now on. */
    static void setStep (double ms) { state().step = ms; }
    /** A step taken once, after the next reading not yet given one (in the order asked), before
        the usual step again: the time between two readings is the step taken at the first. */
    static void then (double ms) { state().next.push_back (ms); }
    static std::int64_t readings() { return state().readings; }

private:
    struct State
    {
        double now = 0.0, step = 1.0;
        std::deque<double> next;
        std::int64_t readings = 0;
    };
    static State& state()
    {
        static State s;
        return s;
    }
    static ostrel::MainThreadSlice::Clock::time_point read() noexcept
    {
        auto& s = state();
        const double at = s.now;
        ++s.readings;
        if (! s.next.empty())
        {
            s.now += s.next.front();
            s.next.pop_front();
        }
        else
            s.now += s.step;
        return ostrel::MainThreadSlice::Clock::time_point (
            std::chrono::duration_cast<ostrel::MainThreadSlice::Clock::duration> (Milliseconds (at)));
    }
};
} // namespace steppingclock
