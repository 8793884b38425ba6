// The rhythm lane's geometry, worked by hand: where the rows and the label column's die, slots
// and name go, which columns a clip redraws, how far a long note's tail reaches before the next
// hit cuts it, and where a hit's body and a ratchet's split go.

#include "Gui/Panels/Rhythm/RhythmPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <set>

namespace
{
using Panel = Gui::RhythmPanel;

TEST (RhythmRowGeometry, TheBandSplitsIntoRowsOrShowsOnlyTheCurrentVoiceWhenLow)
{
    std::vector<int> all (21);
    std::iota (all.begin(), all.end(), 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float top, height;
        bool gridValid;
        float gridRow;
        bool noVoices;
        bool valid, compact;
        float outTop, outHeight, rowHeight;
    };
    const Case cases[] {
        { 100.0f, 210.0f, true, 20.0f, false, true, false, 100.0f, 210.0f, 10.0f },         // 21 rows of 10
        { 100.0f, 22.0f, true, 20.0f, false, true, true, 102.0f, 20.0f, 20.0f },           // one row + 2: 2 px lower
        { 100.0f, 22.0f, false, 20.0f, false, true, true, 100.0f, 22.0f, 20.0f },          // no grid: no shift
        { 100.0f, 29.0f, true, 20.0f, false, true, true, 100.0f, 29.0f, 20.0f },           // under 1.5 rows
        { 100.0f, 30.0f, true, 20.0f, false, true, false, 100.0f, 30.0f, 30.0f / 21.0f },  // 1.5 rows exactly
        { 100.0f, 0.0f, true, 20.0f, false, true, true, 100.0f, 1.0f, 20.0f },             // at least 1 high
        { 100.0f, 3.0f, true, 0.5f, false, true, false, 102.0f, 1.0f, 1.0f / 21.0f },      // max (1, 0) + 2
        { 100.0f, 300.0f, true, 20.0f, true, false, false, 100.0f, 300.0f, 0.0f },         // no voices
        { nan, 300.0f, true, 20.0f, false, false, false, nan, 300.0f, 300.0f / 21.0f },    // a top not a number
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.top) + " " + juce::String (c.height) + " " + juce::String (c.gridRow));
        const auto r = Panel::rowLayoutFor (c.top, c.height, c.gridValid, c.gridRow, c.noVoices ? std::vector<int> {} : all, 3);
        EXPECT_EQ (r.valid, c.valid);
        EXPECT_EQ (r.compact, c.compact);
        if (! std::isnan (c.outTop))
            EXPECT_FLOAT_EQ (r.top, c.outTop);
        EXPECT_FLOAT_EQ (r.height, c.outHeight);
        EXPECT_NEAR (r.rowHeight, c.rowHeight, 1.0e-4f);
        if (! c.noVoices)
            EXPECT_EQ (r.voices, c.compact ? std::vector<int> { 3 } : all);
    }
}

TEST (RhythmRowGeometry, TheLabelColumnHoldsTheDieFiveSlotsAndTheName)
{
    struct Case
    {
        float rowHeight, gridRow, left, width, textWidth;
        float iconSize, slotWidth, nameX, nameWidth;
    };
    const Case cases[] {
        // h = min (16, 20); slots min (154 / 5, min (36, 20) * 2/3)
        { 20.0f, 16.0f, 10.0f, 200.0f, 30.0f, 16.0f, 40.0f / 3.0f, 10.0f + 16.0f + 200.0f / 3.0f, 200.0f - 16.0f - 200.0f / 3.0f },
        // the row is lower than the grid's row: h = 10; name reserve capped at 0.45 W = 45
        { 10.0f, 16.0f, 0.0f, 100.0f, 60.0f, 10.0f, 20.0f / 3.0f, 10.0f + 100.0f / 3.0f, 90.0f - 100.0f / 3.0f },
        // a 4 px row still gets a 6 px die
        { 4.0f, 16.0f, 0.0f, 100.0f, 20.0f, 6.0f, 8.0f / 3.0f, 6.0f + 40.0f / 3.0f, 94.0f - 40.0f / 3.0f },
        // no grid row: h = R; a narrow column leaves slots of 0.2
        { 20.0f, 0.0f, 5.0f, 10.0f, 3.0f, 6.0f, 0.2f, 12.0f, 3.0f },
        // no width: nothing but the name's x
        { 20.0f, 16.0f, 7.0f, 0.0f, 30.0f, 0.0f, 0.0f, 7.0f, 0.0f },
        // no row: no die and no slots, all name
        { 0.0f, 16.0f, 0.0f, 100.0f, 10.0f, 0.0f, 0.0f, 0.0f, 100.0f },
        // a negative text width reserves nothing: slots min (84 / 5, 12)
        { 20.0f, 16.0f, 0.0f, 100.0f, -1.0f, 16.0f, 12.0f, 76.0f, 24.0f },
        // the reserve capped at 45: slots (100 - 45 - 16) / 5
        { 20.0f, 16.0f, 0.0f, 100.0f, 80.0f, 16.0f, 7.8f, 55.0f, 45.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rowHeight) + " " + juce::String (c.width) + " " + juce::String (c.textWidth));
        const auto l = Panel::labelLayout (c.rowHeight, c.gridRow, c.left, c.width, c.textWidth);
        EXPECT_NEAR (l.iconSize, c.iconSize, 1.0e-4f);
        EXPECT_NEAR (l.slotWidth, c.slotWidth, 1.0e-4f);
        EXPECT_NEAR (l.nameX, c.nameX, 1.0e-4f);
        EXPECT_NEAR (l.nameWidth, c.nameWidth, 1.0e-4f);
    }
}

TEST (RhythmCellGeometry, AClipRedrawsTheColumnsItTouchesWidenedByTheTailOverhang)
{
    // The shown page starts at step 16 and holds 16 columns of 20 px from x 100.
    struct Case
    {
        int visible, overhang;
        float clipLeft, clipRight;
        int first, end;
    };
    const Case cases[] {
        { 16, 0, 0.0f, 1000.0f, 16, 32 },   // the whole panel: the whole page
        { 16, 0, 150.0f, 170.0f, 18, 20 },  // across columns 2 and 3
        { 16, 0, 140.0f, 160.0f, 18, 19 },  // exactly column 2
        { 16, 1, 150.0f, 170.0f, 17, 20 },  // one column of tail reaches in from the left
        { 16, 3, 150.0f, 170.0f, 16, 20 },  // a tail overhang never starts before the page
        { 16, -5, 150.0f, 170.0f, 18, 20 }, // a negative overhang counts as none
        { 16, 0, 150.0f, 150.0f, 18, 19 },  // an empty clip still names its column
        { 16, 0, 500.0f, 600.0f, 36, 36 },  // right of the page: nothing
        { 0, 0, 0.0f, 1000.0f, 16, 16 },    // no visible steps: nothing
        { 4, 0, 0.0f, 1000.0f, 16, 20 },    // a short last page ends with it
    };
    for (const auto& c : cases)
        EXPECT_EQ (Panel::visibleStepRangeFor (16, c.visible, 100.0f, 20.0f, c.overhang, c.clipLeft, c.clipRight),
                   (Panel::StepRange { c.first, c.end }))
            << c.visible << " " << c.overhang << " " << c.clipLeft << ".." << c.clipRight;

    // Columns narrower than a pixel are measured as one pixel wide.
    EXPECT_EQ (Panel::visibleStepRangeFor (0, 16, 100.0f, 0.5f, 0, 100.0f, 110.0f), (Panel::StepRange { 0, 10 }));
}

TEST (RhythmCellGeometry, ALongNoteIsCutOnlyByAHitBeforeItEnds)
{
    struct Case
    {
        int step, length, window;
        std::set<int> hits;
        Panel::Tail tail;
    };
    const Case cases[] {
        { 0, 250, 8, { 0, 2 }, { 2, 2 } },   // two steps later, before 2.5 steps: cut there
        { 0, 250, 8, { 0, 3 }, { 0, -1 } },  // three steps later: the note ends first
        { 0, 200, 8, { 0, 2 }, { 0, -1 } },  // exactly at the note's end: not cut
        { 0, 100, 8, { 0, 1 }, { 0, -1 } },  // one step or less has no tail
        { 6, 400, 8, { 6, 1 }, { 3, 1 } },   // the cut wraps round the window
        { 1, 800, 4, { 1 }, { 0, -1 } },     // only itself in the window: nothing cuts it
        { 0, 250, 1, { 0 }, { 0, -1 } },     // a one-step window has no tails
        { 3, 150, 8, { 3, 4 }, { 1, 4 } },   // the very next step cuts a step and a half
    };
    for (const auto& c : cases)
    {
        const auto kindAt = [&c] (int j) { return c.hits.count (j) != 0 ? 1 : 0; };
        EXPECT_EQ (Panel::noteTail (c.step, c.length, c.window, kindAt), c.tail) << c.step << " " << c.length;
    }
}

TEST (RhythmCellGeometry, AHitsBodyFollowsItsLengthAndStopsAtThePatternsEnd)
{
    // Columns of 40 px; the hit's column starts at x 100 in a row at y 10 of 30 px, with room
    // for four columns before the pattern ends.
    struct Case
    {
        int length;
        Panel::Tail tail;
        float patternRight;
        float width;
        int overhang;
    };
    const Case cases[] {
        { 0, {}, 260.0f, 32.0f, 0 },       // no length: one column, 4 px in on each side
        { 100, {}, 260.0f, 32.0f, 0 },
        { 250, {}, 260.0f, 92.0f, 2 },     // two and a half columns
        { 250, { 2, 6 }, 260.0f, 72.0f, 2 }, // cut two columns on
        { 200, {}, 260.0f, 72.0f, 1 },
        { 400, {}, 140.0f, 32.0f, 3 },     // the last column: never wider than it
        { 10, {}, 260.0f, -4.0f, 0 },      // a tenth of a step: no room for a body
    };
    for (const auto& c : cases)
    {
        const auto shape = Panel::hitShape (100.0f, 10.0f, 30.0f, 40.0f, c.patternRight, c.tail, c.length, false);
        EXPECT_FLOAT_EQ (shape.width, c.width) << c.length;
        EXPECT_FLOAT_EQ (shape.height, 22.0f);
        EXPECT_EQ (shape.overhang, c.overhang) << c.length;
        EXPECT_FALSE (shape.split);
        EXPECT_EQ (shape.first, (juce::Rectangle<float> (104.0f, 14.0f, std::max (c.width, 0.0f), 22.0f))) << c.length;
    }
}

TEST (RhythmCellGeometry, ARatchetIsANarrowStrikeThenTheRestOfTheCell)
{
    // Columns of 40 px: the first strike is 40 / 8 - 4 = 1 px wide; the rest starts an eighth of
    // the column in and keeps the body's right edge.
    auto shape = Panel::hitShape (100.0f, 10.0f, 30.0f, 40.0f, 260.0f, {}, 0, true);
    EXPECT_TRUE (shape.split);
    EXPECT_EQ (shape.first, (juce::Rectangle<float> (104.0f, 14.0f, 1.0f, 22.0f)));
    EXPECT_EQ (shape.second, (juce::Rectangle<float> (109.0f, 14.0f, 27.0f, 22.0f)));
    EXPECT_FLOAT_EQ (shape.second.getRight(), 136.0f);

    // Columns of 24 px leave the strike no width; the rest still draws.
    shape = Panel::hitShape (100.0f, 10.0f, 30.0f, 24.0f, 260.0f, {}, 0, true);
    EXPECT_FLOAT_EQ (shape.first.getWidth(), 0.0f);
    EXPECT_EQ (shape.second, (juce::Rectangle<float> (107.0f, 14.0f, 13.0f, 22.0f)));

    // A long ratchet note: the rest reaches along the tail.
    shape = Panel::hitShape (100.0f, 10.0f, 30.0f, 40.0f, 260.0f, {}, 250, true);
    EXPECT_EQ (shape.second, (juce::Rectangle<float> (109.0f, 14.0f, 87.0f, 22.0f)));
}
} // namespace
