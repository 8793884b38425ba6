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

#include "Utility/UndoTransactions.h"

#include <juce_data_structures/juce_data_structures.h>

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

/** Makes the node's children exactly these, in this order, without undo; the children both
    lists begin with stay as they are. */
inline void setChildren (juce::ValueTree node, const std::vector<juce::ValueTree>& children)
{
    size_t common = 0;
    while (common < children.size() && (int) common < node.getNumChildren() && node.getChild ((int) common) == children[common])
        ++common;

    while (node.getNumChildren() > (int) common)
        node.removeChild (node.getNumChildren() - 1, nullptr);

    for (size_t i = common; i < children.size(); ++i)
        node.appendChild (children[i], nullptr);
}

/** Gives the node these children with the node out of its parent, as editDetached does. With an
    undo manager the change of children is one action, however many children come or go (one
    per child would leave thousands to record and to replay for a long lane); its undo puts back
    the very nodes the node held before. */
inline void replaceChildrenDetached (juce::ValueTree node, std::vector<juce::ValueTree> children, juce::UndoManager* undo)
{
    editDetached (node, undo, [&children, undo] (juce::ValueTree& detached)
    {
        if (undo == nullptr)
        {
            setChildren (detached, children);
            return;
        }

        std::vector<juce::ValueTree> before;
        before.reserve ((size_t) detached.getNumChildren());
        for (const auto& child : detached)
            before.push_back (child);

        undo->perform (new CallbackAction ([detached, after = std::move (children)] { setChildren (detached, after); },
                                           [detached, before = std::move (before)] { setChildren (detached, before); }));
    });
}
} // namespace ostrel
