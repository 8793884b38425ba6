#pragma once

// What the playing variant's stored slot must hold after a whole state enters the engine: a copy
// of the playing parts (every child of the state but those that stay with the live tree).

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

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

/** Same types, properties in the same order with values of the same kind, same children: what a
    copy of the one is of the other, which isEquivalentTo (blind to the order of properties) is not
    enough to tell. */
inline ::testing::AssertionResult sameNodes (const juce::ValueTree& a, const juce::ValueTree& b, const juce::String& path = {})
{
    const auto here = path + "/" + a.getType().toString();
    if (a.getType() != b.getType() || a.getNumProperties() != b.getNumProperties() || a.getNumChildren() != b.getNumChildren())
        return ::testing::AssertionFailure() << "shape differs at " << here << " (" << b.getType().toString() << ")";

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);
        if (b.getPropertyName (i) != name || ! a[name].hasSameTypeAs (b[name]) || a[name] != b[name])
            return ::testing::AssertionFailure() << "property " << name.toString() << " differs at " << here;
    }

    for (int i = 0; i < a.getNumChildren(); ++i)
        if (auto result = sameNodes (a.getChild (i), b.getChild (i), here); ! result)
            return result;
    return ::testing::AssertionSuccess();
}
} // namespace playingslot
