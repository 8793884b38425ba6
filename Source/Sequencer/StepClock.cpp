#include "Sequencer/StepClock.h"

#include "Sequencer/LaneArithmetic.h"
#include "Sequencer/LaneFiring.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel
{
namespace
{
using namespace laneMath;

constexpr double clockTicksPerQuarter = 24.0;
constexpr double latestTickFraction = 0.999;
constexpr double stepsPerQuarterAtFactorOne = 4.0;
constexpr double secondsPerMinute = 60.0;
constexpr double rampTolerance = 1.0e-9;

/** Steps are counted in 32 bits inside the contexts; a position further out than this is
    clamped before it is turned into steps. */
constexpr std::int64_t maxStep = std::numeric_limits<std::int32_t>::max();
constexpr double maxPositionQuarters = 1.0e12;
constexpr std::int64_t maxSamplesPerStep = std::numeric_limits<std::int32_t>::max();

constexpr std::uint64_t windowFieldMask = 0xffff;

/** Steps and windows stay within 0..256 (a pattern has at most 128 steps). */
std::uint64_t packWindow (int step, int skipped, int played) noexcept
{
    const auto field = [] (int value) { return (std::uint64_t) std::clamp (value, 0, 0xfffe); };
    return field (step + 1) | field (skipped) << 16 | field (played) << 32;
}

bool isUsable (double value) noexcept { return std::isfinite (value); }

double finiteOr (double value, double fallback) noexcept { return std::isfinite (value) ? value : fallback; }

constexpr std::int64_t subtractSaturating (std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t difference = 0;
    if (__builtin_sub_overflow (a, b, &difference))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return difference;
}

void setStandaloneFields (TransportRecord& record, double position, int numerator, int denominator) noexcept
{
    record.position = position;
    record.barStart = 0.0;
    record.numerator = numerator;
    record.denominator = denominator;
}

/** The fractional part by truncation: negative for a negative value. */
double truncatedFraction (double value) noexcept { return value - std::trunc (value); }
} // namespace

//==============================================================================
HostClockResult readHostClock (const juce::Optional<juce::AudioPlayHead::PositionInfo>& info, double storedTempo,
                               int storedNumerator, int storedDenominator, TransportRecord& record) noexcept
{
    HostClockResult result;
    if (! info.hasValue())
        return result;

    result.positionRead = true;

    const auto bpm = info->getBpm();
    record.tempo = bpm.hasValue() && isUsable (*bpm) ? *bpm : defaultHostTempo;
    result.tempoChanged = ! (std::abs (record.tempo - storedTempo) <= tempoChangeTolerance);

    const auto ppq = info->getPpqPosition();
    record.position = ppq.hasValue() ? finiteOr (*ppq, 0.0) : 0.0;
    const auto barStart = info->getPpqPositionOfLastBarStart();
    record.barStart = barStart.hasValue() ? finiteOr (*barStart, 0.0) : 0.0;
    record.playing = info->getIsPlaying();

    const auto signature = info->getTimeSignature();
    const bool usableSignature = signature.hasValue() && signature->numerator >= 1 && signature->denominator >= 1;
    record.numerator = usableSignature ? signature->numerator : 4;
    record.denominator = usableSignature ? signature->denominator : 4;
    result.timeSignatureChanged = record.numerator != storedNumerator || record.denominator != storedDenominator;

    return result;
}

TransportEdge hostTransportEdge (bool hostPlaying, bool engineRunning) noexcept
{
    if (hostPlaying)
        return engineRunning ? TransportEdge::none : TransportEdge::preparePlay;
    return engineRunning ? TransportEdge::prepareStop : TransportEdge::none;
}

StandaloneClock standaloneClockFor (int syncType, bool bondClocked) noexcept
{
    if (bondClocked)
        return StandaloneClock::bond;
    if (syncType == internalSyncType || syncType == linkSyncType)
        return StandaloneClock::internal;
    if (syncType == midiClockSyncType)
        return StandaloneClock::midiClock;
    return StandaloneClock::none;
}

//==============================================================================
void InternalClock::readBlock (double bpm, double sampleRate, int blockLength, int numerator, int denominator,
                               TransportRecord& record) noexcept
{
    if (restartRequest.exchange (false))
        elapsed = {};

    const bool isPlaying = playing.load();
    const double tempo = finiteOr (bpm, 0.0);
    record.playing = isPlaying;
    record.tempo = tempo;

    if (isPlaying && blockLength > 0)
    {
        elapsed.samples += blockLength;
        const bool rateUsable = sampleRate > 0.0 && isUsable (sampleRate);
        elapsed.seconds = rateUsable ? elapsed.samples / sampleRate : 0.0;

        if (rateUsable)
        {
            const double next = elapsed.position + tempo * ((double) blockLength / sampleRate) / secondsPerMinute;
            if (isUsable (next))
                elapsed.position = next;
        }
    }

    setStandaloneFields (record, elapsed.position, numerator, denominator);
}

void readMidiClock (const MidiClockInputs& clock, double sampleRate, int numerator, int denominator,
                    ElapsedTime& elapsed, TransportRecord& record) noexcept
{
    const double tempo = finiteOr (clock.tempo, 0.0);
    record.playing = clock.running;
    record.tempo = tempo;

    if (clock.running)
    {
        double position = 0.0;
        if (clock.ticks >= 0)
        {
            double fraction = clock.tickInterval > 0.0 ? (clock.now - clock.lastTickTime) / clock.tickInterval : 0.0;
            fraction = std::isnan (fraction) ? 0.0 : clampTo (fraction, 0.0, latestTickFraction);
            position = ((double) clock.ticks + fraction) / clockTicksPerQuarter;
        }

        elapsed.position = position;
        elapsed.seconds = tempo > 0.0 ? position * secondsPerMinute / tempo : 0.0;
        elapsed.samples = sampleRate > 0.0 && isUsable (sampleRate) ? elapsed.seconds * sampleRate : 0.0;
    }

    setStandaloneFields (record, elapsed.position, numerator, denominator);
}

void BondClock::readBlock (BondTransportCells& bond, float speed, double engineTempo, int numerator, int denominator,
                           double sampleRate, int blockLength, TransportRecord& record) noexcept
{
    const double start = bond.startPosition.exchange (-1.0);
    if (start >= 0.0 && isUsable (start))
    {
        position = start;
        rampFactor = 1.0;
        rampRemainder = 0.0;
    }

    const bool bondPlaying = bond.playing.load();
    const double bondTempo = bond.tempo.load();
    const bool tempoUsable = bondTempo > 0.0 && isUsable (bondTempo);

    if (bondPlaying)
    {
        const double target = bond.correctionTarget.exchange (-1.0);
        if (target >= 0.0 && isUsable (target))
        {
            const double step = 1.0 / (stepsPerQuarterAtFactorOne * speedFactor (speedIndex (speed)));
            const double distance = position - target;

            if (std::abs (distance) >= step)
            {
                position = target;
                rampFactor = 1.0;
                rampRemainder = 0.0;
            }
            else if (std::abs (distance) > rampTolerance)
            {
                rampFactor = (step - distance) / step;
                rampRemainder = step;
            }
        }
    }

    record.playing = bondPlaying;
    record.tempo = tempoUsable ? bondTempo : finiteOr (engineTempo, 0.0);
    setStandaloneFields (record, position, numerator, denominator);

    if (! (tempoUsable && bondPlaying && sampleRate > 0.0 && isUsable (sampleRate) && blockLength > 0))
        return;

    const double advanceBy = bondTempo * ((double) blockLength / sampleRate) / secondsPerMinute;
    double next = position + advanceBy;

    if (rampRemainder > 0.0)
    {
        const double ramped = std::min (rampRemainder, advanceBy);
        next = position + advanceBy - ramped + ramped * rampFactor;
        rampRemainder -= ramped;
        if (rampRemainder <= 0.0)
            rampFactor = 1.0;
    }

    if (isUsable (next))
        position = next;
}

//==============================================================================
StepWindow playedWindow (int patternSteps, float zoom) noexcept
{
    const int steps = recordStepCount (patternSteps);
    const auto rounded = (int) clampTo<std::int64_t> (roundHalfEven (zoom), -100, 100);
    auto window = zoomStepWindow (steps, rounded);
    window.played = std::max (window.played, 1);
    return window;
}

int stepLengthInSamples (double sampleRate, double tempo, double clockFactor) noexcept
{
    if (! (sampleRate > 0.0 && tempo > 0.0 && clockFactor > 0.0))
        return 0;

    const double length = sampleRate * secondsPerMinute / tempo / (stepsPerQuarterAtFactorOne * clockFactor);
    if (! (length >= 1.0)) // also not a number
        return 0;
    return (int) std::min (std::floor (length), (double) maxSamplesPerStep);
}

//==============================================================================
void StepClock::advance (const StepAdvanceInputs& inputs, PassChangeHandler& handler) noexcept
{
    invalidateClearedContexts();

    if (inputs.transport.playing)
        placeBoundaries (inputs, handler);
    publishPassEnd (inputs);

    updatePartSteps (inputs.sampleCounter);
}

void StepClock::publishPassEnd (const StepAdvanceInputs& inputs) noexcept
{
    double left = -1.0;

    if (inputs.transport.playing && currentStepCell.load() >= 0 && global.isValid() && inputs.sampleRate > 0.0
        && isUsable (inputs.sampleRate))
    {
        const double stepMs = global.samplesPerStep * 1000.0 / inputs.sampleRate;
        const auto blockEnd = addSaturating (inputs.sampleCounter, (std::int64_t) std::max (inputs.blockLength, 0));
        const double spent = (double) subtractSaturating (blockEnd, global.sampleTime) * 1000.0 / inputs.sampleRate;
        const int stepsLeft = global.played - (global.step - global.skipped);
        left = stepsLeft * stepMs - clampTo (spent, 0.0, stepMs);
    }

    passEndCell.store (left);
}

void StepClock::placeBoundaries (const StepAdvanceInputs& inputs, PassChangeHandler& handler) noexcept
{
    double position = inputs.transport.position;
    if (! isUsable (position))
        return;
    position = clampTo (position, -maxPositionQuarters, maxPositionQuarters);

    const auto window = playedWindow (inputs.patternSteps, inputs.zoom);
    const int played = window.played;
    const int skipped = window.skipped;

    const double globalFactor = speedFactor (speedIndex (inputs.speed));
    const double stepsPerQuarter = stepsPerQuarterAtFactorOne * globalFactor;
    const int s = stepLengthInSamples (inputs.sampleRate, inputs.transport.tempo, globalFactor);

    // MIDI clock starts from its tick count; the interpolated position only places the boundaries.
    const bool midiClocked = inputs.syncType == midiClockSyncType;
    const bool beforeFirstTick = midiClocked && inputs.midiClockTicks < 0;
    const double start = midiClocked ? (beforeFirstTick ? 0.0
                                                        : std::min ((double) inputs.midiClockTicks / clockTicksPerQuarter,
                                                                    maxPositionQuarters))
                                     : position;

    if (start <= 0.0 || beforeFirstTick)
    {
        resetPosition();
        invalidateClearedContexts();
    }

    if (s < 1 || inputs.blockLength < 1)
        return;

    const double positionInSteps = position * stepsPerQuarter;
    std::int64_t firstOffset = roundHalfEven (std::fmod ((1.0 - truncatedFraction (positionInSteps)) * s, (double) s));
    // A boundary less than half a sample before the block start rounds onto sample 0; the block
    // before ended short of it, so it belongs here rather than a whole step later.
    if (firstOffset >= s)
        firstOffset = 0;

    const double patternQuarters = played / stepsPerQuarter;
    const double inPattern = std::fmod (start, patternQuarters);
    const bool startsOnBoundary = currentStepCell.load() < 0 && firstOffset == 0;
    const std::int64_t stepInPattern = startsOnBoundary ? 0 : floorMod (floorToInt64 (inPattern * stepsPerQuarter), played);
    const double passesBefore = std::nearbyint ((start - inPattern) / patternQuarters);
    std::int64_t candidate = (std::int64_t) clampTo ((double) stepInPattern + passesBefore * played,
                                                     (double) -maxStep, (double) maxStep);

    const double rhythmFactor = speedFactor (speedIndex (inputs.rhythmSpeed));
    const double chordFactor = chordSpeedFactor (speedIndex (inputs.chordSpeed));
    const std::int64_t halfStep = s / 2;

    for (std::int64_t offset = firstOffset; offset < inputs.blockLength; offset += s, ++candidate)
    {
        const std::int64_t boundary = addSaturating (inputs.sampleCounter, offset);
        const int current = currentStepCell.load();
        const std::int64_t last = absoluteStepCell.load();
        std::int64_t step = candidate;

        if (current >= 0)
        {
            const std::int64_t elapsed = subtractSaturating (boundary, global.sampleTime);

            if (elapsed < 0)
            {
                const std::int64_t ahead = subtractSaturating (candidate, last);
                step = (ahead >= 0 && ahead <= 2) ? last + 1 : candidate;
            }
            else if (addSaturating (elapsed, halfStep) < s)
            {
                continue; // host jitter: this step already began less than half a step ago
            }
            else
            {
                const std::int64_t expected = addSaturating (last, addSaturating (elapsed, halfStep) / s);
                const std::int64_t apart = subtractSaturating (candidate, expected);
                step = (apart >= -1 && apart <= 1) ? expected : candidate;
            }
        }

        step = clampTo<std::int64_t> (step, 0, maxStep);
        const int pass = (int) (step / played);
        const int index = (int) (step % played);
        global = { boundary, index + skipped, skipped, played, s, pass };

        const bool continuesRun = current >= 0 && step == last + 1;
        updatePartClock (rhythm, global, rhythmFactor, globalFactor, step, continuesRun);
        updatePartClock (chord, global, chordFactor, globalFactor, step, continuesRun);

        const int previousPass = passCell.exchange (pass);
        currentStepCell.exchange (index + skipped);
        windowCell.store (packWindow (index + skipped, skipped, played));
        absoluteStepCell.exchange (step);
        stepChangedCell.exchange (true);

        if (pass != previousPass)
            handler.passChanged (pass, (int) offset);
    }
}

void StepClock::updatePartClock (PartClock& part, const StepContext& source, double partFactor, double globalFactor,
                                 std::int64_t step, bool continuesRun) noexcept
{
    if (partFactor == globalFactor)
    {
        part.context = source;
        part.absoluteStep.exchange (step);
        part.valid.exchange (true);
        return;
    }

    const double ratio = partFactor / globalFactor;
    const double partPosition = (double) step * ratio;
    const std::int64_t partStep = clampTo<std::int64_t> (floorToInt64 (partPosition), 0, maxStep);
    const std::int64_t partLength = clampTo<std::int64_t> (roundHalfEven (source.samplesPerStep / ratio), 1,
                                                           maxSamplesPerStep);
    const std::int64_t lag = roundHalfEven ((partPosition - std::floor (partPosition)) * (double) partLength);

    const auto& stored = part.context;
    if (stored.isValid() && partStep == stored.absoluteStep() && partLength == stored.samplesPerStep && continuesRun)
        return;

    const int played = source.played;
    part.context = { subtractSaturating (source.sampleTime, lag),
                     (int) (partStep % played) + source.skipped,
                     source.skipped,
                     played,
                     (int) partLength,
                     (int) (partStep / played) };
    part.absoluteStep.exchange (partStep);
    part.valid.exchange (true);
}

void StepClock::updatePartSteps (std::int64_t blockStart) noexcept
{
    for (auto* part : { &rhythm, &chord })
    {
        const auto& context = part->context;
        if (! part->valid.load() || ! context.isValid())
            continue;

        const std::int64_t stepsSince = context.sampleTime < blockStart
                                            ? floorDiv (subtractSaturating (blockStart, context.sampleTime),
                                                        context.samplesPerStep)
                                            : 0;
        part->absoluteStep.store (std::max<std::int64_t> (0, addSaturating (context.absoluteStep(), stepsSince)));
    }
}

//==============================================================================
PublishedWindow StepClock::publishedWindow() const noexcept
{
    const auto word = windowCell.load();
    return { (int) (word & windowFieldMask) - 1, (int) ((word >> 16) & windowFieldMask),
             (int) ((word >> 32) & windowFieldMask) };
}

void StepClock::clearPublishedStep() noexcept
{
    windowCell.fetch_and (~windowFieldMask);
    passEndCell.store (-1.0);
}

double StepClock::msToPassEnd() const noexcept
{
    return currentStepCell.load() >= 0 ? passEndCell.load() : -1.0;
}

//==============================================================================
void StepClock::invalidateClearedContexts() noexcept
{
    // Other threads reset only the published words; the contexts follow them here, so the part
    // stages never place notes from a context the transport has left.
    if (currentStepCell.load() < 0)
        global.step = -1;
    if (! rhythm.valid.load())
        rhythm.context.step = -1;
    if (! chord.valid.load())
        chord.context.step = -1;
}

void StepClock::clearPartClocks() noexcept
{
    for (auto* part : { &rhythm, &chord })
    {
        part->valid.exchange (false);
        part->absoluteStep.exchange (-1);
    }
}

void StepClock::resetPosition() noexcept
{
    passCell.exchange (-1);
    currentStepCell.exchange (-1);
    clearPublishedStep();
    clearPartClocks();
    stepEntryResetCell.fetch_add (1);
    stepChangedCell.exchange (true);
}

void StepClock::resetForPlay() noexcept
{
    absoluteStepCell.exchange (-1);
    resetPosition();
}

void StepClock::resetForStop() noexcept
{
    currentStepCell.exchange (-1);
    clearPublishedStep();
    clearPartClocks();
    stepEntryResetCell.fetch_add (1);
    stepChangedCell.exchange (true);
}
} // namespace ostrel
