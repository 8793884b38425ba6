#pragma once

// Property edits to many children of one node (the steps of a rhythm pattern, the steps of a
// deviation lane) made as one change. Written one property at a time, every write tells the
// listeners of the child and of all its ancestors and leaves one undo action, and undoing a
// removed property puts back every property after it again: for a whole voice that is thousands
// of notices each way. Here the edits go to copies of the children's properties; committing
// writes only the children whose properties changed, with the node out of its parent (as
// editDetached does), recorded as one action that puts back each child's properties exactly, in
// their order. The ancestors hear of the whole batch as the node's removal and re-insertion.
//
// Threads: whichever thread owns the tree (the message thread for the live state).

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace ostrel
{
class ChildPropertyBatch
{
public:
    /** Edits to `children`, which are children of `parent` (others are refused by edit). */
    ChildPropertyBatch (juce::ValueTree parent, std::vector<juce::ValueTree> children);

    /** The copy of child `index`'s properties to edit, without undo; the same copy each time. An
        index outside the list gives an invalid tree, which ignores writes. */
    juce::ValueTree edit (int index);

    int size() const noexcept { return (int) children.size(); }

    /** Writes every edited child whose properties now differ from the copy's, in one action with
        `undo` (none: written without undo); nothing at all when none differs. Returns how many
        children changed. The batch is spent: later edits start again from the children. */
    int commit (juce::UndoManager* undo);

private:
    juce::ValueTree parent;
    std::vector<juce::ValueTree> children;
    std::vector<juce::ValueTree> copies; // invalid until edited
};
} // namespace ostrel
