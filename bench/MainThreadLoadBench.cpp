// How long the host's main thread is held by one of Ostrel's timer calls during an offline bounce
// with automation: eight instances in one process, each processing as fast as it can on its own
// thread with a random parameter value in one block of sixteen, while the main thread fires
// every instance's timer and saves and loads a state now and then. One run lasts ten seconds;
// the figures are the longest single timer call (in wall time and in the main thread's own
// processor time, which leaves out the waits for a core the feeders held) and state round trip
// (and the longest save and load on their own, in both times),
// and the process's memory at the start and the end of the run.

#include "AutomationLoad.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace
{
void mainThreadUnderAutomation (benchmark::State& state)
{
    using namespace std::chrono;
    constexpr auto runFor = seconds (10);

    for (auto _ : state)
    {
        ostrel::testload::AutomationLoad::Options options;
        // OSTREL_BENCH_CLAP runs another build of the plug-in (a copy of an earlier one, say), so
        // that two builds can be measured turn about on the same machine.
        const char* other = std::getenv ("OSTREL_BENCH_CLAP");
        options.pluginPath = other != nullptr && *other != 0 ? other : OSTREL_CLAP_PATH;
        options.feedFor = runFor;
        ostrel::testload::AutomationLoad load (options);
        if (! load.failure().empty())
        {
            state.SkipWithError (load.failure().c_str());
            return;
        }

        const auto startKiB = ostrel::testload::processMemoryKiB();
        nanoseconds longestTimer {}, longestTimerCpu {}, longestState {};
        // When the longest call came, from the start of the run: one at the very start is the
        // instances' first ticks rather than the load.
        steady_clock::duration longestTimerAt {};
        nanoseconds longestSave {}, longestSaveCpu {}, longestLoad {}, longestLoadCpu {};
        const auto begin = steady_clock::now();
        load.start();
        while (steady_clock::now() - begin < runFor)
        {
            const auto round = load.runRound();
            if (round.longestTimerCall > longestTimer)
                longestTimerAt = steady_clock::now() - begin;
            longestTimer = std::max (longestTimer, round.longestTimerCall);
            longestTimerCpu = std::max (longestTimerCpu, round.longestTimerCallCpu);
            longestState = std::max (longestState, round.longestStateCall);
            longestSave = std::max (longestSave, round.saveCall);
            longestSaveCpu = std::max (longestSaveCpu, round.saveCallCpu);
            longestLoad = std::max (longestLoad, round.loadCall);
            longestLoadCpu = std::max (longestLoadCpu, round.loadCallCpu);
        }
        const auto elapsed = duration<double> (steady_clock::now() - begin).count();
        const auto endKiB = ostrel::testload::processMemoryKiB();
        const auto blocks = load.blocksProcessed();
        load.stop();

        state.SetIterationTime (duration<double> (longestTimer).count());
        state.counters["worstTimerMs"] = duration<double, std::milli> (longestTimer).count();
        state.counters["worstTimerAtS"] = duration<double> (longestTimerAt).count();
        state.counters["worstTimerCpuMs"] = duration<double, std::milli> (longestTimerCpu).count();
        state.counters["worstStateMs"] = duration<double, std::milli> (longestState).count();
        state.counters["worstSaveMs"] = duration<double, std::milli> (longestSave).count();
        state.counters["worstSaveCpuMs"] = duration<double, std::milli> (longestSaveCpu).count();
        state.counters["worstLoadMs"] = duration<double, std::milli> (longestLoad).count();
        state.counters["worstLoadCpuMs"] = duration<double, std::milli> (longestLoadCpu).count();
        state.counters["rssStartMiB"] = (double) startKiB / 1024.0;
        state.counters["rssEndMiB"] = (double) endKiB / 1024.0;
        state.counters["blocksPerSecond"] = (double) blocks / elapsed;
    }
}
BENCHMARK (mainThreadUnderAutomation)->Name ("MainThreadUnderAutomation")->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace
