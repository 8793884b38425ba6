// Whatever a connected device or program sends: random and malformed messages (data bytes over
// 127, truncated messages, running status, SysEx, clock ticks at absurd rates) into the MIDI
// input callback from both device kinds, with the posted actions run now and then. Nothing may
// crash, no parameter may leave its range, and what waits for the message thread stays bounded.

#include "MidiInputFixture.h"

#include <random>

namespace midiinputtest
{
using MidiInputFuzz = MidiInputFixture;

TEST_F (MidiInputFuzz, RandomMessagesKeepEveryParameterInRange)
{
    std::mt19937 random (20261214);
    auto pick = [&random] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };

    // Aim some macros at lanes so that lane parameters and triggers are exercised.
    setMacroTarget (0, "PATTERN:THRESHOLD");
    setMacroTarget (1, "RHYTHM:L2:TRIGGER:THRESHOLD");
    setMacroTarget (2, "automat3:baseline");
    setMacroTarget (3, "CHORD:BRIGHT");

    for (int round = 0; round < 3000; ++round)
    {
        juce::uint8 bytes[16] {};
        const int length = pick (1, 16);
        for (int i = 0; i < length; ++i)
            bytes[i] = (juce::uint8) pick (0, 255);
        // Bias towards controllers of the surface and clock bytes.
        if (pick (0, 2) == 0)
            bytes[0] = (juce::uint8) (0xb0 | pick (0, 15));
        if (pick (0, 9) == 0)
            bytes[0] = (juce::uint8) pick (0xf8, 0xfc);

        auto* source = pick (0, 3) == 0 ? clock : control;
        engine.handleIncomingMidiMessage (source, juce::MidiMessage (bytes, length));

        // Bounded by its slots whatever the rate: at most 64 step entries, one value per slot.
        ASSERT_LE (engine.midiActions.stepEntryFifo.getNumReady(), ostrel::MidiActionMailbox::stepEntryCapacity);

        if (round % 97 == 0)
            runPosted();
    }
    runPosted();

    for (const auto& def : engine.parameterDefs)
    {
        const auto node = densestate::paramNode (engine.state, def.parameterID.getParamID());
        if (! node.isValid() || ! node.hasProperty (ostrel::ids::value))
            continue;
        const auto value = (double) node[ostrel::ids::value];
        ASSERT_TRUE (std::isfinite (value)) << def.parameterID.getParamID();
        EXPECT_GE (value, def.minValue) << def.parameterID.getParamID();
        EXPECT_LE (value, def.maxValue) << def.parameterID.getParamID();
    }
    for (const auto& macro : engine.macroValues)
    {
        EXPECT_GE (macro.value.get().load(), -1.0f);
        EXPECT_LE (macro.value.get().load(), 1.0f);
    }
    EXPECT_TRUE (std::isfinite (engine.midiClockReceiver.tempo()));
}

TEST_F (MidiInputFuzz, ClockTicksAtAbsurdRatesStayFinite)
{
    ostrel::MidiClockReceiver receiver;
    receiver.start();
    double now = 0.0;
    std::mt19937 random (7);
    for (int i = 0; i < 5000; ++i)
    {
        // Bursts a nanosecond apart, long pauses, time running backwards, non-numbers.
        const int kind = (int) (random() % 5);
        now += kind == 0 ? 1e-6 : kind == 1 ? 1e7 : kind == 2 ? -3.0 : 20.0;
        receiver.tick (kind == 4 ? std::nan ("") : now);
        ASSERT_TRUE (std::isfinite (receiver.tempo()));
        ASSERT_TRUE (std::isfinite (receiver.interval()));
        ASSERT_GE (receiver.ticks(), 0);
    }
}
} // namespace midiinputtest
