#include "Sequencer/RhythmCacheReader.h"
#include "SequencerTestSupport.h"

#include <cmath>
#include <limits>
#include <random>

using namespace sequencertest;

namespace
{
/** Mostly sensible numbers, sometimes extremes: records that a damaged state could produce. */
struct Chaos
{
    std::mt19937_64 random;

    explicit Chaos (std::uint64_t seed) : random (seed) {}

    int anyInt()
    {
        switch (random() % 8)
        {
            case 0: return std::numeric_limits<int>::min();
            case 1: return std::numeric_limits<int>::max();
            case 2: return (int) (random() % 2000001) - 1000000;
            case 3: return (int) (random() % 257) - 128;
            default: return (int) (random() % 141) - 20;
        }
    }

    int small (int low, int high) { return low + (int) (random() % (std::uint64_t) (high - low + 1)); }

    float anyFloat()
    {
        switch (random() % 6)
        {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return std::numeric_limits<float>::infinity();
            case 2: return -1.0e30f;
            default: return (float) anyInt();
        }
    }

    std::int64_t anyStep()
    {
        switch (random() % 5)
        {
            case 0: return std::numeric_limits<std::int64_t>::max();
            case 1: return -1 - (std::int64_t) (random() % 1000);
            default: return (std::int64_t) (random() % 100000);
        }
    }

    void fill (EngineSnapshot& s)
    {
        s.generation = random();
        s.stepsZoom = anyInt();
        for (auto* side : { &s.pattern, &s.antiPattern })
        {
            side->stepCount = anyInt();
            for (auto& row : side->steps)
                for (auto& value : row)
                    value = (random() % 4 == 0) ? anyInt() : small (-2, 3);
        }
        for (auto& laneRecord : s.laneParams)
            laneRecord.pass = { anyInt(), anyInt(), anyInt(), anyInt(), anyInt(), anyInt() };
        for (auto& laneRecord : s.laneSteps)
            for (auto& value : laneRecord.values)
                value = (random() % 8 == 0) ? anyInt() : small (-5, 110);
        for (auto& hidden : s.laneHidden)
            hidden = small (0, 1);
        s.deviceSplit = anyInt();
        s.rhythmStepCount = anyInt();
        s.rhythmSpeed = anyInt();
        for (auto& voice : s.voices)
        {
            voice.note = anyInt();
            voice.stepCount = anyInt();
            voice.hidden = small (0, 1);
            for (auto& step : voice.steps)
                step = { small (0, 1), small (0, 1), small (0, 1), anyInt(), anyInt(), anyInt(), anyInt(), anyInt(),
                         anyInt(), anyInt(), anyInt(), 0, 0, 0, 0 };
            for (auto& laneRecord : voice.deviation)
            {
                laneRecord.pass = { anyInt(), anyInt(), anyInt(), anyInt(), anyInt(), anyInt() };
                for (auto& value : laneRecord.values)
                    value = (random() % 8 == 0) ? anyInt() : small (-5, 110);
            }
        }
        s.chordStepCount = anyInt();
        s.chordSpeed = anyInt();
        s.chordDevPresentMask = (std::uint8_t) random();
        s.chordDevHiddenMask = (std::uint8_t) random();
        for (auto& laneRecord : s.chordDeviation)
        {
            laneRecord.pass = { anyInt(), anyInt(), anyInt(), anyInt(), anyInt(), anyInt() };
            for (auto& value : laneRecord.values)
                value = anyInt();
        }
        for (auto& step : s.chordSteps)
            for (auto& value : step.deviation)
                value = anyInt();
        for (auto& automation : s.automation)
        {
            automation.type = anyInt();
            automation.sequencer = (random() % 2 == 0) ? small (0, 50) : anyInt();
        }
        s.speed = anyFloat();
        s.distributeA = anyInt();
        s.distributeB = anyInt();
        s.swing = anyFloat();
        s.swingGrid = anyInt();
        s.humanizeAmount = anyInt();
        s.trigSeed = anyInt();
    }
};

struct ChaosMacros
{
    static float modulate (const void* user, const char*, float stored)
    {
        auto& chaos = *static_cast<Chaos*> (const_cast<void*> (user));
        return chaos.random() % 3 == 0 ? chaos.anyFloat() : stored;
    }
};

int chaosPitch (const void*, int key, bool) { return key * 1000; }

void expectFiniteAmount (float amount)
{
    EXPECT_TRUE (std::isfinite (amount));
    EXPECT_GE (amount, -1.0f);
    EXPECT_LE (amount, 1.0f);
}
} // namespace

TEST (SequencerFuzz, RandomRecordsStayInRange)
{
    Chaos chaos (20240611);
    auto snapshot = std::make_unique<EngineSnapshot>();
    const PassLaneNames names;
    const PartLaneParameterIds partIds;
    auto trigs = std::make_unique<TrigConditionState>();
    auto cache = std::make_unique<DistributionCache>();

    for (int round = 0; round < 60; ++round)
    {
        chaos.fill (*snapshot);

        PassLaneContext c;
        c.snapshot = snapshot.get();
        c.snapshotPinned = chaos.random() % 2 == 0;
        c.names = &names;
        c.partLaneIds = &partIds;
        c.trigs = trigs.get();
        c.currentPass = chaos.anyInt();
        c.playing = chaos.random() % 2 == 0;
        c.stepCounter = chaos.anyStep();
        c.bondStep = chaos.anyStep();
        c.rhythmRunningStep = chaos.anyStep();
        c.chordRunningStep = chaos.anyStep();
        c.onPlaybackThread = chaos.random() % 2 == 0;
        if (chaos.random() % 2 == 0)
            c.effective = { &ChaosMacros::modulate, &chaos };
        if (chaos.random() % 2 == 0)
            c.transposePitch = { &chaosPitch, nullptr };

        for (int query = 0; query < 150; ++query)
        {
            const int laneIndex = chaos.random() % 5 == 0 ? chaos.anyInt() : chaos.small (0, 42);
            const int pass = chaos.anyInt();
            const int step = chaos.anyInt();
            const int offset = chaos.random() % 2 == 0 ? chaos.small (0, 20) : chaos.anyInt();
            const int length = chaos.random() % 2 == 0 ? chaos.small (-2, 140) : chaos.anyInt();
            const auto absoluteStep = chaos.anyStep();
            const int levels = std::array<int, 6> { 2, 4, 12, 101, 1, 0 }[chaos.random() % 6];

            float amount = 0.0f;
            bool active = false;
            const int value = laneValue (c, laneIndex, pass, step, offset, length, &amount, levels, &active, absoluteStep);
            expectFiniteAmount (amount);
            if (levels == 2)
            {
                if (laneIndex == entropyLane)
                    EXPECT_TRUE (value >= -12 && value <= 12) << value;
                else
                    EXPECT_TRUE (value == 0 || value == 1) << value;
            }
            else
            {
                EXPECT_GE (value, laneIndex == octaveLane ? lowestOctave : 0); // octaves -2 and -1 are notes too
                EXPECT_LE (value, std::max (levels, 1) - 1);
            }

            const int voice = chaos.random() % 4 == 0 ? chaos.anyInt() : chaos.small (0, 20);
            const int rhythmLane = chaos.random() % 4 == 0 ? chaos.anyInt() : chaos.small (0, 3);
            const int fires = rhythmLaneFires (c, voice, rhythmLane, step, length, pass, &active, absoluteStep,
                                               chaos.random() % 2 == 0, chaos.anyInt());
            EXPECT_TRUE (fires == 0 || fires == 1);

            const auto humanize = rhythmLaneValue (c, voice, step, length, pass, absoluteStep);
            EXPECT_TRUE (std::isfinite (humanize.amount));
            EXPECT_GE (humanize.amount, 0.0);
            EXPECT_LE (humanize.amount, 2.0);

            const int chordLane = chaos.small (-1, 6);
            chordLaneFires (c, chordLane, step, pass);
            chordLaneFiresNow (c, chordLane, step);

            const int kind = rhythmStepKindInPass (c, voice, step);
            EXPECT_TRUE (kind == 0 || kind == 1 || kind == 2 || kind == 5);

            for (int index : { rhythmDeviationIndex (c, voice, rhythmLane, step), chordDeviationIndex (c, chordLane, step) })
            {
                EXPECT_GE (index, 0);
                EXPECT_LT (index, laneTableSize);
            }

            const int stepIndex = rhythmVoiceStepIndex (c, voice, absoluteStep, length);
            EXPECT_GE (stepIndex, -1);
            EXPECT_GE (rhythmVoiceLength (*snapshot, voice), 1);
            EXPECT_GE (laneLength (*snapshot, laneIndex), 1);
            EXPECT_LE (laneLength (*snapshot, laneIndex), patternStepCapacity);

            const double timing = melodicStepTiming (c, step, offset, length, pass, absoluteStep);
            EXPECT_TRUE (std::isfinite (timing));
            EXPECT_LE (std::abs (timing), 2.0);

            const auto duration = stepDuration (chaos.anyFloat(), chaos.anyFloat());
            EXPECT_TRUE (std::isfinite (duration.milliseconds));

            DistributionInputs inputs;
            inputs.baseChannels = { chaos.anyInt(), chaos.anyInt() };
            inputs.seeds = { (std::uint32_t) chaos.random(), (std::uint32_t) chaos.random() };
            inputs.inAudioCallback = chaos.random() % 2 == 0;
            inputs.cache = cache.get();
            inputs.routesDiffer = chaos.random() % 2 == 0;
            const auto channel = distributedChannel (c, inputs, chaos.anyInt(), chaos.anyInt(), step, pass, offset,
                                                     length, absoluteStep, (std::uint16_t) chaos.random(),
                                                     chaos.random() % 3 == 0 ? chaos.anyInt() : -1);
            EXPECT_GE (channel.channel, 1);
            EXPECT_LE (channel.channel, 16);
            EXPECT_GE (channel.slot, 0);
            EXPECT_LT (channel.slot, 16);
            nextStepSharesChannel (c, inputs, step, pass, offset, length, absoluteStep);
            stepsShareChannel (c, inputs, step, chaos.anyInt(), pass, offset, length, absoluteStep);

            RhythmCacheReader reader (c, absoluteStep);
            const int stepOfPattern = chaos.anyInt();
            EXPECT_TRUE (reader.trigFires (voice, stepOfPattern) <= 1);
            reader.accentFires (voice, stepOfPattern);
            reader.ratchetFires (voice, stepOfPattern);
            reader.voiceNote (voice);
        }

        EXPECT_GE (chordPassCycle (c), 1);
        EXPECT_LE (chordPassCycle (c), 256);
        EXPECT_GE (rhythmPassCycle (c, chaos.small (-1, 21)), 1);
        EXPECT_LE (rhythmPassCycle (c, chaos.small (0, 20)), 256);
        EXPECT_GE (melodicStepWindow (c, true), 0);

        // Trig conditions over random steps and passes.
        TrigPassInputs inputs;
        inputs.transportStep = chaos.anyStep();
        inputs.fill = chaos.random() % 2 == 0;
        inputs.last = chaos.random() % 2 == 0;
        const int window = chaos.anyInt();
        refreshMelodicTrigs (trigs->melodic, *snapshot, window, inputs);
        refreshMelodicTrigPreview (trigs->melodic, *snapshot, window, inputs, true);
        for (int v = 0; v < rhythmVoiceCount; ++v)
        {
            const int voiceLength = chaos.random() % 2 == 0 ? chaos.small (-1, 200) : chaos.anyInt();
            advanceRhythmTrigPass (trigs->voices[(size_t) v], *snapshot, v, voiceLength, inputs);
            evaluateRhythmVoiceTrigs (trigs->voices, *snapshot, v, voiceLength, chaos.small (-2, 22), inputs);
            refreshRhythmTrigPreview (trigs->voices, *snapshot, chaos.anyInt(), voiceLength, chaos.anyInt(), inputs, true);
        }

        TrigStepList steps;
        for (auto& step : steps)
            step = { chaos.anyInt(), chaos.anyInt(), chaos.anyInt(), chaos.anyInt(), chaos.random() % 2 == 0 };
        TrigFlags suppressed {}, results {}, neighbour {};
        for (auto& flag : neighbour)
            flag = (std::uint8_t) chaos.random();
        evaluateTrigConditions (steps, chaos.anyInt(), (std::uint32_t) chaos.random(), chaos.anyInt(), chaos.anyInt(),
                                true, false, suppressed, &neighbour, true, &results, true);
        for (int i = 0; i < trigStepCapacity; ++i)
        {
            EXPECT_LE (suppressed[(size_t) i], 1);
            EXPECT_LE (results[(size_t) i], 1);
        }
    }
}
