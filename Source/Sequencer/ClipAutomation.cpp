#include "Sequencer/ClipAutomation.h"

#include "Sequencer/LaneFiring.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace clipAutomationDetail
{
constexpr int firstRhythmTarget = 16;
constexpr int lastRhythmTarget = 31;
constexpr int chordTarget = 32;
constexpr int lastChordTarget = 47;

double roundHalfAway (double value) noexcept
{
    return value < 0.0 ? -std::floor (-value + 0.5) : std::floor (value + 0.5);
}
/** The lane's 7-bit value at a step, appended through the send cache. */
void appendLaneValue (const PassLaneContext& context, int index, bool fires, int position, int channel, bool programSweep,
                      juce::MidiMessageSequence& sequence, AutomationSendCache& cache, double time)
{
    const auto& lane = context.snapshot->automation[(size_t) index];
    const float percent = automationLanePercent (context, index, fires, position);
    const double h = roundHalfAway ((std::isfinite (percent) ? (double) percent : 0.0) * 100.0);
    const int value = (int) std::clamp (std::floor (h / 100.0 * 127.0 / 100.0), 0.0, 127.0);
    appendAutomationMessage (lane.type, programSweep, channel, lane.number, value, sequence, time, cache);
}
} // namespace clipAutomationDetail

void renderAutomationForClip (const PassLaneContext& context, const ClipAutomationMutes& mutes, int target,
                              std::int64_t step, juce::MidiMessageSequence& sequence, AutomationSendCache& cache,
                              double time)
{
    using namespace clipAutomationDetail;
    if (step < 0 || context.snapshot == nullptr)
        return;
    const auto& snapshot = *context.snapshot;

    int partChannel = 0;
    if (target >= firstRhythmTarget && target <= lastRhythmTarget)
    {
        const auto& voice = snapshot.voices[(size_t) (target - firstRhythmTarget)];
        if (mutes.rhythmMute >= 0.5f || voice.muted != 0)
            return;
        partChannel = voice.channel >= 1 && voice.channel <= 16 ? voice.channel : snapshot.rhythmChannel;
    }
    else if (target >= chordTarget && target <= lastChordTarget)
    {
        if (mutes.chordMute >= 0.5f)
            return;
        partChannel = snapshot.chordChannel;
    }
    else
    {
        return;
    }
    if (partChannel < 1)
        return;

    for (const bool programSweep : { true, false })
        for (int index = 0; index < automationLaneCount; ++index)
        {
            const auto& lane = snapshot.automation[(size_t) index];
            if (lane.sequencer != target || lane.type == automationNone || lane.type == automationPluginParameter)
                continue;

            const int passLane = firstAutomationLane + index;
            const int length = std::max (1, laneLength (snapshot, passLane));
            const int position = (int) std::min<std::int64_t> (step % length, automationStepCount - 1);
            const int pass = (int) std::min<std::int64_t> (step / length, 1 << 30);
            const bool fires = laneValue (context, passLane, pass, position, 0, length, nullptr, 2, nullptr, step) != 0;

            appendLaneValue (context, index, fires, position, lane.channel >= 1 ? lane.channel : partChannel,
                             programSweep, sequence, cache, time);
        }
}

void renderMelodicAutomationForClip (const PassLaneContext& context, float melodicMute, const MelodicClipLaneStep& step,
                                     juce::MidiMessageSequence& sequence, AutomationSendCache& cache, double time)
{
    using namespace clipAutomationDetail;
    if (context.snapshot == nullptr || melodicMute >= 0.5f || step.clipStep < 0)
        return;
    const auto& snapshot = *context.snapshot;

    for (const bool programSweep : { true, false })
        for (int index = 0; index < automationLaneCount; ++index)
        {
            const auto& lane = snapshot.automation[(size_t) index];
            if ((lane.sequencer >= firstRhythmTarget && lane.sequencer <= lastChordTarget) || lane.type == automationNone
                || lane.type == automationPluginParameter || lane.type < 0 || lane.type > automationPluginParameter)
                continue;

            // A melodic lane fires by the step's place in the window and sends the value at its
            // own position, counted in played steps from the start.
            const int passLane = firstAutomationLane + index;
            const int length = std::max (1, laneLength (snapshot, passLane));
            const int position = (int) (step.clipStep % length);
            const bool fires = laneValue (context, passLane, step.pass, step.step, step.firstStep, step.stepCount, nullptr, 2,
                                          nullptr, step.clipStep)
                               != 0;
            appendLaneValue (context, index, fires, position, lane.channel >= 1 ? lane.channel : step.noteChannel,
                             programSweep, sequence, cache, time);
        }
}
} // namespace ostrel
