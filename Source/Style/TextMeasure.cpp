#include "Style/TextMeasure.h"

namespace ostrel
{
float textWidth (const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;

    return font.getStringWidthFloat (text);
}
} // namespace ostrel
