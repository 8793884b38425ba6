#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "TransactionLabels.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace ostrel
{
class BackgroundWorker;

/** The engine's undo manager. Every undoable tree write goes through it, and every user action
    names its transaction first with beginNamedTransaction, so the history shows what happened,
    when, and in which variant.

    Threads: the message thread runs everything here. transactionSerial is atomic because the
    parameter and knob-gesture listeners read it from any thread. */
class GestureUndoManager : public juce::UndoManager
{
public:
    GestureUndoManager() = default;
    ~GestureUndoManager() override = default;

    /** Written into every label as the current variant; may be empty. */
    VariantNameProvider currentVariantName;

    /** Counts transactions named (begun by name or adopted); 0 until the first one. */
    std::atomic<std::int64_t> transactionSerial { 0 };

    /** The name (first label field) of the transaction named last. */
    juce::String lastTransactionName;

    /** Stored undo units when the last transaction was named. */
    int unitsAtNaming = 0;

    /** Frees, off the message thread, what steps holding many detached nodes (the steps a
        length edit cuts from a long lane, the pattern a variant copy or paste replaces) let go of
        when the history drops them; null frees them where they are dropped. It must outlive the
        manager's steps. */
    BackgroundWorker* releaseWorker = nullptr;

    /** While above 0, beginNamedTransaction does nothing, so that the edit commands run by one
        larger operation stay in that operation's transaction. */
    int holdDepth = 0;

    /** A transaction a caller may extend instead of opening another (and when it last did);
        emptied whenever a transaction is named. */
    juce::String coalesceName;
    std::int64_t coalesceTimeMs = 0;

    /** Seals the transaction before and makes the next write open a new transaction labelled
        with this name and detail. Does nothing while holdDepth is above 0. */
    void beginNamedTransaction (const juce::String& name, const juce::String& detail);

    /** Completes the label of the newest transaction with its action count and the units it
        added; an unlabelled one is labelled "global-edit" with its old name as detail first.
        Does nothing while a new transaction is pending or when the label is already sealed. */
    void sealPendingTransaction();

    /** Gives the newest transaction, when it was opened without a label, the label of this
        name and detail, and counts it as named. Returns false, changing nothing, when a new
        transaction is pending, there is no newest transaction with an action, or it already
        has a label. */
    bool adoptUnnamedTransaction (const juce::String& name, const juce::String& detail);

    /** Replaces the value list of the newest transaction's label. Returns false, changing
        nothing, when a new transaction is pending, the newest transaction holds no action, or
        its name is not a label. */
    bool replaceNewestTransactionValues (const juce::StringArray& values);

    /** True when writes would join the newest transaction: no new transaction is pending and the
        newest one holds at least one action. */
    bool hasOpenTransaction() const;

    /** True when a transaction begun with a label waits for its first write. */
    bool namedTransactionPending() const;

    /** True when the newest transaction is open and its label carries no counts yet. */
    bool newestTransactionIsUnsealed() const;

    /** Empties the history. Unlike clearUndoHistory alone, the next write then opens a fresh
        unnamed transaction rather than one carrying the label begun before the clear. */
    void clearHistory();

    /** Puts the transaction just undone out of redo's reach, as if it had never been made: for
        what the program shows and takes back itself. The base cannot drop a transaction that redo
        can reach, so it stays stored as the last one redo would reach, and the redo queries below
        leave it out until the next named edit discards it. Does nothing when nothing can be redone. */
    void withdrawUndone();

    /** The base's redo queries, without a withdrawn transaction. Everything that offers or runs a
        redo asks these. */
    bool canRedo() const;
    bool redo();
    juce::String getRedoDescription() const;
    juce::StringArray getRedoDescriptions() const;

    /** Holds beginNamedTransaction back for its lifetime (raises holdDepth, lowers it on every
        way out). */
    class ScopedHold
    {
    public:
        explicit ScopedHold (GestureUndoManager& managerToHold) : manager (managerToHold) { ++manager.holdDepth; }
        ~ScopedHold() { --manager.holdDepth; }

    private:
        GestureUndoManager& manager;
        JUCE_DECLARE_NON_COPYABLE (ScopedHold)
    };

private:
    void nameTransaction (const juce::String& name);

    /** The withdrawn transaction's label, and the naming serial when it was withdrawn; it is out
        of reach while it is still the last transaction redo would reach and nothing was named since. */
    juce::String withdrawnLabel;
    std::int64_t withdrawnSerial = -1;
    bool lastRedoWithdrawn() const;

    JUCE_DECLARE_NON_COPYABLE (GestureUndoManager)
};

/** The release worker of the engine's undo manager; null for any other manager, or none. */
BackgroundWorker* releaseWorkerOf (juce::UndoManager* undo);

/** An undoable action made of two callbacks; an unset callback does nothing. The manager keeps
    the action in every case. */
class CallbackAction : public juce::UndoableAction
{
public:
    CallbackAction (std::function<void()> performFn, std::function<void()> undoFn)
        : performCallback (std::move (performFn)), undoCallback (std::move (undoFn))
    {
    }

    std::function<void()> performCallback;
    std::function<void()> undoCallback;

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return sizeInUnits; }

    static constexpr int sizeInUnits = 16;
};

/** Clears the undo history once, shortly after a whole state was loaded without undo, so that
    steps recorded by the load's asynchronous reactions go too. Message thread. */
class DelayedClearUndoHistory : private juce::Timer
{
public:
    explicit DelayedClearUndoHistory (GestureUndoManager& managerToClear) : manager (managerToClear) {}
    ~DelayedClearUndoHistory() override { stopTimer(); }

    /** Starts, or restarts, the delay. */
    void start() { startTimer (delayMs); }
    bool isPending() const { return isTimerRunning(); }

    static constexpr int delayMs = 100;

private:
    void timerCallback() override;

    GestureUndoManager& manager;
    JUCE_DECLARE_NON_COPYABLE (DelayedClearUndoHistory)
};
} // namespace ostrel
