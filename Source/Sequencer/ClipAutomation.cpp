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

            const float percent = automationLanePercent (context, index, fires, position);
            const double h = roundHalfAway ((std::isfinite (percent) ? (double) percent : 0.0) * 100.0);
            const int value = (int) std::clamp (std::floor (h / 100.0 * 127.0 / 100.0), 0.0, 127.0);
            const int channel = lane.channel >= 1 ? lane.channel : partChannel;
            appendAutomationMessage (lane.type, programSweep, channel, lane.number, value, sequence, time, cache);
        }
}
} // namespace ostrel
