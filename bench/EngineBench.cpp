// The engine's own costs, without a host in between: building and tearing down an instance, the
// memory one instance keeps, one audio callback of an idle instance, and the message-thread and
// audio-thread work on the densest state a user can make.
//
// The dense state: 21 rhythm voices of 128 steps with every step field set, both melodic sides of
// 128 steps with every lane value and condition set, and every deviation lane (4 per rhythm
// voice, the 11 melodic lanes and the 32 automation lanes) at 16 passes, so 2,048 lane steps
// each: about 260,000 lane steps in all. It is loaded once through setStateInformation, as a host
// restores a project, and shared by the benchmarks that need it.
//
// The worst audio block: every voice of that state fires on the same step boundary with an accent,
// a ratchet, a chord of seven intervals and all four lanes evaluating. The rhythm part runs in
// 32nd notes at 117.1875 bpm, so that a step is 3,072 samples at 48 kHz: a whole number of 64- and
// of 512-sample blocks, which puts every boundary at the same place in its block (16 samples in)
// and, in 512-sample blocks, the ratchets' second strikes (an eighth of a step, 384 samples, later)
// in the same block. blockFraction is the time of that block over its duration (medianBlockFraction
// the median of those blocks, which a busy machine disturbs less); averageFraction
// is the same over every block played, boundary or not. allocationsPerBlock counts the heap calls
// (allocations and frees, through the tests' counting allocator) of that block, and
// averageAllocationsPerBlock those of every block: both must stay 0. The all-parts variant adds a
// chord part and 32 automation lanes that all act on that boundary.

#include "OstrelProcessor.h"
#include "Service/State/RhythmTree.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/VariantManager.h"
#include "Utility/TreeXmlReader.h"
#include "DenseState.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <vector>
#include <unistd.h>
#include <malloc.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <ctime>

#if __has_include(<valgrind/callgrind.h>)
 #include <valgrind/callgrind.h>
 #define OSTREL_CALLGRIND_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#else
 #define OSTREL_CALLGRIND_TOGGLE() ((void) 0)
#endif

#include "DenseEngine.h"

namespace
{
using namespace densebench;

//==============================================================================
void engineConstructionAndDestruction (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    for (auto _ : state)
    {
        auto processor = std::make_unique<OstrelProcessor>();
        benchmark::DoNotOptimize (processor.get());
        processor.reset();
    }
}
BENCHMARK (engineConstructionAndDestruction)->Unit (benchmark::kMillisecond);

/** Resident bytes of the process, from /proc/self/statm. */
double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE);
}

void engineResidentMemory (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    constexpr int instances = 4;
    double perInstance = 0.0;

    // Warm-up: the first instance also loads what every later one shares (the style library's
    // process-wide tables, JUCE's singletons), which is not the cost of one more instance.
    std::make_unique<OstrelProcessor>().reset();

    for (auto _ : state)
    {
        malloc_trim (0); // memory freed before counts as resident no longer
        const auto before = residentBytes();
        std::vector<std::unique_ptr<OstrelProcessor>> processors;
        for (int i = 0; i < instances; ++i)
            processors.push_back (std::make_unique<OstrelProcessor>());
        const auto after = residentBytes();
        perInstance = (after - before) / instances;
        processors.clear();
    }

    state.counters["residentMiBPerInstance"] = perInstance / (1024.0 * 1024.0);
}
BENCHMARK (engineResidentMemory)->Iterations (1)->Unit (benchmark::kMillisecond);

void idleProcessBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    const auto frames = (int) state.range (0);
    processor.setRateAndBufferSizeDetails (rate, frames);
    processor.prepareToPlay (rate, frames);

    juce::AudioBuffer<float> buffer (std::max (1, processor.getTotalNumOutputChannels()), frames);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    std::uint64_t heapCalls = 0;
    for (auto _ : state)
    {
        allocationCounter::arm();
        processor.processBlock (buffer, midi);
        const auto counts = allocationCounter::disarmCounts();
        heapCalls += counts.allocations + counts.releases;
        benchmark::DoNotOptimize (midi.getNumEvents());
    }

    state.counters["blockMicroseconds"] = 1e6 * frames / rate;
    state.counters["allocationsPerBlock"] = (double) heapCalls / (double) state.iterations();
}
BENCHMARK (idleProcessBlock)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);

//==============================================================================
// Message-thread work on the dense state

void denseWriteState (benchmark::State& state)
{
    auto& fixture = dense();
    if (! fixture.usable (state))
        return;

    juce::MemoryBlock block;
    for (auto _ : state)
    {
        fixture.engine.writeState (block);
        benchmark::DoNotOptimize (block.getData());
    }
    state.counters["stateMiB"] = (double) block.getSize() / (1024.0 * 1024.0);
}
BENCHMARK (denseWriteState)->Unit (benchmark::kMillisecond);

/** What one more instance keeps resident once it holds the dense state. */
void denseResidentMemory (benchmark::State& state)
{
    auto& fixture = dense();
    if (! fixture.usable (state))
        return;

    double bytes = 0.0;
    for (auto _ : state)
    {
        malloc_trim (0);
        const auto before = residentBytes();
        auto processor = std::make_unique<OstrelProcessor>();
        processor->setStateInformation (fixture.block.getData(), (int) fixture.block.getSize());
        pumpMessages();
        malloc_trim (0); // the parsed text and the upgraded copy are gone again
        bytes = residentBytes() - before;
        processor.reset();
    }
    state.counters["residentMiB"] = bytes / (1024.0 * 1024.0);
}
BENCHMARK (denseResidentMemory)->Iterations (1)->Unit (benchmark::kMillisecond);

/** What a restore cost its thread beyond the wall time: its own processor time, the pages it
    touched for the first time (minor faults) and how often another thread of the same core took
    the processor from it (involuntary switches). A restore whose wall time is far above its
    processor time waited for another thread; one whose processor time grew with the same
    instructions met colder memory. */
struct RestoreUsage
{
    double cpuMs = 0.0;
    double minorFaults = 0.0;
    double involuntarySwitches = 0.0;
    int rounds = 0;

    static RestoreUsage now()
    {
        rusage own {};
        getrusage (RUSAGE_THREAD, &own);
        timespec cpu {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpu);
        return { (double) cpu.tv_sec * 1000.0 + (double) cpu.tv_nsec / 1.0e6, (double) own.ru_minflt, (double) own.ru_nivcsw, 0 };
    }

    RestoreUsage operator- (const RestoreUsage& earlier) const
    {
        return { cpuMs - earlier.cpuMs, minorFaults - earlier.minorFaults, involuntarySwitches - earlier.involuntarySwitches, 1 };
    }

    RestoreUsage& operator+= (const RestoreUsage& round)
    {
        cpuMs += round.cpuMs;
        minorFaults += round.minorFaults;
        involuntarySwitches += round.involuntarySwitches;
        rounds += round.rounds;
        return *this;
    }

    /** The heap the restore starts from: what the allocator holds, how much of it is free, and
        in how many pieces. */
    double heapMiB = 0.0, freeHeapMiB = 0.0, freePieces = 0.0;

    void noteHeap()
    {
        const auto heap = mallinfo2();
        heapMiB += (double) heap.arena / (1024.0 * 1024.0);
        freeHeapMiB += (double) heap.fordblks / (1024.0 * 1024.0);
        freePieces += (double) heap.ordblks;
    }

    void report (benchmark::State& state) const
    {
        const auto per = (double) std::max (rounds, 1);
        state.counters["heapMiB"] = heapMiB / per;
        state.counters["freeHeapMiB"] = freeHeapMiB / per;
        state.counters["freeHeapPieces"] = freePieces / per;
        state.counters["threadCpuMs"] = cpuMs / per;
        state.counters["minorFaults"] = minorFaults / per;
        state.counters["preempted"] = involuntarySwitches / per;
    }
};

/** A project opening: the dense state restored into an instance that holds only its defaults,
    as a host restores each instance it has just made. The instance is made and later destroyed
    outside the timing; under `valgrind --tool=callgrind --collect-atstart=no` only the restore
    itself is counted.

    The figure depends on the heap the restore meets, as much as on the restore: restores into an
    instance that already holds a large state (a project or preset reloaded, the back-to-back
    restores below) leave the allocator's free memory in tens of thousands of pieces spread over
    the heap, where the next tree's nodes then land, scattered instead of side by side. The same
    instructions (within 1 %) then take about 1.7 times as long, in caches and address
    translations. So this one runs before any restore into a live instance (a host that has just
    started; a benchmark of another file that restores into a live instance and runs before it
    in the same process changes that), and AfterReloads runs the same restores on a heap that
    reloads have left (a host that has reloaded large states). Each reports the free heap's
    pieces it met (freeHeapPieces: about 170 on a heap such reloads have not touched). */
void runFreshRestores (benchmark::State& state)
{
    auto& fixture = dense();
    if (! fixture.usable (state))
        return;

    RestoreUsage usage;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<OstrelProcessor>();
        pumpMessages();
        state.ResumeTiming();

        usage.noteHeap();
        const auto before = RestoreUsage::now();
        OSTREL_CALLGRIND_TOGGLE();
        processor->setStateInformation (fixture.block.getData(), (int) fixture.block.getSize());
        OSTREL_CALLGRIND_TOGGLE();
        usage += RestoreUsage::now() - before;

        state.PauseTiming();
        pumpMessages();
        processor.reset();
        pumpMessages();
        state.ResumeTiming();
    }
    usage.report (state);
    state.counters["stateMiB"] = (double) fixture.block.getSize() / (1024.0 * 1024.0);
}

void denseRestoreIntoFreshInstance (benchmark::State& state) { runFreshRestores (state); }
BENCHMARK (denseRestoreIntoFreshInstance)->Unit (benchmark::kMillisecond);

/** Restores the dense state round after round. Back to back, the state replaced by one round is
    still being freed by the background worker while the next runs, competing with it for the
    cores and the allocator; settled, each round waits for that first, as a host's seldom
    restores do. Each reports the restoring thread's own time and the heap it met, as the
    fresh-instance restores do. Here freeHeapPieces mostly counts the replaced tree's nodes
    that the allocator has not merged yet (it merges them at the next large allocation, inside
    the restore), not memory left scattered: no block of one round outlives the next. */
void runDenseRestores (benchmark::State& state, bool settled)
{
    auto& fixture = dense();
    if (! fixture.usable (state))
        return;

    RestoreUsage usage;
    for (auto _ : state)
    {
        usage.noteHeap();
        const auto before = RestoreUsage::now();
        fixture.processor.setStateInformation (fixture.block.getData(), (int) fixture.block.getSize());
        usage += RestoreUsage::now() - before;

        state.PauseTiming();
        pumpMessages();
        if (settled)
            fixture.engine.replacedStateRelease.waitUntilIdle();
        state.ResumeTiming();
    }
    usage.report (state);
    state.counters["stateMiB"] = (double) fixture.block.getSize() / (1024.0 * 1024.0);
}

/** Reloads of the dense state into the shared instance before AfterReloads measures. Each
    reload left the free heap in more pieces while the reader freed its copies of repeated tags
    apart from the tree (about 17,000 after twelve, 60,000 after denseRestore and
    denseRestoreSettled); a reload that leaves no more pieces than it found keeps the figure
    near denseRestoreIntoFreshInstance's. */
constexpr int heapReloads = 12;

void denseRestore (benchmark::State& state) { runDenseRestores (state, false); }
BENCHMARK (denseRestore)->Unit (benchmark::kMillisecond);

void denseRestoreSettled (benchmark::State& state) { runDenseRestores (state, true); }
BENCHMARK (denseRestoreSettled)->Unit (benchmark::kMillisecond);


/** denseRestoreIntoFreshInstance on the heap that restores into a live instance leave: the
    shared instance reloads the dense state first, each reload settled (its replaced state freed),
    as a host reloads a project; a run after denseRestore finds the heap so already. */
void denseRestoreIntoFreshInstanceAfterReloads (benchmark::State& state)
{
    auto& fixture = dense();
    if (! fixture.usable (state))
        return;

    static bool reloaded = false;
    if (! reloaded)
    {
        reloaded = true;
        for (int i = 0; i < heapReloads; ++i)
        {
            fixture.processor.setStateInformation (fixture.block.getData(), (int) fixture.block.getSize());
            pumpMessages();
            fixture.engine.replacedStateRelease.waitUntilIdle();
        }
    }
    runFreshRestores (state);
}
BENCHMARK (denseRestoreIntoFreshInstanceAfterReloads)->Unit (benchmark::kMillisecond);

/** The first step of a restore alone: the block's text read into a tree, as the restore reads it
    (the playing slot left out). What a restore spends beyond this is the load itself: the
    upgrade, the apply, the repair with the slot's store, and the bindings. The tree is freed
    untimed. */
void denseRestoreRead (benchmark::State& state)
{
    auto& fixture = dense();
    if (! fixture.usable (state))
        return;

    const auto* bytes = static_cast<const char*> (fixture.block.getData());
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    for (auto _ : state)
    {
        auto tree = Utility::parseXmlAsTree (bytes + 8, length, &Service::VariantManager::isRefreshedFromLiveParts);

        state.PauseTiming();
        tree = {};
        state.ResumeTiming();
    }
}
BENCHMARK (denseRestoreRead)->Unit (benchmark::kMillisecond);

void denseSnapshotPublication (benchmark::State& state)
{
    auto& fixture = dense();
    if (! fixture.usable (state))
        return;

    for (auto _ : state)
        benchmark::DoNotOptimize (fixture.engine.publishEngineSnapshot_ (false));
}
BENCHMARK (denseSnapshotPublication)->Unit (benchmark::kMicrosecond);

/** connectValues after every part of the tree was replaced by a copy (as a preset merged in
    place leaves it): every value is bound anew. */
void denseFullBind (benchmark::State& state)
{
    auto& fixture = dense();
    if (! fixture.usable (state))
        return;

    auto& engine = fixture.engine;
    for (auto _ : state)
    {
        state.PauseTiming();
        engine.state.copyPropertiesAndChildrenFrom (engine.state.createCopy(), nullptr);
        state.ResumeTiming();

        engine.connectValues();

        state.PauseTiming();
        pumpMessages();
        state.ResumeTiming();
    }
}
BENCHMARK (denseFullBind)->Unit (benchmark::kMillisecond);

/** connectValues when nothing moved: every value finds itself bound where it is. */
void denseBindUnchanged (benchmark::State& state)
{
    auto& fixture = dense();
    if (! fixture.usable (state))
        return;

    for (auto _ : state)
        fixture.engine.connectValues();
}
BENCHMARK (denseBindUnchanged)->Unit (benchmark::kMillisecond);

/** Undo of one step edit: the edit goes through the engine's undo manager; the undo puts it back
    and rebinds every value, with the routes and the channel mask. */
void denseUndoRebind (benchmark::State& state)
{
    auto& fixture = dense();
    if (! fixture.usable (state))
        return;

    auto& engine = fixture.engine;
    int value = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto step = RhythmTree::voiceStep (RhythmTree::findVoice (engine.state.getChildWithName ("rhythm"), 20), 127);
        engine.undoManager.beginNewTransaction();
        step.setProperty (RhythmTree::ids::prob, value, &engine.undoManager);
        value = (value + 1) % 100;
        pumpMessages();
        state.ResumeTiming();

        engine.undo();

        state.PauseTiming();
        pumpMessages();
        state.ResumeTiming();
    }
}
BENCHMARK (denseUndoRebind)->Unit (benchmark::kMillisecond);

//==============================================================================
// The audio callback on the dense state

int noteOnsIn (const juce::MidiBuffer& midi)
{
    int count = 0;
    for (const auto metadata : midi)
        if (metadata.numBytes == 3 && (metadata.data[0] & 0xf0) == 0x90 && metadata.data[2] > 0)
            ++count;
    return count;
}

void worstProcessBlock (benchmark::State& state, DenseEngine& fixture)
{
    if (! fixture.usable (state))
        return;

    constexpr double tempo = 117.1875;
    constexpr int samplesPerStep = 3072; // a 32nd note at that tempo
    const double samplesPerQuarter = 60.0 * rate / tempo;
    const int frames = (int) state.range (0);

    auto& processor = fixture.processor;
    processor.setRateAndBufferSizeDetails (rate, frames);
    processor.prepareToPlay (rate, frames);

    // Starting 16 samples before beat 1 puts every 32nd-note boundary 16 samples into a block.
    densestate::HostPlayHead head (tempo, rate);
    head.locate (1.0 - 16.0 / samplesPerQuarter);
    processor.setPlayHead (&head);

    juce::AudioBuffer<float> buffer (std::max (1, processor.getTotalNumOutputChannels()), frames);
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 18);

    using Clock = std::chrono::steady_clock;
    double worstSeconds = 0.0, allSeconds = 0.0;
    // Each boundary block's time: on a shared machine a block now and then waits for the core,
    // which moves the mean far more than the median.
    std::vector<double> worstTimes;
    worstTimes.reserve (1 << 16);
    std::int64_t allBlocks = 0, worstNotes = 0, worstEvents = 0;
    // Heap calls (allocations and frees) on the audio thread: the boundary blocks' and all blocks'.
    std::uint64_t worstHeapCalls = 0, allHeapCalls = 0, lastHeapCalls = 0;
    int sinceTick = 0;

    auto play = [&]
    {
        allocationCounter::arm();
        const auto begin = Clock::now();
        processor.processBlock (buffer, midi);
        const double seconds = std::chrono::duration<double> (Clock::now() - begin).count();
        const auto counts = allocationCounter::disarmCounts();
        lastHeapCalls = counts.allocations + counts.releases;
        allHeapCalls += lastHeapCalls;
        head.sample += frames;
        allSeconds += seconds;
        ++allBlocks;
        return seconds;
    };

    auto afterBlock = [&]
    {
        midi.clear();
        // The message thread's 60 Hz tick: drains the on-screen keyboard's queue, publishes.
        sinceTick += frames;
        if (sinceTick >= (int) (rate / 60.0))
        {
            sinceTick = 0;
            fixture.engine.snapshotTimer.timerCallback();
        }
    };

    // With OSTREL_PERF_CTL and OSTREL_PERF_ACK naming the control and acknowledgement pipes of
    // `perf record --delay=-1 --control=fifo:CTL,ACK`, the profile holds the worst blocks only;
    // so does `valgrind --tool=callgrind --collect-atstart=no` (outside valgrind the toggle does
    // nothing).
    const auto* controlPath = std::getenv ("OSTREL_PERF_CTL");
    const auto* ackPath = std::getenv ("OSTREL_PERF_ACK");
    const int control = controlPath != nullptr ? ::open (controlPath, O_WRONLY) : -1;
    const int ack = ackPath != nullptr ? ::open (ackPath, O_RDONLY) : -1;
    auto profiler = [&] (const char* command)
    {
        if (control < 0 || ack < 0)
            return;
        char reply[16];
        if (::write (control, command, std::strlen (command)) > 0)
            benchmark::DoNotOptimize (::read (ack, reply, sizeof (reply)));
    };

    for (auto _ : state)
    {
        while (head.sample % samplesPerStep != 0)
        {
            play();
            afterBlock();
        }

        profiler ("enable\n");
        OSTREL_CALLGRIND_TOGGLE();
        const double seconds = play();
        OSTREL_CALLGRIND_TOGGLE();
        profiler ("disable\n");
        state.SetIterationTime (seconds);
        worstSeconds += seconds;
        worstTimes.push_back (seconds);
        worstHeapCalls += lastHeapCalls;
        worstNotes += noteOnsIn (midi);
        worstEvents += midi.getNumEvents();
        afterBlock();
    }

    processor.setPlayHead (nullptr);
    if (control >= 0)
        ::close (control);
    if (ack >= 0)
        ::close (ack);

    const double blockSeconds = frames / rate;
    const auto iterations = (double) state.iterations();
    state.counters["blockFraction"] = worstSeconds / iterations / blockSeconds;
    if (! worstTimes.empty())
    {
        const auto middle = worstTimes.begin() + (std::ptrdiff_t) (worstTimes.size() / 2);
        std::nth_element (worstTimes.begin(), middle, worstTimes.end());
        state.counters["medianBlockFraction"] = *middle / blockSeconds;
    }
    state.counters["averageFraction"] = allBlocks > 0 ? allSeconds / (double) allBlocks / blockSeconds : 0.0;
    state.counters["allocationsPerBlock"] = (double) worstHeapCalls / iterations;
    state.counters["averageAllocationsPerBlock"] = allBlocks > 0 ? (double) allHeapCalls / (double) allBlocks : 0.0;
    state.counters["noteOnsPerBlock"] = (double) worstNotes / iterations;
    state.counters["eventsPerBlock"] = (double) worstEvents / iterations;
}
void denseWorstProcessBlock (benchmark::State& state)
{
    worstProcessBlock (state, dense());
}
BENCHMARK (denseWorstProcessBlock)->Arg (64)->Arg (512)->UseManualTime()->Unit (benchmark::kMicrosecond);

/** The same boundary with the chord part striking a new eight-note chord, the melodic step and
    32 automation lanes of every kind sending on it as well. */
void denseAllPartsWorstProcessBlock (benchmark::State& state)
{
    worstProcessBlock (state, denseAllParts());
}
BENCHMARK (denseAllPartsWorstProcessBlock)->Arg (64)->Arg (512)->UseManualTime()->Unit (benchmark::kMicrosecond);
} // namespace
