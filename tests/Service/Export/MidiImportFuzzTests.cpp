// Outside input: MIDI files that are cut short, carry wrong chunk lengths, running status,
// absurd tempos, times and lengths, or 10,000 tracks. Reading and analysing them never fails
// badly: either a clear error and no track, or tracks whose analyses stay inside the grid.

#include "Service/Export/MidiImport.h"

#include "MidoReader.h"

#include <gtest/gtest.h>

namespace
{
namespace mi = Service::MidiImport;
using Bytes = std::vector<std::uint8_t>;

void put32 (Bytes& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back ((std::uint8_t) (value >> shift));
}

Bytes header (int format, int tracks, int division)
{
    Bytes bytes { 'M', 'T', 'h', 'd' };
    put32 (bytes, 6);
    bytes.push_back (0);
    bytes.push_back ((std::uint8_t) format);
    bytes.push_back ((std::uint8_t) (tracks >> 8));
    bytes.push_back ((std::uint8_t) tracks);
    bytes.push_back ((std::uint8_t) (division >> 8));
    bytes.push_back ((std::uint8_t) division);
    return bytes;
}

void addTrack (Bytes& file, const Bytes& events)
{
    file.insert (file.end(), { 'M', 'T', 'r', 'k' });
    put32 (file, (std::uint32_t) events.size());
    file.insert (file.end(), events.begin(), events.end());
}

/** Notes in running status (one status byte, then data pairs), an absurd tempo and a huge gap. */
Bytes runningStatusFile()
{
    auto file = header (0, 1, 96);
    addTrack (file, { 0, 0xff, 0x51, 3, 0, 0, 1,            // 1 microsecond a quarter note
                      0, 0x99, 36, 100, 24, 36, 0,           // note-on, then note-on velocity 0, running
                      0, 38, 90, 0x8f, 0xff, 0xff, 0x7f, 38, 0, // a gap of 2^25 - 1 ticks
                      0, 0xff, 0x2f, 0 });
    return file;
}

mi::Plan readAndAnalyse (const Bytes& bytes)
{
    auto plan = mi::readBytes (bytes.data(), bytes.size(), "fuzz.mid");
    if (plan.error.isEmpty())
    {
        mi::classifyTracks (plan);
        mi::RhythmGrid rhythm;
        for (auto& entry : plan.entries)
        {
            for (int target = mi::Skip; target <= mi::Chord; ++target)
            {
                entry.target = target;
                mi::analyseWith (mi::gridFor (1.0, plan.numerator, plan.denominator, 100),
                                 mi::gridFor (0.0625, plan.numerator, plan.denominator, 100), rhythm, plan);
                EXPECT_FALSE (entry.summary.isEmpty());
                EXPECT_LE (entry.melodic.steps, 128);
                EXPECT_LE (entry.rhythm.steps, 128);
                EXPECT_LE (entry.chord.steps, 128);
            }
        }
    }
    return plan;
}

TEST (MidiImportFuzz, RunningStatusAbsurdTempoAndTimes)
{
    const auto plan = readAndAnalyse (runningStatusFile());
    ASSERT_TRUE (plan.error.isEmpty()) << plan.error;
    EXPECT_DOUBLE_EQ (plan.bpm, 60.0e6);
    ASSERT_EQ (plan.tracks.size(), 1u);
    ASSERT_EQ (plan.tracks[0].notes.size(), 2u);
    EXPECT_DOUBLE_EQ (plan.tracks[0].notes[0].length, 0.25); // ended by the running-status velocity 0
    // The second note lasts 33,554,431 ticks and ends at 349,525.5 quarter notes: 87,382 bars of 4/4.
    EXPECT_DOUBLE_EQ (plan.tracks[0].notes[1].length, 33554431.0 / 96.0);
    EXPECT_DOUBLE_EQ (plan.tracks[0].length, 349528.0);
}

TEST (MidiImportFuzz, TrackNamesThatAreNotUtf8)
{
    // A name cut inside a two-byte character, and a Latin-1 name.
    for (const Bytes& name : { Bytes { 'B', 'a', 's', 0xc3 }, Bytes { 'C', 'a', 'f', 0xe9 } })
    {
        auto file = header (0, 1, 96);
        Bytes events { 0, 0xff, 0x03, (std::uint8_t) name.size() };
        events.insert (events.end(), name.begin(), name.end());
        events.insert (events.end(), { 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xff, 0x2f, 0 });
        addTrack (file, events);
        auto plan = mi::readBytes (file.data(), file.size(), "name.mid");
        ASSERT_TRUE (plan.error.isEmpty()) << plan.error;
        mi::classifyTracks (plan);
        ASSERT_EQ (plan.entries.size(), 1u);
        EXPECT_EQ (plan.entries[0].name.length(), 4);
        EXPECT_TRUE (plan.entries[0].name.startsWith (name[0] == 'B' ? "Bas" : "Caf"));
    }
}

TEST (MidiImportFuzz, TenThousandTracks)
{
    constexpr int tracks = 10000;
    auto file = header (1, tracks, 480);
    for (int t = 0; t < tracks; ++t)
        addTrack (file, { 0, 0x90, (std::uint8_t) (36 + t % 40), 100, 0x83, 0x60, 0x80, (std::uint8_t) (36 + t % 40), 0, 0,
                          0xff, 0x2f, 0 });
    const auto plan = mi::readBytes (file.data(), file.size(), "many.mid");
    ASSERT_TRUE (plan.error.isEmpty()) << plan.error;
    EXPECT_EQ (plan.fileTrackCount, tracks);
    EXPECT_EQ ((int) plan.tracks.size(), tracks);

    // Announcing 10,000 tracks and holding one is refused as a whole.
    auto cut = header (1, tracks, 480);
    addTrack (cut, { 0, 0x90, 60, 100, 10, 0x80, 60, 0, 0, 0xff, 0x2f, 0 });
    EXPECT_EQ (mi::readBytes (cut.data(), cut.size(), "cut.mid").error, "Not a Standard MIDI File: cut.mid");
}

TEST (MidiImportFuzz, DamagedFilesGiveAnErrorOrSaneTracks)
{
    // Seeds: the running-status file and the files mido writes.
    std::vector<Bytes> seeds { runningStatusFile() };
    const auto folder = juce::File::createTempFile ("midi-fuzz");
    ASSERT_TRUE (folder.createDirectory());
    const auto run = miditest::runMidiScript ("write_fixtures.py", { folder.getFullPathName().toStdString() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    for (const char* name : { "drums.mid", "bass.mid", "song.mid" })
    {
        juce::MemoryBlock block;
        ASSERT_TRUE (folder.getChildFile (name).loadFileAsData (block));
        seeds.emplace_back ((const std::uint8_t*) block.getData(), (const std::uint8_t*) block.getData() + block.getSize());
    }
    folder.deleteRecursively();

    juce::Random random (20261214);
    int errors = 0, read = 0;
    for (int round = 0; round < 3000; ++round)
    {
        auto bytes = seeds[(size_t) random.nextInt ((int) seeds.size())];
        switch (random.nextInt (5))
        {
            case 0: // cut short
                bytes.resize ((size_t) random.nextInt ((int) bytes.size()));
                break;
            case 1: // a wrong chunk length
            {
                const size_t at = bytes.size() > 22 ? 18 : 4;
                if (bytes.size() > at + 4)
                    bytes[at + (size_t) random.nextInt (4)] = (std::uint8_t) random.nextInt (256);
                break;
            }
            case 2: // bytes changed anywhere
                for (int i = 0; i < 1 + random.nextInt (8) && ! bytes.empty(); ++i)
                    bytes[(size_t) random.nextInt ((int) bytes.size())] = (std::uint8_t) random.nextInt (256);
                break;
            case 3: // a meta event's length or a time made absurd
                for (size_t i = 0; i + 3 < bytes.size(); ++i)
                    if (bytes[i] == 0xff && random.nextBool())
                        bytes[i + 2] = (std::uint8_t) random.nextInt (256);
                break;
            default: // bytes inserted, such as stray status bytes
                for (int i = 0; i < 1 + random.nextInt (4); ++i)
                    bytes.insert (bytes.begin() + random.nextInt ((int) bytes.size() + 1), (std::uint8_t) random.nextInt (256));
                break;
        }

        const auto plan = readAndAnalyse (bytes);
        if (plan.error.isNotEmpty())
        {
            ++errors;
            EXPECT_TRUE (plan.tracks.empty() || plan.error == "The file has no notes" || plan.error.startsWith ("SMPTE"))
                << plan.error;
        }
        else
        {
            ++read;
            EXPECT_FALSE (plan.tracks.empty());
            EXPECT_TRUE (std::isfinite (plan.bpm) && plan.bpm > 0.0);
            EXPECT_GE (plan.numerator, 1);
            EXPECT_GE (plan.denominator, 1);
        }
    }
    // Both outcomes occur, so the mutations reach past the header.
    EXPECT_GT (errors, 0);
    EXPECT_GT (read, 0);
}
} // namespace
