#include "ChordStageTestSupport.h"
#include "Sequencer/LaneFiring.h"

#include <map>
#include <random>

namespace
{
using namespace chordtest;

std::vector<Ev> between (const std::vector<Ev>& events, std::int64_t from, std::int64_t to)
{
    std::vector<Ev> out;
    for (const auto& e : events)
        if (e.time >= from && e.time < to)
            out.push_back (e);
    return out;
}

/** Steps from `first` on: a head and `holds` holds; every later step muted. */
void makeBlock (ChordRig& rig, int first, int holds)
{
    for (int i = first + 1; i <= first + holds; ++i)
        rig.step (i).hold = 1;
}

void muteFrom (ChordRig& rig, int first)
{
    for (int i = first; i < 128; ++i)
        rig.step (i).mute = 1;
}

TEST (ChordStep, HeadAndThreeHoldsStrikeOnceAndEndAfterThreePointNineFiveSteps)
{
    ChordRig rig;
    makeBlock (rig, 0, 3);
    muteFrom (rig, 4);
    rig.run (8 * samplesPerStep);

    // The rest at step 4 (24000) falls in the block where the notes end; it does not hold them
    // past their own end.
    // 3.95 steps of 6000 samples; "CHORD:VELOCITY" 80 of "baseAccent" 100.
    const std::vector<Ev> expected { { 0, 0x92, 60, 80 },    { 0, 0x92, 64, 80 },    { 0, 0x92, 67, 80 },
                                     { 23700, 0x82, 60, 0 }, { 23700, 0x82, 64, 0 }, { 23700, 0x82, 67, 0 } };
    EXPECT_EQ (rig.events, expected);
    EXPECT_EQ (rig.stage->activityCount(), 3);
    EXPECT_EQ (rig.sentNotes.load(), 3) << "three note-ons reached the host";
}

TEST (ChordStep, OnlyNoteOnsThatReachTheHostRaiseTheSentCount)
{
    // Channel 3 carries the chord; a bond mask that lets only channel 1 out keeps the three
    // notes of the block from the host, so nothing counts as sent.
    for (const bool channelOpen : { true, false })
    {
        SCOPED_TRACE (channelOpen);
        ChordRig rig;
        rig.emitMask = channelOpen ? (std::uint64_t) 0x0004 : (std::uint64_t) 0x0001;
        makeBlock (rig, 0, 3);
        muteFrom (rig, 4);
        rig.run (8 * samplesPerStep);
        EXPECT_EQ (rig.sentNotes.load(), channelOpen ? 3 : 0);
    }
}

/** Makes the chord's "retrig" lane fire at step i: the step marked, no deviation table. */
void retrigAt (ChordRig& rig, int i)
{
    constexpr int retrigLane = 5;
    rig.snapshot->chordDevPresentMask |= (std::uint8_t) (1u << retrigLane);
    rig.step (i).deviation[retrigLane] = 1;
}

TEST (ChordStep, LongGateOrSlideTiesTheNextBlockUnlessRetriggered)
{
    for (bool retriggered : { false, true })
        for (bool bySlide : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "slide " << bySlide << ", retrig " << retriggered);
            ChordRig rig;
            makeBlock (rig, 0, 3);
            makeBlock (rig, 4, 3);
            muteFrom (rig, 8);
            if (bySlide)
            {
                rig.step (3).slide = 1;
                rig.step (7).slide = 1;
                rig.lengthPercent = 50.0f;
            }
            else
            {
                rig.lengthPercent = 80.0f;
            }
            if (retriggered)
                retrigAt (rig, 4);
            rig.run (12 * samplesPerStep);

            // 4.002 steps = 24012 samples: the second block (step 4 at 24000) finds the notes
            // sounding and extends them to 24000 + 24012, and the rest at step 8 (48000) ends
            // them. With "retrig" at step 4 the second block strikes its notes again: each
            // sounding note ends a sample before the new strike.
            std::vector<Ev> expected { { 0, 0x92, 60, 80 }, { 0, 0x92, 64, 80 }, { 0, 0x92, 67, 80 } };
            if (retriggered)
                expected.insert (expected.end(), { { 23999, 0x82, 60, 0 }, { 23999, 0x82, 64, 0 }, { 23999, 0x82, 67, 0 },
                                                   { 24000, 0x92, 60, 80 }, { 24000, 0x92, 64, 80 }, { 24000, 0x92, 67, 80 } });
            expected.insert (expected.end(), { { 48000, 0x82, 60, 0 }, { 48000, 0x82, 64, 0 }, { 48000, 0x82, 67, 0 } });
            EXPECT_EQ (rig.events, expected) << "slide " << bySlide;
        }

    // "retrig" on a hold strikes the block's chord again there; its notes keep the block's end.
    ChordRig held;
    makeBlock (held, 0, 3);
    muteFrom (held, 4);
    retrigAt (held, 2);
    held.run (6 * samplesPerStep);
    const std::vector<Ev> expected { { 0, 0x92, 60, 80 },     { 0, 0x92, 64, 80 },     { 0, 0x92, 67, 80 },
                                     { 11999, 0x82, 60, 0 }, { 11999, 0x82, 64, 0 }, { 11999, 0x82, 67, 0 },
                                     { 12000, 0x92, 60, 80 }, { 12000, 0x92, 64, 80 }, { 12000, 0x92, 67, 80 },
                                     { 23700, 0x82, 60, 0 }, { 23700, 0x82, 64, 0 }, { 23700, 0x82, 67, 0 } };
    EXPECT_EQ (held.events, expected);
}

TEST (ChordStep, ARoutedChannelChangeNeverMovesOrRestrikesTheTiedBlock)
{
    // The chord that sounds keeps the channel it began on: the tied second block is neither
    // struck again nor moved when the routed channel changes under it. The next chord after a
    // rest begins on the new channel.
    ChordRig rig;
    rig.lengthPercent = 80.0f;
    makeBlock (rig, 0, 3);
    makeBlock (rig, 4, 3);
    muteFrom (rig, 8);
    rig.run (4 * samplesPerStep);
    rig.routedChannel = 5; // the sounding chord keeps channel 3 while it lasts
    rig.run (8 * samplesPerStep);
    for (const auto& e : rig.events)
        EXPECT_EQ (e.status & 0x0f, 2) << e;
    EXPECT_EQ (rig.events, (std::vector<Ev> { { 0, 0x92, 60, 80 },     { 0, 0x92, 64, 80 },     { 0, 0x92, 67, 80 },
                                              { 48000, 0x82, 60, 0 }, { 48000, 0x82, 64, 0 }, { 48000, 0x82, 67, 0 } }));

    // Step 9 after the rest: a one-step block, 1.002 steps at "CHORD:LENGTH" 80, cut by the
    // muted step 10 at 60000.
    ChordRig after;
    after.lengthPercent = 80.0f;
    makeBlock (after, 0, 3);
    makeBlock (after, 4, 3);
    after.step (8).mute = 1;
    muteFrom (after, 10);
    after.run (4 * samplesPerStep);
    after.routedChannel = 5;
    after.run (8 * samplesPerStep);
    EXPECT_EQ (between (after.events, 48000, 72000),
               (std::vector<Ev> { { 48000, 0x82, 60, 0 }, { 48000, 0x82, 64, 0 }, { 48000, 0x82, 67, 0 },
                                  { 54000, 0x94, 60, 80 }, { 54000, 0x94, 64, 80 }, { 54000, 0x94, 67, 80 },
                                  { 60000, 0x84, 60, 0 },  { 60000, 0x84, 64, 0 },  { 60000, 0x84, 67, 0 } }));
}

struct VelocityCase
{
    bool accent;
    float velocityPercent;
    int baseAccent;
    int expected;
};

TEST (ChordStep, VelocityTable)
{
    const VelocityCase cases[] = {
        { true, 50.0f, 100, 100 },
        { false, 50.0f, 100, 50 },
        { false, 0.0f, 100, 1 },
        { false, 80.0f, 90, 72 },
        { false, 250.0f, 100, 100 }, // the percent is clamped to 100
        { true, 50.0f, 400, 127 },
    };
    for (const auto& c : cases)
    {
        ChordRig rig;
        muteFrom (rig, 1);
        rig.step (0).accent = c.accent ? 1 : 0;
        rig.velocityPercent = c.velocityPercent;
        rig.snapshot->baseAccent = c.baseAccent;
        const auto events = rig.block (512);
        ASSERT_EQ (events.size(), 3u);
        EXPECT_EQ (events[0].velocity, c.expected) << c.velocityPercent;
    }
}

TEST (ChordStep, SingleStepAtGateZeroSoundsSixtyPercent)
{
    ChordRig rig;
    rig.lengthPercent = 0.0f;
    muteFrom (rig, 1);
    rig.run (2 * samplesPerStep);
    ASSERT_EQ (rig.events.size(), 6u);
    EXPECT_EQ (rig.events[3].time, 3600);
}

TEST (ChordStep, MutedHeadEndsTheSoundingChord)
{
    ChordRig rig;
    rig.lengthPercent = 80.0f; // rings past its step
    rig.step (1).mute = 1;
    rig.step (2).hold = 1; // a hold whose head is muted plays nothing
    muteFrom (rig, 3);
    rig.run (4 * samplesPerStep);
    const std::vector<Ev> expected { { 0, 0x92, 60, 80 },   { 0, 0x92, 64, 80 },   { 0, 0x92, 67, 80 },
                                     { 6000, 0x82, 60, 0 }, { 6000, 0x82, 64, 0 }, { 6000, 0x82, 67, 0 } };
    EXPECT_EQ (rig.events, expected);
}

TEST (ChordStep, ReVoiceWhenTheHeldInputChordChanges)
{
    ChordRig rig;
    makeBlock (rig, 0, 3);
    muteFrom (rig, 4);
    rig.block (500);
    rig.block (500);
    rig.inputChord.count = 3;
    rig.inputChord.notes = { 60, 64, 69 };
    const auto events = rig.block (500);

    // At 1000 samples into step 0: 67 ends, 69 starts at once; the common notes ring on.
    const std::vector<Ev> expected { { 1000, 0x92, 69, 80 }, { 1000, 0x82, 67, 0 } };
    EXPECT_EQ (events, expected);

    rig.run (5 * samplesPerStep, 500);
    // A call at the step's start would end the block at 23700; the re-voice, made 1000 samples
    // in, ends the notes at the same absolute sample.
    const auto later = between (rig.events, 1500, 10 * samplesPerStep);
    const std::vector<Ev> offs { { 23700, 0x82, 60, 0 }, { 23700, 0x82, 64, 0 }, { 23700, 0x82, 69, 0 } };
    EXPECT_EQ (later, offs);

    // Letting go of every key re-voices again (class 0 after 3): the block's own chord returns.
    ChordRig again;
    makeBlock (again, 0, 3);
    muteFrom (again, 4);
    again.inputChord.count = 3;
    again.inputChord.notes = { 60, 64, 69 };
    again.block (500);
    again.inputChord = {};
    const auto back = again.block (500);
    const std::vector<Ev> expectedBack { { 500, 0x92, 67, 80 }, { 500, 0x82, 69, 0 } };
    EXPECT_EQ (back, expectedBack);
}

TEST (ChordStep, StepOnABlockEdgeIsPlayedOnce)
{
    ChordRig rig;
    muteFrom (rig, 2);
    // Step 1 begins at 6000, the first sample of the second 6000-sample block; the first block's
    // candidates reach it too.
    rig.block (6000);
    rig.block (6000);
    int noteOns = 0;
    for (const auto& e : rig.events)
        noteOns += (e.status & 0xf0) == 0x90 ? 1 : 0;
    EXPECT_EQ (noteOns, 6);
}

TEST (ChordStep, ChordChannelZeroSilencesTheHostButNotTheCounting)
{
    ChordRig rig;
    rig.snapshot->chordChannel = 0;
    rig.run (2 * samplesPerStep);
    EXPECT_TRUE (rig.events.empty());
}

TEST (ChordStep, FlaggedKeysAnywhereAreReleasedInChannelAndKeyOrder)
{
    // Chord notes sounding on the first and last keys of the table's eight-key groups, on the
    // first, a middle and the last channel. A running transport without a chord clock lets them
    // all go at sample 0, channel by channel, keys rising; a played chord step lets go of all but
    // the notes it keeps, at its own sample.
    const std::pair<int, int> sounding[] = { { 0, 7 }, { 0, 8 }, { 2, 63 }, { 2, 64 }, { 15, 0 }, { 15, 127 } };
    const auto flagAll = [&] (ChordRig& rig)
    {
        for (const auto& [row, key] : sounding)
        {
            auto& record = rig.notes[row][key];
            record.startOffset = 0;
            record.offCountdown = 1 << 20;
            record.velocity = 90;
            record.keyTag = Service::NoteState::chord;
            record.channel = row + 1;
            record.toHost = true;
            rig.notes.markSounding (row, key);
            rig.chordFlags.set (row, key);
        }
    };

    {
        ChordRig rig;
        flagAll (rig);
        rig.clockRuns = false;
        rig.block (64);
        EXPECT_EQ (rig.events, (std::vector<Ev> { { 0, 0x80, 7, 0 }, { 0, 0x80, 8, 0 }, { 0, 0x82, 63, 0 },
                                                 { 0, 0x82, 64, 0 }, { 0, 0x8f, 0, 0 }, { 0, 0x8f, 127, 0 } }));
        EXPECT_EQ (rig.chordFlags.count, 0);
        for (const auto& [row, key] : sounding)
            EXPECT_FALSE (rig.notes[row][key].isSounding()) << row << " " << key;
    }
    {
        // Step 0 strikes C major (60, 64, 67) on channel 3: key 64 of channel 3 is struck again,
        // the others let go first.
        ChordRig rig;
        flagAll (rig);
        rig.block (64);
        std::vector<Ev> offs;
        for (const auto& e : rig.events)
            if ((e.status & 0xf0) == 0x80)
                offs.push_back (e);
        EXPECT_EQ (offs, (std::vector<Ev> { { 0, 0x82, 64, 0 }, { 0, 0x80, 7, 0 }, { 0, 0x80, 8, 0 },
                                            { 0, 0x82, 63, 0 }, { 0, 0x8f, 0, 0 }, { 0, 0x8f, 127, 0 } }));
        EXPECT_EQ (rig.chordFlags.count, 3);
    }
}

TEST (ChordLiveChord, HeldKeysEchoWhileStopped)
{
    ChordRig rig;
    rig.clockRuns = false;
    rig.running = false;
    rig.heldKeys = { 60, 64, 67 };
    auto events = rig.block (512);
    const std::vector<Ev> first { { 0, 0x92, 60, 100 }, { 0, 0x92, 64, 100 }, { 0, 0x92, 67, 100 } };
    EXPECT_EQ (events, first);

    rig.heldKeys = { 60, 64, 67, 72 };
    events = rig.block (512);
    EXPECT_EQ (events, (std::vector<Ev> { { 512, 0x92, 72, 100 } }));

    rig.heldKeys = { 60, 67, 72 };
    events = rig.block (512);
    EXPECT_EQ (events, (std::vector<Ev> { { 1024, 0x82, 64, 0 } }));

    // Held for many blocks: the staying notes never run out.
    rig.run (20 * 512);
    EXPECT_TRUE (between (rig.events, 1536, rig.sampleCounter).empty());

    // The transport starts without a chord clock: everything ends at sample 0.
    rig.running = true;
    events = rig.block (512);
    ASSERT_EQ (events.size(), 3u);
    for (const auto& e : events)
    {
        EXPECT_EQ (e.status, 0x82);
        EXPECT_EQ (e.time, rig.sampleCounter - 512);
    }
    EXPECT_EQ (rig.chordFlags.count, 0);
}

TEST (ChordLiveChord, SustainFollowsTheInputChordRecord)
{
    ChordRig rig;
    rig.clockRuns = false;
    rig.running = false;
    rig.sustain = true;
    rig.heldKeys = { 40 };
    rig.inputChord.count = 2;
    rig.inputChord.notes = { 62, 65 };
    const auto events = rig.block (256);
    EXPECT_EQ (events, (std::vector<Ev> { { 0, 0x92, 62, 100 }, { 0, 0x92, 65, 100 } }));
}

TEST (ChordFollow, StrictCouplingInstallsTheNearestToneMapAndLocalRestores)
{
    ChordRig rig;
    muteFrom (rig, 2);
    rig.step (0).couple = 1;
    rig.scale.inEffect = { 0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11 };
    const auto userKeys = rig.scale.inEffect;
    rig.block (512);

    EXPECT_EQ (rig.scale.inEffect, (std::array<int, 12> { 0, 0, 4, 4, 4, 4, 7, 7, 7, 7, 7, 7 }));
    EXPECT_TRUE (rig.scale.temporary);
    EXPECT_EQ (rig.scale.saved, userKeys);
    EXPECT_TRUE (rig.stage->follow().active.load());
    EXPECT_EQ (rig.stage->follow().mode.load(), 1);
    EXPECT_NE (rig.stage->follow().stamp.load(), 0u);

    rig.step (1).couple = 4;
    rig.run (samplesPerStep);
    EXPECT_EQ (rig.scale.inEffect, userKeys);
    EXPECT_FALSE (rig.scale.temporary);
    EXPECT_EQ (rig.stage->follow().stamp.load(), 0u);
    EXPECT_FALSE (rig.stage->follow().active.load());
}

TEST (ChordFollow, ScaleSourceLocalLeavesTheMelodyAloneAndRootCouplingShifts)
{
    ChordRig rig;
    muteFrom (rig, 1);
    rig.snapshot->scaleSource = 0;
    rig.block (512);
    EXPECT_FALSE (rig.scale.temporary);
    EXPECT_FALSE (rig.stage->follow().active.load());

    // "Transpose Only": the step's root F (5) against chord root key C shifts by 5; A (9) by -3;
    // the shorter way, up to a tritone (6) upward and from the fifth (7, G) downward.
    for (const auto& [key, shift] : { std::pair { 5, 5 }, std::pair { 9, -3 }, std::pair { 6, 6 }, std::pair { 7, -5 } })
    {
        ChordRig r;
        muteFrom (r, 1);
        r.step (0).couple = 5;
        r.step (0).key = key;
        r.block (512);
        EXPECT_TRUE (r.stage->follow().shiftActive.load());
        EXPECT_EQ (r.stage->follow().shift.load(), shift);
    }
}

TEST (ChordFollow, MuteRestoresTheUserKeys)
{
    ChordRig rig;
    rig.step (0).couple = 1;
    rig.block (512);
    ASSERT_TRUE (rig.scale.temporary);
    rig.mute = 1.0f;
    rig.block (512);
    EXPECT_FALSE (rig.scale.temporary);
    EXPECT_EQ (rig.scale.inEffect, (std::array<int, 12> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
}

//==============================================================================
/** Random snapshots and inputs for many blocks: every byte in range, no allocation, and once the
    transport stops and the keys are let go, nothing sounds any more. */
TEST (ChordStageFuzz, RandomSnapshotsPlaySafely)
{
    std::mt19937 random (1234);
    const auto pick = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };

    for (int round = 0; round < 60; ++round)
    {
        ChordRig rig;
        auto& s = *rig.snapshot;
        s.chordStepCount = pick (-5, 200);
        s.chordChannel = pick (-3, 20);
        s.baseAccent = pick (-50, 400);
        s.noteTranspose = pick (0, 3) == 0 ? pick (std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2)
                                           : pick (0, 60);
        s.chordRootKey = pick (-20, 40);
        s.chordGenScale = pick (-5, 60);
        s.scaleMode = pick (-5, 60);
        s.scaleSource = pick (-2, 5);
        s.chordDevPresentMask = (std::uint8_t) pick (0, 63);
        for (auto& lane : s.chordDeviation)
        {
            lane.pass = { pick (-5, 40), pick (-5, 40), pick (-5, 120), pick (-5, 120), pick (-5, 40), pick (-200, 200) };
            for (int i = 0; i < 64; ++i)
                lane.values[(size_t) i] = pick (-10, 120);
        }
        for (auto& step : s.chordSteps)
        {
            step.key = pick (0, 9) == 0 ? pick (-100000, 100000) : pick (0, 11);
            step.octave = pick (0, 9) == 0 ? pick (std::numeric_limits<int>::min(), std::numeric_limits<int>::max()) : pick (0, 6);
            step.inversion = pick (0, 9) == 0 ? pick (-100000, 100000) : pick (-3, 3);
            step.hold = pick (0, 2) == 0;
            step.mute = pick (0, 5) == 0;
            step.accent = pick (0, 3) == 0;
            step.slide = pick (0, 3) == 0;
            step.couple = pick (-2, 9);
            step.intervals.count = pick (-3, 12);
            for (auto& v : step.intervals.intervals)
                v = (std::int8_t) pick (-128, 127);
            for (auto& d : step.deviation)
                d = pick (0, 2);
        }
        rig.lengthPercent = pick (0, 4) == 0 ? std::numeric_limits<float>::quiet_NaN() : (float) pick (-50, 150);
        rig.velocityPercent = pick (0, 4) == 0 ? std::numeric_limits<float>::infinity() : (float) pick (-50, 150);
        rig.routedChannel = pick (-5, 25);
        rig.emitMask = pick (0, 1) == 0 ? (std::uint64_t { 1 } << 48) - 1 : (std::uint64_t) random();

        for (int b = 0; b < 120; ++b)
        {
            if (pick (0, 10) == 0)
            {
                rig.inputChord.count = pick (-2, 12);
                rig.inputChord.latched = pick (0, 1) == 1;
                for (auto& n : rig.inputChord.notes)
                    n = pick (-20, 200);
            }
            if (pick (0, 15) == 0)
                rig.clockRuns = ! rig.clockRuns;
            if (pick (0, 15) == 0)
                rig.running = ! rig.running;
            if (pick (0, 20) == 0)
                rig.mute = rig.mute > 0.5f ? 0.0f : 1.0f;
            rig.sustain = pick (0, 5) == 0;
            rig.heldKeys.clear();
            for (int k = pick (0, 4); k > 0; --k)
                rig.heldKeys.push_back (pick (24, 83));
            std::sort (rig.heldKeys.begin(), rig.heldKeys.end());
            rig.heldKeys.erase (std::unique (rig.heldKeys.begin(), rig.heldKeys.end()), rig.heldKeys.end());

            rig.block (pick (1, 2048));
        }

        // Stop: no clock, not running, no keys; then let the countdown finish.
        rig.clockRuns = false;
        rig.running = false;
        rig.heldKeys.clear();
        rig.sustain = false;
        rig.mute = 0.0f;
        for (int b = 0; b < 400; ++b)
            rig.block (2048);

        EXPECT_EQ (rig.allocations, 0);
        std::map<std::pair<int, int>, int> sounding;
        for (const auto& e : rig.events)
        {
            ASSERT_TRUE ((e.status & 0xf0) == 0x90 || (e.status & 0xf0) == 0x80) << e;
            ASSERT_GE (e.key, 0);
            ASSERT_LE (e.key, 127);
            ASSERT_GE (e.velocity, 0);
            ASSERT_LE (e.velocity, 127);
            auto& n = sounding[{ e.status & 0x0f, e.key }];
            n = (e.status & 0xf0) == 0x90 ? 1 : 0;
        }
        for (const auto& [key, on] : sounding)
            EXPECT_EQ (on, 0) << "round " << round << " channel " << key.first + 1 << " key " << key.second;
    }
}
} // namespace

namespace
{
using namespace chordtest;

TEST (UserScaleRequest, PackedKeysAreTakenByTheRule)
{
    std::array<int, 12> none;
    none.fill (-1);
    EXPECT_EQ (packKeyMap (none), 0u);

    UserScaleKeys scale;
    takeUserScaleRequest (scale, packKeyMap (none) | userScalePresentFlag);
    EXPECT_EQ (scale.inEffect, none);

    // 12 packs as 12 and is taken as 11; -5 packs as 0 and is taken as -1.
    std::array<int, 12> odd { 12, -5, 0, 1, 2, 3, 4, 5, 6, 7, 8, 11 };
    const auto word = packKeyMap (odd);
    EXPECT_EQ (word & 0xff, 0x0cu);
    takeUserScaleRequest (scale, word | userScalePresentFlag);
    EXPECT_EQ (scale.inEffect, (std::array<int, 12> { 11, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 11 }));

    // Without bit 63 nothing happens.
    takeUserScaleRequest (scale, packKeyMap (none));
    EXPECT_EQ (scale.inEffect[0], 11);
}

TEST (UserScaleRequest, StoredScaleAndHeldKeysMeetATemporaryScale)
{
    const std::array<int, 12> major { 0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11 };
    const std::array<int, 12> chordMap { 0, 0, 4, 4, 4, 4, 7, 7, 7, 7, 7, 7 };

    // Bit 62 without a temporary scale updates the keys in effect.
    UserScaleKeys plain;
    takeUserScaleRequest (plain, packKeyMap (major) | userScalePresentFlag | userScaleStoredFlag);
    EXPECT_EQ (plain.inEffect, major);

    // While a temporary scale is in force: the stored scale goes aside only; held keys go to both,
    // so the next restore keeps them.
    ChordStage stage;
    UserScaleKeys scale;
    scale.temporary = true;
    scale.inEffect = chordMap;
    takeUserScaleRequest (scale, packKeyMap (major) | userScalePresentFlag | userScaleStoredFlag);
    EXPECT_EQ (scale.inEffect, chordMap);
    EXPECT_EQ (scale.saved, major);

    std::array<int, 12> held { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10 };
    takeUserScaleRequest (scale, packKeyMap (held) | userScalePresentFlag);
    EXPECT_EQ (scale.inEffect, held);
    stage.restoreUserScaleKeys (scale);
    EXPECT_EQ (scale.inEffect, held);
    EXPECT_FALSE (scale.temporary);

    // A restore without a temporary scale changes nothing.
    stage.restoreUserScaleKeys (scale);
    EXPECT_EQ (scale.inEffect, held);
}
} // namespace

namespace
{
using namespace chordtest;

/** Works the record's derived tables out as the engine's publication does, over the record. */
void deriveChordTables (ChordRig& rig)
{
    PassLaneContext context;
    context.snapshot = rig.snapshot.get();
    context.names = &rig.names;
    context.partLaneIds = &rig.partIds;
    fillPlaybackTables (*rig.snapshot, context);
    ASSERT_EQ (rig.snapshot->playbackTables.present, 1);
}

TEST (ChordStepPlans, TablesFromTheFillPlayAsTheStepsThemselves)
{
    // A head and three holds, read from the tables: the same bytes and offsets as from the steps.
    ChordRig rig;
    makeBlock (rig, 0, 3);
    muteFrom (rig, 4);
    deriveChordTables (rig);
    EXPECT_EQ (rig.snapshot->playbackTables.chordPlans[2], (ChordStepPlan { 0, 1, ChordStepPlan::held }));
    rig.run (8 * samplesPerStep);
    const std::vector<Ev> expected { { 0, 0x92, 60, 80 },    { 0, 0x92, 64, 80 },    { 0, 0x92, 67, 80 },
                                     { 23700, 0x82, 60, 0 }, { 23700, 0x82, 64, 0 }, { 23700, 0x82, 67, 0 } };
    EXPECT_EQ (rig.events, expected);
}

TEST (ChordStepPlans, EveryPublicationOfEditedStepsPlaysAsTheStepsWithoutTables)
{
    // Two stages over the same steps, one reading the fill's tables and one the steps. Holds,
    // mutes, slides and the length change while they play; the first stage's record is filled
    // again on every edit, as a publication fills its record, so a table kept from before an
    // edit plays other bytes or offsets than the steps.
    std::mt19937 random (77);
    const auto pick = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };

    for (int round = 0; round < 12; ++round)
    {
        ChordRig withTables, withoutTables;
        const auto edit = [&]
        {
            const int length = pick (1, 12);
            std::vector<ChordStepRecord> steps (patternStepCapacity);
            for (int i = 0; i < patternStepCapacity; ++i)
            {
                auto& step = steps[(size_t) i];
                step = withTables.step (i);
                step.hold = pick (0, 1);
                step.mute = pick (0, 6) == 0;
                step.slide = pick (0, 3) == 0;
                step.accent = pick (0, 3) == 0;
                step.key = pick (0, 11);
            }
            for (auto* rig : { &withTables, &withoutTables })
            {
                rig->snapshot->chordStepCount = length;
                for (int i = 0; i < patternStepCapacity; ++i)
                    rig->step (i) = steps[(size_t) i];
            }
            deriveChordTables (withTables);
            ASSERT_EQ (withoutTables.snapshot->playbackTables.present, 0);
        };

        edit();
        withTables.lengthPercent = withoutTables.lengthPercent = (float) pick (0, 4) * 25.0f;
        for (int b = 0; b < 150; ++b)
        {
            if (pick (0, 12) == 0)
                edit();
            const int n = pick (64, 4096);
            withTables.block (n);
            withoutTables.block (n);
        }
        EXPECT_FALSE (withoutTables.events.empty());
        ASSERT_EQ (withTables.events, withoutTables.events) << "round " << round;
    }
}
} // namespace
