#include "Service/Export/StepMessages.h"

#include <algorithm>

namespace Service
{
void StepMessages::add (const juce::MidiMessage& message, double time)
{
    const int size = message.getRawDataSize();
    if (size < 1 || size > 3)
        return;
    StepMessage entry;
    entry.time = time;
    entry.size = (std::uint8_t) size;
    std::copy_n (message.getRawData(), size, entry.bytes);

    // After the last message not later than this one; a time that compares with nothing (not a
    // number) goes first, as in a juce::MidiMessageSequence.
    auto at = list.size();
    while (at > 0 && ! (list[at - 1].time <= time))
        --at;
    list.insert (list.begin() + (std::ptrdiff_t) at, entry);
}

void StepMessages::addAll (const juce::MidiMessageSequence& sequence)
{
    for (const auto* holder : sequence)
        add (holder->message);
}
} // namespace Service
