#pragma once

// Where a painter drew a text shortened, and what it said in full, so that hover help can show
// the whole text; plus the one way panels draw a label shortened word by word to its box.
//
// Threads: message thread only (a plain member of the component that paints).

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

namespace Gui
{
/** Spots {rectangle, full text} grouped under an integer key (a lane, a voice, a row, or -1), so
    that a painter can replace one group's spots when it repaints that group. */
class TextSpotCache
{
public:
    struct Spot
    {
        juce::Rectangle<int> area;
        juce::String text;
    };

    /** A map grown past this many keys is dropped whole when a new key is cleared: painters
        keyed by something unbounded cannot make it grow for ever. */
    static constexpr size_t maxKeys = 512;

    /** Makes the key's list exist and be empty. */
    void clearKey (int key);

    /** Appends a spot under the key; an empty text or an empty area records nothing. */
    void add (juce::Rectangle<int> area, const juce::String& text, int key);

    /** Every text recorded under the key, in recording order, one a line; empty when absent. */
    juce::String textFor (int key) const;

    /** The first spot under the key that contains the point; an empty text when none does. */
    Spot textAt (int key, juce::Point<int> point) const;

    /** Draws the text in the box with the context's font, with an ellipsis when the box is
        narrower than the text, and then records the box with the full text under key -1. */
    void drawText (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height,
                   juce::Justification justification);

    size_t keyCount() const noexcept { return spots.size(); }
    void clear() noexcept { spots.clear(); }

private:
    std::map<int, std::vector<Spot>> spots;
};

/** Draws the text shortened word by word to the area's width with the context's current font. */
void drawTextAbbreviated (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                          juce::Justification justification);
} // namespace Gui
