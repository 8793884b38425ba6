#pragma once

#include <juce_core/juce_core.h>

namespace Utility
{
/** The member `name` of the object that `value` holds, or nullptr when value holds no
    juce::DynamicObject, the name is empty, the member is absent or it holds a method.
    The pointer stays valid while the object is not changed. Names are compared as text, so
    a lookup never adds outside text to the global identifier pool. */
const juce::var* findProperty (const juce::var& value, juce::StringRef name) noexcept;

/** True for the three number kinds of a juce::var (int, int64, double); booleans and texts are
    never numbers. */
bool isNumber (const juce::var& value) noexcept;

/** The number that value holds, or the fallback for anything that is not a number. */
double numberOr (const juce::var& value, double fallback) noexcept;

/** numberOr of the member `name` of object (the fallback when it is absent). */
double numberProperty (const juce::var& object, juce::StringRef name, double fallback) noexcept;

/** Removes the named member of a juce::var that holds a juce::DynamicObject, if it has one. */
void removeMember (juce::var& object, const juce::String& name);

/** The deepest nesting of objects and arrays in a JSON text, counted outside string literals. */
int jsonNestingDepth (const juce::String& text) noexcept;

/** Parses a JSON document from outside the program. Text that is not JSON, that nests deeper
    than maxDepth or that is longer than maxBytes gives a void var: the JSON parser recurses
    once per level, so the depth is checked before it runs. */
juce::var parseJsonWithLimits (const juce::String& text, int maxDepth, size_t maxBytes);

/** Reads and parses a JSON file with parseJsonWithLimits; a missing, unreadable or oversized
    file gives a void var. */
juce::var readJsonFile (const juce::File& file, int maxDepth, juce::int64 maxBytes);
} // namespace Utility
