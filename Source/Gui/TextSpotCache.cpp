#include "Gui/TextSpotCache.h"

#include "Style/Abbreviation.h"
#include "Style/TextMeasure.h"

namespace Gui
{
void TextSpotCache::clearKey (int key)
{
    auto found = spots.find (key);

    if (found != spots.end())
    {
        found->second.clear();
        return;
    }

    if (spots.size() >= maxKeys)
        spots.clear();

    spots.emplace (key, std::vector<Spot> {});
}

void TextSpotCache::add (juce::Rectangle<int> area, const juce::String& text, int key)
{
    if (text.isEmpty() || area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    spots[key].push_back ({ area, text });
}

juce::String TextSpotCache::textFor (int key) const
{
    const auto found = spots.find (key);

    if (found == spots.end())
        return {};

    juce::StringArray lines;

    for (const auto& spot : found->second)
        lines.add (spot.text);

    return lines.joinIntoString ("\n");
}

TextSpotCache::Spot TextSpotCache::textAt (int key, juce::Point<int> point) const
{
    const auto found = spots.find (key);

    if (found != spots.end())
        for (const auto& spot : found->second)
            if (spot.area.contains (point))
                return spot;

    return {};
}

void TextSpotCache::drawText (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height,
                              juce::Justification justification)
{
    if (text.isEmpty() || width <= 0 || height <= 0)
        return;

    const auto cut = ostrel::textWidth (g.getCurrentFont(), text) > (float) width;
    g.drawText (text, x, y, width, height, justification, true);

    if (cut)
        add ({ x, y, width, height }, text, -1);
}

void drawTextAbbreviated (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                          juce::Justification justification)
{
    if (area.getWidth() < 1 || area.getHeight() < 1)
        return;

    const auto font = g.getCurrentFont();
    const auto width = (float) area.getWidth();
    const auto shown = ostrel::abbreviateToFit (
        text, [&] (const juce::String& form) { return ostrel::textWidth (font, form) <= width; },
        ostrel::wordByWord);

    ostrel::drawFittedText (g, shown, area, justification);
}
} // namespace Gui
