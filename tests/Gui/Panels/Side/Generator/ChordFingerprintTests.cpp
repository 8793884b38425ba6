// Measuring the chord walk over seeds, with a scripted walk in place of the real one, and the
// chord picture built from a print. Expected values are worked by hand from the rules: a picture
// of 260 by 150 has its wheel centre at (130, 49.5), radius 0.44 x 0.66 x 150 = 43.56, and its
// strip from y 103, 45 high.

#include "Gui/Fingerprint/ChordFingerprint.h"

#include <gtest/gtest.h>

using namespace Gui::fingerprint;

namespace
{
ostrel::ChordShape chordShapeOf (std::initializer_list<int> intervals)
{
    ostrel::ChordShape s;
    for (auto i : intervals)
        s.intervals[(size_t) s.count++] = (std::int8_t) i;
    return s;
}

Service::ChordWalkSlot walkSlot (int root, std::initializer_list<int> intervals, bool held = false, int degree = 0)
{
    Service::ChordWalkSlot s;
    s.root = root;
    s.shape = chordShapeOf (intervals);
    s.held = held ? 1 : 0;
    s.degree = degree;
    return s;
}

ChordWalker scriptedWalk (std::vector<Service::ChordWalkSlot> slots)
{
    return [slots] (std::uint64_t, Service::ChordWalkSlot* out)
    {
        for (size_t i = 0; i < slots.size(); ++i)
            out[i] = slots[i];
        return (int) slots.size();
    };
}

/** A print with one slot and one block, enough for the wheel to be drawn. */
ChordPrint wheelPrint()
{
    ChordPrint print;
    print.slots.resize (1);
    print.blocks.resize (1);
    return print;
}

ChordOptions onlyChord (int mask)
{
    ChordOptions options;
    options.figureMask = mask;
    return options;
}

constexpr float wheelX = 130.0f, wheelY = 49.5f, rimRadius = 0.92f * 43.56f; // 40.0752
} // namespace

TEST (ChordMeasure, BrightnessAndColourOfChordShapes)
{
    EXPECT_NEAR (chordBrightness (chordShapeOf ({ 4, 7 })), 0.945f, 1e-5f);
    EXPECT_NEAR (chordBrightness (chordShapeOf ({ 3, 7 })), -0.945f, 1e-5f);
    EXPECT_NEAR (chordBrightness (chordShapeOf ({ 4, 7, 10 })), 0.783f, 1e-5f);
    EXPECT_EQ (chordBrightness (chordShapeOf ({})), 0.0f);
    EXPECT_EQ (chordColour (chordShapeOf ({ 4, 7 })), 0.0f);
    // The minor seventh counts once; the compound ninth twice (above 12, and not a triad tone).
    EXPECT_NEAR (chordColour (chordShapeOf ({ 3, 7, 10, 14 })), 0.75f, 1e-6f);
    EXPECT_EQ (fifthsDistance (0, 7), 1);
    EXPECT_EQ (fifthsDistance (0, 6), 6);
    EXPECT_EQ (fifthsDistance (0, 1), 5);
}

TEST (ChordMeasure, SharesMovesMotionAndCaption)
{
    // Every walk: C major, held, G major, held.
    const auto walk = scriptedWalk ({ walkSlot (60, { 4, 7 }), walkSlot (60, { 4, 7 }, true), walkSlot (67, { 4, 7 }), walkSlot (67, { 4, 7 }, true) });
    const auto print = measureChord (4, 2, 1, 9, 0, 1, "Jazz", walk, {});
    ASSERT_TRUE (print.error.isEmpty());
    ASSERT_EQ (print.slots.size(), 4u);
    EXPECT_EQ (print.exampleSeed, 9);
    EXPECT_FLOAT_EQ (print.slots[0].change, 1.0f);
    EXPECT_FLOAT_EQ (print.slots[1].change, 0.0f);
    EXPECT_FLOAT_EQ (print.slots[2].change, 1.0f);
    EXPECT_FLOAT_EQ (print.slots[2].roots[7], 1.0f);
    EXPECT_FLOAT_EQ (print.slots[0].tones, 3.0f);
    // C major voiced 60 64 67: top 67 (19 above 48), spread 7; G major 67 71 74: top 74.
    EXPECT_FLOAT_EQ (print.slots[0].top, 19.0f);
    EXPECT_FLOAT_EQ (print.slots[0].spread, 7.0f);
    EXPECT_FLOAT_EQ (print.slots[0].motion, 0.0f);
    EXPECT_FLOAT_EQ (print.slots[2].motion, 7.0f);
    EXPECT_FLOAT_EQ (print.rootShare[0], 0.5f);
    EXPECT_FLOAT_EQ (print.rootShare[7], 0.5f);
    EXPECT_NEAR (print.rootBrightness[7], 0.945f, 1e-5f);
    EXPECT_FLOAT_EQ (print.moves[0][7], 1.0f);
    EXPECT_FLOAT_EQ (print.moves[7][0], 0.0f);
    ASSERT_EQ (print.blocks.size(), 4u);
    EXPECT_TRUE (print.blocks[1].held);
    EXPECT_EQ (print.blocks[2].root, 7);
    EXPECT_EQ (print.blocks[2].top, 74);
    EXPECT_EQ (print.blocks[2].bottom, 67);

    const auto f = chordFeatures (print);
    EXPECT_NEAR (f[1], 0.945f, 1e-5f);
    EXPECT_FLOAT_EQ (f[2], 0.5f);
    EXPECT_FLOAT_EQ (f[5], 0.25f);        // mean motion 7 / 4 slots, over 7
    EXPECT_FLOAT_EQ (f[6], 0.25f);        // two roots of eight
    EXPECT_NEAR (f[7], 7.0f / 24.0f, 1e-6f);
    EXPECT_NEAR (f[8], 1.0f / 6.0f, 1e-6f); // C to G is one step round the circle
    EXPECT_EQ (chordCaption (print, f), "Jazz - 2 roots, 4 steps, 2 seeds; bright 9/10, vamp 50%");
}

TEST (ChordMeasure, HeldProgressionsShortWalksKeyAndOutsideChords)
{
    // One chord held through the pattern: a change at step 0 only and no move.
    const auto held = measureChord (4, 3, 1, 0, 0, 1, {}, scriptedWalk ({ walkSlot (62, { 3, 7 }), walkSlot (62, { 3, 7 }, true),
                                                                       walkSlot (62, { 3, 7 }, true), walkSlot (62, { 3, 7 }, true) }), {});
    EXPECT_FLOAT_EQ (held.slots[0].change, 1.0f);
    for (int s = 1; s < 4; ++s)
        EXPECT_FLOAT_EQ (held.slots[(size_t) s].change, 0.0f);
    EXPECT_EQ (held.exampleSeed, 1); // no representative seed: the seed base
    const auto f = chordFeatures (held);
    EXPECT_EQ (f[8], 0.0f);
    EXPECT_EQ (chordCaption (held, f), "chord style - 1 root, 4 steps, 3 seeds; dark 9/10, vamp 75%");

    // A walk that writes two of four steps leaves the later slots empty; roots count from the key.
    const auto shortWalk = measureChord (4, 1, 1, 0, 2, 1, {}, scriptedWalk ({ walkSlot (62, { 4, 7 }), walkSlot (69, { 4, 7 }, false, -1) }), {});
    EXPECT_FLOAT_EQ (shortWalk.slots[0].roots[0], 1.0f); // D in the key of D
    EXPECT_FLOAT_EQ (shortWalk.slots[1].roots[7], 1.0f);
    EXPECT_FLOAT_EQ (shortWalk.slots[1].outside, 1.0f);
    EXPECT_FLOAT_EQ (shortWalk.slots[2].tones, 0.0f);
    EXPECT_FLOAT_EQ (shortWalk.slots[3].top, 0.0f);
    EXPECT_EQ (shortWalk.blocks.size(), 2u);
    EXPECT_TRUE (shortWalk.blocks[1].outside);
    EXPECT_NEAR (chordFeatures (shortWalk)[3], 3.0f * 0.25f, 1e-6f);

    // A stop between walks ends the cook at once.
    int walks = 0;
    const auto stopped = measureChord (4, 100, 1, 0, 0, 1, {}, [&walks] (std::uint64_t, Service::ChordWalkSlot*)
                                       {
                                           ++walks;
                                           return 4;
                                       },
                                       [&walks] { return walks >= 3; });
    EXPECT_EQ (walks, 3);
    EXPECT_EQ (stopped.error, "stopped");
}

TEST (ChordPicture, WheelPlacesRootsOnTheCircleOfFifths)
{
    auto print = wheelPrint();
    print.rootShare[7] = 1.0f;
    const auto figures = chordFigures (print, onlyChord (0x04), 260, 150);
    // Eleven absent roots as grey dots, the dominant as a filled and an outlined disc.
    ASSERT_EQ (figures.size(), 13u);
    const auto& dominant = figures[7];
    EXPECT_NEAR (dominant.circle[0], wheelX + rimRadius * 0.5f, 1e-3f);        // 30 degrees clockwise of the top
    EXPECT_NEAR (dominant.circle[1], wheelY - rimRadius * 0.8660254f, 1e-3f);
    EXPECT_NEAR (dominant.circle[2], 0.25f * 43.56f, 1e-4f);
    EXPECT_TRUE (dominant.filled);
    EXPECT_FLOAT_EQ (figures[0].circle[2], 1.2f);
    EXPECT_EQ (figures[0].colour.tone, 1);
    // Pitch class 1 sits seven positions clockwise from the top: 210 degrees, low left.
    EXPECT_NEAR (figures[1].circle[0], wheelX + rimRadius * std::cos (juce::degreesToRadians (120.0f)), 1e-3f);
    EXPECT_NEAR (figures[1].circle[1], wheelY + rimRadius * std::sin (juce::degreesToRadians (120.0f)), 1e-3f);
}

TEST (ChordPicture, RootMovesBendByTheirDistance)
{
    auto print = wheelPrint();
    print.moves[0][6] = 0.5f;
    print.moves[0][7] = 0.5f;
    print.moves[3][3] = 1.0f; // a diagonal entry is no move
    const auto figures = chordFigures (print, onlyChord (0x02), 260, 150);
    ASSERT_EQ (figures.size(), 2u);
    // From the tonic at the top (130, 9.4248): bend 0.75 for the tritone, 0.25 for the fifth.
    const float topY = wheelY - rimRadius;
    EXPECT_NEAR (figures[0].segments[1].y1, topY + 0.75f * rimRadius, 1e-3f);
    EXPECT_NEAR (figures[1].segments[1].y1, topY + 0.25f * rimRadius, 1e-3f);
    EXPECT_NEAR (figures[1].segments[1].x3, wheelX + rimRadius * 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ (figures[1].opacity, 0.85f);
    EXPECT_FLOAT_EQ (figures[1].strokeWidth, 2.8f);

    auto diagonal = wheelPrint();
    diagonal.moves[3][3] = 1.0f;
    EXPECT_TRUE (chordFigures (diagonal, onlyChord (0x02), 260, 150).empty());
}

TEST (ChordPicture, ColourArcsWheelShareAndStripBlocks)
{
    auto arcs = wheelPrint();
    arcs.rootShare[0] = arcs.rootShare[1] = 0.5f;
    arcs.rootColour[0] = 0.5f; // round (1.8) = 2 arcs
    arcs.rootColour[1] = 0.1f; // round (0.36) = none
    const auto arcFigures = chordFigures (arcs, onlyChord (0x08), 260, 150);
    ASSERT_EQ (arcFigures.size(), 2u);
    // The first arc, radius 0.2 x 43.56, starts 0.225 pi before the top.
    const float rho = 0.2f * 43.56f, start = -juce::MathConstants<float>::halfPi - 0.225f * juce::MathConstants<float>::pi;
    EXPECT_NEAR (arcFigures[0].segments[0].x1, wheelX + rho * std::cos (start), 1e-3f);
    EXPECT_NEAR (arcFigures[0].segments[0].y1, wheelY - rimRadius + rho * std::sin (start), 1e-3f);
    EXPECT_FLOAT_EQ (arcFigures[1].opacity, 0.41f);

    // A wheel share of 0.2 is taken as 0.35: the strip's quarters start at 0.35 x 150 + 4.
    auto options = onlyChord (0x01);
    options.wheelShare = 0.2f;
    const auto rim = chordFigures (wheelPrint(), options, 260, 150);
    ASSERT_EQ (rim.size(), 18u);
    EXPECT_FLOAT_EQ (rim[14].rect[1], 56.5f);
    EXPECT_FLOAT_EQ (rim[14].opacity, 0.07f);
    EXPECT_FLOAT_EQ (rim[15].opacity, 0.04f);

    // Two blocks, the second held: it reaches back over the gap, one step wide, fainter, no outline.
    ChordPrint blocks;
    blocks.slots.resize (2);
    blocks.blocks = { { 0, 0.9f, 0.0f, 3, 90, 80, false, false }, { 0, 0.9f, 0.0f, 3, 90, 80, true, false } };
    const auto strip = chordFigures (blocks, onlyChord (0x10), 260, 150);
    ASSERT_EQ (strip.size(), 4u);
    // Voicings far above 48 pin the reference line to the strip's lower edge, faint.
    EXPECT_FLOAT_EQ (strip[0].points[0].y, 148.0f);
    EXPECT_FLOAT_EQ (strip[0].opacity, 0.12f);
    EXPECT_FLOAT_EQ (strip[1].rect[0], 1.6f);
    EXPECT_FLOAT_EQ (strip[1].rect[2], 126.8f);
    EXPECT_FALSE (strip[2].filled);
    EXPECT_FLOAT_EQ (strip[3].rect[0], 128.4f);
    EXPECT_FLOAT_EQ (strip[3].rect[2], 130.0f);
    EXPECT_FLOAT_EQ (strip[3].opacity, 0.35f);
}

TEST (ChordPicture, TopVoiceNeedsTwoBlocksAndTheSurpriseFindsSpreadRoots)
{
    ChordPrint one;
    one.slots.resize (1);
    one.blocks = { { 0, 0.0f, 0.0f, 3, 67, 60, false, false } };
    EXPECT_TRUE (chordFigures (one, onlyChord (0x20), 260, 150).empty());

    ChordPrint spread;
    spread.slots.resize (1);
    spread.slots[0].roots = { 0.25f, 0.0f, 0.25f, 0.0f, 0.25f, 0.0f, 0.0f, 0.25f };
    spread.blocks.resize (1);
    const auto marker = chordFigures (spread, onlyChord (0x80), 260, 150);
    ASSERT_EQ (marker.size(), 8u); // disc, outline, six rays
    EXPECT_FLOAT_EQ (marker[0].circle[0], 130.0f);
    EXPECT_FLOAT_EQ (marker[0].circle[1], 125.5f);
    EXPECT_FLOAT_EQ (marker[0].circle[2], 13.5f);
    EXPECT_FLOAT_EQ (marker[0].opacity, 0.12f);

    // One root at 0.7 and one at 0.3 score 0.5 x 0.3 = 0.15: no marker.
    spread.slots[0].roots = { 0.7f, 0.3f };
    EXPECT_TRUE (chordFigures (spread, onlyChord (0x80), 260, 150).empty());
    // An error or a picture of one unit draws nothing.
    spread.error = "x";
    EXPECT_TRUE (chordFigures (spread, onlyChord (255), 260, 150).empty());
    EXPECT_TRUE (chordFigures (wheelPrint(), onlyChord (255), 1, 150).empty());
}
