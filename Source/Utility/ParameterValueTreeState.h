#pragma once

// The engine's value-tree state of its parameters, less JUCE's own copy of parameter values into
// their nodes. That copy runs from a timer of the value-tree state's own and writes every changed
// parameter at once, each write through the undo manager and every listener of the state tree:
// under automation from a host that processes faster than real time it took tens of
// milliseconds of the host's main thread per call, outside any share of it. The engine writes a
// parameter's value into its node itself: at once for a change made on the message thread, and in
// turns from its tick for the changes the audio side flags; a save writes the current value of a
// node that still lags behind into the saved text alone (SavedStateView::writeParameterValues), so
// the timer here has nothing left to do.
//
// Threads: as juce::AudioProcessorValueTreeState; the timer runs on the message thread.

#include <juce_audio_processors/juce_audio_processors.h>

namespace ostrel
{
class ParameterValueTreeState final : public juce::AudioProcessorValueTreeState
{
public:
    using juce::AudioProcessorValueTreeState::AudioProcessorValueTreeState;

private:
    void timerCallback() override {}
};
} // namespace ostrel
