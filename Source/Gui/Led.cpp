#include "Gui/Led.h"

#include "Style/LookAndFeel.h"

namespace Gui
{
void paintGlossHighlights (juce::Graphics& g, juce::Colour colour, float x, float y, float w, float h)
{
    g.setColour (ostrel::whitened (colour, 0.625).withAlpha ((juce::uint8) 0x80));
    g.fillEllipse (x + 0.15f * w, y + 0.1f * h, 0.45f * w, 0.4f * h);
    g.setColour (ostrel::whitened (colour, 5.0 / 7.0).withAlpha ((juce::uint8) 0x4c));
    g.fillEllipse (x + 0.55f * w, y + 0.55f * h, 0.3f * w, 0.3f * h);
    g.setColour (ostrel::whitened (colour, 0.8).withAlpha ((juce::uint8) 0x33));
    g.fillEllipse (x + 0.2f * w, y + 0.55f * h, 0.6f * w, 0.3f * h);
}

void paintLed (juce::Graphics& g, juce::Colour colour, bool lit, float x, float y, float w, float h)
{
    if (w < 0.0f || h < 0.0f)
        return;

    g.setColour (colour);
    g.fillEllipse (x, y, w, h);
    paintGlossHighlights (g, colour, x, y, w, h);

    if (lit)
    {
        g.setColour (ostrel::scaledChannels (colour, 5.0 / 7.0));
        g.fillEllipse (x + 0.35f * w, y + 0.35f * h, 0.3f * w, 0.3f * h);
    }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    g.drawEllipse (x, y, w, h, 1.5f);
}
} // namespace Gui
