#pragma once

// The drawn look of a lane chip and the font of a chip row.
//
// Threads: message thread (paint) only.

#include <juce_graphics/juce_graphics.h>

namespace Gui
{
/** The plain font of a chip row rowHeight high. */
juce::Font chipFont (int rowHeight);

/** Draws one chip in the area and returns the area left for its text. */
juce::Rectangle<float> paintChip (juce::Graphics&, int rowHeight, juce::Colour colour, juce::Colour accentColour,
                                  bool selected, bool hovered, juce::Rectangle<float> area, bool hidden, bool open);

/** The dot's side in a chip row rowHeight high, 0 when there is no room for one. */
float chipDotSize (int rowHeight) noexcept;
} // namespace Gui
