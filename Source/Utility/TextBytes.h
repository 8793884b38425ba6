#pragma once

// Texts compared by their UTF-8 bytes. For the valid UTF-8 that every juce::String holds, these
// give the answers of juce::String's ==, startsWith and endsWith, without decoding a character
// at a time: the tree listener and the attribution of edits compare names this way for every
// property an edit changes, thousands of times in one command.

#include <juce_core/juce_core.h>

#include <cstring>

namespace ostrel::textbytes
{
inline const char* of (const juce::String& text) noexcept { return text.getCharPointer().getAddress(); }

/** Most names compared differ in their first byte, which is looked at before the call. */
inline bool equal (const juce::String& a, const char* b) noexcept { return *of (a) == *b && std::strcmp (of (a), b) == 0; }

/** Texts that share their storage (copies of one string, an identifier's name) are equal at once. */
inline bool equal (const juce::String& a, const juce::String& b) noexcept { return of (a) == of (b) || equal (a, of (b)); }

inline bool startsWith (const juce::String& text, const char* prefix) noexcept
{
    return std::strncmp (of (text), prefix, std::strlen (prefix)) == 0;
}

inline bool endsWith (const juce::String& text, const char* suffix) noexcept
{
    const auto length = std::strlen (of (text));
    const auto suffixLength = std::strlen (suffix);
    return length >= suffixLength && std::memcmp (of (text) + length - suffixLength, suffix, suffixLength) == 0;
}
} // namespace ostrel::textbytes
