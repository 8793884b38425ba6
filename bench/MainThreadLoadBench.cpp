// How long the host's main thread is held by one of Ostrel's timer calls during an offline bounce
// with automation: eight instances in one process, each processing as fast as it can on its own
// thread with a random parameter value in one block of sixteen, while the main thread fires
// every instance's timer and saves and loads a state now and then. One run lasts ten seconds;
// the figures are the longest single timer call (in wall time and in the main thread's own
// processor time, which leaves out the waits for a core the feeders held) and state round trip
// (and the longest save and load on their own, in both times, and the median save and load in
// processor time),
// and the process's memory at the start and the end of the run.

#include "AutomationLoad.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
double medianMs (std::vector<std::chrono::nanoseconds> times)
{
    if (times.empty())
        return 0.0;
    std::nth_element (times.begin(), times.begin() + (long) times.size() / 2, times.end());
    return std::chrono::duration<double, std::milli> (times[times.size() / 2]).count();
}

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
        // Every round trip's two halves in processor time, for their medians: the longest of a
        // run is mostly the rare save that writes from a whole copy.
        std::vector<nanoseconds> saveCpu, loadCpu;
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
            if (round.saveCallCpu > nanoseconds::zero())
                saveCpu.push_back (round.saveCallCpu);
            if (round.loadCallCpu > nanoseconds::zero())
                loadCpu.push_back (round.loadCallCpu);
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
        state.counters["medianSaveCpuMs"] = medianMs (saveCpu);
        state.counters["medianLoadCpuMs"] = medianMs (loadCpu);
        state.counters["stateRoundTrips"] = (double) saveCpu.size();
        state.counters["rssStartMiB"] = (double) startKiB / 1024.0;
        state.counters["rssEndMiB"] = (double) endKiB / 1024.0;
        state.counters["blocksPerSecond"] = (double) blocks / elapsed;
    }
}
BENCHMARK (mainThreadUnderAutomation)->Name ("MainThreadUnderAutomation")->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
// The save of MainThreadUnderAutomation without the feeders beside it: one instance, on one
// thread, processes blocks with a random parameter value (from a fixed seed, pass counts and the
// pattern among them) in every other block, its timer fires, and the host's state.save is timed
// in the thread's processor time. What a save does under the load, apart from the cost of sharing
// a core with eight feeders; OSTREL_BENCH_CLAP measures another build. stateKiB is the last
// block's size. "/1" writes 256 MB before each save, so that the save finds none of the state in
// the caches.
void stateSaveAfterAutomatedBlocks (benchmark::State& state)
{
    namespace th = ostrel::testhost;
    th::TestHost host;
    const char* other = std::getenv ("OSTREL_BENCH_CLAP");
    if (! (host.load (other != nullptr && *other != 0 ? other : OSTREL_CLAP_PATH) && host.create ("com.lumtak.ostrel")
           && host.init() && host.activate (48000.0, 1, 256) && host.startProcessing()))
    {
        state.SkipWithError (host.lastError().c_str());
        return;
    }

    const auto* params = host.extension<clap::PluginParams> (clap::extParams);
    const auto* saver = host.extension<clap::PluginState> (clap::extState);
    std::vector<clap::ParamInfo> infos;
    for (std::uint32_t p = 0, count = params != nullptr ? params->count (host.plugin()) : 0; p < count; ++p)
        if (clap::ParamInfo info {}; params->getInfo (host.plugin(), p, &info))
            infos.push_back (info);
    if (infos.empty() || saver == nullptr)
    {
        state.SkipWithError ("no params or state extension");
        return;
    }

    std::mt19937 random (20261217);
    th::TransportSpec spec;
    spec.tempo = 120.0;
    auto transport = th::makeTransport (spec);
    std::size_t bytes = 0;
    std::vector<char> evict (state.range (0) == 1 ? (size_t) 256 << 20 : 0);

    for (auto _ : state)
    {
        for (int block = 0; block < 128; ++block)
        {
            if (block % 2 == 0)
            {
                const auto& info = infos[random() % infos.size()];
                const auto value = std::uniform_real_distribution<double> (info.minValue, info.maxValue) (random);
                host.input().push (th::paramValueEvent (random() % 256, info.id, value));
            }
            host.process (256, &transport);
            th::advanceTransport (transport, 256, 48000.0);
            if (block % 16 == 15)
                host.pumpMainThread();
        }

        // "/1": the caches emptied of the state first, as eight feeders sharing the core leave
        // them by the time the host saves.
        if (state.range (0) == 1)
            for (size_t i = 0; i < evict.size(); i += 64)
                evict[i] = (char) (evict[i] + 1);

        th::MemoryOutputStream out;
        const auto begin = ostrel::testload::threadCpuTime();
        const bool saved = saver->save (host.plugin(), out.stream());
        state.SetIterationTime (std::chrono::duration<double> (ostrel::testload::threadCpuTime() - begin).count());
        if (! saved)
        {
            state.SkipWithError ("state.save failed");
            break;
        }
        bytes = out.bytes().size();
    }
    state.counters["stateKiB"] = (double) bytes / 1024.0;
    host.teardown();
}
BENCHMARK (stateSaveAfterAutomatedBlocks)->Name ("StateSaveAfterAutomatedBlocks")->Arg (0)->Arg (1)->Iterations (60)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace
