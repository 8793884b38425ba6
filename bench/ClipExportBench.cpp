// Clip export and MIDI import: melodic and chord clips at the step cap, a rhythm clip of the longest pattern cycle the render allows
// (16,384 steps of the densest state), the clip job and the whole preparation with its files
// advanced in 8 ms slices as the clips panel does, and reading and analysing a MIDI file of
// about 1 MB.

#include "DenseEngine.h"
#include "StolenTime.h"
#include "Service/Export/ClipFile.h"
#include "Service/Export/ClipPreparation.h"
#include "Service/Export/ClipRenderJob.h"
#include "Service/Export/MidiImport.h"

#include <array>
#include <ctime>
#include <optional>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
using Service::Export::ClipPreparation;

/** The rhythm part of the densest state at the step cap, as one clip or one per voice. */
Service::Export::ClipRequest longestRhythmRequest (bool combine = true)
{
    Service::Export::ClipRequest request;
    request.includeMelodic = request.includeChord = false;
    request.combineRhythm = combine;
    request.bars = 4096; // 16,384 sixteenth steps and more: the step cap cuts it to 16,384
    return request;
}

/** Every part of the densest state at the step cap; combine makes one rhythm clip for the part. */
Service::Export::ClipRequest everyPartRequest (bool combineRhythm)
{
    Service::Export::ClipRequest request;
    request.bars = 4096;
    request.combineRhythm = combineRhythm;
    return request;
}

/** The calling thread's processor time in milliseconds: on a loaded machine the wall time of a
    call also holds the time the thread waited for its core. */
double threadCpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

/** The monotonic clock in milliseconds, to pick a call's samples out of a profile taken with
    perf record -k CLOCK_MONOTONIC. */
double monotonicMs()
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

/** The calling thread's processor time spent in the kernel (page faults, mostly), milliseconds. */
double threadSystemMs()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return (double) usage.ru_stime.tv_sec * 1000.0 + (double) usage.ru_stime.tv_usec / 1000.0;
}

struct Calls
{
    double longest = 0.0;    // wall milliseconds
    int count = 0;
    double longestCpu = 0.0; // processor milliseconds
    double longestCpuSystem = 0.0; // of which in the kernel
    int overBudget = 0;            // calls whose processor time passed the budget
    int overByMs = 0;              // ... by more than a millisecond
    stolentime::SliceTally slices; // wall, processor and own time of every call
};

/** The tally's counters: calls past the budget by wall, processor and own time (processor time
    less what the host took), and the longest call by wall and by own time with their parts. */
void reportSlices (benchmark::State& state, const stolentime::SliceTally& slices, const std::string& prefix = "slice")
{
    state.counters[prefix + "sOverBudgetWall"] = slices.overWall;
    state.counters[prefix + "sOverBudgetCpu"] = slices.overCpu;
    state.counters[prefix + "sOverBudgetOwn"] = slices.overOwn;
    state.counters["longest" + prefix + "WallMs"] = slices.longestWall.wallMs;
    state.counters["longest" + prefix + "WallCpuMs"] = slices.longestWall.cpuMs;
    state.counters["longest" + prefix + "WallOwnMs"] = slices.longestWall.ownMs();
    state.counters["longest" + prefix + "OwnMs"] = slices.longestOwn.ownMs();
    state.counters["longest" + prefix + "OwnCpuMs"] = slices.longestOwn.cpuMs;
}

/** Advances a job to the end in calls of the given budget: the longest call and the number of calls. */
Calls runInCalls (Service::Export::ClipRenderJob& job, double budgetMs)
{
    Calls calls;
    calls.slices.budgetMs = budgetMs;
    for (bool done = false; ! done; ++calls.count)
    {
        const auto before = job.elapsedMs();
        const auto cpuBefore = threadCpuMs();
        const auto systemBefore = threadSystemMs();
        calls.slices.add (stolentime::measure ([&] { done = job.render (budgetMs); }));
        const auto cpu = threadCpuMs() - cpuBefore;
        calls.overBudget += budgetMs > 0.0 && cpu > budgetMs ? 1 : 0;
        calls.overByMs += budgetMs > 0.0 && cpu > budgetMs + 1.0 ? 1 : 0;
        if (budgetMs > 0.0 && cpu > budgetMs && std::getenv ("OSTREL_LOG_LONG_CALLS") != nullptr)
            std::fprintf (stderr, "long call %d: cpu %.2f ms, wall %.2f ms, phase %d\n", calls.count, cpu,
                          job.elapsedMs() - before, job.phase());
        if (cpu > calls.longestCpu)
        {
            calls.longestCpu = cpu;
            calls.longestCpuSystem = threadSystemMs() - systemBefore;
        }
        calls.longest = std::max (calls.longest, job.elapsedMs() - before);
    }
    return calls;
}

/** Every part of the densest state at the step cap, the job advanced one unit of work a call
    (the smallest budget): the longest unit's processor time in each phase and its own time (less
    what the host took, see StolenTime.h), to find the units that keep a call from ending inside
    its slice; `OSTREL_LOG_UNITS_OWN_MS` prints every unit whose own time passes it. Argument 1
    makes one rhythm clip for the part. */
void clipJobUnits (benchmark::State& state)
{
    auto& fixture = densebench::denseAllParts();
    if (! fixture.usable (state))
        return;
    const auto request = everyPartRequest (state.range (0) != 0);
    std::array<double, 4> longest {}, longestOwn {};
    int units = 0, unitsOverOneMsOwn = 0;
    const char* logText = std::getenv ("OSTREL_LOG_UNITS_OWN_MS"); // units whose own time passes it are printed
    const double logAbove = logText != nullptr ? std::atof (logText) : 0.0;
    stolentime::start();
    for (auto _ : state)
    {
        std::unique_ptr<Service::Export::ClipRenderJob> job;
        Service::Export::makeClipRenderJob (job, fixture.engine, request);
        for (bool done = false; ! done; ++units)
        {
            const auto phase = (size_t) std::clamp (job->phase(), 0, 3);
            const auto unit = stolentime::measure ([&] { done = job->render (1.0e-6); });
            longest[phase] = std::max (longest[phase], unit.cpuMs);
            longestOwn[phase] = std::max (longestOwn[phase], unit.ownMs());
            unitsOverOneMsOwn += unit.ownMs() > 1.0 ? 1 : 0;
            if (logAbove > 0.0 && unit.ownMs() > logAbove)
                std::fprintf (stderr, "unit %d phase %zu: own %.3f ms, processor %.3f ms, wall %.3f ms\n", units, phase,
                              unit.ownMs(), unit.cpuMs, unit.wallMs);
        }
    }
    stolentime::stop();
    state.counters["melodicRenderUnitOwnMs"] = longestOwn[0];
    state.counters["melodicClipUnitOwnMs"] = longestOwn[1];
    state.counters["rhythmUnitOwnMs"] = longestOwn[2];
    state.counters["chordUnitOwnMs"] = longestOwn[3];
    state.counters["unitsOver1MsOwn"] = unitsOverOneMsOwn;
    state.counters["melodicRenderUnitCpuMs"] = longest[0];
    state.counters["melodicClipUnitCpuMs"] = longest[1];
    state.counters["rhythmUnitCpuMs"] = longest[2];
    state.counters["chordUnitCpuMs"] = longest[3];
    state.counters["units"] = units;
}
BENCHMARK (clipJobUnits)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (1);

/** Every unit of work of the densest state's job, one a call, with what each touched: the units
    whose processor time passes `OSTREL_SLOW_UNIT_MS` (3 by default), or whose page faults reach
    `OSTREL_SLOW_UNIT_FAULTS`, are printed with their phase,
    progress, page faults, context switches and the distance the heap's top moved, and
    their monotonic start and end (to pick their samples out of a profile taken with
    perf record -k CLOCK_MONOTONIC). Argument 1 makes one rhythm clip for the part. */
void clipJobSlowUnits (benchmark::State& state)
{
    auto& fixture = densebench::denseAllParts();
    if (! fixture.usable (state))
        return;
    const auto request = everyPartRequest (state.range (0) != 0);
    const char* limitText = std::getenv ("OSTREL_SLOW_UNIT_MS");
    const double limit = limitText != nullptr ? std::atof (limitText) : 3.0;
    const char* faultText = std::getenv ("OSTREL_SLOW_UNIT_FAULTS");
    const long faultLimit = faultText != nullptr ? std::atol (faultText) : 1000000;
    int slow = 0, units = 0;
    double slowest = 0.0, total = 0.0;
    std::array<double, 4> faults {}, grown {}, shrunk {}, phaseCpu {};
    for (auto _ : state)
    {
        std::unique_ptr<Service::Export::ClipRenderJob> job;
        Service::Export::makeClipRenderJob (job, fixture.engine, request);
        for (bool done = false; ! done; ++units)
        {
            const int phase = job->phase();
            const float progress = job->progress();
            rusage before {}, after {};
            const auto* topBefore = static_cast<const char*> (sbrk (0));
            getrusage (RUSAGE_THREAD, &before);
            const auto start = monotonicMs();
            const auto cpuBefore = threadCpuMs();
            done = job->render (1.0e-6);
            const auto cpu = threadCpuMs() - cpuBefore;
            const auto end = monotonicMs();
            getrusage (RUSAGE_THREAD, &after);
            const auto* topAfter = static_cast<const char*> (sbrk (0));
            slowest = std::max (slowest, cpu);
            total += cpu;
            const auto p = (size_t) std::clamp (phase, 0, 3);
            faults[p] += (double) (after.ru_minflt - before.ru_minflt);
            phaseCpu[p] += cpu;
            (topAfter > topBefore ? grown : shrunk)[p] += (double) std::abs (topAfter - topBefore) / (1024.0 * 1024.0);
            if (cpu < limit && after.ru_minflt - before.ru_minflt < faultLimit)
                continue;
            ++slow;
            std::fprintf (stderr,
                          "slow unit %d phase %d progress %.4f cpu %.2f ms wall %.2f ms [%.3f, %.3f] minflt %ld majflt %ld "
                          "nvcsw %ld nivcsw %ld heap top moved %td bytes\n",
                          units, phase, (double) progress, cpu, end - start, start, end, after.ru_minflt - before.ru_minflt,
                          after.ru_majflt - before.ru_majflt, after.ru_nvcsw - before.ru_nvcsw, after.ru_nivcsw - before.ru_nivcsw,
                          topAfter - topBefore);
        }
    }
    state.counters["slowUnits"] = slow;
    state.counters["slowestUnitCpuMs"] = slowest;
    state.counters["unitsCpuMs"] = total;
    static constexpr std::array<const char*, 4> phaseNames { "melodicRender", "melodicClips", "rhythm", "chord" };
    for (size_t p = 0; p < phaseNames.size(); ++p)
    {
        const std::string name = phaseNames[p];
        state.counters[name + "CpuMs"] = phaseCpu[p];
        state.counters[name + "PageFaults"] = faults[p];
        state.counters[name + "HeapGrownMiB"] = grown[p];
        state.counters[name + "HeapShrunkMiB"] = shrunk[p];
    }
    state.counters["units"] = units;
}
BENCHMARK (clipJobSlowUnits)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (1);

void longestRhythmClip (benchmark::State& state)
{
    auto& fixture = densebench::dense();
    if (! fixture.usable (state))
        return;
    size_t notes = 0;
    int steps = 0;
    for (auto _ : state)
    {
        std::unique_ptr<Service::Export::ClipRenderJob> job;
        Service::Export::makeClipRenderJob (job, fixture.engine, longestRhythmRequest());
        job->render (0.0);
        const auto& clips = job->result().clips;
        notes = clips.empty() ? 0 : clips.front().notes.size();
        steps = clips.empty() ? 0 : clips.front().steps;
        benchmark::DoNotOptimize (notes);
    }
    if (steps != Service::Export::ClipRenderJob::maxStepCap)
        state.SkipWithError (("the clip has " + std::to_string (steps) + " steps").c_str());
    state.counters["notes"] = (double) notes;
}
BENCHMARK (longestRhythmClip)->Unit (benchmark::kMillisecond)->Iterations (3);

/** Jobs of the request over the fixture's engine, each advanced to the end in calls of the
    budget (0: one call), with the longest call, the calls past the budget and the calls of the
    last run as counters; the last job's first clip, or none. */
template <typename Fixture>
std::optional<Service::MidiClip> runSlicedJobs (benchmark::State& state, Fixture& fixture,
                                                const Service::Export::ClipRequest& request, double budgetMs)
{
    double longest = 0.0, longestCpu = 0.0, longestSystem = 0.0;
    int calls = 0, overBudget = 0, overByMs = 0;
    std::optional<Service::MidiClip> first;
    stolentime::SliceTally slices;
    slices.budgetMs = budgetMs;
    stolentime::start();
    for (auto _ : state)
    {
        std::unique_ptr<Service::Export::ClipRenderJob> job;
        Service::Export::makeClipRenderJob (job, fixture.engine, request);
        const auto run = runInCalls (*job, budgetMs);
        longest = std::max (longest, run.longest);
        if (run.longestCpu > longestCpu)
        {
            longestCpu = run.longestCpu;
            longestSystem = run.longestCpuSystem;
        }
        calls = run.count;
        overBudget += run.overBudget;
        overByMs += run.overByMs;
        slices.merge (run.slices);
        auto result = job->takeResult();
        first.reset();
        if (! result.clips.empty())
            first = std::move (result.clips.front());
    }
    state.counters["longestCallMs"] = longest;
    state.counters["longestCallCpuMs"] = longestCpu;
    state.counters["ofWhichKernelMs"] = longestSystem;
    state.counters["callsOverBudget"] = overBudget;
    state.counters["callsOver1MsPast"] = overByMs;
    state.counters["calls"] = calls;
    stolentime::stop();
    if (budgetMs > 0.0)
        reportSlices (state, slices);
    return first;
}

/** The clips panel's timer: 8 ms a call. Reports the longest single call; argument 1 makes one
    clip for the part, 0 one clip per voice. */
void clipJobSlices (benchmark::State& state)
{
    auto& fixture = densebench::dense();
    if (! fixture.usable (state))
        return;
    runSlicedJobs (state, fixture, longestRhythmRequest (state.range (0) != 0), ClipPreparation::sliceBudgetMs);
}
BENCHMARK (clipJobSlices)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (2);

/** The melodic clip of the densest state at the step cap, run to the end (argument 0) or in the
    clips panel's 8 ms calls (argument 1, reporting the longest call). */
void longestMelodicClip (benchmark::State& state)
{
    auto& fixture = densebench::dense();
    if (! fixture.usable (state))
        return;
    Service::Export::ClipRequest request;
    request.includeRhythm = request.includeChord = false;
    request.combineMelodic = true;
    request.bars = 4096;
    const auto clip = runSlicedJobs (state, fixture, request, state.range (0) != 0 ? ClipPreparation::sliceBudgetMs : 0.0);
    state.counters["steps"] = clip ? clip->steps : 0;
}
BENCHMARK (longestMelodicClip)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (2);

/** The chord clip of the densest state (an eight-note chord struck at every step, chord
    automation at every step) at the step cap, run to the end (argument 0) or in the clips panel's
    8 ms calls (argument 1, reporting the longest call). */
void longestChordClip (benchmark::State& state)
{
    auto& fixture = densebench::denseAllParts();
    if (! fixture.usable (state))
        return;
    Service::Export::ClipRequest request;
    request.includeRhythm = request.includeMelodic = false;
    request.bars = 4096;
    const auto clip = runSlicedJobs (state, fixture, request, state.range (0) != 0 ? ClipPreparation::sliceBudgetMs : 0.0);
    const int steps = clip ? clip->steps : 0;
    if (steps != Service::Export::ClipRenderJob::maxStepCap)
        state.SkipWithError (("the chord clip has " + std::to_string (steps) + " steps").c_str());
    state.counters["notes"] = clip ? (double) clip->notes.size() : 0.0;
}
BENCHMARK (longestChordClip)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (2);

/** The clips panel's whole preparation of the densest rhythm part at the step cap in 8 ms
    calls: the job, then the clip files written into the temporary folder. The longest call and
    the calls past the budget, those without an involuntary context switch apart (the virtual
    machine taking the thread away counts in its processor time), the same for the calls that
    write files, and the peak of the heap in use after a call. Argument 1 makes one clip for the
    part, 0 one clip per voice. */
template <typename Fixture>
void runPreparationSlices (benchmark::State& state, Fixture& fixture, const Service::Export::ClipRequest& request,
                           const juce::String& name)
{
    if (! fixture.usable (state))
        return;
    const double budget = ClipPreparation::sliceBudgetMs;
    double longestCpu = 0.0, longestWriteCpu = 0.0, peakHeap = 0.0;
    int calls = 0, writeCalls = 0, over = 0, overUnswitched = 0, writeOver = 0, writeOverUnswitched = 0, files = 0,
        clips = 0;
    stolentime::SliceTally slices, writeSlices;
    slices.budgetMs = writeSlices.budgetMs = budget;
    stolentime::start();
    for (auto _ : state)
    {
        Service::Export::ClipPreparation preparation (fixture.engine, Service::Export::ClipPreparation::newTempFolder());
        preparation.start (request);
        calls = writeCalls = 0;
        for (bool done = false; ! done; ++calls)
        {
            const auto* running = preparation.runningJob();
            const bool writing = running == nullptr;
            const int phase = running != nullptr ? running->phase() : -1;
            const float progress = running != nullptr ? running->progress() : 1.0f;
            rusage before {}, after {};
            getrusage (RUSAGE_THREAD, &before);
            const auto startMs = monotonicMs();
            const auto cpuBefore = threadCpuMs();
            const auto call = stolentime::measure ([&] { done = preparation.advance (budget); });
            (writing ? writeSlices : slices).add (call);
            const auto cpu = threadCpuMs() - cpuBefore;
            const auto endMs = monotonicMs();
            getrusage (RUSAGE_THREAD, &after);
            const bool switched = after.ru_nivcsw != before.ru_nivcsw;
            const bool past = cpu > budget + 1.0;
            if (past && std::getenv ("OSTREL_LOG_LONG_CALLS") != nullptr)
                std::fprintf (stderr,
                              "long call %d%s: phase %d progress %.4f cpu %.2f ms (kernel %.2f), minflt %ld, nvcsw %ld, "
                              "nivcsw %ld, done %d [%.3f, %.3f]\n",
                              calls, writing ? " (writing)" : "", phase, (double) progress, cpu,
                              (double) (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1000.0
                                  + (double) (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1000.0,
                              after.ru_minflt - before.ru_minflt, after.ru_nvcsw - before.ru_nvcsw,
                              after.ru_nivcsw - before.ru_nivcsw, (int) done, startMs, endMs);
            longestCpu = std::max (longestCpu, cpu);
            over += past ? 1 : 0;
            overUnswitched += past && ! switched ? 1 : 0;
            if (writing)
            {
                ++writeCalls;
                longestWriteCpu = std::max (longestWriteCpu, cpu);
                writeOver += past ? 1 : 0;
                writeOverUnswitched += past && ! switched ? 1 : 0;
            }
            const auto heap = mallinfo2();
            peakHeap = std::max (peakHeap, (double) (heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0));
        }
        files = preparation.includedFiles().size();
        clips = (int) preparation.rows().size();
        if (clips == 0)
            state.SkipWithError (("no clip: " + preparation.result().messages.joinIntoString (" ")).toStdString().c_str());
        // The written files and the state they came from kept, for a comparison of the bytes
        // across builds (the dense state is not the same from run to run).
        if (const char* keep = std::getenv ("OSTREL_KEEP_CLIP_FILES"))
        {
            juce::MemoryBlock stateBlock;
            fixture.processor.getStateInformation (stateBlock);
            juce::File (keep).getChildFile (name + ".state").replaceWithData (stateBlock.getData(), stateBlock.getSize());
        }
        if (const char* keep = std::getenv ("OSTREL_KEEP_CLIP_FILES"))
            ClipPreparation::saveInto (juce::File (keep).getChildFile (name + juce::String (state.range (0))),
                                       preparation.includedFiles());
    }
    stolentime::stop();
    reportSlices (state, slices);
    reportSlices (state, writeSlices, "writeSlice");
    state.counters["longestCallCpuMs"] = longestCpu;
    state.counters["callsOver1MsPast"] = over;
    state.counters["ofThemWithoutSwitch"] = overUnswitched;
    state.counters["calls"] = calls;
    state.counters["writeCalls"] = writeCalls;
    state.counters["longestWriteCallCpuMs"] = longestWriteCpu;
    state.counters["writeCallsOver1MsPast"] = writeOver;
    state.counters["writeOfThemWithoutSwitch"] = writeOverUnswitched;
    state.counters["peakHeapMiB"] = peakHeap;
    state.counters["files"] = files;
    state.counters["clips"] = clips;
}

void clipPreparationSlices (benchmark::State& state)
{
    runPreparationSlices (state, densebench::dense(), longestRhythmRequest (state.range (0) != 0), "rhythm");
}
BENCHMARK (clipPreparationSlices)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (2);

/** The same for every part of the densest state (melodic, rhythm and chord at the step cap):
    every phase of the job in the clips panel's calls. Argument 1 makes one clip for each part. */
void clipPreparationEveryPart (benchmark::State& state)
{
    runPreparationSlices (state, densebench::denseAllParts(), everyPartRequest (state.range (0) != 0), "everyPart");
}
BENCHMARK (clipPreparationEveryPart)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (2);

/** The longest rhythm clip of the densest state rendered to the end, or none (the benchmark then
    reports why). */
std::optional<Service::Export::ClipRenderResult> longestRhythmResult (benchmark::State& state)
{
    auto& fixture = densebench::dense();
    if (! fixture.usable (state))
        return std::nullopt;
    std::unique_ptr<Service::Export::ClipRenderJob> job;
    Service::Export::makeClipRenderJob (job, fixture.engine, longestRhythmRequest());
    job->render (0.0);
    auto result = job->takeResult();
    if (result.clips.empty())
    {
        state.SkipWithError ("no clip");
        return std::nullopt;
    }
    return result;
}

void writeLongestClipFile (benchmark::State& state)
{
    const auto found = longestRhythmResult (state);
    if (! found)
        return;
    const auto& result = *found;
    size_t bytes = 0;
    for (auto _ : state)
    {
        const auto block = Service::Export::clipFileBytes (result.clips.front(), result.tempo, 4, 4);
        bytes = block.getSize();
        benchmark::DoNotOptimize (bytes);
    }
    state.counters["fileMiB"] = (double) bytes / (1024.0 * 1024.0);
}
BENCHMARK (writeLongestClipFile)->Unit (benchmark::kMillisecond);

/** The longest rhythm clip's file written by the clips panel's writer, one unit a measurement:
    the longest unit's processor and own time (less what the host took), and the units past a
    millisecond of own time. */
void clipFileWriterUnits (benchmark::State& state)
{
    const auto found = longestRhythmResult (state);
    if (! found)
        return;
    const auto& result = *found;
    stolentime::Call longest;
    int units = 0, overOneMs = 0;
    stolentime::start();
    for (auto _ : state)
    {
        juce::MemoryOutputStream out;
        Service::Export::ClipFileWriter writer (out, result.clips.front(), result.tempo, 4, 4);
        for (bool done = false; ! done; ++units)
        {
            const auto unit = stolentime::measure ([&] { done = writer.writeSome(); });
            overOneMs += unit.ownMs() > 1.0 ? 1 : 0;
            if (unit.ownMs() > longest.ownMs())
                longest = unit;
        }
    }
    stolentime::stop();
    state.counters["longestUnitOwnMs"] = longest.ownMs();
    state.counters["longestUnitCpuMs"] = longest.cpuMs;
    state.counters["unitsOver1MsOwn"] = overOneMs;
    state.counters["units"] = units;
}
BENCHMARK (clipFileWriterUnits)->Unit (benchmark::kMillisecond)->Iterations (3);

/** A format-1 file of 16 tracks of sixteenth notes (chords on some tracks), about 1 MB. */
std::vector<std::uint8_t> megabyteMidiFile()
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    juce::Random random (7);
    for (int t = 0; t < 16; ++t)
    {
        juce::MidiMessageSequence track;
        const int channel = t == 9 ? 10 : 1 + t % 16;
        for (int i = 0; i < 8200; ++i)
        {
            const double tick = i * 120.0;
            const int voices = t % 4 == 0 ? 3 : 1;
            for (int v = 0; v < voices; ++v)
            {
                const int note = 36 + random.nextInt (48);
                track.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (40 + random.nextInt (87))), tick);
                track.addEvent (juce::MidiMessage::noteOff (channel, note), tick + 100.0);
            }
        }
        track.updateMatchedPairs();
        file.addTrack (track);
    }
    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    const auto* data = (const std::uint8_t*) out.getData();
    return { data, data + out.getDataSize() };
}

void importMegabyteFile (benchmark::State& state)
{
    static const auto bytes = megabyteMidiFile();
    namespace mi = Service::MidiImport;
    size_t notes = 0;
    // Each step's processor time, to see which one dominates.
    double reading = 0.0, classifying = 0.0, analysing = 0.0;
    for (auto _ : state)
    {
        const auto started = threadCpuMs();
        auto plan = mi::readBytes (bytes.data(), bytes.size(), "big.mid");
        const auto read = threadCpuMs();
        mi::classifyTracks (plan);
        const auto classified = threadCpuMs();
        mi::analyseWith (mi::gridFor (1.0, 4, 4, 100), mi::gridFor (0.0625, 4, 4, 100), {}, plan);
        reading += read - started;
        classifying += classified - read;
        analysing += threadCpuMs() - classified;
        notes = 0;
        for (const auto& clip : plan.tracks)
            notes += clip.notes.size();
        benchmark::DoNotOptimize (notes);
    }
    state.counters["fileMiB"] = (double) bytes.size() / (1024.0 * 1024.0);
    state.counters["notes"] = (double) notes;
    const auto runs = (double) std::max<benchmark::IterationCount> (1, state.iterations());
    state.counters["readCpuMs"] = reading / runs;
    state.counters["classifyCpuMs"] = classifying / runs;
    state.counters["analyseCpuMs"] = analysing / runs;
}
BENCHMARK (importMegabyteFile)->Unit (benchmark::kMillisecond);
} // namespace
