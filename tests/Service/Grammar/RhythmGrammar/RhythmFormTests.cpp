#include "RhythmTestSupport.h"

using namespace rhythmtest;

namespace
{
juce::var formStyle (const juce::String& form)
{
    return json ("{'entry': {'form': 'f'}, 'rules': {'f': " + form + "}}");
}

/** Fills every step of the first `bars` bars of 16 with a hit of velocity 100. */
void fillBars (RG::Track& track, int bars)
{
    for (int s = 0; s < bars * 16; ++s)
        Harness::hits (track, { s });
}
} // namespace

TEST (RhythmForm, FormRuleRequiresAFormWithStates)
{
    EXPECT_NE (RG::formRule (formStyle ("{'kind': 'form', 'states': {'a': {}}}")), nullptr);
    EXPECT_EQ (RG::formRule (formStyle ("{'kind': 'choice', 'states': {'a': {}}}")), nullptr);
    EXPECT_EQ (RG::formRule (formStyle ("{'kind': 'form', 'states': {}}")), nullptr);
    EXPECT_EQ (RG::formRule (formStyle ("{'kind': 'form', 'states': ['a']}")), nullptr);
    EXPECT_EQ (RG::formRule (json ("{'rules': {'f': {'kind': 'form', 'states': {'a': {}}}}}")), nullptr);
    EXPECT_EQ (RG::homeState (formStyle ("[]")), "");
    EXPECT_EQ (RG::stateForSection (formStyle ("[]"), "auto", 1), "");
}

TEST (RhythmForm, FormOrderFollowsTheHeaviestExits)
{
    struct Case
    {
        const char* form;
        juce::StringArray order;
    };

    const Case cases[] = {
        { "{'kind': 'form', 'start': 'zz', 'states': {'x': {}, 'y': {}, 'z': {}}}", { "x", "y", "z" } },
        { "{'kind': 'form', 'start': 'a', 'states': {'c': {}, 'b': {}, 'a': {'exits': {'b': 1, 'c': 3}}}}", { "a", "c", "b" } },
        { "{'kind': 'form', 'start': 'a', 'states': {'c': {}, 'b': {}, 'a': {'exits': {'b': 1, 'c': 1}}}}", { "a", "b", "c" } },
        // b's own exit to a is passed over; pending c is popped after b.
        { "{'kind': 'form', 'start': 'a', 'states': {'a': {'exits': {'b': 2, 'c': 1}}, 'b': {'exits': {'a': 5}}, 'c': {}, 'd': {}}}",
          { "a", "b", "c", "d" } },
        // A weight of -1 or below never wins directly, but the state is still pending.
        { "{'kind': 'form', 'start': 'a', 'states': {'a': {'exits': {'b': -3, 'nowhere': 9}}, 'b': {}}}", { "a", "b" } },
        { "{'kind': 'form', 'start': 'a', 'states': {'a': {'exits': {'b': 'heavy', 'c': 0}}, 'b': {}, 'c': {}}}", { "a", "b", "c" } },
    };

    for (auto& c : cases)
        EXPECT_EQ (RG::formStates (json (c.form)), c.order) << c.form;
}

TEST (RhythmForm, HomeAndRequestedSections)
{
    const auto style = formStyle ("{'kind': 'form', 'states': {'a': {'dwell': 4}, 'b': {'dwell': 8}, 'c': {'dwell': 8, 'macros': {'density': 250, 'fill': 30.9, 'x': 'y'}}}}");
    EXPECT_EQ (RG::homeState (style), "b");
    EXPECT_EQ (RG::homeState (formStyle ("{'kind': 'form', 'states': {'a': {'dwell': {'lo': 2, 'hi': 30}}, 'b': {}}}")), "a");

    juce::String note;
    EXPECT_EQ (RG::stateForSection (style, " c ", 1, &note), "c");
    EXPECT_TRUE (note.isEmpty());
    EXPECT_EQ (RG::stateForSection (style, "", 1, &note), "b");
    EXPECT_EQ (RG::stateForSection (style, "C", 1, &note), "b");
    EXPECT_EQ (note, "section 'C' is not a state of this style's form; the home state plays");

    EXPECT_EQ (RG::stateMacros (style, "c"), (std::map<juce::String, int> { { "density", 100 }, { "fill", 30 } }));
    EXPECT_TRUE (RG::stateMacros (style, "a").empty());
    EXPECT_TRUE (RG::stateMacros (style, "").empty());
}

TEST (RhythmForm, AutoSectionsFollowTheDwell)
{
    const auto style = formStyle ("{'kind': 'form', 'states': {'short': {'dwell': 1}, 'long': {'dwell': 3}}}");
    int longs = 0;

    for (std::uint64_t seed = 0; seed < 400; ++seed)
    {
        const auto expected = RG::unitHash (seed, 4000, 0, 0) * 4.0 > 1.0 ? "long" : "short";
        const auto chosen = RG::stateForSection (style, seed % 2 == 0 ? "AUTO" : "auto", seed);
        EXPECT_EQ (chosen, expected) << seed;
        longs += chosen == "long" ? 1 : 0;
    }

    EXPECT_NEAR (longs, 300, 40);
}

TEST (RhythmForm, LayersLookBackAndAhead)
{
    Harness h ("{'entry': {'form': 'f'}, 'rules': {'f': {'kind': 'form', 'start': 's1', 'states': {"
               "'s1': {'exits': {'s2': 1}, 'layers': {'a': true}},"
               "'s2': {'exits': {'s3': 1}, 'layers': {'a': false, 'b': true, 'c': false}},"
               "'s3': {'layers': {'c': true, 'd': 1}}}}}}",
               16, 4);
    h.params.section = "s1";
    h.context->params.section = "s1";

    for (auto* name : { "a", "b", "c", "d", "e" })
        fillBars (h.addTrack (name, true), 1);

    RG::applyLayers (*h.context, { 16, 1, 16 });
    EXPECT_EQ (h.report.section, "s1");
    EXPECT_TRUE (h.track ("a").placed);
    EXPECT_FALSE (h.track ("b").placed);
    EXPECT_TRUE (h.track ("c").placed);
    EXPECT_FALSE (h.track ("d").placed);
    EXPECT_TRUE (h.track ("e").placed);
    EXPECT_TRUE (h.report.draws.contains ("section s1: out b, d"));

    // A section that is no state plays the home state (all dwells 8: the first) and says so.
    Harness other ("{'entry': {'form': 'f'}, 'rules': {'f': {'kind': 'form', 'start': 's1', 'states': {'s1': {}, 's2': {}}}}}");
    other.context->params.section = "chorus";
    RG::applyLayers (*other.context, { 16, 1, 16 });
    EXPECT_EQ (other.report.section, "s1");
    EXPECT_EQ (other.report.draws, juce::StringArray ({ "section 'chorus' is not a state of this style's form; the home state plays" }));
}

TEST (RhythmForm, LayerModesThinHalveAndCutBars)
{
    const std::uint64_t seed = 21;
    Harness h ("{'entry': {'form': 'f'}, 'rules': {'f': {'kind': 'form', 'states': {"
               "'s': {'dwell': 8, 'layers': {'part': 0.5, 'half': 'half', 'thin': 'sparse', 'out': 0, 'in': 1}, "
               "'enterAt': {'in': 4, 'late': 8}}}}}}",
               16, seed);

    for (auto* name : { "part", "half", "thin", "out", "in", "late" })
        fillBars (h.addTrack (name, true), 4);

    h.track ("thin").accent[3] = 1;
    RG::applyLayers (*h.context, { 16, 4, 64 });

    const auto& part = h.track ("part");
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ (countHits (part, b * 16, b * 16 + 16), RG::unitHash (seed, 4300, b, 0) >= 0.5 ? 0 : 16) << b;

    const auto& half = h.track ("half");
    for (int s = 0; s < 64; ++s)
        EXPECT_EQ (half.trig[(size_t) s], s % 2 == 0 ? 1 : 0) << s;

    const auto& thin = h.track ("thin");
    for (int s = 0; s < 64; ++s)
        EXPECT_EQ (thin.trig[(size_t) s], s == 3 || RG::unitHash (seed, 4310 + 2, s, 0) < 0.5 ? 1 : 0) << s;

    EXPECT_FALSE (h.track ("out").placed);

    // Entering at 4 of a dwell of 8 in four bars: the third bar; 8 of 8 means not yet.
    const auto& in = h.track ("in");
    EXPECT_EQ (countHits (in, 0, 32), 0);
    EXPECT_EQ (countHits (in, 32, 64), 32);
    EXPECT_TRUE (h.report.draws.contains ("in enters at bar 3"));
    EXPECT_FALSE (h.track ("late").placed);
    EXPECT_TRUE (h.report.draws.contains ("section s: out out"));
    EXPECT_TRUE (h.report.draws.contains ("section s: not yet in late"));
}

TEST (RhythmForm, IntensityShapesVelocitiesAndDropsSoftHits)
{
    const std::uint64_t seed = 8;
    Harness h ("{'entry': {'form': 'f'}, 'rules': {'f': {'kind': 'form', 'states': {'s': {'intensity': [0, 1]}}}}}", 16, seed);
    auto& loud = h.addTrack ("loud");
    auto& soft = h.addTrack ("soft");
    auto& bone = h.addTrack ("bone", true);
    fillBars (loud, 2);
    fillBars (soft, 2);
    fillBars (bone, 2);

    for (int s = 0; s < 32; ++s)
        soft.velocity[(size_t) s] = 60;

    soft.accent[0] = 1;
    RG::applyLayers (*h.context, { 16, 2, 32 });

    for (int s = 0; s < 32; ++s)
    {
        const auto level = s < 16 ? 0.0 : 1.0;
        EXPECT_EQ (loud.velocity[(size_t) s], s < 16 ? 80 : 100) << s;
        EXPECT_EQ (loud.trig[(size_t) s], 1) << s; // firm and loud: never dropped

        const auto v = s < 16 ? 48 : 60;
        EXPECT_EQ (soft.velocity[(size_t) s], v) << s;
        const auto dropped = s != 0 && RG::unitHash (seed, 4400, s, 1) >= 0.4 + 0.6 * level;
        EXPECT_EQ (soft.trig[(size_t) s], dropped ? 0 : 1) << s;

        EXPECT_EQ (bone.velocity[(size_t) s], 100) << s; // skeleton roles are not shaped
    }

    // In the loudest bar every soft hit survives (the threshold is 1).
    EXPECT_EQ (countHits (soft, 16, 32), 16);
}

TEST (RhythmForm, WithoutAFormOrAStateNothingChanges)
{
    Harness h ("{'entry': {'form': 'missing'}, 'rules': {}}");
    fillBars (h.addTrack ("a"), 1);
    RG::applyLayers (*h.context, { 16, 1, 16 });
    EXPECT_EQ (countHits (h.track ("a"), 0, 16), 16);
    EXPECT_TRUE (h.report.section.isEmpty());
    EXPECT_TRUE (h.report.draws.isEmpty());
}

namespace
{
struct EventRun
{
    explicit EventRun (const juce::String& rules, int bars = 4, std::uint64_t seed = 1, const juce::String& events = "['ev']")
        : h ("{'rules': {" + rules + "}}", 16, seed)
    {
        state = json ("{'events': " + events + "}");
        this->bars = bars;
    }

    void apply (const std::map<juce::String, int>& entries = {})
    {
        RG::applySectionEvents (*h.context, state, { 16, bars, bars * 16 }, entries);
    }

    Harness h;
    juce::var state;
    int bars;
};
} // namespace

TEST (RhythmEvents, EventsThatAreNotChoicesAreSkippedOnce)
{
    EventRun run ("'ev': {'kind': 'pattern', 'options': {}}, 'bare': {'options': {}}, 'plain': {'kind': 'choice'}", 4, 1,
                  "['ev', 'bare', 'ev', 'nothing', 'plain']");
    run.apply();
    EXPECT_EQ (run.h.report.skipped, juce::StringArray ({ "ev (pattern event)", "bare (event)", "nothing (event)", "plain (choice event)" }));
}

TEST (RhythmEvents, ExclusiveAndIndependentChoices)
{
    {
        EventRun run ("'ev': {'kind': 'choice', 'options': {'thinned': 0, 'stripped': 0}}");
        run.apply();
        EXPECT_TRUE (run.h.report.draws.isEmpty());
    }

    {
        // Independent options each happen on their own draw; weight 1 always happens.
        EventRun run ("'ev': {'kind': 'choice', 'mode': 'independent', 'options': {'thinned': 1, 'fill': 1, 'oneMidTrackPhrasePullsTheKick': 1}}");
        fillBars (run.h.addTrack ("kick", true), 4);
        run.apply();
        EXPECT_TRUE (run.h.report.draws.contains ("ev: thinned (kick halved)"));
        EXPECT_TRUE (run.h.report.draws.contains ("ev: this phrase pulls the kick"));
        EXPECT_EQ (run.h.report.skipped, juce::StringArray ({ "ev.fill (not a rhythm event)" }));
        EXPECT_FALSE (run.h.track ("kick").placed);
        EXPECT_EQ (countHits (run.h.track ("kick"), 0, 64), 32);
    }

    {
        // Track scope makes independent options sixteen times rarer: weight 1 happens with chance 1/16.
        int happened = 0;

        for (std::uint64_t seed = 0; seed < 320; ++seed)
        {
            EventRun run ("'ev': {'kind': 'choice', 'mode': 'independent', 'scope': 'track', 'options': {'thinned': 1}}", 4, seed);
            run.apply();
            const auto expected = 0.0625 > RG::unitHash (seed, 4100, 1, 0);
            EXPECT_EQ (! run.h.report.draws.isEmpty(), expected) << seed;
            happened += expected ? 1 : 0;
        }

        EXPECT_NEAR (happened, 20, 12);
    }
}

TEST (RhythmEvents, DropsClearBarsAfterTheFirst)
{
    {
        EventRun run ("'ev': {'kind': 'choice', 'options': {'kickDrop': 1}}", 1);
        fillBars (run.h.addTrack ("kick"), 1);
        run.apply();
        EXPECT_EQ (run.h.report.draws, juce::StringArray ({ "ev kickDrop: needs two bars or more" }));
    }

    {
        EventRun run ("'ev': {'kind': 'choice', 'options': {'kickDrop': 1}}", 4);
        fillBars (run.h.addTrack ("hat"), 4);
        run.apply();
        EXPECT_EQ (run.h.report.draws, juce::StringArray ({ "ev kickDrop: no kick lane in this sequencer" }));
    }

    for (std::uint64_t seed = 0; seed < 20; ++seed)
    {
        EventRun run ("'ev': {'kind': 'choice', 'options': {'stabDrop': {'value': {'role': 'stab', 'bars': [1, 6]}}}}", 2, seed);
        fillBars (run.h.addTrack ("stab"), 2);
        run.apply();
        EXPECT_EQ (countHits (run.h.track ("stab"), 0, 16), 16);
        EXPECT_EQ (countHits (run.h.track ("stab"), 16, 32), 0);
        EXPECT_EQ (run.h.report.draws[0], "ev stabDrop: stab out bar 2 x1");
    }

    // Any option with a role and bars drops; with early re-entry the first hit after the gap moves a step earlier.
    for (std::uint64_t seed = 0; seed < 30; ++seed)
    {
        EventRun run ("'ev': {'kind': 'choice', 'options': {'gap': {'value': {'role': 'perc', 'bars': [1, 2], 'reentry': {'oneSixteenthEarly': 1}}}}}",
                      8, seed);
        auto& perc = run.h.addTrack ("perc");

        for (int b = 0; b < 8; ++b)
            Harness::hits (perc, { b * 16 + 4 });

        run.apply();
        const auto salt = 4200 + 1;
        const auto length = juce::jlimit (1, 7, (int) std::lround (1 + RG::unitHash (seed, salt, 1, 0)));
        const auto room = 8 - length;
        const auto start = juce::jmin (room, (int) std::floor (room * RG::unitHash (seed, salt, 2, 0)) + 1);
        const auto end = juce::jmin (start + length, 8);

        for (int b = 0; b < 8; ++b)
            EXPECT_EQ (countHits (perc, b * 16, b * 16 + 16), b >= start && b < end ? 0 : 1) << seed << " bar " << b;

        if (end < 8)
        {
            EXPECT_EQ (perc.trig[(size_t) (end * 16 + 3)], 1) << seed;
            EXPECT_EQ (perc.trig[(size_t) (end * 16 + 4)], 0) << seed;
        }

        EXPECT_EQ (run.h.report.draws[0], "ev gap: perc out bar " + juce::String (start + 1) + " x" + juce::String (end - start)
                                              + ", back a sixteenth early");
    }
}

TEST (RhythmEvents, BlackoutsStripsAndEarlyEntries)
{
    for (std::uint64_t seed = 0; seed < 20; ++seed)
    {
        EventRun run ("'ev': {'kind': 'choice', 'options': {'blackout': {'value': {'bars': [4, 4]}}}}", 8, seed);
        fillBars (run.h.addTrack ("a", true), 8);
        fillBars (run.h.addTrack ("b"), 8);
        run.apply();

        int firstCleared = -1, cleared = 0;

        for (int b = 0; b < 8; ++b)
        {
            if (countHits (run.h.track ("a"), b * 16, b * 16 + 16) == 0)
            {
                firstCleared = firstCleared < 0 ? b : firstCleared;
                ++cleared;
            }

            EXPECT_EQ (countHits (run.h.track ("a"), b * 16, b * 16 + 16), countHits (run.h.track ("b"), b * 16, b * 16 + 16));
        }

        EXPECT_EQ (cleared, 4) << seed;
        EXPECT_GE (firstCleared, 1);
        EXPECT_LE (firstCleared, 3);
        EXPECT_EQ (run.h.report.draws[0], "ev: blackout bar " + juce::String (firstCleared + 1) + " x4");
    }

    {
        EventRun run ("'ev': {'kind': 'choice', 'options': {'blackout': 1}}", 2);
        run.apply();
        EXPECT_EQ (run.h.report.draws, juce::StringArray ({ "ev: a blackout needs three bars or more" }));
    }

    {
        EventRun run ("'ev': {'kind': 'choice', 'options': {'stripped': 1}}", 2, 5);
        fillBars (run.h.addTrack ("bone", true), 2);
        fillBars (run.h.addTrack ("x"), 2);
        fillBars (run.h.addTrack ("y"), 2);
        fillBars (run.h.addTrack ("z"), 2);
        run.apply();
        const auto keep = (int) std::floor (3 * RG::unitHash (5, 4201, 1, 0)) % 3;
        const char* names[] = { "x", "y", "z" };

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (run.h.track (names[i]).placed, i == keep);

        EXPECT_TRUE (run.h.track ("bone").placed);
        EXPECT_EQ (run.h.report.draws[0], juce::String ("ev: stripped to ") + names[keep]);
    }

    {
        EventRun run ("'ev': {'kind': 'choice', 'options': {'oneSixteenthEarly': 1}}", 4);
        auto& late = run.h.addTrack ("late");
        auto& blocked = run.h.addTrack ("blocked");
        Harness::hits (late, { 32, 36 });
        Harness::hits (blocked, { 31, 32 });
        run.apply ({ { "late", 2 }, { "blocked", 2 } });
        EXPECT_EQ (hitSteps (late), (std::vector<int> { 31, 36 }));
        EXPECT_EQ (hitSteps (blocked), (std::vector<int> { 31, 32 }));
        EXPECT_EQ (run.h.report.draws, juce::StringArray ({ "ev: 1 re-entries a sixteenth early" }));
    }
}

TEST (RhythmEvents, PercussionDensityAddsAtMostTwoOffBeatsPerBar)
{
    for (std::uint64_t seed = 0; seed < 20; ++seed)
    {
        EventRun run ("'ev': {'kind': 'choice', 'options': {'percussionDensity': 1}}", 4, seed);
        auto& perc = run.h.addTrack ("perc");
        auto& hat = run.h.addTrack ("hat");
        auto& lane = run.h.addTrack ("lane");
        Harness::hits (perc, { 0, 16, 32, 48 }, 90);
        Harness::hits (hat, { 0 });
        Harness::hits (lane, { 0 });
        lane.laneSteps = 5;
        run.apply();

        int added = 0;

        for (int b = 0; b < 4; ++b)
        {
            const auto n = countHits (perc, b * 16, b * 16 + 16) - 1;
            EXPECT_LE (n, 2);
            added += n;
        }

        for (auto s : hitSteps (perc))
        {
            if (s % 16 == 0)
                continue;

            EXPECT_EQ (s % 2, 1);
            EXPECT_EQ (perc.velocity[(size_t) s], s % 16 == 1 ? 63 : 28); // 0.7 of the step before, at least 40 of it
        }

        EXPECT_EQ (hitSteps (hat), (std::vector<int> { 0 }));
        EXPECT_EQ (hitSteps (lane), (std::vector<int> { 0 }));

        if (added > 0)
            EXPECT_EQ (run.h.report.draws[0], "ev: percussion density +" + juce::String (added));
    }
}
