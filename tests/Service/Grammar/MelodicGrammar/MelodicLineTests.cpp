#include "MelodicTestSupport.h"

#include <cmath>

using namespace melodictest;

namespace
{
void setScale (MG::Harmony& harmony, std::initializer_list<int> classes)
{
    harmony.scaleSize = 0;
    for (auto c : classes)
        harmony.scale[(size_t) harmony.scaleSize++] = (std::uint8_t) c;
}

double u (std::uint64_t seed, int a, int b, int c)
{
    return Service::RhythmGrammar::unitHash (seed, a, b, c);
}
} // namespace

TEST (MelodicPitches, PlacePitchSnapsAndFoldsIntoTheRegister)
{
    const struct
    {
        const char* what;
        std::vector<int> scale;
        int chordRoot;
        std::vector<int> chord;
        int lo, hi, pitchClass, offset;
        bool noSnap;
        int expected;
    } cases[] = {
        { "C# over C major falls to C", { 0, 2, 4, 5, 7, 9, 11 }, 0, {}, 28, 52, 0, 1, false, 36 },
        { "C# rises to D when D is a chord tone and C is not", { 0, 2, 4, 5, 7, 9, 11 }, 2, { 3, 7 }, 28, 52, 0, 1, false, 38 },
        { "two octaves up fold back down", { 0, 2, 4, 5, 7, 9, 11 }, 0, {}, 28, 52, 0, 24, true, 48 },
        { "far below rises by octaves", { 0, 2, 4, 5, 7, 9, 11 }, 0, {}, 28, 52, 0, -30, true, 30 },
        { "a huge offset folds without looping", { 0, 2, 4, 5, 7, 9, 11 }, 0, {}, 28, 52, 0, 1000000000, true, 52 },
        { "a narrow register without the class clamps", { 0, 2, 4, 5, 7, 9, 11 }, 0, {}, 40, 45, 0, 0, false, 40 },
        { "an empty register still clamps", { 0, 2, 4, 5, 7, 9, 11 }, 0, {}, 60, 50, 0, 0, false, 60 },
        { "both neighbours outside: two below", { 0, 2, 3, 7, 8 }, 0, {}, 28, 52, 5, 0, false, 39 },
        { "two above when two below is outside too", { 0, 7 }, 0, {}, 28, 52, 5, 0, false, 31 },
        { "nothing near: kept", { 0, 7 }, 0, {}, 28, 52, 3, 0, false, 39 },
        { "no scale: no snap", {}, 0, {}, 28, 52, 1, 0, false, 37 },
        { "a class beyond 11 reads modulo 12", { 0, 2, 4, 5, 7, 9, 11 }, 0, {}, 28, 52, -8, 0, false, 28 },
    };

    for (auto& t : cases)
    {
        Harness h;
        h.harmony.scaleSize = 0;
        for (auto c : t.scale)
            h.harmony.scale[(size_t) h.harmony.scaleSize++] = (std::uint8_t) c;
        h.harmony.chordRoot.fill (t.chordRoot);
        if (! t.chord.empty())
        {
            h.harmony.hasChords = true;
            for (auto& chord : h.harmony.chordTones)
            {
                chord.count = (int) t.chord.size();
                for (size_t i = 0; i < t.chord.size(); ++i)
                    chord.intervals[i] = (std::uint8_t) t.chord[i];
            }
        }
        auto& c = h.context();
        c.registerLo = t.lo;
        c.registerHi = t.hi;
        EXPECT_EQ (MG::placePitch (c, 0, t.pitchClass, t.offset, t.noSnap), t.expected) << t.what;
    }
}

TEST (MelodicPitches, ChordTonesComeFromTheChordOrTheScale)
{
    MG::Harmony chord;
    setChord (chord, 2, { 3, 7 });
    EXPECT_TRUE (MG::isChordTone (chord, 0, 38));
    EXPECT_TRUE (MG::isChordTone (chord, 0, 41));
    EXPECT_TRUE (MG::isChordTone (chord, 5, 9));
    EXPECT_FALSE (MG::isChordTone (chord, 0, 40));

    // Only the first seven intervals count.
    MG::Harmony wide;
    setChord (wide, 2, { 1, 2, 3, 4, 5, 6, 7, 8 });
    EXPECT_TRUE (MG::isChordTone (wide, 0, 9));
    EXPECT_FALSE (MG::isChordTone (wide, 0, 10));

    // Without chords: root, third and fifth of the scale degree; G in C major gives G B D.
    auto scale = cMajor();
    scale.chordRoot.fill (7);
    EXPECT_TRUE (MG::isChordTone (scale, 3, 43));
    EXPECT_TRUE (MG::isChordTone (scale, 3, 47));
    EXPECT_TRUE (MG::isChordTone (scale, 3, 50));
    EXPECT_FALSE (MG::isChordTone (scale, 3, 41));

    // A root outside the scale is the only tone; from step 128 on the key is the root.
    scale.chordRoot.fill (1);
    EXPECT_TRUE (MG::isChordTone (scale, 0, 1));
    EXPECT_FALSE (MG::isChordTone (scale, 0, 5));
    EXPECT_TRUE (MG::isChordTone (scale, 200, 4));
    EXPECT_FALSE (MG::isChordTone (scale, 200, 1));
}

TEST (MelodicRepair, FillsPitchesAndRemovesTiesThatLeadNowhere)
{
    Harness h ("{}", 8);
    h.harmony = cMajor();
    h.note (0, MG::unpitched).slide = true;
    h.tie (1, 36);
    h.tie (2, 36);
    h.step (3).accent = true;
    h.step (3).slide = true;
    h.note (4, 40).slide = true;
    h.tie (6, 45);
    h.note (7, 40).slide = true;
    auto& c = h.context();

    MG::fillPitchesAndRepairTies (c);

    EXPECT_EQ (h.step (0).pitch, 36) << "the chord root in the register";
    EXPECT_TRUE (h.step (0).slide);
    EXPECT_TRUE (h.step (1).on && h.step (1).tie) << "the note before slides into it at the same pitch";
    EXPECT_EQ (h.step (2), MG::Step {}) << "the step before does not slide";
    EXPECT_FALSE (h.step (3).accent || h.step (3).slide) << "a rest keeps no accent";
    EXPECT_FALSE (h.step (4).slide) << "it slid into a rest";
    EXPECT_EQ (h.step (6), MG::Step {}) << "a tie after a rest";
    EXPECT_TRUE (h.step (7).slide) << "the last step slides into step 0";
}

TEST (MelodicRepair, TiesWrapAroundTheLine)
{
    Harness h ("{}", 4);
    h.tie (0, 40);
    h.tie (1, 40);
    h.note (3, 40).slide = true;
    MG::fillPitchesAndRepairTies (h.context());
    EXPECT_TRUE (h.step (0).tie) << "the last step's sliding note continues into step 0";
    EXPECT_EQ (h.step (1), MG::Step {}) << "step 0 does not slide";
    EXPECT_TRUE (h.step (3).slide);

    Harness other ("{}", 4);
    other.note (0, 41).slide = true;
    other.tie (1, 40);
    MG::fillPitchesAndRepairTies (other.context());
    EXPECT_EQ (other.step (1), MG::Step {}) << "a tie after a note of another pitch";
    EXPECT_FALSE (other.step (0).slide);

    Harness empty;
    empty.context().line.clear();
    MG::fillPitchesAndRepairTies (empty.context());
    EXPECT_TRUE (empty.context().line.empty());
}

namespace
{
/** Two bars of 16 steps in a section named "drop". */
void prepareLayers (Harness& h, const juce::String& state)
{
    auto& c = h.context();
    c.formState = json (state);
    h.report.section = "drop";
}
} // namespace

TEST (MelodicLayers, OutTurnsTheWholeLineIntoRests)
{
    Harness h ("{}", 32);
    prepareLayers (h, "{'layers': {'acid': false}, 'intensity': [0, 0]}");
    h.note (0);
    h.note (20).accent = true;
    MG::applyLayers (h.context());
    EXPECT_EQ (h.context().line, std::vector<MG::Step> (32, MG::Step {}));
    EXPECT_EQ (h.report.draws, juce::StringArray ("section drop: the acid is out"));
}

TEST (MelodicLayers, HalfKeepsPlainNotesOnTheBeat)
{
    Harness h ("{}", 32);
    prepareLayers (h, "{'layers': {'acid': 'half', 'kick': false}}");
    h.note (0);
    h.note (2).slide = true;
    h.tie (3);
    h.note (4);
    h.note (6).accent = true;
    h.note (9).anchored = true;
    h.note (17);
    MG::applyLayers (h.context());

    for (int s : { 0, 4, 6, 9 })
        EXPECT_TRUE (h.step (s).on) << s;
    for (int s : { 2, 3, 17 })
        EXPECT_EQ (h.step (s), MG::Step {}) << s;

    EXPECT_EQ (h.step (0).velocity, 100) << "no intensity, no velocity change";
    EXPECT_EQ (h.report.draws, juce::StringArray ("section drop shaped the line"));
}

TEST (MelodicLayers, NumbersKeepBarsByDraw)
{
    const auto fill = [] (Harness& h)
    {
        for (int s = 0; s < 32; s += 2)
            h.note (s);
    };

    for (const char* keepAll : { "1", "2", "true", "'in'" })
    {
        Harness h ("{}", 32, 5);
        prepareLayers (h, juce::String ("{'layers': {'acid': ") + keepAll + "}}");
        fill (h);
        const auto before = h.context().line;
        MG::applyLayers (h.context());
        EXPECT_EQ (h.context().line, before) << keepAll;
        EXPECT_TRUE (h.report.draws.isEmpty()) << keepAll;
    }

    Harness none ("{}", 32, 5);
    prepareLayers (none, "{'layers': {'acid': 0}}");
    fill (none);
    MG::applyLayers (none.context());
    EXPECT_EQ (none.context().line, std::vector<MG::Step> (32, MG::Step {}));
    EXPECT_EQ (none.report.draws, juce::StringArray ("section drop shaped the line"));

    for (std::uint64_t seed = 1; seed <= 6; ++seed)
    {
        Harness h ("{}", 32, seed);
        prepareLayers (h, "{'layers': {'acid': 0.5}}");
        fill (h);
        MG::applyLayers (h.context());

        for (int b = 0; b < 2; ++b)
            EXPECT_EQ (h.step (b * 16).on, u (seed, 4300, b, 0) < 0.5) << "seed " << seed << " bar " << b;
    }
}

TEST (MelodicLayers, ThinDropsPlainNotesByDraw)
{
    Harness h ("{}", 32, 3);
    prepareLayers (h, "{'layers': {'acid': 'thin'}}");
    for (int s = 0; s < 16; ++s)
        h.note (s);
    h.note (20).accent = true;
    MG::applyLayers (h.context());

    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (h.step (s).on, u (3, 4310, s, 0) >= 0.5) << s;
    EXPECT_TRUE (h.step (20).on);
}

TEST (MelodicLayers, IntensityScalesVelocitiesAndDropsSoftNotes)
{
    Harness h ("{}", 32, 9);
    prepareLayers (h, "{'intensity': [0, 1]}");
    h.note (0, 36, 100);
    h.note (4, 36, 120).accent = true;
    h.note (5, 36, 70).anchored = true;
    h.note (8, 36, 60);
    h.note (16, 36, 100);
    h.tie (17).velocity = 30;
    h.note (20, 36, 50);
    MG::applyLayers (h.context());

    EXPECT_EQ (h.step (0).velocity, 80);
    EXPECT_EQ (h.step (4).velocity, 120);
    EXPECT_EQ (h.step (5).velocity, 56);
    EXPECT_TRUE (h.step (5).on) << "anchored notes stay";
    EXPECT_EQ (h.step (16).velocity, 100);
    EXPECT_EQ (h.step (17).velocity, 30) << "ties are left alone";
    EXPECT_TRUE (h.step (20).on) << "at level 1 a soft note survives";

    const auto dropped = u (9, 4400, 8, 0) >= 0.4;
    EXPECT_EQ (h.step (8).on, ! dropped);
    EXPECT_EQ (h.report.draws.contains ("section drop shaped the line"), dropped);

    Harness fallback ("{}", 32);
    prepareLayers (fallback, "{'intensity': ['x', 'y']}");
    fallback.note (0, 36, 100);
    MG::applyLayers (fallback.context());
    EXPECT_EQ (fallback.step (0).velocity, 95);

    Harness oneBar ("{}", 16);
    prepareLayers (oneBar, "{'intensity': [0, 1]}");
    oneBar.note (0, 36, 100);
    MG::applyLayers (oneBar.context());
    EXPECT_EQ (oneBar.step (0).velocity, 90);

    Harness noForm ("{}", 16);
    noForm.note (0, 36, 100);
    MG::applyLayers (noForm.context());
    EXPECT_EQ (noForm.step (0).velocity, 100);
}

namespace
{
struct Offsets
{
    double drawn, written;
};

Offsets timed (const juce::String& timing, int velocity, int step = 0, std::uint64_t seed = 1)
{
    Harness h ("{}", 32, seed);
    h.note (step, 36, velocity);
    h.context().roleDef = json ("{'timing': " + timing + "}");
    MG::humaniseTiming (h.context());
    return { h.step (step).microMs, h.step (step).microWrittenMs };
}
} // namespace

TEST (MelodicTiming, OffsetsFollowTheRolesTiming)
{
    const struct
    {
        const char* timing;
        int velocity, step;
        double drawn, written;
    } cases[] = {
        { "{'mean': -5}", 100, 0, -5.0, -5.0 },
        { "{'at': {'2': 8}}", 100, 4, 8.0, 8.0 },
        { "{'at': {'2': 8}}", 100, 20, 8.0, 8.0 },
        { "{'at': {'2': 8}}", 100, 5, 0.0, 0.0 },
        { "{'velocity': 0.5}", 127, 0, 13.5, 13.5 },
        { "{'velocity': 0.5}", 60, 0, -20.0, -20.0 },
        { "{'velocity': 3}", 60, 0, -40.0, -40.0 },
        { "{'velocity': [[60, -4], [120, 4]]}", 90, 0, 0.0, 0.0 },
        { "{'velocity': [[60, -4], [120, 4]]}", 40, 0, -4.0, -4.0 },
        { "{'velocity': [[120, 4], [60, -4], ['x', 9]]}", 127, 0, 4.0, 4.0 },
        { "{'mean': 25, 'clamp': 10}", 100, 0, 10.0, 10.0 },
        { "{'mean': 3, 'at': {'1': 2}, 'velocity': 0.5}", 110, 16, 10.0, 10.0 },
    };

    for (auto& t : cases)
    {
        const auto o = timed (t.timing, t.velocity, t.step);
        EXPECT_DOUBLE_EQ (o.drawn, t.drawn) << t.timing << " step " << t.step;
        EXPECT_DOUBLE_EQ (o.written, t.written) << t.timing << " step " << t.step;
    }

    EXPECT_DOUBLE_EQ (MG::velocityTimingOffset (json ("[[60, -4], [120, 4]]"), 75), -2.0);
}

TEST (MelodicTiming, SpreadIsDrawnPerStepAndFrozenOnlyWhenAsked)
{
    for (int step : { 0, 7 })
    {
        const auto u1 = u (4, 8100, step, 0), u2 = u (4, 8100, step, 1);
        const auto z = std::cos (juce::MathConstants<double>::twoPi * u2) * std::sqrt (-2.0 * std::log (u1));

        auto o = timed ("{'sigma': 9, 'freezeSigma': true}", 100, step, 4);
        EXPECT_NEAR (o.drawn, z * 9.0, 1e-9);
        EXPECT_DOUBLE_EQ (o.written, o.drawn);

        o = timed ("{'sigma': 9}", 100, step, 4);
        EXPECT_NEAR (o.drawn, z * 9.0, 1e-9);
        EXPECT_DOUBLE_EQ (o.written, 0.0);

        o = timed ("{'sigma': 9, 'skew': 2}", 100, step, 4);
        EXPECT_NEAR (o.drawn, z * 9.0 * (z >= 0.0 ? 1.95 : 0.05), 1e-9);
    }
}

TEST (MelodicTiming, OnlyAttacksGetOffsetsAndNoTimingLeavesTheLine)
{
    Harness h ("{}", 8);
    h.note (0);
    h.tie (1);
    for (int s = 0; s < 8; ++s)
        h.step (s).microMs = h.step (s).microWrittenMs = 7.0;

    h.context().roleDef = json ("{'timing': 5}");
    MG::humaniseTiming (h.context());
    EXPECT_EQ (h.step (2).microMs, 7.0) << "a timing that is no object changes nothing";

    h.context().roleDef = json ("{'timing': {'mean': -5}}");
    MG::humaniseTiming (h.context());
    EXPECT_EQ (h.step (0).microMs, -5.0);
    EXPECT_EQ (h.step (1).microMs, 0.0);
    EXPECT_EQ (h.step (1).microWrittenMs, 0.0);
    EXPECT_EQ (h.step (2).microMs, 0.0);
}
