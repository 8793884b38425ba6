#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{
/** Every match of the regular expression in the text, in order from its start; empty when
    nothing matches or the pattern does not compile. */
juce::StringArray regexMatches (const juce::String& pattern, const juce::String& text);
} // namespace ostrel
