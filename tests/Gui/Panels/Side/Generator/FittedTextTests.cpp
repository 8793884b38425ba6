// The fitted drawing of the panel's captions, seen through a renderer that records what it is
// asked to draw: the font's squeeze and how many visible characters are drawn.

#include "Style/Abbreviation.h"
#include "Style/TextMeasure.h"

#include <gtest/gtest.h>

namespace
{
struct RecordingRenderer : juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        ++glyphs;
        scale = getFont().getHorizontalScale();
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    int glyphs = 0;
    float scale = 0.0f;
};

struct Drawn
{
    int glyphs = 0;
    float scale = 0.0f;
};

Drawn drawFitted (const juce::String& text, int width)
{
    juce::Image image (juce::Image::ARGB, 400, 30, true);
    RecordingRenderer renderer (image);
    juce::Graphics g (renderer);
    const juce::Font font (15.0f);
    g.setFont (font);
    g.setColour (juce::Colours::white);
    ostrel::drawFittedText (g, text, { 0, 0, width, 30 }, juce::Justification::centredLeft);
    EXPECT_EQ (g.getCurrentFont(), font) << "the font is given back";
    return { renderer.glyphs, renderer.scale };
}

int visibleCharacters (const juce::String& text)
{
    return text.removeCharacters (" ").length();
}
} // namespace

TEST (FittedText, SqueezesThenCutsAndTrimsTheCut)
{
    const juce::Font font (15.0f);

    // Fits: drawn whole, unsqueezed.
    const auto fits = drawFitted ("Fits", 200);
    EXPECT_EQ (fits.glyphs, 4);
    EXPECT_FLOAT_EQ (fits.scale, 1.0f);

    // Slightly too wide: squeezed by the ratio of the widths and drawn whole.
    const juce::String slightly ("Slightly too wide!");
    const auto measured = ostrel::textWidth (font, slightly);
    const int box = (int) std::ceil (measured * 0.9f);
    const auto squeezed = drawFitted (slightly, box);
    EXPECT_EQ (squeezed.glyphs, visibleCharacters (slightly));
    EXPECT_NEAR (squeezed.scale, (float) box / measured, 1e-4f);

    // Three times too wide: squeezed to 70 % and cut to the longest prefix that fits.
    const juce::String wide ("Three times too wide");
    const int third = (int) (ostrel::textWidth (font, wide) / 3.0f);
    const auto cut = drawFitted (wide, third);
    EXPECT_FLOAT_EQ (cut.scale, 0.7f);
    EXPECT_LT (cut.glyphs, visibleCharacters (wide));
    EXPECT_GT (cut.glyphs, 0);

    // A cut that ends in a blank, a slash and a blank loses all three.
    const juce::String slashed ("ab / cdefghijklmnopqrstuvwxyz");
    auto narrow = font;
    narrow.setHorizontalScale (0.7f);
    const float upToBlank = ostrel::textWidth (narrow, "ab / ");
    ASSERT_LT (upToBlank + 0.5f, ostrel::textWidth (narrow, "ab / c"));
    EXPECT_EQ (drawFitted (slashed, (int) std::ceil (upToBlank)).glyphs, 2);

    // The last character is never dropped, even a hyphen.
    const float hyphen = ostrel::textWidth (narrow, "-");
    ASSERT_LT (std::ceil (hyphen), ostrel::textWidth (narrow, "-a"));
    EXPECT_EQ (drawFitted ("-abcdefghijklmnop", (int) std::ceil (hyphen)).glyphs, 1);

    // An empty text or a box of no width: drawn unchanged with the current font.
    EXPECT_EQ (drawFitted ({}, 40).glyphs, 0);
    const auto noWidth = drawFitted ("Text", 0);
    EXPECT_FLOAT_EQ (noWidth.scale, noWidth.glyphs > 0 ? 1.0f : 0.0f);
}

TEST (FittedText, HalfWordsKeepsHalfTheLettersOfALongWord)
{
    const juce::Font font (15.0f);
    // Nothing fits one pixel: the shortest form that keeps half of "Polymetric" (10 letters).
    const auto shortest = ostrel::abbreviateToWidth (font, "Polymetric", 1.0f, ostrel::halfWords);
    EXPECT_GE (2 * shortest.length(), 10);
    EXPECT_LT (shortest.length(), 10);
    // The word ladder goes further.
    EXPECT_LT (ostrel::abbreviateToWidth (font, "Polymetric", 1.0f, ostrel::wordByWord).length(), 5);
}
