#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "MessageThread.h"
#include "UndoTransactions.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>

namespace ostrel
{
/** Who wrote a change. The first six are the bulk sources; a write without a source is "ui". */
namespace editSources
{
inline constexpr const char* preset = "preset";
inline constexpr const char* pattern = "pattern";
inline constexpr const char* paste = "paste";
inline constexpr const char* undo = "undo";
inline constexpr const char* redo = "redo";
inline constexpr const char* host = "host";
inline constexpr const char* brain = "brain";
inline constexpr const char* mcp = "mcp";
inline constexpr const char* ui = "ui";
} // namespace editSources

/** True for "preset", "pattern", "paste", "undo", "redo" and "host" (exact text). */
bool isBulkEditSource (const juce::String& source);

/** The origin ledger's kinds, by number (OriginLedger::kinds names them). */
enum class OriginKind : int
{
    hand = 0,
    knob = 1,
    style = 2,
    trained = 3,
    model = 4,
    paste = 5,
    undo = 6,
    redo = 7,
    import = 8
};

/** One entry of the recent-change list the editor shows. */
struct RecentChange
{
    std::int64_t serial = 0;
    std::int64_t timeMs = 0;
    juce::String source;
    juce::String label;
};

/** The engine's bookkeeping of who changes its state: the edit source in force, the change
    serials, the recent-change list, the attribution of edits to origin kinds, the adoption of
    transactions opened without a name, and undo and redo under their sources.

    The engine derives from it (so that `EditSourceScope (engine, ...)` and the members keep their
    names on the engine) and supplies, through the hooks below, what it owns itself.

    Threads: noteTreeChange_ may run on any thread; there it only marks the snapshot dirty and
    updates changeSerial, editChangeSerial and lastChangeTimeMs, without allocation, and without
    a lock when the caller says whether it runs on the message thread (JUCE answers that under a
    short lock of its own). Everything else, the hooks included, runs on the message thread. */
class EditTracker
{
public:
    EditTracker() = default;
    virtual ~EditTracker();

    /** The engine's flags that the attribution and the user-edit stamp read. */
    struct EditFlags
    {
        bool applyingWholeState = false;
        bool settingParameter = false;
        int knobGestureDepth = 0;
        std::int64_t knobGestureSerial = 0;
        bool variantSwapActive = false;
        bool melodicDeviceOwned = false; // deviceOwnedA or deviceOwnedB is non-zero
    };

    //==============================================================================
    juce::String editSource;                  // set by the outermost armed EditSourceScope
    juce::String editLabel;
    int bulkWriteCount = 0;                   // scopes opened with a bulk source, nested ones too
    std::atomic<std::int64_t> changeSerial { 0 };
    std::atomic<std::int64_t> editChangeSerial { 0 };
    std::atomic<std::int64_t> lastChangeTimeMs { 0 };
    juce::String lastChangeSource;
    juce::String lastChangeLabel;
    juce::String changedTreeType;             // stored by the tree listener before noteTreeChange_
    juce::String changedProperty;             // empty for child changes
    std::deque<RecentChange> recentChanges;   // newest at the back
    bool foreignNamingPending = false;
    juce::String changeReason;                // why the engine last announced a change
    int changeCount = 0;
    /** While set, tree changes are neither edits nor recent changes: the editor's first open
        fills a fresh state this way. Message thread. */
    bool quietChanges = false;

    /** Counts children added, removed or moved anywhere in the state, and whole-tree
        replacements: the tree listener and WholeTreeMark raise it. Undo and redo compare it
        before and after to tell a property-only step from one that changed the tree's shape. */
    std::atomic<std::int64_t> treeShapeSerial { 0 };

    /** Counts the same changes except those inside the melodic part ("melodic" and below) and
        the automation lanes ("automations" and below). When undo or redo raised only
        treeShapeSerial, binding those again is all the new shape calls for. */
    std::atomic<std::int64_t> otherShapeSerial { 0 };

    /** Counts the same changes except those inside the rhythm part ("rhythm" and below). When
        undo or redo raised only treeShapeSerial, the rhythm tables are all that binds again. */
    std::atomic<std::int64_t> shapeOutsideRhythmSerial { 0 };

    static constexpr size_t maxRecentChanges = 64;

    //==============================================================================
    /** Counts and attributes one change of the state tree. The tree listener calls it after it
        stored changedTreeType and changedProperty. Any thread. */
    void noteTreeChange_ (bool countsAsEdit) { noteTreeChange_ (countsAsEdit, onMessageThread()); }

    /** The same, from a caller that knows whether it runs on the message thread: JUCE answers
        that under a mutex, and the tree listener asks once per change. */
    void noteTreeChange_ (bool countsAsEdit, bool messageThread);

    /** Records the time of a user edit while a melodic destination is owned by its device,
        except during a variant swap or under the sources "pattern", "preset" and "host".
        Message thread; elsewhere it does nothing. */
    void stampUserEdit_() { stampUserEdit_ (onMessageThread()); }
    void stampUserEdit_ (bool messageThread);

    /** The stamp after an attributed edit: as stampUserEdit_'s device test, but skipped for the
        transactions the engine writes for device-owned parts. */
    void stampUserEdit();

    /** Seals the pending transaction and undoes the newest one under the source "undo". */
    void undo();

    /** Redoes the next transaction under the source "redo". */
    void redo();

    /** Whether a change just heard may have opened a transaction without a name: no naming is
        queued, the manager is not inside an undo or redo, and the change did not join an open
        transaction. */
    bool canPostTransactionAdoption();

    /** Queues the adoption of the newest transaction under this name and detail; it runs on the
        message thread and does nothing once this object is gone. */
    void postTransactionAdoption (const juce::String& name, const juce::String& detail);

    /** The queued adoption's body. */
    void adoptTransaction (const juce::String& name, const juce::String& detail);

protected:
    //==============================================================================
    // Supplied by the engine.
    virtual GestureUndoManager& editUndoManager() = 0;

    /** Any thread: no lock, no allocation. */
    virtual void editMarkSnapshotDirty() noexcept = 0;

    virtual EditFlags editFlags() const = 0;

    /** userEdited = true, lastUserEditMs = timeMs. */
    virtual void editRecordUserEdit (std::int64_t timeMs) = 0;

    /** A property of the state root read as text (empty when missing). */
    virtual juce::String editStateRootText (const juce::Identifier& property) const = 0;

    /** OriginLedger::record. */
    virtual void editRecordOrigin (std::int64_t transactionSerial, OriginKind kind, const juce::String& text, bool replace) = 0;

    /** After a whole-tree replacement came back by undo or redo. */
    virtual void editRefreshAfterWholeTree() = 0;

    /** After undo or redo, still inside their edit source: refreshes routing, and re-binds values
        when shapeChanged (a child was added, removed or moved, or a whole tree came back). A step
        that changed only properties leaves the bindings on the same nodes, and their own
        listeners have already followed the values. Without shapeOutsideMelodic every shape
        change lay inside the melodic part or the automation lanes; without shapeOutsideRhythm,
        inside the rhythm part. */
    virtual void editRefreshAfterUndoRedo (bool shapeChanged, bool shapeOutsideMelodic, bool shapeOutsideRhythm) = 0;

private:
    void recordRecentChange();
    void attributeChange();

    /** The label of a change written without a source: its tree type and property, joined. An
        edit alternates between a few of them over thousands of changes, so the last few labels
        are kept, each with the two texts it was made of. Held there, those texts' storage cannot
        pass to another text, so a type and property in the same storage make the same label. */
    const juce::String& labelOfChange_();

    struct JoinedLabel
    {
        juce::String type, property, label;
    };
    std::array<JoinedLabel, 4> joinedLabels_;
    size_t nextJoinedLabel_ = 0;

    friend class WholeTreeMark;
    JUCE_DECLARE_WEAK_REFERENCEABLE (EditTracker)
};

/** Names the writer of everything written during its lifetime. Only the outermost scope on the
    message thread sets the source; a scope built on another thread does nothing. Neither copied
    nor moved. */
class EditSourceScope
{
public:
    EditSourceScope (EditTracker& engine, const juce::String& source, const juce::String& label);
    ~EditSourceScope();

private:
    EditTracker& engine;
    bool armed = false;

    JUCE_DECLARE_NON_COPYABLE (EditSourceScope)
};

/** Brackets a whole-tree replacement inside one transaction: an opening mark before the tree
    writes and a closing mark after. The engine is refreshed once the tree is back: by the
    opening mark's undo, and by the closing mark's perform when it is a redo. */
class WholeTreeMark : public juce::UndoableAction
{
public:
    WholeTreeMark (EditTracker& engineToRefresh, bool isClosing) : engine (engineToRefresh), closing (isClosing) {}

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return sizeInUnits; }

    static constexpr int sizeInUnits = 8;

private:
    EditTracker& engine;
    bool closing = false;
    bool performed = false;
};
} // namespace ostrel
