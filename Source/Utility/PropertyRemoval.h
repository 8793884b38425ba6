#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace ostrel
{
/** Removes a property so that undo puts it back where it stood among the node's properties.

    ValueTree's own undoable removal sets the property again on undo, which appends it as the
    node's last property: the state then reads back the same but saves as different text. Here
    undo re-appends the properties that followed the removed one after setting it again, each
    taken off and set again to its own value at once, so listeners see every follower present
    with its value except in that moment. Redo removes it again.

    With no undo manager, or a property the node does not have, this is ValueTree's own
    removal. Message thread (it notifies the tree's listeners). */
void removePropertyInPlace (juce::ValueTree tree, const juce::Identifier& name, juce::UndoManager* undoManager);
} // namespace ostrel
