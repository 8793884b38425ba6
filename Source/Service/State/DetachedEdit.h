#pragma once

// Many child changes to one node made while the node is out of the tree. Every child added or
// removed tells the listeners of the node and of all its ancestors; with thousands of bound
// values on the way up to the root, that is most of what resizing a long lane costs. Out of the
// tree, each change reaches only the node's own listeners, and the ancestors hear of the whole
// batch as one removal and one re-insertion at the same place. The node keeps its identity, so
// values bound to it and to its children stay attached. With an undo manager the removal and the
// re-insertion are part of the caller's transaction, and undoing it gives back the same tree.
//
// Threads: whichever thread owns the tree (the message thread for the live state).

#include "Utility/TreeRelease.h"
#include "Utility/UndoTransactions.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <vector>

namespace ostrel
{
/** Runs edit (node) with node taken out of its parent, then puts node back where it was. A node
    without a parent is edited in place. */
template <typename Edit>
void editDetached (juce::ValueTree node, juce::UndoManager* undo, Edit&& edit)
{
    auto parent = node.getParent();

    if (! parent.isValid())
    {
        edit (node);
        return;
    }

    const int index = parent.indexOf (node);
    parent.removeChild (index, undo);
    edit (node);
    parent.addChild (node, index, undo);
}

/** Makes the node's children from place `keep` on exactly `tail`, without undo; the children
    before it are not touched. */
inline void setChildrenFrom (juce::ValueTree node, int keep, const std::vector<juce::ValueTree>& tail)
{
    for (int i = node.getNumChildren(); --i >= keep;)
        node.removeChild (i, nullptr);

    for (const auto& child : tail)
        node.appendChild (child, nullptr);
}

/** The children of a node from place `keep` on replaced as one undoable action. The children it
    takes out are held only while they are out: undone, it holds none of them, so dropping it from
    the redo list later visits none of the thousands of steps a long lane gives back. What it
    alone holds when the history drops it (the children it took out, or once undone the ones it
    gave) is freed on the release worker, when there is one. */
class TailReplaceAction final : public juce::UndoableAction
{
public:
    TailReplaceAction (juce::ValueTree nodeToChange, int keepChildren, std::vector<juce::ValueTree> newTail,
                       BackgroundWorker* releaseWorker)
        : node (std::move (nodeToChange)), keep (keepChildren), after (std::move (newTail)), worker (releaseWorker)
    {
    }

    ~TailReplaceAction() override
    {
        Utility::releaseTreesInBackground (std::move (before), worker);
        Utility::releaseTreesInBackground (std::move (after), worker);
    }

    bool perform() override
    {
        const int count = node.getNumChildren();
        before.clear();
        before.reserve ((size_t) std::max (count - keep, 0));
        for (int i = keep; i < count; ++i)
            before.emplace_back (ChildAt { node, i });

        setChildrenFrom (node, keep, after);
        return true;
    }

    bool undo() override
    {
        setChildrenFrom (node, keep, before);
        before.clear();
        return true;
    }

    int getSizeInUnits() override { return 10 + (int) (after.size() + before.size()); }

private:
    /** Child `index` of the node, made straight into the place that holds it: a handle moved
        from a temporary would look itself up in the child's listener set, once per child of a
        long lane. */
    struct ChildAt
    {
        const juce::ValueTree& parent;
        int index;

        operator juce::ValueTree() const { return parent.getChild (index); }
    };

    juce::ValueTree node;
    int keep = 0;
    std::vector<juce::ValueTree> after, before;
    BackgroundWorker* worker = nullptr;
};

/** Keeps the node's first `keep` children and makes the rest `tail`, with the node out of its
    parent, as editDetached does. With an undo manager the change is one action, however many
    children come or go (one per child would leave thousands to record and to replay for a long
    lane); its undo puts back the very nodes the node held before. Only the children from `keep`
    on are visited, so growing or cutting a long lane costs what it changes. */
inline void replaceTailDetached (juce::ValueTree node, int keep, std::vector<juce::ValueTree> tail, juce::UndoManager* undo)
{
    keep = std::clamp (keep, 0, node.getNumChildren());
    if (keep == node.getNumChildren() && tail.empty())
        return;

    editDetached (node, undo, [keep, &tail, undo] (juce::ValueTree& detached)
    {
        if (undo == nullptr)
            setChildrenFrom (detached, keep, tail);
        else
            undo->perform (new TailReplaceAction (detached, keep, std::move (tail), releaseWorkerOf (undo)));
    });
}

/** Gives the node these children, as replaceTailDetached does for the part after the children
    both lists begin with. */
inline void replaceChildrenDetached (juce::ValueTree node, std::vector<juce::ValueTree> children, juce::UndoManager* undo)
{
    size_t common = 0;
    while (common < children.size() && (int) common < node.getNumChildren() && node.getChild ((int) common) == children[common])
        ++common;

    children.erase (children.begin(), children.begin() + (std::ptrdiff_t) common);
    replaceTailDetached (node, (int) common, std::move (children), undo);
}
} // namespace ostrel
