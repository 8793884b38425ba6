#pragma once

// Letting go of a large value tree quickly. JUCE tells every node below a child that leaves its
// parent, and a node that dies lets each of its children leave in turn, so a tree that dies
// from its root visits each node once per level above it; on a dense state that is most of
// the time a restore spends freeing the state it replaces. Taken apart from the leaves up, each
// node leaves its parent with nothing below it.
//
// Threads: the thread that owns the tree (the message thread for the engine's state). The
// background form frees on a worker what no other handle can reach.

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace ostrel
{
class BackgroundWorker;
}

namespace Utility
{
/** Releases the caller's handle to a tree. When it was the last handle to the root, the nodes
    that nothing else holds are taken apart from the leaves up before they are freed; a node held
    elsewhere (a binding, an undo step, an editor) only leaves its parent, keeping everything
    below it, exactly as when the root dies by itself. A root held elsewhere is left alone. */
void releaseTree (juce::ValueTree&& tree);

/** As releaseTree, with the freeing done on the worker's thread. The nodes held elsewhere leave
    their parents here, on the caller's thread, before anything is handed over: what remains
    can then be reached by no other handle (not even through a held node's parent), so the worker
    is its only user. A job the worker drops at its destruction frees its tree there. */
void releaseTreeInBackground (juce::ValueTree&& tree, ostrel::BackgroundWorker& worker);

/** releaseTreeInBackground for many trees (leaves among them) in one job, leaving `trees` empty;
    without a worker, releaseTree for each. */
void releaseTreesInBackground (std::vector<juce::ValueTree>&& trees, ostrel::BackgroundWorker* worker);

/** One child joining (at an index) or leaving (from an index) a tree as an undoable step: the same
    changes, notices and size in the history as the step JUCE's appendChild, addChild and
    removeChild make with an undo manager. It differs in how it lets go of the child: a step the
    history drops (trimmed, cleared, or a redo given up) may hold the only handle to a large
    subtree, which JUCE would free from its top down on the calling thread, telling each node
    once per level above it that its parent went; this one releases it with
    releaseTreeInBackground on the worker, which must outlive the step.
    Threads: the thread that owns the tree, as the undo manager that holds the step. */
class ChildStep : public juce::UndoableAction
{
public:
    enum class Kind
    {
        add,
        remove
    };

    /** A step that adds the child at the index (the child count to append) or removes the child at
        the index (which the child must be). */
    ChildStep (Kind kind, juce::ValueTree parent, int index, juce::ValueTree child, ostrel::BackgroundWorker& worker);
    ~ChildStep() override;

    bool perform() override;
    bool undo() override;

    /** What JUCE's own child step counts, so that a history trims at the same point and the units
        it reports stay the same. */
    static constexpr int sizeInUnits = 32;
    int getSizeInUnits() override { return sizeInUnits; }

private:
    void add();
    void remove();

    const Kind kind;
    juce::ValueTree parent, child;
    const int index;
    ostrel::BackgroundWorker& worker;

    JUCE_DECLARE_NON_COPYABLE (ChildStep)
};

/** parent.removeAllChildren (undo): with an undo manager and a worker, each child leaves as a
    ChildStep, so that a history dropping the steps frees what only they held on the worker. */
void removeAllChildren (juce::ValueTree& parent, juce::UndoManager* undo, ostrel::BackgroundWorker* worker);

/** parent.appendChild (child, undo) for a child that has no parent: with an undo manager and a
    worker, as a ChildStep. */
void appendChild (juce::ValueTree& parent, const juce::ValueTree& child, juce::UndoManager* undo,
                  ostrel::BackgroundWorker* worker);
} // namespace Utility
