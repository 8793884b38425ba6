#include "RhythmStageTestSupport.h"

#include "Sequencer/LaneArithmetic.h"

using namespace rhythmtest;

namespace
{
constexpr int channel10On = 0x99;
constexpr int channel10Off = 0x89;

// Derived lengths at s = 6000: g = floor(6000 / 8) = 750, D = floor(6000 / 2) = 3000,
// M = round(6000 / 24) = 250.
constexpr int secondGap = 750;
constexpr int defaultLength = 3000;

std::vector<std::int64_t> timesOf (const std::vector<Ev>& events)
{
    std::vector<std::int64_t> out;
    for (const auto& e : events)
        out.push_back (e.time);
    return out;
}

std::vector<Ev> eventsOfKey (const std::vector<Ev>& events, int key)
{
    std::vector<Ev> out;
    for (const auto& e : events)
        if (e.key == key)
            out.push_back (e);
    return out;
}

std::uint64_t packIntervals (std::initializer_list<int> intervals)
{
    std::uint64_t packed = 0;
    int shift = 0;
    for (int interval : intervals)
    {
        packed |= (std::uint64_t) interval << shift;
        shift += 7;
    }
    return packed;
}

/** The humanize draw as the rule states it: SplitMix64 seeded with genSeed + key x golden. */
double expectedDraw (std::uint64_t genSeed, int step, int voice, std::uint32_t salt)
{
    const std::uint32_t key = (std::uint32_t) step - salt - (std::uint32_t) voice * 0x61c8864fu;
    std::uint64_t state = genSeed + (std::uint64_t) key * 0x9e3779b97f4a7c15ull;
    state += 0x9e3779b97f4a7c15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return (double) (z >> 11) * 0x1.0p-53;
}
} // namespace

//==============================================================================
TEST (RhythmStage, PatternSwingMovesStepsOnItsGrid)
{
    struct Case
    {
        float swing;
        int grid;
        std::initializer_list<int> trigs;
        std::vector<std::int64_t> expected;
    };

    // s = 6000 (48 kHz, 120 bpm, sixteenths). w = -0.5 below 25, else min(swing, 75) x 2 / 100 - 1.
    const Case cases[] = {
        // Straight: step k at k x 6000.
        { 50.0f, 1, { 0, 1, 2, 3 }, { 0, 6000, 12000, 18000 } },
        // 75 on grid 1: w = 0.5, odd steps + round(0.5 x 6000) = +3000.
        { 75.0f, 1, { 0, 1, 2, 3 }, { 0, 9000, 12000, 21000 } },
        // 75 on another grid: steps 2, 6, ... move 2w = 1 step = +6000.
        { 75.0f, 2, { 0, 2, 4, 6 }, { 0, 18000, 24000, 42000 } },
        // 10 acts as 25: w = -0.5, odd steps - 3000.
        { 10.0f, 1, { 0, 1, 2, 3 }, { 0, 3000, 12000, 15000 } },
        { 25.0f, 1, { 0, 1, 2, 3 }, { 0, 3000, 12000, 15000 } },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.snap().rhythmSwing = c.swing;
        rig.snap().rhythmSwingGrid = c.grid;
        rig.setTrigs (0, c.trigs);
        rig.run (48000);

        const auto ons = rig.noteOns();
        EXPECT_EQ (timesOf (ons), c.expected) << "swing " << c.swing << " grid " << c.grid;
        for (const auto& e : ons)
            EXPECT_EQ (e.status, channel10On);
    }
}

TEST (RhythmStage, VoiceSwingNudgeAndMicroShiftTheHit)
{
    struct Case
    {
        float patternSwing;
        int voiceSwing, nudge, micro, step;
        std::int64_t expected;
    };

    const Case cases[] = {
        // Voice swing 75 over a straight pattern: +0.5 step on odd steps.
        { 50.0f, 75, 0, 0, 1, 6000 + 3000 },
        // Voice swing 50 over a pattern at 75: its own move 0 minus the pattern's 0.5 cancels.
        { 75.0f, 50, 0, 0, 1, 6000 },
        // Nudge 10 = 0.10 step = 600 samples on every step; beyond 16 it is clamped to 16 (960).
        { 50.0f, 0, 10, 0, 0, 600 },
        { 50.0f, 0, 10, 0, 1, 6000 + 600 },
        { 50.0f, 0, 40, 0, 1, 6000 + 960 },
        { 50.0f, 0, -16, 0, 2, 12000 - 960 },
        // Micro: round(micro / 384 x 6000); 96 -> 1500, -192 -> -3000, 500 clamps to 191 -> 2984.
        { 50.0f, 0, 0, 96, 2, 12000 + 1500 },
        { 50.0f, 0, 0, -192, 2, 12000 - 3000 },
        { 50.0f, 0, 0, 500, 2, 12000 + 2984 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.snap().rhythmSwing = c.patternSwing;
        rig.voice (0).swing = c.voiceSwing;
        rig.voice (0).nudge = c.nudge;
        rig.step (0, c.step).micro = c.micro;
        rig.setTrigs (0, { c.step });
        rig.run (30000);

        EXPECT_EQ (timesOf (rig.noteOns()), std::vector<std::int64_t> { c.expected })
            << "swing " << c.patternSwing << " voice swing " << c.voiceSwing << " nudge " << c.nudge << " micro " << c.micro;
    }
}

TEST (RhythmStage, RatchetStrikesAgainAnEighthStepLaterAtTheHighVelocity)
{
    // First hit at 0, velocity "velLow" 80 (no accent). Second at g = 750 with "velHigh" 110; the
    // first note ends one sample before it (749); the second lasts D = 3000 (ends at 3750).
    const std::vector<Ev> expected { { 0, channel10On, 36, 80 },
                                     { secondGap - 1, channel10Off, 36, 0 },
                                     { secondGap, channel10On, 36, 110 },
                                     { secondGap + defaultLength, channel10Off, 36, 0 } };

    for (int blockLength : { 64, 512, 4096 })
    {
        Rig rig;
        rig.setTrigs (0, { 0 });
        rig.step (0, 0).ratchet = 1;
        rig.run (6000, blockLength);
        EXPECT_EQ (rig.events, expected) << "block " << blockLength;
    }

    // An accented step plays its first hit at "velHigh" too.
    Rig accented;
    accented.setTrigs (0, { 0 });
    accented.step (0, 0).accent = 1;
    accented.run (6000);
    EXPECT_EQ (accented.noteOns(), (std::vector<Ev> { { 0, channel10On, 36, 110 } }));
}

TEST (RhythmStage, LengthIsCutShortOfTheVoicesNextDifferentNote)
{
    struct Case
    {
        const char* name;
        int len;
        std::function<void (Rig&)> setUp;
        std::int64_t expectedOff; // of note 36 struck at 0
    };

    const Case cases[] = {
        // L = round(100 x 6000 / 100) = 6000; the next hit (note 38) one step later: 100 >= 100,
        // L = min(6000 - 0 - M, 6000) = 5750.
        { "next step, other note", 100, [] (Rig& r) { r.setTrigs (0, { 1 }); r.step (0, 1).note = 38; }, 5750 },
        // Two steps later: d x 100 = 200 >= 100, L = min(12000 - 250, 6000) = 6000, not cut.
        { "two steps later", 100, [] (Rig& r) { r.setTrigs (0, { 2 }); r.step (0, 2).note = 38; }, 6000 },
        // The same note one step later keeps L; arming that hit ends this one at 6000 - 1.
        { "next step, same note", 100, [] (Rig& r) { r.setTrigs (0, { 1 }); }, 5999 },
        // len 250 reaches d = 2 with 200 < 250: L = 15000 plus the next hit's shift (micro 96 ->
        // 1500) minus this hit's (0) = 16500.
        { "overlapping next hit", 250,
          [] (Rig& r) { r.setTrigs (0, { 2 }); r.step (0, 2).note = 38; r.step (0, 2).micro = 96; }, 16500 },
        // No next hit within reach: L = 6000.
        { "alone", 100, [] (Rig&) {}, 6000 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.setTrigs (0, { 0 });
        rig.step (0, 0).len = c.len;
        c.setUp (rig);
        rig.run (40000);

        const auto key36 = eventsOfKey (rig.events, 36);
        ASSERT_GE (key36.size(), 2u) << c.name;
        EXPECT_EQ (key36[0], (Ev { 0, channel10On, 36, 80 })) << c.name;
        EXPECT_EQ (key36[1], (Ev { c.expectedOff, channel10Off, 36, 0 })) << c.name;
    }
}

TEST (RhythmStage, ChordIntervalsAddNotesAndTheRoutedOctaveRaisesThem)
{
    {
        // 4, a repeated 4, 7, 120 (36 + 120 leaves the keyboard), then 0 ends the list: the 5
        // after it is never read.
        Rig rig;
        rig.setTrigs (0, { 0 });
        rig.step (0, 0).chord = packIntervals ({ 4, 4, 7, 120, 0, 5 });
        rig.run (512);
        EXPECT_EQ (rig.noteOns(), (std::vector<Ev> { { 0, channel10On, 36, 80 },
                                                     { 0, channel10On, 40, 80 },
                                                     { 0, channel10On, 43, 80 } }));
        EXPECT_EQ (rig.noteCounter.load(), 3);
    }
    {
        // Routed channel 5, octave 7: 36 + 84 = 120, 124, 127; 44 + 84 = 128 is dropped. The
        // record keeps the voice's own channel (the rhythm channel 10).
        Rig rig;
        rig.setTrigs (0, { 0 });
        rig.step (0, 0).chord = packIntervals ({ 4, 7, 8 });
        rig.routing[0] = { 5, -1, 7 };
        rig.run (512);
        EXPECT_EQ (rig.noteOns(), (std::vector<Ev> { { 0, 0x94, 120, 80 }, { 0, 0x94, 124, 80 }, { 0, 0x94, 127, 80 } }));
        EXPECT_TRUE (rig.notes[4][120].isSounding());
        EXPECT_EQ (rig.notes[4][120].channel, 10);
        EXPECT_EQ (rig.notes[4][120].keyTag, Service::NoteState::rhythm);
    }
    {
        // A routed note replaces the voice's note, not a step's own note.
        Rig rig;
        rig.setTrigs (0, { 0, 1 });
        rig.step (0, 1).note = 50;
        rig.routing[0] = { 0, 60, 0 };
        rig.run (12000);
        EXPECT_EQ (rig.noteOns(), (std::vector<Ev> { { 0, channel10On, 60, 80 }, { 6000, channel10On, 50, 80 } }));
    }
}

TEST (RhythmStage, HumanizeDrawsVelocityAndTimingFromTheVoiceSeed)
{
    Rig rig;
    rig.snap().humanizeAmount = 100;
    for (int voice : { 0, 5 })
    {
        rig.voice (voice).note = 36 + voice;
        rig.voice (voice).genSeed = 0x0123456789abcdefull + (std::uint64_t) voice;
        rig.setTrigs (voice, { 4 });
        rig.step (voice, 4).humanize = 100;
        rig.step (voice, 4).ratchet = 1;
    }
    rig.run (40000, 256);

    for (int voice : { 0, 5 })
    {
        // Humanize value 100 at amount 100: h = 2 x 1 x 1 = 2.
        const double u1 = expectedDraw (rig.voice (voice).genSeed, 4, voice, 0x77f91ebcu);
        const double u2 = expectedDraw (rig.voice (voice).genSeed, 4, voice, 0x29915815u);
        const auto velocity = std::clamp<std::int64_t> (80 + ostrel::laneMath::roundHalfEven (2.0 * (2.0 * u1 - 1.0) * 28.0), 1, 127);
        const auto shift = std::max<std::int64_t> (-defaultLength,
                                                    ostrel::laneMath::roundHalfEven (2.0 * (2.0 * u2 - 1.0) * 0.22 * 6000.0));

        std::vector<Ev> ons;
        for (const auto& e : rig.noteOns())
            if (e.key == 36 + voice)
                ons.push_back (e);

        // The first hit moves by the draw; the second keeps the step's own timing, at "velHigh".
        std::vector<Ev> expected { { 24000 + shift, channel10On, 36 + voice, (int) velocity },
                                   { 24000 + secondGap, channel10On, 36 + voice, 110 } };
        std::sort (expected.begin(), expected.end(), [] (const Ev& a, const Ev& b) { return a.time < b.time; });
        EXPECT_EQ (ons, expected) << "voice " << voice;
    }
}

TEST (RhythmStage, AStepSeenByTwoBlocksPlaysItsFirstHitOnce)
{
    // Micro 33 puts the hit at round(33 / 384 x 6000) = 516, inside the first block [0, 520).
    // The next block's boundary is re-anchored 4 samples later (host jitter), which moves the same
    // hit to 4 + 516 = 520: offset 0 of the second block.
    auto runTwoBlocks = [] (bool resetBetween)
    {
        Rig rig;
        rig.setTrigs (0, { 0 });
        rig.step (0, 0).micro = 33;
        rig.block (520);
        EXPECT_EQ (rig.stage->lastStep (0), 0);
        EXPECT_EQ (rig.stage->currentStep (0), 0);
        if (resetBetween)
            rig.stage->resetForTransport();
        rig.contextShift = 4;
        rig.block (520);
        return timesOf (rig.noteOns());
    };

    EXPECT_EQ (runTwoBlocks (false), std::vector<std::int64_t> { 516 });
    // Without its mark the voice plays the step again: the mark is what prevents it.
    EXPECT_EQ (runTwoBlocks (true), (std::vector<std::int64_t> { 516, 520 }));

    RhythmStage stage;
    EXPECT_EQ (stage.lastStep (3), RhythmStage::noStep);
    EXPECT_EQ (stage.currentStep (3), -1);
    EXPECT_EQ (stage.currentStep (21), -1);
}

TEST (RhythmStage, AStepPlannedAheadFollowsEveryLaterPublication)
{
    // Blocks of 64 approach step 1 (sample 6000) from half a step before it, so its hit is
    // planned long before it lands. A record published in between, changing whether the step
    // fires, decides what plays: a new record, or the same record republished under a new
    // generation.
    struct Case
    {
        bool firesBefore;
        bool sameRecord;
    };
    const Case cases[] = { { true, false }, { false, false }, { true, true }, { false, true } };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.step (0, 1).trig = c.firesBefore ? 1 : 0;
        rig.run (5056, 64);

        if (c.sameRecord)
        {
            rig.step (0, 1).trig = c.firesBefore ? 0 : 1;
            ++rig.snap().generation;
        }
        else
        {
            auto next = std::make_unique<EngineSnapshot> (rig.snap());
            next->voices[0].steps[1].trig = c.firesBefore ? 0 : 1;
            ++next->generation;
            rig.snapshot = std::move (next);
        }
        rig.run (12000, 64);

        EXPECT_EQ (timesOf (rig.noteOns()), c.firesBefore ? std::vector<std::int64_t> {} : std::vector<std::int64_t> { 6000 })
            << "fires before " << c.firesBefore << ", same record " << c.sameRecord;
    }
}

TEST (RhythmStage, AHitsLookAheadPlannedEarlyFollowsALaterPublication)
{
    // Step 1 (sample 6000, note 36, len 100) looks ahead to step 2 (sample 12000, note 38): cut,
    // L = min(12000 - 6000 - 250, 6000) = 5750, off at 11750. Blocks of 64 near step 1 from
    // half a step before it, so what step 2 says is asked for long before step 1 plays; an edit
    // published in between must decide the length.
    struct Case
    {
        const char* name;
        std::function<void (EngineSnapshot&)> edit;
        std::int64_t expectedOff;
    };
    const Case cases[] = {
        { "unchanged", [] (EngineSnapshot&) {}, 11750 },
        // Step 2 no longer fires, nor does step 3: L = 6000.
        { "next trigger off", [] (EngineSnapshot& s) { s.voices[0].steps[2].trig = 0; }, 12000 },
        // Step 2 a quarter step late (micro 96 -> 1500): L = min(13500 - 6000 - 250, 6000) = 6000.
        { "next micro", [] (EngineSnapshot& s) { s.voices[0].steps[2].micro = 96; }, 12000 },
        // The same note on step 2: L stays 6000 and arming step 2 ends step 1 one sample early.
        { "next same note", [] (EngineSnapshot& s) { s.voices[0].steps[2].note = 36; }, 11999 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.setTrigs (0, { 1, 2 });
        rig.step (0, 1).len = 100;
        rig.step (0, 1).note = 36;
        rig.step (0, 2).note = 38;
        rig.run (5056, 64);

        auto next = std::make_unique<EngineSnapshot> (rig.snap());
        c.edit (*next);
        ++next->generation;
        rig.snapshot = std::move (next);
        rig.run (13000, 64);

        const auto key36 = eventsOfKey (rig.events, 36);
        ASSERT_GE (key36.size(), 2u) << c.name;
        EXPECT_EQ (key36[0].time, 6000) << c.name;
        EXPECT_EQ (key36[1], (Ev { c.expectedOff, channel10Off, 36, 0 })) << c.name;
    }
}

TEST (RhythmStage, AStepPlannedAheadMovesWithATempoChange)
{
    // Step 1 has micro 96: a quarter of a step late. Blocks of 64 approach it at s = 6000 (where
    // it would land at 7500); from sample 5120 on the step is s samples long, so step 1 starts
    // at s and its hit lands at s + round(s / 4).
    struct Case
    {
        int newStepLength;
        std::int64_t expected;
    };
    const Case cases[] = { { 5000, 6250 }, { 4800, 6000 }, { 6000, 7500 } };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.setTrigs (0, { 1 });
        rig.step (0, 1).micro = 96;
        rig.run (5120, 64);
        rig.s = c.newStepLength;
        rig.run (9000, 64);
        EXPECT_EQ (timesOf (rig.noteOns()), std::vector<std::int64_t> { c.expected }) << "s " << c.newStepLength;
    }
}

TEST (RhythmStage, AStepPlannedInOnePassIsAskedAgainInTheNext)
{
    // "1ST" passes in the first pass only. Step 16 (pass 1, sample 96000) is approached while
    // pass 0's trig tables still stand; the tables of pass 1 silence it.
    for (int blockLength : { 64, 512 })
    {
        Rig rig;
        rig.setTrigs (0, { 0 });
        rig.step (0, 0).cnd = trigFirst;
        rig.run (3 * 16 * samplesPerStep, blockLength);
        EXPECT_EQ (timesOf (rig.noteOns()), std::vector<std::int64_t> { 0 }) << "block " << blockLength;
    }
}

TEST (RhythmStage, EventsAtOneSampleKeepTheirOrder)
{
    Rig rig;
    rig.voice (1).note = 38;
    rig.voice (2).note = 42;
    for (int voice : { 0, 1, 2 })
        rig.setTrigs (voice, { 0 });

    // An earlier stage's note at the same sample stays ahead of the rhythm part's.
    const std::uint8_t chordNote[3] = { 0x92, 60, 90 };
    rig.midi.addEvent (chordNote, 3, 0);
    rig.block (512);

    EXPECT_EQ (rig.events, (std::vector<Ev> { { 0, 0x92, 60, 90 },
                                              { 0, channel10On, 36, 80 },
                                              { 0, channel10On, 38, 80 },
                                              { 0, channel10On, 42, 80 } }));
}

TEST (RhythmStage, HitsPlacedOutOfStepOrderStillPairEveryNoteOnWithItsNoteOff)
{
    // Swing 25 on grid 1 moves step 1 back by 3000; micro -192 moves it back another 3000, to 0.
    // Step 0's micro 191 moves it to round(191 / 384 x 6000) = 2984. Step 1 sounds first; step
    // 0's strike ends it one sample before (2983) and rings D = 3000 (to 5984).
    const std::vector<Ev> expected { { 0, channel10On, 36, 80 },
                                     { 2983, channel10Off, 36, 0 },
                                     { 2984, channel10On, 36, 80 },
                                     { 2984 + defaultLength, channel10Off, 36, 0 } };

    for (int blockLength : { 512, 4096 })
    {
        Rig rig;
        rig.snap().rhythmSwing = 25.0f;
        rig.setTrigs (0, { 0, 1 });
        rig.step (0, 0).micro = 191;
        rig.step (0, 1).micro = -192;
        rig.run (6000, blockLength);
        EXPECT_EQ (rig.events, expected) << "block " << blockLength;
    }
}

TEST (RhythmStage, TwoStrikesOfOneKeyAtOneSampleAreOneNote)
{
    {
        // Swing 75 on the other grid moves step 2 onto step 3 (18000): one note, D long.
        Rig rig;
        rig.snap().rhythmSwing = 75.0f;
        rig.snap().rhythmSwingGrid = 2;
        rig.setTrigs (0, { 2, 3 });
        rig.run (30000);
        EXPECT_EQ (rig.events, (std::vector<Ev> { { 18000, channel10On, 36, 80 }, { 21000, channel10Off, 36, 0 } }));
    }
    {
        // Two voices on one key and channel: the later end wins (voice 1's len 100 = 6000).
        Rig rig;
        rig.setTrigs (0, { 0 });
        rig.setTrigs (1, { 0 });
        rig.step (1, 0).len = 100;
        rig.run (12000);
        EXPECT_EQ (rig.events, (std::vector<Ev> { { 0, channel10On, 36, 80 }, { 6000, channel10Off, 36, 0 } }));
        EXPECT_EQ (rig.noteCounter.load(), 1);
    }
}

TEST (RhythmStage, EmitMaskWithholdsTheNoteButKeepsItsState)
{
    struct Case
    {
        std::uint64_t mask;
        bool sendsChannel10, sendsChannel11;
    };

    const Case cases[] = {
        { allEmitBits, true, true },
        { allEmitBits & ~(std::uint64_t { 1 } << 41), false, true }, // rhythm channel 10 = bit 31 + 10
        { std::uint64_t { 1 } << 41, true, false },
        { 0, false, false },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.emitMask = c.mask;
        rig.setTrigs (0, { 0 });
        rig.setTrigs (1, { 0 });
        rig.voice (1).channel = 11;
        rig.processOnly (512);

        std::vector<int> statuses;
        for (const auto metadata : rig.midi)
            statuses.push_back (metadata.data[0]);
        std::vector<int> expected;
        if (c.sendsChannel10)
            expected.push_back (0x99);
        if (c.sendsChannel11)
            expected.push_back (0x9a);
        EXPECT_EQ (statuses, expected) << std::hex << c.mask;

        // Withheld or not, the note is remembered, counted and shown.
        EXPECT_TRUE (rig.notes[9][36].isSounding());
        EXPECT_EQ (rig.notes[9][36].toHost, c.sendsChannel10);
        EXPECT_TRUE (rig.notes[10][36].isSounding());
        EXPECT_EQ (rig.notes[10][36].toHost, c.sendsChannel11);
        EXPECT_EQ (rig.noteCounter.load(), 2);
        EXPECT_EQ (rig.visual.fifoFor (Service::VisualKeyFrom::audioThread).getNumReady(), 2);

        // A withheld note's end stays out of the buffer too.
        rig.midi.clear();
        Service::processScheduledNoteStates (rig.notes, rig.chordFlags, rig.midi, 4096, rig.visual);
        EXPECT_EQ (rig.midi.getNumEvents(), (c.sendsChannel10 ? 1 : 0) + (c.sendsChannel11 ? 1 : 0));
    }
}

TEST (RhythmStage, DemoSoundHearsWhatTheMaskAllowsUnlessBondClocked)
{
    struct Case
    {
        bool demoOn, bondClocked;
        std::uint64_t mask;
        int expectedQueued;
    };

    const Case cases[] = {
        { true, false, allEmitBits, 2 },
        { true, false, allEmitBits & ~(std::uint64_t { 1 } << 41), 1 },
        { true, true, 0, 2 },
        { false, false, allEmitBits, 0 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        auto demo = std::make_unique<DemoSound>();
        rig.demo = demo.get();
        rig.demoOn = c.demoOn;
        rig.bondClocked = c.bondClocked;
        rig.emitMask = c.mask;
        rig.setTrigs (0, { 0 });
        rig.setTrigs (1, { 0 });
        rig.voice (1).channel = 11;
        rig.processOnly (512);
        EXPECT_EQ (demo->queuedEventCount(), c.expectedQueued);
    }

    // The drum model comes from the voice's sound family; a full queue only loses the demo entry.
    Rig rig;
    auto demo = std::make_unique<DemoSound>();
    demo->prepare (sampleRate);
    VoiceSoundFamilies families;
    for (auto& family : families)
        family.store (0);
    families[0].store (7);
    families[1].store (99); // beyond the models: the last one
    rig.demo = demo.get();
    rig.demoOn = true;
    rig.drumModels = &families;
    rig.setTrigs (0, { 0 });
    rig.setTrigs (1, { 0 });
    rig.voice (1).note = 38;
    rig.processOnly (512);
    juce::AudioBuffer<float> audio (2, 512);
    audio.clear();
    demo->renderBlock (audio, { 120.0, true });
    EXPECT_EQ (demo->drumVoice (0).model, 7);
    EXPECT_EQ (demo->drumVoice (1).model, DemoSound::drumModelCount - 1);

    for (int i = 0; i < DemoSound::eventCapacity; ++i)
        demo->queueEvent (DemoSound::Event::drumHit (0, 2, 0, 100));
    rig.midi.clear();
    rig.sampleCounter = 6 * samplesPerStep * 16; // step 0 of a later pass
    rig.processOnly (512);
    EXPECT_EQ (demo->queuedEventCount(), DemoSound::eventCapacity);
    EXPECT_EQ (rig.midi.getNumEvents(), 4); // both voices' notes, each ending the one still held
}

TEST (RhythmStage, TrigConditionsAreEvaluatedInTheVisibleOrder)
{
    struct Case
    {
        std::vector<int> order;
        bool voice0Fires;
    };

    // Voice 0's step 0 fires only when its neighbour's result at that step is true ("NEI");
    // voice 1's step 0 ("1ST") passes in pass 0, so its result there is true.
    const Case cases[] = {
        { {}, false },           // no order published: voice 0 has no neighbour
        { { 1, 0 }, true },      // voice 1 above voice 0
        { { 0, 1 }, false },     // voice 0 first: no neighbour
        { { 1, 25, 0 }, false }, // the skipped row is still voice 0's neighbour: none
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.voice (1).note = 38;
        rig.setTrigs (0, { 0 });
        rig.setTrigs (1, { 0 });
        rig.step (0, 0).cnd = 5;
        rig.step (1, 0).cnd = 7;
        for (size_t row = 0; row < c.order.size(); ++row)
            rig.order[row] = c.order[row];
        rig.visibleCount = (int) c.order.size();
        rig.block (512);

        std::vector<int> keys;
        for (const auto& e : rig.noteOns())
            keys.push_back (e.key);
        EXPECT_EQ (keys, c.voice0Fires ? (std::vector<int> { 36, 38 }) : (std::vector<int> { 38 }));
    }
}

TEST (RhythmStage, GateSilencesThePartButNotTheAudition)
{
    struct Case
    {
        const char* name;
        std::function<void (Rig&)> setUp;
    };

    const Case cases[] = {
        { "muted", [] (Rig& r) { r.mute = 0.5f; } },
        { "stopped", [] (Rig& r) { r.playing = false; } },
        { "no steps", [] (Rig& r) { r.snap().rhythmStepCount = 0; } },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        rig.setTrigs (0, { 0, 1, 2, 3 });
        rig.voice (4).note = 50;
        c.setUp (rig);
        rig.stage->requestAudition (4);
        rig.run (24000);
        EXPECT_EQ (timesOf (rig.noteOns()), std::vector<std::int64_t> { 0 }) << c.name;
        EXPECT_EQ (rig.noteOns()[0].key, 50) << c.name;
    }
}

TEST (RhythmStage, AuditionPlaysTheVoiceFor120Milliseconds)
{
    {
        // "velHigh" 0 plays at 100; round(48000 x 0.12) = 5760 samples.
        Rig rig;
        rig.playing = false;
        rig.voice (3).velocityHigh = 0;
        rig.stage->requestAudition (3);
        rig.run (6144);
        EXPECT_EQ (rig.events, (std::vector<Ev> { { 0, channel10On, 36, 100 }, { 5760, channel10Off, 36, 0 } }));
        EXPECT_EQ (rig.notes[9][36].isSounding(), false);
    }
    {
        // Again while the key still sounds: its note-off at 0, the new strike at 1; with a
        // one-sample block both at 0. "velHigh" above 127 plays at 127.
        Rig rig;
        rig.playing = false;
        rig.voice (3).velocityHigh = 300;
        rig.stage->requestAudition (3);
        rig.block (512);
        rig.stage->requestAudition (3);
        EXPECT_EQ (rig.block (512), (std::vector<Ev> { { 512, channel10Off, 36, 0 }, { 513, channel10On, 36, 127 } }));
        rig.stage->requestAudition (3);
        EXPECT_EQ (rig.block (1), (std::vector<Ev> { { 1024, channel10Off, 36, 0 }, { 1024, channel10On, 36, 127 } }));
    }
    {
        // The rhythm part struck the key later in the same block (micro 19: round(19 / 384 x
        // 6000) = 297): the audition releases it there and strikes one sample after it. When
        // that strike is the block's last sample, the audition waits for the next block.
        Rig rig;
        rig.setTrigs (0, { 0 });
        rig.step (0, 0).micro = 19;
        rig.stage->requestAudition (0);
        EXPECT_EQ (rig.block (512), (std::vector<Ev> { { 297, channel10On, 36, 80 },
                                                       { 297, channel10Off, 36, 0 },
                                                       { 298, channel10On, 36, 110 } }));

        Rig last;
        last.setTrigs (0, { 0 });
        last.step (0, 0).micro = 19;
        last.stage->requestAudition (0);
        EXPECT_EQ (last.block (298), (std::vector<Ev> { { 297, channel10On, 36, 80 } }));
        EXPECT_EQ (last.block (512), (std::vector<Ev> { { 298, channel10Off, 36, 0 }, { 299, channel10On, 36, 110 } }));
    }
    {
        // Routing: the routed note and octave and the routed status channel; the record keeps
        // the voice's channel.
        Rig rig;
        rig.playing = false;
        rig.voice (2).channel = 7;
        rig.routing[2] = { 12, 40, 1 };
        rig.stage->requestAudition (2);
        EXPECT_EQ (rig.block (512), (std::vector<Ev> { { 0, 0x9b, 52, 110 } }));
        EXPECT_EQ (rig.notes[11][52].channel, 7);
    }
    {
        // Nothing to play: no note anywhere, no channel, a voice out of range, or no samples.
        Rig rig;
        rig.playing = false;
        rig.voice (0).note = -1;
        rig.snap().rhythmChannel = 0;
        for (int voice : { 0, 1, 21, -1 })
        {
            rig.stage->requestAudition (voice);
            rig.block (512);
        }
        rig.snap().rhythmChannel = 10;
        rig.stage->requestAudition (1);
        rig.processOnly (0);
        rig.block (512); // the request was taken by the empty block
        EXPECT_TRUE (rig.events.empty());
    }
}
