#include "StepClockTestSupport.h"

#include <cmath>
#include <limits>
#include <random>

using namespace steptest;

namespace
{
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

struct CountingHandler final : StepClock::PassChangeHandler
{
    int calls = 0;
    int lastPass = -1;
    void passChanged (int pass, int) noexcept override
    {
        ++calls;
        lastPass = pass;
    }
};

template <typename T, size_t N>
T pick (std::mt19937_64& random, const T (&values)[N])
{
    return values[std::uniform_int_distribution<size_t> (0, N - 1) (random)];
}

void expectSound (const StepContext& context, const char* which, int iteration)
{
    if (! context.isValid())
        return;
    SCOPED_TRACE (testing::Message() << which << " at iteration " << iteration);
    EXPECT_GE (context.skipped, 0);
    EXPECT_GE (context.played, 1);
    EXPECT_LE (context.played + context.skipped, 128);
    EXPECT_GE (context.step - context.skipped, 0);
    EXPECT_LT (context.step - context.skipped, context.played);
    EXPECT_GE (context.pass, 0);
    EXPECT_GE (context.samplesPerStep, 1);
}
} // namespace

TEST (StepClockFuzz, AbsurdInputsGiveSoundContexts)
{
    const double positions[] = { 0.0, -0.0, 1.999, -3.7, 1.0e6, -1.0e6, 1.0e300, -1.0e300, 1.0e-300, notANumber, infinity, -infinity,
                                 4.0, 1.0e12, 9.0e15 };
    const double tempos[] = { 120.0, 0.0, -5.0, 1.0e-300, 1.0e300, notANumber, infinity, 20.0, 999.0 };
    const double rates[] = { 48000.0, 0.0, -1.0, 1.0, 1.0e12, notANumber, infinity, 44100.0 };
    const int blocks[] = { 512, 0, -1, 1, 4096, 65536, std::numeric_limits<int>::min() };
    const std::int64_t counters[] = { 0, 1000, int64Max - 100, int64Min, -5, 1LL << 40 };
    const int steps[] = { 16, 0, 1, 128, 129, -1, 1000, std::numeric_limits<int>::max() };
    const float zooms[] = { 0.0f, 25.0f, -25.0f, 100.0f, -100.0f, 1.0e30f, -1.0e30f, NAN, INFINITY, 0.5f };
    const float speeds[] = { 4.0f, 0.0f, 6.0f, 9.0f, -1.0f, NAN, INFINITY, -INFINITY, 1.0e30f, 3.0f };
    const int syncTypes[] = { noSyncType, 0, 1, 2, 3 };
    const std::int64_t ticks[] = { -1, 0, 48, int64Max, int64Min };

    std::mt19937_64 random (20240611);
    StepClock clock;
    CountingHandler handler;

    for (int i = 0; i < 40000; ++i)
    {
        StepAdvanceInputs inputs;
        inputs.transport.playing = std::uniform_int_distribution<int> (0, 5) (random) != 0;
        inputs.transport.position = pick (random, positions);
        inputs.transport.tempo = pick (random, tempos);
        inputs.sampleRate = pick (random, rates);
        inputs.blockLength = pick (random, blocks);
        inputs.sampleCounter = pick (random, counters);
        inputs.patternSteps = pick (random, steps);
        inputs.zoom = pick (random, zooms);
        inputs.speed = pick (random, speeds);
        inputs.rhythmSpeed = pick (random, speeds);
        inputs.chordSpeed = pick (random, speeds);
        inputs.syncType = pick (random, syncTypes);
        inputs.midiClockTicks = pick (random, ticks);

        // A sample rate of 1e12 with a tiny tempo would ask for one boundary per sample of a
        // 65,536-sample block; the loop is bounded by the block either way.
        clock.advance (inputs, handler);

        switch (i % 97)
        {
            case 13: clock.resetForPlay(); break;
            case 41: clock.resetForStop(); break;
            case 77: clock.resetPosition(); break;
            default: break;
        }

        expectSound (clock.globalContext(), "global", i);
        expectSound (clock.rhythmContext(), "rhythm", i);
        expectSound (clock.chordContext(), "chord", i);
        EXPECT_GE (clock.currentStep(), -1);
        EXPECT_GE (clock.absoluteStep(), -1);
        EXPECT_GE (clock.pass(), -1);
        EXPECT_GE (clock.rhythmAbsoluteStep(), -1);
        EXPECT_GE (clock.chordAbsoluteStep(), -1);
        EXPECT_GE (handler.lastPass, -1);

        if (HasFailure())
            break;
    }
}

TEST (StepClockFuzz, ClockSourcesStayFinite)
{
    const double values[] = { 0.0, -1.0, 1.0, 120.0, 48000.0, 1.0e300, -1.0e300, 1.0e-300, notANumber, infinity, -infinity };
    const int blocks[] = { 512, 0, -512, std::numeric_limits<int>::max() };
    const std::int64_t ticks[] = { -1, 0, 48, int64Max, int64Min };
    std::mt19937_64 random (99);

    InternalClock internal;
    BondClock bond;
    BondTransportCells cells;
    ElapsedTime elapsed;
    TransportRecord record;

    for (int i = 0; i < 20000; ++i)
    {
        internal.playing = (i % 3) != 0;
        internal.restartRequest = (i % 50) == 0;
        internal.readBlock (pick (random, values), pick (random, values), pick (random, blocks), 4, 4, record);
        EXPECT_TRUE (std::isfinite (record.position));
        EXPECT_TRUE (std::isfinite (record.tempo));

        MidiClockInputs midi { (i % 4) != 0, pick (random, values), pick (random, ticks), pick (random, values),
                               pick (random, values), pick (random, values) };
        readMidiClock (midi, pick (random, values), 4, 4, elapsed, record);
        EXPECT_TRUE (std::isfinite (record.position));
        EXPECT_TRUE (std::isfinite (record.tempo));

        cells.playing = (i % 5) != 0;
        cells.tempo = pick (random, values);
        if (i % 7 == 0)
            cells.startPosition = pick (random, values);
        if (i % 3 == 0)
            cells.correctionTarget = pick (random, values);
        bond.readBlock (cells, (float) pick (random, values), pick (random, values), 4, 4, pick (random, values),
                        pick (random, blocks), record);
        EXPECT_TRUE (std::isfinite (record.position));
        EXPECT_TRUE (std::isfinite (record.tempo));
        EXPECT_TRUE (std::isfinite (bond.rampFactor));
        EXPECT_TRUE (std::isfinite (bond.rampRemainder));

        if (HasFailure())
            break;
    }
}
