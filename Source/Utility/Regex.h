#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{
/** Every match of the regular expression in the text, in order from its start; empty when
    nothing matches or the pattern does not compile. The standard library's engine recurses once
    per repetition it matches, so a caller hands it only texts of bounded length (a repeated
    pattern over a text of a few hundred thousand characters overflows the stack). */
juce::StringArray regexMatches (const juce::String& pattern, const juce::String& text);
} // namespace ostrel
