#include "Sequencer/LaneFiring.h"
#include "Sequencer/MelodicOffline.h"
#include "Sequencer/MelodicStage.h"
#include "Service/Bindings/ChordBindings.h"

#include "AllocationCounter.h"
#include "MelodicStageRig.h"
#include "StageEvents.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace ostrel;
using stagetest::Ev;

constexpr int s = 6000; // 48 kHz, 120 bpm, sixteenth steps

ScaleTableRows scaleRows()
{
    ScaleTableRows rows {};
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < 12; ++c)
            rows[r][c] = Service::ChordBindings::scaleMaps_[r][c];
    return rows;
}

/** A 16-step melodic pattern, every step muted until a test opens it; key 0 octave 0 plays note
    24 on device A, channel 1; "NOTE:LENGTH" 50, "NOTE:VELOCITY" 80, "baseAccent" 100, no
    transposition, no re-keying, chromatic scale, straight timing. */
struct MelodicRig
{
    std::unique_ptr<EngineSnapshot> snapshot = std::make_unique<EngineSnapshot>();
    ScaleTableRows rows = scaleRows();
    std::array<int, 12> userKeys { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    PassLaneNames names;
    PartLaneParameterIds partIds;
    stagetest::MelodicStageParts parts;

    std::int64_t sampleCounter = 0;
    bool playing = true;
    float mute = 0.0f;
    std::array<bool, 2> deviceOwned {};
    std::array<int, 2> routedOctave {};
    std::uint64_t emitMask = (std::uint64_t { 1 } << 48) - 1;
    bool inputGateOpen = true;
    std::vector<Ev> events;
    long allocations = 0;

    MelodicRig()
    {
        auto& snap = *snapshot;
        snap.pattern.stepCount = 16;
        snap.antiPattern.stepCount = 16;
        snap.noteLength = 50;
        snap.noteVelocity = 80;
        snap.baseAccent = 100;
        snap.noteTranspose = 36;
        snap.noteRootKey = 12;
        snap.scaleMode = 0;
        snap.scaleKey = 11;
        snap.channelA = 1;
        snap.channelB = 2;
        snap.swing = 50.0f;
        snap.swingGrid = 1;
        for (auto* side : { &snap.pattern, &snap.antiPattern })
            for (auto& step : side->steps)
            {
                step[muteLane] = 1;
                step[melodicColumn::prob] = 100;
                step[melodicColumn::ratA] = 1;
                step[melodicColumn::ratB] = 1;
            }
    }

    stagetest::MelodicSources sources() const
    {
        return { snapshot.get(), &names, &partIds, parts.trigs.get(), &rows, &userKeys };
    }

    MelodicStepRow& step (int i) { return snapshot->pattern.steps[(size_t) i]; }
    void open (int i) { step (i)[muteLane] = 0; }

    PassLaneContext lanesFor (const StepContext& c) const { return stagetest::melodicPassLanes (sources(), c, playing); }

    StepContext contextFor (std::int64_t start, int n) const
    {
        if (! playing)
            return {};
        return stagetest::gridContext (start, n, snapshot->pattern.stepCount, s);
    }

    std::vector<Ev> block (int n)
    {
        parts.midi.clear();
        parts.cursor = {};
        stagetest::MelodicBlock b (sources(), parts, contextFor (sampleCounter, n), sampleCounter, n, playing);
        b.in.melodicMute = mute;
        b.in.automation.melodicMute = mute;
        b.in.automation.emitMask = emitMask;
        b.in.automation.inputGateOpen = inputGateOpen;
        b.in.routedOctave = routedOctave;
        b.in.deviceOwned = deviceOwned;
        b.in.inputGateOpen = inputGateOpen;
        b.in.emitMask = emitMask;

        allocationCounter::arm();
        const int unindexed = b.process (parts);
        allocations += allocationCounter::disarm();
        EXPECT_EQ (unindexed, -1) << "a sounding key (channel index * 128 + key) the countdown would not visit";

        auto out = stagetest::eventsOf (parts.midi, sampleCounter);
        events.insert (events.end(), out.begin(), out.end());
        sampleCounter += n;
        return out;
    }

    void run (std::int64_t samples, int n = 512)
    {
        for (; samples > 0; samples -= n)
            block ((int) std::min<std::int64_t> (n, samples));
    }
};

TEST (MelodicStage, RatchetReleasesAndStrikesAroundTheQuarterStep)
{
    MelodicRig rig;
    rig.open (0);
    rig.step (0)[ratchetLane] = 1;
    rig.run (2 * s);
    // Half a step long (3000); the second strike at 6000 / 4 = 1500: released at 1499, again at 1501.
    const std::vector<Ev> expected { { 0, 0x90, 24, 80 }, { 1499, 0x80, 24, 0 }, { 1501, 0x90, 24, 80 }, { 3000, 0x80, 24, 0 } };
    EXPECT_EQ (rig.events, expected);
    EXPECT_EQ (rig.allocations, 0);
}

struct TieCase
{
    int noteLength;
    std::int64_t expectedEnd;
};

TEST (MelodicStage, TiedStepHoldsTheNoteOverTheNextStep)
{
    // Step 0 slides into step 1 of the same note: one note, held over one step. Its last held
    // step (not sliding) gets the note length as its gate: 6000 + 6000 x gate / 100.
    const TieCase cases[] = { { 100, 12000 }, { 50, 9000 } };
    for (const auto& c : cases)
    {
        MelodicRig rig;
        rig.snapshot->noteLength = c.noteLength;
        rig.open (0);
        rig.open (1);
        rig.step (0)[slideLane] = 1;
        rig.run (4 * s);
        const std::vector<Ev> expected { { 0, 0x90, 24, 80 }, { c.expectedEnd, 0x80, 24, 0 } };
        EXPECT_EQ (rig.events, expected) << c.noteLength;
    }
}

TEST (MelodicStage, HalfGateWithoutTiesRingsHalfAStep)
{
    MelodicRig rig;
    rig.open (3);
    rig.run (5 * s);
    EXPECT_EQ (rig.events, (std::vector<Ev> { { 18000, 0x90, 24, 80 }, { 21000, 0x80, 24, 0 } }));
}

TEST (MelodicStage, GlideIsLengthenedByTheNextStepsLateStart)
{
    MelodicRig rig;
    rig.open (0);
    rig.open (1);
    rig.step (0)[slideLane] = 1;
    rig.step (1)[keyLane] = 2;
    rig.step (1)[melodicColumn::micro] = 24; // 24 / 384 of a step = 375 samples late
    rig.run (3 * s);
    // The glide: 6000 x 1.002 = 6012, plus the 375 samples by which step 1 starts late.
    const std::vector<Ev> expected { { 0, 0x90, 24, 80 }, { 6375, 0x90, 26, 80 }, { 6387, 0x80, 24, 0 },
                                     { 9375, 0x80, 26, 0 } };
    EXPECT_EQ (rig.events, expected);
}

TEST (MelodicStage, StepsMovedFarthestByTimingStillStartOnTheirSample)
{
    // Step 2 with the largest moves the swing and the micro offset allow, in blocks of several
    // sizes (a step the stage passes over before working out its timing would be lost).
    // Swing below 25 moves every fourth step by -0.5 x 2 steps, 75 by +0.5 x 2; micro -192 and
    // 191 move it by -192/384 and 191/384 of a step.
    struct Case
    {
        float swing;
        int micro;
        std::int64_t expectedStart; // 2 x 6000 + 6000 x timing, rounded
    };
    const Case cases[] = { { 0.0f, -192, 12000 - 9000 },     // -1.5 steps
                           { 75.0f, 191, 12000 + 8984 },     // 1 + 191/384 = 1.49740 steps: 8984.375
                           { 75.0f, -192, 12000 + 3000 },    // 1 - 0.5
                           { 0.0f, 191, 12000 - 6000 + 2984 } }; // -1 + 191/384: -3015.625
    for (const auto& c : cases)
        for (int blockSize : { 64, 37, 512, 4096 })
        {
            MelodicRig rig;
            rig.snapshot->swing = c.swing;
            rig.snapshot->swingGrid = 0;
            rig.open (2);
            rig.step (2)[melodicColumn::micro] = c.micro;
            // A step that starts after the next one's start is passed over; the muted step 3
            // starts as late as step 2 can (20984), after it in the same sample.
            rig.step (3)[melodicColumn::micro] = 191;
            rig.run (4 * s, blockSize);
            std::vector<Ev> starts;
            for (const auto& e : rig.events)
                if ((e.status & 0xf0) == 0x90)
                    starts.push_back (e);
            EXPECT_EQ (starts, (std::vector<Ev> { { c.expectedStart, 0x90, 24, 80 } }))
                << c.swing << " " << c.micro << " " << blockSize;
        }
}

TEST (MelodicStage, SlideIntoARestRingsOnByTheNoteLength)
{
    MelodicRig rig;
    rig.open (0);
    rig.step (0)[slideLane] = 1;
    rig.run (3 * s);
    // min(2 - 1/24, 0.5 + 1) = 1.5 steps.
    EXPECT_EQ (rig.events, (std::vector<Ev> { { 0, 0x90, 24, 80 }, { 9000, 0x80, 24, 0 } }));
}

TEST (MelodicStage, TransposeOctaveAndRoutedOctave)
{
    MelodicRig rig;
    rig.snapshot->noteTranspose = 24; // "+12"
    rig.open (0);
    rig.step (0)[octaveLane] = 2;
    rig.routedOctave = { 1, 0 };
    rig.run (s);
    // key 0, octave 2: 0 + 24 + 24 = 48; +12 transposed, +12 routed.
    EXPECT_EQ (rig.events, (std::vector<Ev> { { 0, 0x90, 72, 80 }, { 3000, 0x80, 72, 0 } }));
}

TEST (MelodicStage, NotesAtTheEdgesOfTheKeyRangeAndEachDevicesOctave)
{
    // note = key + 12 x octave + 24, moved by the transposition (36 - index) and by 12 x the
    // routed octave of the step's own device; it plays only inside 0..127. Device B plays on
    // channel 2.
    struct Case
    {
        int key, octave, device, transpose, octaveA, octaveB;
        int expected; // -1: nothing plays
    };
    const Case cases[] = {
        { 7, 3, 0, 36, 5, 0, 127 }, // 67 + 60
        { 8, 3, 0, 36, 5, 0, -1 },  // 128
        { 0, 0, 0, 36, -2, 0, 0 },  // 24 - 24
        { 0, 0, 0, 37, -2, 0, -1 }, // -1: "-1" takes 24 to 23
        { 0, 2, 1, 36, 2, -1, 36 }, // device B: 48 - 12, whatever device A's octave
        { 0, 2, 0, 36, 2, -1, 72 }, // device A: 48 + 24
        { 7, 3, 1, 36, -3, 5, 127 },
        { 8, 3, 1, 36, 0, 5, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "key " << c.key << " octave " << c.octave << " device " << c.device
                                         << " transpose " << c.transpose);
        MelodicRig rig;
        rig.snapshot->noteTranspose = c.transpose;
        rig.open (0);
        rig.step (0)[keyLane] = c.key;
        rig.step (0)[octaveLane] = c.octave;
        rig.step (0)[deviceLane] = c.device;
        rig.routedOctave = { c.octaveA, c.octaveB };
        rig.run (s);
        const int channelBits = c.device;
        if (c.expected < 0)
            EXPECT_TRUE (rig.events.empty());
        else
            EXPECT_EQ (rig.events, (std::vector<Ev> { { 0, 0x90 | channelBits, c.expected, 80 },
                                                      { 3000, 0x80 | channelBits, c.expected, 0 } }));
    }
}

TEST (MelodicStage, EntropyMovesAStepByItsSemitones)
{
    // The ENTROPY lane at full deviation (100) on a marked step: the shift is
    // round((2u - 1) x 12), u from the SplitMix64 finaliser of (100 x 0x9e3779b1 + index +
    // 0x5e75892e) x 0x9e3779b97f4a7c15, the index being the step here; worked out separately:
    // +9 at step 0, -8 at step 1, +6 at step 2 (5.51), +12 at step 4 (11.96). The shifted note
    // key + shift + 12 x octave + 24 is split into octave and key again before the scale applies.
    struct Case
    {
        int step, key, octave, scaleMode, expected;
    };
    const Case cases[] = {
        { 0, 0, 1, 0, 45 },  // 36 + 9
        { 1, 2, 1, 0, 30 },  // 38 - 8: octave 0, key 6
        { 4, 11, 3, 0, 83 }, // 71 + 12
        { 2, 0, 1, 1, 41 },  // 36 + 6 is F#, which C major takes to F
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        MelodicRig rig;
        rig.snapshot->scaleMode = c.scaleMode;
        rig.snapshot->laneSteps[entropyLane].values.fill (100);
        rig.open (c.step);
        rig.step (c.step)[keyLane] = c.key;
        rig.step (c.step)[octaveLane] = c.octave;
        rig.step (c.step)[entropyLane] = 1;
        rig.run ((c.step + 1) * s);
        EXPECT_EQ (rig.events, (std::vector<Ev> { { c.step * s, 0x90, c.expected, 80 },
                                                  { c.step * s + 3000, 0x80, c.expected, 0 } }));
    }
}

TEST (MelodicStage, VelocityAndLengthLanesRaiseTowardTheirTops)
{
    // A firing lane with amount a (its deviation value / 100 at threshold 0) raises the value v
    // by floor(a x (100 - v)): at full amount to 100, so the velocity reaches "baseAccent" (110)
    // and no more, and the note lasts the whole step and no more.
    struct Case
    {
        int deviation, noteVelocity, noteLength;
        int expectedVelocity;
        std::int64_t expectedEnd;
    };
    const Case cases[] = {
        { 100, 80, 50, 110, 6000 }, // 100 % of 110; 100 % of a step
        { 100, 0, 80, 110, 6000 },  // a velocity of 0 raised is no rest
        { 50, 80, 50, 99, 4500 },   // 80 + 10 = 90 % of 110; 50 + 25 = 75 % of 6000
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "deviation " << c.deviation << " velocity " << c.noteVelocity);
        MelodicRig rig;
        rig.snapshot->baseAccent = 110;
        rig.snapshot->noteVelocity = c.noteVelocity;
        rig.snapshot->noteLength = c.noteLength;
        for (const int lane : { velocityLane, lengthLane })
        {
            rig.snapshot->laneSteps[(size_t) lane].values.fill (c.deviation);
            rig.step (0)[(size_t) lane] = 1;
        }
        rig.open (0);
        rig.run (2 * s);
        EXPECT_EQ (rig.events, (std::vector<Ev> { { 0, 0x90, 24, c.expectedVelocity }, { c.expectedEnd, 0x80, 24, 0 } }));
    }
}

TEST (MelodicStage, AccentVelocityAndRests)
{
    MelodicRig rig;
    rig.open (0);
    rig.open (1);
    rig.step (1)[accentLane] = 1;
    rig.snapshot->baseAccent = 110;
    rig.run (2 * s);
    ASSERT_EQ (rig.events.size(), 4u);
    EXPECT_EQ (rig.events[0].velocity, 88); // 110 x 80 / 100
    EXPECT_EQ (rig.events[2].velocity, 110);

    MelodicRig rest;
    rest.snapshot->noteVelocity = 0;
    rest.open (0);
    rest.open (1);
    rest.step (1)[accentLane] = 1;
    rest.run (2 * s);
    EXPECT_EQ (rest.events, (std::vector<Ev> { { 6000, 0x90, 24, 100 }, { 9000, 0x80, 24, 0 } }));
}

TEST (MelodicStage, OwnedDeviceAndMutedStageSendNoNotesButLanesGoOn)
{
    MelodicRig owned;
    owned.open (0);
    owned.step (0)[deviceLane] = 1; // device B
    owned.deviceOwned = { false, true };
    owned.run (s);
    EXPECT_TRUE (owned.events.empty());
    EXPECT_EQ (owned.parts.noteCounter.load(), 1);

    MelodicRig muted;
    muted.open (0);
    muted.open (1);
    muted.mute = 1.0f;
    auto& lane = muted.snapshot->automation[0];
    lane.type = automationCC;
    lane.number = 20;
    lane.channel = 4;
    lane.max = 127;
    lane.rangeMax = 100;
    lane.sequencer = 32; // follows the chord part
    muted.snapshot->chordChannel = 3;
    muted.snapshot->chordStepCount = 4;
    muted.snapshot->laneParams[firstAutomationLane].baseline = 100;
    muted.run (2 * s);
    EXPECT_EQ (muted.events, (std::vector<Ev> { { 0, 0xb3, 20, 127 } }));
}

TEST (MelodicStage, AStepSeenFromTwoBlocksPlaysOnce)
{
    MelodicRig rig;
    rig.open (1);
    rig.block (s);
    rig.block (s);
    EXPECT_EQ (rig.events, (std::vector<Ev> { { 6000, 0x90, 24, 80 }, { 9000, 0x80, 24, 0 } }));
}

TEST (MelodicStage, AStartSoundsTheFirstStepMovedBeforeIt)
{
    // Step 0 is 60 / 384 of a step early: 937.5 samples, rounded half to even to 938. At the
    // start it sounds from sample 0, cut there (3000 - 938 = 2062); in the next pass it starts
    // early in full.
    MelodicRig rig;
    rig.open (0);
    rig.step (0)[melodicColumn::micro] = -60;
    rig.run (17 * s);
    const std::vector<Ev> expected { { 0, 0x90, 24, 80 }, { 2062, 0x80, 24, 0 }, { 95062, 0x90, 24, 80 },
                                     { 98062, 0x80, 24, 0 } };
    EXPECT_EQ (rig.events, expected);
    EXPECT_EQ (rig.allocations, 0);
}

struct PitchCase
{
    int noteRootKey, sideKey, scaleMode, scaleKey, transpose, key;
    bool wrap;
    int expected;
};

TEST (MelodicTranspose, ReKeyingScaleAndTransposition)
{
    const PitchCase cases[] = {
        { 12, 5, 0, 11, 36, 7, false, 7 },  // "None" leaves the key
        { 11, 3, 0, 11, 36, 7, false, 4 },  // "C" moves a step written in 3 down by 3
        { 12, 0, 0, 11, 24, 7, false, 19 }, // "+12" unwrapped
        { 12, 0, 0, 11, 24, 7, true, 7 },   // and wrapped, unchanged
        { 12, 0, 1, 11, 36, 1, false, 0 },  // Major in C: C# to C
        { 12, 0, 1, 11, 36, 6, false, 5 },  // F# to F
        { 12, 0, 1, 9, 36, 3, false, 2 },   // Major in D: D# to D
        { 12, 0, 1, 9, 36, 8, false, 7 },   // G# (6 above D) to G
        { 12, 0, 0, 11, 37, 0, false, -1 }, // "-1"
    };
    for (const auto& c : cases)
    {
        MelodicRig rig;
        rig.snapshot->noteRootKey = c.noteRootKey;
        rig.snapshot->pattern.rootKey = c.sideKey;
        rig.snapshot->scaleMode = c.scaleMode;
        rig.snapshot->scaleKey = c.scaleKey;
        rig.snapshot->noteTranspose = c.transpose;
        const stagetest::MelodicQueryInputs query (rig.sources(), {}, rig.playing);
        EXPECT_EQ (transposePitch (query.environment, c.key, c.wrap, true, false), c.expected)
            << c.noteRootKey << " " << c.scaleMode << " " << c.key;
    }

    // While the chord follow is active, row 37 (the chord's map) applies in C, whatever the
    // scale settings, and the follow shift lowers the transpose index.
    MelodicRig rig;
    rig.snapshot->scaleMode = 1;
    rig.snapshot->scaleKey = 9;
    rig.userKeys = { 0, 0, 4, 4, 4, 4, 7, 7, 7, 7, 7, 7 };
    stagetest::MelodicQueryInputs query (rig.sources(), {}, rig.playing);
    query.environment.followActive = true;
    query.environment.followShift = 2;
    EXPECT_EQ (transposePitch (query.environment, 10, false, true, false), 9); // 7, shifted by 36 - 34 = 2
}

//==============================================================================
// The offline melodic render: the same step evaluation on a grid of 24 render ticks a step.

/** One event of an offline render, its time in render ticks. */
struct TickEv
{
    double tick;
    int status, key, velocity;
};

std::vector<TickEv> renderMelodicTicks (MelodicRig& rig, int steps, int passes, bool applyTiming)
{
    const stagetest::MelodicQueryInputs query (rig.sources(), {}, rig.playing);
    const auto& lanes = query.lanes;
    const auto& environment = query.environment;
    const int length = rig.snapshot->pattern.stepCount;
    std::vector<TickEv> out;
    for (int i = 0; i < steps; ++i)
    {
        juce::MidiMessageSequence sequence;
        MelodicOfflineStep step;
        step.environment = &environment;
        step.pass = i / length;
        step.step = i;
        step.stepCount = length;
        step.passes = passes;
        step.applyTiming = applyTiming;
        renderMelodicOffline (step, sequence);
        const double shift = applyTiming ? melodicStepTiming (lanes, i % length, 0, length, i / length, -1) * 24.0 : 0.0;
        for (const auto* holder : sequence)
        {
            const auto& m = holder->message;
            out.push_back ({ m.getTimeStamp() + shift, m.getRawData()[0], m.getNoteNumber(), m.isNoteOn() ? m.getVelocity() : 0 });
        }
    }
    return out;
}

TEST (MelodicOffline, StepEventsWorkedByHand)
{
    // Velocity 80 of base accent 110 is 88; the accented step takes 110. Half a step is 12 ticks.
    MelodicRig rig;
    rig.snapshot->baseAccent = 110;
    rig.open (0);
    rig.open (1);
    rig.step (1)[accentLane] = 1;
    auto events = renderMelodicTicks (rig, 16, 1, false);
    ASSERT_EQ (events.size(), 4u);
    EXPECT_EQ (events[0].velocity, 88);
    EXPECT_EQ (events[2].velocity, 110);
    EXPECT_DOUBLE_EQ (events[1].tick, 12.0);
    EXPECT_DOUBLE_EQ (events[3].tick, 36.0);

    // A ratcheted step: on at 24 t, off at 24 t + 6, on again at 24 t + 7, off at half a step.
    MelodicRig ratchet;
    ratchet.open (2);
    ratchet.step (2)[ratchetLane] = 1;
    events = renderMelodicTicks (ratchet, 16, 1, false);
    ASSERT_EQ (events.size(), 4u);
    const double ticks[] = { 48.0, 54.0, 55.0, 60.0 };
    const int statuses[] = { 0x90, 0x80, 0x90, 0x80 };
    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_DOUBLE_EQ (events[k].tick, ticks[k]) << k;
        EXPECT_EQ (events[k].status, statuses[k]) << k;
    }

    // A glide lasts 1.1 steps, except at the last position of the render cycle, where it ends
    // with the cycle; a glide's length is moved by the next step's late start.
    struct GlideCase
    {
        int from, passes;
        int micro; // of the step glided into
        double expectedEnd;
    };
    const GlideCase glides[] = {
        { 4, 1, 0, 4 * 24 + 26.4 },
        { 4, 1, 48, 4 * 24 + 26.4 + 3.0 }, // 48 / 384 of a step = 3 ticks later
        { 15, 1, 0, 16 * 24.0 },
        { 15, 2, 0, 15 * 24 + 26.4 },      // not the last position of a two-pass cycle
    };
    for (const auto& g : glides)
    {
        MelodicRig glide;
        const int next = (g.from + 1) % 16;
        glide.open (g.from);
        glide.open (next);
        glide.step (g.from)[slideLane] = 1;
        glide.step (next)[keyLane] = 3;
        glide.step (next)[melodicColumn::micro] = g.micro;
        events = renderMelodicTicks (glide, 16, g.passes, true);
        bool found = false;
        for (const auto& e : events)
            if (e.status == 0x80 && e.key == 24)
            {
                EXPECT_NEAR (e.tick, g.expectedEnd, 1.0e-9) << g.from << " " << g.passes << " " << g.micro;
                found = true;
            }
        EXPECT_TRUE (found) << g.from;
    }
}

TEST (MelodicOffline, AFirstStepCarryingOnTheLastStepsSlideStrikesOnlyAtTheStart)
{
    // Step 15 slides into step 0 of the next pass on the same note: in a loop step 0 carries it
    // on, but the first step after a start has nothing to carry on, so the stage and the render
    // strike it there. Half-step notes: 3000 samples, 12 ticks.
    MelodicRig rig;
    rig.open (0);
    rig.open (15);
    rig.step (15)[slideLane] = 1;
    rig.run (32 * s);
    const std::vector<Ev> played { { 0, 0x90, 24, 80 },      { 3000, 0x80, 24, 0 },   { 90000, 0x90, 24, 80 },
                                   { 93000, 0x80, 24, 0 },  { 186000, 0x90, 24, 80 }, { 189000, 0x80, 24, 0 } };
    EXPECT_EQ (rig.events, played);

    const auto ticks = renderMelodicTicks (rig, 32, 2, true);
    std::vector<Ev> rendered;
    for (const auto& e : ticks)
        rendered.push_back ({ (std::int64_t) std::llround (e.tick), e.status, e.key, e.velocity });
    const std::vector<Ev> expected { { 0, 0x90, 24, 80 },   { 12, 0x80, 24, 0 },  { 360, 0x90, 24, 80 },
                                     { 372, 0x80, 24, 0 },  { 744, 0x90, 24, 80 }, { 756, 0x80, 24, 0 } };
    EXPECT_EQ (rendered, expected);
}

TEST (MelodicOffline, LaneCyclesFoldToTheirLeastCommonMultiple)
{
    struct CycleCase
    {
        int iterations, repeats, automationSequencer, expected;
    };
    // Lane 2 (accent) with the given walk; automation lane 1 with 3 iterations and 1 repeat,
    // following the melodic part (sequencer 0) or the chord part (32, left out).
    const CycleCase cases[] = {
        { 1, 5, 32, 1 },   // one iteration repeats every pass, whatever its repeats
        { 4, 3, 32, 12 },
        { 20, 1, 32, 16 }, // iterations above 16 count as 16
        { 4, 3, 0, 12 },   // lcm (12, 3)
        { 4, 1, 0, 12 },   // lcm (4, 3)
    };
    for (const auto& c : cases)
    {
        MelodicRig rig;
        rig.snapshot->laneParams[accentLane].pass.iterations = c.iterations;
        rig.snapshot->laneParams[accentLane].pass.repeats = c.repeats;
        auto& automation = rig.snapshot->automation[0];
        automation.type = automationCC;
        automation.sequencer = c.automationSequencer;
        rig.snapshot->laneParams[firstAutomationLane].pass.iterations = 3;
        rig.snapshot->laneParams[firstAutomationLane].pass.repeats = 1;
        const auto lanes = rig.lanesFor ({});
        EXPECT_EQ (melodicPassCycle (lanes), c.expected) << c.iterations << " " << c.repeats << " " << c.automationSequencer;
    }
}

TEST (MelodicOffline, RenderMatchesTheMelodicStage)
{
    // One record played by the stage and rendered offline: accents, velocities, keys, octaves, a
    // tie, a glide, a slide into a rest, device B, micro timing and swing. The stage places
    // events on samples (6000 a step), the render on ticks (250 samples each); every event of
    // the render lies within two samples of the stage's.
    MelodicRig rig;
    auto& snap = *rig.snapshot;
    snap.swing = 66.0f;
    snap.swingGrid = 1;
    snap.baseAccent = 110;
    snap.noteLength = 70;
    for (int i : { 0, 1, 2, 3, 5, 6, 8, 9, 10, 12, 13 })
        rig.open (i);
    rig.step (1)[accentLane] = 1;
    rig.step (2)[keyLane] = 4;
    rig.step (3)[octaveLane] = 2;
    rig.step (3)[melodicColumn::micro] = 40;
    rig.step (5)[slideLane] = 1; // tied into step 6
    rig.step (6)[keyLane] = 0;
    rig.step (8)[slideLane] = 1; // glides into step 9
    rig.step (9)[keyLane] = 7;
    rig.step (10)[deviceLane] = 1;
    rig.step (13)[keyLane] = 9;
    rig.step (13)[slideLane] = 1; // slides into the rest at step 14
    rig.step (13)[melodicColumn::micro] = -30;

    rig.run (2 * 16 * s);
    std::vector<Ev> played;
    for (const auto& e : rig.events)
        if (e.time < 16 * s)
            played.push_back (e);

    const auto ticks = renderMelodicTicks (rig, 16, 1, true);
    std::vector<Ev> offline;
    for (const auto& e : ticks)
        offline.push_back ({ (std::int64_t) std::llround (e.tick * s / 24.0), e.status, e.key, e.velocity });

    auto byTime = [] (const Ev& a, const Ev& b) { return std::tie (a.time, a.status, a.key) < std::tie (b.time, b.status, b.key); };
    std::sort (played.begin(), played.end(), byTime);
    std::sort (offline.begin(), offline.end(), byTime);

    // A glide's note-off differs by design: a clip overlaps the next note by a tenth of a step
    // (playback by a few samples); the glide of step 8 (key 24) is compared by its start only.
    auto glideOff = [] (const Ev& e) { return (e.status & 0xf0) == 0x80 && e.key == 24 && e.time > 8 * s && e.time < 10 * s; };
    played.erase (std::remove_if (played.begin(), played.end(), glideOff), played.end());
    offline.erase (std::remove_if (offline.begin(), offline.end(), glideOff), offline.end());

    ASSERT_EQ (offline.size(), played.size());
    for (size_t i = 0; i < played.size(); ++i)
    {
        EXPECT_EQ (offline[i].status, played[i].status) << i;
        EXPECT_EQ (offline[i].key, played[i].key) << i;
        EXPECT_EQ (offline[i].velocity, played[i].velocity) << i;
        EXPECT_NEAR ((double) offline[i].time, (double) played[i].time, 2.0) << i;
    }
    // The device B step plays on channel 2.
    EXPECT_TRUE (std::any_of (offline.begin(), offline.end(), [] (const Ev& e) { return e.status == 0x91; }));
}

//==============================================================================
TEST (MelodicStageFuzz, RandomSnapshotsPlaySafely)
{
    std::mt19937 random (99);
    const auto pick = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };

    for (int round = 0; round < 40; ++round)
    {
        MelodicRig rig;
        auto& snap = *rig.snapshot;
        snap.pattern.stepCount = pick (-3, 140);
        snap.antiPattern.stepCount = snap.pattern.stepCount;
        snap.noteLength = pick (-50, 300);
        snap.noteVelocity = pick (-50, 300);
        snap.baseAccent = pick (-50, 300);
        snap.noteTranspose = pick (0, 4) == 0 ? pick (-1000000, 1000000) : pick (0, 60);
        snap.noteRootKey = pick (-3, 15);
        snap.scaleMode = pick (-3, 45);
        snap.scaleKey = pick (-3, 15);
        snap.channelA = pick (-3, 20);
        snap.channelB = pick (-3, 20);
        snap.distributeA = pick (-3, 60);
        snap.distributeB = pick (-3, 60);
        snap.pattern.rootKey = pick (-30, 30);
        snap.antiPattern.rootKey = pick (-30, 30);
        snap.swing = (float) pick (-50, 150);
        snap.swingGrid = pick (0, 3);
        snap.stepsZoom = pick (-150, 150);
        for (auto* side : { &snap.pattern, &snap.antiPattern })
            for (auto& step : side->steps)
                for (int c = 0; c < melodicStepColumns; ++c)
                    step[(size_t) c] = pick (0, 6) == 0 ? pick (-1000, 1000) : pick (0, 2);
        for (int lane = 0; lane < passLaneCount; ++lane)
        {
            snap.laneParams[(size_t) lane].pass = { pick (-3, 20), pick (-3, 20), pick (-5, 20), pick (-120, 120),
                                                    pick (-3, 20), pick (-200, 200) };
            for (int i = 0; i < 256; ++i)
                snap.laneSteps[(size_t) lane].values[(size_t) i] = pick (-10, 120);
        }
        for (auto& lane : snap.automation)
        {
            lane.type = pick (-1, 8);
            lane.number = pick (-5, 20000);
            lane.channel = pick (-3, 20);
            lane.min = pick (-500, 20000);
            lane.max = pick (-500, 20000);
            lane.rangeMax = pick (-10, 110);
            lane.sequencer = pick (-3, 130);
        }
        rig.routedOctave = { pick (-12, 12), pick (-12, 12) };
        rig.emitMask = pick (0, 1) == 0 ? (std::uint64_t { 1 } << 48) - 1 : (std::uint64_t) random();

        for (int b = 0; b < 80; ++b)
        {
            if (pick (0, 20) == 0)
                rig.mute = rig.mute > 0.5f ? 0.0f : 1.0f;
            rig.inputGateOpen = pick (0, 10) != 0;
            rig.block (pick (1, 2048));
        }
        rig.playing = false;
        for (int b = 0; b < 60; ++b)
            rig.block (2048);

        EXPECT_EQ (rig.allocations, 0);
        std::map<std::pair<int, int>, int> sounding;
        for (const auto& e : rig.events)
        {
            ASSERT_GE (e.status, 0x80) << e;
            ASSERT_GE (e.key, 0);
            ASSERT_LE (e.key, 127);
            ASSERT_GE (e.velocity, 0);
            ASSERT_LE (e.velocity, 127);
            const int kind = e.status & 0xf0;
            if (kind == 0x90 || kind == 0x80)
                sounding[{ e.status & 0x0f, e.key }] = kind == 0x90 ? 1 : 0;
        }
        for (const auto& [key, on] : sounding)
            EXPECT_EQ (on, 0) << "round " << round << " channel " << key.first + 1 << " key " << key.second;
    }
}
} // namespace
