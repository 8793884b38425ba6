// Reading MIDI files and analysing their tracks. The files are written by python3-mido
// (tests/midi/write_fixtures.py) or, for malformed and edge-case files, built here byte by byte;
// the expected steps and counts are worked by hand from the file contents.

#include "Service/Export/MidiImport.h"

#include "MidoReader.h"

#include <gtest/gtest.h>

namespace
{
namespace mi = Service::MidiImport;
using Service::MidiClip;

/** The python-written fixture files, made once per test binary. */
const juce::File& fixtureFolder()
{
    static const juce::File folder = []
    {
        auto dir = juce::File::createTempFile ("midi-fixtures");
        dir.createDirectory();
        const auto run = miditest::runMidiScript ("write_fixtures.py", { dir.getFullPathName().toStdString() });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return dir;
    }();
    return folder;
}

mi::Plan readFixture (const char* name)
{
    auto plan = mi::readFile (fixtureFolder().getChildFile (name));
    EXPECT_TRUE (plan.error.isEmpty()) << plan.error;
    mi::classifyTracks (plan);
    return plan;
}

MidiClip clipOf (std::initializer_list<std::tuple<double, double, int, int>> notes, double length = 4.0, int channel = 1)
{
    MidiClip clip;
    clip.channel = channel;
    clip.length = length;
    for (const auto& [start, noteLength, note, velocity] : notes)
    {
        MidiClip::Note n;
        n.start = start;
        n.length = noteLength;
        n.note = note;
        n.velocity = velocity;
        n.channel = channel;
        clip.notes.push_back (n);
    }
    return clip;
}

TEST (MidiImportRead, FilesNamedAsMidi)
{
    const std::pair<const char*, bool> cases[] = { { "a.mid", true },  { "a.MID", true },     { "b.Smf", true },
                                                    { "c.midi", true }, { "a.mid.txt", false }, { "mid", false } };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (mi::isMidiFile (juce::File ("/tmp").getChildFile (name)), expected) << name;
}

TEST (MidiImportRead, FixturesWrittenByMido)
{
    const auto drums = readFixture ("drums.mid");
    EXPECT_DOUBLE_EQ (drums.bpm, 100.0); // the first tempo of the file
    EXPECT_EQ (drums.fileTrackCount, 2);
    ASSERT_EQ (drums.tracks.size(), 1u);
    EXPECT_EQ (drums.tracks[0].id, "import:1");
    EXPECT_EQ (drums.tracks[0].channel, 10);
    EXPECT_EQ (drums.entries[0].target, mi::Rhythm);

    const auto bass = readFixture ("bass.mid");
    EXPECT_NEAR (bass.bpm, 90.0, 0.001); // 666,667 microseconds a quarter note
    ASSERT_EQ (bass.tracks.size(), 1u);
    EXPECT_EQ (bass.tracks[0].id, "import:0");
    EXPECT_EQ (bass.tracks[0].name, "Bass");
    EXPECT_DOUBLE_EQ (bass.tracks[0].length, 8.0);
    EXPECT_EQ (bass.entries[0].target, mi::MelodicA);

    const auto song = readFixture ("song.mid");
    EXPECT_DOUBLE_EQ (song.bpm, 120.0); // its only tempo event is 0 and is passed over
    EXPECT_EQ (song.numerator, 3);
    EXPECT_EQ (song.denominator, 4);
    ASSERT_EQ (song.tracks.size(), 2u);
    EXPECT_EQ (song.tracks[0].name, "Pads");
    EXPECT_DOUBLE_EQ (song.tracks[0].length, 6.0); // two bars of 3/4
    EXPECT_EQ (song.entries[0].target, mi::Chord);
    EXPECT_TRUE (song.entries[0].chordLike);
    EXPECT_EQ (song.entries[1].target, mi::MelodicA);
}

TEST (MidiImportRead, FailuresNameTheirCause)
{
    const auto folder = fixtureFolder();
    const auto missing = folder.getChildFile ("missing.mid");
    EXPECT_EQ (mi::readFile (missing).error, "File not found: " + missing.getFullPathName());
    EXPECT_EQ (mi::readFile (folder).error, "File not found: " + folder.getFullPathName());

    const auto text = folder.getChildFile ("text.mid");
    ASSERT_TRUE (text.replaceWithText ("not a midi file"));
    EXPECT_EQ (mi::readFile (text).error, "Not a Standard MIDI File: text.mid");

    // An SMPTE time division (negative frames per second in the top byte).
    const std::uint8_t smpte[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xe7, 0x28,
                                   'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xff, 0x2f, 0 };
    EXPECT_EQ (mi::readBytes (smpte, sizeof (smpte), "s.mid").error, "SMPTE-timed MIDI files have no beat grid to import");

    // Controller data only.
    const std::uint8_t controllers[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                         'M', 'T', 'r', 'k', 0, 0, 0, 8, 0, 0xb0, 7, 100, 0, 0xff, 0x2f, 0 };
    EXPECT_EQ (mi::readBytes (controllers, sizeof (controllers), "c.mid").error, "The file has no notes");
}

TEST (MidiImportRead, TempoAndTimeSignatureRules)
{
    // One track: a time signature with numerator 0 (passed over), then 6/8, then a note.
    const std::uint8_t bytes[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                   'M', 'T', 'r', 'k', 0, 0, 0, 35,
                                   0, 0xff, 0x58, 4, 0, 2, 24, 8,
                                   0, 0xff, 0x58, 4, 6, 3, 24, 8,
                                   0, 0xff, 0x51, 3, 0x07, 0xa1, 0x20,
                                   0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xff, 0x2f, 0 };
    const auto plan = mi::readBytes (bytes, sizeof (bytes), "t.mid");
    ASSERT_TRUE (plan.error.isEmpty()) << plan.error;
    EXPECT_DOUBLE_EQ (plan.bpm, 120.0); // 500,000 microseconds per quarter note
    EXPECT_EQ (plan.numerator, 6);
    EXPECT_EQ (plan.denominator, 8);
    ASSERT_EQ (plan.tracks.size(), 1u);
    EXPECT_DOUBLE_EQ (plan.tracks[0].length, 3.0); // one bar of 6/8
}

TEST (MidiImportRead, ADenominatorBeyondAnIntIsPassedOver)
{
    // A time signature of 3 over 2 to the power p, then 6/8, then a note. The plan keeps its
    // denominator in an int, whose largest power of two is 2^30: a signature past it is passed
    // over as one that is not positive, and the 6/8 after it holds.
    struct Case
    {
        std::uint8_t power;
        int numerator, denominator;
    };
    const Case cases[] = { { 30, 3, 1 << 30 }, { 31, 6, 8 }, { 32, 6, 8 }, { 255, 6, 8 } };
    for (const auto& c : cases)
    {
        const std::uint8_t bytes[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                       'M', 'T', 'r', 'k', 0, 0, 0, 28,
                                       0, 0xff, 0x58, 4, 3, c.power, 24, 8,
                                       0, 0xff, 0x58, 4, 6, 3, 24, 8,
                                       0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xff, 0x2f, 0 };
        const auto plan = mi::readBytes (bytes, sizeof (bytes), "d.mid");
        ASSERT_TRUE (plan.error.isEmpty()) << plan.error;
        EXPECT_EQ (plan.numerator, c.numerator) << (int) c.power;
        EXPECT_EQ (plan.denominator, c.denominator) << (int) c.power;
    }
}

TEST (MidiImportClassify, TargetsFromChannelNameAndOnsets)
{
    struct Case
    {
        const char* what;
        MidiClip clip;
        const char* name;
        int expected;
    };
    const auto single = clipOf ({ { 0.0, 0.5, 60, 90 }, { 1.0, 0.5, 62, 90 } });
    const auto tight = clipOf ({ { 0.0, 1.0, 60, 90 }, { 0.03, 1.0, 64, 90 }, { 0.0, 1.0, 67, 90 },
                                 { 1.0, 1.0, 60, 90 }, { 1.02, 1.0, 64, 90 }, { 1.0, 1.0, 67, 90 } });
    const auto strummed = clipOf ({ { 0.0, 1.0, 60, 90 }, { 0.125, 1.0, 64, 90 }, { 0.25, 1.0, 67, 90 } });
    auto onTen = single;
    onTen.channel = 10;
    const Case cases[] = {
        { "channel 10", onTen, "Piano", mi::Rhythm },
        { "a hint in the name", single, "Open HaT", mi::Rhythm },
        { "chords", tight, "Keys", mi::Chord },
        { "strummed", strummed, "Keys", mi::MelodicA },
        { "single notes", single, "Lead", mi::MelodicA },
    };
    for (const auto& c : cases)
    {
        auto clip = c.clip;
        clip.name = c.name;
        bool seen = false;
        EXPECT_EQ (mi::classifyTrack (clip, 0, seen).suggestedTarget, c.expected) << c.what;
    }
    bool seen = false;
    EXPECT_EQ (mi::classifyTrack (single, 0, seen).target, mi::MelodicA);
    EXPECT_EQ (mi::classifyTrack (single, 1, seen).target, mi::MelodicB);
}

TEST (MidiImportAnalyse, SummariesOfTheFixtures)
{
    const auto melodic = mi::gridFor (1.0, 4, 4, 100);
    const auto chord = mi::gridFor (0.25, 4, 4, 100);
    mi::RhythmGrid rhythm; // sixteenth steps, 16 to a bar, accents at 127

    auto drums = readFixture ("drums.mid");
    mi::analyseWith (melodic, chord, rhythm, drums);
    EXPECT_EQ (drums.entries[0].summary, "16 steps, 4 voices: CH BD SD, 1 note has no lane");
    EXPECT_TRUE (drums.rootKey.isEmpty());

    auto bass = readFixture ("bass.mid");
    mi::analyseWith (melodic, chord, rhythm, bass);
    EXPECT_EQ (bass.entries[0].summary, "32 steps, 1 note moved an octave, 0 accents");
    EXPECT_EQ (bass.rootKey, "C");

    auto song = readFixture ("song.mid");
    mi::analyseWith (mi::gridFor (1.0, 3, 4, 100), mi::gridFor (0.25, 3, 4, 100), rhythm, song);
    EXPECT_EQ (song.entries[0].summary, "6 steps, 4 chords");
    EXPECT_EQ (song.entries[1].summary, "12 steps, 6 notes moved an octave, 0 accents");
    EXPECT_EQ (song.rootKey, "E");

    song.entries[1].target = mi::Skip;
    mi::analyseWith (mi::gridFor (1.0, 3, 4, 100), mi::gridFor (0.25, 3, 4, 100), rhythm, song);
    EXPECT_EQ (song.entries[1].summary, "6 notes, skipped");
    EXPECT_TRUE (song.rootKey.isEmpty());
}

TEST (MidiImportAnalyse, MelodicLine)
{
    const auto grid = mi::gridFor (1.0, 4, 4, 100);
    std::vector<mi::MelodicStep> steps;
    // Two notes on step 0 (the lower wins), note 24 raised to 36, note 84 folded to 60, a note
    // 0.1 step late (micro 38) and one 0.3 step late (off the grid), a loud note.
    const auto clip = clipOf ({ { 0.0, 0.25, 64, 90 }, { 0.0, 0.25, 62, 90 }, { 0.25, 0.25, 24, 90 },
                                { 0.5, 0.25, 84, 127 }, { 0.775, 0.25, 50, 90 }, { 1.075, 0.25, 50, 90 } },
                              1.0);
    const auto stats = mi::analyseMelodic (clip, grid, steps);
    EXPECT_EQ (stats.notes, 6);
    EXPECT_EQ (stats.flattened, 1);
    EXPECT_EQ (stats.movedOctave, 2);
    EXPECT_EQ (stats.offGrid, 1);
    EXPECT_EQ (stats.accents, 1);
    EXPECT_EQ (stats.steps, 16);
    ASSERT_EQ (steps.size(), 16u);
    EXPECT_EQ (steps[0].key, 2);
    EXPECT_EQ (steps[0].octave, 3); // 62 / 12 - 2
    EXPECT_EQ (steps[1].key, 0);
    EXPECT_EQ (steps[1].octave, 1);
    EXPECT_EQ (steps[2].key, 0);
    EXPECT_EQ (steps[2].octave, 3);
    EXPECT_EQ (steps[2].accent, 1);
    EXPECT_EQ (steps[3].micro, 38);
    EXPECT_TRUE (steps[3].hasMicro);
    EXPECT_EQ (steps[4].micro, 115); // 0.3 x 384
    EXPECT_EQ (steps[5].mute, 1);
    EXPECT_EQ (steps[5].key, -1);
    // Only the note of step 3 lasts past 1.05 steps (it ends at 1.025 quarters, after 1.0125):
    // step 4 slides.
    EXPECT_EQ (steps[4].slide, 1);
    EXPECT_EQ (steps[1].slide, 0);
    EXPECT_EQ (stats.slides, 1);

    const std::pair<double, int> lengths[] = { { 1.0, 16 }, { 4.0, 16 }, { 4.01, 32 } };
    for (const auto& [length, expected] : lengths)
        EXPECT_EQ (mi::analyseMelodic (clipOf ({ { 0.0, 0.25, 60, 90 } }, length), grid, steps).steps, expected) << length;
}

TEST (MidiImportAnalyse, ANoteAheadOfTheBeatLandsOnTheBeat)
{
    // Sixteenth steps. A note played a fraction of a step before step 4 (the second beat) goes to
    // the nearest step, 4, while it is less than half a step early, half-way to the earlier step,
    // 3; it is off the grid only when more than a quarter of a step away. Its micro is the offset
    // x 384 rounded half away from zero, at most 191.
    struct Case
    {
        double stepsEarly;
        int step;
        bool offGrid;
        int micro;
    };
    const Case cases[] = {
        { 0.1, 4, false, -38 },  // -38.4
        { 0.25, 4, false, -96 }, // exactly the tolerance: still on the grid
        { 0.3, 4, true, -115 },  // -115.2
        { 0.5, 3, true, 191 },   // half-way: step 3, half a step late, 192 clamped
    };
    const auto grid = mi::gridFor (1.0, 4, 4, 100);
    const mi::RhythmGrid rhythmGrid;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stepsEarly);
        const double start = (4.0 - c.stepsEarly) * 0.25;

        std::vector<mi::MelodicStep> melodic;
        const auto line = mi::analyseMelodic (clipOf ({ { start, 0.2, 48, 90 } }), grid, melodic);
        ASSERT_EQ (melodic.size(), 16u);
        EXPECT_EQ (melodic[(size_t) c.step].mute, 0);
        EXPECT_EQ (melodic[(size_t) c.step].key, 0);
        EXPECT_EQ (melodic[(size_t) c.step].micro, c.micro);
        EXPECT_TRUE (melodic[(size_t) c.step].hasMicro);
        EXPECT_EQ (line.offGrid, c.offGrid ? 1 : 0);

        std::vector<mi::RhythmLane> lanes;
        const auto hits = mi::analyseRhythm (clipOf ({ { start, 0.1, 36, 90 } }, 4.0, 10), rhythmGrid, lanes);
        ASSERT_EQ (lanes.size(), 1u);
        ASSERT_EQ (lanes[0].steps.size(), 16u);
        EXPECT_EQ (lanes[0].steps[(size_t) c.step].trig, 1);
        EXPECT_EQ (lanes[0].steps[(size_t) c.step].micro, c.micro);
        EXPECT_EQ (hits.offGrid, c.offGrid ? 1 : 0);

        std::vector<mi::ChordStep> chords;
        const auto attacks = mi::analyseChords (clipOf ({ { start, 0.5, 60, 90 }, { start, 0.5, 64, 90 } }), grid, chords);
        ASSERT_EQ (chords.size(), 1u);
        EXPECT_EQ (chords[0].step, c.step);
        EXPECT_EQ (attacks.offGrid, c.offGrid ? 1 : 0);
    }
}

TEST (MidiImportAnalyse, DrumLanesCodesAccentsAndRatchets)
{
    // Sixteenth steps. Kick (36): two hits on step 0, the second 0.2 step late, and a loud one on
    // step 4; note 49: steps 2 and 8; note 35, which no instrument has: one hit on step 3.
    auto clip = clipOf ({ { 0.0, 0.1, 36, 100 }, { 0.05, 0.1, 36, 60 }, { 0.5, 0.1, 49, 90 }, { 0.75, 0.1, 35, 127 },
                          { 1.0, 0.1, 36, 110 }, { 2.0, 0.1, 49, 100 } },
                        4.0, 10);
    mi::RhythmGrid grid;
    grid.lanes = { { "BD", 110 }, { "CY", 100 } };
    std::vector<mi::RhythmLane> lanes;
    const auto stats = mi::analyseRhythm (clip, grid, lanes);
    EXPECT_EQ (stats.steps, 16);
    EXPECT_EQ (stats.notes, 6);
    EXPECT_EQ (stats.offGrid, 0);

    // Most hits first; 49 is the cymbal's note before the crash's; 35 keeps its number and is
    // accented only at the grid's own 127.
    struct Expected
    {
        const char* name;
        const char* code;
        const char* fallback;
        int note, hits, accents, ratchets;
        std::vector<int> trigs, accentSteps;
    };
    const Expected expected[] = {
        { "BD", "BD", "", 36, 3, 1, 1, { 0, 4 }, { 4 } },
        { "CY", "CY", "", 49, 2, 1, 0, { 2, 8 }, { 8 } },
        { "N35", "", "N35", 35, 1, 1, 0, { 3 }, { 3 } },
    };
    ASSERT_EQ (lanes.size(), 3u);
    ASSERT_EQ (stats.voices.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (lanes[i].name, e.name);
        EXPECT_EQ (lanes[i].note, e.note);
        EXPECT_EQ (stats.voices[i].code, e.code);
        EXPECT_EQ (stats.voices[i].fallbackName, e.fallback);
        EXPECT_EQ (stats.voices[i].hits, e.hits);
        EXPECT_EQ (stats.voices[i].accents, e.accents);
        EXPECT_EQ (stats.voices[i].ratchets, e.ratchets);
        ASSERT_EQ (lanes[i].steps.size(), 16u);
        for (int step = 0; step < 16; ++step)
        {
            const auto& s = lanes[i].steps[(size_t) step];
            const bool trig = std::find (e.trigs.begin(), e.trigs.end(), step) != e.trigs.end();
            EXPECT_EQ (s.trig, trig ? 1 : 0) << step;
            EXPECT_EQ (s.accent, std::find (e.accentSteps.begin(), e.accentSteps.end(), step) != e.accentSteps.end() ? 1 : 0) << step;
            EXPECT_EQ (s.ratchet, i == 0 && step == 0 ? 1 : 0) << step;
            EXPECT_FALSE (s.hasMicro) << step; // the first hit of a step gives its micro: all on the grid
        }
    }

    // The same track in a plan: its summary names the coded lanes and counts the other.
    mi::Plan plan;
    clip.name = "Kit";
    plan.tracks.push_back (clip);
    mi::classifyTracks (plan);
    ASSERT_EQ (plan.entries.size(), 1u);
    EXPECT_EQ (plan.entries[0].target, mi::Rhythm);
    mi::analyseWith (mi::gridFor (1.0, 4, 4, 100), mi::gridFor (0.25, 4, 4, 100), grid, plan);
    EXPECT_EQ (plan.entries[0].summary, "16 steps, 3 voices: BD CY, 1 note has no lane");
}

TEST (MidiImportAnalyse, ChordAttacks)
{
    const auto grid = mi::gridFor (1.0, 4, 4, 100); // sixteenth steps: attacks within 1/16 quarter group
    std::vector<mi::ChordStep> steps;
    const auto clip = clipOf ({ { 0.0, 1.0, 60, 90 }, { 0.05, 1.0, 64, 90 }, { 0.1, 1.0, 67, 90 },
                                { 1.0, 0.5, 62, 120 }, { 1.1, 0.5, 65, 90 } });
    const auto stats = mi::analyseChords (clip, grid, steps);
    // {60, 64} at 0, {67} at 0.1 (step 0 too: merged), {62} at step 4, {65} at 1.1 (step 4: merged).
    EXPECT_EQ (stats.merged, 2);
    ASSERT_EQ (steps.size(), 2u);
    EXPECT_EQ (steps[0].step, 0);
    EXPECT_EQ (steps[0].key, 0);
    EXPECT_EQ (steps[0].intervalCount, 1);
    EXPECT_EQ (steps[0].intervals[0], 4);
    EXPECT_EQ (steps[0].length, 4); // up to the next attack
    EXPECT_EQ (steps[1].step, 4);
    EXPECT_EQ (steps[1].accent, 1);
    EXPECT_EQ (stats.singleNotes, 1);

    // Nine distinct pitches: the lowest note and seven intervals, one dropped.
    const auto nine = clipOf ({ { 0.0, 1.0, 48, 90 }, { 0.0, 1.0, 50, 90 }, { 0.0, 1.0, 52, 90 }, { 0.0, 1.0, 53, 90 },
                                { 0.0, 1.0, 55, 90 }, { 0.0, 1.0, 57, 90 }, { 0.0, 1.0, 59, 90 }, { 0.0, 1.0, 60, 90 },
                                { 0.0, 1.0, 62, 90 } });
    const auto many = mi::analyseChords (nine, grid, steps);
    ASSERT_EQ (steps.size(), 1u);
    EXPECT_EQ (steps[0].key, 0);
    EXPECT_EQ (steps[0].octave, 2);
    EXPECT_EQ (steps[0].intervalCount, 7);
    EXPECT_EQ (many.dropped, 1);
}

TEST (MidiImportAnalyse, InvertedChordsKeepTheirBass)
{
    // A block plays its root, the intervals above it and then raises its lowest note an octave
    // per inversion: an inverted triad is the triad on its root, inverted, with no note added.
    struct Case
    {
        const char* what;
        std::vector<int> pitches;
        int key, octave, inversion;
        std::vector<int> intervals;
    };
    const Case cases[] = {
        { "C", { 60, 64, 67 }, 0, 3, 0, { 4, 7 } },
        { "D minor", { 62, 65, 69 }, 2, 3, 0, { 3, 7 } },
        { "G over B", { 59, 62, 67 }, 7, 2, 1, { 4, 7 } },  // G3 (55) raised once
        { "C over G", { 55, 60, 64 }, 0, 2, 2, { 4, 7 } },  // C3 (48) raised twice
        { "C with its octave", { 60, 64, 67, 72 }, 0, 3, 0, { 4, 7, 12 } },
    };
    const auto grid = mi::gridFor (1.0, 4, 4, 100);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MidiClip clip;
        clip.length = 4.0;
        for (const int pitch : c.pitches)
            clip.notes.push_back ({ 0.0, 1.0, pitch, 90, 0, 1 });
        std::vector<mi::ChordStep> steps;
        const auto stats = mi::analyseChords (clip, grid, steps);
        ASSERT_EQ (steps.size(), 1u);
        EXPECT_EQ (stats.dropped, 0);
        EXPECT_EQ (steps[0].key, c.key);
        EXPECT_EQ (steps[0].octave, c.octave);
        EXPECT_EQ (steps[0].inversion, c.inversion);
        EXPECT_EQ (std::vector<int> (steps[0].intervals.begin(), steps[0].intervals.begin() + steps[0].intervalCount), c.intervals);
    }
}

TEST (MidiImportAnalyse, CountPhrase)
{
    EXPECT_EQ (mi::countPhrase (1, "note", "notes"), "1 note");
    EXPECT_EQ (mi::countPhrase (0, "note", "notes"), "0 notes");
    EXPECT_EQ (mi::countPhrase (2, "note has", "notes have"), "2 notes have");
}
} // namespace
