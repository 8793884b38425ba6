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
// Threads: as juce::AudioProcessorValueTreeState; the timer runs on the message thread, and so
// does rawValueOfNode (saves and copies of the state).

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace ostrel
{
class ParameterValueTreeState final : public juce::AudioProcessorValueTreeState
{
public:
    using juce::AudioProcessorValueTreeState::AudioProcessorValueTreeState;

    /** The current value of the parameter with this id, as getRawParameterValue gives it, for the
        PARAM node at this place among the root's children. The answer is kept by place, so a save
        looks the id up by name only where the node at that place holds another id than last
        time: the parameters' map compares ids as text, and about a thousand lookups were a fifth
        of a save. The same text object (the node's own, copies of the state share it) is
        recognised without reading it. */
    const std::atomic<float>* rawValueOfNode (int rootChildIndex, const juce::String& id)
    {
        if (rootChildIndex < 0)
            return getRawParameterValue (id);

        if ((size_t) rootChildIndex >= nodeValues.size())
            nodeValues.resize ((size_t) rootChildIndex + 1);

        auto& known = nodeValues[(size_t) rootChildIndex];
        if (known.id.getCharPointer() != id.getCharPointer())
        {
            // A parameter's id never changes, so a node whose id reads the same has the same.
            if (known.id != id)
                known.value = getRawParameterValue (id);
            known.id = id;
        }
        return known.value;
    }

private:
    void timerCallback() override {}

    struct NodeValue
    {
        // Held, so that its text object is not given to another text while this names it.
        juce::String id;
        const std::atomic<float>* value = nullptr;
    };
    std::vector<NodeValue> nodeValues;
};
} // namespace ostrel
