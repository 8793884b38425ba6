#pragma once

// The rhythm part's real-time tables: one record per voice with its settings, its 128 steps and
// its four deviation lanes, rebuilt from the state's "rhythm" tree by connectRhythm and kept in
// step with every later property change of that tree. Beside them, the rhythm part's MIDI
// channel, the clock-out port list and the stores that travel with a saved state.
//
// Threads: connectRhythm, connectRhythmLaneParams_, the tree listener, the "read..." readers and
// the free functions belong to the message thread (the snapshot writer runs there). Every table
// field is a separate atomic or a cached value over an atomic, so the audio thread may load any
// of them without locks; a thread without a snapshot may see a step count of 0 while a rebuild
// runs.

#include "Service/Bindings/ChordBindings.h"
#include "Service/State/RhythmTree.h"
#include "Sequencer/EngineSnapshot.h"
#include "Sequencer/SnapshotFill.h"
#include "Utility/AtomicWrapper.h"
#include "Utility/LaneStepMirror.h"
#include "Utility/LaneValueCells.h"
#include "Utility/SettingsFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Service
{
/** The rhythm part's tables. Over ten megabytes: the engine holds it on the heap. */
class RhythmBindings : private juce::ValueTree::Listener, private RhythmTree::LaneFitWatcher
{
public:
    static constexpr int voiceCount = ostrel::rhythmVoiceCount;
    static constexpr int stepCapacity = ostrel::patternStepCapacity;
    static constexpr int laneCount = ostrel::rhythmLaneCount;
    static constexpr int laneStepCapacity = ostrel::laneTableSize;
    static constexpr int defaultRhythmChannel = 16;

    /** What connectRhythm and the tree listener ask of the engine, each optional; message thread. */
    struct Hooks
    {
        /** Refreshes the device-owned flags of the melodic destinations "A" and "B". */
        std::function<void()> refreshDeviceOwned;
        /** Reflects the rhythm style, then the melodic style. */
        std::function<void()> reflectStyles;
        /** Marks the cached rhythm voice order and rhythm deviation-lane order stale. */
        std::function<void()> markOrdersStale;
        /** The melodic step count (the pinned snapshot's when the thread holds one). */
        std::function<int()> melodicStepCount;
        /** Recomputes the mask of MIDI channels in use from the stored channel. */
        std::function<void()> refreshChannelMask;
        /** The visible voice order: rebuilds the voice order cache when stale, then hands out its
            visible list. Without it the list is worked out from the tree. */
        std::function<juce::Array<int>()> visibleVoiceOrder;
        /** The bound rhythm tree changed shape (a child added, removed or moved, the pattern
            length or a voice's index changed, or the tree left its parent): the tables need
            connectRhythm. The engine's rhythm coalescer merges any number of these. */
        std::function<void()> rebuildRequested;
        /** Lets go of a rhythm tree the bindings held on to (it may be the last handle to a large
            subtree, best freed away from the message thread). Without it the handle is dropped. */
        std::function<void (juce::ValueTree&&)> releaseTree;
    };

    /** One step: the step tree's values as the rhythm accessors read them. */
    struct RhythmStepRecord
    {
        std::atomic<std::int32_t> trig { 0 }, accent { 0 }, ratchet { 0 }, humanize { 0 }, micro { 0 };
        std::atomic<std::int32_t> probability { 100 }, condition { 0 }, ratioA { 1 }, ratioB { 1 };
        std::atomic<std::int32_t> ratioInverted { 0 }, note { -1 }, velocity { 0 }, length { 0 };
        std::atomic<std::uint64_t> intervals { 0 }; // distinct positive intervals, 7 bits each, first lowest
        std::atomic<std::int32_t> origin { 0 };     // the model kind of "origin"
    };

    /** One deviation lane: its pass parameters, its "baseline" and its step values. */
    struct RhythmLaneRecord
    {
        ostrel::CachedInt iterations, repeats, impact, threshold, pulses, rotation;
        std::atomic<std::int32_t> baseline { 0 };
        /** Value k is the "value" of the lane's k-th "step" child (100 when it has none, and past
            the lane's steps). The bindings mirror them from their own listener on the rhythm
            tree rather than one cached value per step node: a rebind that finds the steps moved
            only reads them again, with no listener to take off one node and put on another. */
        ostrel::LaneValueCells values;
    };

    struct RhythmVoiceRecord
    {
        std::atomic<std::int32_t> note { -1 }, channel { 0 }, velocityLow { 80 }, velocityHigh { 110 };
        std::atomic<std::int32_t> ownStepCount { 0 }, swing { 0 }, nudge { 0 };
        std::atomic<std::int32_t> hidden { 0 }, muted { 0 }, deviceOwned { 0 }, frozen { 0 };
        std::array<RhythmStepRecord, stepCapacity> steps;
        std::atomic<std::int64_t> generatorSeed { 0 };
        std::array<RhythmLaneRecord, laneCount> lanes; // "trigger", "accent", "ratchet", "humanize"
    };

    explicit RhythmBindings (Hooks hooks = {});
    ~RhythmBindings() override;

    /** Rebuilds every table from the state's "rhythm" child: reads the lane step values and
        from then on follows the tree's property changes. It writes nothing to the tree, so
        nothing is recorded with `undo`: a voice lane that does not hold its iterations times the
        pattern length is bound as it is and counted (lanesOutOfSize). */
    void connectRhythm (const juce::ValueTree& state, juce::UndoManager* undo);

    /** The voice lanes as last bound, for a state tree taken out whole: a lane whose record is
        current is kept with its tree; one a change has marked since is left empty. */
    using KeptLanes = std::array<std::array<ostrel::KeptLaneValues, laneCount>, voiceCount>;
    void keepLanes (KeptLanes& kept) const;

    /** While set, connectRhythm takes the values of a lane found in the record, by its tree,
        from there instead of walking its steps. The caller vouches that those trees have not
        changed since the record was made, and clears it once the pass is done. */
    void setKeptLanes (const KeptLanes* kept) noexcept { keptLanes_ = kept; }

    /** Fits every voice lane to its iterations times the pattern length, recorded with `undo`:
        every edit that changes a pattern length or a lane's passes calls this inside its own
        transaction, so undoing the edit gives back the lane steps it cut. */
    void fitLanesToPattern (const juce::ValueTree& state, juce::UndoManager* undo);

    /** How many voice lanes the last connectRhythm found holding other than their iterations
        times the pattern length; none while the part has no steps, whose lanes follow nothing
        that plays. Message thread. */
    int lanesOutOfSize() const noexcept { return lanesOutOfSize_; }

    /** What a pattern length edit tells of the patterns it fits (RhythmTree::setNumStepsFrom), so
        that the rebind after it, its undo and its redo read only the steps that came or went. */
    juce::WeakReference<RhythmTree::LaneFitWatcher> laneFitWatcher() { return this; }

    /** The steps lane `lane` of voice `voice` holds for a pattern of `patternLength` steps: its
        iterations times that length, within the table; -1 for a voice or lane out of range. */
    int laneStepsFor (int voice, int lane, int patternLength) const;

    /** Binds the pass parameters of the 21 voices' four lanes (504) to their PARAM nodes. */
    void connectRhythmLaneParams_ (const ParameterLookup& lookup, juce::UndoManager* undo);

    /** The rhythm step count, at least 1: the pinned snapshot's when there is one, else the
        rhythm tree's "steps", else the stored step count. */
    int rhythmPatternLength (const ostrel::EngineSnapshot* pinned, const juce::ValueTree& rhythm) const;

    //==============================================================================
    // Readers for the snapshot writer (message thread). Out-of-range arguments read defaults,
    // and every value is within its range.

    /** The rhythm fields of the settings: the step count and the rhythm channel; the other
        fields are left as they are. */
    void readRhythmSettings (ostrel::SnapshotLiveSettings& settings) const;
    /** Every field but the instrument code, which is left empty (the engine knows the active
        note map). */
    void readVoice (int voice, ostrel::SnapshotLiveVoice& settings) const;
    void readRhythmStep (int voice, int step, ostrel::RhythmStepRecord& record) const;
    void readRhythmLane (int voice, int lane, ostrel::RhythmDeviationLane& record) const;

    //==============================================================================
    std::array<RhythmVoiceRecord, voiceCount> rhythmVoices_;
    std::atomic<std::int32_t> liveRhythmStepCount_ { 0 };                 // 0..128
    std::atomic<std::int32_t> liveRhythmChannel_ { defaultRhythmChannel }; // 0..16
    std::array<std::atomic<std::int32_t>, voiceCount> visibleRhythmVoices_; // voice indices, -1 beyond the count
    std::atomic<std::int32_t> visibleRhythmVoiceCount_ { 0 };              // 0..21

private:
    /** The length the lanes' passes are counted in: the pattern's steps, else the melodic count. */
    int lanePatternLengthOf (const juce::ValueTree& rhythm) const;
    static int laneLength (const RhythmLaneRecord& record, int lanePatternLength);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeParentChanged (juce::ValueTree& tree) override;

    /** A lane fitted by fitLanesToPattern (its first time, undo or redo) leaves its voice and
        comes back with only its steps from the first changed one on changed: a lane that was
        current reads those steps alone and stays current, so the rebind that follows skips it.
        A pattern fitted so keeps the steps before the first changed one current. */
    void laneFitStarts (const juce::ValueTree& lane) override;
    void laneFitEnds (const juce::ValueTree& lane, int firstChangedStep, const StepsPutBack& putBack) override;

    void follow (const juce::ValueTree& rhythm);
    void requestRebuild();
    /** The index of a voice tree that the accessors find under the bound rhythm tree, else -1. */
    int voiceSlotOf (const juce::ValueTree& voiceTree) const;
    /** The slot whose record holds this pattern, read whole with nothing moved since, while the
        pattern sits in a voice of the bound rhythm; else -1. Every step an edit changes asks, so
        the slot of the last answer is tried first and no voice's index is read as text. */
    int cleanPatternSlotOf (const juce::ValueTree& pattern, const juce::ValueTree& voiceTree);
    void storeVoiceSettings (const juce::ValueTree& rhythm, int voice, int stepCount);
    void storeVisibleVoices (const juce::ValueTree& rhythm);
    /** Reads the lane's step values in order (at most the table's size, the rest read the
        default) and returns how many "step" children the lane holds. */
    int bindLaneValues (RhythmLaneRecord& record, const juce::ValueTree& laneTree);
    /** Mirrors the value of one lane step whose property changed into its lane's table. */
    void mirrorLaneValue (const juce::ValueTree& step, const juce::ValueTree& laneTree);
    /** Marks the lanes whose children a change of the tree's shape may have replaced, and the
        first pattern child of a voice from which its steps may have moved. */
    void noteShapeChange (const juce::ValueTree& parent, const juce::ValueTree& child, int childIndex);
    void markAllLanesChanged();
    /** Follows a child moved within a lane or pattern whose cells match its children one to one
        by moving the cells alike; false (nothing done) for any other. */
    bool moveBoundChild (const juce::ValueTree& parent, int oldIndex, int newIndex);
    /** Reads the voice's pattern steps into its records from the first one that may have changed
        since the last rebind; the steps before it still match their records, which the property
        listener keeps current. */
    void storeChangedSteps (int voice, const juce::ValueTree& voiceTree, int stepCount);

    /** What a lane's values were last bound to. A clean lane of the wanted length has had no
        child added, removed or moved since, so its bindings still hold and a rebind skips it. */
    struct BoundLane
    {
        juce::ValueTree tree;
        int steps = -1;
        bool changed = true;
        bool onlySteps = false; // every child is a "step": a child's index is its step's index
        int lastChild = -1;     // the child last mirrored, where the next one is looked for first
    };
    std::array<std::array<BoundLane, laneCount>, voiceCount> boundLanes;
    const KeptLanes* keptLanes_ = nullptr;

    /** The tables of a rhythm tree that left the state while they were current (a pattern switch
        trades the part into a slot, its undo trades it back), watched while it is away: brought
        back with nothing below it changed, its voices' steps and lanes are taken from here
        rather than read again. Defined in the source file. */
    class ParkedRhythm;
    /** The last trees that left, newest last: a switch back and forth between two patterns
        finds the one it brings back while the other one leaves. */
    static constexpr size_t parkedCapacity = 2;
    std::vector<std::unique_ptr<ParkedRhythm>> parkedRhythms;
    /** Records the bound tree as it leaves its parent (before its tables are marked stale). */
    void parkBoundRhythm();
    /** The record of `rhythm`, taken out of the list, if nothing below it changed while away. */
    std::unique_ptr<ParkedRhythm> takeParked (const juce::ValueTree& rhythm);
    void releaseParked (std::unique_ptr<ParkedRhythm> parked);
    /** Takes the voice's step records from the parked record when it holds this very pattern,
        read whole at this step count; storeChangedSteps then finds them current. */
    void restoreParkedSteps (const ParkedRhythm& parked, int voice, const juce::ValueTree& voiceTree, int stepCount);

    /** The lane's values from a kept record, past its steps the default; its step count. */
    static int restoreLaneValues (RhythmLaneRecord& record, const ostrel::KeptLaneValues& kept);

    /** What a voice's step records were last read from. Children of the pattern before
        `firstChangedChild` have not been added, removed or moved since. */
    struct BoundPattern
    {
        juce::ValueTree tree;
        int stepCount = -1;
        int firstChangedChild = 0;
        bool onlySteps = false; // every child is a "step" (known once all were read)
        int lastChild = -1;     // the child last mirrored, where the next one is looked for first
    };
    std::array<BoundPattern, voiceCount> boundPatterns;
    size_t lastCleanPatternSlot = 0;

    Hooks hooks;
    juce::ValueTree boundRhythm; // the tree the listener is attached to
    juce::ValueTree fittingLane; // the lane or pattern a fit has taken out of its voice, while it is out
    bool rebuilding = false;
    int lanesOutOfSize_ = 0;

    JUCE_DECLARE_NON_COPYABLE (RhythmBindings)
};

//==============================================================================
// The rhythm channel, the clock-out ports and the stores of a saved state.

/** The setting "rhythm/channel" clamped to 0..16; 16 when absent or without settings. */
int rhythmChannelSetting (const ostrel::SettingsFile* settings) noexcept;

/** The rhythm part's MIDI channel: the rhythm tree's "rhythmChannel" (0..16) with the setting as
    its default, or the setting when there is no rhythm tree. */
int rhythmChannel (const juce::ValueTree& rhythm, const ostrel::SettingsFile* settings);

/** True when the port is in the list (exact, case-sensitive). */
bool isClockOutPort (const juce::StringArray& ports, const juce::String& portName);

/** Adds the port (on) or removes every entry equal to it (off). When the list changed, stores
    it in "rig/clockOutPorts" (one port a line) and saves the settings file at once, then returns
    true: the caller empties the clock-output device table. An empty name, a port already on or
    already off changes nothing and returns false. */
bool setClockOutPort (juce::StringArray& ports, const juce::String& portName, bool on, ostrel::SettingsFile* settings);

/** Takes the first child of that type out of an incoming state (without undo) and returns a deep
    copy of it, or an invalid tree when there is none: the new content of the engine's store, so
    a state without the child leaves the store empty. */
juce::ValueTree extractStoreChild (juce::ValueTree& incoming, const juce::Identifier& type);
} // namespace Service
