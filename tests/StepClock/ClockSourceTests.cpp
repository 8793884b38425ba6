#include "StepClockTestSupport.h"

#include <cmath>
#include <limits>

using namespace steptest;

namespace
{
using PositionInfo = juce::AudioPlayHead::PositionInfo;

PositionInfo hostAt (double ppq, bool playing)
{
    PositionInfo info;
    info.setPpqPosition (ppq);
    info.setIsPlaying (playing);
    return info;
}
} // namespace

//==============================================================================
TEST (HostClock, FillsTheRecordFromThePlayHead)
{
    auto info = hostAt (13.5, true);
    info.setBpm (97.0);
    info.setPpqPositionOfLastBarStart (12.0);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });

    TransportRecord record;
    const auto result = readHostClock (info, 120.0, 4, 4, record);

    EXPECT_TRUE (result.positionRead);
    EXPECT_TRUE (record.playing);
    EXPECT_EQ (record.position, 13.5);
    EXPECT_EQ (record.barStart, 12.0);
    EXPECT_EQ (record.tempo, 97.0);
    EXPECT_TRUE (result.tempoChanged);
    EXPECT_EQ (record.numerator, 7);
    EXPECT_EQ (record.denominator, 8);
    EXPECT_TRUE (result.timeSignatureChanged);

    // The same signature as the stored one is not left pending again.
    EXPECT_FALSE (readHostClock (info, 97.0, 7, 8, record).timeSignatureChanged);
}

TEST (HostClock, AbsentAndUnusableValuesTakeTheirDefaults)
{
    // No tempo: 110 bpm, which then gives floor(48000 x 60 / 110 / 4) = floor(6545.45) = 6545
    // samples per step. No bar start: 0. No signature: 4/4.
    TransportRecord record;
    record.barStart = 3.0;
    const auto result = readHostClock (hostAt (2.0, true), 120.0, 3, 4, record);
    EXPECT_EQ (record.tempo, 110.0);
    EXPECT_TRUE (result.tempoChanged);
    EXPECT_EQ (record.barStart, 0.0);
    EXPECT_EQ (record.numerator, 4);
    EXPECT_EQ (record.denominator, 4);
    EXPECT_TRUE (result.timeSignatureChanged);
    EXPECT_EQ (stepLengthInSamples (48000.0, record.tempo, 1.0), 6545);

    // Not-a-number tempo and position count as absent; so does a 0/0 signature.
    PositionInfo broken;
    broken.setBpm (std::numeric_limits<double>::quiet_NaN());
    broken.setPpqPosition (std::numeric_limits<double>::infinity());
    broken.setPpqPositionOfLastBarStart (std::numeric_limits<double>::quiet_NaN());
    broken.setTimeSignature (juce::AudioPlayHead::TimeSignature { 0, 0 });
    readHostClock (broken, 110.0, 4, 4, record);
    EXPECT_EQ (record.tempo, 110.0);
    EXPECT_EQ (record.position, 0.0);
    EXPECT_EQ (record.barStart, 0.0);
    EXPECT_EQ (record.numerator, 4);
    EXPECT_EQ (record.denominator, 4);
    EXPECT_FALSE (record.playing);
}

TEST (HostClock, TempoChangesBelowTheToleranceAreNotReported)
{
    struct Case
    {
        double stored;
        bool changed;
    };
    const Case cases[] = {
        { 110.0, false },
        { 110.0 + 5.0e-10, false },
        { 110.0 + 2.0e-9, true },
        { 109.0, true },
        { std::numeric_limits<double>::quiet_NaN(), true }, // a broken stored tempo is replaced
    };

    for (const auto& c : cases)
    {
        TransportRecord record;
        EXPECT_EQ (readHostClock (hostAt (0.0, true), c.stored, 4, 4, record).tempoChanged, c.changed) << c.stored;
        EXPECT_EQ (record.tempo, 110.0);
    }
}

TEST (HostClock, NoPositionKeepsTheRecord)
{
    TransportRecord record;
    record.playing = true;
    record.position = 42.0;
    record.tempo = 133.0;

    const auto result = readHostClock (juce::nullopt, 120.0, 4, 4, record);
    EXPECT_FALSE (result.positionRead);
    EXPECT_FALSE (result.tempoChanged);
    EXPECT_FALSE (result.timeSignatureChanged);
    EXPECT_TRUE (record.playing);
    EXPECT_EQ (record.position, 42.0);
    EXPECT_EQ (record.tempo, 133.0);
}

//==============================================================================
TEST (TransportEdges, StopRunsOnceOnTheRunningToStoppedEdge)
{
    // The engine's running flag follows the edges as preparePlay and prepareStop set it.
    const bool hostPlaying[] = { false, false, true, true, true, false, false, false, true, false, false };
    int plays = 0, stops = 0;
    bool running = false;
    std::vector<TransportEdge> edges;

    for (bool playing : hostPlaying)
    {
        const auto edge = hostTransportEdge (playing, running);
        edges.push_back (edge);
        if (edge == TransportEdge::preparePlay)
        {
            ++plays;
            running = true;
        }
        else if (edge == TransportEdge::prepareStop)
        {
            ++stops;
            running = false;
        }
    }

    EXPECT_EQ (plays, 2);
    EXPECT_EQ (stops, 2);
    const std::vector<TransportEdge> expected {
        TransportEdge::none,        TransportEdge::none, TransportEdge::preparePlay, TransportEdge::none,
        TransportEdge::none,        TransportEdge::prepareStop, TransportEdge::none, TransportEdge::none,
        TransportEdge::preparePlay, TransportEdge::prepareStop, TransportEdge::none,
    };
    EXPECT_EQ (edges, expected);
}

//==============================================================================
TEST (StandaloneClocks, SyncTypeChoosesTheSource)
{
    struct Case
    {
        int syncType;
        bool bondClocked;
        StandaloneClock expected;
    };
    const Case cases[] = {
        { 0, false, StandaloneClock::internal },
        { 1, false, StandaloneClock::internal }, // no Link session here: the own clock runs it
        { 2, false, StandaloneClock::midiClock },
        { 3, false, StandaloneClock::none },
        { -1, false, StandaloneClock::none },
        { 0, true, StandaloneClock::bond },
        { 2, true, StandaloneClock::bond },
    };
    for (const auto& c : cases)
        EXPECT_EQ (standaloneClockFor (c.syncType, c.bondClocked), c.expected) << c.syncType << " " << c.bondClocked;
}

TEST (StandaloneClocks, InternalClockRunsFromARestart)
{
    InternalClock clock;
    clock.elapsed = { 5.0, 2.5, 120000.0 };
    clock.playing = true;
    clock.restartRequest = true;

    // 480 samples at 48 kHz are 0.01 s; at 120 bpm that is 120 x 0.01 / 60 = 0.02 quarters.
    TransportRecord record;
    clock.readBlock (120.0, 48000.0, 480, 3, 4, record);
    EXPECT_FALSE (clock.restartRequest.load());
    EXPECT_TRUE (record.playing);
    EXPECT_EQ (record.tempo, 120.0);
    EXPECT_DOUBLE_EQ (record.position, 0.02); // the position after this block
    EXPECT_EQ (record.numerator, 3);
    EXPECT_EQ (record.denominator, 4);
    EXPECT_EQ (clock.elapsed.samples, 480.0);
    EXPECT_DOUBLE_EQ (clock.elapsed.seconds, 0.01);

    clock.readBlock (120.0, 48000.0, 480, 3, 4, record);
    EXPECT_DOUBLE_EQ (record.position, 0.04);
    EXPECT_EQ (clock.elapsed.samples, 960.0);

    // Stopped: the position stays where it was.
    clock.playing = false;
    clock.readBlock (120.0, 48000.0, 480, 3, 4, record);
    EXPECT_FALSE (record.playing);
    EXPECT_DOUBLE_EQ (record.position, 0.04);
    EXPECT_EQ (clock.elapsed.samples, 960.0);

    // No sample rate: time is counted but the position cannot move.
    clock.playing = true;
    clock.readBlock (120.0, 0.0, 480, 4, 4, record);
    EXPECT_DOUBLE_EQ (record.position, 0.04);
    EXPECT_EQ (clock.elapsed.seconds, 0.0);
}

TEST (StandaloneClocks, MidiClockInterpolatesBetweenTicks)
{
    struct Case
    {
        std::int64_t ticks;
        double lastTick, interval, now;
        double position;
    };
    // position = (ticks + fraction of the interval since the last tick, at most 0.999) / 24.
    const Case cases[] = {
        { 48, 1000.0, 20.0, 1010.0, 48.5 / 24.0 },
        { 48, 1000.0, 20.0, 1100.0, 48.999 / 24.0 }, // late: held just short of the next tick
        { 48, 1000.0, 20.0, 990.0, 48.0 / 24.0 },   // a clock that ran backwards
        { 48, 1000.0, 0.0, 1010.0, 48.0 / 24.0 },   // no interval yet
        { 48, 1000.0, std::numeric_limits<double>::quiet_NaN(), 1010.0, 48.0 / 24.0 },
        { -1, 1000.0, 20.0, 1010.0, 0.0 }, // no tick has come
    };

    for (const auto& c : cases)
    {
        MidiClockInputs clock { true, 125.0, c.ticks, c.lastTick, c.interval, c.now };
        ElapsedTime elapsed;
        TransportRecord record;
        readMidiClock (clock, 48000.0, 5, 4, elapsed, record);
        EXPECT_TRUE (record.playing);
        EXPECT_EQ (record.tempo, 125.0);
        EXPECT_DOUBLE_EQ (record.position, c.position) << c.ticks << " " << c.now;
        EXPECT_EQ (record.numerator, 5);
        EXPECT_DOUBLE_EQ (elapsed.position, c.position);
    }

    // 48.5 / 24 quarters at 125 bpm: x 60 / 125 = 0.97 s = 46,560 samples.
    ElapsedTime elapsed;
    TransportRecord record;
    readMidiClock ({ true, 125.0, 48, 1000.0, 20.0, 1010.0 }, 48000.0, 4, 4, elapsed, record);
    EXPECT_DOUBLE_EQ (elapsed.seconds, 0.97);
    EXPECT_NEAR (elapsed.samples, 46560.0, 1.0e-6);

    // Stopped: the position stays; no tempo gives no time.
    readMidiClock ({ false, 0.0, 96, 2000.0, 20.0, 2000.0 }, 48000.0, 4, 4, elapsed, record);
    EXPECT_FALSE (record.playing);
    EXPECT_DOUBLE_EQ (record.position, 48.5 / 24.0);
    readMidiClock ({ true, 0.0, 96, 2000.0, 20.0, 2000.0 }, 48000.0, 4, 4, elapsed, record);
    EXPECT_DOUBLE_EQ (record.position, 4.0);
    EXPECT_EQ (elapsed.seconds, 0.0);
}

TEST (StandaloneClocks, BondClockRampsTowardsACloseTargetAndJumpsToAFarOne)
{
    BondTransportCells bond;
    BondClock clock;
    TransportRecord record;
    bond.playing = true;
    bond.tempo = 120.0;
    bond.startPosition = 2.0;

    // 4800 samples at 48 kHz and 120 bpm: a = 120 x 0.1 / 60 = 0.2 quarters a block.
    clock.readBlock (bond, 4.0f, 99.0, 6, 8, 48000.0, 4800, record);
    EXPECT_EQ (bond.startPosition.load(), -1.0);
    EXPECT_TRUE (record.playing);
    EXPECT_EQ (record.tempo, 120.0);
    EXPECT_EQ (record.position, 2.0); // the block's start
    EXPECT_EQ (record.numerator, 6);
    EXPECT_DOUBLE_EQ (clock.position, 2.2);

    // Behind by 0.1 with one step = 1 / 4 quarter (speed index 4): factor (0.25 + 0.1) / 0.25 =
    // 1.4 over the next 0.25 quarters. Block: m = 0.2, position += 0.2 - 0.2 + 0.2 x 1.4 = 0.28.
    bond.correctionTarget = 2.3;
    clock.readBlock (bond, 4.0f, 99.0, 4, 4, 48000.0, 4800, record);
    EXPECT_EQ (bond.correctionTarget.load(), -1.0);
    EXPECT_DOUBLE_EQ (record.position, 2.2);
    EXPECT_NEAR (clock.rampFactor, 1.4, 1.0e-12);
    EXPECT_NEAR (clock.position, 2.48, 1.0e-12);
    EXPECT_NEAR (clock.rampRemainder, 0.05, 1.0e-12);

    // m = 0.05: position += 0.2 - 0.05 + 0.05 x 1.4 = 0.22; the ramp ends, 0.1 caught up.
    clock.readBlock (bond, 4.0f, 99.0, 4, 4, 48000.0, 4800, record);
    EXPECT_NEAR (clock.position, 2.70, 1.0e-12);
    EXPECT_EQ (clock.rampFactor, 1.0);
    clock.readBlock (bond, 4.0f, 99.0, 4, 4, 48000.0, 4800, record);
    EXPECT_NEAR (clock.position, 2.90, 1.0e-12);

    // Ahead by 0.05 at speed index 5 (one step = 1 / 8 quarter): factor (0.125 - 0.05) / 0.125.
    bond.correctionTarget = 2.85;
    clock.readBlock (bond, 5.0f, 99.0, 4, 4, 48000.0, 4800, record);
    EXPECT_NEAR (clock.position, 2.90 + 0.2 - 0.125 + 0.125 * 0.6, 1.0e-12);
    EXPECT_EQ (clock.rampFactor, 1.0);

    // A whole step or more away: jump.
    bond.correctionTarget = 5.0;
    clock.readBlock (bond, 4.0f, 99.0, 4, 4, 48000.0, 4800, record);
    EXPECT_EQ (record.position, 5.0);
    EXPECT_NEAR (clock.position, 5.2, 1.0e-12);

    // Stopped: the target waits and the position stays; without a bond tempo the engine's is
    // reported and nothing moves.
    bond.playing = false;
    bond.correctionTarget = 9.0;
    clock.readBlock (bond, 4.0f, 99.0, 4, 4, 48000.0, 4800, record);
    EXPECT_EQ (bond.correctionTarget.load(), 9.0);
    EXPECT_FALSE (record.playing);
    EXPECT_NEAR (clock.position, 5.2, 1.0e-12);
    bond.playing = true;
    bond.tempo = 0.0;
    bond.correctionTarget = -1.0;
    clock.readBlock (bond, 4.0f, 99.0, 4, 4, 48000.0, 4800, record);
    EXPECT_EQ (record.tempo, 99.0);
    EXPECT_NEAR (clock.position, 5.2, 1.0e-12);
}
