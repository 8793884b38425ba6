#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ostrel
{
/** One colour of the palette, held as its 32-bit ARGB word.

    juce::Colour has no constexpr constructor, so a palette of juce::Colour objects would be
    built during dynamic start-up, in an order across files that nothing fixes: a static of
    another file could read a colour before it exists. This type is a literal, so every palette
    name is constant-initialised; the juce::Colour is made where the colour is used. It converts
    to juce::Colour implicitly and forwards the colour calls that are made directly on a palette
    name, so call sites read as with a juce::Colour. */
struct PaletteColour
{
    juce::uint32 argb = 0;

    constexpr PaletteColour() noexcept = default;
    constexpr explicit PaletteColour (juce::uint32 argbWord) noexcept : argb (argbWord) {}

    juce::Colour colour() const noexcept { return juce::Colour (argb); }
    operator juce::Colour() const noexcept { return colour(); }

    constexpr juce::uint32 getARGB() const noexcept { return argb; }
    constexpr juce::uint8 getAlpha() const noexcept { return (juce::uint8) (argb >> 24); }
    constexpr juce::uint8 getRed() const noexcept { return (juce::uint8) (argb >> 16); }
    constexpr juce::uint8 getGreen() const noexcept { return (juce::uint8) (argb >> 8); }
    constexpr juce::uint8 getBlue() const noexcept { return (juce::uint8) argb; }
    float getFloatAlpha() const noexcept { return colour().getFloatAlpha(); }
    float getBrightness() const noexcept { return colour().getBrightness(); }
    float getPerceivedBrightness() const noexcept { return colour().getPerceivedBrightness(); }
    constexpr bool isOpaque() const noexcept { return getAlpha() == 0xff; }
    constexpr bool isTransparent() const noexcept { return getAlpha() == 0; }

    juce::Colour withAlpha (juce::uint8 alpha) const noexcept { return colour().withAlpha (alpha); }
    juce::Colour withAlpha (float alpha) const noexcept { return colour().withAlpha (alpha); }
    juce::Colour withMultipliedAlpha (float factor) const noexcept { return colour().withMultipliedAlpha (factor); }
    juce::Colour withBrightness (float brightness) const noexcept { return colour().withBrightness (brightness); }
    juce::Colour withMultipliedBrightness (float factor) const noexcept { return colour().withMultipliedBrightness (factor); }
    juce::Colour withSaturation (float saturation) const noexcept { return colour().withSaturation (saturation); }
    juce::Colour withMultipliedSaturation (float factor) const noexcept { return colour().withMultipliedSaturation (factor); }
    juce::Colour brighter (float amount = 0.4f) const noexcept { return colour().brighter (amount); }
    juce::Colour darker (float amount = 0.4f) const noexcept { return colour().darker (amount); }
    juce::Colour contrasting (float amount = 1.0f) const noexcept { return colour().contrasting (amount); }
    juce::Colour interpolatedWith (juce::Colour other, float proportion) const noexcept { return colour().interpolatedWith (other, proportion); }
    juce::Colour overlaidWith (juce::Colour foreground) const noexcept { return colour().overlaidWith (foreground); }
    juce::String toString() const { return colour().toString(); }
    juce::String toDisplayString (bool includeAlpha) const { return colour().toDisplayString (includeAlpha); }

    friend constexpr bool operator== (PaletteColour a, PaletteColour b) noexcept { return a.argb == b.argb; }
    friend bool operator== (PaletteColour a, juce::Colour b) noexcept { return a.argb == b.getARGB(); }
    friend bool operator== (juce::Colour a, PaletteColour b) noexcept { return a.getARGB() == b.argb; }
    friend constexpr bool operator!= (PaletteColour a, PaletteColour b) noexcept { return a.argb != b.argb; }
    friend bool operator!= (PaletteColour a, juce::Colour b) noexcept { return a.argb != b.getARGB(); }
    friend bool operator!= (juce::Colour a, PaletteColour b) noexcept { return a.getARGB() != b.argb; }
};

// So test failures print the colour rather than its bytes.
inline std::ostream& operator<< (std::ostream& stream, PaletteColour colour)
{
    return stream << colour.toString();
}
} // namespace ostrel
