#include "Gui/Led.h"

#include "Style/LookAndFeel.h"

namespace Gui
{
void paintGlossHighlights (juce::Graphics& g, juce::Colour colour, float x, float y, float w, float h)
{
    // juce's brighter cuts the whole channel (255 - (255 - c) / (1 + a)) to an integer.
    g.setColour (colour.brighter (0.6f).withAlpha ((juce::uint8) 0x80));
    g.fillEllipse (x + 0.15f * w, y + 0.1f * h, 0.45f * w, 0.4f * h);
    g.setColour (colour.brighter (0.4f).withAlpha ((juce::uint8) 0x4c));
    g.fillEllipse (x + 0.55f * w, y + 0.55f * h, 0.3f * w, 0.3f * h);
    g.setColour (colour.brighter (0.25f).withAlpha ((juce::uint8) 0x33));
    g.fillEllipse (x + 0.2f * w, y + 0.55f * h, 0.6f * w, 0.3f * h);
}

void paintLed (juce::Graphics& g, juce::Colour colour, bool lit, float x, float y, float w, float h)
{
    // An empty box shows nothing: its outline alone would still leave a dot.
    if (w <= 0.0f || h <= 0.0f)
        return;

    g.setColour (colour);
    g.fillEllipse (x, y, w, h);
    paintGlossHighlights (g, colour, x, y, w, h);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    g.drawEllipse (x, y, w, h, 1.5f);

    if (! lit)
        return;

    // A darker core with a bright crescent on its lower right: the two ellipses filled even-odd
    // leave only the rim of the core that the shifted one does not cover.
    const float iw = 0.4f * w, ih = 0.4f * h;
    const juce::Rectangle<float> inner (x + 0.5f * (w - iw), y + 0.5f * (h - ih), iw, ih);
    g.setColour (colour.darker (0.4f));
    g.fillEllipse (inner);

    juce::Path crescent;
    crescent.addEllipse (inner);
    crescent.addEllipse (inner.translated (-0.2f * iw, -0.2f * ih));
    crescent.setUsingNonZeroWinding (false);
    if (! g.getClipBounds().isEmpty() && ! crescent.isEmpty())
    {
        g.setColour (colour.brighter (0.4f).withAlpha ((juce::uint8) 0x80));
        g.fillPath (crescent);
    }
}
} // namespace Gui
