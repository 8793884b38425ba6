#include "StepClockTestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace steptest;

// Unless a case says otherwise: 48 kHz, 120 bpm, "SPEED" index 4, so s = 48000 x 60 / 120 / 4 =
// 6000 samples per step and a quarter note is 24,000 samples; a 16-step pattern, no zoom.

//==============================================================================
TEST (StepAdvance, FirstBoundaryIsPlacedFromTheHostPosition)
{
    struct Case
    {
        float speed;
        int samplesPerStep;
        std::int64_t step; // the step in progress at 1.999 quarters, played at the boundary
    };
    // At 1.999 quarters, P = 1.999 x 4F steps; the boundary lies (1 - frac(P)) x s samples in:
    // F = 1: P = 7.996, 0.004 x 6000 = 24; F = 2: P = 15.992, 0.008 x 3000 = 24;
    // F = 4: P = 31.984, 0.016 x 1500 = 24; F = 1/2: P = 3.998, 0.002 x 12000 = 24.
    // Index 9 is out of range (factor 1); 4.9 truncates to 4.
    const Case cases[] = {
        { 4.0f, 6000, 7 }, { 5.0f, 3000, 15 }, { 6.0f, 1500, 31 }, { 3.0f, 12000, 3 },
        { 9.0f, 6000, 7 }, { 4.9f, 6000, 7 },
    };

    for (const auto& c : cases)
    {
        ClockRun run;
        run.inputs.speed = c.speed;
        run.inputs.sampleCounter = 1000;
        run.block (1.999, 512);

        const auto& context = run.clock.globalContext();
        ASSERT_EQ (run.boundaries.size(), 1u) << c.speed;
        EXPECT_EQ (context.sampleTime, 1024) << c.speed;
        EXPECT_EQ (context.samplesPerStep, c.samplesPerStep);
        EXPECT_EQ (run.clock.absoluteStep(), c.step);
        EXPECT_EQ (context.pass, c.step / 16);
        EXPECT_EQ (context.step, c.step % 16);
        EXPECT_EQ (context.played, 16);
        EXPECT_EQ (context.skipped, 0);
        EXPECT_EQ (run.clock.currentStep(), c.step % 16);
        EXPECT_TRUE (run.clock.stepChanged());
        ASSERT_EQ (run.handler.calls.size(), 1u);
        EXPECT_EQ (run.handler.calls[0].pass, c.step / 16);
        EXPECT_EQ (run.handler.calls[0].offset, 24);
    }
}

TEST (StepAdvance, StartPositionDecidesTheFirstStep)
{
    struct Case
    {
        double position;
        int blockLength;
        int offset;
        std::int64_t absoluteStep;
    };
    const Case cases[] = {
        // On a bar line: P = 32, frac 0, boundary at 0; step 0 of the pass in progress,
        // pass round((8 - 0) / 4) = 2, so absolute step 32.
        { 8.0, 512, 0, 32 },
        // On another boundary the pass in progress also starts from its step 0:
        // 9.0 quarters is pass round((9 - 1) / 4) = 2, absolute step 32.
        { 9.0, 512, 0, 32 },
        { 1.0, 512, 0, 0 },
        // Inside a step: 0.3 quarters, P = 1.2, boundary (1 - 0.2) x 6000 = 4800 samples in,
        // where step 1, the one in progress, plays.
        { 0.3, 8192, 4800, 1 },
        // At 0: the clock resets and step 0 begins at sample 0.
        { 0.0, 512, 0, 0 },
        // Before 0 (a count-in): P = -0.3, the boundary at P = 0 is 0.3 x 6000 = 1800 samples in;
        // the step in progress is -1, that is step 15 of the pattern.
        { -0.075, 2048, 1800, 15 },
    };

    for (const auto& c : cases)
    {
        ClockRun run;
        run.block (c.position, c.blockLength);
        ASSERT_EQ (run.boundaries.size(), 1u) << c.position;
        EXPECT_EQ (run.boundaries[0].sampleTime, c.offset) << c.position;
        EXPECT_EQ (run.clock.absoluteStep(), c.absoluteStep) << c.position;
        EXPECT_EQ (run.clock.pass(), (int) (c.absoluteStep / 16));
        EXPECT_EQ (run.clock.currentStep(), (int) (c.absoluteStep % 16));
    }
}

TEST (StepAdvance, ZoomChoosesThePlayedWindow)
{
    struct Case
    {
        int steps;
        float zoom;
        int played, skipped;
    };
    // z >= 1: played = max(1, round(steps x (100 - z) / 100)), the first steps skipped;
    // z < 0: played = max(1, round(steps x (100 + z) / 100)), the last steps cut.
    // Both the zoom and the count round halves to even.
    const Case cases[] = {
        { 16, 25.0f, 12, 4 },   // 16 x 75 / 100 = 12
        { 16, -25.0f, 12, 0 },  // 16 x 75 / 100 = 12
        { 16, 0.0f, 16, 0 },
        { 10, 25.0f, 8, 2 },    // 7.5 -> 8
        { 10, 35.0f, 6, 4 },    // 6.5 -> 6
        { 10, -25.0f, 8, 0 },   // 7.5 -> 8
        { 10, 34.5f, 7, 3 },    // zoom 34.5 -> 34; 10 x 66 / 100 = 6.6 -> 7
        { 10, 35.5f, 6, 4 },    // zoom 35.5 -> 36; 6.4 -> 6
        { 16, 100.0f, 1, 15 },  // nothing left: one step
        { 16, -100.0f, 1, 0 },
        { 16, 250.0f, 1, 15 },
        { 16, 0.4f, 16, 0 },    // rounds to 0
        { 0, 0.0f, 1, 0 },      // an empty pattern still plays one step
        { 0, 50.0f, 1, 0 },
        { 300, 0.0f, 128, 0 },  // at most 128 steps
    };

    for (const auto& c : cases)
    {
        ClockRun run;
        run.inputs.patternSteps = c.steps;
        run.inputs.zoom = c.zoom;
        run.block (0.0, 512);

        const auto& context = run.clock.globalContext();
        EXPECT_EQ (context.played, c.played) << c.steps << " " << c.zoom;
        EXPECT_EQ (context.skipped, c.skipped) << c.steps << " " << c.zoom;
        EXPECT_EQ (context.step, c.skipped) << c.steps << " " << c.zoom; // step 0 of the window

        // What other threads read of it.
        const auto published = run.clock.publishedWindow();
        EXPECT_EQ (published.played, c.played) << c.steps << " " << c.zoom;
        EXPECT_EQ (published.skipped, c.skipped) << c.steps << " " << c.zoom;
        EXPECT_EQ (published.step, c.skipped) << c.steps << " " << c.zoom;
    }
}

TEST (StepAdvance, OtherThreadsReadTheStepAndItsWindowWhole)
{
    // The audio thread plays one step per block and switches between the whole 16-step pattern
    // and zoom 25 (steps 4..15) every few blocks; a reader on another thread must always see a
    // step inside the window it reads with it, and only these two windows.
    ClockRun run;
    std::atomic<bool> finished { false };
    std::atomic<long> reads { 0 }, torn { 0 };

    std::thread reader ([&]
    {
        while (! finished.load())
        {
            const auto window = run.clock.publishedWindow();
            ++reads;
            if (window.step < 0)
                continue;
            const bool whole = window.played == 16 && window.skipped == 0;
            const bool zoomed = window.played == 12 && window.skipped == 4;
            if (! (whole || zoomed) || window.step < window.skipped || window.step >= window.skipped + window.played)
                ++torn;
        }
    });

    for (int block = 0; block < 20000 || reads.load() < 1000; ++block)
    {
        run.inputs.zoom = (block / 3) % 2 == 0 ? 0.0f : 25.0f;
        run.block ((double) block / 4.0, 6000); // one boundary at each block start
    }
    finished = true;
    reader.join();

    EXPECT_EQ (torn.load(), 0) << "of " << reads.load() << " reads";
    const auto last = run.clock.publishedWindow();
    EXPECT_EQ (last.step, run.clock.currentStep());

    // A stop takes the step back and leaves the window.
    run.clock.resetForStop();
    const auto stopped = run.clock.publishedWindow();
    EXPECT_EQ (stopped.step, -1);
    EXPECT_EQ (stopped.played, last.played);
    EXPECT_EQ (stopped.skipped, last.skipped);
}

TEST (StepAdvance, PlayedWindowIsTheOneTheLanesUse)
{
    // The clock and the lane evaluators must agree on the window, or passes would differ.
    for (int steps = 0; steps <= 128; ++steps)
        for (int zoom = -100; zoom <= 100; ++zoom)
        {
            const auto window = playedWindow (steps, (float) zoom);
            const auto lanes = zoomStepWindow (steps, zoom);
            EXPECT_EQ (window.played, std::max (1, lanes.played)) << steps << " " << zoom;
            EXPECT_EQ (window.skipped, lanes.skipped) << steps << " " << zoom;
        }
}

TEST (StepAdvance, ZoomedPatternWrapsIntoTheNextPass)
{
    // Zoom 25 on 16 steps plays steps 4..15. Blocks of one step starting on the boundaries
    // (position = counter / 24000, so P is a whole number at each block start).
    ClockRun run;
    run.inputs.zoom = 25.0f;
    run.runUntil (14 * 6000, 6000, quartersAt120);

    ASSERT_EQ (run.boundaries.size(), 14u);
    for (int i = 0; i < 14; ++i)
    {
        EXPECT_EQ (run.boundaries[(size_t) i].sampleTime, i * 6000);
        EXPECT_EQ (run.boundaries[(size_t) i].absoluteStep, i);
        EXPECT_EQ (run.boundaries[(size_t) i].step, 4 + i % 12);
        EXPECT_EQ (run.boundaries[(size_t) i].pass, i / 12);
    }
    ASSERT_EQ (run.handler.calls.size(), 2u);
    EXPECT_EQ (run.handler.calls[1].pass, 1);
    EXPECT_EQ (run.handler.calls[1].sampleTime, 12 * 6000);
}

//==============================================================================
TEST (StepAdvance, ContinuousRunPlacesEveryBoundaryOnceAtItsSample)
{
    // 2000 blocks of 512 samples: 1,024,000 samples hold the boundaries k x 6000 for k = 0..170.
    // The host position either follows the counter or is summed block by block (with the
    // rounding a host's running sum has).
    for (const bool summed : { false, true })
    {
        ClockRun run;
        double position = 0.0;
        for (int i = 0; i < 2000; ++i)
        {
            run.block (summed ? position : quartersAt120 (run.inputs.sampleCounter), 512);
            position += 512.0 / 24000.0;
        }

        ASSERT_EQ (run.boundaries.size(), 171u) << summed;
        for (size_t k = 0; k < run.boundaries.size(); ++k)
        {
            EXPECT_EQ (run.boundaries[k].sampleTime, (std::int64_t) k * 6000) << summed << " " << k;
            EXPECT_EQ (run.boundaries[k].absoluteStep, (std::int64_t) k) << summed << " " << k;
        }

        // A pass is 16 x 6000 = 96,000 samples: passes 0..10 begin at p x 96,000.
        ASSERT_EQ (run.handler.calls.size(), 11u) << summed;
        for (size_t p = 0; p < run.handler.calls.size(); ++p)
        {
            EXPECT_EQ (run.handler.calls[p].pass, (int) p);
            EXPECT_EQ (run.handler.calls[p].sampleTime, (std::int64_t) p * 96000);
        }
    }
}

TEST (StepAdvance, BoundaryJustBeforeTheBlockStartIsNotLost)
{
    // The boundary at P = 32 (8 quarters, sample 192,000) falls on the end of a block that
    // ends at 192,000; the next block's host position is a hair past it. The step belongs at
    // sample 0 of that block, not a whole step later.
    ClockRun run;
    run.inputs.sampleCounter = 192000 - 512;
    run.block (quartersAt120 (192000 - 512), 512);
    run.block (8.0 + 1.0e-12, 512);

    ASSERT_EQ (run.boundaries.size(), 1u);
    EXPECT_EQ (run.boundaries[0].sampleTime, 192000);
}

TEST (StepAdvance, FractionalStepLengthStaysAnchoredToThePosition)
{
    // 130 bpm: s = floor(48000 x 60 / 130 / 4) = floor(5538.46) = 5538, but every block anchors
    // its first boundary on the position again, so boundary k lies within one sample of
    // k x 5538.46 and the floored fraction never adds up.
    ClockRun run;
    run.inputs.transport.tempo = 130.0;
    const double samplesPerQuarter = 48000.0 * 60.0 / 130.0;
    run.runUntil (2000 * 512, 512, [&] (std::int64_t sample) { return (double) sample / samplesPerQuarter; });

    const double exactStep = samplesPerQuarter / 4.0;
    ASSERT_EQ (run.boundaries.size(), (size_t) std::floor (2000 * 512 / exactStep) + 1);
    for (size_t k = 0; k < run.boundaries.size(); ++k)
    {
        EXPECT_NEAR ((double) run.boundaries[k].sampleTime, (double) k * exactStep, 1.0) << k;
        EXPECT_EQ (run.boundaries[k].absoluteStep, (std::int64_t) k);
    }
}

TEST (StepAdvance, LongBlocksPlaceSeveralBoundaries)
{
    // One block of 20,000 samples from 0: boundaries at 0, 6000, 12000, 18000, steps 0..3. With
    // zoom 100 one step is a pass, so every boundary shows up as a pass change.
    ClockRun run;
    run.inputs.zoom = 100.0f;
    run.block (0.0, 20000);

    ASSERT_EQ (run.handler.calls.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (run.handler.calls[(size_t) i].pass, i);
        EXPECT_EQ (run.handler.calls[(size_t) i].offset, i * 6000);
    }
    EXPECT_EQ (run.clock.absoluteStep(), 3);
    EXPECT_EQ (run.clock.globalContext().sampleTime, 18000);
}

//==============================================================================
TEST (StepAdvance, JitterOfLessThanHalfAStepNeverFiresTwice)
{
    // Steps 0 and 1 play at 0 and 6000. From the block at 6144 on, the host reports a position
    // `late` samples behind, so step 1's boundary shows up again at 6000 + late: less than half a
    // step (3000) after step 1 began, so nothing fires. Step 2 follows at 12000 + late:
    // expected = 1 + floor((6000 + late + 3000) / 6000) = 2.
    for (const int late : { 300, 1500, 2940 })
    {
        ClockRun run;
        run.runUntil (6144, 512, quartersAt120);
        run.runUntil (24000, 512, [late] (std::int64_t sample) { return quartersAt120 (sample - late); });

        ASSERT_EQ (run.boundaries.size(), 4u) << late;
        EXPECT_EQ (run.boundaries[1].sampleTime, 6000);
        EXPECT_EQ (run.boundaries[1].absoluteStep, 1);
        EXPECT_EQ (run.boundaries[2].sampleTime, 12000 + late) << late;
        EXPECT_EQ (run.boundaries[2].absoluteStep, 2);
        EXPECT_EQ (run.boundaries[3].sampleTime, 18000 + late) << late;
        EXPECT_EQ (run.boundaries[3].absoluteStep, 3);
    }

    // A host that repeats a block's position: the boundary at 6000 would recur at 6512.
    ClockRun repeat;
    repeat.runUntil (6144, 512, quartersAt120);
    repeat.block (quartersAt120 (5632), 512);
    EXPECT_EQ (repeat.boundaries.size(), 2u);
    EXPECT_EQ (repeat.clock.absoluteStep(), 1);
}

TEST (StepAdvance, JumpOfMoreThanAStepTakesThePositionsStep)
{
    struct Case
    {
        std::int64_t runTo;   // the normal run covers steps 0..runTo / 6000
        double jumpTo;        // quarters
        std::int64_t step;
        bool passChanges;
    };
    // 10.55 quarters: P = 42.2, boundary 0.8 x 6000 = 4800 samples in; the step in progress is
    // 42 (pass round((10.55 - 2.55) / 4) = 2, index floor(2.55 x 4) = 10), far from the expected
    // next step 3, so 42 wins. 0.55 quarters after step 5: candidate 2, expected 6: 2 wins.
    const Case cases[] = {
        { 12288, 10.55, 42, true },
        { 30208, 0.55, 2, false },
    };

    for (const auto& c : cases)
    {
        ClockRun run;
        run.runUntil (c.runTo, 512, quartersAt120);
        const auto callsBefore = run.handler.calls.size();
        const auto counter = run.inputs.sampleCounter;
        run.block (c.jumpTo, 8192);

        EXPECT_EQ (run.clock.absoluteStep(), c.step) << c.jumpTo;
        EXPECT_EQ (run.clock.globalContext().sampleTime, counter + 4800);
        EXPECT_EQ (run.clock.currentStep(), (int) (c.step % 16));
        EXPECT_EQ (run.handler.calls.size(), callsBefore + (c.passChanges ? 1 : 0)) << c.jumpTo;
        if (c.passChanges)
            EXPECT_EQ (run.handler.calls.back().pass, 2);
    }
}

TEST (StepAdvance, CounterBehindTheLastBoundaryContinuesCloseSteps)
{
    // After step 5 began at 30,000, a boundary stamped earlier (e < 0) continues with step 6
    // when the position's candidate is 0 to 2 steps past the last, else takes the candidate.
    struct Case
    {
        double position;
        std::int64_t step;
    };
    // 1.55 quarters: P = 6.2, candidate 6 -> last + 1; 1.8: P = 7.2, candidate 7 -> 6;
    // 3.05: P = 12.2, candidate 12 -> 12. The boundary is 4800 samples in each time.
    const Case cases[] = { { 1.55, 6 }, { 1.8, 6 }, { 3.05, 12 } };

    for (const auto& c : cases)
    {
        ClockRun run;
        run.runUntil (30208, 512, quartersAt120);
        ASSERT_EQ (run.clock.absoluteStep(), 5);
        run.inputs.sampleCounter = 10000;
        run.block (c.position, 8192);
        EXPECT_EQ (run.clock.absoluteStep(), c.step) << c.position;
        EXPECT_EQ (run.clock.globalContext().sampleTime, 14800);
    }
}

//==============================================================================
TEST (StepAdvance, ChordClockAtOneSixteenthTakesOneStepPerSixteenGlobalSteps)
{
    // "CHORD:SPEED" index 3 is factor 1/16 against the global 1: r = 1/16, s' = 6000 x 16 =
    // 96,000, and the chord context begins where floor(step / 16) changes.
    ClockRun run;
    run.inputs.chordSpeed = 3.0f;
    for (int k = 0; k <= 33; ++k)
    {
        run.block (quartersAt120 (run.inputs.sampleCounter), 6000);
        const auto& chord = run.clock.chordContext();
        const int chordStep = k / 16;
        ASSERT_TRUE (run.clock.chordValid());
        EXPECT_EQ (chord.sampleTime, chordStep * 96000) << k;
        EXPECT_EQ (chord.step, chordStep) << k;
        EXPECT_EQ (chord.samplesPerStep, 96000);
        EXPECT_EQ (chord.pass, 0);
        EXPECT_EQ (run.clock.chordAbsoluteStep(), chordStep) << k;

        // The rhythm clock runs at the global speed: a copy of the global context.
        EXPECT_EQ (run.clock.rhythmContext().sampleTime, run.clock.globalContext().sampleTime);
        EXPECT_EQ (run.clock.rhythmAbsoluteStep(), k);
    }
}

TEST (StepAdvance, ChordContextHoldsThroughItsStepWhenTheStepLengthIsFractional)
{
    // 130 bpm: s = 5538 while a step is really 5538.46 samples, so a chord context rebuilt at
    // every global boundary (T - (step mod 16) x 5538) would creep forwards by up to 7 samples.
    // The chord context keeps the sample where its step began until floor(step / 16) changes.
    ClockRun run;
    run.inputs.transport.tempo = 130.0;
    run.inputs.chordSpeed = 3.0f;
    const double samplesPerQuarter = 48000.0 * 60.0 / 130.0;

    while (run.boundaries.size() < 33 && run.inputs.sampleCounter < 40 * 5539)
    {
        const auto seen = run.boundaries.size();
        run.block ((double) run.inputs.sampleCounter / samplesPerQuarter, 512);
        if (run.boundaries.size() == seen)
            continue;

        const auto k = (size_t) run.boundaries.back().absoluteStep;
        ASSERT_EQ (k, seen);
        EXPECT_EQ (run.clock.chordContext().sampleTime, run.boundaries[k / 16 * 16].sampleTime) << k;
        EXPECT_EQ (run.clock.chordContext().step, (int) (k / 16));
    }
    EXPECT_EQ (run.boundaries.size(), 33u);
}

TEST (StepAdvance, PartClocksStartingInsideTheirStepReachBack)
{
    // 5.1 quarters: P = 20.4, boundary (1 - 0.4) x 6000 = 3600 samples in, global step 20.
    // Chord at 1/16: p = floor(20 / 16) = 1, s' = 96,000, lag = round(0.25 x 96,000) = 24,000,
    // so the chord step began 24,000 samples before the boundary.
    // Rhythm at index 5 (factor 2, r = 2): p = 40, s' = 3000, lag 0: step 40 mod 16 = 8, pass 2.
    ClockRun run;
    run.inputs.chordSpeed = 3.0f;
    run.inputs.rhythmSpeed = 5.0f;
    run.inputs.sampleCounter = 100000;
    run.block (5.1, 8192);

    EXPECT_EQ (run.clock.absoluteStep(), 20);
    const auto& chord = run.clock.chordContext();
    EXPECT_EQ (chord.sampleTime, 103600 - 24000);
    EXPECT_EQ (chord.step, 1);
    EXPECT_EQ (chord.pass, 0);
    EXPECT_EQ (chord.samplesPerStep, 96000);
    EXPECT_EQ (run.clock.chordAbsoluteStep(), 1);

    const auto& rhythm = run.clock.rhythmContext();
    EXPECT_EQ (rhythm.sampleTime, 103600);
    EXPECT_EQ (rhythm.step, 8);
    EXPECT_EQ (rhythm.pass, 2);
    EXPECT_EQ (rhythm.samplesPerStep, 3000);
    EXPECT_EQ (run.clock.rhythmAbsoluteStep(), 40);
}

TEST (StepAdvance, PartStepsAtTheBlockStartRunOnWhileStopped)
{
    // Chord context from step 16 (sample 96,000, chord step 1, 96,000 samples a step); rhythm a
    // copy of the global one (step 16 at 96,000, 6000 samples a step).
    ClockRun run;
    run.inputs.chordSpeed = 3.0f;
    run.runUntil (96000 + 512, 512, quartersAt120);
    ASSERT_EQ (run.clock.chordAbsoluteStep(), 1);
    run.inputs.transport.playing = false;

    struct Case
    {
        std::int64_t blockStart;
        std::int64_t chord, rhythm;
    };
    // d = floor((block start - context time) / s) when the context lies before the block start.
    const Case cases[] = {
        { 296000, 1 + 2, 16 + 33 }, // 200,000 / 96,000 = 2; 200,000 / 6000 = 33
        { 96000, 1, 16 },           // not before the block start
        { 50000, 1, 16 },
        { 96000 + 95999, 1, 16 + 15 },
    };
    for (const auto& c : cases)
    {
        run.inputs.sampleCounter = c.blockStart;
        run.block (0.0, 512);
        EXPECT_EQ (run.clock.chordAbsoluteStep(), c.chord) << c.blockStart;
        EXPECT_EQ (run.clock.rhythmAbsoluteStep(), c.rhythm) << c.blockStart;
    }

    // Once the part clocks are cleared they stay at -1.
    run.clock.resetForStop();
    run.inputs.sampleCounter = 500000;
    run.block (0.0, 512);
    EXPECT_EQ (run.clock.chordAbsoluteStep(), -1);
    EXPECT_EQ (run.clock.rhythmAbsoluteStep(), -1);
}

//==============================================================================
TEST (StepAdvance, ResetsPutTheClockBeforeItsFirstStep)
{
    ClockRun run;
    run.inputs.chordSpeed = 3.0f;
    run.runUntil (20 * 6000 + 512, 512, quartersAt120); // step 20: pass 1, index 4
    ASSERT_EQ (run.clock.absoluteStep(), 20);
    ASSERT_EQ (run.clock.pass(), 1);
    EXPECT_TRUE (run.clock.takeStepChanged());
    EXPECT_FALSE (run.clock.takeStepChanged());
    const auto resets = run.clock.stepEntryResets();

    // Stop: the current step and the part clocks go, the absolute step and the pass stay.
    run.clock.resetForStop();
    EXPECT_EQ (run.clock.currentStep(), -1);
    EXPECT_EQ (run.clock.absoluteStep(), 20);
    EXPECT_EQ (run.clock.pass(), 1);
    EXPECT_FALSE (run.clock.rhythmValid());
    EXPECT_FALSE (run.clock.chordValid());
    EXPECT_EQ (run.clock.rhythmAbsoluteStep(), -1);
    EXPECT_EQ (run.clock.chordAbsoluteStep(), -1);
    EXPECT_EQ (run.clock.stepEntryResets(), resets + 1);
    EXPECT_TRUE (run.clock.takeStepChanged());

    // The next block, playing or not, no longer offers the contexts to the part stages.
    run.inputs.transport.playing = false;
    run.block (5.0, 512);
    EXPECT_FALSE (run.clock.globalContext().isValid());
    EXPECT_FALSE (run.clock.rhythmContext().isValid());
    EXPECT_FALSE (run.clock.chordContext().isValid());

    // Play: everything before the first step, so the first boundary begins a pass even when it
    // is the pass the clock stopped in.
    run.clock.resetForPlay();
    EXPECT_EQ (run.clock.absoluteStep(), -1);
    EXPECT_EQ (run.clock.pass(), -1);
    EXPECT_EQ (run.clock.stepEntryResets(), resets + 2);

    const auto calls = run.handler.calls.size();
    run.inputs.transport.playing = true;
    run.block (4.0 + 0.3, 8192); // P = 17.2: step 17 at 4800 samples in, pass 1
    EXPECT_EQ (run.clock.absoluteStep(), 17);
    ASSERT_EQ (run.handler.calls.size(), calls + 1);
    EXPECT_EQ (run.handler.calls.back().pass, 1);
    EXPECT_TRUE (run.clock.chordValid());
}

TEST (StepAdvance, StartAtOrBeforeZeroResetsTheClock)
{
    ClockRun run;
    run.runUntil (3 * 6000 + 512, 512, quartersAt120);
    ASSERT_EQ (run.clock.absoluteStep(), 3);
    const auto resets = run.clock.stepEntryResets();
    run.clock.takeStepChanged();

    // -0.6 quarters: P = -2.4, the next boundary (P = -2) is 0.4 x 6000 = 2400 samples away,
    // none in this block.
    run.block (-0.6, 512);
    EXPECT_EQ (run.clock.currentStep(), -1);
    EXPECT_EQ (run.clock.pass(), -1);
    EXPECT_FALSE (run.clock.rhythmValid());
    EXPECT_EQ (run.clock.rhythmAbsoluteStep(), -1);
    EXPECT_EQ (run.clock.stepEntryResets(), resets + 1);
    EXPECT_TRUE (run.clock.takeStepChanged());
    EXPECT_FALSE (run.clock.globalContext().isValid());

    // MIDI clock starts from its tick count: before the first tick the clock is reset even though
    // the interpolated position is past 0 (0.6 quarters: P = 2.4, no boundary in this block).
    run.runUntil (run.inputs.sampleCounter + 12 * 512, 512, quartersAt120); // crosses a boundary
    ASSERT_GE (run.clock.currentStep(), 0);
    run.inputs.syncType = midiClockSyncType;
    run.inputs.midiClockTicks = -1;
    run.block (0.6, 512);
    EXPECT_EQ (run.clock.currentStep(), -1);
    EXPECT_EQ (run.clock.stepEntryResets(), resets + 2);
}

TEST (StepAdvance, MidiClockTakesItsStepFromTheTicks)
{
    // 48 ticks and half a tick interval: the record's position is 48.5 / 24 quarters, P = 8.083,
    // so the boundary is (1 - 0.0833) x 6000 = 5500 samples in. The start is 48 / 24 = 2 quarters,
    // where step 8 begins: step 8 plays there.
    ClockRun run;
    run.inputs.syncType = midiClockSyncType;
    run.inputs.midiClockTicks = 48;
    run.block (48.5 / 24.0, 8192);
    ASSERT_EQ (run.boundaries.size(), 1u);
    EXPECT_EQ (run.boundaries[0].sampleTime, 5500);
    EXPECT_EQ (run.clock.absoluteStep(), 8);
}

TEST (StepAdvance, StoppedTransportPlacesNothing)
{
    ClockRun run;
    run.inputs.transport.playing = false;
    run.runUntil (50000, 512, quartersAt120);
    EXPECT_TRUE (run.boundaries.empty());
    EXPECT_TRUE (run.handler.calls.empty());
    EXPECT_EQ (run.clock.currentStep(), -1);
    EXPECT_EQ (run.clock.pass(), -1);
    EXPECT_FALSE (run.clock.stepChanged());
}

TEST (StepAdvance, NoUsableStepLengthPlacesNothing)
{
    struct Case
    {
        double tempo, sampleRate;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 48000 x 60 / 1e9 / 4 is below one sample; 0.5 Hz x 60 / 120 / 4 too.
    const Case cases[] = { { 0.0, 48000.0 },  { -120.0, 48000.0 }, { 120.0, 0.0 }, { 120.0, -48000.0 },
                           { nan, 48000.0 },  { 120.0, nan },      { inf, 48000.0 }, { 1.0e9, 48000.0 },
                           { 120.0, 0.5 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (stepLengthInSamples (c.sampleRate, c.tempo, 1.0), 0) << c.tempo << " " << c.sampleRate;
        ClockRun run;
        run.inputs.transport.tempo = c.tempo;
        run.inputs.sampleRate = c.sampleRate;
        run.runUntil (20000, 512, quartersAt120);
        EXPECT_TRUE (run.boundaries.empty()) << c.tempo << " " << c.sampleRate;
        EXPECT_TRUE (run.handler.calls.empty());
    }

    // A tiny tempo saturates the step length instead of overflowing it.
    EXPECT_EQ (stepLengthInSamples (48000.0, 1.0e-300, 1.0), std::numeric_limits<std::int32_t>::max());
}
