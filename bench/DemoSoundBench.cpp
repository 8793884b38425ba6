// The demo sound's cost on the audio thread, as how many times faster than real time it renders:
// with every voice sounding (16 melodic voices, 8 synth voices, 21 drum voices, both delays and
// reverbs busy), and idle.

#include "DemoSoundLoad.h"
#include "Service/Sound/DemoSound.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_DemoSoundAllVoices (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto blockLength = (int) state.range (1);
    DemoSound sound;
    sound.prepare (rate);
    juce::AudioBuffer<float> buffer (2, blockLength);
    std::int64_t sampleTime = 0;

    // Let the effects fill up before measuring.
    for (int warm = 0; warm < (int) (rate / blockLength); ++warm)
    {
        queueDemoSoundFullLoad (sound, sampleTime, blockLength, rate);
        buffer.clear();
        sound.renderBlock (buffer, { 120.0, true });
        sampleTime += blockLength;
    }

    std::uint64_t heapCalls = 0;
    for (auto _ : state)
    {
        queueDemoSoundFullLoad (sound, sampleTime, blockLength, rate);
        buffer.clear();
        allocationCounter::arm();
        sound.renderBlock (buffer, { 120.0, true });
        const auto counts = allocationCounter::disarmCounts();
        heapCalls += counts.allocations + counts.releases;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        sampleTime += blockLength;
    }

    state.counters["timesRealTime"] = benchmark::Counter ((double) blockLength / rate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocationsPerBlock"] = (double) heapCalls / (double) state.iterations();
}
BENCHMARK (BM_DemoSoundAllVoices)
    ->Args ({ 44100, 512 })
    ->Args ({ 48000, 64 })
    ->Args ({ 48000, 512 })
    ->Args ({ 48000, 8192 })
    ->Args ({ 96000, 512 })
    ->Args ({ 192000, 1024 });

void BM_DemoSoundIdle (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockLength = 512;
    DemoSound sound;
    sound.prepare (rate);
    juce::AudioBuffer<float> buffer (2, blockLength);

    for (auto _ : state)
    {
        buffer.clear();
        sound.renderBlock (buffer, { 120.0, true });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["timesRealTime"] = benchmark::Counter ((double) blockLength / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (BM_DemoSoundIdle);
} // namespace
