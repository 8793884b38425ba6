// Clip MIDI files: what the file made from a clip holds, read back by python3-mido, and the clip
// file's name. Expected ticks are worked by hand at 960 ticks per quarter note, or, for random
// clips, by tests/midi/check_clip_files.py from the clip alone; the writer's bytes are compared
// with juce::MidiFile's encoding of a track built here from the same rules.

#include "Service/Export/ClipFile.h"

#include "MidoReader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace
{
using Service::MidiClip;
namespace ex = Service::Export;

MidiClip::Note clipNote (double start, double length, int note, int velocity = 100, int channel = 1)
{
    MidiClip::Note n;
    n.start = start;
    n.length = length;
    n.note = note;
    n.velocity = velocity;
    n.channel = channel;
    return n;
}

struct ClipFileTest : ::testing::Test
{
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::StringArray writeAndRead (const MidiClip& clip, double tempo, int numerator, int denominator)
    {
        juce::File written;
        const auto result = ex::writeClipFile (folder, "", clip, tempo, numerator, denominator, &written);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        juce::StringArray lines;
        for (const auto& line : miditest::readWithMido (written.getFullPathName().toStdString()))
            lines.add (line);
        return lines;
    }
};

/** The nearest tick at 960 a quarter note; half a tick rounds up. */
double nearestTick (double quarters)
{
    return std::floor (quarters * 960.0 + 0.5);
}

/** The clip file as the clip file's rules describe it, worked out here without any of the
    writer's helpers and encoded by juce::MidiFile: the reference the writer's bytes must equal.
    At tick 0 the tempo, the time signature and the name; each note's note-on at its start and
    its note-off at its end, at least a tick after the note-on; each event at its time; at one
    tick the note-offs first, everything in the clip's order otherwise; the end of track at the
    clip's length or the last message, whichever is later. */
juce::MemoryBlock referenceClipFile (const MidiClip& clip, double tempo, int numerator, int denominator)
{
    struct Timed
    {
        double tick;
        bool noteOff;
        juce::MidiMessage message;
    };
    std::vector<Timed> timed;
    for (const auto& n : clip.notes)
    {
        const int channel = juce::jlimit (1, 16, n.channel), key = juce::jlimit (0, 127, n.note);
        const double on = nearestTick (n.start);
        timed.push_back ({ on, false, juce::MidiMessage::noteOn (channel, key, (juce::uint8) juce::jlimit (1, 127, n.velocity)) });
        timed.push_back ({ std::max (nearestTick (n.start + n.length), on + 1.0), true,
                           juce::MidiMessage::noteOff (channel, key, (juce::uint8) juce::jlimit (0, 127, n.releaseVelocity)) });
    }
    for (const auto& e : clip.events)
    {
        const int channel = juce::jlimit (1, 16, e.channel), value = juce::jlimit (0, 127, e.value);
        const double tick = nearestTick (e.time);
        if (e.kind == MidiClip::controller)
            timed.push_back ({ tick, false, juce::MidiMessage::controllerEvent (channel, juce::jlimit (0, 127, e.number), value) });
        else if (e.kind == MidiClip::programChange)
            timed.push_back ({ tick, false, juce::MidiMessage::programChange (channel, value) });
        else if (e.kind == MidiClip::channelPressure)
            timed.push_back ({ tick, false, juce::MidiMessage::channelPressureChange (channel, value) });
        else if (e.kind == MidiClip::pitchBend)
            timed.push_back ({ tick, false, juce::MidiMessage::pitchWheel (channel, juce::jlimit (0, 16383, e.value)) });
    }
    std::stable_sort (timed.begin(), timed.end(), [] (const Timed& a, const Timed& b)
                      { return a.tick != b.tick ? a.tick < b.tick : (a.noteOff && ! b.noteOff); });

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (tempo > 0.0 ? (int) std::round (60000000.0 / tempo) : 500000), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (std::max (1, numerator), denominator), 0.0);
    if (clip.name.isNotEmpty())
        track.addEvent (juce::MidiMessage::textMetaEvent (3, clip.name), 0.0);
    double last = 0.0;
    for (const auto& t : timed)
    {
        track.addEvent (t.message, t.tick); // after every message already at that tick
        last = std::max (last, t.tick);
    }
    track.addEvent (juce::MidiMessage::endOfTrack(), std::max (nearestTick (clip.length), last));

    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    file.writeTo (out, 0);
    out.flush();
    return block;
}

/** Notes and events with ticks that collide (note-offs before note-ons and events at one tick,
    one key struck again while sounding), channels that change and repeat (running status),
    every kind of event, lengths of a tick or none, and deltas of one to four bytes. */
MidiClip randomClipForFile (juce::Random& random, int notes, int events)
{
    MidiClip clip;
    clip.name = random.nextBool() ? "Voice " + juce::String (random.nextInt (100)) : juce::String();
    const double span = random.nextBool() ? 4.0 : 40000.0; // 40,000 quarters: deltas past 2^21 ticks
    clip.length = random.nextBool() ? span : 0.0;
    for (int i = 0; i < notes; ++i)
    {
        MidiClip::Note note;
        note.start = random.nextBool() ? random.nextInt (32) * 0.125 : random.nextDouble() * span;
        note.length = random.nextInt (4) == 0 ? 0.0 : random.nextInt (8) * 0.125 + random.nextDouble() * 0.01;
        note.note = random.nextInt ({ -4, 132 });
        note.velocity = random.nextInt ({ -1, 130 });
        note.releaseVelocity = random.nextInt ({ 0, 130 });
        note.channel = random.nextInt (3) == 0 ? random.nextInt ({ 0, 18 }) : 10;
        clip.notes.push_back (note);
    }
    for (int i = 0; i < events; ++i)
    {
        MidiClip::Event event;
        event.time = random.nextBool() ? random.nextInt (32) * 0.125 : random.nextDouble() * span;
        event.kind = random.nextInt ({ 0, 5 }); // 4: no kind, written as nothing
        event.channel = random.nextInt ({ 1, 17 });
        event.number = random.nextInt ({ -1, 130 });
        event.value = random.nextInt ({ -1, 17000 });
        clip.events.push_back (event);
    }
    return clip;
}

TEST (ClipFileBytes, SameBytesAsJuceWritesForTheClipTrack)
{
    juce::Random random (2357);
    const MidiClip empty;
    EXPECT_EQ (ex::clipFileBytes (empty, 120.0, 4, 4), referenceClipFile (empty, 120.0, 4, 4));
    for (int round = 0; round < 300; ++round)
    {
        const auto clip = randomClipForFile (random, random.nextInt (60), random.nextInt (30));
        const double tempo = random.nextBool() ? 0.0 : 20.0 + random.nextDouble() * 280.0;
        const int numerator = random.nextInt ({ 0, 20 }), denominator = 1 << random.nextInt (6);
        ASSERT_EQ (ex::clipFileBytes (clip, tempo, numerator, denominator), referenceClipFile (clip, tempo, numerator, denominator))
            << "round " << round;
    }
}

/** Runs a writer to its end; the units it took. */
int runWriter (ex::ClipFileWriter& writer)
{
    int units = 1;
    while (! writer.writeSome())
        ++units;
    return units;
}

juce::MemoryBlock bytesInPieces (const MidiClip& clip, double tempo, int numerator, int denominator, ex::ClipFileWriter::Sizes sizes)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        ex::ClipFileWriter writer (out, clip, tempo, numerator, denominator, sizes);
        runWriter (writer);
        EXPECT_TRUE (writer.result().wasOk());
    }
    return block;
}

TEST (ClipFileBytes, SortedInRunsAndMergedSameBytesAsJuce)
{
    // Runs of a few messages and units of one make every message cross a run's edge or a
    // unit's edge somewhere: a merge that loses, repeats or misplaces one changes the bytes.
    const std::vector<ex::ClipFileWriter::Sizes> sizes { { 2, 1 }, { 3, 5 }, { 7, 64 }, { 64, 3 }, { 1, 1 } };
    juce::Random random (8161);
    for (int round = 0; round < 80; ++round)
    {
        const auto clip = randomClipForFile (random, random.nextInt (100), random.nextInt (50));
        const double tempo = 20.0 + random.nextDouble() * 280.0;
        const int numerator = random.nextInt ({ 1, 13 }), denominator = 1 << random.nextInt (5);
        const auto expected = referenceClipFile (clip, tempo, numerator, denominator);
        for (const auto& size : sizes)
            ASSERT_EQ (bytesInPieces (clip, tempo, numerator, denominator, size), expected)
                << "round " << round << ", runs of " << size.messagesPerRun << ", units of " << size.messagesPerUnit;
    }

    // The writer's own sizes over a clip of several runs: notes struck in time order whose
    // note-offs land in later runs, events of another time order.
    MidiClip longClip;
    longClip.name = "Long";
    for (int i = 0; i < 20000; ++i)
        longClip.notes.push_back (clipNote (i * 0.125, 0.125 + (i % 37) * 0.5, 36 + i % 40, 1 + i % 127, 1 + i % 3));
    for (int i = 0; i < 5000; ++i)
    {
        MidiClip::Event event;
        event.time = (4999 - i) * 0.75;
        event.kind = MidiClip::controller;
        event.channel = 1 + i % 2;
        event.number = 74;
        event.value = i % 128;
        longClip.events.push_back (event);
    }
    EXPECT_EQ (ex::clipFileBytes (longClip, 133.0, 7, 8), referenceClipFile (longClip, 133.0, 7, 8));
}

TEST_F (ClipFileTest, TheFileAppearsAtItsNameOnlyWhenComplete)
{
    MidiClip clip;
    clip.name = "Bass";
    for (int i = 0; i < 200; ++i)
        clip.notes.push_back (clipNote (i * 0.25, 0.5, 40 + i % 12));
    const auto target = folder.getChildFile ("Bass.mid");
    ASSERT_TRUE (target.replaceWithText ("an older clip"));

    ex::ClipFileWriter writer (target, clip, 120.0, 4, 4, { 16, 16 });
    int units = 0;
    while (! writer.writeSome())
    {
        ++units;
        // Until the last unit the older file stands untouched, the new one being a temporary
        // file beside it.
        ASSERT_EQ (target.loadFileAsString(), "an older clip") << "unit " << units;
        ASSERT_LE (folder.getNumberOfChildFiles (juce::File::findFiles), 2);
    }
    EXPECT_GT (units, 400 / 16); // the messages, a unit of 16 at a time
    ASSERT_TRUE (writer.result().wasOk()) << writer.result().getErrorMessage();
    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_EQ (written, referenceClipFile (clip, 120.0, 4, 4));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);

    // A writer dropped half way leaves the older file and no temporary file.
    {
        ex::ClipFileWriter dropped (target, clip, 90.0, 4, 4, { 16, 16 });
        for (int i = 0; i < 10; ++i)
            ASSERT_FALSE (dropped.writeSome());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);
    }
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
    juce::MemoryBlock kept;
    ASSERT_TRUE (target.loadFileAsData (kept));
    EXPECT_EQ (kept, written);
}

/** Files in this process may grow to `bytes` at most: a write past it fails as on a full disk. */
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        active = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
    bool active = false;
};

TEST_F (ClipFileTest, AWriteThatFailsHalfWayLeavesTheTargetAlone)
{
    MidiClip clip;
    clip.name = "Dense";
    for (int i = 0; i < 40000; ++i)
        clip.notes.push_back (clipNote (i * 0.0625, 0.0625, 30 + i % 60, 1 + i % 127));
    const auto target = folder.getChildFile ("Dense.mid");
    for (const bool waitForDisk : { true, false })
    {
        SCOPED_TRACE (waitForDisk ? "waiting for the disk" : "not waiting for the disk");
        ASSERT_TRUE (target.replaceWithText ("an older clip"));
        ex::ClipFileWriter::Sizes sizes;
        sizes.waitForDisk = waitForDisk;
        {
            FileSizeLimit full (96 * 1024); // the clip takes about 240 KB
            ASSERT_TRUE (full.active);
            ex::ClipFileWriter writer (target, clip, 120.0, 4, 4, sizes);
            runWriter (writer);
            EXPECT_EQ (writer.result().getErrorMessage(), "Cannot write " + target.getFullPathName());
        }
        EXPECT_EQ (target.loadFileAsString(), "an older clip");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1); // no temporary file left

        // Without the limit the same write goes through.
        ex::ClipFileWriter writer (target, clip, 120.0, 4, 4, sizes);
        runWriter (writer);
        ASSERT_TRUE (writer.result().wasOk());
        juce::MemoryBlock written;
        ASSERT_TRUE (target.loadFileAsData (written));
        EXPECT_EQ (written, ex::clipFileBytes (clip, 120.0, 4, 4));
    }
}

TEST_F (ClipFileTest, MetasNotesAndOrderAsMidoReadsThem)
{
    // A note-off must come before a new note-on of the same key at the same tick, whichever of
    // the two notes the clip lists first: the key's first note (from 0) ends at tick 960 where
    // its second (60 at velocity 90) starts.
    auto first = clipNote (0.0, 1.0, 60, 100, 2);
    first.releaseVelocity = 40;
    const auto second = clipNote (1.0, 0.0001, 60, 90, 2), third = clipNote (1.0, 14.5, 64, 127, 2);
    for (const auto& notes : { std::vector<MidiClip::Note> { first, second, third },
                               std::vector<MidiClip::Note> { second, first, third } })
    {
        SCOPED_TRACE (notes[0].start == 0.0 ? "the ending note listed first" : "the starting note listed first");
        MidiClip clip;
        clip.name = "Melodic A";
        clip.length = 16.0; // 4 bars of 4/4
        clip.notes = notes;
        MidiClip::Event bend;
        bend.time = 1.0;
        bend.kind = MidiClip::pitchBend;
        bend.channel = 2;
        bend.value = 16383;
        MidiClip::Event program;
        program.time = 0.5;
        program.kind = MidiClip::programChange;
        program.channel = 3;
        program.value = 7;
        clip.events = { bend, program };

        const juce::StringArray expected {
            "file 0 960 1",
            "track 0 Melodic A",
            "0 MetaMessage('set_tempo', tempo=666667, time=0)",
            "0 MetaMessage('time_signature', numerator=6, denominator=8, clocks_per_click=1, notated_32nd_notes_per_beat=96, time=0)",
            "0 MetaMessage('track_name', name='Melodic A', time=0)",
            "0 note_on channel=1 note=60 velocity=100 time=0",
            "480 program_change channel=2 program=7 time=0",
            "960 note_off channel=1 note=60 velocity=40 time=0",
            "960 note_on channel=1 note=60 velocity=90 time=0",
            "960 note_on channel=1 note=64 velocity=127 time=0",
            "960 pitchwheel channel=1 pitch=8191 time=0",
            // Not before the note-on's tick + 1.
            "961 note_off channel=1 note=60 velocity=0 time=0",
            "14880 note_off channel=1 note=64 velocity=0 time=0",
            "15360 MetaMessage('end_of_track', time=0)",
        };
        EXPECT_EQ (writeAndRead (clip, 90.0, 6, 8).joinIntoString ("\n"), expected.joinIntoString ("\n"));
    }
}

TEST_F (ClipFileTest, TicksRoundToTheNearestAsMidoReadsThem)
{
    // 0.9996 x 960 = 959.616 and 1.4996 x 960 = 1439.616 round up; 2.0004 x 960 = 1920.384
    // rounds down, and its end, 2.4996 x 960 = 2399.616, up; the events at 0.5004 (480.384) and
    // 0.7496 (719.616) go to 480 and 720. No length: the end of track at the last note-off.
    MidiClip clip;
    clip.name = "Round";
    clip.notes = { clipNote (0.9996, 0.5, 60), clipNote (2.0004, 0.4992, 62) };
    for (const auto& [time, value] : { std::pair { 0.5004, 100 }, std::pair { 0.7496, 90 } })
    {
        MidiClip::Event volume;
        volume.time = time;
        volume.number = 7;
        volume.value = value;
        clip.events.push_back (volume);
    }
    const juce::StringArray expected {
        "file 0 960 1",
        "track 0 Round",
        "0 MetaMessage('set_tempo', tempo=500000, time=0)",
        "0 MetaMessage('time_signature', numerator=4, denominator=4, clocks_per_click=1, notated_32nd_notes_per_beat=96, time=0)",
        "0 MetaMessage('track_name', name='Round', time=0)",
        "480 control_change channel=0 control=7 value=100 time=0",
        "720 control_change channel=0 control=7 value=90 time=0",
        "960 note_on channel=0 note=60 velocity=100 time=0",
        "1440 note_off channel=0 note=60 velocity=0 time=0",
        "1920 note_on channel=0 note=62 velocity=100 time=0",
        "2400 note_off channel=0 note=62 velocity=0 time=0",
        "2400 MetaMessage('end_of_track', time=0)",
    };
    EXPECT_EQ (writeAndRead (clip, 120.0, 4, 4).joinIntoString ("\n"), expected.joinIntoString ("\n"));
}

/** The clip as tests/midi/check_clip_files.py reads it: every number exactly. */
juce::String clipDescription (const MidiClip& clip, double tempo, int numerator, int denominator)
{
    const auto number = [] (double value)
    {
        char text[40];
        std::snprintf (text, sizeof (text), "%.17g", value);
        return juce::String (text);
    };
    juce::String out;
    out << "tempo " << number (tempo) << "\nsignature " << numerator << " " << denominator << "\nname "
        << (clip.name.isEmpty() ? juce::String ("-") : juce::String::toHexString (clip.name.toRawUTF8(), (int) clip.name.getNumBytesAsUTF8(), 0))
        << "\nlength " << number (clip.length) << "\n";
    for (const auto& n : clip.notes)
        out << "note " << number (n.start) << " " << number (n.length) << " " << n.note << " " << n.velocity << " "
            << n.releaseVelocity << " " << n.channel << "\n";
    for (const auto& e : clip.events)
        out << "event " << number (e.time) << " " << e.kind << " " << e.channel << " " << e.number << " " << e.value << "\n";
    return out;
}

TEST_F (ClipFileTest, RandomClipsAsMidoReadsThemFollowTheRules)
{
    // The files of random clips, read by mido and compared with what a script works out from
    // the clips alone: colliding ticks, keys struck again while sounding, clamped values, every
    // kind of event, long deltas.
    juce::Random random (4409);
    constexpr int clips = 60;
    for (int i = 0; i < clips; ++i)
    {
        const auto clip = randomClipForFile (random, random.nextInt (60), random.nextInt (30));
        const double tempo = random.nextBool() ? 0.0 : 20.0 + random.nextDouble() * 280.0;
        const int numerator = random.nextInt ({ 0, 20 }), denominator = random.nextInt ({ 0, 33 });
        const auto name = "clip" + juce::String (i).paddedLeft ('0', 3);
        const auto bytes = ex::clipFileBytes (clip, tempo, numerator, denominator);
        ASSERT_TRUE (folder.getChildFile (name + ".mid").replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (folder.getChildFile (name + ".clip").replaceWithText (clipDescription (clip, tempo, numerator, denominator)));
    }
    const auto run = miditest::runMidiScript ("check_clip_files.py", { folder.getFullPathName().toStdString() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.output, "checked " + std::to_string (clips) + "\n");
}

TEST_F (ClipFileTest, TempoAndTimeSignatureBytes)
{
    struct Case
    {
        double tempo;
        int numerator, denominator;
        const char* tempoLine;
        const char* signatureLine;
    };
    const Case cases[] = {
        { 0.0, 4, 4, "set_tempo', tempo=500000", "numerator=4, denominator=4" },
        { 120.0, 0, 0, "set_tempo', tempo=500000", "numerator=1, denominator=1" },
        { 90.0, 3, 5, "set_tempo', tempo=666667", "numerator=3, denominator=8" },
        { 140.0, 7, 16, "set_tempo', tempo=428571", "numerator=7, denominator=16" },
    };
    for (const auto& c : cases)
    {
        MidiClip clip; // no name: no track-name event; no notes: end of track at 0
        const auto file = folder.getChildFile ("nameless.mid");
        const auto bytes = ex::clipFileBytes (clip, c.tempo, c.numerator, c.denominator);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        juce::StringArray lines;
        for (const auto& line : miditest::readWithMido (file.getFullPathName().toStdString()))
            lines.add (line);
        ASSERT_EQ (lines.size(), 5) << lines.joinIntoString ("\n");
        EXPECT_EQ (lines[1], "track 0 -");
        EXPECT_TRUE (lines[2].contains (c.tempoLine)) << lines[2];
        EXPECT_TRUE (lines[3].contains (c.signatureLine)) << lines[3];
        EXPECT_EQ (lines[4], "0 MetaMessage('end_of_track', time=0)");
    }
}

TEST (ClipFileName, PresetPartsAndUnsafeNames)
{
    struct Case
    {
        const char* preset;
        const char* clip;
        const char* expected;
    };
    const Case cases[] = {
        { "", "BD", "BD.mid" },
        { "  ", "Rhythm", "Rhythm.mid" },
        { "Factory/Deep House", "Melodic A", "Deep House - Melodic A.mid" },
        { "User/a/b/ Night ", "Chord", "Night - Chord.mid" },
        { "", "../../etc/passwd", "" },
        { "", "..", "" },
        { "", "a/b", "ab.mid" },
        { "", "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ex::clipFileName (c.preset, c.clip), juce::String (c.expected)) << c.preset << " | " << c.clip;

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("clips");
    EXPECT_FALSE (ex::clipFileIn (folder, "", "..").has_value());
    const auto file = ex::clipFileIn (folder, "P", "x");
    ASSERT_TRUE (file.has_value());
    EXPECT_EQ (file->getParentDirectory(), folder);
}

TEST_F (ClipFileTest, AFailedWriteIsReportedAndLeavesNoFile)
{
    MidiClip clip;
    clip.name = "..";
    EXPECT_TRUE (ex::writeClipFile (folder, "", clip, 120.0, 4, 4).failed());

    clip.name = "Chord";
    const auto blocked = folder.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    EXPECT_TRUE (ex::writeClipFile (blocked, "", clip, 120.0, 4, 4).failed());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}
} // namespace
