// The held-key set kept beside a keyboard state: after any mix of presses, releases, all-notes-off
// and messages on several channels it names exactly the keys the state itself holds on its mask.

#include "Sequencer/MidiUiState.h"

#include <gtest/gtest.h>

#include <random>

namespace heldkeysettest
{
ostrel::HeldKeySet::Bits heldByTheState (const juce::MidiKeyboardState& state, int mask)
{
    ostrel::HeldKeySet::Bits bits {};
    for (int key = 0; key < 128; ++key)
        if (state.isNoteOnForChannels (mask, key))
            bits[(size_t) (key / 64)] |= std::uint64_t (1) << (key % 64);
    return bits;
}

TEST (HeldKeySet, AKeyHeldOnTwoChannelsStaysHeldUntilBothLetGo)
{
    juce::MidiKeyboardState state;
    ostrel::HeldKeySet held { state, 0xffff };
    const auto bit = [&held] (int key) { return (held.load()[(size_t) (key / 64)] >> (key % 64)) & 1u; };

    state.noteOn (1, 70, 0.5f);
    state.noteOn (2, 70, 0.5f);
    state.noteOff (1, 70, 0.0f);
    EXPECT_EQ (bit (70), 1u) << "still held on channel 2";
    state.processNextMidiEvent (juce::MidiMessage::noteOff (2, 70));
    EXPECT_EQ (bit (70), 0u);

    state.noteOn (3, 0, 0.5f);
    state.noteOn (3, 127, 0.5f);
    EXPECT_EQ (bit (0), 1u);
    EXPECT_EQ (bit (127), 1u);
    state.processNextMidiEvent (juce::MidiMessage::allNotesOff (3));
    EXPECT_EQ (held.load(), (ostrel::HeldKeySet::Bits {}));
}

TEST (HeldKeySet, OnlyTheMaskCounts)
{
    juce::MidiKeyboardState state;
    ostrel::HeldKeySet channel16 { state, 1 << 15 };

    state.noteOn (1, 60, 0.5f);
    EXPECT_EQ (channel16.load(), (ostrel::HeldKeySet::Bits {}));
    state.noteOn (16, 60, 0.5f);
    EXPECT_EQ (channel16.load(), heldByTheState (state, 1 << 15));
    state.noteOff (1, 60, 0.0f);
    EXPECT_EQ (channel16.load()[0], std::uint64_t (1) << 60) << "a release on another channel leaves it";
}

TEST (HeldKeySet, FollowsTheStateThroughRandomPlaying)
{
    juce::MidiKeyboardState state;
    ostrel::HeldKeySet any { state, 0xffff }, screen { state, 1 << 15 }, some { state, 0x0a05 };
    std::mt19937 random (1404);

    for (int round = 0; round < 4000; ++round)
    {
        const int channel = 1 + (int) (random() % 16);
        const int key = (int) (random() % 128);
        switch (random() % 8)
        {
            case 0: case 1: case 2: state.noteOn (channel, key, 0.5f); break;
            case 3: case 4: state.noteOff (channel, key, 0.0f); break;
            case 5: state.processNextMidiEvent (juce::MidiMessage::noteOn (channel, key, (juce::uint8) 90)); break;
            case 6: state.processNextMidiEvent (juce::MidiMessage::noteOff (channel, key)); break;
            default:
                if (random() % 16 == 0)
                    state.allNotesOff (random() % 4 == 0 ? 0 : channel);
                break;
        }
        ASSERT_EQ (any.load(), heldByTheState (state, 0xffff)) << "round " << round;
        ASSERT_EQ (screen.load(), heldByTheState (state, 1 << 15)) << "round " << round;
        ASSERT_EQ (some.load(), heldByTheState (state, 0x0a05)) << "round " << round;
    }
}
} // namespace heldkeysettest
