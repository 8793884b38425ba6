#pragma once

// Editing the melodic part as a whole: its two sides ("pattern", side A, and "antiPattern", side
// B, under the state's "melodic" child) are replaced by a phrase, emptied, resized, have their
// root key derived, and get single step values written. The whole-part operations are named undo
// transactions of their own; the others are steps that a caller runs inside its transaction.
//
// Whenever a side's step count changes, the pass lanes' step trees are fitted to it here, through
// the same undo manager, before the engine's binding pass runs: the binding pass fits them too,
// but without undo, so lane steps it removed could never come back by undo.
//
// Values from outside (phrase files, pasted or hand-edited states, settings) are bounded where
// they are read: a side holds at most 128 steps, only "step" children are copied, and the step
// values with a fixed range (see clampStepValue) are clamped into it.
//
// Threads: message thread only.

#include "Utility/UndoTransactions.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>

namespace ostrel
{
/** The side's tree ("antiPattern" for side B, else "pattern") under the state's "melodic" child;
    an invalid tree when either is missing. */
juce::ValueTree melodicPatternTree (const juce::ValueTree& state, bool sideB);

/** The side, creating "melodic" and the side where they are missing, through the undo manager
    (which may be null). */
juce::ValueTree getOrCreateMelodicPattern (juce::ValueTree& state, juce::UndoManager* undo);
juce::ValueTree getOrCreateMelodicAntiPattern (juce::ValueTree& state, juce::UndoManager* undo);
} // namespace ostrel

namespace Service
{
class MelodicEditing
{
public:
    /** What the engine does after, or as part of, an edit of its live state. Every hook runs on
        the message thread; a missing hook skips its step. None is called for a state that is not
        the live one. */
    struct Hooks
    {
        /** The whole binding pass over the live state (OstrelEngine::connectValues). */
        std::function<void()> connectValues;
        /** The melodic part of that pass (OstrelEngine::connectMelodic), for an edit that changed
            nothing but the sides, the pass lanes and the automation lanes; connectValues where
            it is missing. */
        std::function<void()> connectMelodic;
        /** Posts the pattern-setup refresh to the message thread. */
        std::function<void()> reflectPatternSetup;
        /** Sets the snapshot-dirty flag, so that the next snapshot carries the change. */
        std::function<void()> markSnapshotDirty;
        /** Stores a resized side's step count as the melodic step count playback reads (an
            atomic exchange into liveMelodicStepCount_). */
        std::function<void (int count)> storeMelodicStepCount;
        /** Sets the current names of the preset manager and of the phrase manager to "". */
        std::function<void()> clearCurrentNames;
        /** Sets lastChangeKind_ to the kind, counts the change and broadcasts the engine's
            change message. */
        std::function<void (const juce::String& kind)> announceChange;
        /** Makes the name the phrase manager's current name. */
        std::function<void (const juce::String& name)> setCurrentPhraseName;
        /** After a phrase was loaded: when the editor is open, reload its phrase list, post the
            pattern-setup refresh and, once it is past its start-up, mark the preset modified. */
        std::function<void()> phraseLoaded;
        /** A pass lane's step count as the live binding of that very lane tree knows it; -1
            when the binding follows another tree or none. */
        std::function<int (int lane, const juce::ValueTree& tree)> knownLaneSteps;
    };

    /** The live state is held by reference, so that it may be replaced as a whole; the undo
        manager and the lock (the engine's re-entrant edit lock) must outlive this object. */
    MelodicEditing (juce::ValueTree& liveState, ostrel::GestureUndoManager& undoManager,
                    juce::CriticalSection& editLock, Hooks hooks);

    //==============================================================================
    // Named transactions on the live state

    /** The transaction "melodic-length" ("<n> steps"): both sides and every automation lane
        that does not follow a rhythm voice or the chord part get n steps (1 to 128), or keep
        their count (0), double it (-1) or halve it (-2); a grown tree repeats its steps from
        the start. Then the binding pass, the pattern-setup refresh and a dirty snapshot. A
        missing or empty side stays as it is. n below -2 is refused with a log line. */
    void setMelodicLength (int n);

    /** Resets both sides of the state to `length` (1 to 128) empty steps, keeping a non-empty
        "aiNotes", re-derives the root keys and rebuilds every pass lane and automation lane from
        its seed for the new length. For the live state it holds the edit lock, begins
        "melodic-empty" when asTransaction is set (else the caller has begun its own, such as
        "import-midi"), empties the current preset and phrase names, announces "new-preset" and
        ends with the binding pass. Another state is changed without undo and without any of
        that. */
    void emptyMelodicPattern (juce::ValueTree& state, int length, bool asTransaction);

    /** Applies the pattern of a phrase tree (the tree itself when it is a "pattern", else
        "pattern" in its "melodic" child, else its own "pattern" child) to side A (target 0),
        side B (1) or both (2) as the transaction "melodic-load" (detail: the name), then
        derives the root keys, rebinds, runs setMelodicLength (0) and hands the name on. Returns
        false, logging why and beginning no transaction, when the tree holds no pattern. */
    bool loadPattern (const juce::ValueTree& phrase, const juce::String& name, int patternTarget);

    //==============================================================================
    // Steps of a transaction the caller has begun

    /** Makes side A (or B) of the live state a copy of the source, created when missing, with
        "name" set to the name. The side's own "aiNotes" survives unless the source carries one.
        The source may be part of the live state, even the side itself. */
    void applyMelodicPattern (const juce::ValueTree& source, bool sideB, const juce::String& name);

    //==============================================================================
    // Operations on any state tree

    /** Sets the side's "rootKey" (side 0 is A, any other B) to the most frequent pitch class 0
        to 11 of its steps' "key", counting unmuted steps only when there is one; the lowest
        such pitch class on a tie, 0 when no step counts. A missing side is left missing. */
    static void deriveMelodicRootKey (juce::ValueTree& state, juce::UndoManager* undo, int side);

    /** The phrase name for a pattern target: side A's "name" (target 0 and any other), side
        B's (1), or, for 2, the name both sides share exactly ("" when they differ). */
    static juce::String melodicPatternName (const juce::ValueTree& state, int patternTarget);

    /** Sets the property named by the aspect in lower case of step `step` (0 to 127) of side A
        or B (created when missing) to the value, clamped by clampStepValue. A shorter side gets
        steps appended up to it, each earlier one with the property at -1. Returns false, with a
        log line, for a blank aspect, an aspect that cannot be a property name in a saved state,
        or a step outside 0 to 127. */
    static bool setPatternStepValue (juce::ValueTree& state, const juce::String& aspect, int step, int value,
                                     juce::UndoManager* undo, bool sideB);

    /** Gives a tree n children (0: as many as now, -1: twice, -2: half; then 1 to 128) by
        removing the last ones or appending copies of its children from the first on. Returns
        that count, or -1 (and changes nothing) when the tree is invalid or has no children. */
    static int resizeMelodicPattern (juce::ValueTree tree, int n, juce::UndoManager* undo);

    /** How many steps the tree of pass lane 0 to 42 holds in this state: its iterations (the
        ":ITERATIONS" parameter, 1 to 16) times the length of what it follows (side A's step
        count, at least 1; the followed rhythm voice's or the chord part's for an automation
        lane whose "sequencer" is 16 to 47), at most 2,048. 0 for any other lane index. */
    static int passLaneStepCount (const juce::ValueTree& state, int lane);

    /** The step count of the part that a following automation lane's "sequencer" (16 to 47)
        names: the rhythm voice's own length where shorter than the rhythm's, else the rhythm's;
        the chord part's. At least 1. */
    static int followedPartLength (const juce::ValueTree& state, int sequencer);

    /** Fits every pass lane tree of the state to passLaneStepCount: surplus steps go from the
        end, missing ones get their draw of the lane's seed. Lanes the state lacks stay missing.
        knownSteps, where given, answers a lane's step count as its binding knows it (negative
        when it does not), so that lanes of thousands of steps are not walked to count them. */
    static void fitPassLanes (juce::ValueTree& state, juce::UndoManager* undo,
                              const std::function<int (int lane, const juce::ValueTree& tree)>& knownSteps = nullptr);

    /** How many pass lane trees of the state fitPassLanes would change, read only; knownSteps as
        there. */
    static int passLanesOutOfSize (const juce::ValueTree& state,
                                   const std::function<int (int lane, const juce::ValueTree& tree)>& knownSteps = nullptr);

    /** Seeds of syncLaneSteps with a meaning of their own. */
    static constexpr std::uint64_t keepLaneSeed = ~std::uint64_t (0); // the lane's own seed
    static constexpr std::uint64_t newLaneSeed = 0;                   // a new random 64-bit seed

    /** Makes the pass lane's tree (created where missing) hold passLaneStepCount steps whose
        "value" is the seed's draw for that step, and stores the seed. keepLaneSeed redraws from
        the seed the lane holds; newLaneSeed (or a kept seed that is missing) draws a new seed
        from the calling thread's random generator. Returns false, changing nothing, for an id
        that names no pass lane. */
    static bool syncLaneSteps (juce::ValueTree& state, const juce::String& laneId, std::uint64_t seed,
                               juce::UndoManager* undo);

    /** A step value as it may be stored: "key" -1 to 11 (-1: no pitch class), "octave" -2 to 8
        (so that the note, pitch + 12 x octave + 24, lies about 0 to 127), "micro" -192 to 191,
        "prob" 0 to 100; any other property unchanged. */
    static int clampStepValue (const juce::Identifier& property, int value) noexcept;

    static constexpr int maxSteps = 128;

private:
    bool isLive (const juce::ValueTree& state) const;

    /** What passLaneStepCount reads of the state besides the lane's iterations, found once for
        every lane: the state root holds every parameter node, and finding one of its children
        passes them all. */
    struct LaneCountSources
    {
        explicit LaneCountSources (const juce::ValueTree& stateToRead);

        const juce::ValueTree& state;
        juce::ValueTree automations;
        int sideALength = 1;
    };
    /** passLaneStepCount with the lane's iterations already read. */
    static int passLaneStepCount (const LaneCountSources& sources, int lane, int iterations);

    /** Calls visit (lane, tree, steps it should hold) for every pass lane tree of the state. */
    static void forEachPassLane (const juce::ValueTree& state,
                                 const std::function<void (int lane, const juce::ValueTree& tree, int steps)>& visit);

    juce::ValueTree& liveState;
    ostrel::GestureUndoManager& undoManager;
    juce::CriticalSection& editLock;
    Hooks hooks;

    JUCE_DECLARE_NON_COPYABLE (MelodicEditing)
};
} // namespace Service
