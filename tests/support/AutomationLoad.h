#pragma once

// The load a host puts on Ostrel.clap during an offline bounce with automation: several
// instances in one process, each processing as fast as it can on an audio thread of its own with
// a random parameter value in one block of sixteen, while the host's main thread drives every
// instance's timer and now and then saves one instance's state and loads it back. Shared by the
// host-level test that checks nothing piles up and the benchmark of the longest timer call.
//
// Threads: the constructor, run() and the destructor belong to the host's main thread; each
// feeder thread owns its instance's process calls and input events.

#include "Streams.h"
#include "TestHost.h"
#include "Transport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace ostrel::testload
{
/** A figure of the process's memory from /proc/self/status ("VmRSS", "VmHWM"), in KiB; 0 when
    it cannot be read. */
inline std::int64_t processMemoryKiB (const char* field = "VmRSS")
{
    std::ifstream status ("/proc/self/status");
    const std::string key = std::string (field) + ":";
    for (std::string line; std::getline (status, line);)
        if (line.rfind (key, 0) == 0)
            return std::atoll (line.c_str() + key.size());
    return 0;
}

/** The calling thread's own processor time so far. */
inline std::chrono::nanoseconds threadCpuTime() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds (now.tv_sec) + std::chrono::nanoseconds (now.tv_nsec);
}

class AutomationLoad
{
public:
    struct Options
    {
        const char* pluginPath = nullptr;
        const char* pluginId = "com.lumtak.ostrel";
        int instances = 8;
        std::uint32_t blockSize = 256;
        int blocksPerParameterEvent = 16;
        /** Every this many rounds of the main loop one instance's state is saved and loaded back. */
        int roundsPerStateRoundTrip = 50;
        double sampleRate = 48000.0;
        /** The feeders stop by themselves after this long, so that a main thread the load holds
            gets control back in the end. */
        std::chrono::milliseconds feedFor { std::chrono::minutes (10) };
    };

    /** What one round of the main thread saw. */
    struct Round
    {
        std::chrono::nanoseconds longestTimerCall {};
        /** The most processor time the main thread spent in one timer call: unlike the wall
            time, it leaves out the time the call waited for a core the feeders held. */
        std::chrono::nanoseconds longestTimerCallCpu {};
        std::chrono::nanoseconds longestStateCall {};
        /** The state round trip's two halves, state.save and state.load, in wall time and in
            the main thread's own processor time. */
        std::chrono::nanoseconds saveCall {}, saveCallCpu {}, loadCall {}, loadCallCpu {};
    };

    explicit AutomationLoad (Options optionsToUse) : options (optionsToUse)
    {
        for (int i = 0; i < options.instances; ++i)
            instances.push_back (std::make_unique<Instance>());

        for (auto& instance : instances)
        {
            auto& host = instance->host;
            if (! (host.load (options.pluginPath) && host.create (options.pluginId) && host.init()
                   && host.activate (options.sampleRate, 1, options.blockSize) && host.startProcessing()))
            {
                problem = host.lastError();
                return;
            }

            const auto* params = host.extension<clap::PluginParams> (clap::extParams);
            if (params == nullptr)
            {
                problem = "no params extension";
                return;
            }

            for (std::uint32_t p = 0, count = params->count (host.plugin()); p < count; ++p)
                if (clap::ParamInfo info {}; params->getInfo (host.plugin(), p, &info))
                    instance->ranges.push_back ({ info.id, info.minValue, info.maxValue });
        }
    }

    ~AutomationLoad()
    {
        stop();
        for (auto& instance : instances)
            instance->host.teardown();
    }

    /** Empty when every instance started. */
    const std::string& failure() const noexcept { return problem; }

    /** Starts every instance's feeder thread. */
    void start()
    {
        feedUntil = clock::now() + options.feedFor;
        std::uint32_t seed = 20261216;
        for (auto& instance : instances)
            instance->feeder = std::thread ([this, raw = instance.get(), s = seed++] { feed (*raw, s); });
    }

    /** Stops the feeders and waits for them. */
    void stop()
    {
        stopping.store (true);
        for (auto& instance : instances)
            if (instance->feeder.joinable())
                instance->feeder.join();
    }

    /** One round of the host's main thread: every instance's timers fire once (each firing
        timed), and on every roundsPerStateRoundTrip-th round one instance's state is saved and
        loaded back (timed as well). */
    Round runRound()
    {
        Round result;
        for (auto& instance : instances)
        {
            const auto begin = clock::now();
            const auto cpuBegin = threadCpuTime();
            instance->host.pumpMainThread();
            result.longestTimerCallCpu = std::max (result.longestTimerCallCpu, threadCpuTime() - cpuBegin);
            result.longestTimerCall = std::max (result.longestTimerCall, std::chrono::nanoseconds (clock::now() - begin));
        }

        if (++round % options.roundsPerStateRoundTrip == 0)
        {
            auto& host = instances[(size_t) (round / options.roundsPerStateRoundTrip) % instances.size()]->host;
            const auto begin = clock::now();
            roundTripState (host, result);
            result.longestStateCall = std::chrono::nanoseconds (clock::now() - begin);
        }
        return result;
    }

    /** Blocks processed so far, over every instance. */
    std::int64_t blocksProcessed() const noexcept
    {
        std::int64_t total = 0;
        for (const auto& instance : instances)
            total += instance->blocks.load();
        return total;
    }

    /** True while any feeder still processes. */
    bool feeding() const noexcept
    {
        return std::any_of (instances.begin(), instances.end(), [] (const auto& i) { return ! i->fed.load(); });
    }

    /** Process calls that returned an error status. */
    int processErrors() const noexcept
    {
        int total = 0;
        for (const auto& instance : instances)
            total += instance->errors.load();
        return total;
    }

    testhost::TestHost& host (size_t index) { return instances[index]->host; }
    size_t size() const noexcept { return instances.size(); }

private:
    using clock = std::chrono::steady_clock;

    struct Range
    {
        clap::Id id;
        double minValue, maxValue;
    };

    struct Instance
    {
        testhost::TestHost host;
        std::vector<Range> ranges;
        std::thread feeder;
        std::atomic<std::int64_t> blocks { 0 };
        std::atomic<int> errors { 0 };
        std::atomic<bool> fed { false };
    };

    void feed (Instance& instance, std::uint32_t seed)
    {
        std::mt19937 random (seed);
        testhost::TransportSpec spec;
        spec.tempo = 120.0;
        auto transport = testhost::makeTransport (spec);

        for (std::int64_t block = 0; ! stopping.load() && clock::now() < feedUntil; ++block)
        {
            if (block % options.blocksPerParameterEvent == 0 && ! instance.ranges.empty())
            {
                const auto& range = instance.ranges[random() % instance.ranges.size()];
                const auto value = std::uniform_real_distribution<double> (range.minValue, range.maxValue) (random);
                instance.host.input().push (testhost::paramValueEvent (random() % options.blockSize, range.id, value));
            }

            if (instance.host.process (options.blockSize, &transport) == clap::processError)
                ++instance.errors;
            testhost::advanceTransport (transport, options.blockSize, options.sampleRate);
            ++instance.blocks;
        }
        instance.fed.store (true);
    }

    static void roundTripState (testhost::TestHost& host, Round& timing)
    {
        const auto* state = host.extension<clap::PluginState> (clap::extState);
        if (state == nullptr)
            return;

        auto begin = clock::now();
        auto cpuBegin = threadCpuTime();
        testhost::MemoryOutputStream out;
        const bool saved = state->save (host.plugin(), out.stream());
        timing.saveCallCpu = threadCpuTime() - cpuBegin;
        timing.saveCall = std::chrono::nanoseconds (clock::now() - begin);
        if (! saved)
            return;

        begin = clock::now();
        cpuBegin = threadCpuTime();
        testhost::MemoryInputStream in (out.bytes());
        state->load (host.plugin(), in.stream());
        timing.loadCallCpu = threadCpuTime() - cpuBegin;
        timing.loadCall = std::chrono::nanoseconds (clock::now() - begin);
    }

    Options options;
    std::vector<std::unique_ptr<Instance>> instances;
    std::atomic<bool> stopping { false };
    clock::time_point feedUntil;
    std::string problem;
    int round = 0;
};
} // namespace ostrel::testload
