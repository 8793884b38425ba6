#pragma once

// The repair pass that brings a state tree into the shape the engine relies on before values
// are bound to it: one "PARAM" node per parameter with a value inside its range, the sixteen
// macro nodes complete, usable lanes, both melodic sides, a consistent "variants" child and no
// root child the engine does not know.
//
// The pass is split in two. repairStateTree changes the tree it is given and nothing else, so
// a detached tree (a clipboard copy, a pasted document before it is applied) can be repaired
// without touching the engine. ensureParameters runs the whole pass and passes what the tree
// implies on to the engine (device channels, phrase name, variant switch, bindings, real-time
// tables) only when the tree is the engine's live state.
//
// Threads: message thread only. The caller holds the engine's edit lock for the whole pass.

#include "Utility/LaneStepMirror.h"
#include "Utility/ParameterLayout.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Service
{
//==============================================================================
/** The deviation lanes the last repair of the live state found valid, each with the number of
    steps it needed then, watched since: a later repair that meets the same lane unchanged and
    needing as many steps knows the answer without reading its thousands of steps again. A
    switch between patterns leaves most lanes where they were, and their bindings follow them
    still, so neither pass reads them. Message thread. */
class ValidLanes
{
public:
    /** `letGo` frees the lanes no longer watched: a watch may be the last holder of a lane that
        left the state, thousands of steps. */
    explicit ValidLanes (std::function<void (std::vector<juce::ValueTree>&&)> letGo);
    ~ValidLanes();

    /** True when this lane was found valid for `needed` steps and nothing below it has changed
        since: it is then found valid by this repair too, without being read. */
    bool keepIfHeld (const juce::ValueTree& lane, int needed);

    /** A repair begins: what it finds valid replaces what the last one found. */
    void begin();

    /** The repair read the lane and found it valid for `needed` steps. */
    void found (const juce::ValueTree& lane, int needed);

    /** The repair ended: lanes it did not find valid are no longer watched. */
    void end();

private:
    struct Entry;
    std::vector<std::unique_ptr<Entry>> last, next;
    std::function<void (std::vector<juce::ValueTree>&&)> release;

    JUCE_DECLARE_NON_COPYABLE (ValidLanes)
};

/** The four switches of a repair, in the order the engine's repair takes them. */
struct RepairFlags
{
    /** Create the steps of missing or empty automation lanes and reseed deviation lanes whose
        steps are missing or invalid; with allowTrainedMelodic, lets the trained model write a
        missing melodic side. */
    bool repairLanes = false;
    /** Handed to the device-settings mirror, which then writes "virtualMidi" as 1. */
    bool forceVirtualMidi = false;
    /** Writes the macros into the global settings whatever the global-macros setting says. */
    bool macrosToSettings = false;
    bool allowTrainedMelodic = false;
};

//==============================================================================
/** Every parameter record by its id: the lookup behind "a known id". Built once, then only
    read, so it may be shared by every engine of the process. */
class ParameterIdIndex
{
public:
    explicit ParameterIdIndex (std::vector<ostrel::ParameterDef> records);

    /** The index over ostrel::makeParameterDefs(), built on first use. */
    static const ParameterIdIndex& shared();

    const std::vector<ostrel::ParameterDef>& records() const noexcept { return defs; }

    /** The record whose id is exactly this text (byte for byte); when two records share an id
        the later one. nullptr for an unknown id. */
    const ostrel::ParameterDef* find (const juce::String& id) const;

    /** As find, but a text that differs from a record's id only in letter case also matches:
        macro targets name their parameters either way. An exact match wins. */
    const ostrel::ParameterDef* findTarget (const juce::String& target) const;

    /** Records that stand for a host parameter stored as a "PARAM" node. */
    static bool isParameterKind (ostrel::ParameterDef::Kind kind) noexcept;

    /** Records that name a tree the state root may hold: lanes and the named children. */
    static bool isRootChildKind (ostrel::ParameterDef::Kind kind) noexcept;

private:
    std::vector<ostrel::ParameterDef> defs;
    ostrel::ParameterIndex byId;
    std::map<juce::String, int, ostrel::Utf8ByteLess> byLowerCaseId;
};

//==============================================================================
/** Entries 1 and 33 of a channel's controller table for one macro: its position as a 14-bit
    number, split into the high seven bits and the low byte. */
struct MacroControllerWord
{
    int high = 0;
    int low = 0;
};

using MacroControllerWords = std::array<MacroControllerWord, 16>;

/** The controller word of a macro at this position (-1 to 1): position x 8191 + 8191, rounded
    to the nearest integer (halves to even) and kept within 14 bits; a position that is not a
    number counts as 0. */
MacroControllerWord macroControllerWord (float position) noexcept;

//==============================================================================
/** What the engine lends the repair. Every call comes from the message thread while the
    engine's edit lock is held. */
class ParameterRepairHost
{
public:
    virtual ~ParameterRepairHost() = default;

    //== Questions, asked about any tree
    /** True when this tree is the engine's live state (the same tree object). */
    virtual bool isLiveState (const juce::ValueTree& tree) const = 0;
    /** The melodic step count as the calling thread sees it; the step count of an automation
        lane that the repair creates when the tree has no melodic steps of its own. */
    virtual int melodicStepCount() const = 0;
    /** Which side phrases address: 0 side A, 1 side B, 2 both. */
    virtual int patternTarget() const = 0;
    /** The global setting "settings/global/macros". */
    virtual bool macrosAreGlobal() const = 0;
    /** Set while the engine adopts a bond snapshot. */
    virtual bool adoptingBondState() const = 0;

    //== Work on the tree under repair, live or detached. A detached tree must not be changed
    //   through the engine's undo manager.
    /** Mirrors the engine's device input and output values into the tree's root. */
    virtual void writeDeviceSettings (juce::ValueTree& tree, bool forceVirtualMidi) = 0;
    /** The lane seed derived from a text; never 0. */
    virtual std::uint64_t seedFromText (const juce::String& text) const = 0;
    /** Rebuilds a deviation lane's steps from the seed, creating the lane where it is missing,
        without an undo manager. */
    virtual void syncLaneSteps (juce::ValueTree& tree, const juce::String& laneId, std::uint64_t seed) = 0;
    /** Reads the sixteen macros of the global settings into the tree's macro nodes. */
    virtual void readGlobalMacros (juce::ValueTree& tree) = 0;
    /** Resets both melodic sides to this many empty steps and reseeds the lanes; as its own
        named transaction only when asTransaction is set (never for a detached tree). */
    virtual void emptyMelodicPattern (juce::ValueTree& tree, int steps, bool asTransaction) = 0;
    /** Lets the trained model write a melodic side: "pattern", "antiPattern" or empty for the
        generator's own choice. Asked for the live state only. */
    virtual void generateMelodicTrained (juce::ValueTree& tree, const juce::String& side) = 0;

    //== Reactions of the engine, asked only when the tree is the live state
    /** The device A and B channels (each 0 to 16), for those the tree holds. */
    virtual void setDeviceChannels (std::optional<int> channelA, std::optional<int> channelB) = 0;
    /** Raises and lowers the engine's bulk-apply depth around the pass. */
    virtual void beginBulkApply() = 0;
    virtual void endBulkApply() = 0;
    /** Writes the tree's sixteen macros into the global settings. */
    virtual void writeGlobalMacros (juce::ValueTree& tree) = 0;
    virtual juce::String currentPhraseName() = 0;
    /** Hands a name to the phrase manager, without notification. */
    virtual void setCurrentPhraseName (const juce::String& name) = 0;
    /** Reloads an open editor's phrase list (unless a variant swap holds it) and posts a
        pattern-setup refresh. */
    virtual void refreshOpenEditor() = 0;
    /** Queues a variant switch to this slot for later (pending slot, not at once). */
    virtual void queueVariantSwitch (int slot) = 0;
    /** Stores the live state as the variant of this label (left to the parts until first read:
        VariantManager::storedSlot). */
    virtual void storeLiveVariant (const juce::String& label) = 0;
    /** What the last repairs of the live state found of its lanes; nullptr to read every lane. */
    virtual ValidLanes* validLanes() { return nullptr; }
    /** The binding pass over the live state. */
    virtual void connectValues() = 0;
    /** The binding pass right after the live state's repair. lanesRead holds the deviation lanes
        the repair read whole and left as they were, each child's entry as a lane's binding reads
        it, so that the pass may take them instead of reading thousands of steps again (it may
        take them apart). By default the plain pass. */
    virtual void connectRepairedValues (std::vector<ostrel::KeptLaneValues>& lanesRead)
    {
        juce::ignoreUnused (lanesRead);
        connectValues();
    }
    /** Under the processor's callback lock: copies the user scale keys into the scale table
        (and its saved copy while an override is active) and, while the controller echo is
        active, writes each macro's word into entries 1 and 33 of channel i + 1's row. */
    virtual void updateRealtimeTables (const MacroControllerWords& macroWords) = 0;
    virtual void updateCurrentPass() = 0;
};

//==============================================================================
/** What the tree implies for the engine, found while repairing it. */
struct TreeRepairReport
{
    bool liveState = false;
    /** The macros are to be written into the global settings (they were not read from them). */
    bool macrosTowardsSettings = false;

    /** The phrase name that the sides give for the pattern target. */
    juce::String phraseName;
    /** The root's "patternName" as it stood before the phrase name was derived. */
    juce::String previousPatternName;
    /** The earlier phrase name is to be restored when the phrase manager ends up with none:
        the pattern target is a single side, or both sides were unnamed. */
    bool restorePreviousName = false;

    /** A slot to switch to later, when the PATTERN parameter and "current" disagree; -1 none. */
    int pendingSlot = -1;
    /** The label the live state is stored under as a variant. */
    juce::String variantToStore;

    /** The deviation lanes the check read whole and left as they were, with their entries as
        lane bindings read them; only for the live state. */
    std::vector<ostrel::KeptLaneValues> lanesRead;

    MacroControllerWords macroWords {};
};

/** Repairs the tree in place and changes nothing else: only the hooks of the host that work on
    the tree are used. Never refuses a tree; an invalid tree is left alone. */
TreeRepairReport repairStateTree (juce::ValueTree& tree, const RepairFlags& flags, ParameterRepairHost& host,
                                  const ParameterIdIndex& ids = ParameterIdIndex::shared());

/** Brings a detached tree's root children to what the repair would leave of them, and nothing
    more: a parameter's twin removed (the later kept), every parameter there (a missing one at its
    default, a value outside its range set to the default), the children and parameters this
    build does not know removed, and the containers the lane repair fills ("melodic",
    "automations") there. A whole state applied undoably in place gets these inside its own step:
    the repair of the live tree after it then adds and removes no child of the root outside the
    history, which an undo that replays the apply by child position would meet. */
void completeRootChildren (juce::ValueTree& tree, const ParameterIdIndex& ids = ParameterIdIndex::shared());

/** The whole pass: the device settings mirror, the tree repair and, when the tree is the live
    state, every engine reaction in order (channels, bulk-apply depth, macro mirror, phrase
    name, editor refresh, variant store and switch, binding pass, real-time tables, current
    pass). A detached tree is repaired exactly as the live one would be, but the engine is only
    read, never changed. */
void ensureParameters (juce::ValueTree& tree, const RepairFlags& flags, ParameterRepairHost& host,
                       const ParameterIdIndex& ids = ParameterIdIndex::shared());
} // namespace Service
