#include "MelodicTestSupport.h"

using namespace melodictest;

namespace
{
/** Runs the stages of rules.p over a line of the given length in C major. */
struct Runner : Harness
{
    explicit Runner (const juce::String& rules, int steps = 16, const juce::String& extra = {})
        : Harness ("{'entry': {'bass': 'p'" + extra + "}, 'rules': {" + rules + "}}", steps)
    {
        harmony = cMajor();
    }

    MG::Context& run()
    {
        auto& c = context();
        MG::runStages (c, *Utility::findProperty (*Utility::findProperty (c.rules, "p"), "stages"));
        return c;
    }
};

std::vector<int> onsets (const MG::Line& line, int from = 0, int to = -1)
{
    std::vector<int> result;

    for (int s = from; s < (to < 0 ? (int) line.size() : to); ++s)
        if (line[(size_t) s].on && ! line[(size_t) s].tie)
            result.push_back (s);

    return result;
}

const char* const fourBeats = "'n': {'kind': 'pattern', 'onsets': ['1', '2', '3', '4'], 'pitches': [0, 4, 7, 12]}";
} // namespace

TEST (MelodicRunner, RepetitionDecidesWhetherBarsAreDrawnAfresh)
{
    const auto rules = juce::String ("'p': {'stages': [{'draw': 'n'}]}, 'n': {'kind': 'positions', 'count': 4, 'weights': {'1': 1, '1e': 1, '1&': 1, '1a': 1, "
                                     "'2': 1, '2e': 1, '2&': 1, '2a': 1, '3': 1, '3e': 1, '3&': 1, '3a': 1, '4': 1, '4e': 1, '4&': 1, '4a': 1}}");
    Runner keep (rules, 64);
    keep.params.macros["repetition"] = 100;
    auto& c = keep.run();
    EXPECT_EQ (c.rerolledBars, 0);

    for (int b = 1; b < 4; ++b)
    {
        auto expected = onsets (c.line, 0, 16);

        for (auto& s : expected)
            s += 16 * b;

        EXPECT_EQ (onsets (c.line, 16 * b, 16 * b + 16), expected) << "bar " << b << " repeats bar 1's draws";
    }

    Runner reroll (rules, 64);
    reroll.params.macros["repetition"] = 0;
    EXPECT_EQ (reroll.run().rerolledBars, 3);
}

TEST (MelodicRunner, AnswerBarsComeEveryFourthBarOfFourOrMore)
{
    const auto rules = juce::String ("'p': {'stages': [{'draw': 'n', 'rules': ['a']}]}, ") + fourBeats
                       + ", 'a': {'kind': 'choice', 'mode': 'independent', 'options': {'answeringBarB': 1}}";
    Runner eight (rules, 128);
    eight.params.macros["repetition"] = 100;
    auto& c = eight.run();
    EXPECT_TRUE (c.answerBars);
    EXPECT_EQ (c.answerBarCount, 2) << "bars 3 and 7";
    EXPECT_EQ (c.rerolledBars, 0);

    Runner three (rules, 48);
    EXPECT_EQ (three.run().answerBarCount, 0);
}

TEST (MelodicRunner, MotifRepeatsPlayVariantsAndRunNoStages)
{
    const auto rules = juce::String ("'p': {'stages': [{'draw': 'n', 'rules': ['m', 'ops', 'w', 'count']}]}, ") + fourBeats
                       + ", 'm': {'kind': 'range', 'unit': 'bars', 'lo': 2, 'hi': 2}"
                         ", 'ops': {'kind': 'ops', 'options': {'shiftMotif': {'by': [1]}}}"
                         ", 'w': {'kind': 'choice', 'mode': 'independent', 'options': {'transform': 1}}"
                         ", 'count': {'kind': 'positions', 'weights': {'1e': 1}}";
    Runner r (rules, 128);
    auto& c = r.run();
    ASSERT_EQ (c.motifBars, 2);
    ASSERT_EQ (c.motif.size(), 32u);
    EXPECT_EQ (c.transforms, 3);

    std::vector<int> repeats;

    for (auto& [k, variant] : c.motifVariants)
        repeats.push_back (k);

    EXPECT_EQ (repeats, (std::vector<int> { 1, 2, 3 }));

    // Every repeat rotates the motif by one step; the repeats hold no note of the positions rule,
    // which ran only while the motif was drawn (its notes sit on 1e of every motif bar).
    for (int b = 2; b < 8; ++b)
    {
        const auto start = 16 * b;
        EXPECT_FALSE (c.line[(size_t) start].on) << "bar " << b;
        EXPECT_TRUE (c.line[(size_t) start + 1].on) << "bar " << b;
        EXPECT_EQ (c.line[(size_t) start + 1].pitch, c.motif[(size_t) (16 * (b % 2))].pitch) << "bar " << b;
    }

    EXPECT_TRUE (r.report.draws.contains ("repeat 1 -> shiftMotif"));
    EXPECT_EQ (r.report.draws.joinIntoString ("|").indexOf ("repeat 1 -> shiftMotif"), r.report.draws.joinIntoString ("|").lastIndexOf ("repeat 1 -> shiftMotif"));
}

TEST (MelodicRunner, AnAnticipatedRepeatMovesTheBarOneStepEarlier)
{
    const auto rules = juce::String ("'p': {'stages': [{'draw': 'n', 'rules': ['m', 'ops', 'w', 'ant']}]}, ") + fourBeats
                       + ", 'm': {'kind': 'range', 'unit': 'bars', 'lo': 1, 'hi': 1}"
                         ", 'ops': {'kind': 'ops', 'options': {'transposeDiatonic': {'degrees': [0]}}}"
                         ", 'w': {'kind': 'choice', 'mode': 'independent', 'options': {'transform': 1}}"
                         ", 'ant': {'kind': 'choice', 'mode': 'independent', 'options': {'anticipateHarmonyBySixteenth': 1}}";
    Runner r (rules, 32);
    auto& c = r.run();
    ASSERT_EQ (c.motifBars, 1);
    EXPECT_EQ (c.anticipations, 1);
    EXPECT_TRUE (c.line[15].on) << "the repeat's downbeat moved across the bar line";
    EXPECT_EQ (c.line[15].pitch, c.motif[0].pitch);
    EXPECT_FALSE (c.line[16].on);
    EXPECT_TRUE (c.line[19].on);
    EXPECT_FALSE (c.line[31].on) << "the bar's last step is left empty";
}

TEST (MelodicArticulation, SlidesBridgeAtMostMaxSlideSemitones)
{
    struct Case
    {
        int secondPitch; // offset above the first note (C 36)
        bool slides;
    };

    for (auto c : { Case { 14, false }, Case { 12, true } })
    {
        const auto rules = "'p': {'stages': [{'draw': 'n', 'rules': ['art']}]}, 'n': {'kind': 'pattern', 'onsets': ['1', '1&'], 'pitches': [0, "
                           + juce::String (c.secondPitch) + "]}, 'art': {'kind': 'articulation', 'states': {'accent+slide': 1}, 'maxSlideSemitones': 12}";
        Runner r (rules);
        auto& line = r.run().line;
        EXPECT_TRUE (line[0].accent);
        EXPECT_EQ (line[0].slide, c.slides) << c.secondPitch;
        EXPECT_EQ (line[1].tie, c.slides) << c.secondPitch;
        EXPECT_EQ (r.context().glides, c.slides ? 1 : 0);
        EXPECT_TRUE (line[0].velocity >= 105 && line[0].velocity <= 127);
        EXPECT_EQ (r.report.articulated, 2);
    }
}

TEST (MelodicArticulation, TheLastNoteSlidesIntoTheLinesStart)
{
    const auto rules = "'p': {'stages': [{'draw': 'n', 'rules': ['art']}]}, 'n': {'kind': 'pattern', 'onsets': ['1', '4a'], 'pitches': [0, 7]},"
                       " 'art': {'kind': 'articulation', 'states': {'slide': 1}}";
    Runner r (rules);
    auto& line = r.run().line;
    EXPECT_TRUE (line[0].slide);
    EXPECT_TRUE (line[14].tie) << "the first note is held up to the second";
    EXPECT_TRUE (line[15].slide) << "the last note glides into step 0";
    EXPECT_EQ (r.context().heldNotes, 1);
}

TEST (MelodicArticulation, APlainStateCutsTheNoteToOneStep)
{
    const auto rules = "'p': {'stages': [{'draw': 'n', 'rules': ['long', 'art']}]}, 'n': {'kind': 'pattern', 'onsets': ['1', '2'], 'pitches': [0, 7]},"
                       " 'long': {'kind': 'range', 'unit': 'fraction', 'lo': 0.8}, 'art': {'kind': 'articulation', 'states': {'plain': 1}}";
    Runner r (rules);
    auto& line = r.run().line;
    EXPECT_TRUE (line[0].on && ! line[0].slide);

    for (int s = 1; s < 4; ++s)
        EXPECT_EQ (line[(size_t) s], MG::Step {}) << s;

    EXPECT_TRUE (line[4].on);
    EXPECT_TRUE (line[0].velocity >= 70 && line[0].velocity <= 100);
}

TEST (MelodicConstraints, AccentRunsLoseTheirNewestUnfixedAccents)
{
    const auto rules = juce::String ("'p': {'stages': [{'draw': 'n', 'rules': ['art']}]}, 'n': {'kind': 'pattern', 'onsets': ['1', '1e', '1&', '1a'], 'pitches': [0, 2, 4, 5]},"
                                     " 'c': {'type': 'maxAccentRun', 'value': 2, 'sequencer': 'melodic'}, 'art': {'kind': 'articulation', 'states': {'accent': 1}, "
                                     "'accentVelocity': [110, 120]");
    Runner free (rules + "}", 16, ", 'constraints': ['c']");
    auto& line = free.run().line;
    EXPECT_TRUE (line[0].accent && line[1].accent);
    EXPECT_FALSE (line[2].accent || line[3].accent);
    EXPECT_EQ (line[2].velocity, 100);
    EXPECT_EQ (line[3].velocity, 100);
    EXPECT_TRUE (free.report.draws.contains ("c cleared 2 accents"));

    Runner fixed (rules + ", 'at': {'1&': 'accent', '1a': 'accent'}}", 16, ", 'constraints': ['c']");
    auto& fixedLine = fixed.run().line;
    EXPECT_FALSE (fixedLine[0].accent || fixedLine[1].accent);
    EXPECT_TRUE (fixedLine[2].accent && fixedLine[3].accent);
}

TEST (MelodicConstraints, LeapsFoldByOctavesInsideTheRegister)
{
    struct Case
    {
        int lo;
        const char* pitches; // offsets above the lowest C of the register
        int expected;
    };

    // A previous note at 40 and a note at 60: 48 still leaps 8, 36 leaps 4 when the register holds it.
    for (auto c : { Case { 28, "[4, 24]", 36 }, Case { 38, "[-8, 12]", 48 } })
    {
        Runner r ("'p': {'stages': [{'draw': 'n'}]}, 'n': {'kind': 'pattern', 'onsets': ['1', '2'], 'pitches': " + juce::String (c.pitches)
                      + "}, 'c': {'type': 'maxLeap', 'value': 7, 'sequencer': 'melodic'}",
                  16, ", 'constraints': ['c']");
        auto& ctx = r.context();
        ctx.registerLo = c.lo;
        ctx.registerHi = 64;
        r.run();
        EXPECT_EQ (ctx.line[0].pitch, 40) << c.lo;
        EXPECT_EQ (ctx.line[4].pitch, c.expected) << c.lo;
        EXPECT_TRUE (r.report.draws.contains ("c folded 1 leap"));
    }
}

TEST (MelodicConstraints, UnknownTypesAreReportedOnceAndNeverClearsItsPositions)
{
    Runner r (juce::String ("'p': {'stages': [{'draw': 'n'}]}, ") + fourBeats
                  + ", 'd': {'type': 'density', 'sequencer': 'melodic'}, 'never': {'type': 'never', 'positions': ['2', '4'], 'sequencer': 'melodic'}"
                    ", 'other': {'type': 'never', 'positions': ['1'], 'role': 'someoneElse'}",
              32, ", 'constraints': ['d', 'never', 'd', 'other']");
    auto& c = r.run();
    EXPECT_EQ (r.report.skipped, juce::StringArray ({ "d (constraint density)" }));
    EXPECT_EQ (onsets (c.line), (std::vector<int> { 0, 8, 16, 24 }));
    EXPECT_TRUE (r.report.draws.contains ("never cleared 4 notes"));
}

TEST (MelodicHold, AHoldStopsAtTheNextAttackAndItsLastStepDoesNotSlide)
{
    MG::Line line (8);
    line[1].on = true;
    line[1].pitch = 40;
    line[1].velocity = 90;
    line[5].on = true;
    line[5].pitch = 43;

    auto held = line;
    MG::holdNote (held, 8, 1, 4);
    EXPECT_TRUE (held[1].slide);
    EXPECT_TRUE (held[2].tie && held[2].slide);
    EXPECT_TRUE (held[3].tie && ! held[3].slide) << "the last step of a hold ends the note";
    EXPECT_EQ (held[3].pitch, 40);
    EXPECT_EQ (held[3].velocity, 90);
    EXPECT_FALSE (held[4].on);

    auto past = line;
    MG::holdNote (past, 8, 1, 8);
    EXPECT_TRUE (past[4].tie && past[4].slide) << "an end beyond the next note: the step before it glides into it";
    EXPECT_EQ (past[5].pitch, 43);
    EXPECT_FALSE (past[5].tie);

    auto unpitched = line;
    unpitched[1].pitch = MG::unpitched;
    const auto before = unpitched;
    MG::holdNote (unpitched, 8, 1, 4);
    EXPECT_EQ (unpitched, before) << "a note still without a pitch is not held";

    auto edges = line;
    MG::holdNote (edges, 8, -1, 4);
    MG::holdNote (edges, 8, 1, 2);
    MG::holdNote (edges, 8, 9, 12);
    EXPECT_EQ (edges, line);
}
