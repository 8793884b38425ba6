#include "Style/TextFitting.h"

#include "Ostrel.h"
#include "Style/Abbreviation.h"
#include "Style/TextMeasure.h"

#include <cmath>

namespace ostrel
{
juce::String wrappedToWidth (const juce::String& text, const juce::Font& font, float room)
{
    juce::StringArray lines;
    for (const auto& paragraph : juce::StringArray::fromLines (text))
    {
        juce::String line;
        for (const auto& word : juce::StringArray::fromTokens (paragraph, " ", {}))
        {
            if (word.isEmpty())
                continue;
            const auto longer = line.isEmpty() ? word : line + " " + word;
            if (line.isNotEmpty() && ostrel::textWidth (font, longer) > room)
            {
                lines.add (line);
                line = word;
            }
            else
            {
                line = longer;
            }
        }
        lines.add (line);
    }
    return lines.joinIntoString ("\n");
}

juce::String abbreviateToLines (const juce::Font& font, const juce::String& text, float width, int lines)
{
    const auto spaceWidth = textWidth (font, " ");

    return abbreviateToFit (text, [&] (const juce::String& candidate)
    {
        juce::StringArray words;
        words.addTokens (candidate, " ", "");
        words.removeEmptyStrings (true);

        if (words.isEmpty())
            return lines > 0;

        int count = 1;
        float lineWidth = 0.0f;

        for (const auto& word : words)
        {
            const auto w = textWidth (font, word);
            if (w > width)
                return false;

            if (lineWidth == 0.0f)
                lineWidth = w;
            else if (lineWidth + spaceWidth + w > width)
            {
                ++count;
                lineWidth = w;
            }
            else
                lineWidth += spaceWidth + w;
        }

        return count <= lines;
    }, wordByWord);
}

void noteFullText (juce::Component& component, const juce::String& full, const juce::String& shown)
{
    auto& properties = component.getProperties();

    if (shown != full && full.isNotEmpty())
    {
        if (! (properties.contains (props::ostrelFullText) && properties[props::ostrelFullText].toString() == full))
            properties.set (props::ostrelFullText, full);
    }
    else if (properties.contains (props::ostrelFullText))
    {
        properties.remove (props::ostrelFullText);
    }
}
} // namespace ostrel

namespace ostrel::toolbar
{
namespace
{
/** The label's share of an item under an icon of 0.55 of its height, and the vertical pads. */
struct ToolbarLabelRoom
{
    int pad = 0;
    int rest = 0;
};

ToolbarLabelRoom toolbarLabelRoom (int height)
{
    const auto h = juce::jmax (height, 0);
    ToolbarLabelRoom room;
    room.pad = 2 * roundHalfEvenToInt (0.08 * h);
    room.rest = h - room.pad - roundHalfEvenToInt (0.55 * h);
    return room;
}
} // namespace

juce::Font labelFontForItemHeight (int height)
{
    const auto room = toolbarLabelRoom (height);
    return juce::Font (juce::jmin (0.85f * (float) juce::jmax (room.rest, 0), 14.0f));
}

int labelledItemWidth (const juce::String& text, int height)
{
    const auto room = toolbarLabelRoom (height);

    if (text.isEmpty() || room.rest <= 0)
        return room.pad;

    return room.pad + (int) std::ceil (textWidth (labelFontForItemHeight (height), text)) + 1;
}

int textButtonWidthFor (juce::LookAndFeel& lookAndFeel, juce::TextButton& button,
                        const juce::String& text, int height)
{
    if (height < 1)
        height = 22;

    const auto font = lookAndFeel.getTextButtonFont (button, height);
    const auto fh = roundHalfEvenToInt (0.6 * font.getHeight());
    const auto corner = height / 2;
    const auto leftIndent = juce::jmin (fh, corner / (button.isConnectedOnLeft() ? 4 : 2) + 2);
    const auto rightIndent = juce::jmin (fh, corner / (button.isConnectedOnRight() ? 4 : 2) + 2);
    const auto inset = juce::jmax (0, (int) button.getProperties().getWithDefault (props::textInsetRight, 0));

    return leftIndent + rightIndent + inset + (int) std::ceil (textWidth (font, text));
}
} // namespace ostrel::toolbar

namespace Gui
{
void drawTextShrunkToFit (juce::Graphics& g, const juce::String& text, juce::Justification justification, float x,
                          float y, float width, float height, float fontHeight)
{
    constexpr float smallestHeight = 7.0f;
    constexpr int measureLimit = 4;

    if (text.isEmpty() || ! (width > 0.0f) || ! (height > 0.0f) || ! (fontHeight > 0.0f))
        return;

    auto font = g.getCurrentFont();
    float size = std::min (fontHeight, height);
    bool fits = false;
    for (int measure = 0; measure < measureLimit; ++measure)
    {
        const float wide = ostrel::textWidth (font.withHeight (size), text);
        if (wide <= width)
        {
            fits = true;
            break;
        }
        size *= width / std::max (wide, 0.0001f);
        if (size < smallestHeight)
            return;
    }
    if (! fits || size < smallestHeight)
        return;

    const auto previous = g.getCurrentFont();
    g.setFont (font.withHeight (size));
    g.drawText (text, juce::Rectangle<float> (x, y, width, height), justification, false);
    g.setFont (previous);
}

void drawTextShrunkToFitCurrentFont (juce::Graphics& g, const juce::String& text, juce::Justification justification,
                                     juce::Rectangle<float> area)
{
    drawTextShrunkToFit (g, text, justification, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                         g.getCurrentFont().getHeight());
}

float inkHeight (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);

    juce::Path outlines;
    glyphs.createPath (outlines);

    if (outlines.isEmpty())
        return 0.0f;

    return outlines.getBounds().getHeight();
}

juce::Rectangle<float> inlineIconBox (const juce::Font& font, juce::Rectangle<int> area, float textX, float scale)
{
    const auto capHeight = inkHeight (font, "H");
    const auto xHeight = inkHeight (font, "x");
    const auto fontHeight = font.getHeight();

    float ascent = fontHeight;
    if (auto typeface = font.getTypefacePtr())
    {
        const auto sum = typeface->getAscent() + typeface->getDescent();
        if (sum > 0.0f)
            ascent = fontHeight * typeface->getAscent() / sum;
    }

    const auto s = scale > 0.0f ? scale : 1.0f;
    const auto side = juce::jmax ((float) ostrel::roundHalfEvenToInt (capHeight * s) / s, 1.0f / s);
    const auto baseline = (float) area.getY() + ((float) area.getHeight() - fontHeight) * 0.5f + ascent;
    const auto top = (float) ostrel::roundHalfEvenToInt ((baseline - xHeight * 0.5f - side * 0.5f) * s) / s;

    return { textX - side, top, side, side };
}
} // namespace Gui
