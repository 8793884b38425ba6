#include "RhythmTestSupport.h"

using namespace rhythmtest;

TEST (RhythmEnablers, SwitchesContoursAndNudges)
{
    Harness h ("{'entry': {'enablers': ['sw', 'sw', 'c', 'c', 'n', 'none', 'odd', 'cased', 'plain', 'bare', 'gated', 'zero']}, 'rules': {"
               "'sw': {'kind': 'choice', 'options': {'tripletGrid': 1, 'jam': {'w': 1}, 'throws': {'w': 'x'}, 'micro': 'x', 'wiggle': 1}},"
               "'c': {'kind': 'contour', 'p': 1},"
               "'n': {'kind': 'nudge'},"
               "'odd': {'kind': 'choice', 'p': 0, 'options': {'oddCycle': 1}},"
               "'cased': {'kind': 'choice', 'options': {'Edits': 1}},"
               "'plain': {'kind': 'choice'},"
               "'bare': {},"
               "'gated': {'kind': 'choice', 'when': {'flavour': 'other'}, 'options': {'percOrch': 1}},"
               "'zero': {'kind': 'choice', 'options': {'edits': 0}}}}");
    RG::applyEnablers (*h.context);
    const auto& c = *h.context;

    EXPECT_TRUE (c.tripletGrid);
    EXPECT_TRUE (c.jam);
    EXPECT_TRUE (c.throws);  // an object whose "w" is no number weighs 1
    EXPECT_FALSE (c.micro);  // a bare text weighs 0
    EXPECT_FALSE (c.oddCycle);
    EXPECT_FALSE (c.edits);
    EXPECT_FALSE (c.percOrch);
    ASSERT_EQ (c.contours.size(), 2u);
    EXPECT_EQ (c.contours[0].first, "c");
    ASSERT_EQ (c.nudges.size(), 1u);

    EXPECT_EQ (h.report.skipped, juce::StringArray ({ "sw.wiggle (not a rhythm enabler)", "none (entry.enablers names no such rule)",
                                                      "cased.Edits (not a rhythm enabler)", "plain (kind choice is not an enabler)",
                                                      "bare (enabler)" }));
}

TEST (RhythmEnablers, ProbabilitiesFollowTheirOwnDraws)
{
    for (std::uint64_t seed = 0; seed < 50; ++seed)
    {
        Harness h ("{'entry': {'enablers': ['x', 'c']}, 'rules': {'x': {'kind': 'choice', 'p': 0.5, 'options': {'edits': 1, 'micro': {'w': 0.5}}},"
                   "'c': {'kind': 'contour', 'p': 0.3}}}",
                   16, seed);
        RG::applyEnablers (*h.context);
        EXPECT_EQ (h.context->edits, RG::unitHash (seed, 4601, 1, 0) < 0.5) << seed;
        EXPECT_EQ (h.context->micro, RG::unitHash (seed, 4601, 2, 0) < 0.25) << seed;
        EXPECT_EQ (h.context->contours.size(), RG::unitHash (seed, 4602, 0, 0) < 0.3 ? 1u : 0u) << seed;
    }
}

TEST (RhythmConstraints, LanesSwingAndRoleLimits)
{
    Harness h ("{'entry': {'constraints': ['poly', 'swing', 'noRoles', 'lock', 'odd', 'melodic', 'missing']}, 'roles': {'bass': {'sequencer': 'bass'}}, 'rules': {"
               "'poly': {'type': 'noPolymeter', 'roles': ['a', 'nobody']},"
               "'swing': {'type': 'noSwing', 'roles': ['b']},"
               "'noRoles': {'type': 'noSwing'},"
               "'lock': {'type': 'barLocked'},"
               "'odd': {'type': 'tidy'},"
               "'melodic': {'type': 'noSwing', 'roles': ['bass', 'c']}}}");
    auto& a = h.addTrack ("a");
    auto& b = h.addTrack ("b", false, false);
    auto& c = h.addTrack ("c");
    a.laneSteps = 12;
    b.swing = 60;
    c.swing = 66;

    RG::applyConstraints (*h.context);
    EXPECT_EQ (a.laneSteps, 0);
    EXPECT_EQ (b.swing, 50); // whether placed or not
    EXPECT_EQ (c.swing, 66); // the constraint names a melodic role: it belongs to the melodic grammar
    EXPECT_EQ (h.report.skipped, juce::StringArray ({ "odd (constraint tidy)" }));
}

TEST (RhythmConstraints, MaxRolesSilencesNamedRolesThenTheLastOnes)
{
    {
        Harness h ("{'entry': {'constraints': ['max']}, 'rules': {'max': {'type': 'maxRoles', 'value': 2, 'roles': ['d', 'b']}}}");

        for (auto* name : { "a", "b", "c", "d", "e" })
            Harness::hits (h.addTrack (name, juce::String (name) == "a"), { 0 });

        RG::applyConstraints (*h.context);
        EXPECT_TRUE (h.track ("a").placed);
        EXPECT_FALSE (h.track ("b").placed);
        EXPECT_TRUE (h.track ("c").placed);
        EXPECT_FALSE (h.track ("d").placed);
        EXPECT_FALSE (h.track ("e").placed);
        EXPECT_TRUE (hitSteps (h.track ("e")).empty());
    }

    {
        Harness h ("{'entry': {'constraints': ['max']}, 'rules': {'max': {'type': 'maxRoles', 'value': 0}}}");
        Harness::hits (h.addTrack ("k", true), { 0 });
        Harness::hits (h.addTrack ("s", true), { 4 });
        RG::applyConstraints (*h.context);
        EXPECT_TRUE (h.track ("k").placed);
        EXPECT_TRUE (h.track ("s").placed);
    }
}

TEST (RhythmFeel, FeelsAreDrawnByWeight)
{
    struct Case
    {
        const char* options;
        double u;
        juce::String feel;
    };

    const Case cases[] = {
        { "{'straight': 0, 'shuffle': 0}", 0.5, "" },
        { "{'swung16': 3, 'straight': 1}", 0.8, "straight" },
        { "{'swung16': 3, 'straight': 1}", 0.7, "swung16" },
        { "{'swung16': {'w': 1}, 'shuffle': {}, 'drunk': 'x'}", 0.5, "shuffle" }, // each weighs 1
        { "{'swung16': -2, 'machine': 1}", 0.0, "machine" },
        { "{'shuffle': 1}", 1.0, "shuffle" },
    };

    for (auto& c : cases)
    {
        auto rules = json (juce::String ("{'groove.feel': {'options': ") + c.options + "}}");
        auto roles = json ("{'snare': {'timing': {'swing': 40}}}");
        juce::StringArray draws;
        EXPECT_EQ (RG::applyGrooveFeel (rules, roles, draws, c.u), c.feel) << c.options;

        if (c.feel.isEmpty())
        {
            EXPECT_TRUE (draws.isEmpty());
            EXPECT_EQ (juce::JSON::toString (roles, true), "{\"snare\": {\"timing\": {\"swing\": 40}}}");
        }
    }
}

TEST (RhythmFeel, FeelsWriteTimingByGroupAndName)
{
    auto rules = json ("{'groove.feel': {'options': {'shuffle': 1}}}");
    auto roles = json ("{'hat': {'timing': {'group': 'skeleton'}}, 'snare': {'timing': {'group': 'ghosts'}}, 'kick': {},"
                       "'perc': {'timing': {'keep': true, 'swing': 58}}, 'conga': {'timing': 'loose'}, 'text': 'x'}");
    juce::StringArray draws;
    EXPECT_EQ (RG::applyGrooveFeel (rules, roles, draws, 0.3), "shuffle");

    const auto timing = [&roles] (const char* role) { return *Utility::findProperty (*Utility::findProperty (roles, role), "timing"); };
    const auto expectTiming = [&] (const char* role, int swing, double mean, double sigma)
    {
        const auto t = timing (role);
        EXPECT_EQ ((int) *Utility::findProperty (t, "swing"), swing) << role;
        EXPECT_EQ ((double) *Utility::findProperty (t, "mean"), mean) << role;
        EXPECT_EQ ((double) *Utility::findProperty (t, "sigma"), sigma) << role;
        EXPECT_FALSE ((bool) *Utility::findProperty (t, "freezeSigma")) << role;
    };

    expectTiming ("hat", 50, 0, 0);
    expectTiming ("snare", 65, 1, 2);
    expectTiming ("kick", 50, 0, 0);
    expectTiming ("conga", 65, 1, 2);
    EXPECT_EQ ((int) *Utility::findProperty (timing ("perc"), "swing"), 58);
    EXPECT_EQ (draws, juce::StringArray ({ "feel 'shuffle': the triplet shuffle (par 4c: 62-67%); kept their own: perc" }));

    // Drunk: the snare drags by name, the kick stays on the grid.
    auto drunkRules = json ("{'groove.feel': {'options': {'drunk': 1}}}");
    auto drunkRoles = json ("{'snare': {}, 'kick': {}, 'hat': {'timing': {'keep': true}}, 'perc': {'timing': {'keep': true}}}");
    juce::StringArray drunkDraws;
    RG::applyGrooveFeel (drunkRules, drunkRoles, drunkDraws, 0.1);
    const auto snare = *Utility::findProperty (*Utility::findProperty (drunkRoles, "snare"), "timing");
    EXPECT_EQ ((int) *Utility::findProperty (snare, "swing"), 50);
    EXPECT_EQ ((double) *Utility::findProperty (snare, "mean"), 12.0);
    EXPECT_EQ ((double) *Utility::findProperty (snare, "sigma"), 2.0);
    EXPECT_TRUE (drunkDraws[0].endsWith ("; kept their own: hat, perc"));

    // A name that is no template is reported once and changes nothing.
    auto odd = json ("{'groove.feel': {'options': {'swing': 1}}}");
    auto oddRoles = json ("{'snare': {}}");
    juce::StringArray oddDraws { "groove.feel 'swing' is not a feel template" };
    EXPECT_EQ (RG::applyGrooveFeel (odd, oddRoles, oddDraws, 0.1), "");
    EXPECT_EQ (oddDraws.size(), 1);
    EXPECT_EQ (juce::JSON::toString (oddRoles, true), "{\"snare\": {}}");
}

TEST (RhythmFeel, TripletGridAndOddCycles)
{
    {
        Harness h ("{}", 16);
        h.addTrack ("kick", true);
        h.addTrack ("hat");
        h.addTrack ("off", false, false);
        h.context->tripletGrid = true;
        RG::applyGridEnablers (*h.context, 16);
        EXPECT_EQ (h.track ("hat").swing, 67);
        EXPECT_EQ (h.track ("kick").swing, 50);
        EXPECT_EQ (h.track ("off").swing, 50);
        EXPECT_EQ (h.report.draws, juce::StringArray ({ "triplet grid: hat shuffled to a twelve-step feel" }));

        RG::applyGridEnablers (*h.context, 12);
        EXPECT_EQ (h.report.draws[1], "triplet grid: the style's own grid already divides into three");
    }

    for (std::uint64_t seed = 0; seed < 10; ++seed)
    {
        Harness h ("{}", 16, seed);
        h.addTrack ("kick", true);
        h.addTrack ("snare").dropped = true;
        h.context->oddCycle = true;
        RG::applyGridEnablers (*h.context, 16);
        const auto length = RG::unitHash (seed, 4610, 0, 0) < 0.5 ? 14 : 10;
        EXPECT_EQ (h.track ("kick").laneSteps, length);
        EXPECT_EQ (h.track ("snare").laneSteps, 0);
        EXPECT_EQ (h.report.draws, juce::StringArray ({ "odd cycle: kick on a " + juce::String (length) + "-step loop against the bar" }));
    }

    Harness none ("{}", 16);
    none.addTrack ("snare").dropped = true;
    none.context->oddCycle = true;
    RG::applyGridEnablers (*none.context, 16);
    EXPECT_TRUE (none.report.draws.isEmpty());
}
