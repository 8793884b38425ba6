#pragma once

// Every match of a regular expression in a text, for recognising generated default names.
//
// Threads: any thread; it allocates, so not the audio or MIDI input threads.

#include <juce_core/juce_core.h>

namespace ostrel
{
/** Each match of the ECMAScript pattern in text, followed by its capture groups in order (a
    group that took no part gives an empty text). A pattern that does not compile, or a search
    the regular-expression library gives up on, gives an empty array. */
juce::StringArray regexMatches (const char* pattern, const juce::String& text);
} // namespace ostrel
