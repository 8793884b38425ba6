#pragma once

// What the playing variant's stored slot must hold after a whole state enters the engine: a copy
// of the playing parts (every child of the state but those that stay with the live tree).

#include <juce_data_structures/juce_data_structures.h>

namespace playingslot
{
/** The playing parts of a state, as the children of one tree. */
inline juce::ValueTree liveParts (const juce::ValueTree& state)
{
    juce::ValueTree parts ("parts");
    for (const auto& child : state)
        if (! child.hasType ("variants") && ! child.hasType ("ledger") && ! child.hasType ("sounds")
            && ! child.hasType ("unifiedLocal"))
            parts.appendChild (child.createCopy(), nullptr);
    return parts;
}

/** The two trees' children alike, one by one. */
inline bool sameChildren (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.getNumChildren() != b.getNumChildren())
        return false;
    for (int i = 0; i < a.getNumChildren(); ++i)
        if (! a.getChild (i).isEquivalentTo (b.getChild (i)))
            return false;
    return true;
}
} // namespace playingslot
