#pragma once

#include "Sequencer/StepClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace steptest
{
using namespace ostrel;

/** Every pass change, with the sample counter at which it happened. */
struct RecordingHandler final : StepClock::PassChangeHandler
{
    struct Call
    {
        int pass;
        int offset;
        std::int64_t sampleTime;
    };

    std::int64_t blockStart = 0;
    std::vector<Call> calls;

    void passChanged (int pass, int sampleOffset) noexcept override
    {
        calls.push_back ({ pass, sampleOffset, blockStart + sampleOffset });
    }
};

/** A step boundary as the global context shows it after a block. */
struct Boundary
{
    std::int64_t sampleTime;
    std::int64_t absoluteStep;
    int step;
    int pass;
};

/** Drives a clock block by block the way the audio callback does: 48 kHz, 120 bpm, a 16-step
    pattern, "SPEED" index 4 (s = 48000 x 60 / 120 / 4 = 6000 samples, one step a sixteenth), the
    part clocks at the global speed. Records one boundary per block (blocks in these tests are
    shorter than a step unless a test says otherwise). */
struct ClockRun
{
    StepClock clock;
    RecordingHandler handler;
    StepAdvanceInputs inputs;
    std::vector<Boundary> boundaries;

    ClockRun()
    {
        inputs.transport.playing = true;
        inputs.transport.tempo = 120.0;
        inputs.sampleRate = 48000.0;
        inputs.patternSteps = 16;
        inputs.speed = 4.0f;
        inputs.rhythmSpeed = 4.0f;
        inputs.chordSpeed = 7.0f; // factor 1, the global factor
    }

    /** One block of n samples whose transport position is `position`; the counter advances. */
    void block (double position, int n)
    {
        inputs.transport.position = position;
        inputs.blockLength = n;
        handler.blockStart = inputs.sampleCounter;

        const auto before = clock.globalContext();
        clock.advance (inputs, handler);
        const auto& after = clock.globalContext();

        if (after.isValid() && (! before.isValid() || after.sampleTime != before.sampleTime))
            boundaries.push_back ({ after.sampleTime, clock.absoluteStep(), after.step, after.pass });

        inputs.sampleCounter += n;
    }

    /** Blocks of n samples from the current counter up to `endSample`, the host's position given
        by `positionAt` (sample counter -> quarter notes). */
    void runUntil (std::int64_t endSample, int n, const std::function<double (std::int64_t)>& positionAt)
    {
        while (inputs.sampleCounter < endSample)
            block (positionAt (inputs.sampleCounter), n);
    }
};

/** 120 bpm at 48 kHz: 24,000 samples per quarter note. */
inline double quartersAt120 (std::int64_t sample) { return (double) sample / 24000.0; }
} // namespace steptest
