// The steps panel's rules that need nothing but their arguments: pages, grid geometry, playhead
// ranges, beat lines, pager text, gutter and lane row heights. Expected values are worked by hand
// from the rules (the working is in the comments).

#include "Gui/Panels/Steps/StepsPanel.h"

#include <gtest/gtest.h>

namespace
{
using Gui::StepsPanel;

TEST (StepsPanelRules, PageSizeDependsOnlyOnTheSetting)
{
    const struct
    {
        int setting, size;
    } cases[] = { { 0, 16 }, { 16, 16 }, { 20, 16 }, { 31, 16 }, { 32, 32 }, { 63, 32 }, { 64, 64 },
                  { 100, 64 }, { 127, 64 }, { 128, 128 }, { 500, 128 }, { -7, 16 } };
    for (const auto& c : cases)
        EXPECT_EQ (StepsPanel::pageSizeFor (c.setting), c.size) << c.setting;
}

StepsPanel::GridInputs inputs (int length, int setting, int page)
{
    StepsPanel::GridInputs in;
    in.width = 808; // grid 800 x 400
    in.height = 408;
    in.length = length;
    in.pageSizeSetting = setting;
    in.page = page;
    return in;
}

TEST (StepsPanelRules, PagesAndVisibleSteps)
{
    const struct
    {
        int length, setting, page, playingStep;
        bool following;
        int pageCount, shownPage, firstVisible, visible;
    } cases[] = {
        { 40, 64, 0, -1, false, 1, 0, 0, 40 },   // one page of 40 steps
        { 20, 16, 1, -1, false, 2, 1, 16, 4 },   // the second page shows 16 to 19
        { 20, 16, -4, -1, false, 2, 0, 0, 16 },  // a negative page shows the first
        { 20, 16, 99, -1, false, 2, 1, 16, 4 },  // past the end shows the last
        { 64, 16, 0, 37, true, 4, 2, 32, 16 },   // following step 37: page 37 / 16 = 2
        { 64, 16, 0, 37, false, 4, 0, 0, 16 },   // not following: the page stays
        { 128, 16, 3, 127, true, 8, 7, 112, 16 }, // 128 steps by 16
        { 16, 16, 0, 9, true, 1, 0, 0, 16 },     // a single page never moves
    };
    for (const auto& c : cases)
    {
        auto in = inputs (c.length, c.setting, c.page);
        in.playingStep = c.playingStep;
        in.playingAndFollowing = c.following;
        const auto g = StepsPanel::computeGrid (in);
        SCOPED_TRACE (juce::String (c.length) + " steps, setting " + juce::String (c.setting));
        EXPECT_TRUE (g.valid);
        EXPECT_EQ (g.pageCount, c.pageCount);
        EXPECT_EQ (g.shownPage, c.shownPage);
        EXPECT_EQ (g.firstVisible, c.firstVisible);
        EXPECT_EQ (g.visibleStepCount, c.visible);
    }
}

TEST (StepsPanelRules, ThePageSizeSnapsToItsStepAndThePagesCoverTheLength)
{
    // Page size: 16 below 32, 32 below 64, 64 below 128, else 128; pages = ceil(length / size).
    const struct
    {
        int setting, pageSize, length, pageCount;
    } cases[] = {
        { 0, 16, 1, 1 },     { 16, 16, 17, 2 },   { 31, 16, 48, 3 },   { 32, 32, 33, 2 },
        { 63, 32, 96, 3 },   { 64, 64, 65, 2 },   { 127, 64, 128, 2 }, { 128, 128, 128, 1 },
        { 129, 128, 129, 2 }, { 999, 128, 100, 1 }, { 16, 16, 128, 8 }, { 32, 32, 31, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + " steps, setting " + juce::String (c.setting));
        EXPECT_EQ (StepsPanel::pageSizeFor (c.setting), c.pageSize);
        const auto g = StepsPanel::computeGrid (inputs (c.length, c.setting, 0));
        EXPECT_EQ (g.pageSize, c.pageSize);
        EXPECT_EQ (g.pageCount, c.pageCount);
    }
}

TEST (StepsPanelRules, GridColumnsRowsAndMargins)
{
    // 40 steps on one page of 64 in an 800 x 400 grid, one lane row: e = 1, W' = 400 / 13 = 30.77
    // is above X = 800 / 40 = 20, so the scale is 20 / 30.77 = 0.65; columns 800 / 40 = 20; rows
    // (400 - 16) / (0.65 + 12) = 30.356; top margin (400 - 12.65 x 30.356) / 2 = 8; no gutter, so
    // the left margin is 0 and the inset ceil(0) + 3 = 3.
    auto g = StepsPanel::computeGrid (inputs (40, 64, 0));
    EXPECT_EQ (g.gridWidth, 800);
    EXPECT_EQ (g.gridHeight, 400);
    EXPECT_NEAR (g.laneRowScale, 0.65f, 1e-5f);
    EXPECT_NEAR (g.columnWidth, 20.0f, 1e-5f);
    EXPECT_NEAR (g.rowHeight, 384.0f / 12.65f, 1e-3f);
    EXPECT_NEAR (g.topMargin, 8.0f, 1e-3f);
    EXPECT_NEAR (g.leftMargin, 0.0f, 1e-4f);
    EXPECT_EQ (g.inset, 3);
    EXPECT_NEAR (g.gridLeft(), 3.0f, 1e-4f); // no gutter: inset + left margin
    EXPECT_EQ (g.laneRowsBottom, (int) (384.0f / 12.65f * 0.65f + 8.0f)); // 27

    // A 100 px gutter with 16 steps: columns (800 - 100) / 16 = 43.75, the gutter 100 / 43.75
    // columns, the margin (800 - 18.2857 x 43.75) / 2 = 0; the grid starts at 3 + 100.
    auto in = inputs (16, 16, 0);
    in.gutter = 100.0f;
    g = StepsPanel::computeGrid (in);
    EXPECT_NEAR (g.columnWidth, 43.75f, 1e-4f);
    EXPECT_NEAR (g.gutterWidth, 100.0f, 1e-3f);
    EXPECT_NEAR (g.gridLeft(), 103.0f, 1e-3f);

    // Every lane row (aspects 2): e = 11; 400 / 23 = 17.39 <= 800 / 16 = 50, so the scale is 1.
    in = inputs (16, 16, 0);
    in.showAspects = 2;
    in.laneRowCount = 11;
    g = StepsPanel::computeGrid (in);
    EXPECT_FLOAT_EQ (g.laneRowScale, 1.0f);
    EXPECT_NEAR (g.rowHeight, 384.0f / 23.0f, 1e-4f);
    EXPECT_EQ (g.laneRowsBottom, (int) (384.0f / 23.0f * 11.0f + 8.0f)); // 191

    // A mono lane of -1 with aspects 1 counts 11 rows but shows none: scale 0, rows 384 / 12.
    in = inputs (16, 16, 0);
    in.monoLane = -1;
    g = StepsPanel::computeGrid (in);
    EXPECT_FLOAT_EQ (g.laneRowScale, 0.0f);
    EXPECT_FLOAT_EQ (g.rowHeight, 32.0f);

    // No lane rows shown (aspects 0, editor off): scale 0 and no lane rows.
    in = inputs (16, 16, 0);
    in.showAspects = 0;
    in.showEditor = 0;
    in.laneRowCount = 0;
    g = StepsPanel::computeGrid (in);
    EXPECT_FLOAT_EQ (g.laneRowScale, 0.0f);
    EXPECT_EQ (g.laneRowsBottom, 0);

    // An empty pattern leaves the record invalid; a panel smaller than its padding has a 0 grid.
    EXPECT_FALSE (StepsPanel::computeGrid (inputs (0, 16, 0)).valid);
    in = inputs (16, 16, 0);
    in.width = 3;
    in.height = 5;
    g = StepsPanel::computeGrid (in);
    EXPECT_EQ (g.gridWidth, 0);
    EXPECT_EQ (g.gridHeight, 0);
    EXPECT_TRUE (std::isfinite (g.columnWidth) && std::isfinite (g.rowHeight) && std::isfinite (g.leftMargin));
}

TEST (StepsPanelRules, PlayheadRepaintRanges)
{
    using R = StepsPanel::StepRange;
    const struct
    {
        int oldStep, newStep, before, first, count, after;
        std::vector<R> ranges;
    } cases[] = {
        { 5, 6, 0, 0, 16, 0, { { 4, 7 }, { 5, 8 } } }, // b = 1, a = 2
        { 15, 16, 0, 0, 16, 0, { { 14, 16 } } },       // the new step is on the next page
        { -1, 0, 0, 0, 16, 0, { { 0, 2 } } },          // stopped before: only the new step
        { 3, 20, 0, 16, 4, 0, {} },                    // both outside page 16 to 19
        { 16, 19, 0, 16, 4, 0, { { 16, 18 }, { 18, 20 } } },
        { 5, 6, 0, 0, 0, 0, {} },                      // no visible steps
        { 10, 11, 2, 0, 16, 3, { { 7, 15 }, { 8, 16 } } }, // b = 3, a = 5
        { 10, 11, -4, 0, 16, -9, { { 9, 12 }, { 10, 13 } } }, // negative margins count as 0
    };
    for (const auto& c : cases)
        EXPECT_EQ (StepsPanel::playheadRepaintRanges (c.oldStep, c.newStep, c.before, c.first, c.count, c.after),
                   c.ranges)
            << c.oldStep << " -> " << c.newStep;
}

TEST (StepsPanelRules, BeatAndBarLines)
{
    const auto steps = [] (const std::vector<StepsPanel::BeatLine>& lines, bool bars)
    {
        std::vector<int> s;
        for (const auto& l : lines)
            if (l.bar == bars)
                s.push_back (l.step);
        return s;
    };

    // 3/4 at speed 1: a beat is 16 / 4 = 4 steps, a bar 12.
    auto lines = StepsPanel::beatLines (48, 3, 4, 1.0, 0, 48);
    EXPECT_EQ (steps (lines, true), (std::vector<int> { 12, 24, 36 }));
    EXPECT_EQ (steps (lines, false), (std::vector<int> { 4, 8, 16, 20, 28, 32, 40, 44 }));

    // The second page of 16 (16 to 31): only the lines strictly inside it.
    lines = StepsPanel::beatLines (48, 3, 4, 1.0, 16, 16);
    EXPECT_EQ (steps (lines, true), (std::vector<int> { 24 }));
    EXPECT_EQ (steps (lines, false), (std::vector<int> { 20, 28 }));

    // A beat shorter than a step (1/32 at speed 1), or not shorter than the pattern: no lines.
    EXPECT_TRUE (StepsPanel::beatLines (64, 4, 32, 1.0, 0, 64).empty());
    EXPECT_TRUE (StepsPanel::beatLines (4, 4, 4, 1.0, 0, 4).empty());
    EXPECT_TRUE (StepsPanel::beatLines (1, 4, 4, 1.0, 0, 1).empty());
    // A zero time signature counts as 1/1: a beat of 16 steps, each a bar.
    EXPECT_EQ (steps (StepsPanel::beatLines (48, 0, 0, 1.0, 0, 48), true), (std::vector<int> { 16, 32 }));
    // Speed 2 doubles the beat: 4/4 in 16 steps has one beat line at 8.
    lines = StepsPanel::beatLines (16, 4, 4, 2.0, 0, 16);
    EXPECT_EQ (steps (lines, false), (std::vector<int> { 8 }));
    EXPECT_TRUE (steps (lines, true).empty());
}

TEST (StepsPanelRules, PagerTexts)
{
    EXPECT_EQ (StepsPanel::pagerTextFor (0, 1, 2, 8), "pass 3 of 8");
    EXPECT_EQ (StepsPanel::pagerTextFor (0, 2, 2, 8), "page 1 of 2 - pass 3 of 8");
    EXPECT_EQ (StepsPanel::pagerTextFor (7, 8, 0, 1), "page 8 of 8 - pass 1 of 1");
}

TEST (StepsPanelRules, GutterAndLaneRowHeight)
{
    // Height 316, one lane row (mono 7): 13 rows of r = 300 / 13 = 23.077; base =
    // max(5 x 2/3 x 23.077 + 23.077 + 4, 1.5 x 23.077 + 6) = 104.0, plus the widest label.
    EXPECT_NEAR (StepsPanel::gutterWidthFor (316, 1, 7, 30.0f), 134.0f, 1e-3f);
    EXPECT_FLOAT_EQ (StepsPanel::gutterWidthFor (316, 1, 7, 60.0f), 140.0f); // capped
    // Every row (aspects 2): 23 rows of 460 / 23 = 20; base = 66.667 + 24 = 90.667.
    EXPECT_NEAR (StepsPanel::gutterWidthFor (476, 2, 7, 10.0f), 100.667f, 1e-3f);
    // A panel lower than 16 px: r = 1 / 13, the same rule.
    EXPECT_NEAR (StepsPanel::gutterWidthFor (4, 1, 7, 0.0f), std::max (5.0f * 2 / 3 / 13 + 1.0f / 13 + 4, 1.5f / 13 + 6), 1e-4f);

    // 808 x 408, 40 steps, page 64, one row: n = 40, t = 400 / 13, 800 / 40 = 20 < t, so the scale
    // is 20 / t = 0.65; rows 400 / 12.65 = 31.621; the lane row 0.65 x 31.621 = 20.553, above
    // 800 / 40 = 20 by 0.553, half of which is the offset.
    double offset = -1.0, rowHeight = -1.0;
    const double lane = StepsPanel::laneRowHeightFor (808, 408, 40, 64, 1, 7, 0.0f, &offset, &rowHeight);
    EXPECT_NEAR (lane, 0.65 * 400.0 / 12.65, 1e-9);
    EXPECT_NEAR (rowHeight, 400.0 / 12.65, 1e-9);
    EXPECT_NEAR (offset, (0.65 * 400.0 / 12.65 - 20.0) * 0.5, 1e-9);
    EXPECT_EQ (StepsPanel::laneRowHeightFor (808, 408, 0, 64, 1, 7, 0.0f, nullptr, nullptr), 0.0);
}
} // namespace

namespace
{
TEST (StepsPanelRules, HoverTextsOfThePager)
{
    EXPECT_EQ (Gui::joinWithAnd ({}), "");
    EXPECT_EQ (Gui::joinWithAnd (juce::StringArray ("a")), "a");
    EXPECT_EQ (Gui::joinWithAnd (juce::StringArray ("a", "b")), "a and b");
    EXPECT_EQ (Gui::joinWithAnd (juce::StringArray ("a", "b", "c")), "a, b and c");

    using C = Gui::StepsPanel::NamedCycle;
    EXPECT_EQ (Gui::StepsPanel::passCycleLine ({ { "Mute", 1, false }, { "Accent", 4, false }, { "Slide", 3, false },
                                                 { "Auto 1", 2, true } }),
               "12 passes: Accent (4) and Slide (3), and Auto 1 (2) - an automation lane, in the Automation view");
    EXPECT_EQ (Gui::StepsPanel::passCycleLine ({ C { "Auto 1", 2, true }, C { "Auto 2", 3, true } }),
               "6 passes: Auto 1 (2) and Auto 2 (3) - automation lanes, in the Automation view");
    EXPECT_EQ (Gui::StepsPanel::passCycleLine ({ C { "Key", 4, false }, C { "Octave", 2, false } }),
               "4 passes: Key (4) and Octave (2)");
    EXPECT_EQ (Gui::StepsPanel::passCycleLine ({ C { "Mute", 1, false }, C { "Key", 0, false } }), "");
    // 251 x 241 x 239 x 233 = 3,368,562,317 passes does not fit a 32-bit int.
    EXPECT_EQ (Gui::StepsPanel::passCycleLine ({ C { "A", 251, false }, C { "B", 241, false }, C { "C", 239, false },
                                                 C { "D", 233, false } }),
               "3368562317 passes: A (251), B (241), C (239) and D (233)");
}
} // namespace
