#pragma once

#include <juce_core/juce_core.h>

namespace Utility
{
/** The text with its first character (one code point) upper-cased; the rest as it is. */
inline juce::String capitaliseFirst (const juce::String& text)
{
    if (text.isEmpty())
        return text;
    return juce::String::charToString (text[0]).toUpperCase() + text.substring (1);
}
} // namespace Utility
