#include "RhythmTestSupport.h"

#include <cmath>

using namespace rhythmtest;

namespace
{
/** A harness with one role "r" whose timing object is given, and a track with hits on every beat. */
struct TimingRun
{
    explicit TimingRun (const juce::String& timing, const juce::String& macros = "", std::uint64_t seed = 3)
        : h ("{'macros': {'rhythm': {" + macros + "}}, 'roles': {'r': {'timing': " + timing + "}}}", 16, seed)
    {
        Harness::hits (h.addTrack ("r"), { 0, 4, 8, 12, 16, 20, 24, 28 });
    }

    RG::Track& run (int steps = 32)
    {
        RG::humaniseTiming (*h.context, 16, steps);
        return h.track ("r");
    }

    Harness h;
};

double gaussian (std::uint64_t seed, int step, int track)
{
    const auto u1 = RG::unitHash (seed, 4500, step, track);
    const auto u2 = RG::unitHash (seed, 4500, step, track + 1000);
    return std::cos (2.0 * juce::MathConstants<double>::pi * u2) * std::sqrt (-2.0 * std::log (std::max (u1, 1.0e-12)));
}
} // namespace

TEST (RhythmTiming, VelocityTerm)
{
    struct Case
    {
        const char* spec;
        int velocity;
        double ms;
    };

    const Case cases[] = {
        { "0.5", 127, 13.5 },           { "0.5", 60, -20.0 },         { "3", 101, 1.0 },
        { "[[60, -4], [120, 4]]", 90, 0.0 }, { "[[120, 4], [60, -4]]", 40, -4.0 }, { "[[60, -4], [120, 4]]", 127, 4.0 },
        { "[[60, -4], [60, 8], [120, 4]]", 60, -4.0 },  { "[[60, -4], [80, 8], [80, 2], [120, 4]]", 80, 2.0 },
        { "[[50, 3]]", 100, 3.0 },       { "[['x', 3], [50]]", 100, 0.0 }, { "'fast'", 100, 0.0 },
    };

    for (auto& c : cases)
        EXPECT_DOUBLE_EQ (RG::velocityTimingOffset (json (c.spec), c.velocity), c.ms) << c.spec << " @" << c.velocity;
}

TEST (RhythmTiming, MeanPlacedOffsetsAndLooseness)
{
    {
        TimingRun t ("{'mean': -5}");
        auto& r = t.run();

        for (auto s : hitSteps (r))
        {
            EXPECT_DOUBLE_EQ (r.microMs[(size_t) s], -5.0);
            EXPECT_DOUBLE_EQ (r.microWrittenMs[(size_t) s], -5.0);
        }
    }

    {
        // Looseness at twice the style's value doubles every base; at 0 nothing moves.
        TimingRun t ("{'mean': -5, 'at': {'2': 8, 'nonsense': 99}}", "'looseness': 40");
        t.h.context->params.dials["looseness"] = 80;
        auto& r = t.run();

        for (auto s : hitSteps (r))
            EXPECT_DOUBLE_EQ (r.microWrittenMs[(size_t) s], (s % 16 == 4 ? 3.0 : -5.0) * 2.0) << s;

        t.h.context->params.dials["looseness"] = 0;
        t.run();

        for (auto s : hitSteps (r))
            EXPECT_DOUBLE_EQ (r.microMs[(size_t) s], 0.0);
    }

    {
        TimingRun t ("{'mean': 25, 'clamp': 10}");
        auto& r = t.run();
        EXPECT_DOUBLE_EQ (r.microMs[4], 10.0);
        EXPECT_DOUBLE_EQ (r.microWrittenMs[4], 10.0);
    }
}

TEST (RhythmTiming, SpreadIsDrawnAndFrozenOnlyWhenAsked)
{
    for (auto freeze : { true, false })
    {
        TimingRun t (freeze ? "{'sigma': 9, 'freezeSigma': true}" : "{'sigma': 9}");
        auto& r = t.run();

        for (auto s : hitSteps (r))
        {
            const auto drawn = gaussian (3, s, 0) * 9.0;
            EXPECT_NEAR (r.microMs[(size_t) s], drawn, 1.0e-9) << s;
            EXPECT_NEAR (r.microWrittenMs[(size_t) s], freeze ? drawn : 0.0, 1.0e-9) << s;
        }
    }

    // Skew 2 behaves as 0.95: late offsets grow by 1.95, early ones shrink to 0.05.
    TimingRun t ("{'sigma': 4, 'skew': 2}");
    auto& r = t.run();

    for (auto s : hitSteps (r))
    {
        const auto z = gaussian (3, s, 0);
        EXPECT_NEAR (r.microMs[(size_t) s], z * 4.0 * (z >= 0 ? 1.95 : 0.05), 1.0e-9) << s;
    }
}

TEST (RhythmTiming, EachTrackDrawsItsSpreadWithItsOwnIndex)
{
    // Three roles with the same spread, their tracks 0, 1 and 2 in the context: a hit of track t
    // at step s moves by the gaussian of (seed, 4500, s, t) and (seed, 4500, s, t + 1000).
    Harness h ("{'roles': {'a': {'timing': {'sigma': 9}}, 'b': {'timing': {'sigma': 9}}, 'c': {'timing': {'sigma': 9}}}}",
               16, 3);
    const char* names[] = { "a", "b", "c" };
    for (const auto* name : names)
        Harness::hits (h.addTrack (name), { 0, 4, 8, 12 });

    RG::humaniseTiming (*h.context, 16, 16);

    for (int t = 0; t < 3; ++t)
        for (const int s : { 0, 4, 8, 12 })
        {
            const auto& track = h.track (names[t]);
            EXPECT_NEAR (track.microMs[(size_t) s], gaussian (3, s, t) * 9.0, 1.0e-9) << names[t] << " step " << s;
            if (t > 0) // the draws of the tracks differ, so a shared index would show
                EXPECT_GT (std::abs (gaussian (3, s, t) - gaussian (3, s, 0)), 1.0e-6);
        }
}

TEST (RhythmTiming, TracksWithoutTimingAreZeroed)
{
    Harness h ("{'roles': {'a': {'timing': 'x'}, 'b': {'timing': {'mean': 3}}}}");
    auto& a = h.addTrack ("a");
    auto& b = h.addTrack ("b");
    auto& c = h.addTrack ("c");
    Harness::hits (a, { 0 });
    Harness::hits (b, { 0 });
    Harness::hits (c, { 0 });
    a.microMs[0] = c.microMs[0] = 7.0;
    b.placed = false;

    RG::humaniseTiming (*h.context, 16, 16);
    EXPECT_EQ (a.microMs[0], 0.0);
    EXPECT_EQ (b.microMs[0], 0.0);
    EXPECT_EQ (c.microMs[0], 0.0);
}

TEST (RhythmTiming, NudgesMoveChosenSteps)
{
    {
        // "positions": every hit of the selected roles moves by its bar position's offset.
        Harness h ("{}", 16, 4);
        auto& a = h.addTrack ("a");
        auto& b = h.addTrack ("b");
        Harness::hits (a, { 1, 17 });
        Harness::hits (b, { 2 });
        h.context->nudges.emplace_back ("n", json ("{'ms': [-3, 3], 'select': 'positions', 'role': 'a'}"));
        RG::applyNudges (*h.context, 16, 32);
        const auto offset = -3.0 + RG::unitHash (4, 4660, 1, 0) * 6.0;
        EXPECT_DOUBLE_EQ (a.microMs[1], offset);
        EXPECT_DOUBLE_EQ (a.microWrittenMs[17], offset);
        EXPECT_EQ (b.microMs[2], 0.0);
        EXPECT_EQ (h.report.draws, juce::StringArray ({ "n: 2 hits placed off the grid" }));
    }

    {
        // "count" 3 with two candidates draws twice, with replacement.
        Harness h ("{}", 16, 9);
        auto& a = h.addTrack ("a");
        Harness::hits (a, { 3, 7 });
        h.context->nudges.emplace_back ("skip", json ("{'ms': 4}"));
        h.context->nudges.emplace_back ("n", json ("{'ms': [2, 'x'], 'count': 3}"));
        RG::applyNudges (*h.context, 16, 16);

        double expected[16] {};
        const int candidates[] = { 3, 7 };

        for (int d = 0; d < 2; ++d)
        {
            const auto c = candidates[(int) (RG::unitHash (9, 4661, d, 1) * 2) % 2];
            expected[c] = 2.0;
        }

        EXPECT_EQ (a.microMs[3], expected[3]);
        EXPECT_EQ (a.microMs[7], expected[7]);
        EXPECT_EQ (h.report.skipped, juce::StringArray ({ "skip (a nudge needs `ms`)" }));
        const auto moved = (expected[3] != 0 ? 1 : 0) + (expected[7] != 0 ? 1 : 0);
        EXPECT_EQ (h.report.draws[0], moved == 1 ? juce::String ("n: 1 hit placed off the grid") : juce::String ("n: 2 hits placed off the grid"));
    }

    {
        Harness h ("{}", 16, 9);
        h.addTrack ("a");
        h.context->nudges.emplace_back ("n", json ("{'ms': [1, 2], 'from': ['1', '3']}"));
        RG::applyNudges (*h.context, 16, 16);
        EXPECT_TRUE (h.report.draws.isEmpty()); // the role has no hits to move
    }
}

TEST (RhythmTiming, SwingValuesAndRoleSelection)
{
    for (std::uint64_t seed = 0; seed < 40; ++seed)
    {
        Harness h ("{}", 16, seed);
        h.addTrack ("a");
        h.addTrack ("b");
        RG::applySwingValue (*h.context, json ("{'value': {'swing': [52, 58]}}"), { "a" }, 11, 2);
        const auto expected = (int) std::lround (52 + RG::unitHash (seed, 11, 2, 800) * 6);
        EXPECT_EQ (h.track ("a").swing, expected);
        EXPECT_GE (expected, 52);
        EXPECT_LE (expected, 58);
        EXPECT_EQ (h.track ("b").swing, 50);
    }

    Harness h;
    h.addTrack ("a");
    h.addTrack ("b");
    RG::applySwingValue (*h.context, json ("{'value': {'swing': 90}}"), {}, 1, 0);
    EXPECT_EQ (h.track ("a").swing, 75);
    EXPECT_EQ (h.track ("b").swing, 75);
    RG::applySwingValue (*h.context, json ("{'value': {'swing': 'x', 'roles': ['b']}}"), { "a" }, 1, 0);
    EXPECT_EQ (h.track ("a").swing, 75);
    EXPECT_EQ (h.track ("b").swing, 50);
    RG::applySwingValue (*h.context, json ("{'value': {}}"), {}, 1, 0);
    EXPECT_EQ (h.track ("a").swing, 75);

    Harness s;
    s.addTrack ("kick", true);
    s.addTrack ("hat");
    s.addTrack ("off", false, false);
    s.addTrack ("gone").dropped = true;
    EXPECT_EQ (RG::selectRoles (*s.context, json ("{'role': '*'}"), true), juce::StringArray ({ "hat" }));
    EXPECT_EQ (RG::selectRoles (*s.context, json ("{}"), false), juce::StringArray ({ "kick", "hat" }));
    EXPECT_EQ (RG::selectRoles (*s.context, json ("{'roles': ['x', 'y'], 'role': 'x'}"), false), juce::StringArray ({ "x", "y" }));
}
