// The audio thread's per-step cost of the pass lanes (every melodic lane at one step) and of the
// channel distribution: a walk of a whole 128-step window when the pass changes, and the cached
// answer for every further note of that pass.

#include "Sequencer/DistributedChannels.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace ostrel;

std::unique_ptr<EngineSnapshot> makeBusySnapshot()
{
    auto s = std::make_unique<EngineSnapshot>();
    s->pattern.stepCount = 128;
    for (int step = 0; step < patternStepCapacity; ++step)
        for (int lane = 0; lane < passLaneCount; ++lane)
            s->pattern.steps[(size_t) step][(size_t) lane] = (step * 7 + lane) % 3;
    for (int lane = 0; lane < passLaneCount; ++lane)
    {
        s->laneParams[(size_t) lane].pass = { 4, 2, 15, 40, 10, 25 };
        for (int i = 0; i < laneTableSize; ++i)
            s->laneSteps[(size_t) lane].values[(size_t) i] = (i * 31 + lane) % 100 + 1;
    }
    s->deviceSplit = 60;
    s->distributeA = 20;
    s->distributeB = 3;
    return s;
}

/** Stands in for the engine's macro lookup: one call per parameter read. */
float passThrough (const void*, const char*, float stored)
{
    return stored;
}

void BM_MelodicLanesAtOneStep (benchmark::State& state)
{
    const auto snapshot = makeBusySnapshot();
    const PassLaneNames names;
    PassLaneContext context;
    context.snapshot = snapshot.get();
    context.names = &names;
    context.effective = { &passThrough, nullptr };

    int step = 0;
    for (auto _ : state)
    {
        int sum = 0;
        for (int lane = 0; lane < sequencerLaneCount; ++lane)
        {
            const int levels = lane == octaveLane ? 4 : (lane == keyLane ? 12 : 2);
            float amount = 0.0f;
            sum += evaluatePassLane (context, lane, 3, step, 0, 128, &amount, levels, nullptr, 3 * 128 + step);
        }
        benchmark::DoNotOptimize (sum);
        step = (step + 1) % 128;
    }
}
BENCHMARK (BM_MelodicLanesAtOneStep);

void BM_DistributedChannel (benchmark::State& state)
{
    const auto snapshot = makeBusySnapshot();
    const PassLaneNames names;
    PassLaneContext context;
    context.snapshot = snapshot.get();
    context.names = &names;
    context.effective = { &passThrough, nullptr };

    auto cache = std::make_unique<DistributionCache>();
    DistributionInputs inputs;
    inputs.inAudioCallback = true;
    inputs.cache = cache.get();

    const bool newPassEveryTime = state.range (0) != 0;
    int pass = 0;
    for (auto _ : state)
    {
        if (newPassEveryTime)
            ++pass;
        benchmark::DoNotOptimize (distributedChannel (context, inputs, 1, deviceA, 127, pass, 0, 128, -1, 0, -1));
    }
}
BENCHMARK (BM_DistributedChannel)->Arg (1)->ArgName ("newPass");
BENCHMARK (BM_DistributedChannel)->Arg (0)->ArgName ("newPass");
} // namespace
