#include "RhythmTestSupport.h"

using namespace rhythmtest;

namespace
{
/** A style with one pipeline; roles, rules and entry members are spliced in as JSON text. */
juce::String styleText (const juce::String& roles, const juce::String& stages, const juce::String& rules = {},
                        const juce::String& entry = {}, const juce::String& meta = {})
{
    return "{'meta': {" + meta + "}, 'entry': {'rhythm': 'main'" + (entry.isNotEmpty() ? ", " + entry : juce::String()) + "},"
           + "'roles': {" + roles + "}, 'rules': {'main': {'kind': 'pipeline', 'stages': [" + stages + "]}"
           + (rules.isNotEmpty() ? ", " + rules : juce::String()) + "}}";
}

struct Result
{
    bool ok = false;
    std::vector<RG::Track> tracks;
    RG::Report report;
};

Result run (const juce::String& text, int steps = 16, std::uint64_t seed = 1)
{
    Result result;
    RG::Params params;
    params.steps = steps;
    params.seed = seed;
    result.ok = RG::generate (json (text), params, result.tracks, result.report);
    return result;
}

const RG::Track* find (const Result& result, const juce::String& name)
{
    for (auto& track : result.tracks)
        if (track.name == name)
            return &track;

    return nullptr;
}

const juce::String kickRole = "'kick': {'instrument': ['BD'], 'skeleton': true, 'velocity': {'main': [100, 100]}}";
const juce::String kickStage = "{'id': 'kick', 'role': 'kick', 'draw': 'kick.four'}";
const juce::String kickRule = "'kick.four': {'kind': 'pattern', 'onsets': ['1', '2', '3', '4']}";
} // namespace

TEST (RhythmEntry, DocumentChecksReportTheirErrors)
{
    struct Case
    {
        juce::String text;
        juce::String error;
    };

    const Case cases[] = {
        { "5", "not a style document" },
        { "{'rules': {}, 'roles': {}}", "the style has no rhythm pipeline (entry.rhythm)" },
        { "{'entry': {'rhythm': 'main'}, 'rules': [], 'roles': {}}", "the style has no rhythm pipeline (entry.rhythm)" },
        { "{'entry': {'rhythm': 'main'}, 'rules': {}}", "the style has no rhythm pipeline (entry.rhythm)" },
        { "{'entry': {'rhythm': 'main'}, 'rules': {}, 'roles': {}}", "rhythm pipeline 'main' has no stages" },
        { "{'entry': {'rhythm': 'main'}, 'rules': {'main': {'stages': {}}}, 'roles': {}}", "rhythm pipeline 'main' has no stages" },
        { styleText ("'a': {'instrument': ['BD'], 'presence': 0}, 'b': {'instrument': 'BD'}, 'c': {'sequencer': 'bass', 'instrument': ['BD']}", ""),
          "no rhythm roles present" },
    };

    for (auto& c : cases)
    {
        auto result = run (c.text, 32);
        EXPECT_FALSE (result.ok) << c.text;
        EXPECT_EQ (result.report.error, c.error) << c.text;
        EXPECT_TRUE (result.tracks.empty());
    }

    // After "no rhythm roles present" the bar shape is already reported.
    auto absent = run (styleText ("'a': {'instrument': ['BD'], 'presence': 0}", ""), 32);
    EXPECT_EQ (absent.report.barSteps, 16);
    EXPECT_EQ (absent.report.bars, 2);

    // An empty pipeline succeeds with tracks that have no hits.
    auto empty = run (styleText (kickRole + ", 'hat': {'instrument': []}", ""), 16);
    ASSERT_TRUE (empty.ok) << empty.report.error;
    ASSERT_EQ (empty.tracks.size(), 2u);
    EXPECT_TRUE (hitSteps (empty.tracks[0]).empty());
    EXPECT_FALSE (empty.tracks[0].placed);
    EXPECT_EQ (empty.tracks[0].instruments, juce::StringArray ({ "BD" }));
    EXPECT_TRUE (empty.tracks[0].skeleton);
    EXPECT_TRUE (empty.report.error.isEmpty());
}

TEST (RhythmEntry, StepsMeterAndGridShapeThePattern)
{
    struct Case
    {
        int steps;
        juce::String meta;
        int barSteps, bars;
    };

    const Case cases[] = {
        { 200, "", 16, 8 },  { 0, "", 1, 1 },     { 12, "", 12, 1 }, { 64, "'meter': [7, 8], 'grid': 4", 28, 2 },
        { 128, "'meter': [40], 'grid': 20", 128, 1 }, // meter clamps to 16 beats, grid to 8 steps
        { 64, "'meter': [40], 'grid': 20", 64, 1 },
        { 64, "'meter': ['x'], 'grid': 'fine'", 16, 4 },
        { 48, "'meter': [3, 4], 'grid': 4", 12, 4 },
        { 20, "", 16, 1 },
    };

    for (auto& c : cases)
    {
        auto result = run (styleText (kickRole, kickStage, kickRule, {}, c.meta), c.steps);
        ASSERT_TRUE (result.ok) << result.report.error;
        EXPECT_EQ (result.report.barSteps, c.barSteps) << c.steps << " " << c.meta;
        EXPECT_EQ (result.report.bars, c.bars) << c.steps << " " << c.meta;
    }
}

TEST (RhythmEntry, TheFirstBarIsTiledOverThePattern)
{
    // A 7/8 bar of 28 steps in 64: steps 28..55 repeat the bar, 56..63 its first eight steps.
    auto result = run (styleText (kickRole + ", 'hat': {'instrument': ['CH']}",
                                  kickStage + ", {'role': 'hat', 'draw': 'hat.some'}",
                                  "'kick.four': {'kind': 'pattern', 'onsets': ['1', '3', '6']},"
                                  "'hat.some': {'kind': 'positions', 'weights': {'1&': 1, '2e': 1, '5a': 1, '7&': 1}, 'count': 3}",
                                  {}, "'meter': [7, 8], 'grid': 4"),
                       64, 5);
    ASSERT_TRUE (result.ok) << result.report.error;

    for (auto& track : result.tracks)
    {
        ASSERT_FALSE (hitSteps (track, 28).empty()) << track.name;

        for (int s = 28; s < 64; ++s)
        {
            EXPECT_EQ (track.trig[(size_t) s], track.trig[(size_t) (s % 28)]) << track.name << " " << s;
            EXPECT_EQ (track.velocity[(size_t) s], track.velocity[(size_t) (s % 28)]) << track.name << " " << s;
        }

        EXPECT_EQ (countHits (track, 64, 128), 0) << track.name;
    }

    EXPECT_EQ (hitSteps (result.tracks[0], 28), (std::vector<int> { 0, 8, 20 }));
}

TEST (RhythmEntry, TileBarCopiesTheSurfaceAndKeepsConditionsAndTiming)
{
    std::vector<RG::Track> tracks (1);
    auto& t = tracks[0];
    t.trig[1] = 1;
    t.velocity[1] = 90;
    t.accent[1] = 1;
    t.noteCode[1] = "SD";
    t.fillMark[5] = 1;
    t.condition[5] = 3;
    t.microMs[5] = 2.5;

    RG::tileBar (tracks, 4, 10);
    EXPECT_EQ (hitSteps (t), (std::vector<int> { 1, 5, 9 }));
    EXPECT_EQ (t.velocity[9], 90);
    EXPECT_EQ (t.accent[5], 1);
    EXPECT_EQ (t.noteCode[9], "SD");
    EXPECT_EQ (t.fillMark[5], 0);
    EXPECT_EQ (t.condition[5], 3);
    EXPECT_EQ (t.microMs[5], 2.5);

    std::vector<RG::Track> untouched (1);
    untouched[0].trig[1] = 1;
    RG::tileBar (untouched, 16, 16);
    EXPECT_EQ (hitSteps (untouched[0]), (std::vector<int> { 1 }));
}

TEST (RhythmEntry, PresenceDrawsUseTheOrdinalOfEligibleRoles)
{
    // "gone" never plays but keeps its ordinal 0; "bass" and "text" take none, so "maybe" draws with ordinal 1.
    const auto text = styleText ("'gone': {'instrument': ['BD'], 'presence': 0},"
                                 "'bass': {'sequencer': 'bass', 'instrument': ['BD']},"
                                 "'text': {'instrument': 'BD'},"
                                 "'maybe': {'instrument': ['CH'], 'presence': 0.5},"
                                 "'always': {'instrument': ['OH'], 'presence': {'default': 0.2, 'when': [{'if': {'flavour': 'x'}, 'value': 7}]}},"
                                 "'rhythmic': {'sequencer': 'rhythm', 'instrument': ['CP'], 'presence': 'sometimes'}",
                                 "");
    int present = 0;

    for (std::uint64_t seed = 1; seed <= 64; ++seed)
    {
        auto result = run (text, 16, seed);
        const auto expectMaybe = RG::unitHash (seed, 1, 1, 0) < 0.5;
        const auto expectAlways = RG::unitHash (seed, 1, 2, 0) < 0.2;

        if (! expectMaybe && ! expectAlways)
        {
            // "rhythmic" (text presence reads 1) is always there.
            ASSERT_TRUE (result.ok);
        }

        EXPECT_EQ (find (result, "maybe") != nullptr, expectMaybe) << seed;
        EXPECT_EQ (find (result, "always") != nullptr, expectAlways) << seed;
        EXPECT_NE (find (result, "rhythmic"), nullptr);
        EXPECT_EQ (find (result, "gone"), nullptr);
        EXPECT_EQ (find (result, "bass"), nullptr);
        EXPECT_EQ (find (result, "text"), nullptr);
        present += expectMaybe ? 1 : 0;
    }

    EXPECT_GT (present, 16);
    EXPECT_LT (present, 48);

    // The flavour makes the conditional presence 7, clamped to 1.
    RG::Params params;
    params.flavour = "x";
    std::vector<RG::Track> tracks;
    RG::Report report;
    ASSERT_TRUE (RG::generate (json (text), params, tracks, report));
    EXPECT_TRUE (std::any_of (tracks.begin(), tracks.end(), [] (auto& t) { return t.name == "always"; }));
}

TEST (RhythmEntry, TracksTakeTheirTimingFromTheRole)
{
    auto result = run (styleText ("'a': {'instrument': ['BD', 'SD'], 'timing': {'swing': 61.5, 'mean': -3, 'sigma': 2, 'group': 'g'}},"
                                  "'b': {'instrument': ['CH'], 'timing': {'swing': 99}},"
                                  "'c': {'instrument': ['CH'], 'timing': {'swing': '57'}}",
                                  ""));
    ASSERT_TRUE (result.ok);
    EXPECT_EQ (result.tracks[0].swing, 62);
    EXPECT_EQ (result.tracks[0].nudgeMs, -3.0);
    EXPECT_EQ (result.tracks[0].spreadMs, 2.0);
    EXPECT_EQ (result.tracks[0].timingGroup, "g");
    EXPECT_EQ (result.tracks[0].instruments, juce::StringArray ({ "BD", "SD" }));
    EXPECT_EQ (result.tracks[1].swing, 75);
    EXPECT_EQ (result.tracks[2].swing, 50);
}

TEST (RhythmEntry, TheSameRequestGivesTheSamePattern)
{
    for (auto& file : factoryRhythmFiles())
    {
        const auto style = readStyle (file);
        RG::Params params;
        params.steps = 64;
        params.seed = 77;
        params.section = "auto";
        params.dials["density"] = 70;

        std::vector<RG::Track> a, b;
        RG::Report ra, rb;
        ASSERT_TRUE (RG::generate (style, params, a, ra)) << file.getFileName() << ": " << ra.error;
        ASSERT_TRUE (RG::generate (style, params, b, rb));

        ASSERT_EQ (a.size(), b.size());

        for (size_t t = 0; t < a.size(); ++t)
        {
            EXPECT_EQ (a[t].name, b[t].name);
            EXPECT_EQ (a[t].trig, b[t].trig);
            EXPECT_EQ (a[t].velocity, b[t].velocity);
            EXPECT_EQ (a[t].microMs, b[t].microMs);
            EXPECT_EQ (a[t].laneSteps, b[t].laneSteps);
        }

        EXPECT_EQ (ra.draws, rb.draws);
        EXPECT_EQ (ra.skipped, rb.skipped);
        EXPECT_EQ (ra.section, rb.section);

        // The document is never changed by a generation.
        EXPECT_EQ (juce::JSON::toString (style), juce::JSON::toString (readStyle (file))) << file.getFileName();
    }
}

TEST (RhythmEntry, AGateThatAlwaysFailsIsRepairedTwiceThenAccepted)
{
    const auto text = styleText (kickRole, kickStage, kickRule + ", 'g': {'metric': 'roleDensity', 'role': 'kick', 'value': 0, 'repair': {'stage': 'kick'}}",
                                 "'gates': ['g']");
    auto result = run (text);
    ASSERT_TRUE (result.ok);
    EXPECT_EQ (result.report.repairs, 2);
    EXPECT_EQ (lines (result.report.draws, "gate g"),
               juce::StringArray ({ "gate g failed, repairing stage kick", "gate g failed, repairing stage kick", "gate g accepted after 2 repairs" }));

    // Three evaluations, every record failed, measured in rounds 0, 1 and 2.
    ASSERT_EQ (result.report.gates.size(), 3u);

    for (int i = 0; i < 3; ++i)
    {
        const auto& record = result.report.gates[(size_t) i];
        EXPECT_EQ (record.gate, "g");
        EXPECT_EQ (record.metric, "roleDensity");
        EXPECT_EQ (record.role, "kick");
        EXPECT_EQ (record.op, ">=");
        EXPECT_DOUBLE_EQ (record.value, 0.25);
        EXPECT_TRUE (record.valueKnown);
        EXPECT_TRUE (record.holds);
        EXPECT_TRUE (record.failed);
        EXPECT_EQ (record.round, i);
        EXPECT_EQ (record.repairStage, "kick");
    }

    // The repaired stage ran again: the kick is still there.
    EXPECT_EQ (hitSteps (result.tracks[0], 16), (std::vector<int> { 0, 4, 8, 12 }));
}

TEST (RhythmEntry, GateOutcomesAndSkippedGates)
{
    struct Case
    {
        juce::String gate;
        int repairs;
        juce::String skipped;
        int records; // the gate is listed twice
    };

    const Case cases[] = {
        // whenFalse fails when the measure does not hold: the kick has a hit on 1, so it passes.
        { "{'metric': 'onsets', 'role': 'kick', 'contains': '1', 'fail': 'whenFalse'}", 0, "", 2 },
        // Fails in rounds 0 and 1 at its first listing; in round 2 both listings are accepted.
        { "{'metric': 'onsets', 'role': 'kick', 'contains': '1&', 'fail': 'whenFalse'}", 2, "", 4 },
        { "{'metric': 'bogus'}", 0, "g (gate metric bogus)", 0 },
        { "{'all': [{'metric': 'swingMax', 'value': 0}, {'metric': 'wat'}]}", 0, "g (gate metric all/any)", 0 },
        { "{'any': [{'metric': 'swingMean', 'value': 99}, {'metric': 'polymetricVoices', 'value': 1}]}", 0, "", 4 },
        { "{'all': []}", 2, "", 0 },
        { "{'any': []}", 0, "", 0 },
        // A gate over a melodic role belongs to the melodic grammar.
        { "{'metric': 'roleDensity', 'role': 'bassline', 'value': 0}", 0, "", 0 },
        { "{'all': [{'any': [{'role': 'bassline'}]}], 'metric': 'roleDensity', 'value': 0}", 0, "", 0 },
        { "'not a rule'", 0, "", 0 },
    };

    for (auto& c : cases)
    {
        const auto text = styleText (kickRole + ", 'bassline': {'sequencer': 'bass', 'instrument': []}", kickStage,
                                     kickRule + ", 'g': " + c.gate, "'gates': ['g', 'g']");
        auto result = run (text);
        ASSERT_TRUE (result.ok) << c.gate;
        EXPECT_EQ (result.report.repairs, c.repairs) << c.gate;
        EXPECT_EQ (result.report.skipped.joinIntoString ("|"), c.skipped) << c.gate;
        EXPECT_EQ ((int) result.report.gates.size(), c.records) << c.gate;

        if (c.repairs > 0)
            EXPECT_TRUE (result.report.draws.contains ("gate g failed, re-running the bar")) << c.gate;
    }
}

TEST (RhythmEntry, RepairStagesAlternateWithTheRoundCount)
{
    const auto gate = "{'metric': 'swingMean', 'value': 0, 'repair': {'stage': 'A', 'then': 'B'}}";
    const auto text = styleText (kickRole, "{'id': 'A', 'role': 'kick', 'draw': 'kick.four'}, {'id': 'B', 'role': 'kick', 'draw': 'kick.four'}",
                                 kickRule + ", 'g1': " + gate + ", 'g2': " + gate, "'gates': ['g1', 'g2']");
    auto result = run (text);
    ASSERT_TRUE (result.ok);
    EXPECT_EQ (result.report.repairs, 4);
    EXPECT_EQ (lines (result.report.draws, "gate "),
               juce::StringArray ({ "gate g1 failed, repairing stage A", "gate g1 failed, repairing stage B",
                                    "gate g1 accepted after 2 repairs", "gate g2 failed, repairing stage A",
                                    "gate g2 failed, repairing stage B", "gate g2 accepted after 2 repairs" }));
}

TEST (RhythmEntry, GatesStopAfterEightRepairs)
{
    // Eight gates that always fail: each is repaired at most twice, and the loop ends after eight repairs.
    juce::String rules = kickRule, names;

    for (int i = 0; i < 8; ++i)
    {
        rules << ", 'g" << i << "': {'metric': 'swingMean', 'value': 0}";
        names << (i > 0 ? ", " : "") << "'g" << i << "'";
    }

    auto result = run (styleText (kickRole, kickStage, rules, "'gates': [" + names + "]"));
    ASSERT_TRUE (result.ok);
    EXPECT_EQ (result.report.repairs, 8);
    EXPECT_EQ (lines (result.report.draws, "failed").size(), 8);
}

TEST (RhythmEntry, DoublesCopyFirmHitsOfTheFirstBar)
{
    const auto text = styleText ("'snare': {'instrument': ['SD'], 'velocity': {'main': [60, 60]}},"
                                 "'soft': {'instrument': ['SD'], 'velocity': {'main': [40, 40]}},"
                                 "'maybe': {'instrument': ['SD'], 'velocity': {'main': [90, 90]}},"
                                 "'clap': {'instrument': ['CP'], 'doubles': 'snare', 'velocity': {'main': [77, 77]}},"
                                 "'clap2': {'instrument': ['CP'], 'doubles': 'soft'},"
                                 "'clap3': {'instrument': ['CP'], 'doubles': 'maybe'},"
                                 "'clap4': {'instrument': ['CP'], 'doubles': 'nobody'}",
                                 "{'role': 'snare', 'draw': 'two'}, {'role': 'soft', 'draw': 'two'}, {'role': 'maybe', 'draw': 'unsure'}",
                                 "'two': {'kind': 'pattern', 'onsets': ['2', '4']},"
                                 "'unsure': {'kind': 'positions', 'weights': {'2': 1, '4': 1}, 'prob': {'lo': 50}}");
    auto result = run (text, 32);
    ASSERT_TRUE (result.ok);
    const auto* clap = find (result, "clap");
    ASSERT_NE (clap, nullptr);
    EXPECT_EQ (hitSteps (*clap), (std::vector<int> { 4, 12, 20, 28 }));
    EXPECT_EQ (clap->velocity[4], 77);
    EXPECT_TRUE (hitSteps (*find (result, "clap2")).empty());
    EXPECT_TRUE (hitSteps (*find (result, "clap3")).empty());
    EXPECT_TRUE (hitSteps (*find (result, "clap4")).empty());
}

TEST (RhythmEntry, AccentMacroRaisesOrLowersAccents)
{
    const auto style = "{'macros': {'rhythm': {'accent': 50}}, 'roles': {'hat': {'velocity': {'main': [70, 110]}}}}";

    {
        Harness h (style, 16, 3);
        auto& hat = h.addTrack ("hat");
        Harness::hits (hat, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 80);
        hat.velocity[15] = 63;     // too soft to be raised
        hat.probability[14] = 90;  // uncertain hits are not raised
        hat.accent[13] = 1;        // already accented
        h.context->params.dials["accent"] = 100; // f = 2: pUp = 0.5

        RG::applyAccentMacro (*h.context, 16);
        int raised = 0;

        for (int i = 0; i < 13; ++i)
        {
            const auto expectRaise = 0.5 > RG::unitHash (3, 4600, i, 0);
            EXPECT_EQ (hat.velocity[(size_t) i], expectRaise ? 105 : 80) << i;
            EXPECT_EQ (hat.accent[(size_t) i], expectRaise ? 1 : 0) << i;
            raised += expectRaise ? 1 : 0;
        }

        EXPECT_GT (raised, 0);
        EXPECT_EQ (hat.velocity[13], 80);
        EXPECT_EQ (hat.velocity[14], 80);
        EXPECT_EQ (hat.velocity[15], 63);
    }

    {
        Harness h (style, 16, 3);
        auto& hat = h.addTrack ("hat");
        Harness::hits (hat, { 0, 4, 8 }, 120);
        hat.accent[0] = hat.accent[4] = 1;
        h.context->params.dials["accent"] = 0; // f = 0: every accent falls to at most 104 within the role's range

        RG::applyAccentMacro (*h.context, 16);
        EXPECT_EQ (hat.velocity[0], 104);
        EXPECT_EQ (hat.accent[0], 0);
        EXPECT_EQ (hat.accent[4], 0);
        EXPECT_EQ (hat.velocity[8], 120); // not accented: untouched
    }
}

TEST (RhythmEntry, FillMarksOnConditionedHitsAreNoted)
{
    // Bar 1 is a fill bar whose treatment marks the hat's last two beats "notfill"; those hits also carry "first".
    const auto text = styleText ("'hat': {'instrument': ['CH']}", "{'role': 'hat', 'draw': 'h'}",
                                 "'h': {'kind': 'positions', 'weights': {'1': 1, '2': 1, '3': 1, '4': 1}, 'cnd': 'first'},"
                                 "'f': {'options': {'bar1': 1}}, 't': {'options': {'cut': {'value': {'removeRole': 'hat', 'beats': 2}}}}",
                                 "'fills': ['f', 't']");
    RG::Params params;
    params.steps = 32;
    params.fillCondition = true;
    std::vector<RG::Track> tracks;
    RG::Report report;
    ASSERT_TRUE (RG::generate (json (text), params, tracks, report)) << report.error;

    const auto& hat = tracks[0];
    EXPECT_EQ (hitSteps (hat), (std::vector<int> { 0, 4, 8, 12, 16, 20, 24, 28 }));
    EXPECT_EQ (hat.fillMark[8], 2);
    EXPECT_EQ (hat.fillMark[12], 2);
    EXPECT_EQ (hat.fillMark[24], 0);
    EXPECT_EQ (hat.condition[8], 7);
    EXPECT_TRUE (report.draws.contains ("h -> cnd first"));
    EXPECT_TRUE (report.draws.contains ("t -> cut"));
    EXPECT_TRUE (report.draws.contains ("hat: the fill mark keeps the condition slot on step 9, 13 (the rule's cnd is dropped there)"))
        << report.draws.joinIntoString ("\n");
}
