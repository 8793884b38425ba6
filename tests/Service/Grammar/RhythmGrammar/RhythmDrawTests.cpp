#include "RhythmTestSupport.h"

using namespace rhythmtest;

namespace
{
/** A harness whose style has the roles kick, clap and hat and the given rules; all three have tracks, only kick has hits. */
struct DrawRun
{
    explicit DrawRun (const juce::String& rules, std::uint64_t seed = 1, const std::vector<int>& kickSteps = { 0, 4, 8, 12 })
        : h ("{'roles': {'kick': {'velocity': {'main': [100, 100]}}, 'clap': {'velocity': {'main': [90, 90], 'ghost': [30, 30]}}, 'hat': {}},"
             "'rules': {" + rules + "}}",
             16, seed)
    {
        kick = &h.addTrack ("kick", true);
        clap = &h.addTrack ("clap");
        hat = &h.addTrack ("hat");
        kick->placed = false;
        clap->placed = false;
        hat->placed = false;

        for (auto s : kickSteps)
            Harness::hits (*kick, { s });

        kick->placed = ! kickSteps.empty();
    }

    void stage (const juce::String& text, int position = 0) { RG::runStage (*h.context, json (text), position); }
    void draw (const juce::String& rule, juce::StringArray roles = { "clap" }, const RG::Anchor* anchor = nullptr, int salt = 0)
    {
        RG::runDraw (*h.context, rule, roles, anchor, salt, 0);
    }

    Harness h;
    RG::Track* kick;
    RG::Track* clap;
    RG::Track* hat;
};
} // namespace

TEST (RhythmStages, WhenAnchorsAndSkippedAnchors)
{
    {
        DrawRun run ("'all': {'kind': 'pattern', 'onsets': ['1', '2']}");
        run.stage ("{'when': {'flavour': 'x'}, 'role': 'clap', 'draw': 'all', 'anchor': {}, 'rules': ['missing']}");
        EXPECT_TRUE (hitSteps (*run.clap).empty());
        EXPECT_TRUE (run.h.report.skipped.isEmpty());
        EXPECT_TRUE (run.h.report.draws.isEmpty());
    }

    {
        DrawRun run ("");
        run.stage ("{'role': 'clap', 'anchor': {'mode': 'copy', 'role': 'kick'}}");
        EXPECT_EQ (hitSteps (*run.clap), (std::vector<int> { 0, 4, 8, 12 }));
        EXPECT_EQ (run.clap->velocity[0], 90);
    }

    for (std::uint64_t seed = 0; seed < 10; ++seed)
    {
        DrawRun run ("", seed);
        run.h.context->round = 2;
        run.stage ("{'role': 'clap', 'anchor': {'mode': 'subset', 'role': 'kick'}}", 3);
        std::vector<int> expected;

        for (auto s : { 0, 4, 8, 12 })
            if (RG::unitHash (seed, 203, 1, s + 900) < 0.5)
                expected.push_back (s);

        EXPECT_EQ (hitSteps (*run.clap), expected) << seed;
    }

    {
        // An anchor without a mode, in the third stage of a pipeline without ids.
        DrawRun run ("");
        run.stage ("{'role': 'clap', 'anchor': {'role': 'kick'}}", 2);
        run.stage ("{'id': 'x', 'role': 'clap', 'anchor': {'mode': 'sideways'}}", 2);
        EXPECT_EQ (run.h.report.skipped, juce::StringArray ({ "stage 2 anchor (no mode, kick)", "stage x anchor (sideways)" }));
    }

    {
        // Copying a pattern rule's steps with an empty role and a field.
        DrawRun run ("'pat': {'kind': 'pattern', 'onsets': ['1&', '3&']}");
        run.stage ("{'roles': ['clap', 'hat', 'nobody'], 'anchor': {'mode': 'copy', 'field': 'pat'}}");
        EXPECT_EQ (hitSteps (*run.clap), (std::vector<int> { 2, 10 }));
        EXPECT_EQ (hitSteps (*run.hat), (std::vector<int> { 2, 10 }));
    }
}

TEST (RhythmStages, LockAnchorsPlaceOnTheTargetThenSteerAway)
{
    struct Case
    {
        std::vector<int> kick;
        int expected;
    };

    const Case cases[] = { { { 0, 4, 8, 12 }, 2 }, { { 6 }, 1 }, { {}, 0 } };

    for (auto& c : cases)
    {
        DrawRun run ("'spread': {'kind': 'positions', 'weights': {'1e': 1, '2e': 1, '3e': 1, '4e': 1}, 'count': 0}", 3, c.kick);
        run.stage ("{'role': 'clap', 'anchor': {'mode': 'lock', 'role': 'kick'}, 'draw': 'spread'}");
        const auto placed = hitSteps (*run.clap);
        EXPECT_EQ ((int) placed.size(), c.expected);

        for (auto s : placed)
            EXPECT_EQ (run.kick->trig[(size_t) s], 1) << s;
    }

    // The steering weights: against the default curve of a kick.
    DrawRun run ("");
    RG::Anchor anchor;
    bool set = false;
    RG::anchorWeights (*run.h.context, "kick", anchor, set, true);
    EXPECT_TRUE (set);
    ASSERT_EQ (anchor.weights.size(), 16u);
    EXPECT_DOUBLE_EQ (anchor.weights[0], 0.05);
    EXPECT_DOUBLE_EQ (anchor.weights[1], 0.55);
    EXPECT_DOUBLE_EQ (anchor.weights[3], 0.65);
    EXPECT_DOUBLE_EQ (anchor.weights[2], 0.8);

    RG::anchorWeights (*run.h.context, "kick", anchor, set, false);
    EXPECT_DOUBLE_EQ (anchor.weights[0], 1.0);
    EXPECT_DOUBLE_EQ (anchor.weights[1], 0.45);
    EXPECT_DOUBLE_EQ (anchor.weights[2], 0.2);
}

TEST (RhythmStages, AvoidAnchorsAndOrientationFlips)
{
    {
        // Avoiding a role without a track excludes nothing; avoiding the kick excludes its steps, also from "force".
        DrawRun run ("'all': {'kind': 'positions', 'weights': {'1': 1, '1e': 1, '2': 1}, 'force': {'1': 1}}");
        run.stage ("{'role': 'clap', 'anchor': {'mode': 'avoid', 'role': 'nobody'}, 'draw': 'all'}");
        EXPECT_EQ (hitSteps (*run.clap), (std::vector<int> { 0, 1, 4 }));
        run.stage ("{'role': 'hat', 'anchor': {'mode': 'avoid', 'role': 'kick'}, 'draw': 'all'}");
        EXPECT_EQ (hitSteps (*run.hat), (std::vector<int> { 1 }));
    }

    {
        DrawRun run ("'pat': {'kind': 'choice', 'options': {'only': {'onsets': ['1', '1e']}}}, 'pat.orientation': {'kind': 'choice', 'options': {'flip': 1}}");
        run.h.context->followCache["stale"] = RG::Curve (16, 3.0);
        run.stage ("{'draw': 'pat', 'rules': ['pat.orientation']}");
        const auto& pattern = run.h.context->orientations.at ("pat");
        ASSERT_EQ (pattern.size(), 16u);

        for (int s = 0; s < 16; ++s)
            EXPECT_EQ (pattern[(size_t) s] != 0, s == 8 || s == 9) << s;

        EXPECT_TRUE (run.h.context->followCache.empty());
        EXPECT_EQ (run.h.context->drawnOptions.at ("pat.orientation"), "flip");
    }
}

TEST (RhythmDraws, MissingRulesAndKinds)
{
    DrawRun run ("'odd': {'kind': 'mystery'}, 'plain': {}, 'gated': {'when': {'flavour': 'x'}, 'kind': 'mystery'}");
    run.stage ("{'role': 'clap', 'draw': 'nothing', 'rules': ['nothing', 'odd', 'plain', 'gated']}");
    run.stage ("{'role': 'clap', 'draw': 'nothing'}");
    EXPECT_EQ (run.h.report.skipped, juce::StringArray ({ "nothing (missing)", "odd (mystery)", "plain ()" }));
}

TEST (RhythmDraws, WeightedDrawsCountsAndForce)
{
    struct Case
    {
        const char* rule;
        std::vector<std::vector<int>> allowed;
    };

    const Case cases[] = {
        { "{'kind': 'positions', 'weights': {'1': 1, '3': 1}}", { { 0, 8 } } },
        { "{'kind': 'positions', 'weights': {'1': 1, '3': 1}, 'count': 1}", { { 0 }, { 8 } } },
        { "{'kind': 'positions', 'weights': {'1': 1, '3': 1}, 'count': 1, 'force': {'3': 1}}", { { 8 } } },
        { "{'kind': 'positions', 'weights': {'1': 1, '3': 1}, 'p': 0, 'pitches': {'1': 'SD'}}", { {} } },
        { "{'kind': 'positions', 'weights': {'1': 0, '2': -1, 'x': 1, '3': 'y'}}", { {} } },
        { "{'kind': 'positions', 'weights': {'1': 1, '3': 1}, 'exclude': {'roles': ['kick', 'nobody']}}", { {} } },
        { "{'kind': 'positions', 'weights': {'1': 1, '1e': 1}, 'exclude': {'positions': ['1e']}}", { { 0 } } },
        { "{'kind': 'positions', 'weights': {'1': 1, '1e': 1}, 'exclude': {'p': 0, 'positions': ['1e']}}", { { 0, 1 } } },
        { "{'kind': 'positions', 'weights': {'1': 1, '1e': 1}, 'multiply': [{'at': ['1e'], 'factor': 0}]}", { { 0 } } },
        { "{'kind': 'positions', 'weights': {'1': 1, '1e': 1}, 'multiply': [{'whereRole': 'kick', 'factor': 0}]}", { { 1 } } },
        { "{'kind': 'positions', 'weights': {'1': 1, '1e': 1}, 'multiply': [{'by': 'kick', 'map': [0, 1]}], 'count': 1}", { { 0 }, { 1 } } },
        { "{'kind': 'positions', 'weights': {'1': 1, '1&': 1, '2': 1}, 'count': 99}", { { 0, 2, 4 } } },
    };

    for (auto& c : cases)
    {
        for (std::uint64_t seed = 0; seed < 8; ++seed)
        {
            DrawRun run (juce::String ("'r': ") + c.rule, seed);
            run.draw ("r");
            const auto placed = hitSteps (*run.clap);
            EXPECT_NE (std::find (c.allowed.begin(), c.allowed.end(), placed), c.allowed.end()) << c.rule << " seed " << seed;
        }
    }

    // "p" 0 places nothing but still writes the pitches.
    DrawRun run ("'r': {'kind': 'positions', 'weights': {'1': 1}, 'p': 0, 'pitches': {'1': 'SD', '2': 2.9, '3': true}}");
    run.draw ("r");
    EXPECT_EQ (run.clap->noteCode[0], "SD");
    EXPECT_EQ (run.clap->noteOffset[4], 2);
    EXPECT_TRUE (run.clap->noteCode[4].isEmpty());
    EXPECT_EQ (run.clap->noteOffset[8], 0);
}

TEST (RhythmDraws, PerCandidateChances)
{
    struct Case
    {
        const char* rule;
        double chance; // for each candidate
    };

    const Case cases[] = {
        { "{'kind': 'positions', 'mode': 'bernoulli', 'weights': {'1': 0.5, '2': 0.5, '3': 0.5, '4': 0.5}}", 0.5 },
        { "{'kind': 'positions', 'perCandidateP': 0.5, 'weights': {'1': 2, '2': 2, '3': 2, '4': 2}}", 0.5 },
        { "{'kind': 'positions', 'mode': 'bernoulli', 'perCandidateP': 0.5, 'weights': {'1': 2, '2': 2, '3': 2, '4': 2}}", 1.0 },
    };

    for (auto& c : cases)
    {
        for (std::uint64_t seed = 0; seed < 16; ++seed)
        {
            DrawRun run (juce::String ("'r': ") + c.rule, seed);
            run.draw ("r", { "clap" }, nullptr, 5);
            std::vector<int> expected;

            for (int j = 0; j < 4; ++j)
                if (c.chance > RG::unitHash (seed, 5, 1, 400 + j))
                    expected.push_back (j * 4);

            EXPECT_EQ (hitSteps (*run.clap), expected) << c.rule;
        }
    }
}

TEST (RhythmDraws, TrigConditionsRatiosVelocitiesAndProbabilities)
{
    DrawRun run ("'r': {'kind': 'positions', 'weights': {'1': 1, '2': 1}, 'cnd': 'Fill', 'ratio': '!1:2', 'velocity': 'ghost', 'prob': {'lo': 60}},"
                 "'bad': {'kind': 'positions', 'weights': {'3': 1}, 'ratio': '3:2'},"
                 "'loud': {'kind': 'positions', 'weights': {'4': 1}, 'velocity': {'lo': 100, 'hi': 100}, 'velocityAt': {'4': 1.3}}");
    run.draw ("r");
    run.draw ("bad");
    run.draw ("loud");
    const auto& clap = *run.clap;
    EXPECT_EQ (clap.condition[0], 1);
    EXPECT_EQ (clap.ratioA[0], 1);
    EXPECT_EQ (clap.ratioB[4], 2);
    EXPECT_EQ (clap.ratioNot[4], 1);
    EXPECT_EQ (clap.velocity[0], 30);
    EXPECT_EQ (clap.probability[0], 60);
    EXPECT_EQ (clap.ratioA[8], 1);
    EXPECT_EQ (clap.ratioB[8], 1);
    EXPECT_EQ (clap.velocity[12], 127); // 130 is stored as 127 and counts as an accent
    EXPECT_EQ (clap.accent[12], 1);
    EXPECT_EQ (run.h.report.draws, juce::StringArray ({ "r -> cnd Fill, ratio !1:2", "bad -> ratio 3:2" }));
}

TEST (RhythmDraws, PlaceHitLimits)
{
    Harness h ("{}", 16);
    auto& t = h.addTrack ("t", false, false);
    const auto range = [] (int lo, int hi) { return json ("{'lo': " + juce::String (lo) + ", 'hi': " + juce::String (hi) + "}"); };

    const auto over = range (80, 80);
    RG::placeHit (*h.context, t, {}, 0, &over, nullptr, 2.0, 1, 0, nullptr);
    EXPECT_EQ (t.velocity[0], 120);
    EXPECT_EQ (t.accent[0], 1);
    EXPECT_TRUE (t.placed);

    const auto soft = range (104, 104);
    RG::placeHit (*h.context, t, {}, 1, &soft, nullptr, 1.0, 1, 0, nullptr);
    EXPECT_EQ (t.accent[1], 0);

    const auto prob = json ("{'lo': 120, 'hi': 140}");
    RG::placeHit (*h.context, t, {}, 2, nullptr, &prob, -1.0, 1, 0, nullptr);
    EXPECT_EQ (t.probability[2], 100);
    EXPECT_EQ (t.velocity[2], 1);

    RG::placeHit (*h.context, t, {}, 16, nullptr, nullptr, 1.0, 1, 0, nullptr);
    RG::placeHit (*h.context, t, {}, -1, nullptr, nullptr, 1.0, 1, 0, nullptr);
    EXPECT_EQ (hitSteps (t), (std::vector<int> { 0, 1, 2 }));
}

TEST (RhythmDraws, Choices)
{
    {
        // A failed "p" records the empty text, which a "drew" condition can test for.
        DrawRun run ("'c': {'kind': 'choice', 'p': 0, 'options': {'a': 1}}");
        run.draw ("c");
        EXPECT_EQ (run.h.context->drawnOptions.at ("c"), "");
        EXPECT_TRUE (RG::evaluateCondition (*run.h.context, json ("{'drew': {'rule': 'c', 'in': ['']}}")));
        EXPECT_TRUE (run.h.report.draws.isEmpty());
    }

    {
        DrawRun run ("'c': {'kind': 'choice', 'mode': 'independent', 'options': {'a': {'onsets': ['1']}, 'b': {'w': 1, 'onsets': ['2']}, 'n': 0}}");
        run.draw ("c");
        EXPECT_EQ (run.h.context->drawnOptions.at ("c"), "a+b");
        EXPECT_EQ (run.h.report.draws, juce::StringArray ({ "c -> a+b" }));
        EXPECT_EQ (hitSteps (*run.clap), (std::vector<int> { 0, 4 }));
    }

    for (std::uint64_t seed = 0; seed < 20; ++seed)
    {
        DrawRun run ("'c': {'kind': 'choice', 'velocity': 'ghost', 'options': {'a': {'w': 3, 'onsets': ['1'], 'pitches': {'1': 'RS'}}, 'b': {'onsets': ['2']}}}", seed);
        run.draw ("c", { "clap" }, nullptr, 4);
        const auto a = RG::unitHash (seed, 4, 0, 701) * 4.0 <= 3.0;
        EXPECT_EQ (run.h.context->drawnOptions.at ("c"), a ? "a" : "b");
        EXPECT_EQ (hitSteps (*run.clap), (std::vector<int> { a ? 0 : 4 }));
        EXPECT_EQ (run.clap->velocity[a ? 0 : 4], 30);
        EXPECT_EQ (run.clap->noteCode[0], a ? "RS" : "");
    }

    {
        DrawRun run ("'c': {'kind': 'choice', 'options': {'a': 0, 'b': -2}}");
        run.draw ("c");
        EXPECT_EQ (run.h.context->drawnOptions.count ("c"), 0u);
    }

    {
        // Following nests at most six rules deep, however the rules loop.
        DrawRun run ("'c': {'kind': 'choice', 'mode': 'independent', 'options': {'again': {'follow': 'c'}, 'again2': {'follow': 'c'}, 'again3': {'follow': 'c'}}}");
        run.draw ("c");
        EXPECT_EQ (run.h.report.draws.size(), 1 + 3 + 9 + 27 + 81 + 243 + 729);
    }
}

TEST (RhythmDraws, OptionWeightsAndFieldDraws)
{
    DrawRun run ("'f': {'kind': 'field', 'from': 'kick'}");
    RG::Anchor anchor;
    anchor.maskFlag = true;
    anchor.mask[0] = true;
    anchor.weights.assign (16, 0.5);

    const auto& context = *run.h.context;
    EXPECT_DOUBLE_EQ (RG::optionWeight (nullptr, context, json ("2")), 2.0);
    EXPECT_DOUBLE_EQ (RG::optionWeight (nullptr, context, json ("'x'")), 0.0);
    EXPECT_DOUBLE_EQ (RG::optionWeight (nullptr, context, json ("{'w': -1}")), 0.0);
    EXPECT_DOUBLE_EQ (RG::optionWeight (nullptr, context, json ("{}")), 1.0);
    EXPECT_DOUBLE_EQ (RG::optionWeight (&anchor, context, json ("{'w': 2, 'onsets': ['1', '2']}")), 2.0 * 0.25);
    EXPECT_DOUBLE_EQ (RG::optionWeight (&anchor, context, json ("{'w': 2, 'onsets': ['1']}")), 2.0 * 0.15);
    EXPECT_DOUBLE_EQ (RG::optionWeight (&anchor, context, json ("{'w': 2, 'onsets': ['x']}")), 2.0);

    run.draw ("f", { "clap", "hat" });
    EXPECT_EQ (hitSteps (*run.clap), (std::vector<int> { 0, 4, 8, 12 }));
    EXPECT_EQ (run.h.context->followCache.count ("f"), 1u);
}

TEST (RhythmOptions, LanesKeepsAndSurfaceValues)
{
    {
        DrawRun run ("'lane': {'kind': 'choice', 'unit': 'steps', 'apply': {'roles': ['kick', 'clap', 'hat'], 'maxRoles': 2, 'forbidRoles': ['kick']}, 'options': {'5': 1}}");
        run.clap->placed = true;
        run.draw ("lane", { "hat" });
        EXPECT_EQ (run.kick->laneSteps, 0);
        EXPECT_EQ (run.clap->laneSteps, 5);
        EXPECT_EQ (run.hat->laneSteps, 5);
    }

    {
        DrawRun run ("'lane': {'kind': 'choice', 'unit': 'steps', 'apply': {'roles': ['kick', 'clap'], 'maxRoles': 1}, 'options': {'300': 1}}");
        run.h.context->percOrch = true;
        run.clap->placed = true;
        run.draw ("lane");
        EXPECT_EQ (run.kick->laneSteps, 128);
        EXPECT_EQ (run.clap->laneSteps, 128);
    }

    for (std::uint64_t seed = 0; seed < 10; ++seed)
    {
        DrawRun run ("'keep': {'kind': 'choice', 'apply': {'roles': ['kick', 'clap', 'hat']}, 'options': {'1': 1}}, 'later': {'kind': 'pattern', 'onsets': ['1']}", seed);
        run.draw ("keep");
        const auto dropped = (run.kick->dropped ? 1 : 0) + (run.clap->dropped ? 1 : 0) + (run.hat->dropped ? 1 : 0);
        EXPECT_EQ (dropped, 2);
        const auto first = (int) (RG::unitHash (seed, 0, 0, 950) * 3);
        EXPECT_FALSE (run.h.tracks[(size_t) first].dropped);

        // A dropped role receives nothing more and counts as absent.
        run.stage ("{'roles': ['kick', 'clap', 'hat'], 'draw': 'later'}");

        for (auto* t : { run.kick, run.clap, run.hat })
        {
            EXPECT_EQ (t->placed, ! t->dropped);

            if (t->dropped)
                EXPECT_FALSE (RG::evaluateCondition (*run.h.context, json ("{'hasRole': '" + t->name + "'}")));
        }
    }

    {
        DrawRun run ("'m': {'kind': 'choice', 'options': {'echo': {'value': {'offsetSteps': 1}}}},"
                     "'back': {'kind': 'choice', 'options': {'echo': {'value': {'offsetSteps': -1, 'velocityScale': 0.5}}}}");
        Harness::hits (*run.clap, { 0, 1 }, 100);
        run.draw ("m");
        EXPECT_EQ (hitSteps (*run.clap), (std::vector<int> { 0, 1, 2 }));
        EXPECT_EQ (run.clap->velocity[2], 72);
        run.draw ("back");
        EXPECT_EQ (hitSteps (*run.clap), (std::vector<int> { 0, 1, 2 }));
    }

    {
        DrawRun run ("'per': {'kind': 'choice', 'options': {'x': {'value': {'period': 1}}}},"
                     "'beats': {'kind': 'choice', 'options': {'x': {'value': {'downbeats': {'lo': 120, 'hi': 120}, 'offbeats': 'ghost'}}}},"
                     "'roll': {'kind': 'choice', 'options': {'x': {'value': {'ratchet': true}}}}");
        Harness::hits (*run.clap, { 0, 1, 2, 3, 4 }, 100);
        run.draw ("per");

        for (int s = 0; s < 5; ++s)
            EXPECT_EQ (run.clap->accent[(size_t) s], s % 2 == 0 ? 1 : 0) << s; // a period of 1 behaves as 2

        EXPECT_EQ (run.clap->velocity[1], 90); // "filler" falls back to "main"
        run.draw ("beats");
        EXPECT_EQ (run.clap->velocity[0], 120);
        EXPECT_EQ (run.clap->velocity[4], 120);
        EXPECT_EQ (run.clap->velocity[1], 30);
        EXPECT_EQ (run.clap->accent[1], 0);
        run.draw ("roll");
        EXPECT_EQ (run.clap->ratchet[3], 1);
        EXPECT_EQ (run.clap->ratchet[5], 0);
    }

    {
        DrawRun run ("'sw': {'kind': 'choice', 'options': {'x': {'value': {'swing': 61}}}}");
        run.draw ("sw", {});
        EXPECT_EQ (run.kick->swing, 61);
        EXPECT_EQ (run.hat->swing, 61);
    }
}
