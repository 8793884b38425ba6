#include "MelodicGenerateSupport.h"

using namespace melodictest;

namespace
{
/** A bass style whose one stage plays a fixed pattern; extra rules and keys are spliced in. */
juce::String patternStyle (const juce::String& roleExtra = {}, const juce::String& extraRules = {}, const juce::String& entryExtra = {},
                           const juce::String& meta = {})
{
    return "{" + meta + "'entry': {'bass': 'p'" + entryExtra + "}, 'roles': {'b': {'sequencer': 'melodic', 'role': 'bass'" + roleExtra
           + "}, 'kick': {'sequencer': 'rhythm', 'instrument': ['BD']}}, 'rules': {'p': {'kind': 'pipeline', 'stages': [{'id': 's1', 'draw': 'n'}, {'id': 's2'}]},"
             " 'n': {'kind': 'pattern', 'onsets': ['1', '2', '3', '4'], 'pitches': [0, 4, 7, 12]}"
           + extraRules + "}}";
}

struct Run
{
    bool ok = false;
    MG::Out out;
    MG::Report report;
};

Run run (const juce::String& style, int steps = 16, const MG::Harmony& harmony = cMajor(), const MG::Drums& drums = {},
         const std::map<juce::String, int>& macros = {})
{
    Run r;
    MG::Params params;
    params.steps = steps;
    params.seed = 3;
    params.role = "bass";
    params.macros = macros;
    r.ok = MG::generate (json (style), params, harmony, drums, r.out, r.report);
    return r;
}
} // namespace

TEST (MelodicGenerate, DocumentsWithoutAPipelineAreRefusedBeforeAnythingIsWritten)
{
    struct Case
    {
        const char* style;
        const char* error;
    };

    const Case cases[] = {
        { "[1, 2]", "not a style document" },
        { "{}", "the style has no bass pipeline (entry.bass)" },
        { "{'entry': {'bass': 'p'}, 'rules': [], 'roles': {}}", "the style has no bass pipeline (entry.bass)" },
        { "{'entry': {'bass': 'p'}, 'rules': {'p': {'stages': []}}, 'roles': {}}", "bass pipeline 'p' has no stages" },
        { "{'entry': {'bass': 'p'}, 'rules': {'p': {'stages': 3}}, 'roles': {}}", "bass pipeline 'p' has no stages" },
        { "{'entry': {'bass': 'p'}, 'rules': {'p': {'stages': [{}]}}, 'roles': {'b': {'sequencer': 'rhythm', 'role': 'bass'}}}",
          "the style has no melodic role 'bass'" },
    };

    for (auto& c : cases)
    {
        MG::Out out;
        out.a.resize (3);
        out.b.resize (3);
        MG::Report report;
        report.draws.add ("old");
        report.repairs = 4;
        MG::Params params;
        params.role = "bass";
        EXPECT_FALSE (MG::generate (json (c.style), params, cMajor(), {}, out, report)) << c.style;
        EXPECT_EQ (report.error, juce::String (c.error)) << c.style;
        EXPECT_TRUE (out.a.empty() && out.b.empty()) << c.style;
        EXPECT_TRUE (report.draws.isEmpty() && report.skipped.isEmpty()) << c.style;
        EXPECT_EQ (report.repairs, 0);
        EXPECT_EQ (report.barSteps, 16);
        EXPECT_EQ (report.bars, 1);
    }

    EXPECT_FALSE (MG::hasPipeline (json (cases[5].style), "bass"));
}

TEST (MelodicGenerate, MeterAndGridSetTheBarsAndTheLastBarKeepsTheRemainder)
{
    struct Case
    {
        const char* meta;
        int steps, barSteps, bars;
    };

    const Case cases[] = {
        { "", 20, 16, 2 },
        { "", 8, 8, 1 },
        { "", 500, 16, 8 },
        { "'meta': {'meter': [0], 'grid': 4}, ", 64, 4, 16 },
        { "'meta': {'meter': [40]}, ", 128, 64, 2 },
        { "'meta': {'meter': [4], 'grid': 12}, ", 100, 32, 4 },
        { "'meta': {'meter': ['x'], 'grid': 'y'}, ", 40, 16, 3 },
    };

    for (auto& c : cases)
    {
        const auto r = run (patternStyle ({}, {}, {}, c.meta), c.steps);
        ASSERT_TRUE (r.ok) << r.report.error;
        EXPECT_EQ (r.report.barSteps, c.barSteps) << c.meta << c.steps;
        EXPECT_EQ (r.report.bars, c.bars) << c.meta << c.steps;
        EXPECT_EQ ((int) r.out.a.size(), juce::jlimit (1, 128, c.steps));
        EXPECT_EQ (r.report.role, "b");
    }

    // 20 steps: the second bar has four steps and plays the pattern's first beat only.
    const auto r = run (patternStyle(), 20);
    EXPECT_TRUE (r.out.a[16].on);
    EXPECT_EQ (r.report.attacks, 5);
}

TEST (MelodicGenerate, TheRolesScaleReplacesTheCallersWhenItIsAScaleName)
{
    // The pattern's second note is E above C (40); Dorian has no E, and its neighbours Eb and F
    // are both in it: Eb is the chord's third (C, Eb, G from the scale), so the note snaps down.
    const auto dorian = run (patternStyle (", 'register': [36, 60], 'scale': 'Dorian'"));
    ASSERT_TRUE (dorian.ok);
    EXPECT_EQ (dorian.out.a[4].pitch, 39);
    EXPECT_TRUE (dorian.report.draws.contains ("the field is the style's Dorian"));
    EXPECT_TRUE (dorian.report.skipped.isEmpty());

    const auto lower = run (patternStyle (", 'register': [36, 60], 'scale': 'dorian'"));
    EXPECT_EQ (lower.out.a[4].pitch, 40);
    EXPECT_EQ (lower.report.skipped, juce::StringArray ({ "roles.b.scale 'dorian' (not a Ostrel scale name)" }));

    const auto notText = run (patternStyle (", 'register': [36, 60], 'scale': 7"));
    EXPECT_EQ (notText.out.a[4].pitch, 40);
    EXPECT_TRUE (notText.report.skipped.isEmpty());
}

TEST (MelodicGenerate, RegisterAndSpanFollowTheRangeDial)
{
    struct Case
    {
        const char* role;
        int range; // -1: the dial is not given
        int lo, hi;
    };

    const Case cases[] = {
        { "", -1, 28, 52 },
        { ", 'register': [40, 30]", -1, 40, 40 },
        { "", 0, 28, 40 },     // width min(24, 12) = 12
        { "", 100, 28, 59 },   // 24 + 7
        { "", 75, 28, 56 },    // 24 + round (3.5)
        { ", 'span': {'lo': 12, 'hi': 31}", 0, 28, 40 },
        { ", 'span': {'lo': 12, 'hi': 31}", 100, 28, 59 },
        { ", 'span': {'lo': 12, 'hi': 31}", 50, 28, 50 }, // 12 + 19 / 2 = 21.5, rounded away from zero
        { ", 'span': {'lo': 1, 'hi': 99}", 100, 28, 88 },
        { ", 'register': [120, 127]", 100, 120, 127 },
    };

    for (auto& c : cases)
    {
        std::map<juce::String, int> macros;

        if (c.range >= 0)
            macros["range"] = c.range;

        const auto r = run (patternStyle (c.role), 16, cMajor(), {}, macros);
        ASSERT_TRUE (r.ok) << c.role;
        EXPECT_EQ (r.report.registerLo, c.lo) << c.role << " range " << c.range;
        EXPECT_EQ (r.report.registerHi, c.hi) << c.role << " range " << c.range;

        for (auto& step : r.out.a)
            if (step.on)
                EXPECT_TRUE (step.pitch >= c.lo && step.pitch <= c.hi) << c.role;
    }
}

TEST (MelodicGenerate, AGateThatKeepsFailingIsRepairedTwiceThenAccepted)
{
    // The third share is always at least 0, so the gate fails in every round.
    const auto gate = ", 'g': {'kind': 'gate', 'metric': 'bassDoublesThird', 'op': '>=', 'value': 0, 'repair': {'stage': 's2'}}";
    const auto r = run (patternStyle ({}, gate, ", 'gates': ['g']"));
    ASSERT_TRUE (r.ok);
    EXPECT_EQ (r.report.repairs, 2);
    ASSERT_EQ (r.report.gates.size(), 3u);

    for (auto& record : r.report.gates)
    {
        EXPECT_TRUE (record.failed);
        EXPECT_EQ (record.gate, "g");
    }

    EXPECT_EQ (r.report.gates[0].round, 0);
    EXPECT_EQ (r.report.gates[2].round, 2);

    const auto first = r.report.draws.indexOf ("gate g failed, repairing from stage s2");
    ASSERT_GE (first, 0) << r.report.draws.joinIntoString ("\n");
    EXPECT_EQ (r.report.draws[first + 1], "gate g failed, repairing from stage s2");
    EXPECT_EQ (r.report.draws[first + 2], "gate g accepted after 2 repairs");

    // A repair stage that names no stage repairs from the first, and the log names it as written.
    const auto nowhere = run (patternStyle ({}, ", 'g': {'metric': 'bassDoublesThird', 'op': '>=', 'value': 0, 'repair': {'stage': 'nowhere'}}",
                                            ", 'gates': ['g']"));
    EXPECT_TRUE (nowhere.report.draws.contains ("gate g failed, repairing from stage nowhere"));

    const auto noStage = run (patternStyle ({}, ", 'g': {'metric': 'bassDoublesThird', 'op': '>=', 'value': 0}", ", 'gates': ['g']"));
    EXPECT_TRUE (noStage.report.draws.contains ("gate g failed, repairing from stage the start"));

    // "whenFalse" turns the outcome round: a gate that holds passes.
    const auto whenFalse = run (patternStyle ({}, ", 'g': {'metric': 'bassDoublesThird', 'op': '>=', 'value': 0, 'fail': 'whenFalse'}",
                                              ", 'gates': ['g']"));
    EXPECT_EQ (whenFalse.report.repairs, 0);
    ASSERT_EQ (whenFalse.report.gates.size(), 1u);
    EXPECT_FALSE (whenFalse.report.gates[0].failed);
}

TEST (MelodicGenerate, WithoutDrumsNothingCouplesAndUnmeasurableGatesPassSilently)
{
    const auto gate = ", 'g': {'metric': 'roleCoincidence', 'roles': ['b', 'kick'], 'op': '>', 'value': 0.1}";
    const auto alone = run (patternStyle ({}, gate, ", 'gates': ['g']"));
    ASSERT_TRUE (alone.ok);
    EXPECT_EQ (alone.report.coincidence, 0.0);
    EXPECT_TRUE (alone.report.draws.contains ("no drums to couple to"));
    EXPECT_TRUE (alone.report.draws.contains ("no chords: the key's root is the only root"));
    EXPECT_TRUE (alone.report.skipped.isEmpty());
    EXPECT_TRUE (alone.report.gates.empty());

    // With drums but no kick among them, the metric cannot be measured and is reported.
    MG::Drums drums;
    drums.present = true;
    drums.hits["hat"] = bits (16, { 2, 6 });
    const auto noKick = run (patternStyle ({}, gate, ", 'gates': ['g']"), 16, cMajor(), drums);
    EXPECT_EQ (noKick.report.skipped, juce::StringArray ({ "g (gate metric roleCoincidence)" }));
    EXPECT_EQ (noKick.report.repairs, 0);

    // Kicks on the beats: the pattern's four quarter notes all sit on them.
    drums.hits["kick"] = bits (16, { 0, 4, 8, 12 });
    auto harmony = cMajor();
    setChord (harmony, 0, { 0, 4, 7 });
    const auto coupled = run (patternStyle(), 16, harmony, drums);
    EXPECT_EQ (coupled.report.coincidence, 1.0);
    EXPECT_TRUE (coupled.report.draws.contains ("100% of the attacks sit on the kick"));
    EXPECT_FALSE (coupled.report.draws.contains ("no chords: the key's root is the only root"));
    // C, E, G, C over a C major chord: one of four pitched attacks is the third.
    EXPECT_DOUBLE_EQ (coupled.report.thirdShare, 0.25);
    EXPECT_EQ (coupled.report.attacks, 4);
}

TEST (MelodicGenerate, NoChordsAndAScaleOfTwoNotesHaveNoThird)
{
    MG::Harmony harmony;
    harmony.scaleSize = 2;
    harmony.scale[1] = 7;
    const auto r = run (patternStyle(), 16, harmony);
    ASSERT_TRUE (r.ok);
    EXPECT_GT (r.report.attacks, 0);
    EXPECT_EQ (r.report.thirdShare, 0.0);
}

TEST (MelodicGenerate, TheStoryTellsHowBarsRepeat)
{
    const auto keep = run (patternStyle(), 48, cMajor(), {}, { { "repetition", 100 } });
    EXPECT_TRUE (keep.report.draws.contains ("every bar repeats bar 1 (repetition 100)")) << keep.report.draws.joinIntoString ("\n");

    const auto reroll = run (patternStyle(), 48, cMajor(), {}, { { "repetition", 0 } });
    EXPECT_TRUE (reroll.report.draws.contains ("2 bars re-rolled (repetition 0)")) << reroll.report.draws.joinIntoString ("\n");

    const auto one = run (patternStyle(), 16, cMajor(), {}, { { "repetition", 0 } });
    EXPECT_FALSE (one.report.draws.joinIntoString ("|").contains ("repetition"));
}
