#pragma once

// The messages of one rendered step of a clip, kept compact: a time and up to three bytes each,
// in one array per step. A long dense clip renders millions of messages; a juce::MidiMessage
// held in its own heap block each made that render's memory four times the clip's size and
// freeing it a long walk through the allocator.
//
// Threads: a plain value; whoever holds it uses it.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace Service
{
struct StepMessage
{
    double time = 0.0;
    std::uint8_t size = 0;
    std::uint8_t bytes[3] {};

    /** The message itself (no heap block: JUCE keeps up to eight bytes in place). */
    juce::MidiMessage message() const { return juce::MidiMessage (bytes, (int) size, time); }
};

/** A step's messages in time order, those of one time in the order they came: the order
    juce::MidiMessageSequence::addEvent keeps. Messages longer than three bytes (system exclusive
    and meta events) are left out: a clip keeps only notes and channel events. */
class StepMessages
{
public:
    void add (const juce::MidiMessage& message, double time);
    void add (const juce::MidiMessage& message) { add (message, message.getTimeStamp()); }
    /** Every message of the sequence, each placed as add() places it. */
    void addAll (const juce::MidiMessageSequence& sequence);

    bool empty() const noexcept { return list.empty(); }
    size_t size() const noexcept { return list.size(); }
    const StepMessage* begin() const noexcept { return list.data(); }
    const StepMessage* end() const noexcept { return list.data() + list.size(); }
    const StepMessage& operator[] (size_t i) const noexcept { return list[i]; }

private:
    std::vector<StepMessage> list;
};
} // namespace Service
