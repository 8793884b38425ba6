#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Gui
{
/** The three highlight ellipses that make a LED or a square mark look glossy. */
void paintGlossHighlights (juce::Graphics&, juce::Colour colour, float x, float y, float width, float height);

/** A circular glossy LED in the box; lit adds a darker core with a bright crescent. Nothing for an empty box. */
void paintLed (juce::Graphics&, juce::Colour colour, bool lit, float x, float y, float width, float height);
} // namespace Gui
