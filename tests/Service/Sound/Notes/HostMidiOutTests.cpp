// Events written through a cursor land byte for byte where the buffer itself would put them.

#include "Service/Sound/NoteScheduler.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
std::vector<std::uint8_t> bytesOf (const juce::MidiBuffer& buffer)
{
    return { buffer.data.begin(), buffer.data.end() };
}
} // namespace

TEST (HostMidiOut, WritesExactlyWhatTheBufferWould)
{
    std::mt19937 random (7);

    for (int round = 0; round < 200; ++round)
    {
        juce::MidiBuffer viaCursor, viaBuffer;
        Service::MidiAppendCursor cursor;
        const Service::HostMidiOut out (viaCursor, &cursor);

        // Mostly in time order with equal times, now and then an earlier one, an event of
        // another length, and a write past the cursor, as a host's own events would be; and runs
        // of events a sample or a few before the latest, as a part ending its old notes just
        // before its new ones writes them.
        int time = 0;
        for (int event = 0; event < 60; ++event)
        {
            const int kind = (int) (random() % 20);
            int sample = kind == 0 ? (int) (random() % 64) : (time += (int) (random() % 3));
            if (kind >= 3 && kind <= 8)
                sample = time - 1 - (int) (random() % (kind == 8 ? 4 : 1));
            std::uint8_t bytes[3] = { (std::uint8_t) (0x80 + (random() % 2) * 0x10 + random() % 16),
                                      (std::uint8_t) (random() % 128), (std::uint8_t) (random() % 128) };
            int size = 3;
            if (kind == 1)
            {
                bytes[0] = 0xf8; // a clock tick: one byte
                size = 1;
            }

            if (kind == 2)
            {
                viaCursor.addEvent (bytes, size, sample);
            }
            else
            {
                out.add (bytes, size, sample);
            }
            viaBuffer.addEvent (bytes, size, sample);
            ASSERT_EQ (bytesOf (viaCursor), bytesOf (viaBuffer)) << "round " << round << ", event " << event;
        }
    }
}

TEST (HostMidiOut, ACursorMovedToAnotherBufferOrOneThatGrewWalksItAgain)
{
    juce::MidiBuffer first, second;
    Service::MidiAppendCursor cursor;
    const std::uint8_t on[3] = { 0x90, 60, 100 };

    Service::HostMidiOut (first, &cursor).add (on, 3, 40);
    second.addEvent (on, 3, 50);
    Service::HostMidiOut (second, &cursor).add (on, 3, 10); // before the event already there

    std::vector<int> times;
    for (const auto metadata : second)
        times.push_back (metadata.samplePosition);
    EXPECT_EQ (times, (std::vector<int> { 10, 50 }));

    // A buffer that grew behind the cursor's back is walked again.
    second.addEvent (on, 3, 70);
    Service::HostMidiOut (second, &cursor).add (on, 3, 60);
    times.clear();
    for (const auto metadata : second)
        times.push_back (metadata.samplePosition);
    EXPECT_EQ (times, (std::vector<int> { 10, 50, 60, 70 }));
}
