#pragma once

// A window edge dragged in: a toolbar laid out at widths from 1600 down to 400 pixels in
// 10-pixel steps, once per benchmark iteration, reporting the slowest step.

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace toolbar_sweep
{
/** The first sweep measures every label and fit once (cold caches) and is reported apart; later
    sweeps are what a user dragging the window edge meets. The slowest step is given in wall time
    with its width, and in the thread's CPU time: on a shared machine a step's wall time also
    holds the time the thread waited for a core. */
inline void sweep (benchmark::State& state, juce::Component& bar, int height)
{
    const auto cpuNow = []
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    };

    double slowestMs = 0.0, coldSlowestMs = 0.0, slowestCpuMs = 0.0;
    int slowestWidth = 0;
    bool cold = true;

    for (auto _ : state)
    {
        for (int width = 1600; width >= 400; width -= 10)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto cpuStart = cpuNow();
            bar.setBounds (0, 0, width, height);
            const auto cpuMs = cpuNow() - cpuStart;
            const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            if (cold)
            {
                coldSlowestMs = juce::jmax (coldSlowestMs, ms);
                continue;
            }
            slowestCpuMs = juce::jmax (slowestCpuMs, cpuMs);
            if (ms > slowestMs)
            {
                slowestMs = ms;
                slowestWidth = width;
            }
        }
        bar.setBounds (0, 0, 1600, height);
        cold = false;
    }

    state.counters["slowestStepMs"] = slowestMs;
    state.counters["slowestStepWidth"] = slowestWidth;
    state.counters["coldSlowestStepMs"] = coldSlowestMs;
    state.counters["slowestStepCpuMs"] = slowestCpuMs;
}
} // namespace toolbar_sweep
