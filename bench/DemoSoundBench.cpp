// The demo sound's cost on the audio thread, as how many times faster than real time it renders:
// with every voice sounding (16 melodic voices, 8 synth voices, 21 drum voices, both delays and
// reverbs busy), and idle.

#include "Service/Sound/DemoSound.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace
{
using Event = DemoSound::Event;

/** Keeps all voices busy: notes are struck again every 100 ms, so no envelope settles. */
void queueFullLoad (DemoSound& sound, std::int64_t sampleTime, int blockLength, double rate)
{
    const auto period = (std::int64_t) (0.1 * rate);
    if (sampleTime % period != 0 && sampleTime / period == (sampleTime + blockLength - 1) / period)
        return;

    const int offset = (int) ((period - sampleTime % period) % period);
    const int length = (int) (2.0 * rate);
    for (int c = 0; c < DemoSound::channelStripCount; ++c)
        sound.queueEvent (Event::melodic (offset, c % 2, c, 36 + 3 * c, 100, c % 3 == 0, c % 4 == 0, length));
    for (int k = 0; k < DemoSound::voiceCount; ++k)
        sound.queueEvent (Event::synth (DemoSound::synthStart, offset, 48 + 2 * k, 100, length));
    for (int v = 0; v < DemoSound::rhythmVoiceCount; ++v)
        sound.queueEvent (Event::drumHit (offset, v, v % DemoSound::drumModelCount, 110));
}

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
        queueFullLoad (sound, sampleTime, blockLength, rate);
        buffer.clear();
        sound.renderBlock (buffer, { 120.0, true });
        sampleTime += blockLength;
    }

    std::uint64_t heapCalls = 0;
    for (auto _ : state)
    {
        queueFullLoad (sound, sampleTime, blockLength, rate);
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
