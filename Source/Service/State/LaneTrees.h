#pragma once

// Where the lanes' trees live in the state: an automation lane's target and its deviation tree
// under "automations", the eleven sequencer lanes' deviation trees under "melodic"; a melodic
// step's timing offset; and the clean-up that keeps unassigned automation lanes from carrying
// steps into a saved or copied state.
//
// Threads: message thread only; every change goes through the caller's undo manager unless said
// otherwise.

#include <juce_data_structures/juce_data_structures.h>

namespace ostrel
{
/** A lane id belongs under "automations" when it begins with "automat" (any case). */
bool isAutomationLaneId (const juce::String& laneId);

/** "deviation:" + id under "automations"; invalid when missing. */
juce::ValueTree findDeviationLane (const juce::ValueTree& root, const juce::String& laneId);
juce::ValueTree getOrCreateDeviationLane (juce::ValueTree& root, const juce::String& laneId, juce::UndoManager* undo);

/** "deviation:" + id under "melodic"; invalid when missing. */
juce::ValueTree findMelodicDeviationLane (const juce::ValueTree& root, const juce::String& laneId);
juce::ValueTree getOrCreateMelodicDeviationLane (juce::ValueTree& root, const juce::String& laneId,
                                                 juce::UndoManager* undo);

void removeAutomationLane (juce::ValueTree& root, const juce::String& laneId, juce::UndoManager* undo);
void removeDeviationLane (juce::ValueTree& root, const juce::String& laneId, juce::UndoManager* undo);

inline constexpr int minMicro = -192, maxMicro = 191;

/** A melodic step's "micro" in 1/384 of a step, clamped; 0 when absent or out of range. */
int melodicStepMicro (const juce::ValueTree& root, int step, bool anti);

/** Stores the clamped value, or removes the property for 0. */
void setMelodicStepMicro (juce::ValueTree& root, int step, int value, bool anti, juce::UndoManager* undo);

/** Removes "micro" from every step of the side. */
void clearMelodicMicro (juce::ValueTree& root, bool anti, juce::UndoManager* undo);

/** Every unassigned (or unset) "automation:" lane of the tree's "automations" loses its steps,
    last to first, not undoable. */
void clearUnassignedAutomationSteps (juce::ValueTree& tree);

/** clearUnassignedAutomationSteps on the root and on every "variant:" child of its "variants";
    run on the copy that is written, copied or saved as a preset. */
void compactAutomationLanes (juce::ValueTree& root);
} // namespace ostrel
