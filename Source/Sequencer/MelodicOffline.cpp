#include "Sequencer/MelodicOffline.h"

#include "Sequencer/LaneFiring.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
double offlineStepTiming (const MelodicStepContext& context, int at) noexcept
{
    const double timing = melodicStepTiming (*context.environment->lanes, at, context.firstStep, context.stepCount,
                                             context.pass, -1);
    return std::isfinite (timing) ? timing : 0.0;
}

int offlineStepChannel (const MelodicOfflineStep& request, const MelodicStepContext& context, int device, int step) noexcept
{
    const int pick = device == deviceB ? request.pickB : request.pickA;
    const auto& env = *context.environment;
    if (pick < 0 || env.distribution == nullptr)
        return melodicStepChannel (context, device, step);
    const auto* snapshot = env.lanes->snapshot;
    const int d = device == deviceB ? deviceB : deviceA;
    return distributedChannel (*env.lanes, *env.distribution, env.distribution->baseChannels[(size_t) d], d, step,
                               context.pass, context.firstStep, context.stepCount, -1,
                               snapshot != nullptr ? snapshot->channelMask : 0, pick)
        .channel;
}
} // namespace

int renderMelodicOffline (const MelodicOfflineStep& request, juce::MidiMessageSequence& sequence)
{
    const auto* env = request.environment;
    if (env == nullptr || env->lanes == nullptr || env->lanes->snapshot == nullptr)
        return 0;
    const auto& snapshot = *env->lanes->snapshot;

    const int length = std::clamp (request.stepCount, 1, patternStepCapacity);
    const std::int64_t cycle = (std::int64_t) std::max (request.passes, 1) * length;
    std::int64_t d = (std::int64_t) request.step - request.firstStep;
    if (d < 0)
        d += length;
    const std::int64_t t = ((d % cycle) + cycle) % cycle;
    const bool lastOfCycle = t == cycle - 1;
    // The render starts from silence, as the transport does: its first step strikes its note even
    // where, in a loop, it would carry on a slide from the window's last step.
    const bool firstOfCycle = t == 0;

    // Lanes and steps are read at the step's place in the window; the tick grid runs over the
    // whole cycle.
    MelodicStepContext context;
    context.environment = env;
    context.pass = request.pass;
    context.firstStep = request.firstStep;
    context.stepCount = length;
    const int x = request.firstStep + (int) (t % length);
    context.step = x;
    context.transportStep = -1;

    MelodicStepState state;
    if (! evaluateMelodicStep (context, x, state))
        return 0;

    const int device = state.device != 0 ? deviceB : deviceA;
    if ((device == deviceA ? snapshot.channelA : snapshot.channelB) < 1)
        return 0;
    const int channel = std::clamp (offlineStepChannel (request, context, device, x), 1, 16);
    context.noteChannel = channel;

    MelodicNoteSpan span;
    melodicNoteSpan (span, context, state, x, context.firstStep, context.stepCount);
    const auto gate = melodicGatePercent (context, span.tiedSteps, x);

    const int velocity = state.accent ? snapshot.baseAccent : (int) ((double) snapshot.baseAccent * state.velocity / 100.0);
    const int midiVelocity = std::clamp (velocity, 0, 127);
    if (state.rest || midiVelocity < 1)
        return channel;

    const int note = state.note & 0x7f;
    const double start = (double) offlineTicksPerStep * (double) t;
    const double tick = 1.0;

    if (span.startsNote || firstOfCycle)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) midiVelocity), start);
        if (state.ratchet)
        {
            sequence.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0), start + 6.0);
            sequence.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) midiVelocity), start + 7.0);
        }
    }
    else if (! lastOfCycle)
    {
        return channel; // the note that this step continues ends where its own span says
    }

    // Length in steps: a glide overlaps the next note by a tenth of a step, except at the end of
    // the cycle, where the clip ends.
    const int held = span.tiedSteps;
    double steps;
    if (held == 0)
        steps = span.glidesToNext ? (lastOfCycle ? 1.0 : 1.1) : state.length / 100.0;
    else
        steps = (double) held + (span.glidesAfterTie ? 1.1 : 1.0) * span.gatePercent / 100.0;

    bool ringsOn = false;
    if (gate.has_value())
    {
        const double m = std::min ((double) held + 1.0 + *gate / 100.0, (double) held + 2.0 - 1.0 / offlineTicksPerStep);
        if (m > 0.0)
        {
            ringsOn = true;
            steps = m;
        }
    }
    double ticks = steps * offlineTicksPerStep;

    const std::int64_t endPosition = t + held;
    const bool glides = (held == 0 && span.glidesToNext) || (held >= 1 && span.glidesAfterTie);
    const bool nextShares = held == 0 ? span.nextSharesChannel : span.afterTieSharesChannel;
    if (request.applyTiming && endPosition < cycle - 1 && (ringsOn || glides || nextShares))
    {
        int y = x + held + 1;
        bool shares = nextShares;
        if (ringsOn)
        {
            y = x + held + 2;
            shares = env->distribution == nullptr
                     || stepsShareChannel (*env->lanes, *env->distribution, x + held, y, context.pass, context.firstStep,
                                           context.stepCount, -1);
            if (melodicStepMuted (context, y))
                shares = false;
        }
        const double D = (offlineStepTiming (context, y) - offlineStepTiming (context, x)) * offlineTicksPerStep;
        if (glides && ! ringsOn)
            ticks += D;
        else if (shares)
            ticks = std::min (ticks, (double) (y - x) * offlineTicksPerStep + D - tick);
    }
    if (! std::isfinite (ticks))
        ticks = tick;
    ticks = std::max (ticks, tick);

    sequence.addEvent (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0), start + ticks);
    return channel;
}
} // namespace ostrel
