// The chord lane's rules that need no window: blocks from held and muted steps, chord symbol
// texts, and the wheel's segments in C major. Expected values are worked by hand from the
// scale's pitch classes (C major: 0 2 4 5 7 9 11).

#include "Gui/Panels/Chord/ChordPanel.h"

#include <gtest/gtest.h>

namespace
{
using Block = Gui::ChordPanel::Block;
using Flags = Gui::ChordPanel::StepFlags;

constexpr Flags chord { false, false }, hold { true, false }, rest { false, true };

TEST (ChordLaneRules, BlocksRunFromEachChordOverItsHolds)
{
    struct Case
    {
        std::vector<Flags> steps;
        std::vector<Block> blocks;
    };
    const Case cases[] {
        { { hold, hold, chord, hold, hold, rest, chord }, { { -1, 0, 2 }, { 2, 2, 3 }, { 6, 6, 1 } } },
        { { hold, hold, hold }, { { -1, 0, 3 } } },
        { { rest, rest }, {} },
        { {}, {} },
        // A held step after a rest has nothing to continue: it opens a block of its own.
        { { chord, chord, hold, rest, hold }, { { 0, 0, 1 }, { 1, 1, 2 }, { 4, 4, 1 } } },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (Gui::ChordPanel::blocksOf (cases[i].steps), cases[i].blocks) << "case " << i;

    std::vector<Flags> long_ (200, chord);
    EXPECT_EQ (Gui::ChordPanel::blocksOf (long_).size(), 128u) << "at most 128 steps are read";
}

TEST (ChordLaneRules, SymbolTextNamesRootShapeAndBass)
{
    EXPECT_EQ (Gui::ChordPanel::chordSymbolText (0, {}, -1), juce::String ("C"));
    EXPECT_EQ (Gui::ChordPanel::chordSymbolText (-3, { 3, 7 }, -1).substring (0, 1), juce::String ("A"));
    EXPECT_EQ (Gui::ChordPanel::chordSymbolText (7, { 4, 7 }, 59), juce::String ("Gmaj/B"));
    EXPECT_EQ (Gui::ChordPanel::chordSymbolText (7, { 4, 7 }, 55), juce::String ("Gmaj")) << "a bass of the root's class adds nothing";
}

TEST (ChordLaneRules, TheWheelInCMajor)
{
    ostrel::ScaleSet major;
    major.count = 7;
    const int classes[] { 0, 2, 4, 5, 7, 9, 11 };
    for (int i = 0; i < 7; ++i)
        major.pitchClasses[(size_t) i] = (std::int8_t) classes[i];

    const auto degrees = Gui::ChordPanel::wheelDegrees (major, 0, 0);
    ASSERT_EQ (degrees.size(), 7u);
    const char* numerals[] { "I", "ii", "iii", "IV", "V", "vi", "viio" };
    const char* roots[] { "C", "D", "E", "F", "G", "A", "B" };
    const int functions[] { 0, 1, 0, 1, 2, 0, 2 };
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (degrees[i].numeral, juce::String (numerals[i])) << i;
        EXPECT_TRUE (degrees[i].name.startsWith (roots[i])) << degrees[i].name;
        EXPECT_FALSE (degrees[i].name.startsWith (juce::String (roots[i]) + "#")) << degrees[i].name;
        EXPECT_EQ (degrees[i].function, functions[i]) << i;
    }

    // A transposition of 2 names the chords two semitones lower; G major's degrees are the same
    // shapes on other roots.
    EXPECT_TRUE (Gui::ChordPanel::wheelDegrees (major, 0, 2)[0].name.startsWith ("A#"));
    const auto inG = Gui::ChordPanel::wheelDegrees (major, 7, 0);
    EXPECT_TRUE (inG[0].name.startsWith ("G"));
    EXPECT_EQ (inG[6].numeral, juce::String ("viio"));
    EXPECT_EQ (inG[4].function, 2);
}

TEST (ChordLaneRules, WheelSegmentsByAngleFromTwelveOClock)
{
    Gui::ChordWheel wheel;
    wheel.setSize (200, 200);
    EXPECT_EQ (wheel.segmentAt ({ 100.0f, 10.0f }), -1) << "no segments";
    wheel.degrees.resize (4);
    EXPECT_FLOAT_EQ (wheel.outerRadius(), 97.0f);
    EXPECT_EQ (wheel.segmentAt ({ 101.0f, 10.0f }), 0);
    EXPECT_EQ (wheel.segmentAt ({ 190.0f, 101.0f }), 1);
    EXPECT_EQ (wheel.segmentAt ({ 99.0f, 190.0f }), 2);
    EXPECT_EQ (wheel.segmentAt ({ 10.0f, 99.0f }), 3);
    EXPECT_EQ (wheel.functionColour (1).getARGB(), 0xff3ad9acu);
    EXPECT_EQ (wheel.functionColour (5).getARGB(), 0xfff3a536u);
    EXPECT_EQ (wheel.functionColour (-1).getARGB(), 0xffa563f0u);
}
} // namespace
