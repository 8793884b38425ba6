#pragma once

// What an offline render of the melodic part hands over: every event on a grid of 24 render
// ticks a step, and per step the facts a consumer needs besides the notes (device side, accent,
// the lane-4 flag, micro timing). The melodic freeze turns it into a line of rhythm steps.
//
// Threads: a plain value; whoever holds it uses it.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace Service::Export
{
struct OfflineRender
{
    struct Grid
    {
        /** Every event in time order; each note-on linked to its note-off. */
        juce::MidiMessageSequence events;
        std::vector<bool> deviceFlags;     // the step plays on device B
        std::vector<bool> antiPatternFlags;
        std::vector<bool> slideFlags;
        std::vector<bool> lane4Flags;
        std::vector<bool> accentFlags;
        std::vector<std::int32_t> micro;   // 1/384 of a step
        int windowStart = 0;
        int patternLength = 0;
        int cycles = 1;
        int stepCount = 0;
        std::vector<juce::MidiMessageSequence> stepSequences;
    };
};
} // namespace Service::Export
