#pragma once

// The engine values that mirror the state tree: the root's properties, the PARAM values of the
// melodic part and the globals, the pass lanes' parameters and trees, the two melodic sides and
// their steps, and the automation lanes' targets. connectValues ties every one of them to its
// place in the tree and does the upkeep that must follow a replaced subtree (melodic sides
// trimmed to 128 steps, counts and flags republished, lanes out of size counted); the
// rhythm part, the chord part, the macros and the window size have owners of their own, which
// the pass calls through the hooks of its context at their place in the order.
//
// Threads: connectValues, the connect and lookup operations, fitLaneSteps and the readers run on
// the message thread. The bound numbers, the live step counts and the lane hidden flags may be
// loaded from any thread without a lock; the bound texts belong to the message thread.
//
// The object is large (about eight megabytes of unbound values) and built without any allocation
// per value: hold it on the heap.

#include "Sequencer/EngineSnapshot.h"
#include "Sequencer/SnapshotFill.h"
#include "Utility/AtomicWrapper.h"
#include "Utility/BindingBlocks.h"
#include "Utility/GlobalSettings.h"
#include "Utility/ParameterLayout.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ostrel
{
class SettingsFile;
}

namespace Service
{
class StateBindings
{
public:
    /** The device settings record: the defaults of the root values "channelInputNotes" to
        "virtualMidi" at the moment of binding. */
    struct DeviceSettings : ostrel::DeviceValues
    {
        int seedA = 0;
        int seedB = 0;
        int trigSeed = 0;
    };

    /** What one binding pass works with. Every hook is optional and runs on the message thread
        at its place in the pass; a missing hook skips its step. */
    struct BindContext
    {
        BindContext (juce::ValueTree stateRoot, juce::UndoManager* undo,
                     const std::vector<ostrel::ParameterDef>& records)
            : root (std::move (stateRoot)), undoManager (undo), parameterDefs (records)
        {
        }

        /** The live state, a tree of type "Ostrel". */
        juce::ValueTree root;
        /** Named by every binding, so that a write through a bound value joins the current
            transaction. Without it the pass binds nothing. */
        juce::UndoManager* undoManager = nullptr;
        /** Every parameter record: defaults and ranges by parameter id. Must outlive the object. */
        const std::vector<ostrel::ParameterDef>& parameterDefs;
        /** Opens the user's global settings; nullptr (or no function) when there are none. */
        std::function<ostrel::SettingsFile*()> globalSettings;
        DeviceSettings device;
        /** The processor runs as the standalone app. */
        bool standalone = false;

        // Steps that belong to other owners, in the order the pass calls them.
        /** Marks the rhythm voice order, the rhythm deviation lane order and the melodic
            deviation lane order stale. */
        std::function<void()> markLaneOrdersStale;
        /** Overrides the standalone rule for "syncType" (see keepStandaloneSyncType). */
        std::function<void()> keepStandaloneSyncType;
        /** Binds the window size, or posts the binding while a variant swap defers it. */
        std::function<void()> connectWindowSize;
        /** The pass parameters of the 21 rhythm voices' deviation lanes. */
        std::function<void()> connectRhythmLaneParams;
        /** The six pass parameters of each chord deviation lane, "bright" to "retrig". */
        std::function<void()> connectChordLaneParams;
        /** Macro slot 0 to 15 ("MACRO:1" to "MACRO:16"). */
        std::function<void (int slot)> connectMacroValues;
        /** Re-reads the stored variants and the current slot; right after "PATTERN" is bound. */
        std::function<void()> refreshVariantSlots;
        std::function<void()> connectChord;
        /** Rebuilds the melodic deviation lane order when it is stale. */
        std::function<void()> rebuildMelodicDeviationOrder;
        std::function<void()> connectRhythm;
        std::function<void()> rebuildMacroTargetMasks;
    };

    /** The 49 slots of one melodic step: the 43 lane values, then "prob", "cnd", "ratA", "ratB",
        "ratNot" and "micro". */
    using MelodicStepBlock = std::array<ostrel::CachedInt, ostrel::melodicStepColumns>;
    using MelodicStepTable = std::array<MelodicStepBlock, ostrel::patternStepCapacity>;

    StateBindings();
    ~StateBindings();

    //==============================================================================
    /** The whole binding pass over context.root. */
    void connectValues (const BindContext& context);

    /** The part of the pass that a change of the melodic sides, the pass lane trees or the
        automation lane trees alone calls for: the sides and their steps, the lanes checked
        against their lengths and bound, the deviation order and the hidden flags, the automation
        targets. The root values, the parameters, the rhythm and chord parts and the macros keep
        their bindings. A state other than the one last bound gets the whole pass. */
    void connectMelodic (const BindContext& context);

    //==============================================================================
    // Parameters. These use the state, undo manager and records of the last pass.

    /** The default of a parameter record (the first record of that id); 0 for an unknown id. */
    float parameterDefault_ (const juce::String& parameterId);

    /** The root's child whose "id" is the id, in constant time: an index of the root's children
        by id, built in one pass and kept current by the root's child notices (a child that joins
        is added; one that leaves, or a root that is redirected, has the index built again at the
        next lookup). An invalid tree when the state has none. */
    juce::ValueTree paramNodeFor_ (const juce::String& parameterId);

    /** Empties the id-to-node cache; the engine calls it when a whole state is applied and when
        such a step is undone or redone. */
    void clearParamNodeCache() noexcept;

    /** Bind a value to a property of the parameter's PARAM node (an invalid tree when there is
        none), the numbers with the parameter's default (truncated towards zero for an int). */
    void connectParamInt_ (ostrel::CachedInt& value, const juce::String& parameterId, const juce::Identifier& property);
    void connectParamFloat_ (ostrel::CachedFloat& value, const juce::String& parameterId, const juce::Identifier& property);
    void connectParamString_ (ostrel::CachedText& value, const juce::String& parameterId,
                              const juce::Identifier& property, const juce::String& defaultText);

    //==============================================================================
    // Lanes

    /** The lane tree of a pass lane id: "deviation:" + id under "automations" for an id that
        begins with "automat" (any case), else under "melodic". Ids compare without regard to
        case. An invalid tree when the lane, its parent or the state is missing. */
    static juce::ValueTree laneTreeFor (const juce::ValueTree& state, const juce::String& laneId);

    /** The lane tree of pass lane `lane` (0 to 42), as laneTreeFor finds it, given the state's
        "melodic" and "automations" nodes: a walk over every lane looks those up once. */
    static juce::ValueTree passLaneTree (const juce::ValueTree& melodic, const juce::ValueTree& automations, int lane);

    /** Makes the lane hold count (0 to 2048) "step" children: missing steps are appended with
        the value of their ordinal drawn from the seed, surplus ones removed from the end. Other
        children are neither counted nor touched. The undo manager may be null. knownSteps, when
        not negative, is the lane's step count as its binding already knows it, so that a lane of
        thousands of steps is not walked to count them. */
    static void fitLaneSteps (juce::ValueTree lane, int count, std::int64_t seed, juce::UndoManager* undo,
                              int knownSteps = -1);

    /** Pass lane 0 to 42's step count as its binding knows it, without a walk over the lane's
        steps; -1 when the binding follows another tree or none. */
    int knownLaneSteps (int lane, const juce::ValueTree& tree) const;

    /** How many pass lane trees the last pass found holding other than the steps their
        passes and followed length ask for (MelodicEditing::passLanesOutOfSize). The pass leaves
        them as they are: the edits fit lanes inside their own transactions. Message thread. */
    int passLanesOutOfSize() const noexcept { return passLanesOutOfSize_; }

    /** The pass lanes as their mirrors follow them, for a state tree taken out whole. */
    using KeptPassLanes = std::array<ostrel::KeptLaneValues, ostrel::passLaneCount>;
    void keepPassLanes (KeptPassLanes& kept) const;

    /** While set, a pass lane found in the record, by its tree, is followed with the values kept
        there instead of walking its steps. The caller vouches that those trees have not changed
        since the record was made, and clears it once the pass is done. */
    void setKeptPassLanes (const KeptPassLanes* kept) noexcept { keptPassLanes_ = kept; }

    /** Binds pass lane `index`'s record to the lane tree of that id in the state; nothing when
        it is missing. The step values follow the lane by position from then on (a lane followed
        already is current and costs nothing); entries beyond its children keep the values they
        last had. */
    void connectLane_ (int index, const juce::String& laneId);

    /** Binds one slot, or the six condition slots of a step block, to step `step` of the side
        ("antiPattern", anything else "pattern"); nothing when that step does not exist. */
    void connectMelodicStepLane_ (ostrel::CachedInt& slot, int step, const juce::Identifier& property,
                                  const juce::String& side);
    void connectMelodicStepCondition_ (MelodicStepBlock& block, int step, const juce::String& side);

    /** Binds an automation lane's target and its 128 step values and gates to the tree
        "automation:" + lane id under "automations"; nothing when that tree is missing. */
    void connectAutomationTarget_ (ostrel::AutomationTargetBindings& record, const juce::String& laneId);

    /** In the standalone app a stored "syncType" other than 0 is set to 0, without undo. */
    static void keepStandaloneSyncType (juce::ValueTree root, bool standalone);

    //==============================================================================
    // Readers for the snapshot publisher (message thread). Values from the tree are clamped to
    // their ranges here, and a number that is not finite reads as the value's default.

    /** Fills the fields of the settings that these bindings own and leaves the others alone. */
    void readSettings (ostrel::SnapshotLiveSettings& settings) const;
    void readMelodicStep (int side, int step, ostrel::MelodicStepRow& row) const;
    void readLaneParams (int lane, ostrel::LaneParams& params) const;
    void readLaneSteps (int lane, ostrel::LaneSteps& steps) const;
    void readAutomationLane (int lane, ostrel::AutomationLaneRecord& record,
                             std::array<std::int32_t, ostrel::automationStepCount>& gates) const;

    //==============================================================================
    // Root values, in binding order
    ostrel::CachedInt channelInputNotes_, channelA_, distributeA_, seedA_, channelB_, distributeB_, seedB_, trigSeed_,
        inputMode_, outputMode_, baseAccent_, virtualMidi_;
    ostrel::CachedText midiClock_, midiControlInput_, midiControlOutput_;
    ostrel::CachedFloat bpm_;
    ostrel::CachedInt timeSigNumerator_, timeSigDenominator_;
    ostrel::CachedInt showEditor_, showAutomation_, showRhythm_, showChord_, showGutter_, showAspects_, showDeviation_,
        showKeyboard_, showMacros_, showPrivate_, showPlugins_, showLibrary_, showHardware_, showAlgorithmicGenerator_,
        showClips_, showOrigin_, showHistory_, showManual_, showFlowStrip_;
    ostrel::CachedInt monoLane_, focusLane_, shownAutomationLane_, currentRhythmVoice_, currentRhythmDeviation_,
        currentChordDeviation_;
    ostrel::CachedInt syncType_;
    ostrel::CachedText currentRig_;

    // PARAM values
    ostrel::CachedInt rhythmHumanizeAmount_;
    ostrel::CachedFloat swing_;
    ostrel::CachedInt swingGrid_, patternSlot_;
    ostrel::CachedFloat speed_;
    ostrel::CachedInt scaleMode_, scaleKey_, scaleSource_, patternZoom_, rhythmSpeed_;
    ostrel::CachedFloat rhythmSwing_;
    ostrel::CachedInt rhythmSwingGrid_, chordSpeed_, chordChannel_, deviceSplit_, noteLength_, noteVelocity_,
        noteRootKey_, noteTranspose_;

    /** Pass lanes 0 to 42: the lane's seven pass parameters. */
    std::array<ostrel::LanePassBindings, ostrel::passLaneCount> passLaneParams_;

    /** "userScaleKey1" to "userScaleKey12" of the "SCALE:MODE" node. */
    std::array<ostrel::CachedInt, ostrel::userScaleKeyCount> userScaleKeys_;

    // The melodic sides. The live step counts are also written by the melodic length gestures.
    std::atomic<std::int32_t> liveMelodicStepCount_ { 0 };
    std::atomic<std::int32_t> liveAntiPatternStepCount_ { 0 };
    ostrel::CachedInt patternRootKey_, antiPatternRootKey_;
    ostrel::CachedText patternName_, antiPatternName_;

    /** Sequencer lanes 0 to 10: 1 while the lane's melodic deviation lane is hidden. */
    std::array<std::atomic<std::int32_t>, ostrel::sequencerLaneCount> melodicLaneHidden_ {};

    /** Pass lanes 0 to 42: the lane tree's seed, iteration and step values. */
    std::array<ostrel::LaneValueBindings, ostrel::passLaneCount> laneBindings_;

    /** Index 0 the side "pattern", 1 "antiPattern". */
    std::array<MelodicStepTable, 2> melodicStepBindings_;

    /** Automation lanes 1 to 32 (pass lanes 11 to 42). */
    std::array<ostrel::AutomationTargetBindings, ostrel::automationLaneCount> automationTargets_;

private:
    struct ValueRange
    {
        float minimum = 0.0f;
        float maximum = 0.0f;
        bool known = false;
    };

    struct ParameterRecord
    {
        float defaultValue = 0.0f;
        ValueRange range;
    };

    static constexpr int paramValueCount = 19;
    static constexpr int passParameterCount = 7;

    const ParameterRecord* findRecord (const juce::String& parameterId);
    static float defaultOf (const ParameterRecord* record) noexcept;
    ValueRange rangeOf (const juce::String& parameterId);

    /** The one listener on a tree that keeps the values bound to that tree's own properties
        current: on the root, and on each automation lane. A cached value would otherwise listen
        for itself, and JUCE copies and searches a tree's list of listening handles once per
        notice: every notice anywhere in the state walks up to the root, where there are about
        fifty root values, and every step added to or removed from an automation lane reaches
        the lane's thirty-odd target values, none of which cares about children. Here the values
        are detached from their own listening and a notice whose tree is the followed one is
        sent, by property name, only to the values bound to that property of that tree. */
    class TreeValueListener : private juce::ValueTree::Listener
    {
    public:
        TreeValueListener() = default;
        ~TreeValueListener() override;

        /** Empties the table and listens to the tree from now on. Listening stays where it is in
            the tree's order while the tree is the same, and moves to the end of a new tree's. */
        void startPass (const juce::ValueTree& tree);

        /** Adds a value bound to a property of the tree: it stops listening for itself and is
            kept current from here instead. */
        template <typename Type>
        void follow (juce::CachedValue<Type>& cached);

        bool follows (const juce::ValueTree& tree) const noexcept { return tree_.isValid() && tree_ == tree; }

        /** Told of each child that joins the followed tree (joined), leaves it or has its "id"
            changed (not joined), and of a redirected tree (an invalid child). */
        std::function<void (const juce::ValueTree& child, bool joined)> childNotice;

    private:
        struct Entry
        {
            const void* key = nullptr; // the property name's pooled text: identifiers compare by it
            juce::Identifier property;
            void* value = nullptr;
            void (*update) (void* value, const juce::ValueTree& changed) = nullptr;
        };

        void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
        void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
        void valueTreeRedirected (juce::ValueTree& redirected) override;

        juce::ValueTree tree_;
        std::vector<Entry> entries_; // sorted by key; values of one name in binding order

        JUCE_DECLARE_NON_COPYABLE (TreeValueListener)
    };

    void rebuildParamNodeCache();
    void paramNodeNotice (const juce::ValueTree& child, bool joined);
    void bindRootValues (const BindContext& context, ostrel::SettingsFile* settings);
    void bindParamValue (int index);
    void bindParamValues (int first, int end);
    void bindPassLaneParams();
    void bindUserScaleKeys();
    void bindMelodicSides();
    void bindMelodicSteps();
    void checkPassLanes();
    void bindPassLaneTrees (const BindContext& context);
    void republishHiddenFlags();
    void bindMelodicStep (MelodicStepBlock& block, const juce::ValueTree& stepTree);
    void bindLaneTree (int index, const juce::ValueTree& lane);
    void bindAutomationTree (ostrel::AutomationTargetBindings& record, const juce::ValueTree& lane);

    juce::ValueTree state_;
    juce::UndoManager* undoManager_ = nullptr;
    const std::vector<ostrel::ParameterDef>* parameterDefs_ = nullptr;
    int passLanesOutOfSize_ = 0;
    const KeptPassLanes* keptPassLanes_ = nullptr;

    std::unordered_map<juce::String, ParameterRecord> parameterRecords_;
    std::unordered_map<juce::String, juce::ValueTree> paramNodeCache_;
    bool paramNodeCacheValid_ = false;

    std::array<ValueRange, paramValueCount> paramRanges_ {};
    std::array<std::array<ValueRange, passParameterCount>, ostrel::passLaneCount> passLaneRanges_ {};
    std::array<std::array<const ParameterRecord*, passParameterCount>, ostrel::passLaneCount> passLaneRecords_ {};
    bool passLaneRecordsFound_ = false;

    // Declared after every value they point at, so they stop listening before the values go.
    TreeValueListener rootValues_;
    std::array<TreeValueListener, ostrel::automationLaneCount> automationLaneValues_;

    JUCE_DECLARE_NON_COPYABLE (StateBindings)
};
} // namespace Service
