#include "RhythmStageTestSupport.h"

#include "support/AllocationCounter.h"

#include <cmath>
#include <limits>
#include <random>

using namespace rhythmtest;

TEST (RhythmStageRealTime, ProcessNeitherAllocatesNorFrees)
{
    for (int blockLength : { 64, 512 })
    {
        Rig rig;
        makeBusiest (rig);
        auto demo = std::make_unique<DemoSound>();
        rig.demo = demo.get();
        rig.demoOn = true;
        rig.midi.ensureSize (1 << 20);

        int notesPlayed = 0;
        allocationCounter::arm();
        for (int block = 0; block < 2 * 16 * samplesPerStep / blockLength; ++block)
        {
            if (block % 50 == 0)
                rig.stage->requestAudition (block % rhythmVoiceCount);
            rig.processOnly (blockLength);
            Service::processScheduledNoteStates (rig.notes, rig.chordFlags, rig.midi, blockLength, rig.visual);
            notesPlayed += rig.midi.getNumEvents();
            rig.midi.clear();
            rig.sampleCounter += blockLength;
        }
        EXPECT_EQ (allocationCounter::disarm(), 0) << "block " << blockLength;
        EXPECT_GT (notesPlayed, 1000) << "the busy pattern really played";
    }
}

TEST (RhythmStageRealTime, HostileSnapshotsGiveOnlyValidMidiInsideTheBlock)
{
    std::mt19937 random (20240611);
    auto pick = [&random] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };
    auto chance = [&random] (int percent) { return std::uniform_int_distribution<int> (0, 99) (random) < percent; };
    auto anyInt = [&] (int low, int high)
    {
        // Mostly a plausible range, sometimes the ends of int.
        if (chance (3))
            return chance (50) ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
        return pick (low, high);
    };
    const float floats[] = { 50.0f, 75.0f, 0.0f, -30.0f, 1.0e30f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), 33.3f };

    Rig rig;
    auto demo = std::make_unique<DemoSound>();
    demo->prepare (sampleRate);
    juce::AudioBuffer<float> audio (2, 64);
    rig.demo = demo.get();
    rig.midi.ensureSize (1 << 20);

    long notes = 0;
    // Per channel and key: is the host's note held? Every note-on must find it free and every
    // note-off must find it held, or the host is left with a stuck or doubled note.
    std::array<std::array<bool, 128>, 16> held {};
    for (int round = 0; round < 150; ++round)
    {
        auto& s = rig.snap();
        s.rhythmStepCount = anyInt (-5, 200);
        s.rhythmSwing = floats[pick (0, 7)];
        s.rhythmSwingGrid = anyInt (-2, 5);
        s.rhythmChannel = anyInt (-3, 20);
        s.humanizeAmount = anyInt (-50, 300);
        s.stepsZoom = anyInt (-150, 150);
        s.trigSeed = anyInt (-1000, 1000);

        for (int v = 0; v < rhythmVoiceCount; ++v)
        {
            auto& voice = rig.voice (v);
            voice.note = anyInt (-5, 140);
            voice.channel = anyInt (-3, 20);
            voice.velocityLow = anyInt (-50, 300);
            voice.velocityHigh = anyInt (-50, 300);
            voice.stepCount = anyInt (-5, 200);
            voice.swing = anyInt (-10, 200);
            voice.nudge = anyInt (-100, 100);
            voice.genSeed = random();
            voice.hidden = chance (5);
            voice.muted = chance (5);
            for (auto& lane : voice.deviation)
            {
                lane.pass = { anyInt (-5, 20), anyInt (-5, 20), anyInt (-5, 20), anyInt (-200, 200), anyInt (-50, 200),
                              anyInt (-200, 200) };
                for (auto& value : lane.values)
                    value = pick (-10, 120);
            }
            for (auto& step : voice.steps)
            {
                step.trig = chance (50) ? 1 : anyInt (-2, 2);
                step.accent = chance (30);
                step.ratchet = chance (30);
                step.humanize = anyInt (-10, 200);
                step.micro = anyInt (-1000, 1000);
                step.note = anyInt (-5, 200);
                step.vel = anyInt (-10, 300);
                step.len = anyInt (-10, 20000);
                step.chord = ((std::uint64_t) random() << 32) | random();
                step.prob = anyInt (-10, 120);
                step.cnd = anyInt (-2, 12);
                step.ratA = anyInt (-2, 10);
                step.ratB = anyInt (-2, 10);
            }
            rig.routing[(size_t) v] = { anyInt (-3, 20), anyInt (-5, 200), anyInt (-20, 20) };
            rig.order[(size_t) v] = anyInt (-5, 30);
        }
        rig.visibleCount = anyInt (-3, 30);
        rig.emitMask = chance (50) ? allEmitBits : ((std::uint64_t) random() << 32 | random());
        rig.demoOn = chance (70);
        rig.bondClocked = chance (20);
        rig.mute = chance (10) ? floats[pick (0, 7)] : 0.0f;
        rig.s = chance (10) ? pick (1, 7) : pick (8, 30000);
        rig.contextShift = chance (20) ? pick (-100000, 100000) : 0;
        if (chance (3))
            rig.contextShift = std::numeric_limits<std::int64_t>::max() / 2;
        if (chance (40))
        {
            const StepContext hostile { 0, anyInt (-2, 300), anyInt (-50, 200), anyInt (-2, 300), 0, anyInt (-5, 1000) };
            rig.adjustContext = [hostile] (StepContext& c)
            {
                c.step = hostile.step;
                c.skipped = hostile.skipped;
                c.played = hostile.played;
                c.pass = hostile.pass;
            };
        }
        else
        {
            rig.adjustContext = nullptr;
        }

        for (int block = 0; block < 60; ++block)
        {
            const int n = chance (5) ? pick (0, 1) : pick (1, 4096);
            if (chance (20))
                rig.stage->requestAudition (pick (-3, 25));
            if (chance (2))
                rig.stage->resetForTransport();

            rig.processOnly (n);
            Service::processScheduledNoteStates (rig.notes, rig.chordFlags, rig.midi, n, rig.visual);

            for (const auto metadata : rig.midi)
            {
                ASSERT_EQ (metadata.numBytes, 3);
                ASSERT_GE (metadata.samplePosition, 0);
                ASSERT_LT (metadata.samplePosition, std::max (n, 1));
                const auto* d = metadata.data;
                ASSERT_TRUE ((d[0] & 0xf0) == 0x80 || (d[0] & 0xf0) == 0x90) << std::hex << (int) d[0];
                ASSERT_LT (d[1], 128);
                ASSERT_LT (d[2], 128);
                auto& key = held[(size_t) (d[0] & 0x0f)][(size_t) d[1]];
                if ((d[0] & 0xf0) == 0x90)
                {
                    ASSERT_GE (d[2], 1);
                    ASSERT_FALSE (key) << "note-on of a held key, round " << round << " block " << block;
                    key = true;
                    ++notes;
                }
                else
                {
                    ASSERT_TRUE (key) << "note-off of a free key, round " << round << " block " << block;
                    key = false;
                }
            }
            rig.midi.clear();

            // What the audio thread leaves for the message thread stays in range.
            for (auto& channel : rig.notes)
                for (auto& state : channel)
                    if (state.isSounding())
                    {
                        ASSERT_GE (state.channel, 1);
                        ASSERT_LE (state.channel, 16);
                        ASSERT_GE (state.velocity, 1);
                        ASSERT_LE (state.velocity, 127);
                    }
            for (int v = 0; v < rhythmVoiceCount; ++v)
                ASSERT_LT (rig.stage->currentStep (v), patternStepCapacity);

            // The demo sound renders and empties its queue once per block.
            ASSERT_LE (demo->queuedEventCount(), DemoSound::eventCapacity);
            audio.clear();
            demo->renderBlock (audio, { 120.0, true });
            rig.sampleCounter += n;
        }
    }
    EXPECT_GT (notes, 0);
}
