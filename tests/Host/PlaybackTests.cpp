// The rhythm part played through the built plug-in as a host drives it: a saved state with a
// drum pattern is loaded, the host transport runs at 48 kHz and 120 bpm, and every note the
// plug-in sends is checked against the sample the step arithmetic puts it on.
//
// At 48 kHz and 120 bpm a sixteenth-note step lasts 48000 x 60 / 120 / 4 = 6000 samples; the
// default note length is half a step, 3000 samples; a ratchet's second strike comes an eighth of a
// step, 750 samples, after the first.

#include "PlaybackFixture.h"

namespace ostrel::hosttests
{
namespace
{
constexpr int drumNoteOn = 0x99;  // note-on, channel 10
constexpr int off10 = 0x89; // note-off, channel 10
} // namespace

TEST_F (PlaybackTest, HitsLandOnTheirStepsSampleExactAcrossBlocksAndPasses)
{
    // Steps 0, 4 and 9 of a 16-step pattern; the pattern repeats after 16 x 6000 = 96000 samples.
    ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, { { 0, 36, "", { { 0, "trig=\"1\"" }, { 4, "trig=\"1\"" }, { 9, "trig=\"1\"" } } } })));
    const auto notes = play (0.0, 100000);

    const std::vector<Note> expected {
        { 0, drumNoteOn, 36, 90 },     { 3000, off10, 36, 0 },  { 24000, drumNoteOn, 36, 90 }, { 27000, off10, 36, 0 },
        { 54000, drumNoteOn, 36, 90 }, { 57000, off10, 36, 0 }, { 96000, drumNoteOn, 36, 90 }, { 99000, off10, 36, 0 },
    };
    EXPECT_EQ (notes, expected);
}

TEST_F (PlaybackTest, ALoadedStatePlaysFromTheFirstBlock)
{
    // A host restores a state and starts playing at once: the main loop does not turn between the
    // load and the first block, so the plug-in's timer has not run. Step 0 sounds at sample 0 and
    // ends half a step (3000 samples) later; step 2 at 2 x 6000 = 12000.
    ASSERT_TRUE (createAndInit());
    ASSERT_NO_FATAL_FAILURE (loadStateWith (host, rhythmXml (16, { { 0, 37, "", { { 0, "trig=\"1\"" }, { 2, "trig=\"1\"" } } } })));
    ASSERT_TRUE (host.activate (rate, 1, 4096));
    ASSERT_TRUE (host.startProcessing());
    const auto notes = play (0.0, 16000);

    const std::vector<Note> expected {
        { 0, drumNoteOn, 37, 90 }, { 3000, off10, 37, 0 }, { 12000, drumNoteOn, 37, 90 }, { 15000, off10, 37, 0 },
    };
    EXPECT_EQ (notes, expected);
}

TEST_F (PlaybackTest, FirstBoundaryInsideABlockPlaysTheStepInProgress)
{
    // Starting at 1.999 quarters: the position in steps is 7.996, so the next boundary is
    // 0.004 x 6000 = 24 samples in and plays step 7, the step in progress; step 8 follows 6000
    // samples later.
    ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, { { 0, 40, "", { { 7, "trig=\"1\"" }, { 8, "trig=\"1\"" } } } })));
    const auto ons = onsOf (play (1.999, 12000));

    const std::vector<Note> expected { { 24, drumNoteOn, 40, 90 }, { 6024, drumNoteOn, 40, 90 } };
    EXPECT_EQ (ons, expected);
}

TEST_F (PlaybackTest, SwingMovesOddStepsByHalfAStepOnTheSixteenthGrid)
{
    // "RHYTHM:SWING" 75 on grid 1: w = 75 x 2 / 100 - 1 = 0.5 step, so step 1 moves from 6000 to
    // 9000; steps 0 and 2 stay at 0 and 12000.
    ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, { { 0, 38, "", { { 0, "trig=\"1\"" }, { 1, "trig=\"1\"" }, { 2, "trig=\"1\"" } } } }),
                                        { { "RHYTHM:SWING", "75" }, { "RHYTHM:SWING:GRID", "1" } }));
    const auto ons = onsOf (play (0.0, 18000));

    const std::vector<Note> expected { { 0, drumNoteOn, 38, 90 }, { 9000, drumNoteOn, 38, 90 }, { 12000, drumNoteOn, 38, 90 } };
    EXPECT_EQ (ons, expected);
}

TEST_F (PlaybackTest, RatchetStrikesAgainAnEighthOfAStepLaterAtTheHighVelocity)
{
    // Step 4 (sample 24000) with a ratchet: the first note at velLow 90, ended one sample before
    // the second strike at 24000 + 750 = 24750 with velHigh 120, which lasts 3000 samples.
    ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, { { 0, 42, "", { { 4, "trig=\"1\" ratchet=\"1\"" } } } })));
    const auto notes = play (0.0, 30000);

    const std::vector<Note> expected {
        { 24000, drumNoteOn, 42, 90 }, { 24749, off10, 42, 0 }, { 24750, drumNoteOn, 42, 120 }, { 27750, off10, 42, 0 },
    };
    EXPECT_EQ (notes, expected);
}

TEST_F (PlaybackTest, TrigConditionsChooseTheirPasses)
{
    // A 4-step pattern: one pass is 24000 samples. Step 0 with the ratio 1:2 plays in passes 0, 2
    // and 4 (samples 0, 48000, 96000); step 2 with "1ST" only in pass 0 (sample 12000).
    ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (4, { { 0, 36, "", { { 0, "trig=\"1\" ratA=\"1\" ratB=\"2\"" },
                                                                      { 2, "trig=\"1\" cnd=\"7\"" } } } })));
    const auto ons = onsOf (play (0.0, 100000));

    const std::vector<Note> expected {
        { 0, drumNoteOn, 36, 90 }, { 12000, drumNoteOn, 36, 90 }, { 48000, drumNoteOn, 36, 90 }, { 96000, drumNoteOn, 36, 90 },
    };
    EXPECT_EQ (ons, expected);
}

TEST_F (PlaybackTest, EventsSharingASampleKeepTheirOrder)
{
    // Voices 0 and 1 both hit step 0: voice 0's note-on comes first. Voice 0's step lasts a whole
    // step ("len" 100: 6000 samples) and ends at 6000, where voice 1's next hit starts: the part's
    // note-on precedes the scheduled note-off at that sample.
    ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, { { 0, 36, "", { { 0, "trig=\"1\" len=\"100\"" } } },
                                                         { 1, 38, "", { { 0, "trig=\"1\"" }, { 1, "trig=\"1\"" } } } })));
    const auto notes = play (0.0, 7000);

    const std::vector<Note> expected {
        { 0, drumNoteOn, 36, 90 }, { 0, drumNoteOn, 38, 90 }, { 3000, off10, 38, 0 }, { 6000, drumNoteOn, 38, 90 }, { 6000, off10, 36, 0 },
    };
    EXPECT_EQ (notes, expected);
}

TEST_F (PlaybackTest, ProbabilityIsReproducible)
{
    // Every step at 50 %: which steps play is decided by the seeded hash alone (the instance's
    // trig seed, the voice, the pass and the step), so the same state plays the same hits in
    // every instance and every run, and about half of the 64 steps play.
    std::map<int, StepText> steps;
    for (int step = 0; step < 16; ++step)
        steps[step] = "trig=\"1\" prob=\"50\"";
    const auto rhythm = rhythmXml (16, { { 0, 36, "", steps } });

    auto run = [&]
    {
        startWith (rhythm);
        auto ons = onsOf (play (0.0, 6000 * 64));
        host.teardown();
        return ons;
    };

    const auto first = run();
    const auto again = run();

    EXPECT_EQ (first, again);
    EXPECT_GT (first.size(), 12u);
    EXPECT_LT (first.size(), 52u);
}

TEST_F (PlaybackTest, ANoteSoundingAtAStopStillEndsOnTime)
{
    // A note started at step 0 (a whole step long) still sounds when the host stops at sample
    // 1024: its note-off still comes at 6000, and nothing new is played while stopped.
    ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, { { 0, 36, "trig=\"1\"", { { 0, "trig=\"1\" len=\"100\"" } } } })));
    auto notes = play (0.0, 1024);
    ASSERT_EQ (notes.size(), 1u);

    testhost::TransportSpec spec;
    spec.tempo = 120.0;
    spec.beats = 1024.0 / 24000.0;
    spec.playing = false;
    auto stopped = testhost::makeTransport (spec);
    for (int block = 0; block < 20; ++block)
    {
        ASSERT_TRUE (process (blockSize, &stopped));
        const auto& output = host.output();
        for (std::uint32_t i = 0; i < output.size(); ++i)
            if (const auto* midi = output.getAs<clap::EventMidi> (i, clap::eventMidi))
                notes.push_back ({ 1024 + block * (std::int64_t) blockSize + midi->header.time, midi->data[0], midi->data[1], midi->data[2] });
    }

    const std::vector<Note> expected { { 0, drumNoteOn, 36, 90 }, { 6000, off10, 36, 0 } };
    EXPECT_EQ (notes, expected);
}
} // namespace ostrel::hosttests

namespace ostrel::hosttests
{
TEST_F (PlaybackTest, HostAutomationReachesPlaybackWithinATick)
{
    ASSERT_NO_FATAL_FAILURE (startWith (rhythmXml (16, { { 0, 38, "", { { 0, "trig=\"1\"" }, { 1, "trig=\"1\"" } } } })));

    clap::Id swingId = 0;
    bool found = false;
    for (const auto& info : paramInfos())
        if (std::string (info.name) == "Rhythm Swing")
        {
            swingId = info.id;
            found = true;
        }
    ASSERT_TRUE (found);

    // The host moves "RHYTHM:SWING" to 75 in a stopped block; the engine's 60 Hz timer publishes
    // it, and step 1 then plays half a step late: 6000 + 3000. Until the tick has run, a start
    // plays the unswung steps and nothing else; each try ends with a stopped block, which
    // releases what it left sounding.
    testhost::TransportSpec spec;
    spec.playing = false;
    auto stopped = testhost::makeTransport (spec);
    host.input().push (testhost::paramValueEvent (0, swingId, 75.0));
    ASSERT_TRUE (process (blockSize, &stopped));

    const std::vector<Note> unswung { { 0, drumNoteOn, 38, 90 }, { 6000, drumNoteOn, 38, 90 } };
    const std::vector<Note> swung { { 0, drumNoteOn, 38, 90 }, { 9000, drumNoteOn, 38, 90 } };
    std::vector<Note> ons;
    const bool reached = host.runMainLoopUntil ([&]
    {
        ons = onsOf (play (0.0, 12000));
        EXPECT_TRUE (ons == swung || ons == unswung) << "no other outcome, swung or not";
        EXPECT_TRUE (process (blockSize, &stopped));
        return ons != unswung;
    });
    EXPECT_TRUE (reached);
    EXPECT_EQ (ons, swung);
}
} // namespace ostrel::hosttests

namespace ostrel::hosttests
{
TEST_F (PlaybackTest, AProgramChangeSwitchesToTheStoredVariant)
{
    // The live pattern plays note 36; variant slot 1 ("A02") stores one that plays note 40. A
    // program change 1 arrives while the transport stands still: the engine's own timer carries
    // the switch out (no editor is open), and the next start plays the stored pattern.
    const auto live = rhythmXml (16, { { 0, 36, "", { { 0, "trig=\"1\"" } } } });
    const auto stored = rhythmXml (16, { { 0, 40, "", { { 0, "trig=\"1\"" } } } });
    const auto variants = "<variants current=\"A01\"><variant:A02>" + melodicXml (16) + stored + "</variant:A02></variants>";
    ASSERT_NO_FATAL_FAILURE (startWith (variants + live));

    testhost::TransportSpec spec;
    spec.playing = false;
    auto stopped = testhost::makeTransport (spec);
    // The restored state is the host's session as it was; the switch changes it.
    ASSERT_TRUE (process (blockSize, &stopped));
    host.runMainLoop (std::chrono::milliseconds (100));
    EXPECT_EQ (host.counters().markDirty.load(), 0);
    host.input().push (testhost::midiEvent (0, 0xC0, 1));
    ASSERT_TRUE (process (blockSize, &stopped));
    // The engine's timer carries the switch out and publishes the stored pattern; until then a
    // start plays the live one. Each try ends with a stopped block.
    std::vector<Note> ons;
    const bool switched = host.runMainLoopUntil ([&]
    {
        EXPECT_TRUE (process (blockSize, &stopped));
        ons = onsOf (play (0.0, 6000));
        EXPECT_TRUE (process (blockSize, &stopped));
        return ons.size() == 1u && ons[0].key == 40;
    });
    EXPECT_TRUE (switched);
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ (ons[0].key, 40);
    EXPECT_NE (savedXml().find ("current=\"A02\""), std::string::npos);
    host.runMainLoop (std::chrono::milliseconds (100));
    EXPECT_GE (host.counters().markDirty.load(), 1) << "the session changed and the host was not told";
}
} // namespace ostrel::hosttests

//==============================================================================

// A rhythm part written by the rhythm grammar or the trained rhythm model (through
// ostrel-headless, which runs the engine's own generators) and played by the plug-in.

#include "HeadlessRun.h"

namespace ostrel::hosttests
{
namespace
{
class GeneratedRhythmPlayback : public PlaybackTest
{
protected:
    /** Generates a 16-step rhythm part and plays one pass: every plain hit sounds on its step. */
    void playsItsHits (const std::vector<std::string>& arguments)
    {
        // The trained model draws from the clock, and now and then a sparse draw holds fewer
        // plain hits than a groove: such a part is drawn again, so that the pass below always
        // has hits to look for.
        Bytes bytes;
        std::vector<headless::ExpectedHit> expected;
        int patternSteps = 0;
        for (int draw = 0; draw < 20 && expected.size() < 4u; ++draw)
        {
            bytes = headless::generatedState (arguments);
            ASSERT_GT (bytes.size(), 9u) << "ostrel-headless failed";
            patternSteps = 0;
            expected = headless::plainHits (headless::stateXml (bytes), patternSteps);
        }
        ASSERT_EQ (patternSteps, 16);
        ASSERT_GE (expected.size(), 4u) << "the generator writes a groove";

        ASSERT_TRUE (createAndInit());
        MemoryInputStream stream (std::move (bytes));
        ASSERT_TRUE (stateExtension (host).load (host.plugin(), stream.stream()));
        ASSERT_TRUE (host.activate (rate, 1, 4096));
        ASSERT_TRUE (host.startProcessing());

        // One pass of 16 steps of 6000 samples; a micro offset moves a hit by at most half a step.
        const auto ons = onsOf (play (0.0, 16 * 6000));
        for (const auto& hit : expected)
        {
            const auto centre = (std::int64_t) hit.step * 6000;
            const bool found = std::any_of (ons.begin(), ons.end(), [&] (const Note& n)
                                            { return n.key == hit.key && n.sample >= centre - 3000 && n.sample <= centre + 3000; });
            EXPECT_TRUE (found) << "voice " << hit.voice << " step " << hit.step << " key " << hit.key;
        }
        EXPECT_GE (ons.size(), expected.size());
    }
};
} // namespace

TEST_F (GeneratedRhythmPlayback, AGrammarRhythmPartPlaysItsHitsOnTheirSteps)
{
    playsItsHits ({ "generate", "rhythm", "--source", "grammar", "--seed", "20261214" });
}

TEST_F (GeneratedRhythmPlayback, ATrainedRhythmPartPlaysItsHitsOnTheirSteps)
{
    playsItsHits ({ "generate", "rhythm", "--source", "trained", "--style", "all" });
}
} // namespace ostrel::hosttests

namespace ostrel::hosttests
{
TEST (ConcurrentInstances, SeveralInstancesPlayOnTheirOwnThreadsWhileTheMainLoopSwitchesVariantsAndSavesStates)
{
    // A host with several tracks: each instance plays on an audio thread of its own while the
    // main thread runs every instance's loop, saves their states and reloads one, and a program
    // change queues variant "A02" in each while it plays. Every process call stays valid and
    // allocation-free; once the transports stop, every instance carries the switch out.
    constexpr int instanceCount = 4;
    constexpr int blockCount = 400; // after the program change: about two passes of the pattern
    const auto live = rhythmXml (16, { { 0, 36, "", { { 0, "trig=\"1\"" }, { 8, "trig=\"1\"" } } } });
    const auto stored = rhythmXml (16, { { 0, 40, "", { { 0, "trig=\"1\"" } } } });
    const auto variants = "<variants current=\"A01\"><variant:A02>" + melodicXml (16) + stored + "</variant:A02></variants>";

    struct Instance
    {
        testhost::TestHost host;
        AllocationProbe probe;
        std::atomic<bool> reloaded { false }, finished { false };
        std::atomic<int> failures { 0 };
        std::string firstFailure;
        std::thread feeder;
    };
    std::array<Instance, instanceCount> instances;

    for (auto& instance : instances)
    {
        auto& host = instance.host;
        host.setProcessObserver (&instance.probe);
        ASSERT_TRUE (host.load (pluginPath) && host.create (pluginId) && host.init()) << host.lastError();
        ASSERT_NO_FATAL_FAILURE (loadStateWith (host, variants + live));
        ASSERT_TRUE (host.activate (rate, 1, blockSize) && host.startProcessing()) << host.lastError();
    }

    for (auto& instance : instances)
        instance.feeder = std::thread ([&instance]
        {
            testhost::TransportSpec spec;
            spec.tempo = 120.0;
            auto transport = testhost::makeTransport (spec);
            bool queued = false;
            // Plays on until the program change has gone in and the blocks after it have played.
            int blocksAfter = 0;
            for (int block = 0; blocksAfter < blockCount; ++block)
            {
                blocksAfter += queued ? 1 : 0;
                // The program change follows the main thread's reload, which would forget it.
                if (! queued && instance.reloaded.load())
                {
                    instance.host.input().push (testhost::midiEvent (0, 0xC0, 1));
                    queued = true;
                }
                if (auto checked = processChecked (instance.host, instance.probe, blockSize, &transport); ! checked)
                    if (instance.failures++ == 0)
                        instance.firstFailure = "block " + std::to_string (block) + ": " + checked.message();
                std::this_thread::yield();
            }
            instance.finished = true;
        });

    std::vector<std::string> saved (instanceCount);
    for (int round = 0;; ++round)
    {
        bool allFinished = true;
        for (size_t i = 0; i < instances.size(); ++i)
        {
            auto& instance = instances[i];
            instance.host.runMainLoop (std::chrono::milliseconds (1));
            if (round % 8 == (int) i)
                saved[i] = savedXmlOf (instance.host);
            if (! instance.reloaded.load() && ! saved[i].empty())
            {
                EXPECT_TRUE (loadXmlInto (instance.host, saved[i]));
                instance.reloaded = true;
            }
            allFinished = allFinished && instance.finished.load();
        }
        if (allFinished)
            break;
    }

    for (auto& instance : instances)
    {
        instance.feeder.join();
        EXPECT_EQ (instance.failures.load(), 0) << instance.firstFailure;
    }

    // Stopped, each instance's timer carries the queued switch out.
    for (auto& instance : instances)
    {
        testhost::TransportSpec spec;
        spec.playing = false;
        auto stopped = testhost::makeTransport (spec);
        EXPECT_TRUE (instance.host.runMainLoopUntil ([&]
        {
            EXPECT_TRUE (processChecked (instance.host, instance.probe, blockSize, &stopped));
            return savedXmlOf (instance.host).find ("current=\"A02\"") != std::string::npos;
        }));
        instance.host.teardown();
        EXPECT_EQ (instance.host.counters().misuses.load(), 0);
    }
}
} // namespace ostrel::hosttests
