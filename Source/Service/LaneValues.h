#pragma once

// Per-step values of the automation lanes' own trees ("automation:" + lane id under the state's
// "automations"): the lane seed of a text, rebuilding a lane's steps from a seed, the lane's
// properties, writing one step's value and binding the cells of steps appended later.
//
// Threads: message thread only, except seedFromText and the pure helpers, which run anywhere.
// The engine holds its edit lock around reseedLaneSteps and rebinds its values afterwards.

#include "Utility/BindingBlocks.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

namespace ostrel
{
/** A lane seed from a text: SplitMix64 over the UTF-8 bytes of the lower-case text, starting
    from the increment. Never 0 (and never all ones). */
std::uint64_t seedFromText (const juce::String& text);

namespace laneEdit
{
/** Step "value" read as -1024 or less: the step has no value. */
inline constexpr float noValue = -1024.0f;

/** A "sequencer" of 16 to 31 follows a rhythm voice, 32 to 47 the chord part. */
bool followsSequencer (int sequencer) noexcept;

/** A value as a step's "value" text: two decimals, or an empty text for no value (-1024 or
    less, or not a finite number). */
juce::String valueText (float value);

/** The k-th value of the seed's sequence as its text, "0.00" to "100.00": juce::Random seeded
    with the seed, nextFloat times 100. */
juce::String drawnValueText (juce::Random& random);

/** The state's automation lane of this id (ignoring case), or an invalid tree. */
juce::ValueTree findAutomationLane (const juce::ValueTree& state, const juce::String& laneId);

/** The lane, created (with a lower-case id) under "automations" when missing. */
juce::ValueTree getOrCreateAutomationLane (juce::ValueTree& state, const juce::String& laneId,
                                           juce::UndoManager* undo);

/** How many steps a reseeded lane gets: the followed sequencer's length for a following lane;
    else the melodic step count; when that is 0 or less, side A's number of steps; never more
    than automationStepCount. 0: the lane is left as it is. */
int reseedStepCount (const juce::ValueTree& state, bool laneFollowsSequencer, int followedLength,
                     int melodicStepCount);

/** Replaces the lane's steps by stepCount steps whose "value" is drawn from the seed (0: a fresh
    random sequence). Does nothing and returns false when stepCount is 0 or less. */
bool reseedLaneSteps (juce::ValueTree& state, const juce::String& laneId, juce::UndoManager* undo,
                      std::uint64_t seed, int stepCount);

/** Sets one property of the lane. Returns true when the lane has just begun to follow a rhythm
    voice or the chord part through its "sequencer": the caller then moves the melodic steps'
    values into the lane's gates with the same undo manager. */
bool setLaneProperty (juce::ValueTree& state, const juce::String& laneId, const juce::Identifier& property,
                      const juce::var& value, juce::UndoManager* undo);

void removeLaneProperty (juce::ValueTree& state, const juce::String& laneId, const juce::Identifier& property,
                         juce::UndoManager* undo);

/** Steps [before, after) that an operation appended to a lane. */
struct AppendedSteps
{
    int before = 0;
    int after = 0;
};

/** Writes the step's "value", appending steps (empty "value") up to it when the lane is shorter.
    A step outside 0 to 127 is ignored. */
AppendedSteps writeLaneStepValue (juce::ValueTree& state, const juce::String& laneId, int step, float value,
                                  juce::UndoManager* undo);

/** Appends plain steps until the step exists, so that its gate can be bound. A step outside 0 to
    127 is ignored. */
AppendedSteps appendLaneSteps (juce::ValueTree& state, const juce::String& laneId, int step,
                               juce::UndoManager* undo);

/** Binds the step value and step gate cells of steps [first, end) of the lane to those steps'
    "value" (default -1024) and "gate" (default 0). */
void bindAutomationStepCells (AutomationTargetBindings& cells, const juce::ValueTree& lane, int first, int end,
                              juce::UndoManager* undo);
} // namespace laneEdit
} // namespace ostrel
