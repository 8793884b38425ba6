#pragma once

// Loading state fixtures and reading single values out of a state tree by a short path.

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace upgradetest
{
inline juce::File fixtureFile (const juce::String& name)
{
    return juce::File (OSTREL_SOURCE_DIR).getChildFile ("tests/Service/State/Upgrade/fixtures").getChildFile (name);
}

/** The fixture as the state reader would see it: every attribute read back as text. */
inline juce::ValueTree loadFixture (const juce::String& name)
{
    const auto xml = juce::parseXML (fixtureFile (name));

    if (xml == nullptr)
    {
        ADD_FAILURE() << "cannot read fixture " << name;
        return {};
    }

    return juce::ValueTree::fromXml (*xml);
}

inline juce::ValueTree parseState (const char* xmlText)
{
    const auto xml = juce::parseXML (juce::String (xmlText));

    if (xml == nullptr)
    {
        ADD_FAILURE() << "cannot parse " << xmlText;
        return {};
    }

    return juce::ValueTree::fromXml (*xml);
}

inline const char* absent = "<absent>";
inline const char* none = "<none>";

inline juce::String typeTagOf (const juce::var& v)
{
    if (v.isVoid()) return "void";
    if (v.isInt()) return "int";
    if (v.isInt64()) return "int64";
    if (v.isDouble()) return "double";
    if (v.isBool()) return "bool";
    if (v.isString()) return "string";
    return "other";
}

/** Follows a path from the root and reads what its end names.

    Segments, separated by '/':  "type" the first child of that type; "type[n]" its n-th child
    of that type; "[n]" the n-th child of any type; "{ID}" the first child whose "id" is ID;
    "(key=value)" the first child whose property key reads as that text.
    The path ends in one of:  "@prop" the property as text (absent when missing); "$prop" the
    type of its stored value; "#type" the number of children of that type; "#" the number of
    children; "!" the tree's type; nothing, to ask whether the tree exists ("<none>" or "ok"). */
inline juce::String probe (const juce::ValueTree& root, const juce::String& path)
{
    auto rest = path;
    juce::String terminal;

    if (const auto end = rest.lastIndexOfAnyOf ("@$#!"); end >= 0 && rest.indexOfChar (end, '/') < 0)
    {
        terminal = rest.substring (end);
        rest = rest.substring (0, end);
    }

    auto tree = root;

    for (const auto& segment : juce::StringArray::fromTokens (rest, "/", ""))
    {
        if (segment.isEmpty() || ! tree.isValid())
            continue;

        if (segment.startsWithChar ('{'))
        {
            tree = tree.getChildWithProperty ("id", segment.substring (1, segment.length() - 1));
        }
        else if (segment.startsWithChar ('('))
        {
            const auto inner = segment.substring (1, segment.length() - 1);
            const juce::Identifier key (inner.upToFirstOccurrenceOf ("=", false, false));
            const auto wanted = inner.fromFirstOccurrenceOf ("=", false, false);
            juce::ValueTree found;

            for (const auto& child : tree)
                if (child.hasProperty (key) && child[key].toString() == wanted)
                {
                    found = child;
                    break;
                }

            tree = found;
        }
        else if (segment.endsWithChar (']'))
        {
            const auto type = segment.upToFirstOccurrenceOf ("[", false, false);
            const auto n = segment.fromFirstOccurrenceOf ("[", false, false).dropLastCharacters (1).getIntValue();
            juce::ValueTree found;
            int seen = 0;

            for (const auto& child : tree)
                if ((type.isEmpty() || child.getType().toString() == type) && seen++ == n)
                {
                    found = child;
                    break;
                }

            tree = found;
        }
        else
        {
            tree = tree.getChildWithName (juce::Identifier (segment));
        }
    }

    if (! tree.isValid())
        return none;

    if (terminal.isEmpty())
        return "ok";

    const auto name = terminal.substring (1);

    switch (terminal[0])
    {
        case '@':
            return tree.hasProperty (name) ? tree[juce::Identifier (name)].toString() : juce::String (absent);
        case '$':
            return tree.hasProperty (name) ? typeTagOf (tree[juce::Identifier (name)]) : juce::String (absent);
        case '#':
        {
            int count = 0;

            for (const auto& child : tree)
                if (name.isEmpty() || child.getType().toString() == name)
                    ++count;

            return juce::String (count);
        }
        case '!':
            return tree.getType().toString();
        default:
            return "<bad path>";
    }
}

struct Expect
{
    const char* path;
    const char* value;
};

inline void expectAll (const juce::ValueTree& tree, const std::vector<Expect>& expectations)
{
    for (const auto& e : expectations)
        EXPECT_EQ (probe (tree, e.path), juce::String (e.value)) << "at " << e.path;
}
} // namespace upgradetest

namespace upgradetest
{
/** Where two trees first differ ("" when they are the same). Doubles compare exactly, a NaN
    equal to a NaN: juce::var's comparison finds no infinity or NaN equal to itself. */
inline juce::String firstDifference (const juce::ValueTree& a, const juce::ValueTree& b, const juce::String& at = "/")
{
    if (a.getType() != b.getType())
        return at + " type " + a.getType().toString() + " vs " + b.getType().toString();

    if (a.getNumProperties() != b.getNumProperties())
        return at + " property count";

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);

        if (! b.hasProperty (name))
            return at + "@" + name.toString() + " missing";

        const auto& x = a[name];
        const auto& y = b[name];
        const auto sameDouble = x.isDouble() && y.isDouble()
                             && (static_cast<double> (x) == static_cast<double> (y)
                                 || (std::isnan (static_cast<double> (x)) && std::isnan (static_cast<double> (y))));

        if (! sameDouble && ! x.equalsWithSameType (y))
            return at + "@" + name.toString() + " " + x.toString() + " vs " + y.toString();
    }

    if (a.getNumChildren() != b.getNumChildren())
        return at + " child count " + juce::String (a.getNumChildren()) + " vs " + juce::String (b.getNumChildren());

    for (int i = 0; i < a.getNumChildren(); ++i)
        if (auto d = firstDifference (a.getChild (i), b.getChild (i), at + "[" + juce::String (i) + "]" + a.getChild (i).getType().toString() + "/"); d.isNotEmpty())
            return d;

    return {};
}

inline bool sameTree (const juce::ValueTree& a, const juce::ValueTree& b)
{
    return firstDifference (a, b).isEmpty();
}
} // namespace upgradetest
