#pragma once

// A window edge dragged in: a toolbar laid out at widths from 1600 down to 400 pixels in
// 10-pixel steps, once per benchmark iteration, reporting the slowest step. A reference sweep
// does a fixed amount of arithmetic per step instead of a layout, so that the slow steps the
// machine itself causes (a core taken by another process) can be told from the layout's own.

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>

#include <sys/resource.h>

namespace toolbar_sweep
{
/** Times one step per width and iteration. The first sweep measures every label and fit once
    (cold caches) and is reported apart; later sweeps are what a user dragging the window edge
    meets. Reported:
    - slowestStepMs and its width, with the times the thread was taken off its core during it
      (slowestStepPreemptions): on a shared machine a step's wall time also holds the wait;
    - slowestBestStepMs and its width: each width's fastest step over all sweeps, the slowest of
      those, which is what the work at that width costs;
    - slowestStepCpuMs: the thread's own CPU time in its slowest step (on a virtual machine it
      still holds the time the host ran something else);
    - stepsOver4Ms: the share of steps above 4 ms. */
inline void sweepSteps (benchmark::State& state, const std::function<void (int width)>& step)
{
    const auto cpuNow = []
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    };
    const auto preemptions = []
    {
        rusage u {};
        getrusage (RUSAGE_THREAD, &u);
        return (double) u.ru_nivcsw;
    };

    double slowestMs = 0.0, coldSlowestMs = 0.0, slowestCpuMs = 0.0, slowestPreemptions = 0.0;
    double steps = 0.0, stepsOver4Ms = 0.0;
    int slowestWidth = 0;
    bool cold = true;
    std::map<int, double> bestAtWidth;

    for (auto _ : state)
    {
        for (int width = 1600; width >= 400; width -= 10)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto cpuStart = cpuNow();
            const auto preemptionsStart = preemptions();
            step (width);
            const auto taken = preemptions() - preemptionsStart;
            const auto cpuMs = cpuNow() - cpuStart;
            const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();

            if (cold)
            {
                coldSlowestMs = juce::jmax (coldSlowestMs, ms);
                continue;
            }

            steps += 1.0;
            stepsOver4Ms += ms > 4.0 ? 1.0 : 0.0;
            slowestCpuMs = juce::jmax (slowestCpuMs, cpuMs);

            if (auto [entry, added] = bestAtWidth.emplace (width, ms); ! added)
                entry->second = juce::jmin (entry->second, ms);

            if (ms > slowestMs)
            {
                slowestMs = ms;
                slowestWidth = width;
                slowestPreemptions = taken;
            }
        }
        step (1600);
        cold = false;
    }

    double slowestBestMs = 0.0;
    int slowestBestWidth = 0;

    for (const auto& [width, best] : bestAtWidth)
    {
        if (best > slowestBestMs)
        {
            slowestBestMs = best;
            slowestBestWidth = width;
        }
    }

    state.counters["slowestStepMs"] = slowestMs;
    state.counters["slowestStepWidth"] = slowestWidth;
    state.counters["slowestStepPreemptions"] = slowestPreemptions;
    state.counters["slowestBestStepMs"] = slowestBestMs;
    state.counters["slowestBestStepWidth"] = slowestBestWidth;
    state.counters["coldSlowestStepMs"] = coldSlowestMs;
    state.counters["slowestStepCpuMs"] = slowestCpuMs;
    state.counters["stepsOver4Ms"] = steps > 0.0 ? stepsOver4Ms / steps : 0.0;
}

inline void sweep (benchmark::State& state, juce::Component& bar, int height)
{
    sweepSteps (state, [&bar, height] (int width) { bar.setBounds (0, 0, width, height); });
}

/** The same sweep with about half a millisecond of arithmetic per step (a layout step's usual
    cost) and no layout: its slow steps are the machine's. */
inline void referenceSweep (benchmark::State& state)
{
    sweepSteps (state,
                [] (int width)
                {
                    // Each term depends on the last, so the loop cannot be vectorised away.
                    double sum = (double) width;
                    for (int i = 0; i < 400000; ++i)
                        sum = sum * 0.999999 + (double) i;
                    benchmark::DoNotOptimize (sum);
                });
}
} // namespace toolbar_sweep
