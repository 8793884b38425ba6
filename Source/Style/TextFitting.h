#pragma once

// Fitting text to lines and boxes: shortening a text until it wraps into a number of lines,
// recording the full text on a component whose shown text was shortened (hover help shows it),
// the widths toolbar items need for their labels, and the box of an icon drawn before a text.
//
// Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace ostrel
{
/** The first form of the text's word ladder whose words wrap greedily into at most `lines`
    lines of `width`, no word wider than the width; the shortest form when none does. */
juce::String abbreviateToLines (const juce::Font& font, const juce::String& text, float width, int lines);

/** The text broken into lines no wider than the room, word by word, each line as full as it
    will go (a word wider than the room keeps a line of its own). Line breaks of the text stay. */
juce::String wrappedToWidth (const juce::String& text, const juce::Font& font, float room);

/** Keeps "ostrelFullText" on the component exactly while the shown text differs from a
    non-empty full text. */
void noteFullText (juce::Component& component, const juce::String& full, const juce::String& shown);
} // namespace ostrel

namespace ostrel::toolbar
{
/** Width a toolbar item needs to show its label whole under an icon, at the toolbar's depth. */
int labelledItemWidth (const juce::String& text, int height);

/** Width at which the look-and-feel's text-button drawing shows the text whole. */
int textButtonWidthFor (juce::LookAndFeel& lookAndFeel, juce::TextButton& button,
                        const juce::String& text, int height);

/** The font of a toolbar label under an icon for an item of that height. */
juce::Font labelFontForItemHeight (int height);
} // namespace ostrel::toolbar

namespace Gui
{
/** Draws the text into the box with the justification, at the starting height or, when it is too
    wide, at a smaller one found in at most four measures; nothing when it would go below 7 px or
    still does not fit. No ellipsis. The graphics context keeps its font. */
void drawTextShrunkToFit (juce::Graphics& g, const juce::String& text, juce::Justification justification, float x,
                          float y, float width, float height, float fontHeight);

/** As drawTextShrunkToFit, starting from the context's current font height. */
void drawTextShrunkToFitCurrentFont (juce::Graphics& g, const juce::String& text, juce::Justification justification,
                                     juce::Rectangle<float> area);

/** Height of the ink of the text's glyphs laid out on one line; 0 when nothing has an outline. */
float inkHeight (const juce::Font& font, const juce::String& text);

/** A square as tall as a capital letter that ends at textX, centred on the lower-case letters of
    a text centred vertically in the area, its side and top on whole device pixels. */
juce::Rectangle<float> inlineIconBox (const juce::Font& font, juce::Rectangle<int> area, float textX, float scale);
} // namespace Gui
