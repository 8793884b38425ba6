// A MIDI clock stream played into the standalone processor drives its steps at the clock's
// tempo: at 120 bpm a sixteenth-note step lasts six ticks, 6000 samples at 48 kHz.

#include "MidiInputFixture.h"

#include "ProcessorKinds.h"

namespace midiinputtest
{
TEST (MidiClockPlayback, ClockStreamDrivesTheStandaloneStepsAtItsTempo)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = processorkinds::makeStandaloneProcessor();
    auto& engine = processor->engine;
    auto* clock = reinterpret_cast<juce::MidiInput*> (processor.get());
    engine.clockInput.store (clock);

    // The user picks MIDI clock as the app's sync type: the state keeps it and the record the
    // audio callback reads carries it.
    engine.state.setProperty (ostrel::ids::syncType, 2, nullptr);
    ASSERT_EQ ((int) engine.state[ostrel::ids::syncType], 2);
    engine.publishEngineSnapshot_ (false);
    const auto* record = engine.snapshots.getPublishedSnapshot();
    ASSERT_NE (record, nullptr);
    ASSERT_EQ (record->syncType, 2);

    constexpr double rate = 48000.0;
    constexpr int block = 500;
    processor->prepareToPlay (rate, block);
    juce::AudioBuffer<float> audio (2, block);
    juce::MidiBuffer midi;

    const double startMs = juce::Time::getMillisecondCounterHiRes();
    auto send = [&] (juce::uint8 byte, double atMs)
    {
        juce::MidiMessage message (&byte, 1, atMs / 1000.0);
        engine.handleIncomingMidiMessage (clock, message);
    };

    // Two seconds at 120 bpm: 48 ticks a second, one every 1000 samples.
    send (0xfa, startMs);
    std::vector<std::int64_t> stepAtBlock;
    for (int b = 0; b < 2 * (int) rate / block; ++b)
    {
        const std::int64_t first = (std::int64_t) b * block;
        for (std::int64_t t = (first + 999) / 1000 * 1000; t < first + block; t += 1000)
            send (0xf8, startMs + (double) t / 48.0);
        audio.clear();
        midi.clear();
        processor->processBlock (audio, midi);
        stepAtBlock.push_back (engine.stepClock.absoluteStep());
    }

    EXPECT_NEAR (engine.midiClockReceiver.tempo(), 120.0, 1e-6);
    EXPECT_NEAR (engine.transport.tempo, 120.0, 1e-6);
    EXPECT_TRUE (engine.running.load());
    // 96 ticks are 16 steps of six ticks; the last boundary is within a block of the end.
    EXPECT_GE (stepAtBlock.back(), 14);
    EXPECT_LE (stepAtBlock.back(), 16);
    // A step lasts 6000 samples: twelve blocks of 500 apart, once the first window is measured.
    const auto at = [&] (int sample) { return stepAtBlock[(size_t) (sample / block)]; };
    EXPECT_EQ (at (90000) - at (30000), 10);

    // A stop from the clock stops the standalone transport.
    send (0xfc, startMs + 2000.0);
    EXPECT_FALSE (engine.running.load());
}
} // namespace midiinputtest
