#pragma once

// Texts compared by their UTF-8 bytes. For the valid UTF-8 that every juce::String holds, these
// give the answers of juce::String's ==, startsWith and endsWith, without decoding a character
// at a time: the tree listener and the attribution of edits compare names this way for every
// property an edit changes, thousands of times in one command. For the same reason `assign`
// leaves a string alone when it already holds the very text it is given.

#include <juce_core/juce_core.h>

#include <cstring>

namespace ostrel::textbytes
{
inline const char* of (const juce::String& text) noexcept { return text.getCharPointer().getAddress(); }

/** An identifier's name, in the pooled storage that every copy of its text shares. */
inline const char* of (const juce::Identifier& name) noexcept { return name.getCharPointer().getAddress(); }

/** Most names compared differ in their first byte, which is looked at before the call. */
inline bool equal (const char* a, const char* b) noexcept { return *a == *b && std::strcmp (a, b) == 0; }
inline bool equal (const juce::String& a, const char* b) noexcept { return equal (of (a), b); }

/** Texts that share their storage (copies of one string, an identifier's name) are equal at once. */
inline bool equal (const juce::String& a, const juce::String& b) noexcept { return of (a) == of (b) || equal (a, of (b)); }
inline bool equal (const juce::String& a, const juce::Identifier& b) noexcept { return of (a) == of (b) || equal (a, of (b)); }

inline bool startsWith (const char* text, const char* prefix) noexcept
{
    return std::strncmp (text, prefix, std::strlen (prefix)) == 0;
}

inline bool startsWith (const juce::String& text, const char* prefix) noexcept { return startsWith (of (text), prefix); }
inline bool startsWith (const juce::Identifier& name, const char* prefix) noexcept { return startsWith (of (name), prefix); }

inline bool endsWith (const juce::String& text, const char* suffix) noexcept
{
    const auto length = std::strlen (of (text));
    const auto suffixLength = std::strlen (suffix);
    return length >= suffixLength && std::memcmp (of (text) + length - suffixLength, suffix, suffixLength) == 0;
}

/** `to = from`, unless the two already share their storage: an assignment changes two use
    counts and swaps a pointer atomically, even to the text it holds. */
inline void assign (juce::String& to, const juce::String& from) noexcept
{
    if (of (to) != of (from))
        to = from;
}

/** `to = name.toString()`, unless `to` already holds the name's pooled text. */
inline void assign (juce::String& to, const juce::Identifier& name)
{
    if (of (to) != of (name))
        to = name.toString();
}
} // namespace ostrel::textbytes
