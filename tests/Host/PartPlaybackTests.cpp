// The melodic and chord parts and the automation lanes played through the built plug-in. Offsets
// are worked out from the step arithmetic at 48 kHz and 120 bpm: a sixteenth-note step is
// 48000 x 60 / 120 / 4 = 6000 samples.
//
// Every lane's THRESHOLD and PULSES are 0 here, so each lane plays its steps as written.

#include "PlaybackFixture.h"

namespace ostrel::hosttests
{
namespace
{
constexpr int on1 = 0x90, off1 = 0x80;   // channel 1: melodic device A
constexpr int on3 = 0x92, off3 = 0x82;   // channel 3: the chord part
constexpr int on10 = 0x99;               // channel 10: the drums

const std::string rootValues = "baseAccent=\"100\" outputMode=\"0\" channelA=\"1\" channelB=\"2\"";

/** 16 melodic steps, all rests except those given (step -> attributes). */
std::string melodicSteps (const std::map<int, std::string>& steps)
{
    std::string side;
    for (int step = 0; step < 16; ++step)
    {
        const auto found = steps.find (step);
        side += found != steps.end() ? "<step " + found->second + "/>" : "<step mute=\"1\"/>";
    }
    return "<melodic><pattern rootKey=\"0\">" + side + "</pattern><antiPattern rootKey=\"0\">" + side
         + "</antiPattern></melodic>";
}

/** 16 chord steps, all rests except those given. */
std::string chordSteps (const std::map<int, std::string>& steps)
{
    std::string pattern;
    for (int step = 0; step < 16; ++step)
    {
        const auto found = steps.find (step);
        pattern += found != steps.end() ? "<step " + found->second + "/>" : "<step mute=\"1\"/>";
    }
    return "<chord><pattern rootKey=\"0\" steps=\"16\">" + pattern + "</pattern></chord>";
}

class PartPlaybackTest : public PlaybackTest
{
protected:
    /** Runs a stopped transport for a number of samples, after `before` samples of playing. */
    std::vector<Note> playStopped (std::int64_t before, std::int64_t samples)
    {
        testhost::TransportSpec spec;
        spec.tempo = 120.0;
        spec.playing = false;
        spec.beats = (double) before / 24000.0;
        auto transport = testhost::makeTransport (spec);
        std::vector<Note> notes;
        for (std::int64_t done = 0; done < samples; done += blockSize)
        {
            const auto count = (std::uint32_t) std::min<std::int64_t> (blockSize, samples - done);
            EXPECT_TRUE (process (count, &transport));
            const auto& output = host.output();
            for (std::uint32_t i = 0; i < output.size(); ++i)
                if (const auto* midi = output.getAs<clap::EventMidi> (i, clap::eventMidi))
                    notes.push_back ({ before + done + midi->header.time, midi->data[0], midi->data[1], midi->data[2] });
        }
        return notes;
    }

    static std::vector<Note> onChannel (const std::vector<Note>& notes, int channel)
    {
        std::vector<Note> out;
        for (const auto& n : notes)
            if ((n.status & 0x0f) == channel - 1)
                out.push_back (n);
        return out;
    }
};
} // namespace

TEST_F (PartPlaybackTest, MelodicTieRatchetGlideAndTransposeLandOnTheirSamples)
{
    // "NOTE:TRANSPOSE" index 24 is +12. Key k in octave 1 sounds k + 12 + 24 + 12.
    auto params = writtenLanes();
    params.push_back ({ "NOTE:TRANSPOSE", "24" });
    const auto melodic = melodicSteps ({
        { 0, "key=\"0\" octave=\"1\" slide=\"1\"" }, // slides into the same note: a tie
        { 1, "key=\"0\" octave=\"1\"" },
        { 4, "key=\"2\" octave=\"1\" ratchet=\"1\"" },
        { 8, "key=\"4\" octave=\"1\" slide=\"1\"" }, // slides into another note: a glide
        { 9, "key=\"7\" octave=\"1\"" },
    });
    ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, {}) + melodic, params, rootValues));
    const auto notes = onChannel (play (0.0, 60000), 1);

    const std::vector<Note> expected {
        // Tie: one note over steps 0 and 1; its last step rings for the 50 % gate: 6000 + 3000.
        { 0, on1, 48, 80 }, { 9000, off1, 48, 0 },
        // Ratchet at step 4 (24000): released one sample before 24000 + 1500 and struck one after.
        { 24000, on1, 50, 80 }, { 25499, off1, 50, 0 }, { 25501, on1, 50, 80 }, { 27000, off1, 50, 0 },
        // Glide at step 8 (48000): 1.002 steps, overlapping the next note by 12 samples.
        { 48000, on1, 52, 80 }, { 54000, on1, 55, 80 }, { 54012, off1, 52, 0 }, { 57000, off1, 55, 0 },
    };
    EXPECT_EQ (notes, expected);
}

TEST_F (PartPlaybackTest, ChordBlockStrikesOnceAndEndsAtItsGate)
{
    // Key 0 in octave 3 with no transposition: root 60 - 36 + 36 = 60; a head and three holds at
    // "CHORD:LENGTH" 50 end after 3 + 0.95 steps = 23700 samples.
    const auto chord = chordSteps ({ { 0, "key=\"0\" octave=\"3\" intervals=\"4,7\"" }, { 1, "hold=\"1\"" },
                                     { 2, "hold=\"1\"" }, { 3, "hold=\"1\"" } });
    ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, {}) + chord, writtenLanes(), rootValues));
    const auto notes = onChannel (play (0.0, 30000), 3);

    const std::vector<Note> expected { { 0, on3, 60, 80 },    { 0, on3, 64, 80 },    { 0, on3, 67, 80 },
                                       { 23700, off3, 60, 0 }, { 23700, off3, 64, 0 }, { 23700, off3, 67, 0 } };
    EXPECT_EQ (notes, expected);
}

TEST_F (PartPlaybackTest, ChordNotesAreReleasedWhenTheTransportStops)
{
    const auto chord = chordSteps ({ { 0, "key=\"0\" octave=\"3\" intervals=\"4,7\"" }, { 1, "hold=\"1\"" },
                                     { 2, "hold=\"1\"" }, { 3, "hold=\"1\"" } });
    ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, {}) + chord, writtenLanes(), rootValues));
    const auto played = onChannel (play (0.0, 12288), 3);
    ASSERT_EQ (played.size(), 3u);

    // The first stopped block (at 12288) ends the sounding chord at its first sample; nothing
    // sounds afterwards.
    const auto stopped = onChannel (playStopped (12288, 30000), 3);
    const std::vector<Note> expected { { 12288, off3, 60, 0 }, { 12288, off3, 64, 0 }, { 12288, off3, 67, 0 } };
    EXPECT_EQ (stopped, expected);
}

TEST_F (PartPlaybackTest, HeldInputChordRevoicesAHoldingChordBlock)
{
    // C major (60, 64, 67) struck at step 0 and held for eight steps; then the host sends two
    // keys, and the input chord 48, 52 takes over the held block at the next block's start.
    std::map<int, std::string> steps { { 0, "key=\"0\" octave=\"3\" intervals=\"4,7\"" } };
    for (int step = 1; step < 8; ++step)
        steps[step] = "hold=\"1\"";
    ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, {}) + chordSteps (steps), writtenLanes(), rootValues));
    ASSERT_EQ (onChannel (play (0.0, 12288), 3).size(), 3u);

    host.input().push (testhost::noteEvent (clap::eventNoteOn, 0, 48, 0, 0.8));
    host.input().push (testhost::noteEvent (clap::eventNoteOn, 0, 52, 0, 0.8));
    const auto after = onChannel (play (12288.0 / 24000.0, 512), 3);

    // Times count from the start of that block (12288).
    std::vector<Note> ons, offs;
    for (const auto& n : after)
        (n.isOn() ? ons : offs).push_back (n);
    const std::vector<Note> expectedOns { { 0, on3, 48, 80 }, { 0, on3, 52, 80 } };
    EXPECT_EQ (ons, expectedOns);
    const std::vector<Note> expectedOffs { { 0, off3, 60, 0 }, { 0, off3, 64, 0 }, { 0, off3, 67, 0 } };
    auto sortedOffs = offs;
    std::sort (sortedOffs.begin(), sortedOffs.end(), [] (const Note& a, const Note& b) { return a.key < b.key; });
    EXPECT_EQ (sortedOffs, expectedOffs);
}

TEST_F (PartPlaybackTest, ThePartsOfOneBoundaryComeOutChordMelodicRhythm)
{
    const auto melodic = melodicSteps ({ { 0, "key=\"0\" octave=\"1\"" } });
    const auto chord = chordSteps ({ { 0, "key=\"0\" octave=\"3\" intervals=\"4,7\"" } });
    ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, { { 0, 36, "", { { 0, "trig=\"1\"" } } } }) + melodic + chord,
                                        writtenLanes(), rootValues));
    const auto ons = onsOf (play (0.0, 512));

    const std::vector<Note> expected { { 0, on3, 60, 80 }, { 0, on3, 64, 80 }, { 0, on3, 67, 80 },
                                       { 0, on1, 36, 80 }, { 0, on10, 36, 90 } };
    EXPECT_EQ (ons, expected);
}

TEST_F (PartPlaybackTest, AutomationLanesSendTheirExactBytesProgramChangesFirst)
{
    // Four lanes on channel 2 that never fire, so each sends its BASELINE:
    //  1 NRPN 300 (= 2 x 128 + 44), 25 % of 0..16383: 4095.75 -> 4096 = 32 x 128 + 0, all four
    //    controllers at every step;
    //  2 14-bit pair on 1 + 128 x 33, 50 %: 8191.5 -> 8192 = 64 x 128 + 0, once;
    //  3 pitch bend, 100 %: 16383 = 127 x 128 + 127, once;
    //  4 program change, 10 % of 0..127: floor(12.7) = 12, before everything else.
    auto params = writtenLanes();
    for (const auto& [id, value] : Params { { "AUTOMAT1:BASELINE", "25" }, { "AUTOMAT2:BASELINE", "50" },
                                             { "AUTOMAT3:BASELINE", "100" }, { "AUTOMAT4:BASELINE", "10" } })
        params.push_back ({ id, value });
    const std::string lanes
        = "<automations>"
          "<automation:automat1 type=\"3\" number=\"300\" channel=\"2\" min=\"0\" max=\"16383\" rangeMin=\"0\" rangeMax=\"100\" sequencer=\"0\"/>"
          "<automation:automat2 type=\"2\" number=\"4225\" channel=\"2\" min=\"0\" max=\"16383\" rangeMin=\"0\" rangeMax=\"100\" sequencer=\"0\"/>"
          "<automation:automat3 type=\"6\" number=\"0\" channel=\"2\" min=\"0\" max=\"16383\" rangeMin=\"0\" rangeMax=\"100\" sequencer=\"0\"/>"
          "<automation:automat4 type=\"4\" number=\"0\" channel=\"2\" min=\"0\" max=\"127\" rangeMin=\"0\" rangeMax=\"100\" sequencer=\"0\"/>"
          "</automations>";
    const auto melodic = melodicSteps ({ { 0, "key=\"0\" octave=\"1\"" }, { 1, "key=\"0\" octave=\"1\"" } });
    ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, {}) + melodic + lanes, params, rootValues));
    const auto messages = onChannel (play (0.0, 12000), 2);

    const std::vector<Note> expected {
        { 0, 0xc1, 12, 0 },
        { 0, 0xb1, 99, 2 },    { 0, 0xb1, 98, 44 },    { 0, 0xb1, 6, 32 },    { 0, 0xb1, 38, 0 },
        { 0, 0xb1, 1, 64 },    { 0, 0xb1, 33, 0 },
        { 0, 0xe1, 127, 127 },
        { 6000, 0xb1, 99, 2 }, { 6000, 0xb1, 98, 44 }, { 6000, 0xb1, 6, 32 }, { 6000, 0xb1, 38, 0 },
    };
    EXPECT_EQ (messages, expected);
}
} // namespace ostrel::hosttests
