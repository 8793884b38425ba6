#include "Sequencer/AutomationOutput.h"
#include "Sequencer/LaneArithmetic.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{

enum class LanePart
{
    melodic,
    rhythm,
    chord
};

LanePart partOf (int sequencer) noexcept
{
    if (sequencer >= 16 && sequencer <= 31)
        return LanePart::rhythm;
    if (sequencer >= 32 && sequencer <= 47)
        return LanePart::chord;
    return LanePart::melodic;
}

int groupOf (LanePart part) noexcept
{
    return part == LanePart::rhythm ? 32 : part == LanePart::chord ? 0 : 16;
}

using laneMath::clampChannel;

/** The part's own channel of a rhythm or chord lane, 1..16. */
int partChannel (const EngineSnapshot& snapshot, LanePart part, int sequencer) noexcept
{
    if (part == LanePart::chord)
        return clampChannel (snapshot.chordChannel);
    const int voice = std::clamp (sequencer - 16, 0, rhythmVoiceCount - 1);
    const int own = snapshot.voices[(size_t) voice].channel;
    return own >= 1 && own <= 16 ? own : clampChannel (snapshot.rhythmChannel);
}

bool maskAllows (std::uint64_t mask, int group, int channel) noexcept
{
    if ((mask & allEmitBits) == allEmitBits)
        return true;
    if (channel < 1 || channel > 16)
        return ((mask >> group) & 0xffffu) != 0;
    return ((mask >> (group + channel - 1)) & 1u) != 0;
}

/** Halves away from zero. */
double roundAway (double value) noexcept
{
    return value < 0.0 ? -std::floor (-value + 0.5) : std::floor (value + 0.5);
}

bool partMuted (const EngineSnapshot& snapshot, const AutomationEmitInputs& inputs, const AutomationStep& step,
                LanePart part, int sequencer) noexcept
{
    switch (part)
    {
        case LanePart::melodic:
            return inputs.melodicMute >= 0.5f || step.deviceUnrouted;
        case LanePart::chord:
            return inputs.chordMute >= 0.5f || snapshot.chordChannel < 1;
        case LanePart::rhythm:
        {
            const auto& voice = snapshot.voices[(size_t) std::clamp (sequencer - 16, 0, rhythmVoiceCount - 1)];
            const bool ownChannel = voice.channel >= 1 && voice.channel <= 16;
            return inputs.rhythmMute >= 0.5f || voice.muted != 0 || (! ownChannel && snapshot.rhythmChannel < 1);
        }
    }
    return true;
}

void addMessage (Service::HostMidiOut out, int sample, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, int size)
{
    const std::uint8_t bytes[3] { b0, (std::uint8_t) (b1 & 0x7f), (std::uint8_t) (b2 & 0x7f) };
    out.add (bytes, size, sample);
}
} // namespace

void AutomationSendCache::reset() noexcept
{
    for (auto& row : controllers)
        std::fill (std::begin (row), std::end (row), -1);
    std::fill (std::begin (program), std::end (program), -1);
    std::fill (std::begin (pressure), std::end (pressure), -1);
    std::fill (std::begin (bend), std::end (bend), -1);
}

float automationLanePercent (const PassLaneContext& context, int laneIndex, bool fires, int position) noexcept
{
    const auto& snapshot = *context.snapshot;
    const auto& lane = snapshot.automation[(size_t) laneIndex];
    const int passLane = firstAutomationLane + laneIndex;

    const float a = (float) std::clamp (lane.rangeMin, 0, 100);
    const float b = (float) std::clamp (lane.rangeMax, 0, 100);
    const float lo = std::min (a, b), hi = std::max (a, b);

    const float modulated = passLaneBaseline (context, passLane);
    float base = std::isfinite (modulated) ? (float) std::nearbyint (modulated) : 0.0f;
    base = std::clamp (std::max (0.0f, base), lo, hi);

    if (! fires)
        return base;

    const float v = lane.values[(size_t) std::clamp (position, 0, automationStepCount - 1)];
    if (! (v > noAutomationValue) || ! std::isfinite (v))
        return base;
    if (lo == 0.0f && hi == 100.0f)
        return v;
    return lo + (hi - lo) * std::clamp (v, 0.0f, 100.0f) / 100.0f;
}

int automationRawValue (const AutomationLaneRecord& lane, float percent) noexcept
{
    const bool sevenBit = lane.type == automationCC || lane.type == automationProgramChange
                          || lane.type == automationAftertouch;
    const int limit = sevenBit ? 127 : 16383;
    const std::int64_t min = lane.min >= limit + 1 ? 0 : lane.min;
    const std::int64_t max = std::min<std::int64_t> (lane.max, limit);

    const double p = std::isfinite (percent) ? (double) percent : 0.0;
    const double h = roundAway (p * 100.0);
    const double r = h / 100.0 * (double) (max - min) / 100.0;
    const double q = (max - min) > 127 ? roundAway (r) : std::floor (r);
    std::int64_t value = min + (std::int64_t) std::clamp (q, -1.0e9, 1.0e9);
    value = std::min (value, max);
    value = std::max (value, min);
    // A range that lies outside the kind's limits still sends bytes in range.
    return (int) std::clamp<std::int64_t> (value, 0, limit);
}

void emitAutomationLanes (const PassLaneContext& context, const AutomationEmitInputs& inputs, const AutomationStep& step,
                          Service::HostMidiOut out, int sample, std::int64_t transportStepCount, int fallbackChannel,
                          bool boundOnly, AutomationCacheCells cache) noexcept
{
    if (context.snapshot == nullptr || ! inputs.inputGateOpen)
        return;
    const auto& snapshot = *context.snapshot;

    // Every lane that follows the melodic part reads its step value from the same side.
    int melodicSide = -1;

    for (int sweep = 0; sweep < 2; ++sweep)
    {
        const bool programSweep = sweep == 0;

        for (int index = 0; index < automationLaneCount; ++index)
        {
            const auto& lane = snapshot.automation[(size_t) index];
            const int type = lane.type;
            if (type == automationNone || type == automationPluginParameter || type < 0 || type > 7)
                continue;
            if (programSweep != (type == automationProgramChange))
                continue;

            const int sequencer = lane.sequencer;
            const auto part = partOf (sequencer);
            const int group = groupOf (part);

            const int maskChannel = lane.channel >= 1 ? lane.channel
                                    : part == LanePart::melodic ? step.noteChannel
                                                                : partChannel (snapshot, part, sequencer);
            if (! maskAllows (inputs.emitMask, group, maskChannel))
                continue;
            if (partMuted (snapshot, inputs, step, part, sequencer))
                continue;
            if (boundOnly && part == LanePart::melodic)
                continue;

            const int passLane = firstAutomationLane + index;
            const int length = laneLength (snapshot, passLane);
            bool fires = false;
            int position = 0;

            if (part == LanePart::melodic)
            {
                if (step.pass >= 0)
                {
                    if (melodicSide < 0)
                        melodicSide = passLaneSide (context, step.pass, step.step, step.firstStep, step.stepCount,
                                                    step.passStep);
                    fires = evaluatePassLaneOnSide (context, passLane, step.pass, step.step, step.firstStep,
                                                    step.stepCount, 2, step.passStep, melodicSide) != 0;
                }
                else
                {
                    fires = laneValue (context, passLane, step.pass, step.step, step.firstStep, step.stepCount, nullptr,
                                       2, nullptr, step.passStep) != 0;
                }
                const auto count = transportStepCount >= 0 ? transportStepCount : (std::int64_t) step.step;
                position = (int) (((count % length) + length) % length);
            }
            else
            {
                const auto running = part == LanePart::chord ? context.chordRunningStep : context.rhythmRunningStep;
                const std::int64_t k = std::max<std::int64_t> (0, running);
                position = (int) (k % length);
                fires = laneValue (context, passLane, (int) std::min<std::int64_t> (k / length, 1 << 30), position, 0,
                                   length, nullptr, 2, nullptr, k) != 0;
            }

            const float percent = automationLanePercent (context, index, fires, position);
            const int value = automationRawValue (lane, percent);
            const bool highRes = lane.max > 127;

            int channel = lane.channel >= 1 ? lane.channel
                          : part == LanePart::melodic ? fallbackChannel
                                                      : partChannel (snapshot, part, sequencer);
            channel = clampChannel (channel);
            const int row = channel - 1;
            const auto status = (std::uint8_t) (channel - 1);
            auto& controllers = cache.controllers[(size_t) row];
            auto& values = cache.channelValues[(size_t) row];

            const auto sendController = [&] (int number, int controllerValue)
            {
                addMessage (out, sample, (std::uint8_t) (0xb0 | status), (std::uint8_t) number,
                            (std::uint8_t) controllerValue, 3);
                controllers[(size_t) number].store (controllerValue);
            };

            const int number = lane.number;
            switch (type)
            {
                case automationProgramChange:
                    if (values[0].load() != value)
                    {
                        addMessage (out, sample, (std::uint8_t) (0xc0 | status), (std::uint8_t) value, 0, 2);
                        values[0].store (value);
                        for (auto& cell : controllers)
                            cell.store (-1);
                        values[1].store (-1);
                        values[2].store (-1);
                    }
                    break;
                case automationAftertouch:
                    if (values[1].load() != value)
                    {
                        addMessage (out, sample, (std::uint8_t) (0xd0 | status), (std::uint8_t) value, 0, 2);
                        values[1].store (value);
                    }
                    break;
                case automationPitchbend:
                    if (values[2].load() != value)
                    {
                        addMessage (out, sample, (std::uint8_t) (0xe0 | status), (std::uint8_t) (value & 127),
                                    (std::uint8_t) (value >> 7), 3);
                        values[2].store (value);
                    }
                    break;
                case automationCC:
                    if (number >= 0 && number <= 127 && controllers[(size_t) number].load() != value)
                        sendController (number, value);
                    break;
                case automationCCHighRes:
                {
                    if (number < 0 || number > 16383)
                        break;
                    const int coarse = number % 128, fine = number / 128;
                    if (highRes)
                    {
                        if (controllers[(size_t) coarse].load() != (value >> 7))
                            sendController (coarse, value >> 7);
                        if (controllers[(size_t) fine].load() != (value & 127))
                            sendController (fine, value & 127);
                    }
                    else if (controllers[(size_t) coarse].load() != value)
                    {
                        sendController (coarse, value);
                    }
                    break;
                }
                case automationNRPN:
                    if (number < 0 || number > 16383)
                        break;
                    sendController (99, number >> 7);
                    sendController (98, number & 127);
                    sendController (6, highRes ? value >> 7 : value);
                    sendController (38, highRes ? value & 127 : 0);
                    break;
                default:
                    break;
            }
        }
    }
}

void appendAutomationMessage (int kind, bool programSweep, int channel, int number, int value,
                              juce::MidiMessageSequence& sequence, double time, AutomationSendCache& cache)
{
    const int ch = clampChannel (channel);
    const int row = ch - 1;
    value = std::clamp (value, 0, 127);

    const auto append = [&] (const juce::MidiMessage& message) { sequence.addEvent (message, time); };
    const auto controller = [&] (int n, int v)
    {
        append (juce::MidiMessage::controllerEvent (ch, n, v));
        cache.controllers[row][n] = v;
    };

    if (programSweep)
    {
        if (kind == automationProgramChange && cache.program[row] != value)
        {
            append (juce::MidiMessage::programChange (ch, value));
            cache.program[row] = value;
            std::fill (std::begin (cache.controllers[row]), std::end (cache.controllers[row]), -1);
            cache.pressure[row] = -1;
            cache.bend[row] = -1;
        }
        return;
    }

    switch (kind)
    {
        case automationAftertouch:
            if (cache.pressure[row] != value)
            {
                append (juce::MidiMessage::channelPressureChange (ch, value));
                cache.pressure[row] = value;
            }
            break;
        case automationPitchbend:
            if (cache.bend[row] != value)
            {
                // The 7-bit value is the coarse part of the bend.
                append (juce::MidiMessage::pitchWheel (ch, value << 7));
                cache.bend[row] = value;
            }
            break;
        case automationCC:
            if (number >= 0 && number <= 127 && cache.controllers[row][number] != value)
                controller (number, value);
            break;
        case automationCCHighRes:
            if (number >= 0 && number <= 16383 && cache.controllers[row][number % 128] != value)
                controller (number % 128, value);
            break;
        case automationNRPN:
            if (number >= 0 && number <= 16383)
            {
                controller (99, number >> 7);
                controller (98, number & 127);
                controller (6, value);
                controller (38, 0);
            }
            break;
        default:
            break;
    }
}
} // namespace ostrel
