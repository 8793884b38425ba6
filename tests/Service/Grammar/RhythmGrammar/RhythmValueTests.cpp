#include "RhythmTestSupport.h"

#include <set>

using namespace rhythmtest;

TEST (RhythmValues, UnitHashMatchesTheSplitMixDefinition)
{
    // Reference values from an independent implementation of the three-round SplitMix hash.
    struct Case
    {
        std::uint64_t seed;
        int a, b, c;
        double expected;
    };

    const Case cases[] = {
        { 0, 0, 0, 0, 0.8780528645703732 },
        { 1, 1, 0, 0, 0.13227662695287434 },
        { 12345, 4700, 0, 0, 0.7917708662346963 },
        { 42, -1, -7, -13, 0.8015588361505619 },
        { ~std::uint64_t (0), 2147483647, 5, 6, 0.4302517752094085 }, // a + 1 wraps to the lowest 32-bit value
    };

    for (auto& c : cases)
        EXPECT_DOUBLE_EQ (RG::unitHash (c.seed, c.a, c.b, c.c), c.expected) << c.seed << " " << c.a;

    // Each argument matters.
    const auto base = RG::unitHash (9, 1, 2, 3);
    EXPECT_NE (base, RG::unitHash (10, 1, 2, 3));
    EXPECT_NE (base, RG::unitHash (9, 2, 2, 3));
    EXPECT_NE (base, RG::unitHash (9, 1, 3, 3));
    EXPECT_NE (base, RG::unitHash (9, 1, 2, 4));
}

TEST (RhythmValues, Positions)
{
    struct Case
    {
        const char* text;
        int beats;
        double expected;
    };

    const Case cases[] = {
        { "3/4", 4, 0.75 },  { "4/4", 4, -1 },     { "-1/4", 4, -1 },  { "0.5", 4, 0.5 },       { "0", 4, 0.0 },
        { "1.5", 4, -1 },    { "5", 4, -1 },       { "2E", 4, -1 },    { "1++", 3, 2.0 / 9.0 }, { "1", 4, 0.0 },
        { "2&", 4, 0.375 },  { "4a", 4, 0.9375 },  { " 2e ", 4, 0.3125 }, { "", 4, -1 },         { "x", 4, -1 },
        { "1+", 4, 1.0 / 12.0 }, { "0.999", 4, 0.999 }, { "1.0", 4, -1 }, { "3/0", 4, -1 },     { "2", 0, -1 },
        { "99999999999999", 4, -1 },
    };

    for (auto& c : cases)
        EXPECT_DOUBLE_EQ (RG::parsePosition (c.text, c.beats), c.expected) << "'" << c.text << "'";
}

TEST (RhythmValues, ConditionCodesAndRatios)
{
    EXPECT_EQ (RG::conditionCode (" NotFill "), 2);
    EXPECT_EQ (RG::conditionCode ("fill"), 1);
    EXPECT_EQ (RG::conditionCode ("notlast"), 10);
    EXPECT_EQ (RG::conditionCode ("sometimes"), 0);

    struct Case
    {
        const char* text;
        bool valid;
        int a, b;
        bool inverted;
    };

    const Case cases[] = {
        { "!3:4", true, 3, 4, true }, { "1:2", true, 1, 2, false }, { "1:1", false, 1, 1, false },
        { "3:9", false, 3, 9, false }, { "4:3", false, 4, 3, false }, { " 2:8 ", true, 2, 8, false },
    };

    for (auto& c : cases)
    {
        int a = -5, b = -5;
        bool inverted = false;
        EXPECT_EQ (RG::parseRatio (c.text, a, b, inverted), c.valid) << c.text;
        EXPECT_EQ (a, c.a) << c.text;
        EXPECT_EQ (b, c.b) << c.text;
        EXPECT_EQ (inverted, c.inverted) << c.text;
    }

    for (auto* text : { ":4", "34", "!:2" })
    {
        int a = -5, b = -5;
        bool inverted = false;
        EXPECT_FALSE (RG::parseRatio (text, a, b, inverted)) << text;
        EXPECT_EQ (a, -5) << text;
        EXPECT_EQ (b, -5) << text;
    }
}

TEST (RhythmValues, ExpectedNumbers)
{
    EXPECT_DOUBLE_EQ (RG::expectedNumber (json ("{'options': {'2': 1, '4': 3}}"), 9), 3.5);
    EXPECT_DOUBLE_EQ (RG::expectedNumber (json ("{'lo': 2}"), 9), 2.0);
    EXPECT_DOUBLE_EQ (RG::expectedNumber (json ("{'lo': 2, 'hi': 6}"), 9), 4.0);
    EXPECT_DOUBLE_EQ (RG::expectedNumber (json ("{'hi': 6}"), 2), 4.0);
    EXPECT_DOUBLE_EQ (RG::expectedNumber (json ("{'options': {'2': 0, '4': 0}}"), 9), 9.0);
    EXPECT_DOUBLE_EQ (RG::expectedNumber (json ("{'options': {'x': 1, '4': 1}}"), 9), 2.0); // a key that is no number reads 0
    EXPECT_DOUBLE_EQ (RG::expectedNumber (juce::var (7), 9), 7.0);
    EXPECT_DOUBLE_EQ (RG::expectedNumber (juce::var ("7"), 9), 9.0);
    EXPECT_DOUBLE_EQ (RG::expectedNumber (juce::var (std::numeric_limits<double>::infinity()), 9), 9.0);
}

TEST (RhythmValues, MacroFactorAndMacroValue)
{
    struct Case
    {
        const char* style;
        int dial; // -1: no dial
        double factor;
        int value;
    };

    const Case cases[] = {
        { "{}", 75, 1.5, 75 },
        { "{'macros': {'rhythm': {'accent': 20}}}", 100, 3.0, 100 },
        { "{}", 0, 0.0, 0 },
        { "{'macros': {'rhythm': {'accent': 60}}}", 60, 1.0, 60 },
        { "{'macros': {'rhythm': {'accent': 60}}}", -1, 1.0, 60 },
        { "{'macros': {'rhythm': {'accent': 0}}}", 25, 0.5, 25 }, // a style value 0 divides by 50
        { "{'macros': {'rhythm': {'accent': 80}}}", 0, 0.0, 0 },  // a present dial wins even at 0
        { "{'macros': {'rhythm': {'accent': 'loud'}}}", -1, 1.0, 50 },
        { "{'macros': {'rhythm': {'accent': 250.7}}}", -1, 1.0, 100 },
        { "{}", 140, 2.0, 100 }, // the dial is clamped to 100
    };

    for (auto& c : cases)
    {
        Harness h (c.style);

        if (c.dial >= 0)
            h.context->params.dials["accent"] = c.dial;

        EXPECT_DOUBLE_EQ (RG::macroFactor (*h.context, "rhythm.accent"), c.factor) << c.style << " " << c.dial;
        EXPECT_EQ (RG::rhythmMacroValue (*h.context, "rhythm.accent"), c.value) << c.style << " " << c.dial;
    }
}

TEST (RhythmValues, IntegerOptions)
{
    Harness h;
    const auto& context = *h.context;

    EXPECT_EQ (RG::integerOption (context, juce::var (2.5), 7, 1, 1), 3);
    EXPECT_EQ (RG::integerOption (context, juce::var (-1), 7, 1, 1), 0);
    EXPECT_EQ (RG::integerOption (context, juce::var ("3"), 7, 1, 1), 7);
    EXPECT_EQ (RG::integerOption (context, json ("{'options': {'x': 1}}"), 7, 1, 1), 0);
    EXPECT_EQ (RG::integerOption (context, json ("{'options': {'5': 1}}"), 7, 1, 1), 5);
    EXPECT_EQ (RG::integerOption (context, json ("{'options': {'5': 0}}"), 7, 1, 1), 7);
    EXPECT_EQ (RG::integerOption (context, json ("{'options': {}}"), 7, 1, 1), 7);
    EXPECT_EQ (RG::integerOption (context, json ("{'lo': 4}"), 7, 1, 1), 4);
    EXPECT_EQ (RG::integerOption (context, json ("{}"), 7, 1, 1), 7);
    EXPECT_EQ (RG::integerOption (context, juce::var (1.0e300), 7, 1, 1), 1000000000); // saturates, never overflows

    // A range draws with the second key: every value in it appears over many keys, nothing outside.
    std::set<int> seen;

    for (int b = 0; b < 200; ++b)
        seen.insert (RG::integerOption (context, json ("{'lo': 2, 'hi': 4}"), 0, 11, b));

    EXPECT_EQ (seen, (std::set<int> { 2, 3, 4 }));

    // Options are chosen in proportion to their weights.
    int ones = 0;

    for (int b = 0; b < 1000; ++b)
        ones += RG::integerOption (context, json ("{'options': {'1': 3, '2': 1}}"), 0, 5, b) == 1 ? 1 : 0;

    EXPECT_NEAR (ones, 750, 60);
}

TEST (RhythmValues, VelocityRanges)
{
    const auto mainOnly = json ("{'velocity': {'main': [90, 100]}}");
    const auto none = json ("{}");
    const auto layered = json ("{'velocity': {'main': [90, 100], 'ghost': [30, 'x'], 'accent': [200, 50]}}");

    const auto expect = [] (std::pair<int, int> range, int lo, int hi) { EXPECT_EQ (range, std::make_pair (lo, hi)); };

    expect (RG::velocityRange (mainOnly, juce::var ("ghost")), 90, 100);
    expect (RG::velocityRange (none, juce::var ("ghost")), 20, 40);
    expect (RG::velocityRange (none, {}), 80, 110);
    expect (RG::velocityRange (none, juce::var ("filler")), 80, 110);
    expect (RG::velocityRange (mainOnly, json ("{'lo': 100, 'hi': 60}")), 100, 100);
    expect (RG::velocityRange (mainOnly, json ("{'hi': 200}")), 80, 127);
    expect (RG::velocityRange (mainOnly, json ("{'lo': -5}")), 1, 110);
    expect (RG::velocityRange (layered, juce::var ("ghost")), 30, 110); // a non-number keeps the start value
    expect (RG::velocityRange (layered, juce::var ("accent")), 127, 127);
}

TEST (RhythmValues, PositionsMaskAndRuleRoles)
{
    Harness h;
    const auto mask = RG::positionsMask (*h.context, json ("['1', '3', 'nonsense']"));
    ASSERT_EQ (mask.size(), 16u);

    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (mask[(size_t) s] != 0, s == 0 || s == 8) << s;

    EXPECT_EQ (RG::positionsMask (*h.context, json ("['4a']"))[15], 1);
    EXPECT_EQ (RG::positionsMask (*h.context, juce::var ("1")), RG::StepFlags (16, 0));

    EXPECT_EQ (RG::ruleRoles (json ("{'role': 'kick', 'roles': ['hat', 'kick']}")), juce::StringArray ({ "kick", "hat", "kick" }));
    EXPECT_EQ (RG::ruleRoles (json ("{'roles': 'hat'}")), juce::StringArray());
}
