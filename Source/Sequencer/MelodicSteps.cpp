#include "Sequencer/MelodicSteps.h"

#include "Sequencer/ChordTones.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
constexpr int firing = 2;

int query (const MelodicStepContext& context, int lane, int step, int levels, float* amount = nullptr) noexcept
{
    const auto& lanes = *context.environment->lanes;
    return evaluatePassLane (lanes, lane, context.pass, step, context.firstStep, context.stepCount, amount, levels,
                             nullptr, context.passStepOf (step));
}

bool fires (const MelodicStepContext& context, int lane, int step, float* amount = nullptr) noexcept
{
    return query (context, lane, step, firing, amount) != 0;
}

int roundEven (float value) noexcept
{
    if (! std::isfinite (value))
        return 0;
    return (int) std::clamp (std::nearbyint ((double) value), -1.0e6, 1.0e6);
}

/** value + floor(amount x (100 - value)) when the lane fires with an amount above 0. */
int raiseByLane (const MelodicStepContext& context, int lane, int step, int value) noexcept
{
    float amount = 0.0f;
    if (fires (context, lane, step, &amount) && amount > 0.0f && std::isfinite (amount))
        value += (int) std::floor ((double) amount * (100.0 - (double) value));
    return value;
}

bool nextShares (const MelodicStepContext& context, int step) noexcept
{
    const auto& env = *context.environment;
    if (env.distribution == nullptr)
        return true;
    return nextStepSharesChannel (*env.lanes, *env.distribution, step, context.pass, context.firstStep,
                                  context.stepCount, context.passStepOf (step));
}

bool share (const MelodicStepContext& context, int a, int b) noexcept
{
    const auto& env = *context.environment;
    if (env.distribution == nullptr)
        return true;
    return stepsShareChannel (*env.lanes, *env.distribution, a, b, context.pass, context.firstStep, context.stepCount,
                              context.passStepOf (a));
}

struct Pitched
{
    int octave = 0;
    int pitch = 0;
    int shift = 0;
};

/** Octave and pitch of a step: OCTAVE and KEY, moved by an ENTROPY shift, then re-keyed. */
Pitched pitchedStep (const MelodicStepContext& context, int step) noexcept
{
    Pitched result;
    int octave = query (context, octaveLane, step, 4);
    int key = query (context, keyLane, step, 12);
    result.shift = query (context, entropyLane, step, firing);
    if (result.shift != 0)
    {
        const int n = std::clamp (key + result.shift + 12 * octave + 24, 0, 127);
        octave = n / 12 - 2;
        key = n % 12;
    }
    const bool anti = usesAntiPattern (*context.environment->lanes, step, context.firstStep, context.stepCount, -1, -1);
    result.octave = octave;
    result.pitch = transposePitch (*context.environment, key, false, true, anti);
    return result;
}
} // namespace

float MelodicEnvironment::lengthThroughMacros (float value) const noexcept
{
    if (modulateLength == nullptr)
        return value;
    const float result = modulateLength (modulationUser, value);
    return std::isfinite (result) ? result : value;
}

std::int64_t MelodicStepContext::passStepOf (int s) const noexcept
{
    return transportStep >= 0 ? transportStep + ((std::int64_t) s - step) : -1;
}

bool melodicStepMuted (const MelodicStepContext& context, int step) noexcept
{
    const auto& lanes = *context.environment->lanes;
    const auto passStep = context.passStepOf (step);
    return evaluatePassLane (lanes, muteLane, context.pass, step, context.firstStep, context.stepCount, nullptr, firing,
                             nullptr, passStep) != 0
           || melodicTrigMutes (lanes, context.pass, step, context.firstStep, context.stepCount, passStep);
}

int melodicStepChannel (const MelodicStepContext& context, int device, int step) noexcept
{
    const auto& env = *context.environment;
    if (env.distribution == nullptr)
        return 1;
    const int d = device == deviceB ? deviceB : deviceA;
    const auto* snapshot = env.lanes->snapshot;
    return distributedChannel (*env.lanes, *env.distribution, env.distribution->baseChannels[(size_t) d], d, step,
                               context.pass, context.firstStep, context.stepCount, context.passStepOf (step),
                               snapshot != nullptr ? snapshot->channelMask : 0, -1)
        .channel;
}

int transposePitch (const MelodicEnvironment& environment, int key, bool wrap, bool applyScale,
                    bool antiPatternSide) noexcept
{
    const auto* snapshot = environment.lanes != nullptr ? environment.lanes->snapshot : nullptr;
    if (snapshot == nullptr)
        return key;

    int scaleMode = snapshot->scaleMode;
    const int rootKeyIndex = snapshot->noteRootKey;
    const std::int64_t sideKey = antiPatternSide ? snapshot->antiPattern.rootKey : snapshot->pattern.rootKey;
    int scaleKey = 11 - snapshot->scaleKey;
    std::int64_t transposeIndex = snapshot->noteTranspose;

    if (environment.followActive)
    {
        scaleMode = userScaleRow;
        scaleKey = 0;
    }
    transposeIndex -= environment.followShift;

    std::int64_t a = key;
    if (rootKeyIndex >= 0 && rootKeyIndex <= 11)
        a = pitchClassOf (a - rootKeyIndex - sideKey + 11);

    const int row = applyScale ? scaleMode : 0;
    const int rowKey = applyScale ? scaleKey : 0;
    if (row >= 0 && row < scaleRowCount && rowKey >= 0 && rowKey <= 11)
    {
        const int column = pitchClassOf (a - rowKey);
        int entry = column;
        if (row == userScaleRow)
            entry = environment.userKeys != nullptr ? (*environment.userKeys)[(size_t) column] : column;
        else if (environment.scaleRows != nullptr)
            entry = (*environment.scaleRows)[(size_t) row][(size_t) column];
        a = pitchClassOf ((std::int64_t) rowKey + entry);
    }

    const std::int64_t shift = 36 - transposeIndex;
    if (wrap)
        return pitchClassOf (a + shift);
    return (int) std::clamp<std::int64_t> (a + shift, -100000, 100000);
}

bool evaluateMelodicStep (const MelodicStepContext& context, int s, MelodicStepState& out) noexcept
{
    if (context.environment == nullptr || context.environment->lanes == nullptr
        || context.environment->lanes->snapshot == nullptr)
        return false;
    if (melodicStepMuted (context, s))
        return false;

    const auto& snapshot = *context.environment->lanes->snapshot;
    out.nextMuted = melodicStepMuted (context, s + 1);
    out.prevMuted = melodicStepMuted (context, s - 1);
    out.device = fires (context, deviceLane, s) ? 1 : 0;
    out.nextDevice = fires (context, deviceLane, s + 1) ? 1 : 0;
    out.prevDevice = fires (context, deviceLane, s - 1) ? 1 : 0;
    out.accent = fires (context, accentLane, s);
    out.ratchet = fires (context, ratchetLane, s);
    out.slide = fires (context, slideLane, s) && nextShares (context, s);
    out.prevSlide = fires (context, slideLane, s - 1) && nextShares (context, s - 1);

    const auto here = pitchedStep (context, s);
    const auto next = pitchedStep (context, s + 1);
    const auto prev = pitchedStep (context, s - 1);
    out.entropyShift = here.shift;
    out.octave = here.octave;
    out.nextOctave = next.octave;
    out.prevOctave = prev.octave;
    out.pitch = here.pitch;
    out.nextPitch = next.pitch;
    out.prevPitch = prev.pitch;

    out.velocity = raiseByLane (context, velocityLane, s, std::clamp ((int) snapshot.noteVelocity, 0, 100));
    out.rest = out.velocity == 0 && ! out.accent;
    out.length = raiseByLane (context, lengthLane, s,
                              roundEven (context.environment->lengthThroughMacros ((float) snapshot.noteLength)));
    out.note = (int) std::clamp<std::int64_t> ((std::int64_t) out.pitch + 12 * (std::int64_t) out.octave + 24,
                                               -100000, 100000);
    return true;
}

void melodicNoteSpan (MelodicNoteSpan& out, const MelodicStepContext& context, const MelodicStepState& st, int s,
                      int firstStep, int stepCount) noexcept
{
    out = {};
    const bool prevSame = st.device == st.prevDevice || share (context, s - 1, s);
    const bool nextSame = st.device == st.nextDevice || share (context, s, s + 1);

    out.startsNote = ! (prevSame && st.prevSlide && ! st.prevMuted) || st.octave != st.prevOctave
                     || st.pitch != st.prevPitch;
    const bool nextDiffers = st.octave != st.nextOctave || st.pitch != st.nextPitch;
    out.glidesToNext = nextSame && st.slide && ! st.nextMuted && nextDiffers;
    out.nextSharesChannel = nextSame && ! st.nextMuted && nextDiffers && nextShares (context, s);

    if (! out.startsNote || st.rest || ! st.slide)
        return;

    const int channel = melodicStepChannel (context, st.device, s);
    const int end = firstStep + std::clamp (stepCount, 1, patternStepCapacity);

    for (int k = 1; s + k < end; ++k)
    {
        const int x = s + k, y = x + 1;
        if (melodicStepMuted (context, x))
            return;

        const int devX = fires (context, deviceLane, x) ? 1 : 0;
        const auto pitchedX = pitchedStep (context, x);
        if (devX != st.device && ! share (context, s, x))
            return;
        if (pitchedX.octave != st.octave || pitchedX.pitch != st.pitch)
            return;
        if (devX == st.device && melodicStepChannel (context, devX, x) != channel)
            return;

        out.tiedSteps = k;

        const bool slideX = fires (context, slideLane, x);
        const auto& env = *context.environment;
        const int base = slideX ? 100 : roundEven (env.lengthThroughMacros ((float) env.lanes->snapshot->noteLength));
        const int gate = raiseByLane (context, lengthLane, x, roundEven (env.lengthThroughMacros ((float) base)));
        out.gatePercent = gate;

        const bool playableY = ! melodicStepMuted (context, y);
        const int devY = fires (context, deviceLane, y) ? 1 : 0;
        const auto pitchedY = pitchedStep (context, y);
        const bool shareXY = devX == devY || share (context, x, y);
        const bool yDiffers = pitchedX.octave != pitchedY.octave || pitchedX.pitch != pitchedY.pitch;
        out.glidesAfterTie = slideX && yDiffers && playableY && shareXY;
        out.afterTieSharesChannel = playableY && shareXY && yDiffers && nextShares (context, x);

        if (! slideX)
            return;
    }
}

std::optional<int> melodicGatePercent (const MelodicStepContext& context, int tiedSteps, int s) noexcept
{
    const int last = s + tiedSteps;
    if (! fires (context, slideLane, last))
        return std::nullopt;
    const int after = last + 1;
    if (! melodicStepMuted (context, after) && share (context, last, after))
        return std::nullopt;

    const auto& env = *context.environment;
    const int g = raiseByLane (context, lengthLane, after,
                               roundEven (env.lengthThroughMacros ((float) env.lanes->snapshot->noteLength)));
    return std::clamp (g, 0, 100);
}
} // namespace ostrel
