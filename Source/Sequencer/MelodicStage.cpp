#include "Sequencer/MelodicStage.h"
#include "Sequencer/LaneArithmetic.h"

#include "Sequencer/LaneFiring.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{

std::int64_t floorModulo (std::int64_t a, std::int64_t b) noexcept
{
    const auto r = a % b;
    return r < 0 ? r + b : r;
}

std::int64_t roundToSample (double value) noexcept
{
    if (! std::isfinite (value))
        return 0;
    return (std::int64_t) std::nearbyint (std::clamp (value, -1.0e15, 1.0e15));
}

bool melodicEmitAllows (std::uint64_t mask, int channel) noexcept
{
    constexpr std::uint64_t all = (std::uint64_t { 1 } << 48) - 1;
    if ((mask & all) == all)
        return true;
    if (channel < 1 || channel > 16)
        return ((mask >> 16) & 0xffffu) != 0;
    return ((mask >> (16 + channel - 1)) & 1u) != 0;
}

/** The farthest, in samples, a step's timing can move its start: the swing moves a step by at
    most one step, the micro offset by at most half of one; one sample more covers the rounding. */
std::int64_t melodicTimingReach (std::int64_t samplesPerStep) noexcept
{
    constexpr double maxSwingSteps = 1.0;
    const double maxMicroSteps = std::max (-(double) minMelodicMicro, (double) maxMelodicMicro) / laneMath::microStepsPerStep;
    return (std::int64_t) std::ceil ((maxSwingSteps + maxMicroSteps) * (double) samplesPerStep) + 1;
}

double stepTiming (const MelodicStageInputs& inputs, const MelodicStepContext& step, int at) noexcept
{
    const auto absolute = step.transportStep + ((std::int64_t) at - step.step);
    const double timing = melodicStepTiming (*inputs.lanes, at, step.firstStep, step.stepCount, step.pass, absolute);
    return std::isfinite (timing) ? timing : 0.0;
}
} // namespace

void MelodicStage::process (const MelodicStageInputs& inputs) noexcept
{
    if (inputs.snapshot == nullptr || inputs.lanes == nullptr || inputs.environment == nullptr || inputs.notes == nullptr
        || inputs.midi == nullptr)
        return;

    const bool muted = inputs.melodicMute >= 0.5f;
    const auto& context = inputs.context;
    if (! context.isValid())
        return;

    int skipped = 0;
    const int played = melodicStepWindow (*inputs.lanes, true, &skipped);
    if (played < 1)
        return;

    if (! muted && inputs.trigs != nullptr)
        refreshMelodicTrigs (inputs.trigs->melodic, *inputs.snapshot, std::min (played, trigStepCapacity),
                             inputs.trigInputs);

    const std::int64_t s = context.samplesPerStep;
    const auto j = roundToSample ((double) (inputs.sampleCounter - context.sampleTime) / (double) s);
    const std::int64_t reach = melodicTimingReach (s);

    for (std::int64_t k = j - candidateReach; k <= j + candidateReach; ++k)
    {
        // A candidate whose start cannot reach the block, however far its timing moves it, is
        // left before its timing is worked out.
        const std::int64_t unmoved = context.sampleTime + k * s - inputs.sampleCounter;
        if (unmoved + reach < 0 || unmoved - reach >= inputs.numSamples)
            continue;

        const std::int64_t c = k + ((std::int64_t) context.step - skipped);
        const std::int64_t i = floorModulo (c, played);
        const std::int64_t p = std::max<std::int64_t> (0, (std::int64_t) context.pass + laneMath::floorDivSigned (c, played));
        const int x = (int) i + skipped;
        const std::int64_t a = c + (std::int64_t) played * context.pass;

        MelodicStepContext step;
        step.environment = inputs.environment;
        step.pass = (int) std::min<std::int64_t> (p, 1 << 30);
        step.firstStep = skipped;
        step.stepCount = played;
        step.step = x;
        step.transportStep = a;

        const double timing = melodicStepTiming (*inputs.lanes, x, skipped, played, step.pass, a);
        std::int64_t o = context.sampleTime + k * s + roundToSample ((std::isfinite (timing) ? timing : 0.0) * (double) s)
                         - inputs.sampleCounter;
        const auto last = lastMelodicStep.load();

        // The first step after a start whose timing moves it before the start (an early micro
        // timing on the downbeat) is not lost: it sounds from the block's first sample, cut there.
        std::int64_t cut = 0;
        if (o < 0 && last == noStep && unmoved >= 0)
        {
            cut = -o;
            o = 0;
        }
        if (o < 0 || o >= inputs.numSamples)
            continue;

        const std::int64_t absolute = p * played + i;
        if (last >= absolute && last - absolute < 3)
            continue;
        lastMelodicStep.store (absolute);

        if (muted)
        {
            step.noteChannel = 1;
            if (inputs.automationCache != nullptr)
                emitAutomationLanes (*inputs.lanes, inputs.automation,
                                     { step.pass, step.firstStep, step.stepCount, x, a, false, 1 },
                                     { *inputs.midi, inputs.midiCursor }, (int) o, a, 1, true, *inputs.automationCache);
            continue;
        }
        playStep (inputs, step, (int) o, cut, last == noStep);
    }
}

void MelodicStage::playStep (const MelodicStageInputs& inputs, const MelodicStepContext& stepIn, int o,
                             std::int64_t cut, bool firstSinceReset) noexcept
{
    auto step = stepIn;
    const auto& snapshot = *inputs.snapshot;
    const int x = step.step;
    const Service::HostMidiOut out { *inputs.midi, inputs.midiCursor };

    const auto sendLanes = [&] (int fallback, bool boundOnly, bool unrouted)
    {
        if (inputs.automationCache == nullptr)
            return;
        const AutomationStep lanesStep { step.pass, step.firstStep, step.stepCount, x, step.transportStep, unrouted,
                                         fallback };
        emitAutomationLanes (*inputs.lanes, inputs.automation, lanesStep, out, o, step.transportStep, fallback, boundOnly,
                             *inputs.automationCache);
    };

    MelodicStepState state;
    if (! evaluateMelodicStep (step, x, state))
    {
        sendLanes (1, true, false);
        return;
    }
    MelodicNoteSpan span;
    melodicNoteSpan (span, step, state, x, step.firstStep, step.stepCount);
    const auto gate = melodicGatePercent (step, span.tiedSteps, x);

    const int d = state.device != 0 ? 1 : 0;
    const int channel = std::clamp (melodicStepChannel (step, d, x), 1, 16);
    const bool unrouted = (d == 0 ? snapshot.channelA : snapshot.channelB) < 1;
    step.deviceUnrouted = unrouted;
    step.noteChannel = channel;

    sendLanes (channel, false, unrouted);

    const std::int64_t note = (std::int64_t) state.note + 12 * (std::int64_t) inputs.routedOctave[(size_t) d];
    const bool notePlays = note >= 0 && note <= 127 && inputs.inputGateOpen && ! unrouted && ! state.rest;

    const int baseAccent = snapshot.baseAccent;
    const int velocity = state.accent ? baseAccent : (int) ((double) baseAccent * state.velocity / 100.0);
    const int midiVelocity = std::clamp ((int) std::lround (std::clamp (velocity, 0, 127) / 127.0 * 127.0), 0, 127);

    // How long the note rings.
    const std::int64_t s = inputs.context.samplesPerStep;
    const int t = span.tiedSteps;
    const std::int64_t minimum = std::max<std::int64_t> (1, roundToSample ((double) s / 24.0));
    double length;
    if (t == 0)
        length = span.glidesToNext ? (double) s * 1.002 : (double) state.length / 100.0 * (double) s;
    else
        length = (double) t * (double) s + (span.glidesAfterTie ? 1.1 : 1.0) * (double) s * span.gatePercent / 100.0;

    bool ringsOn = false;
    if (gate.has_value())
    {
        const double m = std::min ((double) t + 2.0 - 1.0 / 24.0, *gate / 100.0 + t + 1.0);
        if (m > 0.0)
        {
            ringsOn = true;
            length = m * (double) s;
        }
    }
    std::int64_t L = roundToSample (length);

    const bool glides = (t == 0 && span.glidesToNext) || (t >= 1 && span.glidesAfterTie);
    const bool nextShares = t == 0 ? span.nextSharesChannel : span.afterTieSharesChannel;
    if (ringsOn || glides || nextShares)
    {
        int y = x + t + 1;
        bool shares = nextShares;
        if (ringsOn)
        {
            y = x + t + 2;
            const auto& env = *inputs.environment;
            shares = env.distribution == nullptr
                     || stepsShareChannel (*inputs.lanes, *env.distribution, x + t, y, step.pass, step.firstStep,
                                           step.stepCount, step.passStepOf (x + t));
            if (melodicStepMuted (step, y))
                shares = false;
        }
        const std::int64_t D = roundToSample ((stepTiming (inputs, step, y) - stepTiming (inputs, step, x)) * (double) s);
        if (glides && ! ringsOn)
            L = std::max (minimum, L + D);
        else if (shares)
            L = std::max (minimum, std::min ((std::int64_t) (y - x) * s + D - minimum, L));
    }
    L = std::clamp<std::int64_t> (L - cut, 1, std::numeric_limits<std::int32_t>::max() / 2);

    const bool startsNote = span.startsNote || firstSinceReset;
    const bool lastOfWindow = x == step.firstStep + step.stepCount - 1;
    const int key = (int) note;

    if (notePlays && midiVelocity >= 1 && startsNote)
    {
        if (inputs.noteCounter != nullptr)
            inputs.noteCounter->fetch_add (1);
        Service::NoteArm arm;
        arm.channel = channel;
        arm.key = key;
        arm.offset = o;
        arm.length = (int) L;
        arm.velocity = midiVelocity;
        arm.keyTag = d == 0 ? Service::NoteState::melodicA : Service::NoteState::melodicB;
        // A ratchet whose first strike lay wholly before a start sounds only its second.
        const std::int64_t restrike = o - cut + s / 4;
        arm.restrikeOffset = state.ratchet && (cut == 0 || restrike > o) ? (int) restrike : -1;
        arm.restrikeVelocity = midiVelocity;
        arm.sendToHost = ! inputs.deviceOwned[(size_t) d] && melodicEmitAllows (inputs.emitMask, channel);
        Service::armNote (*inputs.notes, *inputs.chordFlags, out, *inputs.visual, arm);
    }
    else if (notePlays && midiVelocity >= 1 && lastOfWindow)
    {
        // A tie that reaches the end of the window ends there, whatever it was armed with.
        auto& record = (*inputs.notes)[channel - 1][key];
        if (record.isSounding())
            record.offCountdown = (std::int32_t) std::min<std::int64_t> ((std::int64_t) o + L, std::numeric_limits<std::int32_t>::max());
    }

    if (inputs.demoOn && inputs.demo != nullptr && inputs.inputGateOpen && note >= 0 && note <= 127 && startsNote
        && ! inputs.deviceOwned[(size_t) d] && (melodicEmitAllows (inputs.emitMask, channel) || inputs.bondClocked)
        && ! state.rest && midiVelocity >= 1 && inputs.demo->queuedEventCount() < DemoSound::eventCapacity)
        inputs.demo->queueEvent (DemoSound::Event::melodic (o, d, channel - 1, key, midiVelocity, state.accent,
                                                            glides && ! ringsOn, (int) L));
}
} // namespace ostrel
