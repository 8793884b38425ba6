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

#include <juce_data_structures/juce_data_structures.h>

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
} // namespace ostrel
