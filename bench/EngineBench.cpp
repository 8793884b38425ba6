// The engine's own costs, without a host in between: building and tearing down an instance, and
// one audio callback of an idle instance.

#include "OstrelProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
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

void idleProcessBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    const auto frames = (int) state.range (0);
    processor.setRateAndBufferSizeDetails (48000.0, frames);
    processor.prepareToPlay (48000.0, frames);

    juce::AudioBuffer<float> buffer (std::max (1, processor.getTotalNumOutputChannels()), frames);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (midi.getNumEvents());
    }

    state.counters["blockMicroseconds"] = 1e6 * frames / 48000.0;
}
BENCHMARK (idleProcessBlock)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
} // namespace
