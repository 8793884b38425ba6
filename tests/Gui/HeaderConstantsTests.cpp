#include "Ostrel.h"

#include <gtest/gtest.h>

namespace header_constants_tests
{
TEST (HeaderConstants, ScaleAndNoteNames)
{
    const auto& scales = ostrel::scaleNames();
    ASSERT_EQ (scales.size(), 38);
    EXPECT_EQ (scales[0], "Chromatic");
    EXPECT_EQ (scales[13], "Lydian Dominant");
    EXPECT_EQ (scales[22], "Half-Whole Diminished");
    EXPECT_EQ (scales[37], "Custom / External Chords");

    const juce::StringArray expectedNotes { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    EXPECT_EQ (ostrel::noteNames(), expectedNotes);
}

TEST (HeaderConstants, PaletteValues)
{
    namespace p = ostrel::palette;
    struct Row { juce::Colour colour; juce::uint32 argb; };
    const Row rows[] {
        { p::accent, 0xffffb000 }, { p::transparentBlack, 0x00000000 }, { p::transparentWhite, 0x00ffffff },
        { p::orange, 0xffffa500 }, { p::menuBackground, 0xff222222 }, { p::menuBorder, 0xff6f5416 },
        { p::menuPink, 0xffff6ec7 }, { p::destructiveRed, 0xffff4d4d }, { p::faintWhite, 0x09ffffff },
        { p::linkBlue, 0xff6c6cff }, { p::panelTextDim, 0xff9a9a9a }, { p::rhythmGreen, 0xff00ff15 },
    };
    for (const auto& row : rows)
        EXPECT_EQ (row.colour.getARGB(), row.argb);

    // Fully transparent colours keep their channels.
    EXPECT_NE (p::transparentBlack.getARGB(), p::transparentWhite.getARGB());
    EXPECT_EQ (p::chordWheelColours[0], p::chordPurple);
    EXPECT_EQ (p::originColours.size(), 9u);
    EXPECT_EQ (p::originColours[5].getARGB(), 0xff6c8cffu);
    EXPECT_EQ (p::chordDeviationColours.size(), 6u);
}

// The palette is built at compile time, so a static of any file may read it during start-up:
// these only compile while every colour is a constant.
constinit const ostrel::PaletteColour accentAtStartUp = ostrel::palette::accent;
constinit const ostrel::PaletteColour originAtStartUp = ostrel::palette::originColours[8];
static_assert (ostrel::palette::menuBorder.getARGB() == 0xff6f5416u);
static_assert (ostrel::palette::chordWheelColours[0] == ostrel::palette::chordPurple);

TEST (HeaderConstants, PaletteColoursConvertToTheirJuceColours)
{
    EXPECT_EQ (accentAtStartUp.getARGB(), 0xffffb000u);
    EXPECT_EQ (originAtStartUp.getARGB(), 0xffc27bffu);

    const juce::Colour accent = ostrel::palette::accent;
    EXPECT_EQ (accent, juce::Colour (0xffffb000u));
    EXPECT_EQ (ostrel::palette::faintWhite.withAlpha ((juce::uint8) 0xff), juce::Colour (0xffffffffu));
    EXPECT_EQ (ostrel::palette::accent.withMultipliedAlpha (0.5f), juce::Colour (0xffffb000u).withMultipliedAlpha (0.5f));
    EXPECT_TRUE (ostrel::palette::transparentBlack.isTransparent());
    EXPECT_TRUE (ostrel::palette::grey == juce::Colour (0xff808080u));
    EXPECT_TRUE (juce::Colour (0xff808080u) != ostrel::palette::lightGrey);
}

TEST (HeaderConstants, PropertyNames)
{
    const juce::Identifier* ids[] { &ostrel::props::abbreviate, &ostrel::props::wholeValue, &ostrel::props::textInsetRight,
                                    &ostrel::props::wholeTail, &ostrel::props::ostrelFullText, &ostrel::props::ostrelLongForm,
                                    &ostrel::props::ostrelGestures, &ostrel::props::ostrelHolds,
                                    &ostrel::props::ostrelHoldsSeverity, &ostrel::props::ostrelContextRoute,
                                    &ostrel::props::ostrelContextItems, &ostrel::props::ostrelContextOpener };
    const char* names[] { "abbreviate", "wholeValue", "textInsetRight", "wholeTail", "ostrelFullText", "ostrelLongForm",
                          "ostrelGestures", "ostrelHolds", "ostrelHoldsSeverity", "ostrelContextRoute",
                          "ostrelContextItems", "ostrelContextOpener" };
    for (size_t i = 0; i < std::size (names); ++i)
        EXPECT_EQ (ids[i]->toString(), names[i]);
}
} // namespace header_constants_tests
