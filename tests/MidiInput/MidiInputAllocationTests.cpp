// The MIDI input callback allocates nothing: a dense stream of clock, controller and note
// messages from the clock input and the control input, with keys held so that the UI state
// writes the input chord, the root key and its posts, runs with the counter armed.

#include "MidiInputFixture.h"

#include "support/AllocationCounter.h"

#include <thread>
#include <vector>

namespace midiinputtest
{
using MidiInputAllocation = MidiInputFixture;

TEST_F (MidiInputAllocation, DenseStreamIntoTheCallbackAllocatesNothing)
{
    setMacroTarget (0, "PATTERN:THRESHOLD");
    setRootInt ("inputMode", 2);
    densestate::setParam (engine.state, "SCALE:MODE", 37);
    engine.publishEngineSnapshot_ (false);

    // Every message is built before counting starts; the callback only reads them.
    std::vector<std::pair<juce::MidiInput*, juce::MidiMessage>> stream;
    const juce::uint8 tick = 0xf8, start = 0xfa, stop = 0xfc;
    std::vector<juce::uint8> sysex (64, 0x11);
    sysex.front() = 0xf0;
    sysex.back() = 0xf7;
    for (int i = 0; i < 4000; ++i)
    {
        stream.emplace_back (clock, juce::MidiMessage (&tick, 1));
        const int channel = 1 + i % 16;
        stream.emplace_back (control, juce::MidiMessage::controllerEvent (channel, 1 + i % 11, (i * 37) % 128));
        stream.emplace_back (control, juce::MidiMessage::controllerEvent (channel, 33, (i * 11) % 128));
        stream.emplace_back (control, juce::MidiMessage::controllerEvent (channel, 64, i % 2 == 0 ? 127 : 0));
        stream.emplace_back (control, juce::MidiMessage::noteOn (channel, 24 + i % 100, (juce::uint8) 90));
        if (i % 500 == 0)
        {
            stream.emplace_back (clock, juce::MidiMessage (&start, 1));
            stream.emplace_back (control, juce::MidiMessage (sysex.data(), (int) sysex.size()));
        }
        if (i % 700 == 0)
            stream.emplace_back (clock, juce::MidiMessage (&stop, 1));
    }

    // Keys held on the input: a chord, a root key while the low key is down, step entry, the
    // custom scale and the generator keys all run from the UI state.
    const int keySets[][3] { { 14, 60, 64 }, { 48, 52, 55 }, { 86, 100, 113 }, { 60, 61, 62 } };

    // On a thread of its own, as a device's MIDI input thread: the message thread may allocate.
    // Holding the keys is the host intake's work (the keyboard state keeps its own buffer), so
    // only the callback itself is counted.
    allocationCounter::Counts counts;
    std::thread midiThread ([&]
    {
        size_t index = 0;
        for (const auto& keys : keySets)
        {
            for (int k : keys)
                engine.inputKeyboard.noteOn (1, k, 0.7f);
            allocationCounter::arm();
            for (size_t n = 0; n < stream.size() / 4; ++n, ++index)
                engine.handleIncomingMidiMessage (stream[index].first, stream[index].second);
            const auto part = allocationCounter::disarmCounts();
            counts.allocations += part.allocations;
            counts.releases += part.releases;
            for (int k : keys)
                engine.inputKeyboard.noteOff (1, k, 0.0f);
        }
    });
    midiThread.join();

    EXPECT_EQ (counts.allocations, 0u);
    EXPECT_EQ (counts.releases, 0u);
    EXPECT_TRUE (engine.midiActions.pending.load()) << "the stream did post";
    runPosted();
}
} // namespace midiinputtest
