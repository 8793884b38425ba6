#include "MelodicTestSupport.h"

#include <set>

using namespace melodictest;

namespace
{
/** Points the context at bar b of the line. */
void atBar (MG::Context& c, int b)
{
    c.bar = b;
    c.barStart = b * c.stepsPerBar;
    c.barLength = juce::jmin (c.stepsPerBar, c.params.steps - c.barStart);
    c.drawStream = 0;
}

std::vector<int> attacks (const MG::Line& line)
{
    std::vector<int> result;

    for (int s = 0; s < (int) line.size(); ++s)
        if (line[(size_t) s].on && ! line[(size_t) s].tie)
            result.push_back (s);

    return result;
}

MG::RuleSlots slotsWithRule (MG::Context& c, juce::var MG::RuleSlots::*slot, const char* name)
{
    MG::RuleSlots slots;
    slots.*slot = *Utility::findProperty (c.rules, name);
    return slots;
}
} // namespace

//==============================================================================
// Role rules

TEST (MelodicRoleRules, AnchorsCopyLockAndAvoidTheDrums)
{
    Harness h ("{'rules': {}}");
    h.drums.hits["kick"] = bits (16, { 0, 4, 8, 12 });
    auto& c = h.context();
    atBar (c, 0);
    h.tie (4, 40);
    h.note (8, 45);

    MG::applyRoleRule (c, json ("{'anchor': {'mode': 'copy', 'role': 'kick'}}"), 0);
    EXPECT_EQ (attacks (c.line), (std::vector<int> { 0, 4, 8, 12 }));

    for (auto s : { 0, 4, 8, 12 })
    {
        const auto& step = c.line[(size_t) s];
        EXPECT_TRUE (step.anchored);
        EXPECT_TRUE (step.velocity >= 100 && step.velocity <= 120);
        EXPECT_EQ (step.accent, step.velocity >= 105);
    }

    EXPECT_EQ (c.line[4].pitch, MG::unpitched) << "a tie loses its old pitch";
    EXPECT_EQ (c.line[8].pitch, 45) << "a pitched note keeps its pitch";

    // Lock: two onsets without a count, one when the bar has only one.
    for (const auto& [kicks, locked] : { std::pair { bits (16, { 0, 4, 8, 12 }), 2u }, std::pair { bits (16, { 6 }), 1u } })
    {
        Harness lock ("{}");
        lock.drums.hits["kick"] = kicks;
        auto& lc = lock.context();
        atBar (lc, 0);
        MG::applyRoleRule (lc, json ("{'anchor': {'mode': 'lock', 'role': 'kick'}}"), 0);
        EXPECT_EQ (attacks (lc.line).size(), locked);
        EXPECT_EQ (lc.weights.size(), 16u);
    }

    // Lock on a field that has no onsets still sets every weight to the floor.
    Harness empty ("{}");
    auto& ec = empty.context();
    atBar (ec, 0);
    MG::applyRoleRule (ec, json ("{'anchor': {'mode': 'lock', 'field': 'nothing'}}"), 0);
    ASSERT_EQ (ec.weights.size(), 16u);

    for (auto w : ec.weights)
        EXPECT_DOUBLE_EQ (w, 0.05);

    Harness avoid ("{}");
    avoid.drums.hits["kick"] = bits (16, { 0, 4 });
    auto& ac = avoid.context();
    atBar (ac, 0);
    MG::applyRoleRule (ac, json ("{'anchor': {'mode': 'avoid', 'role': 'kick'}}"), 0);
    EXPECT_EQ (ac.avoidMask[0] + ac.avoidMask[4], 2);
    EXPECT_EQ (ac.avoidMask[1] + ac.avoidMask[2], 0);
}

TEST (MelodicRoleRules, ASubsetKeepsAboutHalfOfTheOnsets)
{
    int kept = 0, total = 0;

    for (std::uint64_t seed = 1; seed <= 200; ++seed)
    {
        Harness h ("{}", 16, seed);
        h.drums.hits["hat"] = bits (16, { 0, 2, 4, 6, 8, 10, 12, 14 });
        auto& c = h.context();
        atBar (c, 0);
        MG::applyRoleRule (c, json ("{'anchor': {'mode': 'subset', 'role': 'hat'}}"), 0);
        kept += (int) attacks (c.line).size();
        total += 8;
    }

    EXPECT_NEAR ((double) kept / total, 0.5, 0.06);
}

TEST (MelodicRoleRules, FollowedWritersPlaceTheirNotesBeforeTheRules)
{
    const auto style = "{'rules': {'pos': {'kind': 'positions', 'weights': {'1': 1}}}}";

    Harness offbeat (style);
    offbeat.drums.hits["kick"] = bits (16, { 2 });
    auto& oc = offbeat.context();
    atBar (oc, 0);
    oc.followRule = "offbeat";
    MG::applyRoleRule (oc, json ("{'anchor': {'mode': 'avoid', 'role': 'kick'}, 'rules': ['pos']}"), 0);
    const auto placed = attacks (oc.line);
    EXPECT_EQ (placed.size(), 11u) << "twelve steps off the quarters, one of them avoided; the positions rule is skipped";
    EXPECT_TRUE (std::none_of (placed.begin(), placed.end(), [] (int s) { return s % 4 == 0 || s == 2; }));

    // The roller: the bar's first step and its middle (or two steps before it, at least step 1).
    for (auto [steps, a, b] : { std::tuple { 16, 8, 6 }, std::tuple { 4, 2, 1 } })
    {
        std::set<int> seconds;

        for (std::uint64_t seed = 1; seed <= 40; ++seed)
        {
            Harness roller (style, steps, seed);
            auto& rc = roller.context();
            atBar (rc, 0);
            rc.followRule = "roller";
            MG::applyRoleRule (rc, json ("{'rules': ['pos']}"), 0);
            const auto notes = attacks (rc.line);
            ASSERT_EQ (notes.size(), 2u);
            EXPECT_EQ (notes[0], 0);
            EXPECT_TRUE (rc.line[0].accent && rc.line[0].velocity == 110);
            seconds.insert (notes[1]);
            EXPECT_EQ (rc.followGate, "long");
        }

        EXPECT_EQ (seconds, (std::set<int> { a, b })) << steps;
    }

    // Following a drum role: its hits that are not avoided.
    Harness follow (style);
    follow.drums.hits["hat"] = bits (16, { 2, 6, 10 });
    auto& fc = follow.context();
    atBar (fc, 0);
    fc.follow = "hat";
    MG::applyRoleRule (fc, json ("{'rules': ['pos']}"), 0);
    EXPECT_EQ (attacks (fc.line), (std::vector<int> { 2, 6, 10 }));
    EXPECT_EQ (fc.line[2].velocity, 96);

    // Nothing to follow: the positions rule itself draws.
    Harness none (style);
    auto& nc = none.context();
    atBar (nc, 0);
    MG::applyRoleRule (nc, json ("{'rules': ['pos']}"), 0);
    EXPECT_EQ (attacks (nc.line), (std::vector<int> { 0 }));
}

TEST (MelodicRoleRules, AMoveAnticipatesTheDownbeatAcrossTheLine)
{
    struct Case
    {
        const char* by;
        int bar, destination;
        const char* story;
    };

    for (auto c : { Case { "-0.0625", 0, 31, "bar 1: the downbeat anticipated by 1 steps" },
                    Case { "-0.0625", 1, 15, "bar 2: the downbeat anticipated by 1 steps" },
                    Case { "0.125", 0, 2, "bar 1: the downbeat anticipated by -2 steps" } })
    {
        Harness h ("{}", 32);
        auto& ctx = h.context();
        atBar (ctx, c.bar);
        h.note (16 * c.bar, 40).anchored = true;
        MG::applyRoleRule (ctx, json (juce::String ("{'move': {'by': ") + c.by + "}}"), 0);
        EXPECT_EQ (attacks (ctx.line), std::vector<int> { c.destination }) << c.by;
        EXPECT_FALSE (ctx.line[(size_t) c.destination].anchored);
        EXPECT_EQ (h.report.draws, juce::StringArray ({ c.story }));
    }

    // A destination that sounds already leaves both notes where they are, and says nothing.
    Harness busy ("{}", 16);
    auto& bc = busy.context();
    atBar (bc, 0);
    busy.note (0, 40);
    busy.note (15, 43);
    MG::applyRoleRule (bc, json ("{'move': {'by': -0.0625}}"), 0);
    EXPECT_EQ (attacks (bc.line), (std::vector<int> { 0, 15 }));
    EXPECT_TRUE (busy.report.draws.isEmpty());
}

TEST (MelodicRoleRules, APipelineThatFollowsItselfStopsAfterThreeLevels)
{
    Harness h ("{'rules': {'loop': {'kind': 'pipeline', 'stages': [{'draw': 'pick'}]},"
               " 'pick': {'kind': 'choice', 'options': {'again': {'follow': 'loop'}}}}}");
    auto& c = h.context();
    atBar (c, 0);
    MG::applyRoleRule (c, json ("{'draw': 'pick'}"), 0);
    EXPECT_EQ (h.report.draws.size(), 4) << "the stage itself and three nested levels";
    EXPECT_EQ (c.depth, 0);
}

TEST (MelodicRoleRules, ARepairRoundRedrawsOnlyFromTheRepairStage)
{
    const auto style = "{'rules': {'n': {'kind': 'positions', 'count': 3, 'weights': {'1': 1, '1e': 1, '1&': 1, '1a': 1, '2': 1, '2e': 1, '2&': 1, '2a': 1, "
                       "'3': 1, '3e': 1, '3&': 1, '3a': 1, '4': 1, '4e': 1, '4&': 1, '4a': 1}}}}";
    const auto drawn = [&] (int index, int repairRound, int repairFrom)
    {
        Harness h (style, 16, 11);
        auto& c = h.context();
        atBar (c, 0);
        c.repairRound = repairRound;
        c.repairFrom = repairFrom;
        MG::applyRoleRule (c, json ("{'draw': 'n'}"), index);
        return attacks (c.line);
    };

    EXPECT_EQ (drawn (0, 2, 1), drawn (0, 0, 0)) << "a stage before the repair stage draws what it drew";
    EXPECT_EQ (drawn (1, 2, 1), drawn (201, 0, 0)) << "from the repair stage on, the salt moves by 100 per round";
}

//==============================================================================
// Pitches

TEST (MelodicPitchRules, OffsetsCountFromTheChordRootOrTheKeyAndSnapToTheScale)
{
    struct Case
    {
        const char* rule;
        int chordRoot; // -1: no chords
        int expected;
    };

    const Case cases[] = {
        { "{'relativeTo': 'chordRoot', 'options': {'1': 1}}", -1, 36 }, // C# is no scale tone; D is no chord tone
        { "{'relativeTo': 'chordRoot', 'options': {'0': 1}}", 7, 31 },  // the lowest G of the register
        { "{'relativeTo': 'key', 'options': {'0': 1}}", 7, 36 },
        { "{'relativeTo': 'chordRoot', 'options': {'7': 1}}", 9, 40 },  // A + 7 = E
        { "{'relativeTo': 'chordRoot', 'options': {'x': 1}}", -1, 36 }, // not a number: 0
    };

    for (auto& k : cases)
    {
        Harness h (juce::String ("{'rules': {'r': ") + k.rule + "}}");
        h.harmony = cMajor();

        if (k.chordRoot >= 0)
            setChord (h.harmony, k.chordRoot, { 0, 4, 7 });

        auto& c = h.context();
        atBar (c, 0);
        h.note (2, MG::unpitched);
        h.note (5, 50);
        auto slots = slotsWithRule (c, &MG::RuleSlots::pitchRule, "r");
        MG::assignPitches (c, slots, 0);
        EXPECT_EQ (c.line[2].pitch, k.expected) << k.rule;
        EXPECT_EQ (c.line[5].pitch, 50) << "a note that has a pitch keeps it";
        EXPECT_EQ (c.lastPitch, k.expected);
    }
}

TEST (MelodicPitchRules, AnApproachedBarStartsOnTheRootAndPassingNotesNeedANextNote)
{
    Harness h ("{'rules': {'r': {'relativeTo': 'chordRoot', 'passingAllowed': ['2'], 'options': {'2': 1}}}}", 32);
    h.harmony = cMajor();
    auto& c = h.context();
    atBar (c, 1);
    c.approachTargetBar = 1;
    h.note (16, MG::unpitched);
    h.note (20, MG::unpitched);
    h.note (24, MG::unpitched);
    auto slots = slotsWithRule (c, &MG::RuleSlots::pitchRule, "r");
    MG::assignPitches (c, slots, 0);

    EXPECT_EQ (c.line[16].pitch, 36) << "the approached bar's first note is the root";
    EXPECT_EQ (c.pitchAnchored[16], 1);
    // The passing offset 2 leads into the next note, which is then forced to its root.
    EXPECT_EQ (c.line[20].pitch, 38);
    EXPECT_EQ (c.pitchAnchored[24], 1);
    EXPECT_EQ (c.line[24].pitch, 36);

    // A passing option on the bar's first note falls back to the root.
    Harness first ("{'rules': {'r': {'relativeTo': 'chordRoot', 'passingAllowed': ['2'], 'options': {'2': 1}}}}");
    first.harmony = cMajor();
    auto& fc = first.context();
    atBar (fc, 0);
    first.note (0, MG::unpitched);
    first.note (8, MG::unpitched);
    auto firstSlots = slotsWithRule (fc, &MG::RuleSlots::pitchRule, "r");
    MG::assignPitches (fc, firstSlots, 0);
    EXPECT_EQ (fc.line[0].pitch, 36);
    EXPECT_EQ (fc.line[8].pitch, 36) << "the last note has no next note in the bar: the root";
}

TEST (MelodicPitchRules, ALeadTakesTheOctaveNearestThePreviousNote)
{
    Harness h ("{'rules': {'r': {'relativeTo': 'chordRoot', 'options': {'0': 1}}}}");
    h.harmony = cMajor();
    auto& c = h.context();
    atBar (c, 0);
    c.isLead = true;
    c.lastPitch = 50;
    h.note (0, MG::unpitched);
    auto slots = slotsWithRule (c, &MG::RuleSlots::pitchRule, "r");
    MG::assignPitches (c, slots, 0);
    EXPECT_EQ (c.line[0].pitch, 48) << "C at 48 is two from 50, C at 36 fourteen";

    Harness middle ("{'rules': {'r': {'relativeTo': 'chordRoot', 'options': {'0': 1}}}}");
    middle.harmony = cMajor();
    auto& mc = middle.context();
    atBar (mc, 0);
    mc.isLead = true;
    middle.note (0, MG::unpitched);
    MG::assignPitches (mc, slotsWithRule (mc, &MG::RuleSlots::pitchRule, "r"), 0);
    EXPECT_EQ (mc.line[0].pitch, 36) << "without a previous note: nearest the register's middle, 40";
}

TEST (MelodicPitchRules, AMarkovWalkStartsAnApproachedBarOnTheRoot)
{
    Harness h ("{'rules': {'mk': {'kind': 'markov', 'table': {'0': [3, 1], '3': [3, 1]}}}}", 32);
    h.harmony = cMajor();
    auto& c = h.context();
    atBar (c, 1);
    c.approachTargetBar = 1;
    h.note (16, MG::unpitched);
    h.note (18, MG::unpitched);
    MG::assignMarkovPitches (c, slotsWithRule (c, &MG::RuleSlots::markovRule, "mk"), 0);
    EXPECT_EQ (c.line[16].pitch, 36);
    EXPECT_EQ (c.line[18].pitch, 41) << "state 3: the fourth degree, F";
    EXPECT_EQ (c.markovState, 3);
    EXPECT_TRUE (c.markovLine);
}

//==============================================================================
// Ornaments

TEST (MelodicOrnaments, ADominantColourSlidesFromTheFlatThirdIntoTheThird)
{
    Harness h ("{'rules': {'col': {'options': {'dom': {'w': 1, 'value': {'overChordQuality': 'dominant'}}}}}}");
    h.harmony = cMajor();
    setChord (h.harmony, 7, { 0, 4, 7, 10 });
    auto& c = h.context();
    atBar (c, 0);
    h.note (4, 43, 90);
    MG::applyColour (c, slotsWithRule (c, &MG::RuleSlots::colourRule, "col"), 0);
    EXPECT_EQ (c.line[4].pitch, 46);
    EXPECT_TRUE (c.line[4].outsideKey && c.line[4].slide);
    EXPECT_EQ (c.line[5].pitch, 47);
    EXPECT_TRUE (c.line[5].on && ! c.line[5].outsideKey);
    EXPECT_EQ (c.line[5].velocity, 90);
    EXPECT_EQ (c.blueNotes, 1);
}

TEST (MelodicOrnaments, OctaveJumpsStayInTheRegister)
{
    Harness h ("{}");
    auto& c = h.context();
    atBar (c, 0);
    h.note (0, 50);
    h.note (4, 30);
    h.note (8, 45).outsideKey = true;
    MG::RuleSlots slots;
    slots.jumpP = 1.0;
    MG::applyJumps (c, slots, 0);
    EXPECT_EQ (c.line[0].pitch, 38) << "at the top of the register the note goes down";
    EXPECT_EQ (c.line[4].pitch, 42);
    EXPECT_EQ (c.line[8].pitch, 45) << "a colour note stays";
    EXPECT_EQ (c.octaveJumps, 2);

    Harness narrow ("{}");
    auto& nc = narrow.context();
    atBar (nc, 0);
    nc.registerLo = 40;
    nc.registerHi = 50;
    narrow.note (0, 45);
    MG::applyJumps (nc, slots, 0);
    EXPECT_EQ (nc.line[0].pitch, 45) << "neither octave fits";
    EXPECT_EQ (nc.octaveJumps, 0);
}

TEST (MelodicOrnaments, ApproachRunsLeadIntoTheNextBarsRoot)
{
    const auto style = "{'rules': {'ap': {'options': {'half': {'value': {'semitones': [-1]}}}}, 'long': {'options': {'x': {'value': {'semitones': "
                       "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]}}}}}}";

    // Chords with the same root on both sides of the bar line: no run.
    Harness same (style, 32);
    same.harmony = cMajor();
    setChord (same.harmony, 0, { 0, 4, 7 });
    auto& sc = same.context();
    atBar (sc, 0);
    auto slots = slotsWithRule (sc, &MG::RuleSlots::approachRule, "ap");
    slots.approachRuleName = "ap";
    MG::applyApproach (sc, slots, 0);
    EXPECT_TRUE (attacks (sc.line).empty());

    // Without chords every bar may get one: B below the next bar's C.
    Harness free (style, 32);
    free.harmony = cMajor();
    auto& fc = free.context();
    atBar (fc, 0);
    auto freeSlots = slotsWithRule (fc, &MG::RuleSlots::approachRule, "ap");
    freeSlots.approachRuleName = "ap";
    MG::applyApproach (fc, freeSlots, 0);
    EXPECT_EQ (attacks (fc.line), (std::vector<int> { 15 }));
    EXPECT_EQ (fc.line[15].pitch, 35);
    EXPECT_EQ (fc.approachTargetBar, 1);
    EXPECT_EQ (free.report.draws, juce::StringArray ({ "bar 1: ap -> half from below" }));
    EXPECT_EQ (fc.drew["ap"], "half");

    // The line's last bar aims at the line's first note.
    Harness last (style, 16);
    last.harmony = cMajor();
    auto& lc = last.context();
    atBar (lc, 0);
    last.note (0, 43);
    auto lastSlots = slotsWithRule (lc, &MG::RuleSlots::approachRule, "ap");
    MG::applyApproach (lc, lastSlots, 0);
    EXPECT_EQ (lc.line[15].pitch, 42);
    EXPECT_TRUE (lc.line[15].outsideKey);
    EXPECT_EQ (lc.approachTargetBar, -1);

    // A run as long as the bar is ignored.
    Harness tooLong (style, 16);
    auto& tc = tooLong.context();
    atBar (tc, 0);
    MG::applyApproach (tc, slotsWithRule (tc, &MG::RuleSlots::approachRule, "long"), 0);
    EXPECT_TRUE (attacks (tc.line).empty());
}

TEST (MelodicOrnaments, AScoopIntoTheFirstNoteIsWrittenOnTheLastStep)
{
    Harness h ("{'rules': {'gl': {'options': {'s': {'w': 1, 'value': {'fromSemitonesBelow': [3, 3]}}}}}}");
    h.harmony = cMajor();
    auto& c = h.context();
    atBar (c, 0);
    h.note (0, 48, 90);
    MG::applyGlides (c, slotsWithRule (c, &MG::RuleSlots::slideRule, "gl"), 0);
    EXPECT_TRUE (c.line[15].on && c.line[15].slide);
    EXPECT_EQ (c.line[15].pitch, 45);
    EXPECT_EQ (c.line[15].velocity, 70);
    EXPECT_EQ (c.scoops, 1);
}

TEST (MelodicOrnaments, LeapGlidesTieTheStepBetweenAndAdjacentLeapsSlide)
{
    Harness h ("{'rules': {'gl': {'options': {'leap': {'w': 1, 'value': {'minLeapSemitones': 7}}}}}}");
    h.harmony = cMajor();
    auto& c = h.context();
    atBar (c, 0);
    h.note (0, 36);
    h.note (2, 43);
    h.note (3, 31 + 24);
    MG::applyGlides (c, slotsWithRule (c, &MG::RuleSlots::slideRule, "gl"), 0);
    EXPECT_TRUE (c.line[0].slide);
    EXPECT_TRUE (c.line[1].tie && c.line[1].pitch == 36);
    EXPECT_TRUE (c.line[2].slide) << "a leap of 12 to the adjacent step slides as well";
    EXPECT_EQ (c.glides, 2);
}

//==============================================================================
// Note drawing

TEST (MelodicDrawing, GhostNotesAreRefusedAndTrigLinesAreWritten)
{
    Harness h ("{'rules': {'ghost': {'kind': 'positions', 'weights': {'1': 1}, 'velocity': {'lo': 20, 'hi': 50}, 'cnd': 'fill'},"
               " 'ok': {'kind': 'positions', 'weights': {'1': 1}, 'velocity': {'lo': 20, 'hi': 51}, 'ratio': '1:2'},"
               " 'never': {'kind': 'positions', 'p': 0, 'weights': {'2': 1}, 'cnd': 'fill', 'ratio': '!2:4'}}}");
    auto& c = h.context();
    atBar (c, 0);
    MG::RuleSlots slots;
    MG::runDraw (c, "ghost", slots, 0, false, true);
    EXPECT_TRUE (attacks (c.line).empty());
    EXPECT_EQ (h.report.skipped, juce::StringArray ({ "ghost (ghost notes: the VELOCITY lane)" }));
    EXPECT_TRUE (h.report.draws.isEmpty());

    MG::runDraw (c, "ok", slots, 0, false, true);
    EXPECT_EQ (attacks (c.line), std::vector<int> { 0 });
    EXPECT_EQ (c.line[0].ratA, 1);
    EXPECT_EQ (c.line[0].ratB, 2);
    MG::runDraw (c, "never", slots, 0, false, true);
    EXPECT_EQ (attacks (c.line), std::vector<int> { 0 });
    EXPECT_EQ (h.report.draws, juce::StringArray ({ "ok -> ratio 1:2", "never -> cnd fill, ratio !2:4" }));

    MG::runDraw (c, "absent", slots, 0, false, true);
    EXPECT_TRUE (h.report.skipped.contains ("absent (missing)"));
}

TEST (MelodicDrawing, CountsBudgetsAndForcedNotes)
{
    const auto four = "'weights': {'1': 1, '2': 1, '3': 1, '4': 1}";
    struct Case
    {
        juce::String rule;
        int budget;
        std::vector<int> before, expected;
        int capped;
    };

    const Case cases[] = {
        { juce::String ("{'kind': 'positions', 'count': 10, ") + four + "}", -1, {}, { 0, 4, 8, 12 }, 0 },
        { juce::String ("{'kind': 'positions', ") + four + "}", 2, { 1 }, { 1, -1 }, 0 },
        { juce::String ("{'kind': 'positions', ") + four + "}", 1, { 1 }, { 1 }, 1 },
        { juce::String ("{'kind': 'positions', 'count': 2, 'force': {'2': 1, '4': 1}, ") + four + "}", -1, {}, { 4, 12 }, 0 },
    };

    for (auto& k : cases)
    {
        Harness h ("{'rules': {'r': " + k.rule + "}}");
        auto& c = h.context();
        atBar (c, 0);
        c.noteBudget = k.budget;

        for (auto s : k.before)
            h.note (s, 40);

        MG::RuleSlots slots;
        MG::runDraw (c, "r", slots, 0, false, true);
        const auto placed = attacks (c.line);

        if (k.expected.size() == 2 && k.expected[1] == -1)
            EXPECT_EQ (placed.size(), 2u) << k.rule << ": one more note in a budget of two";
        else
            EXPECT_EQ (placed, k.expected) << k.rule;

        EXPECT_EQ (c.budgetCappedBars, k.capped) << k.rule;
    }
}

TEST (MelodicDrawing, BernoulliWeightsAreNotCappedAtOne)
{
    const auto share = [] (const char* mode)
    {
        int placed = 0;

        for (std::uint64_t seed = 1; seed <= 100; ++seed)
        {
            Harness h (juce::String ("{'rules': {'r': {'kind': 'positions', ") + mode
                           + "'perCandidateP': 0.4, 'weights': {'1': 2, '1e': 2, '1&': 2, '1a': 2, '2': 2, '2e': 2, '2&': 2, '2a': 2}}}}",
                       16, seed);
            auto& c = h.context();
            atBar (c, 0);
            MG::RuleSlots slots;
            MG::runDraw (c, "r", slots, 0, false, true);
            placed += (int) attacks (c.line).size();
        }

        return placed / 800.0;
    };

    EXPECT_NEAR (share ("'mode': 'bernoulli', "), 0.8, 0.05);
    EXPECT_NEAR (share (""), 0.4, 0.05);
}

TEST (MelodicDrawing, HeldNotesJoinBarsThatSoundOnEvenBarsOnly)
{
    for (auto bar : { 0, 1 })
    {
        Harness h ("{'rules': {'r': {'kind': 'positions', 'weights': {'3': 1}}}}", 32);
        h.harmony = cMajor();
        auto& c = h.context();
        atBar (c, bar);
        h.note (16 * bar, 40);
        MG::RuleSlots slots;
        MG::runDraw (c, "r", slots, 0, true, true);
        const auto s = 16 * bar + 8;

        if (bar == 0)
        {
            EXPECT_TRUE (c.line[(size_t) s].on);
            EXPECT_TRUE (c.line[(size_t) s].pitch == 36 || c.line[(size_t) s].pitch == 43) << "root or fifth";
            EXPECT_TRUE (c.line[(size_t) s + 1].tie) << "held for a beat or two";
            EXPECT_EQ (c.heldNotes, 1);
        }
        else
        {
            EXPECT_FALSE (c.line[(size_t) s].on);
            EXPECT_EQ (c.heldNotes, 0);
        }
    }
}

TEST (MelodicDrawing, ChooseOptionDrawsByWeight)
{
    Harness h ("{'rules': {'two': {'options': {'a': 0, 'b': 2}}, 'none': {'options': {'a': 0, 'b': -1, 'c': 'x'}}, 'objects': {'options': "
               "{'a': {'w': 0}, 'b': {'value': 1}}}}}");
    auto& c = h.context();

    for (int a = 0; a < 50; ++a)
    {
        EXPECT_EQ (MG::chooseOption (c, *Utility::findProperty (c.rules, "two"), {}, 1, a, 0), "b");
        EXPECT_EQ (MG::chooseOption (c, *Utility::findProperty (c.rules, "none"), {}, 1, a, 0), "");
        EXPECT_EQ (MG::chooseOption (c, *Utility::findProperty (c.rules, "objects"), {}, 1, a, 0), "b");
        EXPECT_EQ (MG::chooseOption (c, *Utility::findProperty (c.rules, "two"), { "a" }, 1, a, 0), "");
    }
}

//==============================================================================
// Motif operations

namespace
{
/** An eight-step motif in C major: C on 0, E on 2, G on 4 (held to 5), B on 6. */
struct MotifHarness : Harness
{
    explicit MotifHarness (const juce::String& options, int repetition = 50) : Harness ("{'rules': {'ops': {'kind': 'ops', 'options': " + options + "}}}")
    {
        harmony = cMajor();
        params.macros["repetition"] = repetition;
        auto& c = context();
        c.registerLo = 28;
        c.registerHi = 60;
        c.opsRule = *Utility::findProperty (c.rules, "ops");
        c.opsRuleName = "ops";
        c.transformP = 1.0;
        c.motif.assign (8, MG::Step {});
        const int pitches[] = { 36, -1, 40, -1, 43, -1, 47, -1 };

        for (int s = 0; s < 8; ++s)
        {
            if (pitches[s] < 0)
                continue;

            c.motif[(size_t) s].on = true;
            c.motif[(size_t) s].pitch = pitches[s];
        }

        c.motif[4].slide = true;
        c.motif[5].on = true;
        c.motif[5].tie = true;
        c.motif[5].pitch = 43;
    }

    MG::Line apply (int repeat = 2) { return MG::applyMotifOps (context(), repeat, 6000, false, true); }
};
} // namespace

TEST (MelodicMotif, TheTransformGateAndTheWayBack)
{
    MotifHarness unset ("{'shiftMotif': {'by': [3]}}", 100);
    unset.context().transformP = -1.0;
    EXPECT_EQ (unset.apply(), unset.context().motif) << "repetition 100 leaves every repeat as the motif";
    EXPECT_EQ (unset.context().transforms, 0);

    MotifHarness back ("{'shiftMotif': {'by': [3]}}", 60);
    auto& c = back.context();
    c.opsRule.getDynamicObject()->setProperty ("returnToOriginal", json ("{'every': 4, 'p': 1}"));
    c.returnToOriginalP = 1.0;
    EXPECT_EQ (back.apply (4), c.motif);
    EXPECT_EQ (c.returnsToMotif, 1);
    EXPECT_NE (back.apply (3), c.motif) << "only every fourth repeat may return";
}

TEST (MelodicMotif, ShiftRotatesTheMotif)
{
    struct Case
    {
        const char* by;
        int from, to;
    };

    for (auto k : { Case { "[3]", 0, 3 }, Case { "[3]", 6, 1 }, Case { "[-1]", 0, 7 }, Case { "3", 0, 1 } })
    {
        MotifHarness h (juce::String ("{'shiftMotif': {'by': ") + k.by + "}}");
        const auto motif = h.context().motif;
        const auto result = h.apply();
        EXPECT_TRUE (result[(size_t) k.to].on) << k.by;
        EXPECT_EQ (result[(size_t) k.to].pitch, motif[(size_t) k.from].pitch) << k.by;
    }

    MotifHarness once ("{'shiftMotif': {'by': [3]}}");
    once.apply (2);
    once.apply (3);
    EXPECT_EQ (once.report.draws, juce::StringArray ({ "repeat 2 -> shiftMotif", "repeat 3 -> shiftMotif" }));
    EXPECT_EQ (once.context().transforms, 2);

    // The second line's calls neither count nor report.
    MG::applyMotifOps (once.context(), 1000, 7000, true, false);
    EXPECT_EQ (once.context().transforms, 2);
    EXPECT_EQ (once.report.draws.size(), 2);
}

TEST (MelodicMotif, DiatonicStepsAndTheInvertedFinalInterval)
{
    const auto harmony = cMajor();
    EXPECT_EQ (MG::diatonicStep (40, 1, harmony), 41);  // E -> F
    EXPECT_EQ (MG::diatonicStep (47, 1, harmony), 48);  // B -> C
    EXPECT_EQ (MG::diatonicStep (42, 1, harmony), 43);  // F# -> G
    EXPECT_EQ (MG::diatonicStep (48, -2, harmony), 45); // C -> B -> A
    EXPECT_EQ (MG::diatonicStep (40, 0, harmony), 40);
    EXPECT_EQ (MG::diatonicStep (125, 1000000000, harmony), 127);
    EXPECT_EQ (MG::diatonicStep (2, -1000000000, harmony), 0);
    EXPECT_EQ (MG::diatonicStep (60, 5, MG::Harmony {}), 65);

    MotifHarness transpose ("{'transposeDiatonic': {'degrees': [1]}}");
    const auto up = transpose.apply();
    EXPECT_EQ (up[0].pitch, 38);
    EXPECT_EQ (up[2].pitch, 41);
    EXPECT_EQ (up[5].pitch, 45) << "the held G's tie moves with it";
    EXPECT_EQ (up[6].pitch, 48);

    // The motif ends on G then B, two scale steps up; the last note goes two steps below G: E.
    MotifHarness invert ("{'invertFinalInterval': 1}");
    EXPECT_EQ (invert.apply()[6].pitch, 40);

    MotifHarness equal ("{'invertFinalInterval': 1}");
    equal.context().motif[6].pitch = 43;
    EXPECT_EQ (equal.apply(), equal.context().motif);
    EXPECT_EQ (equal.context().transforms, 0);

    MotifHarness unknown ("{'spin': 1}");
    EXPECT_EQ (unknown.apply(), unknown.context().motif);
    unknown.apply (3);
    EXPECT_EQ (unknown.report.skipped, juce::StringArray ({ "ops spin (transform)" }));
}

TEST (MelodicMotif, NewLengthsNeverRunOverTheNextOnset)
{
    for (std::uint64_t seed = 1; seed <= 30; ++seed)
    {
        MotifHarness h ("{'replaceDurations': {'count': 3}}");
        h.params.seed = seed;
        h.built.reset();
        auto& c = h.context();
        c.registerLo = 28;
        c.registerHi = 60;
        c.opsRule = *Utility::findProperty (c.rules, "ops");
        c.transformP = 1.0;
        c.motif = MotifHarness ("{}").context().motif;
        const auto result = h.apply();

        EXPECT_EQ (attacks (result), attacks (c.motif)) << "onsets stay where they are";

        for (size_t s = 1; s < result.size(); ++s)
            if (result[s].tie)
                EXPECT_TRUE (result[s - 1].on && result[s - 1].slide && result[s - 1].pitch == result[s].pitch) << seed << " " << s;
    }
}

//==============================================================================
// Choices and line settings

TEST (MelodicChoices, RangesSetTheMotifTheBudgetAndTheNoteLength)
{
    Harness h ("{'rules': {'bars': {'kind': 'range', 'unit': 'bars', 'lo': 2, 'hi': 4}, 'more': {'kind': 'range', 'unit': 'bars', 'lo': 1, 'hi': 1},"
               " 'notes': {'kind': 'range', 'int': true, 'lo': 5, 'hi': 5}, 'frac': {'kind': 'range', 'unit': 'fraction', 'lo': 0.8},"
               " 'plain': {'kind': 'range', 'unit': 'fraction'}}}",
               32);
    auto& c = h.context();
    MG::RuleSlots slots;
    atBar (c, 0);
    MG::runDraw (c, "bars", slots, 0, false, false);
    EXPECT_EQ (c.motifBars, 2) << "at most the line's two bars";
    MG::runDraw (c, "more", slots, 0, false, false);
    EXPECT_EQ (c.motifBars, 2) << "the first draw holds";

    std::vector<int> budgets;

    for (int bar : { 0, 1, 2, 3 })
    {
        c.bar = bar;
        MG::runDraw (c, "notes", slots, 0, false, false);
        budgets.push_back (c.noteBudget);
    }

    EXPECT_EQ (budgets, (std::vector<int> { 3, 2, 3, 2 }));
    MG::runDraw (c, "frac", slots, 0, false, false);
    EXPECT_DOUBLE_EQ (c.gateFraction, 0.8);
    MG::runDraw (c, "plain", slots, 0, false, false);
    EXPECT_DOUBLE_EQ (c.gateFraction, 0.5);
}

TEST (MelodicChoices, DrawnOptionsAreReportedOnceAndReusedLater)
{
    Harness h ("{'rules': {'c': {'kind': 'choice', 'options': {'x': 1, 'y': 1}}, 'dir': {'kind': 'choice', 'mode': 'independent', 'options': {'below': 1, 'above': 1}},"
               " 'empty': {'kind': 'choice', 'options': {}}, 'num': {'kind': 'choice', 'options': {'2': 0, '3': 1}},"
               " 'ans': {'kind': 'choice', 'mode': 'independent', 'options': {'answeringBarB': 1}}}}",
               32);
    auto& c = h.context();
    MG::RuleSlots slots;
    atBar (c, 0);
    MG::runDraw (c, "c", slots, 0, false, false);
    ASSERT_EQ (h.report.draws.size(), 1);
    const auto drawn = c.drew["c"];
    EXPECT_EQ (h.report.draws[0], "c -> " + drawn);
    atBar (c, 1);
    MG::runDraw (c, "c", slots, 0, false, false);
    EXPECT_EQ (h.report.draws.size(), 1);
    EXPECT_EQ (c.drew["c"], drawn);

    MG::runDraw (c, "dir", slots, 0, false, false);
    EXPECT_EQ (slots.directionRuleName, "dir");
    MG::runDraw (c, "empty", slots, 0, false, false);
    EXPECT_EQ (slots.directionRuleName, "empty");

    // Numbered options set the bar's budget in the rules list, and are drawn once as the draw rule.
    MG::runDraw (c, "num", slots, 0, false, false);
    EXPECT_EQ (c.noteBudget, 3);
    c.noteBudget = -1;
    MG::runDraw (c, "num", slots, 0, false, true);
    EXPECT_EQ (c.noteBudget, -1);

    // Answer bars are drawn in bar 0 only.
    MG::runDraw (c, "ans", slots, 0, false, false);
    EXPECT_FALSE (c.answerBars);
    atBar (c, 0);
    MG::runDraw (c, "ans", slots, 0, false, false);
    EXPECT_TRUE (c.answerBars);
}

TEST (MelodicChoices, FollowOptionsSetTheFollowStateAndReportUnknownWriters)
{
    Harness h ("{'rules': {'g': {'kind': 'choice', 'options': {'o': {'follow': 'kick', 'value': {'notes': ['0', 7], 'gate': 'long', 'rule': 'stomp', "
               "'ownsTheOne': true}}}}}}");
    auto& c = h.context();
    MG::RuleSlots slots;
    atBar (c, 0);
    MG::runDraw (c, "g", slots, 0, false, true);
    EXPECT_EQ (c.followChoice, "o");
    EXPECT_EQ (c.follow, "kick");
    EXPECT_EQ (c.followNotes, juce::StringArray ({ "0", "7" }));
    EXPECT_EQ (c.followGate, "long");
    EXPECT_TRUE (c.ownsTheOne);
    EXPECT_EQ (h.report.skipped, juce::StringArray ({ "g stomp (named writer; the table plays)" }));
}
