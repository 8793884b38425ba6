// The shedding rules of both toolbars on bars whose sizes are worked out by hand: separator
// sizes, shed levels, groups at the overflow edge, separators between shown groups, the
// centring gaps and the label floors.

#include "ToolbarTestItems.h"

#include "Style/TextFitting.h"

#include <gtest/gtest.h>

using namespace toolbartest;
using ostrel::toolbar::CentringSpacer;
using ostrel::toolbar::ShedSeparator;

namespace
{
FixedItem* fixed (int id, int size, int level = -1, int group = 0)
{
    auto* item = new FixedItem (id, {}, size, size, size);
    item->shedLevel = level;
    item->shedGroup = group;
    return item;
}
} // namespace

TEST (ShedSeparatorSizes, FollowTheDepth)
{
    struct Case
    {
        int depth;
        bool vertical;
        bool answers;
        int preferred, minimum, maximum;
    };
    // c = max(1, nearest(depth x 0.1)); preferred = maximum = 3c; minimum = 3 x min(c, 4).
    const Case cases[] = {
        { 40, false, true, 12, 12, 12 }, { 60, false, true, 18, 12, 18 }, { 5, false, true, 3, 3, 3 },
        { 25, false, true, 6, 6, 6 },  // 2.5 rounds to even: 2
        { 35, false, true, 12, 12, 12 }, // 3.5 rounds to even: 4
        { 40, true, false, 0, 0, 0 },  { 0, false, false, 0, 0, 0 },
    };

    ShedSeparator separator (31);

    for (const auto& c : cases)
    {
        int p = 1, mn = 1, mx = 1;
        EXPECT_EQ (separator.getToolbarItemSizes (c.depth, c.vertical, p, mn, mx), c.answers) << c.depth;

        if (c.answers)
        {
            EXPECT_EQ (p, c.preferred) << c.depth;
            EXPECT_EQ (mn, c.minimum) << c.depth;
            EXPECT_EQ (mx, c.maximum) << c.depth;
        }
    }
}

TEST (ShedLevels, NarrowingHidesOneLevelAfterAnother)
{
    // Minimums: 100 never shed, 50 at level 0, 30 at level 1, 20 at level 2, 10 at level 5.
    Bar bar;
    bar.add (1, [] { return fixed (1, 100); });
    bar.add (2, [] { return fixed (2, 50, 0); });
    bar.add (3, [] { return fixed (3, 30, 1); });
    bar.add (4, [] { return fixed (4, 20, 2); });
    bar.add (5, [] { return fixed (5, 10, 5); });

    struct Case
    {
        int width, level;
        bool shown[5];
    };
    // Total 210; without level 0: 160; without 1: 130; without 2: 110; levels 3 and 4 are
    // empty, so below 110 everything from 0 to 5 goes.
    const Case cases[] = {
        { 400, 0, { true, true, true, true, true } },   { 210, 0, { true, true, true, true, true } },
        { 209, 1, { true, false, true, true, true } },  { 160, 1, { true, false, true, true, true } },
        { 159, 2, { true, false, false, true, true } }, { 130, 2, { true, false, false, true, true } },
        { 129, 3, { true, false, false, false, true } }, { 110, 3, { true, false, false, false, true } },
        { 109, 6, { true, false, false, false, false } }, { 10, 6, { true, false, false, false, false } },
    };

    for (const auto& c : cases)
    {
        bar.layout (c.width);
        EXPECT_EQ (ostrel::toolbar::shedLevelFor (bar.toolbar), c.level) << c.width;

        for (int i = 0; i < 5; ++i)
        {
            int p = 1, mn = 1, mx = 1;
            EXPECT_EQ (bar.item (i)->getToolbarItemSizes (40, false, p, mn, mx), c.shown[i])
                << "width " << c.width << " item " << i;
        }
    }

    bar.layout (0);
    EXPECT_EQ (ostrel::toolbar::shedLevelFor (bar.toolbar), 0);
}

TEST (ShedGroups, AGroupNeverStraddlesTheOverflowEdge)
{
    // 100, then group 1 of 50 + 50, then 100; the overflow edge lies at width - 40 / 2 - 8.
    Bar bar;
    bar.add (1, [] { return fixed (1, 100); });
    bar.add (2, [] { return fixed (2, 50, -1, 1); });
    bar.add (3, [] { return fixed (3, 50, -1, 1); });
    bar.add (4, [] { return fixed (4, 100); });

    struct Case
    {
        int width;
        bool straddles;
    };
    const Case cases[] = {
        { 300, false }, // everything fits
        { 250, false }, // edge 222: the group ends at 200, wholly before it
        { 228, false }, // edge 200: the second item ends exactly at it
        { 227, true },  // edge 199
        { 178, true },  // edge 150: the first item ends at it, the second beyond
        { 177, false }, // edge 149: both beyond
    };

    for (const auto& c : cases)
    {
        bar.layout (c.width);
        EXPECT_EQ (ostrel::toolbar::groupStraddlesOverflow (bar.toolbar, 1), c.straddles) << c.width;
        EXPECT_FALSE (ostrel::toolbar::groupStraddlesOverflow (bar.toolbar, 0));

        for (int i : { 1, 2 })
        {
            int p = 1, mn = 1, mx = 1;
            EXPECT_EQ (bar.item (i)->getToolbarItemSizes (40, false, p, mn, mx), ! c.straddles) << c.width;
        }

        int p = 1, mn = 1, mx = 1;
        EXPECT_TRUE (bar.item (0)->getToolbarItemSizes (40, false, p, mn, mx));
    }
}

TEST (ShedSeparators, ShowOnlyBetweenShownGroups)
{
    // separator, A, separator, separator, B (level 0), separator, C, separator
    Bar bar;
    bar.add (31, [] { return new ShedSeparator (31); });
    bar.add (1, [] { return fixed (1, 100); });
    bar.addJuce (31);
    bar.addJuce (31);
    bar.add (2, [] { return fixed (2, 100, 0); });
    bar.addJuce (31);
    bar.add (3, [] { return fixed (3, 100); });
    bar.addJuce (31);

    const auto shows = [&bar] (int index)
    {
        int p = 1, mn = 1, mx = 1;
        return bar.item (index)->getToolbarItemSizes (40, false, p, mn, mx);
    };

    bar.layout (1000);
    EXPECT_FALSE (shows (0)); // at the start
    EXPECT_TRUE (shows (2));  // after A, before the next separator
    EXPECT_FALSE (shows (3)); // the second of two with nothing between them
    EXPECT_TRUE (shows (5));  // between B and C
    EXPECT_FALSE (shows (7)); // at the end

    // Narrow enough to shed B: the separators around it collapse into the first one.
    bar.layout (300);
    ASSERT_EQ (ostrel::toolbar::shedLevelFor (bar.toolbar), 1);
    EXPECT_TRUE (shows (2));
    EXPECT_FALSE (shows (3));
    EXPECT_FALSE (shows (5)); // everything between it and the previous separator is hidden
    EXPECT_FALSE (shows (7));

    auto* second = dynamic_cast<ShedSeparator*> (bar.item (2));
    ASSERT_NE (second, nullptr);
    EXPECT_TRUE (second->drawsLine()); // C is the next real item and is visible
}

TEST (ShedSeparators, HiddenOnOneSide)
{
    Bar bar;
    bar.add (1, [] { return fixed (1, 100, 0); });
    bar.add (31, [] { return new ShedSeparator (31); });
    bar.add (2, [] { return fixed (2, 100); });

    bar.layout (1000);
    int p = 1, mn = 1, mx = 1;
    EXPECT_TRUE (bar.item (1)->getToolbarItemSizes (40, false, p, mn, mx));

    bar.layout (150);
    EXPECT_FALSE (bar.item (1)->getToolbarItemSizes (40, false, p, mn, mx));
    EXPECT_FALSE (bar.item (1)->isVisible());
}

TEST (CentringSpacers, KeepTheItemInTheMiddle)
{
    struct Case
    {
        int before, centred, after, width;
        bool flexible;
        int gapBefore, gapAfter, centredX;
    };
    // half = width / 2 - centred / 2. Without flexible spacers gapBefore = half - before and
    // gapAfter = width - (centred + before + after) - gapBefore. With one flexible spacer on
    // each side, each gets v = floor(min(half - after, half - before)) and the gaps what is left.
    const Case cases[] = {
        { 100, 200, 100, 1000, false, 300, 300, 400 },
        { 150, 200, 50, 1000, false, 250, 350, 400 },
        { 100, 200, 50, 1000, true, 0, 50, 400 },
        { 450, 200, 50, 1000, false, 0, 0, 450 }, // one side takes more than half: both collapse
        { 100, 201, 100, 1001, false, 300, 300, 400 },
    };

    for (const auto& c : cases)
    {
        Bar bar;
        bar.add (1, [&c] { return fixed (1, c.before); });
        if (c.flexible)
            bar.addJuce (-3);
        bar.add (40, [] { return new CentringSpacer (40, 50); });
        bar.add (50, [&c] { return fixed (50, c.centred); });
        bar.addJuce (40);
        if (c.flexible)
            bar.addJuce (-3);
        bar.add (2, [&c] { return fixed (2, c.after); });
        bar.layout (c.width);

        const auto gaps = ostrel::toolbar::centringGaps (bar.toolbar, 50);
        EXPECT_EQ (gaps.before, c.gapBefore) << c.width << " " << c.before;
        EXPECT_EQ (gaps.after, c.gapAfter) << c.width << " " << c.before;

        for (int i = 0; i < bar.toolbar.getNumItems(); ++i)
            if (bar.toolbar.getItemId (i) == 50)
                EXPECT_EQ (bar.item (i)->getX(), c.centredX) << c.width << " " << c.before;
    }
}

TEST (CentringSpacers, CollapseWithoutTheCentredItem)
{
    Bar bar;
    bar.add (1, [] { return fixed (1, 100); });
    bar.add (40, [] { return new CentringSpacer (40, 50); });
    bar.add (2, [] { return fixed (2, 100); });
    bar.layout (1000);

    const auto gaps = ostrel::toolbar::centringGaps (bar.toolbar, 50);
    EXPECT_EQ (gaps.before, 0);
    EXPECT_EQ (gaps.after, 0);
    EXPECT_EQ (bar.item (1)->getWidth(), 0);
}

TEST (LabelFloors, HoldWhileTheBarFits)
{
    ostrel::toolbar::clearShedCaches();
    const auto floor = ostrel::toolbar::labelledItemWidth ("temperature", 40);
    ASSERT_GT (floor, 30);

    Bar bar;
    bar.add (1, [] { return new FixedItem (1, "temperature", 30, 30, 30, true); });
    bar.add (2, [] { return new FixedItem (2, "", 30, 30, 30, true); });
    bar.add (3, [] { return fixed (3, 100); });

    const auto sizes = [&bar] (int index)
    {
        int p = 1, mn = 1, mx = 1;
        bar.item (index)->getToolbarItemSizes (40, false, p, mn, mx);
        return std::array<int, 3> { p, mn, mx };
    };

    // Room for the floor: the labelled item never shrinks below it.
    bar.layout (floor + 130);
    EXPECT_EQ (sizes (0), (std::array<int, 3> { floor, floor, floor }));
    EXPECT_EQ (sizes (1), (std::array<int, 3> { 30, 30, 30 })); // an empty label has no floor
    EXPECT_EQ (bar.item (0)->getWidth(), floor);

    // Too narrow for the floor, wide enough for the items' own minimums: squeezed, nothing shed.
    bar.layout (floor + 129);
    EXPECT_EQ (sizes (0), (std::array<int, 3> { floor, 30, floor }));
    EXPECT_EQ (ostrel::toolbar::shedLevelFor (bar.toolbar), 0);

    // Vertical queries get no floor.
    int p = 30, mn = 30, mx = 30;
    ostrel::toolbar::applyLabelFloor (*bar.item (0), 40, true, p, mx, mn);
    EXPECT_EQ (p, 30);
    EXPECT_EQ (mx, 30);
}

TEST (LabelFloors, TheFitIsMeasuredOncePerLayoutTurn)
{
    Bar bar;
    for (int id = 1; id <= 6; ++id)
        bar.add (id, [id] { return new FixedItem (id, "label " + juce::String (id), 30, 30, 30, true); });

    bar.layout (900);
    ostrel::toolbar::clearShedCaches();
    bar.toolbar.resized();
    const auto measured = ostrel::toolbar::fitMeasureCount();
    EXPECT_GE (measured, 1);
    EXPECT_LE (measured, 2); // once, and once more if JUCE changed a visible flag in the pass
    bar.toolbar.resized();
    EXPECT_EQ (ostrel::toolbar::fitMeasureCount(), measured);

    bar.layout (899); // a new width is measured again
    EXPECT_GT (ostrel::toolbar::fitMeasureCount(), measured);
}
