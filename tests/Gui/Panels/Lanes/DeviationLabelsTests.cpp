// The lane menu items, zone titles, text spots, and the trig-condition and micro-timing texts,
// marks and menus that the melodic and rhythm panels share. Expected values are worked by hand
// from the rules of each function.

#include "Gui/Panels/Lanes/DeviationPanels.h"
#include "Style/Menus.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
struct Row
{
    int id = 0;
    juce::String text;
    bool separator = false;
    bool header = false;
    bool ticked = false;
    bool enabled = true;
    const juce::PopupMenu* sub = nullptr;
};

std::vector<Row> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<Row> rows;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        rows.push_back ({ item.itemID, item.text, item.isSeparator, item.isSectionHeader, item.isTicked,
                          item.isEnabled, item.subMenu.get() });
    }

    return rows;
}

std::vector<int> tickedIds (const juce::PopupMenu& menu)
{
    std::vector<int> ids;

    for (const auto& row : rowsOf (menu))
        if (row.ticked && row.id != 0)
            ids.push_back (row.id);

    return ids;
}

const Row* findText (const std::vector<Row>& rows, const juce::String& text)
{
    for (const auto& row : rows)
        if (row.text == text)
            return &row;

    return nullptr;
}

//==============================================================================
TEST (DeviationLaneItems, HiddenAndShownLanesOfferTheirItemsInOrder)
{
    for (const auto hidden : { true, false })
    {
        juce::PopupMenu menu;
        Gui::addDeviationLaneItems (menu, hidden);
        const auto rows = rowsOf (menu);

        ASSERT_EQ (rows.size(), 4u);
        EXPECT_EQ (rows[0].id, 1);
        EXPECT_EQ (rows[0].text, "Regenerate lane");
        EXPECT_EQ (rows[1].id, 2);
        EXPECT_EQ (rows[1].text, "Mutate lane");
        EXPECT_TRUE (rows[2].separator);
        EXPECT_EQ (rows[3].id, 3);
        EXPECT_EQ (rows[3].text, hidden ? "Unhide lane" : "Hide lane");

        for (const auto index : { 0, 1, 3 })
            EXPECT_TRUE (rows[(size_t) index].enabled);
    }
}

TEST (DeviationLaneItems, ZoneTitles)
{
    EXPECT_EQ (Gui::deviationZoneTitle (1, "Velocity"), "Regenerate Velocity lane");
    EXPECT_EQ (Gui::deviationZoneTitle (2, "Velocity"), "Mutate Velocity lane");
    EXPECT_EQ (Gui::deviationZoneTitle (3, "Velocity"), "");
    EXPECT_EQ (Gui::deviationZoneTitle (0, "Velocity"), "");
    EXPECT_EQ (Gui::deviationZoneTitle (1, ""), "Regenerate  lane");
}

TEST (DeviationLaneItems, DieFaceAndColourFromTheSeed)
{
    // Worked with Python's unbounded integers: face = (seed mod 2^64) mod 6 + 1; with m = |seed|,
    // hue m mod 10^7 / 10^7, saturation 0.6 + (m mod 400) / 1000, brightness 0.7 + (m mod 300) / 1000.
    struct Case
    {
        std::int64_t seed;
        int face;
        float hue, saturation, brightness;
    };
    const Case cases[] = {
        { 0, 1, 0.0f, 0.6f, 0.7f },
        { 1, 2, 0.0000001f, 0.601f, 0.701f },
        { -1, 4, 0.0000001f, 0.601f, 0.701f },
        { 123456789, 4, 0.3456789f, 0.989f, 0.889f },
        { -123456789, 2, 0.3456789f, 0.989f, 0.889f },
        { std::numeric_limits<std::int64_t>::min(), 3, 0.4775808f, 0.808f, 0.708f },
        { std::numeric_limits<std::int64_t>::max(), 2, 0.4775807f, 0.807f, 0.707f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Gui::deviationDieFace (c.seed), c.face) << c.seed;
        const auto colour = Gui::deviationDieColour (c.seed);
        // The colour is kept in 8 bits a channel: compare within that precision.
        EXPECT_NEAR (colour.getHue(), c.hue, 0.01f) << c.seed;
        EXPECT_NEAR (colour.getSaturation(), c.saturation, 0.01f) << c.seed;
        EXPECT_NEAR (colour.getBrightness(), c.brightness, 0.01f) << c.seed;
        EXPECT_EQ (colour.getAlpha(), 255) << c.seed;
    }
}

//==============================================================================
TEST (TextSpotCache, RecordsReadsAndClearsKeys)
{
    Gui::TextSpotCache cache;
    cache.add ({ 0, 0, 0, 10 }, "empty width", 3);
    cache.add ({ 0, 0, 10, 0 }, "empty height", 3);
    cache.add ({ 0, 0, 10, 10 }, "", 3);
    EXPECT_EQ (cache.keyCount(), 0u);

    cache.clearKey (3);
    cache.add ({ 0, 0, 20, 10 }, "Velocity", 3);
    cache.add ({ 10, 0, 20, 10 }, "Octave", 3);
    EXPECT_EQ (cache.textFor (3), "Velocity\nOctave");
    EXPECT_EQ (cache.textFor (4), "");

    // Overlapping spots answer with the first; right and bottom edges lie outside.
    EXPECT_EQ (cache.textAt (3, { 15, 5 }).text, "Velocity");
    EXPECT_EQ (cache.textAt (3, { 20, 5 }).text, "Octave");
    EXPECT_EQ (cache.textAt (3, { 30, 5 }).text, "");
    EXPECT_EQ (cache.textAt (3, { 5, 10 }).text, "");
    EXPECT_EQ (cache.textAt (9, { 5, 5 }).text, "");

    cache.clearKey (3);
    EXPECT_EQ (cache.textFor (3), "");
    EXPECT_EQ (cache.keyCount(), 1u);
}

TEST (TextSpotCache, IsBoundedByDroppingTheMapForANewKey)
{
    Gui::TextSpotCache cache;

    for (int key = 0; key < 512; ++key)
        cache.add ({ 0, 0, 5, 5 }, "t", key);

    cache.clearKey (7); // present: only its own list is emptied
    EXPECT_EQ (cache.keyCount(), 512u);
    EXPECT_EQ (cache.textFor (8), "t");

    cache.add ({ 0, 0, 5, 5 }, "t", 600); // adding never drops
    EXPECT_EQ (cache.keyCount(), 513u);

    cache.clearKey (700);
    EXPECT_EQ (cache.keyCount(), 1u);
    EXPECT_EQ (cache.textFor (8), "");
}

//==============================================================================
TEST (MicroTiming, Labels)
{
    const juce::String minus ("-"), plus ("+");
    struct Case { int micro; double stepMs; juce::String text; };
    const Case cases[] {
        { 0, 125.0, "" },
        { 0, 0.0, "" },
        { 96, 125.0, "31 ms late  (1/4)" },      // 31.25
        { 191, 125.0, "62 ms late  (1/2)" },     // 62.17
        { -192, 125.0, "62 ms early  (1/2)" },   // 62.5: the half goes to even
        { 1, 30.0, "0.1 ms late" },              // 0.078
        { -4, 150.0, "1.6 ms early  (1/96)" },   // 1.5625: one decimal
        { 5, 0.0, "+5/384" },
        { -48, 0.0, "-1/8 step" },
        { -96, -1.0, "-1/4 step" },
        { 191, 0.0, "+1/2 step" },
        { 128, 0.0, "+1/3 step" },
        { 100, 384.0, "100 ms late" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Gui::microTimingLabel (c.micro, c.stepMs), c.text) << c.micro << " at " << c.stepMs;

    EXPECT_EQ (Gui::stepFractionLabel (16, false), "1/16");
    EXPECT_EQ (Gui::stepFractionLabel (3, true), "1/3 step");
}

TEST (MicroTiming, MenuTicksTheNearestPreset)
{
    struct Case { int micro; int tickedRow; juce::String title; bool titleTicked; };
    const Case cases[] {
        { 0, 12, "On the grid", false },
        { 5, 13, "+5/384", true },    // nearest to 4
        { 10, 15, "+10/384", true },  // as near to 8 as to 12: the earlier row
        { -10, 8, "-10/384", true },  // as near to -12 as to -8: the earlier row
        { 191, 24, "+1/2 step", true },
        { -500, 0, "-500/384", true },
    };

    for (const auto& c : cases)
    {
        juce::PopupMenu menu;
        Gui::addMicroTimingMenu (menu, c.micro, 0.0);
        const auto rows = rowsOf (menu);
        ASSERT_EQ (rows.size(), 2u);
        EXPECT_TRUE (rows[0].header);
        EXPECT_EQ (rows[0].text, "Micro timing");
        EXPECT_EQ (rows[1].text, c.title);
        EXPECT_EQ (rows[1].ticked, c.titleTicked);
        ASSERT_NE (rows[1].sub, nullptr);

        // The main submenu: grid, four early, four late, then "More..." with every row.
        const auto mainRows = rowsOf (*rows[1].sub);
        std::vector<int> ids;
        const juce::PopupMenu* more = nullptr;

        for (const auto& row : mainRows)
        {
            if (row.sub != nullptr)
                more = row.sub;
            else if (! row.separator)
                ids.push_back (row.id);
        }

        EXPECT_EQ (ids, (std::vector<int> { 5132, 5122, 5124, 5126, 5128, 5136, 5138, 5140, 5142 }));
        ASSERT_NE (more, nullptr);
        EXPECT_EQ (findText (mainRows, "More...")->enabled, true);

        std::vector<int> moreIds;
        int separators = 0;

        for (const auto& row : rowsOf (*more))
            if (row.separator)
                ++separators;
            else
                moreIds.push_back (row.id);

        ASSERT_EQ (moreIds.size(), 25u);
        EXPECT_EQ (moreIds.front(), 5120);
        EXPECT_EQ (moreIds.back(), 5144);
        EXPECT_EQ (separators, 2);
        EXPECT_EQ (tickedIds (*more), (std::vector<int> { 5120 + c.tickedRow }));

        const auto mainTicked = tickedIds (*rows[1].sub);
        const auto inMain = std::find (ids.begin(), ids.end(), 5120 + c.tickedRow) != ids.end();
        EXPECT_EQ (mainTicked, inMain ? std::vector<int> { 5120 + c.tickedRow } : std::vector<int> {}) << c.micro;
    }
}

TEST (MicroTiming, MoreMenuNamesTheGridAndUsesTheStepLength)
{
    juce::PopupMenu menu;
    Gui::addMicroTimingMenu (menu, 0, 125.0);
    const auto mainRows = rowsOf (*rowsOf (menu)[1].sub);
    EXPECT_EQ (mainRows[0].text, "On the grid");
    EXPECT_EQ (findText (mainRows, "31 ms late  (1/4)")->id, 5142);
    EXPECT_EQ (findText (mainRows, "3.9 ms early  (1/32)")->id, 5128); // 125 x 12 / 384 = 3.906
}

//==============================================================================
juce::Image markImage (int micro, juce::Rectangle<float> cell)
{
    juce::Image image (juce::Image::ARGB, 40, 20, true);
    juce::Graphics g (image);
    Gui::drawMicroTimingMark (g, micro, 0xffffffff, cell);
    return image;
}

TEST (MicroTiming, MarkPointsTheWayTheStepMoves)
{
    const juce::Rectangle<float> cell (0.0f, 0.0f, 40.0f, 20.0f);
    // Size 0.42 x 20 = 8.4: late tip at x 38, base at 38 - 4.62; early mirrored from x 2.
    const auto late = markImage (96, cell);
    EXPECT_GT (late.getPixelAt (35, 10).getAlpha(), 0);
    EXPECT_EQ (late.getPixelAt (5, 10).getAlpha(), 0);

    const auto early = markImage (-96, cell);
    EXPECT_GT (early.getPixelAt (4, 10).getAlpha(), 0);
    EXPECT_EQ (early.getPixelAt (36, 10).getAlpha(), 0);

    // A full half step is drawn opaque; offset 0 points late at the weakest alpha (0.35).
    EXPECT_EQ (markImage (192, cell).getPixelAt (35, 10).getAlpha(), 255);
    EXPECT_NEAR (markImage (0, cell).getPixelAt (35, 10).getAlpha(), 89, 2);

    for (const auto& small : { juce::Rectangle<float> (0, 0, 5.9f, 20), juce::Rectangle<float> (0, 0, 40, 3.9f) })
    {
        const auto image = markImage (96, small);
        for (int x = 0; x < 40; ++x)
            for (int y = 0; y < 20; ++y)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
    }
}

//==============================================================================
TEST (TrigConditions, ShortNamesAndLabels)
{
    const std::pair<int, const char*> names[] { { 0, "" }, { 1, "FILL" }, { 2, "!FILL" }, { 3, "PRE" }, { 4, "!PRE" },
                                                { 5, "NEI" }, { 6, "!NEI" }, { 7, "1ST" }, { 8, "!1ST" }, { 9, "LST" },
                                                { 10, "!LST" }, { 11, "" }, { -1, "" } };

    for (const auto& [kind, name] : names)
        EXPECT_EQ (Gui::conditionShortName (kind), name) << kind;

    struct Case { Gui::TrigCondition condition; juce::String label; };
    const Case cases[] {
        { { 100, 0, 1, 1, false }, "" },
        { { 100, 0, 1, 1, true }, "" },
        { { 50, 0, 1, 1, false }, "50%" },
        { { 50, 2, 3, 4, true }, "50% !FILL !3:4" },
        { { 100, 9, 1, 2, false }, "LST 1:2" },
        { { 0, 0, 1, 1, false }, "0%" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Gui::trigConditionLabel (c.condition), c.label);

    EXPECT_EQ (Gui::ratioPairs.front().a, 1);
    EXPECT_EQ (Gui::ratioPairs.front().b, 2);
    EXPECT_EQ (Gui::ratioPairs[4].a, 3); // 1:2 2:2 1:3 2:3 3:3
    EXPECT_EQ (Gui::ratioPairs[4].b, 3);
    EXPECT_EQ (Gui::ratioPairs.back().a, 8);
    EXPECT_EQ (Gui::ratioPairs.back().b, 8);
}

TEST (TrigConditions, MenuSectionsTitlesTicksAndIds)
{
    struct Case
    {
        Gui::TrigCondition condition;
        bool neighbour;
        juce::String chance, logic, ratio;
        bool invertEnabled;
        std::vector<int> ticked; // probability, condition, ratio submenus
    };
    const Case cases[] {
        { { 100, 0, 1, 1, false }, true, "Chance", "Logic", "A:B", false, { 356, 512, 768 } },
        // A melodic step holding a neighbour condition: those rows are not offered.
        { { 100, 5, 1, 1, false }, false, "Chance", "Logic", "A:B", false, { 356, 768 } },
        { { 100, 6, 1, 1, false }, true, "Chance", "not NEI", "A:B", false, { 356, 518, 768 } },
        { { 30, 8, 3, 4, true }, true, "30%", "not 1ST", "not 3:4", true, { 286, 520, 768 + 8 } },
        { { 100, 0, 1, 1, true }, true, "Chance", "Logic", "A:B", false, { 356, 512, 768 } },
    };

    for (const auto& c : cases)
    {
        juce::PopupMenu menu;
        Gui::addTrigConditionMenu (menu, c.condition, c.neighbour);
        const auto rows = rowsOf (menu);
        ASSERT_EQ (rows.size(), 7u);
        EXPECT_EQ (rows[0].text, "Probability");
        EXPECT_EQ (rows[1].text, c.chance);
        EXPECT_EQ (rows[1].ticked, c.condition.prob < 100);
        EXPECT_EQ (rows[2].text, "Condition");
        EXPECT_EQ (rows[3].text, c.logic);
        EXPECT_EQ (rows[3].ticked, c.condition.cnd != 0);
        EXPECT_EQ (rows[4].text, "Ratio");
        EXPECT_EQ (rows[5].text, c.ratio);
        EXPECT_EQ (rows[6].id, 896);
        EXPECT_EQ (rows[6].text, "Invert (not A:B)");
        EXPECT_EQ (rows[6].enabled, c.invertEnabled);
        EXPECT_EQ (rows[6].ticked, c.condition.ratNot);

        std::vector<int> ticked;
        for (const auto index : { 1, 3, 5 })
            for (const auto id : tickedIds (*rows[(size_t) index].sub))
                ticked.push_back (id);
        EXPECT_EQ (ticked, c.ticked);

        const auto chances = rowsOf (*rows[1].sub);
        ASSERT_EQ (chances.size(), 101u);
        EXPECT_EQ (chances.front().text, "100%");
        EXPECT_EQ (chances.front().id, 356);
        EXPECT_EQ (chances.back().text, "0%");
        EXPECT_EQ (chances.back().id, 256);

        const auto kinds = rowsOf (*rows[3].sub);
        ASSERT_EQ (kinds.size(), c.neighbour ? 11u : 9u);
        std::vector<int> kindIds;
        for (const auto& row : kinds)
            kindIds.push_back (row.id);
        const std::vector<int> allKinds { 512, 513, 514, 519, 520, 521, 522, 515, 516, 517, 518 };
        EXPECT_EQ (kindIds, c.neighbour ? allKinds : std::vector<int> (allKinds.begin(), allKinds.begin() + 9));

        const auto ratios = rowsOf (*rows[5].sub);
        ASSERT_EQ (ratios.size(), 36u);
        EXPECT_EQ (ratios[0].text, "Off");
        EXPECT_EQ (ratios[1].text, "1:2");
        EXPECT_EQ (ratios[1].id, 769);
        EXPECT_EQ (ratios[35].text, "8:8");
        EXPECT_EQ (ratios[35].id, 803);
    }
}

int inkedPixels (const juce::Image& image)
{
    int count = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return count;
}

juce::Image badgeImage (Gui::TrigCondition c, float width, float height)
{
    juce::Image image (juce::Image::ARGB, 80, 40, true);
    juce::Graphics g (image);
    Gui::drawConditionBadge (g, c.prob, c.cnd, c.ratA, c.ratB, c.ratNot, { 0.0f, 0.0f, width, height }, 0xffffffff);
    return image;
}

TEST (TrigConditions, BadgeOnlyInCellsLargeEnoughToRead)
{
    // Font height min(0.16 w, 0.5 h, 9) must reach 7: w 43.75 and h 14 at least.
    EXPECT_EQ (inkedPixels (badgeImage ({ 100, 0, 1, 1, true }, 80, 40)), 0);
    EXPECT_EQ (inkedPixels (badgeImage ({ 50, 1, 1, 1, false }, 43.7f, 40)), 0);
    EXPECT_EQ (inkedPixels (badgeImage ({ 50, 1, 1, 1, false }, 80, 13.9f)), 0);
    EXPECT_GT (inkedPixels (badgeImage ({ 50, 1, 1, 1, false }, 43.75f, 14)), 0);

    // The chance sits at the top, the kind at the bottom left and the ratio at the bottom right.
    const auto chance = badgeImage ({ 50, 0, 1, 1, false }, 80, 40);
    const auto topInk = inkedPixels (chance.getClippedImage ({ 0, 0, 80, 12 }));
    EXPECT_GT (topInk, 0);
    EXPECT_EQ (topInk, inkedPixels (chance));

    const auto ratio = badgeImage ({ 100, 0, 1, 2, false }, 80, 40);
    const auto rightBottom = inkedPixels (ratio.getClippedImage ({ 40, 26, 40, 14 }));
    EXPECT_GT (rightBottom, 0);
    EXPECT_EQ (rightBottom, inkedPixels (ratio));

    const auto kind = badgeImage ({ 100, 1, 1, 1, false }, 80, 40);
    const auto leftBottom = inkedPixels (kind.getClippedImage ({ 0, 26, 40, 14 }));
    EXPECT_GT (leftBottom, 0);
    EXPECT_EQ (leftBottom, inkedPixels (kind));
}

//==============================================================================
TEST (SpiceMenu, ItemsForAVoiceAndForThePhrase)
{
    for (const auto forVoice : { true, false })
    {
        const juce::String noun (forVoice ? "voice" : "phrase");
        juce::PopupMenu menu;
        Gui::buildSpiceMenu (menu, forVoice);
        const auto rows = rowsOf (menu);
        ASSERT_EQ (rows.size(), 9u);
        EXPECT_EQ (rows[0].id, 2304);
        EXPECT_EQ (rows[0].text, "Spice " + noun + " (Breathe)");
        EXPECT_EQ (rows[1].id, 2305);
        EXPECT_EQ (rows[1].text, "Spice " + noun + " 5% (Breathe)");
        EXPECT_EQ (rows[2].text, "Spice with flavour");
        EXPECT_TRUE (rows[3].separator);
        EXPECT_EQ (rows[4].id, 2306);
        EXPECT_EQ (rows[4].text, "Re-roll dice (new outcome, same layout)");
        EXPECT_EQ (rows[5].id, 2307);
        EXPECT_EQ (rows[5].text, "Clear conditions (this " + noun + ")");
        EXPECT_TRUE (rows[6].separator);
        EXPECT_EQ (rows[7].id, 2308);
        EXPECT_EQ (rows[7].text, "Spice all voices + phrase");
        EXPECT_EQ (rows[8].id, 2309);
        EXPECT_EQ (rows[8].text, "Clear all conditions");

        const auto flavours = rowsOf (*rows[2].sub);
        const char* names[] { "Breathe", "Ghost humanise", "Long-form", "Elektron classic", "Call & response (exotic)" };
        ASSERT_EQ (flavours.size(), 5u);
        for (size_t i = 0; i < 5; ++i)
        {
            EXPECT_EQ (flavours[i].id, 2320 + (int) i);
            EXPECT_EQ (flavours[i].text, names[i]);
        }

        for (const auto& row : rows)
            EXPECT_TRUE (row.enabled);
    }
}

TEST (StepAspects, SwitchesThenChoices)
{
    std::vector<Gui::StepAspect> aspects;
    aspects.push_back ({ 0, "Accent", 1, 2, {}, -1 });
    aspects.push_back ({ 0, "Slide", 0, 0, {}, -1 });
    aspects.push_back ({ 0, "Ratchet", 2, 4, { "x1", "x2", "x3", "x4" }, 0 });
    aspects.push_back ({ 0, "Octave", 5, 40, { "low" }, 5 });

    juce::PopupMenu menu;
    Gui::addStepAspectItems (menu, aspects);
    const auto rows = rowsOf (menu);
    ASSERT_EQ (rows.size(), 7u);
    EXPECT_TRUE (rows[0].header);
    EXPECT_EQ (rows[0].text, "Step");
    EXPECT_EQ (rows[1].id, 2560);
    EXPECT_TRUE (rows[1].ticked);
    EXPECT_EQ (rows[2].id, 2561);
    EXPECT_FALSE (rows[2].ticked);
    EXPECT_TRUE (rows[3].header);
    EXPECT_EQ (rows[3].text, "Ratchet");
    EXPECT_EQ (rows[4].text, "x3");
    EXPECT_TRUE (rows[4].ticked); // differs from its default 0
    EXPECT_EQ (rows[5].text, "Octave");
    EXPECT_EQ (rows[6].text, "5"); // no label for the value: its digits
    EXPECT_FALSE (rows[6].ticked);

    const auto ratchets = rowsOf (*rows[4].sub);
    ASSERT_EQ (ratchets.size(), 4u);
    EXPECT_EQ (ratchets[0].text, "x4");
    EXPECT_EQ (ratchets[0].id, 2816 + 32 * 2 + 3);
    EXPECT_EQ (ratchets[3].id, 2816 + 32 * 2);
    EXPECT_EQ (tickedIds (*rows[4].sub), (std::vector<int> { 2816 + 64 + 2 }));

    const auto octaves = rowsOf (*rows[6].sub);
    ASSERT_EQ (octaves.size(), 32u); // 40 values: only 31 down to 0
    EXPECT_EQ (octaves.front().text, "31");
    EXPECT_EQ (octaves.front().id, 2816 + 96 + 31);
    EXPECT_EQ (octaves.back().text, "low");
}

TEST (StepAspects, OnlyTheFirst64CountAndAnEmptyListAddsNothing)
{
    juce::PopupMenu empty;
    Gui::addStepAspectItems (empty, {});
    EXPECT_EQ (empty.getNumItems(), 0);

    std::vector<Gui::StepAspect> aspects (70);
    for (size_t i = 0; i < aspects.size(); ++i)
        aspects[i].label = "A" + juce::String ((int) i);

    juce::PopupMenu menu;
    Gui::addStepAspectItems (menu, aspects);
    const auto rows = rowsOf (menu);
    ASSERT_EQ (rows.size(), 65u);
    EXPECT_EQ (rows.back().id, 2560 + 63);
}
} // namespace
