#include "Service/State/LaneTrees.h"

#include "Service/Bindings/LaneValues.h"
#include "Utility/PropertyRemoval.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
const juce::Identifier automationsType { "automations" }, melodicType { "melodic" }, laneStepType { "step" },
    sequencerId { "sequencer" }, microId { "micro" };
constexpr int unassigned = 127;

juce::ValueTree getOrCreateChild (juce::ValueTree& parent, const juce::Identifier& type, juce::UndoManager* undo)
{
    auto child = parent.getChildWithName (type);
    if (! child.isValid())
    {
        child = juce::ValueTree (type);
        parent.appendChild (child, undo);
    }
    return child;
}

juce::Identifier deviationType (const juce::String& laneId)
{
    return juce::Identifier ("deviation:" + laneId);
}

juce::ValueTree melodicSide (const juce::ValueTree& root, bool anti)
{
    return root.getChildWithName (melodicType).getChildWithName (anti ? "antiPattern" : "pattern");
}

void removeFound (juce::ValueTree found, juce::UndoManager* undo)
{
    if (auto parent = found.getParent(); parent.isValid())
        parent.removeChild (found, undo);
}
} // namespace

bool isAutomationLaneId (const juce::String& laneId)
{
    return laneId.startsWithIgnoreCase ("automat");
}

juce::ValueTree findDeviationLane (const juce::ValueTree& root, const juce::String& laneId)
{
    return root.getChildWithName (automationsType).getChildWithName (deviationType (laneId));
}

juce::ValueTree getOrCreateDeviationLane (juce::ValueTree& root, const juce::String& laneId, juce::UndoManager* undo)
{
    auto automations = getOrCreateChild (root, automationsType, undo);
    return getOrCreateChild (automations, deviationType (laneId), undo);
}

juce::ValueTree findMelodicDeviationLane (const juce::ValueTree& root, const juce::String& laneId)
{
    return root.getChildWithName (melodicType).getChildWithName (deviationType (laneId));
}

juce::ValueTree getOrCreateMelodicDeviationLane (juce::ValueTree& root, const juce::String& laneId,
                                                 juce::UndoManager* undo)
{
    auto melodic = getOrCreateChild (root, melodicType, undo);
    return getOrCreateChild (melodic, deviationType (laneId), undo);
}

void removeAutomationLane (juce::ValueTree& root, const juce::String& laneId, juce::UndoManager* undo)
{
    removeFound (laneEdit::findAutomationLane (root, laneId), undo);
}

void removeDeviationLane (juce::ValueTree& root, const juce::String& laneId, juce::UndoManager* undo)
{
    removeFound (findDeviationLane (root, laneId), undo);
}

int melodicStepMicro (const juce::ValueTree& root, int step, bool anti)
{
    const auto side = melodicSide (root, anti);
    if (step < 0 || step >= side.getNumChildren())
        return 0;
    const auto value = side.getChild (step).getProperty (microId);
    if (value.isVoid())
        return 0;
    const double number = (double) value;
    if (! std::isfinite (number))
        return 0;
    return (int) std::clamp (number, (double) minMicro, (double) maxMicro);
}

void setMelodicStepMicro (juce::ValueTree& root, int step, int value, bool anti, juce::UndoManager* undo)
{
    auto side = melodicSide (root, anti);
    if (step < 0 || step >= side.getNumChildren())
        return;
    auto tree = side.getChild (step);
    if (value == 0)
        ostrel::removePropertyInPlace (tree, microId, undo);
    else
        tree.setProperty (microId, std::clamp (value, minMicro, maxMicro), undo);
}

void clearMelodicMicro (juce::ValueTree& root, bool anti, juce::UndoManager* undo)
{
    auto side = melodicSide (root, anti);
    for (auto step : side)
        ostrel::removePropertyInPlace (step, microId, undo);
}

void clearUnassignedAutomationSteps (juce::ValueTree& tree)
{
    auto automations = tree.getChildWithName (automationsType);
    for (auto lane : automations)
    {
        if (! lane.getType().toString().startsWith ("automation:"))
            continue;
        if ((int) lane.getProperty (sequencerId, unassigned) != unassigned)
            continue;
        for (int i = lane.getNumChildren(); --i >= 0;)
            if (lane.getChild (i).hasType (laneStepType))
                lane.removeChild (i, nullptr);
    }
}

void compactAutomationLanes (juce::ValueTree& root)
{
    clearUnassignedAutomationSteps (root);
    for (auto child : root.getChildWithName ("variants"))
        if (child.getType().toString().startsWith ("variant:"))
            clearUnassignedAutomationSteps (child);
}
} // namespace ostrel
