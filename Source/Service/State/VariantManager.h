#pragma once

// The 128 pattern variants of a state: storing the live pattern into its slot, building the
// target's state off to the side (the stage), and switching at a pass boundary.
//
// Threads:
//  - message thread: every operation that reads or writes a tree (store, stage, switch, copy,
//    refreshSlots, stampFuture, the queueing calls marked so, tick, the posted apply);
//  - audio thread: queueFromAudio and passChanged only, which touch nothing but the atomic
//    fields below; it receives the new variant through the engine's published snapshot.
//  - any thread may read the atomic fields.

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class OstrelEngine;

namespace Service
{
class VariantManager
{
public:
    /** What the engine supplies to a switch. Every call comes from the message thread. */
    class EngineHooks
    {
    public:
        virtual ~EngineHooks() = default;

        /** Publishes a snapshot of the live state: at once, or, when deferred, as the pending
            record that the audio thread adopts when its pass number changes. */
        virtual void publishSnapshot (bool deferred) = 0;

        /** Forgets a pending record that has not been adopted yet. */
        virtual void dropPendingSnapshot() = 0;

        /** Whether the transport that drives this instance runs (its own, or the bond's). */
        virtual bool transportRunning() = 0;

        /** Milliseconds left in the current pass: the steps left in the pass (its length
            adjusted by the steps macro) times the step duration, minus the time already spent
            in the current step, clamped to one step. Not finite or negative when it cannot be
            computed. */
        virtual double msLeftInPass() = 0;

        /** Recomputes the output routes and the channels in use. */
        virtual void refreshRouting() = 0;

        /** Drains the visual-key queues, turns off every note of the visual keyboard, clears its
            key colours and lights again the keys the player holds on the input. */
        virtual void clearVisualKeyboard() = 0;

        /** Raised around the apply of a variant, for the engine's own flags that hold back
            reactions to it (the pattern list, the window-size binding). */
        virtual void variantApplyActive (bool) {}
    };

    static constexpr int slotCount = 128;
    static constexpr int noSlot = -1;

    /** A queued switch is carried out when this much of the pass is left (inclusive), so the
        new variant's snapshot is ready when the next pass begins. */
    static constexpr double switchWindowMinMs = 140.0;
    static constexpr double switchWindowMaxMs = 450.0;

    VariantManager (OstrelEngine& owner, EngineHooks& engineHooks);
    ~VariantManager();

    //==============================================================================
    // Fields shared with the audio thread, the editor and the panels

    /** The target variant's state, built by ensureVariant and applied by the posted call of
        swapStateStage. Message thread. */
    juce::ValueTree stage { "Ostrel" };

    /** The slot whose state the stage holds; -1 when nothing is staged. */
    std::atomic<std::int8_t> stagedSlot { noSlot };

    /** The bank (0 .. 7) the variants panel shows when the user picked another bank than the
        live variant's; -1 to show the live variant's bank. */
    std::atomic<std::int8_t> viewedBank { noSlot };

    /** The slot of variants/"current", as of the last refreshSlots. */
    std::atomic<std::int8_t> currentSlot { 0 };

    /** Per slot, the number of children of its stored state, as of the last refreshSlots. */
    std::array<std::atomic<std::int32_t>, slotCount> slotSizes {};

    /** How many times a slot was written from the live parts (a walk of the whole pattern, and
        copies of what differs). A switch between patterns whose parts pair off moves the parts
        instead. Message thread; read by tests. */
    int slotsStoredFromParts = 0;

    /** A slot the audio thread queued that the message thread has not shown as "future" yet. */
    std::atomic<std::int8_t> audioQueuedSlot { noSlot };

    /** The slot queued to become live; -1 when none. */
    std::atomic<std::int8_t> pendingSlot { noSlot };

    /** Set when a queued switch must happen at once instead of waiting for the end of the pass. */
    std::atomic<bool> switchNow { false };

    /** Set by the caller of switchTo when the switch is timed to the end of a pass; consumed by
        swapStateStage. */
    std::atomic<bool> deferPublish { false };

    OstrelEngine* engine = nullptr;

    /** True while switchTo runs; a nested call returns at once. Message thread. */
    bool switching = false;

    //==============================================================================
    // The PATTERN parameter as the slot selector (message thread)

    /** The "value" of the tree's PATTERN node as an integer; -1 when the node or its value is
        missing, not a finite number, or outside 0 .. 127. */
    static int patternSlot (const juce::ValueTree& state);

    /** Sets the PATTERN node's "value" without undo, creating the node (appended) when the tree
        has none. Slots outside 0 .. 127 do nothing. */
    static void setPatternSlot (juce::ValueTree state, int slot);

    /** Sets the PATTERN parameter through the engine's parameter state, with its undo manager.
        Slots outside 0 .. 127 do nothing. */
    void setPatternParameter (int slot);

    /** True for a child of the root that stays with the live tree whatever pattern plays (the
        stored patterns, the ledger, the sounds, the instance's bond settings): a switch keeps it. */
    static bool staysWithLiveTree (const juce::ValueTree& child);

    /** The same properties in the same order with values of the same kind: what the one writes,
        the other writes byte for byte. */
    static bool propertiesMatchExactly (const juce::ValueTree& a, const juce::ValueTree& b);

    /** propertiesMatchExactly for two whole trees, with the same types and the same children in
        the same order. */
    static bool treesMatchExactly (const juce::ValueTree& a, const juce::ValueTree& b);

    /** For reading a saved state of this build's schema: true for the stored slot of the playing
        variant (the slot "current" names, under the root's "variants"). A whole-state apply
        refreshes that slot from the playing parts, so what a saved text holds of its children
        is never used: on a dense state, building them on the reading thread was a third of a
        restore, so they are left out. */
    static bool isRefreshedFromLiveParts (const juce::ValueTree& parent, const juce::Identifier& type);

    //==============================================================================
    // The playing slot left to the parts (message thread, or any thread on a tree of its own)
    //
    // A load does not copy the parts into the playing slot: on a dense state the copy was a
    // quarter of a restore, and most restores never read the slot before the next save or switch
    // refreshes it anyway. The slot is left empty and marked as standing for the parts of the
    // root it belongs to, and is filled the first time something needs its nodes. The mark lives
    // in the tree, so it travels with the slot through undo, redo and copies of the state. Every
    // reader of a stored slot goes through these: a lookup by name sees an empty slot.

    /** The slot's stored tree under `variants` (invalid when there is none); a slot left to the
        parts is filled from them first, without undo. */
    static juce::ValueTree storedSlot (juce::ValueTree variants, int slot);

    /** Whether the slot holds a pattern, without filling a slot left to the parts. */
    static bool slotHolds (const juce::ValueTree& variants, int slot);

    /** The number of children the slot holds or, left to the parts, will hold. */
    static int storedSlotSize (const juce::ValueTree& variants, int slot);

    /** The type of the playing slot of `variants` when it is left to the parts; invalid otherwise.
        A save writes that slot as the parts it stands for. */
    static juce::Identifier playingSlotLeftToParts (const juce::ValueTree& variants);

    /** Fills every slot of `variants` left to the parts: before the slots are copied apart from
        the parts they stand for. */
    static void fillSlotsLeftToParts (juce::ValueTree variants);

    /** The load's store of the playing slot: leaves the label's slot to the live parts instead of
        copying them. */
    void leaveLiveSlotToParts (juce::String label);

    //==============================================================================
    // Store, stage, switch, copy (message thread)

    /** store: keeps the live children in the label's slot and returns false. Otherwise builds
        the stage from the label's slot and hands it on (returns true); false for an empty slot
        (initialised from the live pattern when create is set) or a label that names no slot.
        An empty label stands for the current one and is replaced by it. */
    bool ensureVariant (juce::String& label, bool store, bool create);

    /** Posts the apply of a filled stage as one asynchronous call. */
    void swapStateStage();

    /** Switches the live pattern to the label as the undo transaction "variant-switch". The
        label is replaced by the slot's own label, or by "A01" when the switch fell back to it. */
    void switchTo (juce::String& label, bool create);

    /** Copies one slot's stored state onto another as the undo transaction "variant-copy". A
        copy onto the live slot is applied at once, so the live pattern shows it. */
    void copyVariant (const juce::String& source, const juce::String& destination);

    /** Runs the apply a switch posted, if it has not run yet. */
    void applyStagedNow();

    /** The whole-state apply's merge for a switch that moves parts (set as the engine's
        partsExchange for the length of its apply): the parts the staged slot holds differently
        trade places with the live ones, the slot of the pattern that played is given the nodes
        that make it whole (moved, not copied) and the staged slot is left to the parts, all in one
        undoable step. Returns whether the live tree changed. Message thread. */
    bool exchangeParts();

    //==============================================================================
    // Slot table and markers (message thread)

    /** Reads currentSlot, viewedBank and slotSizes from the live "variants" child. */
    void refreshSlots();

    /** Before a tree is saved or copied: records in "future" the slot its PATTERN parameter asks
        for when that is not the current variant, and removes "future" when it is. No undo. */
    static void stampFuture (juce::ValueTree state);

    /** The same, read from the state and written into the given "variants" tree (the one a
        save writes in place of the state's own). */
    static void stampFuture (const juce::ValueTree& state, juce::ValueTree variants);

    //==============================================================================
    // Queueing and carrying out a switch

    /** A click in the variants panel or the variant combo box. Message thread. */
    void queueVariant (const juce::String& label);

    /** The PATTERN parameter moved (its plain value, the slot). Does nothing during a bulk
        change. Message thread. */
    void patternParameterChanged (float value);

    /** A state whose PATTERN names another slot than its "current" was repaired. Message thread. */
    void queueSlot (int slot);

    /** A program change or a held pattern key. Audio thread: lock-free, no allocation. Returns
        whether the slot was queued. */
    bool queueFromAudio (int slot) noexcept;

    /** The pass number changed. Audio thread: lock-free, no allocation. */
    void passChanged() noexcept;

    /** The engine's 60 Hz tick: shows a slot the audio thread queued, and carries out a queued
        switch when its moment has come. Runs with or without an editor. Message thread. */
    void tick();

    /** The engine's tick saw a pending snapshot adopted: the switch is audible now. Message thread. */
    void pendingSnapshotAdopted();

    /** A whole-tree step was undone (or redone): forgets what was queued or staged and reads
        the slot table again. Message thread. */
    void wholeTreeRestored();

    /** Forgets a switch that was queued or staged: the slot it asked for, its urgent flag and
        the stage. A whole state that replaces the live one leaves no switch of the old one
        behind. Message thread. */
    void cancelQueuedSwitch();

private:
    void applyStage (bool insideCallersTransaction);
    bool exchangeLinesUp (const juce::ValueTree& variants, int from, int to) const;
    void stageByCopy (juce::ValueTree variants, int from, int to);
    void performSwitchMarks (bool closing);
    void storeLive (juce::ValueTree variants, const juce::String& label);
    void takeLiveParts (juce::ValueTree& target) const;
    juce::String liveLabel() const;
    juce::ValueTree liveVariants (bool create);
    void setFuture (int slot);
    void removeFuture();

    EngineHooks& hooks;
    bool applying = false;
    bool stagedDeferred = false;
    /** One posted apply at a time: the stage holds only the latest switch anyway. */
    bool applyPosted = false;
    /** The posted apply found the host's call spent; the next tick with time left applies it. */
    bool applyWaiting = false;
    /** The staged switch ends on the playing slot: its apply keeps the live parts. */
    bool keepsLiveParts = false;
    /** The staged switch moves parts between the live tree and the slots instead of applying a
        copy of the target (its stage stays empty): on a dense state the copy and the refill of
        the playing slot held the main thread for a third of a second. */
    bool exchangesParts = false;
    /** The slot whose pattern the live parts held when the staged switch was asked for. */
    int exchangeFrom = noSlot;
    /** The live slot selector's value then, which the stored pattern keeps. */
    juce::var exchangeSelector;
    std::int64_t switchTransactionSerial = -1;

    class KnownParts;
    /** Which stored nodes an exchange found alike with the live parts, or differing, and nothing
        has changed since: a switch back need not compare them again. Shared with the exchange
        steps, whose undo and redo forget it. */
    std::shared_ptr<KnownParts> knownParts;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VariantManager)
    JUCE_DECLARE_NON_COPYABLE (VariantManager)
};
} // namespace Service
