#pragma once

// Per-step values of the 43 pass lanes. A melodic lane, and an automation lane that follows the
// melodic part, keeps its value on each melodic step under the lane id; an automation lane also
// has a tree of its own ("automation:" + lane id under the state's "automations") whose steps
// carry a "value" and a "gate", and a lane that follows a rhythm voice or the chord part takes
// its per-step values from those gates. Here: the lane seed of a text, rebuilding a lane's steps
// from a seed, the lane's properties, moving melodic values into gates, writing one step's value,
// binding the cells of steps appended later, and reading and writing a lane's value at a step
// through the engine's bound cells.
//
// Threads: message thread only, except seedFromText, the pure helpers and laneStepValue, which
// run anywhere (laneStepValue only loads atomics). The engine holds its edit lock around
// reseedLaneSteps and rebinds its values afterwards.

#include "Utility/BindingBlocks.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>

namespace ostrel
{
/** A lane seed from a text: SplitMix64 over the UTF-8 bytes of the lower-case text, starting
    from the increment. Never 0 (and never all ones). */
std::uint64_t seedFromText (const juce::String& text);

/** For an automation lane that has begun to follow a rhythm voice or the chord part: moves the
    values that side A's steps 0 to 127 hold under the lane id (non-zero ones only) into the
    "gate" of the lane's steps at the same positions, appending plain steps as needed, then
    removes that property from every step of both melodic sides. The lane is created when
    missing. Everything goes through the undo manager (which may be null). An id that names no
    automation lane ("automat1" to "automat32", any case) changes nothing: the melodic steps'
    property of that name would be one of their own values. */
void buildGateLane (juce::ValueTree& state, const juce::String& laneId, juce::UndoManager* undo);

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

/** findAutomationLane with the state's "automations" child already found: the state root holds
    every parameter node, and finding one of its children passes them all. */
juce::ValueTree findAutomationLaneIn (const juce::ValueTree& automations, const juce::String& laneId);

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

/** Sets one property of the lane. When the lane has just begun to follow a rhythm voice or the
    chord part through its "sequencer" (it read 127 or anything outside 16 to 47 before, absent
    counting as 127), the melodic steps' values move into the lane's gates (buildGateLane) with
    the same undo manager, and the result is true: the lane may have new steps whose cells the
    caller binds. */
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

//==============================================================================
// The engine's bound cells

/** Automation lanes 1 to 32 (pass lanes 11 to 42), as the engine's bindings hold them. */
using AutomationLaneCells = std::array<AutomationTargetBindings, automationLaneCount>;

/** One melodic side: per step 0 to 127, the 43 lane values and the six condition slots. */
using MelodicStepCells = std::array<std::array<CachedInt, melodicStepColumns>, patternStepCapacity>;

/** Index 0 the side "pattern" (A), 1 "antiPattern" (B). */
using MelodicSideCells = std::array<MelodicStepCells, 2>;

/** The pass lane index 0 to 42 of a lane id, ignoring case; -1 for any other text. */
int passLaneIndex (const juce::String& laneId);

/** The bound "sequencer" of pass lane 11 to 42 is 16 to 47. False for every other lane. */
bool laneFollowsSequencer (const AutomationLaneCells& automation, int lane) noexcept;

/** For the lane of this id, when it is an automation lane and its tree exists in the state (it is
    not created): bindAutomationStepCells on its record, steps [first, end) within the lane's
    children and 0 to 127. Any other id does nothing. */
void bindAutomationStepCells (AutomationLaneCells& automation, const juce::ValueTree& state,
                              const juce::String& laneId, int first, int end, juce::UndoManager* undo);

/** The value of pass lane 0 to 42 at step 0 to 127: for an automation lane that follows a rhythm
    voice or the chord part, its step gate (the side is ignored); else the lane's melodic step
    cell on side A or B. 0 for a step or lane outside those ranges. Loads atomics only. */
int laneStepValue (const AutomationLaneCells& automation, const MelodicSideCells& melodic, int step, int lane,
                   bool sideB) noexcept;

/** Writes the value of pass lane 0 to 42 at step 0 to 127 through its cell, as one or more
    actions of the undo manager's current transaction. For an automation lane that follows a
    rhythm voice or the chord part: its step gate, whose step is appended first (plain "step"
    children, the lane created when missing) and bound when the cell is not bound to that step of
    the lane; a non-zero value sets "gate", 0 removes it. Otherwise the melodic step cell of
    side A or B, bound to that step first when it is bound elsewhere (a cell of a step that has
    since left the state); a side without that step is left alone, and 0 is stored as 0.
    Returns false when nothing could be written (out-of-range step or lane, missing melodic
    step). */
bool setLaneStepValue (juce::ValueTree& state, AutomationLaneCells& automation, MelodicSideCells& melodic, int step,
                       int lane, int value, bool sideB, juce::UndoManager* undo);
} // namespace laneEdit
} // namespace ostrel
