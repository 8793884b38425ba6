#pragma once

// The one measure of text width in the GUI: every width that decides a layout, a shortened label
// or a fitted text goes through here, so that two panels measuring the same text in the same font
// always agree.
//
// Threads: message thread (fonts and typefaces are not shared across threads here).

#include <juce_graphics/juce_graphics.h>

namespace ostrel
{
/** The advance width of the text laid out on one line in the font, whitespace included. */
float textWidth (const juce::Font& font, const juce::String& text);
} // namespace ostrel
