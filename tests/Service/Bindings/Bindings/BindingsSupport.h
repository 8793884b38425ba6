#pragma once

// Small state trees for the binding tests, built the way the repair leaves a state: PARAM nodes
// by id, a "melodic" child with both sides and the sequencer lanes, an "automations" child with
// the automation lanes and their pass lanes.

#include "Service/State/ParameterRepair.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/StateTree.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace bindingtest
{
namespace ids = StateTree::ids;
using Service::StateBindings;

inline const std::vector<ostrel::ParameterDef>& records()
{
    static const auto defs = ostrel::makeParameterDefs();
    return defs;
}

inline juce::ValueTree paramNode (const juce::String& id, const juce::var& value)
{
    juce::ValueTree node (ids::param);
    node.setProperty (ids::id, id, nullptr);
    node.setProperty (ids::value, value, nullptr);
    return node;
}

/** Sets the "value" of the PARAM node of that id, creating the node when it is missing. */
inline void setParam (juce::ValueTree& root, const juce::String& id, const juce::var& value)
{
    auto node = root.getChildWithProperty (ids::id, id);

    if (! node.isValid())
        root.appendChild (paramNode (id, value), nullptr);
    else
        node.setProperty (ids::value, value, nullptr);
}

inline juce::ValueTree makeSide (const juce::Identifier& type, int steps)
{
    juce::ValueTree side (type);

    for (int s = 0; s < steps; ++s)
    {
        juce::ValueTree step (ids::step);
        step.setProperty ("index", s, nullptr);
        side.appendChild (step, nullptr);
    }

    return side;
}

/** A lane tree with `steps` steps whose "value" is 50. */
inline juce::ValueTree makeLane (const juce::String& laneId, int steps, juce::int64 seed = 0)
{
    juce::ValueTree lane (juce::Identifier ("deviation:" + laneId));
    lane.setProperty (ids::seed, seed, nullptr);

    for (int s = 0; s < steps; ++s)
    {
        juce::ValueTree step (ids::step);
        step.setProperty (ids::value, 50, nullptr);
        lane.appendChild (step, nullptr);
    }

    return lane;
}

inline juce::ValueTree makeAutomationTarget (int lane, int steps)
{
    juce::ValueTree target (juce::Identifier ("automation:automat" + juce::String (lane)));

    for (int s = 0; s < steps; ++s)
    {
        juce::ValueTree step (ids::step);
        step.setProperty (ids::value, 25.5, nullptr);
        step.setProperty ("gate", 1, nullptr);
        target.appendChild (step, nullptr);
    }

    return target;
}

inline const std::array<const char*, 11>& sequencerLaneIds()
{
    static const std::array<const char*, 11> lanes { "mute", "device", "accent", "slide", "ratchet", "length",
                                                     "octave", "pattern", "key", "velocity", "entropy" };
    return lanes;
}

struct StateShape
{
    int patternSteps = 16;
    int antiPatternSteps = 16;
    bool melodic = true;
    bool sequencerLanes = true;
    bool automationLanes = true;
    int laneSteps = 0;        // steps each lane tree starts with
    int automationSteps = 16; // steps each automation target starts with
    bool params = true;       // one PARAM node per host parameter, at its default
};

inline juce::ValueTree makeState (const StateShape& shape)
{
    juce::ValueTree root (ids::root);

    if (shape.params)
        for (const auto& def : records())
            if (Service::ParameterIdIndex::isParameterKind (def.kind))
                root.appendChild (paramNode (def.parameterID.getParamID(), def.defaultValue), nullptr);

    if (shape.melodic)
    {
        juce::ValueTree melodic (ids::melodic);
        melodic.appendChild (makeSide (ids::pattern, shape.patternSteps), nullptr);
        melodic.appendChild (makeSide (ids::antiPattern, shape.antiPatternSteps), nullptr);

        if (shape.sequencerLanes)
            for (const auto* lane : sequencerLaneIds())
                melodic.appendChild (makeLane (lane, shape.laneSteps), nullptr);

        root.appendChild (melodic, nullptr);
    }

    if (shape.automationLanes)
    {
        juce::ValueTree automations (ids::automations);

        for (int lane = 1; lane <= 32; ++lane)
        {
            automations.appendChild (makeAutomationTarget (lane, shape.automationSteps), nullptr);
            automations.appendChild (makeLane ("automat" + juce::String (lane), shape.laneSteps), nullptr);
        }

        root.appendChild (automations, nullptr);
    }

    return root;
}

inline int stepCount (const juce::ValueTree& lane)
{
    int n = 0;
    for (const auto& child : lane)
        n += child.hasType (ids::step) ? 1 : 0;
    return n;
}

inline juce::ValueTree melodicLane (const juce::ValueTree& root, const juce::String& id)
{
    return root.getChildWithName (ids::melodic).getChildWithName (juce::Identifier ("deviation:" + id));
}

inline juce::ValueTree automationLane (const juce::ValueTree& root, int lane)
{
    return root.getChildWithName (ids::automations)
        .getChildWithName (juce::Identifier ("deviation:automat" + juce::String (lane)));
}

inline juce::ValueTree automationTarget (const juce::ValueTree& root, int lane)
{
    return root.getChildWithName (ids::automations)
        .getChildWithName (juce::Identifier ("automation:automat" + juce::String (lane)));
}

/** Bindings with their own undo manager over a state of the test's making. */
struct BindingsFixture : ::testing::Test
{
    std::unique_ptr<StateBindings> bindings = std::make_unique<StateBindings>();
    juce::UndoManager undo;
    juce::ValueTree root;

    StateBindings::BindContext context() { return StateBindings::BindContext (root, &undo, records()); }

    void bind() { bindings->connectValues (context()); }
};
} // namespace bindingtest
