#pragma once

#include "Service/State/StateModel/StateModelSupport.h"

#include "Service/Bindings/ChordBindings.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/StateTree.h"
#include "Utility/ParameterLayout.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace bindingtests
{
/** A state root holding a rhythm tree normalised to n steps. */
inline juce::ValueTree stateWithRhythm (int n = 16)
{
    juce::ValueTree state ("Ostrel");
    state.appendChild (statemodel::normalisedRhythm (n), nullptr);
    return state;
}

/** Sets a parameter's "value" on the state's PARAM node, adding the node when missing. */
inline void setParam (juce::ValueTree state, const juce::String& id, const juce::var& value)
{
    auto node = StateTree::findParam (state, id);

    if (! node.isValid())
    {
        node = juce::ValueTree ("PARAM");
        node.setProperty ("id", id, nullptr);
        state.appendChild (node, nullptr);
    }

    node.setProperty ("value", value, nullptr);
}

/** PARAM nodes found in the state; defaults as the pass-lane parameters declare them. */
inline Service::ParameterLookup lookupIn (juce::ValueTree state)
{
    Service::ParameterLookup lookup;
    lookup.paramNode = [state] (const juce::String& id) { return StateTree::findParam (state, id); };
    lookup.parameterDefault = [] (const juce::String& id)
    {
        for (const auto& field : ostrel::passLaneFields)
            if (id.endsWith (juce::String (":") + field.suffix))
                return (float) field.defaultValue;
        return 0.0f;
    };
    return lookup;
}

inline juce::ValueTree rhythmOf (const juce::ValueTree& state) { return state.getChildWithName ("rhythm"); }

inline juce::ValueTree patternStep (const juce::ValueTree& state, int voice, int step)
{
    return RhythmTree::voiceStep (RhythmTree::findVoice (rhythmOf (state), voice), step);
}

inline ostrel::RhythmStepRecord readStep (const Service::RhythmBindings& bindings, int voice, int step)
{
    ostrel::RhythmStepRecord record;
    bindings.readRhythmStep (voice, step, record);
    return record;
}

inline ostrel::SnapshotLiveVoice readVoice (const Service::RhythmBindings& bindings, int voice)
{
    ostrel::SnapshotLiveVoice settings;
    bindings.readVoice (voice, settings);
    return settings;
}

/** The lane record is 8 kB; keep it off the test's stack. */
inline std::unique_ptr<ostrel::RhythmDeviationLane> readLane (const Service::RhythmBindings& bindings, int voice, int lane)
{
    auto record = std::make_unique<ostrel::RhythmDeviationLane>();
    bindings.readRhythmLane (voice, lane, *record);
    return record;
}

inline ostrel::SnapshotLiveSettings readSettings (const Service::RhythmBindings& bindings)
{
    ostrel::SnapshotLiveSettings settings;
    bindings.readRhythmSettings (settings);
    return settings;
}

/** A chord part with `count` steps, each carrying a key. */
inline juce::ValueTree addChordPattern (juce::ValueTree state, int count)
{
    auto chord = state.getOrCreateChildWithName ("chord", nullptr);
    auto pattern = chord.getOrCreateChildWithName ("pattern", nullptr);

    for (int k = 0; k < count; ++k)
    {
        juce::ValueTree step ("step");
        step.setProperty ("key", k % 12, nullptr);
        pattern.appendChild (step, nullptr);
    }

    return pattern;
}

inline int stepChildren (const juce::ValueTree& lane)
{
    int count = 0;
    for (const auto& child : lane)
        if (child.hasType ("step"))
            ++count;
    return count;
}
} // namespace bindingtests
