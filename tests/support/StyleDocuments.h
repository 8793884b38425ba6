#pragma once

// What the style-driven tests share: JSON written inline in a test, the factory resources, and
// the walk over a parsed document that the fuzz tests mutate.

#include "Utility/JsonProperty.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <vector>

namespace styletest
{
/** Parses JSON written in a test; single quotes stand for double quotes to keep the texts readable. */
inline juce::var json (const juce::String& text)
{
    auto parsed = juce::JSON::fromString (text.replaceCharacter ('\'', '"'));
    jassert (! parsed.isVoid());
    return parsed;
}

inline juce::File resourcesFolder()
{
    if (auto* dir = std::getenv ("OSTREL_RESOURCES_DIR"))
        return juce::File (dir);

    return juce::File (OSTREL_SOURCE_DIR).getChildFile ("Resources");
}

/** Every value inside a document, as writable pointers (objects and arrays included). */
inline void collect (juce::var& value, std::vector<juce::var*>& nodes, int depth)
{
    nodes.push_back (&value);

    if (depth > 12)
        return;

    if (auto* object = value.getDynamicObject())
    {
        auto& properties = object->getProperties();

        for (int i = 0; i < properties.size(); ++i)
            collect (*properties.getVarPointerAt (i), nodes, depth + 1);
    }
    else if (auto* array = value.getArray())
    {
        for (auto& element : *array)
            collect (element, nodes, depth + 1);
    }
}

/** The property names of a document's member object ("rules", "roles" ...). */
inline juce::StringArray namesOf (const juce::var& document, const char* member)
{
    juce::StringArray names;

    if (auto* object = Utility::findProperty (document, member); object != nullptr && object->getDynamicObject() != nullptr)
        for (auto& property : object->getDynamicObject()->getProperties())
            names.add (property.name.toString());

    return names;
}
} // namespace styletest
