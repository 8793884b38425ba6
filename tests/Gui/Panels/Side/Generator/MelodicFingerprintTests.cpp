// Measuring a melodic style over seeds, with a scripted grammar in place of the real one, and the
// melodic picture built from a print. Expected values are worked by hand from the rules: a
// picture of 260 by 150 over 4 steps has its step centres at 32.5 + 65 s, its pitch area 123
// high, and over the range 48..72 the row of pitch p at 123 - (p - 48) / 24 x 120.

#include "Gui/Fingerprint/MelodicFingerprint.h"

#include <gtest/gtest.h>

using namespace Gui::fingerprint;
using Service::MelodicGrammar::Step;

namespace
{
Step melodicNote (int pitch, int velocity = 100)
{
    Step s;
    s.on = true;
    s.pitch = pitch;
    s.velocity = velocity;
    return s;
}

Step melodicTie (int pitch)
{
    auto s = melodicNote (pitch);
    s.tie = true;
    return s;
}

const juce::var melodicStyleDocument = juce::JSON::parse (R"({"id": "t", "name": "Test"})");

/** C major around C, with a C major chord on every step. */
Service::MelodicGrammar::Harmony cMajor()
{
    Service::MelodicGrammar::Harmony h;
    h.scaleSize = 7;
    h.scale = { 0, 2, 4, 5, 7, 9, 11 };
    for (auto& tones : h.chordTones)
    {
        tones.count = 2;
        tones.intervals[0] = 4;
        tones.intervals[1] = 7;
    }
    return h;
}

MelodicRunner scriptedLine (std::vector<Step> line, int barSteps = 16)
{
    return [line, barSteps] (std::uint64_t, Service::MelodicGrammar::Out& out, Service::MelodicGrammar::Report& report)
    {
        out.a = line;
        report.barSteps = barSteps;
        report.role = "bass";
        return true;
    };
}

/** A four-step print over 48..72 with rests everywhere. */
MelodicPrint rollPrint()
{
    MelodicPrint print;
    print.steps = 4;
    print.low = 48;
    print.high = 72;
    print.stepStats.resize (4);
    print.pitchMap.assign (4 * 25, 0.0f);
    print.tension.assign (4, 0.0f);
    print.notes.resize (4);
    return print;
}

MelodicOptions onlyMelodic (int mask)
{
    MelodicOptions options;
    options.figureMask = mask;
    return options;
}

float pitchRow (int pitch)
{
    return 123.0f - (float) (pitch - 48) / 24.0f * 120.0f;
}
} // namespace

TEST (MelodicMeasure, DisplayRangeAndCaption)
{
    const auto silent = measureMelodic (melodicStyleDocument, 16, 2, 1, 0, cMajor(), {}, scriptedLine (std::vector<Step> (16)), {});
    ASSERT_TRUE (silent.error.isEmpty());
    EXPECT_EQ (silent.low, 46);
    EXPECT_EQ (silent.high, 62);
    EXPECT_EQ (melodicCaption (silent, melodicFeatures (silent)),
               "Test - bass, 0 attacks over 16 steps, 16 semitones of register; motion 0/10, coupling 0%");

    const std::tuple<int, int, int, int> ranges[] {
        // lowest, highest -> low, high
        { 2, 126, 0, 127 },
        { 60, 61, 58, 66 },
        { 40, 70, 38, 72 },
    };
    for (const auto& [lowest, highest, low, high] : ranges)
    {
        const auto print = measureMelodic (melodicStyleDocument, 4, 1, 1, 0, cMajor(), {}, scriptedLine ({ melodicNote (lowest), melodicNote (highest) }), {});
        EXPECT_EQ (print.low, low) << lowest;
        EXPECT_EQ (print.high, high) << highest;
    }

    auto failing = [] (std::uint64_t, Service::MelodicGrammar::Out&, Service::MelodicGrammar::Report&) { return false; };
    EXPECT_EQ (measureMelodic (melodicStyleDocument, 4, 3, 1, 0, cMajor(), {}, failing, {}).error, "generate() returned false");
    EXPECT_EQ (measureMelodic (juce::var (3), 4, 3, 1, 0, cMajor(), {}, failing, {}).error, "not a style document");
}

TEST (MelodicMeasure, FoldsToTheBarAndCountsTheFirstBarsAttacks)
{
    std::vector<Step> line (32);
    line[0] = melodicNote (60);
    line[4] = melodicNote (60);
    line[16] = melodicNote (60);
    line[17] = melodicTie (60);
    const auto print = measureMelodic (melodicStyleDocument, 32, 2, 1, 0, cMajor(), {}, scriptedLine (line), {});
    EXPECT_EQ (print.steps, 16);
    ASSERT_EQ (print.stepStats.size(), 16u);
    EXPECT_FLOAT_EQ (print.stepStats[0].attack, 1.0f);
    EXPECT_FLOAT_EQ (print.stepStats[4].attack, 0.5f);
    EXPECT_FLOAT_EQ (print.stepStats[1].tie, 0.5f);
    EXPECT_FLOAT_EQ (print.stepStats[0].velocity, 100.0f);
    EXPECT_EQ (print.notes.size(), 16u);
    // The pitch 60 sounds at step 0 in both bars: row 60 - 58 of the map.
    EXPECT_FLOAT_EQ (print.pitchMap[(size_t) (0 * 9 + 2)], 1.0f);
    EXPECT_FLOAT_EQ (print.pitchMap[(size_t) (1 * 9 + 2)], 0.5f);
    EXPECT_EQ (melodicCaption (print, melodicFeatures (print)),
               "Test - bass, 2 attacks over 16 steps, 8 semitones of register; motion 0/10, coupling 0%");
}

TEST (MelodicMeasure, TensionAndTheDrumAnchor)
{
    std::vector<Step> line (6);
    line[0] = melodicNote (60);     // the chord's root
    line[1] = melodicNote (62);     // in the scale
    line[2] = melodicNote (66);     // outside the scale
    line[4] = melodicNote (64);     // an approach note, though a chord tone
    line[4].outsideKey = true;
    line[5] = melodicNote (79);     // the chord's fifth an octave up
    std::map<juce::String, std::vector<bool>> drums { { "hat", { true, false, true, false, false, false } },
                                                      { "clap", { false, true, false, true, false, false } } };
    const auto print = measureMelodic (melodicStyleDocument, 6, 1, 1, 0, cMajor(), drums, scriptedLine (line), {});
    const std::vector<float> tension { 0.0f, 0.55f, 1.0f, 0.0f, 1.0f, 0.0f };
    EXPECT_EQ (print.tension, tension);
    // Equal onsets and no kick: the role whose name sorts first.
    const std::vector<bool> clap { false, true, false, true, false, false };
    EXPECT_EQ (print.anchor, clap);
    drums["kick"] = { false, false, false, false, false, true };
    EXPECT_EQ (measureMelodic (melodicStyleDocument, 6, 1, 1, 0, cMajor(), drums, scriptedLine (line), {}).anchor, drums["kick"]);

    // Attacked notes 60, 62, 66, 64, 79: mean step (2 + 4 + 2 + 15) / 4 = 5.75, over 7.
    const auto f = melodicFeatures (print);
    EXPECT_NEAR (f[2], 5.75f / 7.0f, 1e-6f);
    EXPECT_NEAR (f[5], (0.55f + 1.0f + 1.0f) / 5.0f, 1e-6f);
    EXPECT_EQ (f[4], 0.0f); // no second line
}

TEST (MelodicPicture, OneNoteHoldsAndSlides)
{
    auto print = rollPrint();
    print.notes[0] = melodicNote (60);
    auto single = melodicFigures (print, onlyMelodic (0x08 | 0x10), 260, 150);
    ASSERT_EQ (single.size(), 1u); // no segment, one head
    EXPECT_EQ (single[0].kind, (int) Figure::circleKind);
    EXPECT_FLOAT_EQ (single[0].circle[0], 32.5f);
    EXPECT_FLOAT_EQ (single[0].circle[1], pitchRow (60));
    EXPECT_NEAR (single[0].circle[2], 100.0f * 3.4f / 127.0f + 1.6f, 1e-5f);

    print.notes[1] = melodicTie (60);
    print.notes[2] = melodicTie (60);
    const auto held = melodicFigures (print, onlyMelodic (0x08 | 0x10), 260, 150);
    ASSERT_EQ (held.size(), 2u);
    ASSERT_EQ (held[0].points.size(), 2u);
    EXPECT_FLOAT_EQ (held[0].points[1].x, 162.5f);
    EXPECT_FLOAT_EQ (held[0].strokeWidth, 3.0f);

    // A slide into the fifth: level away from the first note, level into the second.
    auto slide = rollPrint();
    slide.notes[0] = melodicNote (60);
    slide.notes[2] = melodicNote (67);
    slide.notes[2].slide = true;
    const auto curve = melodicFigures (slide, onlyMelodic (0x08), 260, 150);
    ASSERT_EQ (curve.size(), 1u);
    ASSERT_EQ (curve[0].segments.size(), 4u);
    EXPECT_FLOAT_EQ (curve[0].segments[1].y1, pitchRow (60));
    EXPECT_FLOAT_EQ (curve[0].segments[3].y2, pitchRow (67));
    EXPECT_FLOAT_EQ (curve[0].segments[3].x3, 162.5f);
    EXPECT_FLOAT_EQ (curve[0].segments[2].x3, 97.5f);
}

TEST (MelodicPicture, RailsHeadsEdgesAndTheSecondLine)
{
    auto print = rollPrint();
    print.notes[0] = melodicNote (60);
    print.notes[2] = melodicNote (67);
    print.scaleCount = 7;
    print.scale = { 0, 2, 4, 5, 7, 9, 11 };
    const auto rails = melodicFigures (print, onlyMelodic (0x01), 260, 150);
    ASSERT_EQ (rails.size(), 15u); // no register band: registerLow and registerHigh are 0
    EXPECT_EQ (std::count_if (rails.begin(), rails.end(), [] (const Figure& f) { return f.opacity == 0.28f; }), 3);
    EXPECT_EQ (rails[0].colour.tone, 1);
    auto hued = onlyMelodic (0x01);
    hued.railHue = 2;
    const auto coloured = melodicFigures (print, hued, 260, 150);
    EXPECT_EQ (coloured[0].colour.tone, 0);
    EXPECT_EQ (coloured[0].colour.palette, 2);
    EXPECT_FLOAT_EQ (coloured[0].colour.position, 1.0f); // motion 7 / 7
    EXPECT_FLOAT_EQ (coloured[0].colour.mute, 0.4f);

    auto quiet = rollPrint();
    quiet.notes[1] = melodicNote (90, 0); // above the range, silent
    const auto heads = melodicFigures (quiet, onlyMelodic (0x10), 260, 150);
    ASSERT_EQ (heads.size(), 1u);
    EXPECT_FLOAT_EQ (heads[0].circle[2], 1.6f);
    EXPECT_FLOAT_EQ (heads[0].circle[1], 3.0f); // drawn on the top row

    // No second line: no anti-pattern figures and no variation.
    EXPECT_TRUE (melodicFigures (print, onlyMelodic (0x04), 260, 150).empty());
    print.otherNotes = { melodicNote (62), Step(), melodicNote (64), Step() };
    const auto second = melodicFigures (print, onlyMelodic (0x04), 260, 150);
    ASSERT_EQ (second.size(), 3u);
    EXPECT_FLOAT_EQ (second[0].colour.position, -1.0f);
    EXPECT_FLOAT_EQ (melodicFeatures (print)[4], 1.0f); // two of four positions differ, doubled
}
