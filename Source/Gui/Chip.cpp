#include "Gui/Chip.h"

#include "Gui/Led.h"

namespace Gui
{
juce::Font chipFont (int rowHeight)
{
    return juce::Font (std::max (0.1f, (float) std::min (14, std::max (rowHeight - 4, 0) - 4)));
}

float chipDotSize (int rowHeight) noexcept
{
    const int d = std::min (8, std::max (rowHeight - 4, 0) - 8);
    return d < 4 ? 0.0f : (float) d;
}

juce::Rectangle<float> paintChip (juce::Graphics& g, int rowHeight, juce::Colour colour, juce::Colour accent,
                                  bool selected, bool hovered, juce::Rectangle<float> area, bool hidden, bool open)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    auto fill = selected ? juce::Colour (0xff2a2a2a).overlaidWith (accent.withAlpha ((juce::uint8) (open ? 97 : 56)))
                         : juce::Colour (0xff262626);
    if (hovered && ! hidden)
        fill = fill.brighter (selected ? 0.15f : 0.3f);
    const juce::Rectangle<float> body (x + 1.0f, y + 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f));
    if (! body.isEmpty())
    {
        g.setColour (hidden ? fill.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (fill.getAlpha() * 0.5f))) : fill);
        g.fillRoundedRectangle (body, 3.0f);
    }
    auto outline = selected ? accent : juce::Colour (0xff444444);
    outline = outline.withAlpha ((juce::uint8) (hidden ? (selected ? 0x66 : 0x80) : 255));
    g.setColour (outline);
    if (open)
    {
        const juce::Rectangle<float> ring (x + 1.5f, y + 1.5f, std::max (w - 3.0f, 0.0f), std::max (h - 3.0f, 0.0f));
        if (! ring.isEmpty())
            g.drawRoundedRectangle (ring, 3.0f, 2.0f);
    }
    else if (! body.isEmpty())
        g.drawRoundedRectangle (body, 3.0f, 1.0f);

    const float d = chipDotSize (rowHeight);
    if (d > 0.0f && w > d + 32.0f)
    {
        const juce::Rectangle<float> dot (x + 5.0f, y + h / 2.0f - d / 2.0f, d, d);
        if (hidden || ! selected)
        {
            g.setColour (colour.withMultipliedBrightness (0.45f).withAlpha ((juce::uint8) (hidden ? 0x40 : 0xb2)));
            g.fillEllipse (dot);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x99));
            g.drawEllipse (dot, 1.0f);
        }
        else
        {
            g.setColour (accent.withAlpha ((juce::uint8) 0x59));
            g.fillEllipse (x + 3.0f, y + h / 2.0f - d / 2.0f - 2.0f, d + 4.0f, d + 4.0f);
            paintLed (g, accent, false, dot.getX(), dot.getY(), d, d);
        }
        return { x + 8.0f + d, y, std::max (w - 8.0f - d, 0.0f), h };
    }
    return area;
}
} // namespace Gui
