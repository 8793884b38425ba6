#pragma once

// Shortening labels word by word instead of cutting them with an ellipsis: ladders of ever
// shorter forms of a text, picking the first form that passes a test (usually a width), a cache
// for paint code that asks the same question many times a second, and drawing a text squeezed
// and only then cut into a box.
//
// Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>

namespace Gui
{
/** Length of the word's numeric suffix: from the end, closing ")" and "]", then digits (a "."
    counts when a digit precedes it). Shortening never touches it. */
int numericSuffixLength (const juce::String& word);

/** The word's next shorter form (one character of its stem removed), or the word itself when
    its stem has 2 characters or fewer. */
juce::String addWordAbbreviations (const juce::String& word);

/** The toolbar's ladder: the text, then forms in which the longest word is shortened first
    (its first step drops its inner vowels at once; "previous" becomes "prev"). */
juce::StringArray abbreviationLadder (const juce::String& text);
} // namespace Gui

namespace ostrel
{
enum Vocabulary : int
{
    wordByWord = 0,   // the plain word-by-word ladder
    halfWords = 1,    // the same, but no word loses more than half of its letters
    toolbarLadder = 2 // the toolbar's own ladder
};

/** Ordered map from a question (text, font, width, vocabulary) to its answer, owned by the
    component that paints; bounded at 512 entries. */
using AbbreviationCache = std::map<juce::String, juce::String>;

/** The text followed by ever shorter forms, full text first. */
juce::StringArray abbreviationLadder (const juce::String& text, int vocabulary);

/** The first form of the ladder that the test accepts, else the shortest; the text unchanged
    when no test is given. */
juce::String abbreviateToFit (const juce::String& text,
                              const std::function<bool (const juce::String&)>& fits,
                              int vocabulary);

/** The first form of the ladder whose width in the font is at most the width. */
juce::String abbreviateToWidth (const juce::Font& font, const juce::String& text, float width, int vocabulary);

/** As abbreviateToWidth, answered from the caller's cache when asked before. */
juce::String abbreviateToWidthCached (AbbreviationCache& cache, const juce::Font& font,
                                      const juce::String& text, float width, int vocabulary);

/** Draws the text in the area with the context's font and colour: whole when it fits, else
    squeezed horizontally down to 70 %, and only then cut at the end (no ellipsis). Leaves the
    context's font as it found it. */
void drawFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                     juce::Justification justification);
void drawFittedText (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height,
                     juce::Justification justification);
} // namespace ostrel
