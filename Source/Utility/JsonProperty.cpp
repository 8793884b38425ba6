#include "Utility/JsonProperty.h"

namespace Utility
{
const juce::var* findProperty (const juce::var& value, juce::StringRef name) noexcept
{
    if (name.isEmpty())
        return nullptr;

    auto* object = value.getDynamicObject();

    if (object == nullptr)
        return nullptr;

    for (auto& member : object->getProperties())
        if (member.name == name)
            return member.value.isMethod() ? nullptr : &member.value;

    return nullptr;
}

bool isNumber (const juce::var& value) noexcept
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

double numberOr (const juce::var& value, double fallback) noexcept
{
    return isNumber (value) ? static_cast<double> (value) : fallback;
}

double numberProperty (const juce::var& object, juce::StringRef name, double fallback) noexcept
{
    if (auto* member = findProperty (object, name))
        return numberOr (*member, fallback);

    return fallback;
}

int jsonNestingDepth (const juce::String& text) noexcept
{
    // Quotes, backslashes and brackets are single bytes in UTF-8 and never part of a longer
    // sequence, so the bytes can be scanned directly.
    int depth = 0, deepest = 0;
    char quote = 0;
    bool escaped = false;

    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = *p;

        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;

            continue;
        }

        // The parser also takes single-quoted strings, so both quote kinds open a literal.
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '{' || c == '[')
            deepest = juce::jmax (deepest, ++depth);
        else if ((c == '}' || c == ']') && depth > 0)
            --depth;
    }

    return deepest;
}

juce::var parseJsonWithLimits (const juce::String& text, int maxDepth, size_t maxBytes)
{
    if (text.getNumBytesAsUTF8() > maxBytes || jsonNestingDepth (text) > maxDepth)
        return {};

    return juce::JSON::parse (text);
}

juce::var readJsonFile (const juce::File& file, int maxDepth, juce::int64 maxBytes)
{
    if (! file.existsAsFile() || file.getSize() > maxBytes)
        return {};

    return parseJsonWithLimits (file.loadFileAsString(), maxDepth, (size_t) maxBytes);
}
void removeMember (juce::var& object, const juce::String& name)
{
    if (auto* o = object.getDynamicObject())
        for (auto& member : o->getProperties())
            if (member.name.toString() == name)
            {
                const auto identifier = member.name;
                o->removeProperty (identifier);
                return;
            }
}

} // namespace Utility
