#include "Sequencer/MidiClockReceiver.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace ostrel
{
void MidiClockReceiver::start() noexcept
{
    tickCount.store (-1);
    windowStartTick.store (-1);
}

void MidiClockReceiver::tick (double now) noexcept
{
    if (! std::isfinite (now))
        return;

    const auto count = tickCount.load();
    const double dt = now - lastTickMs.load();
    if (count >= 0 && dt > 0.0)
    {
        // A gap (or a burst) far from the running interval replaces it, so the first tick after
        // a pause does not drag the smoothed value for a whole bar.
        const double interval = tickInterval.load();
        tickInterval.store ((dt > 4.0 * interval || dt < interval / 4.0) ? dt : 0.85 * interval + 0.15 * dt);
    }

    // A count near the top of its range stops rising; 2^62 ticks outlast any session.
    const std::int64_t next = (count >= 0 ? std::min (count, (std::int64_t (1) << 62)) : -1) + 1;

    const auto windowTick = windowStartTick.load();
    if (windowTick < 0)
    {
        windowStartTick.store (next);
        windowStartMs.store (now);
    }
    else
    {
        const std::int64_t n = next - windowTick;
        const double span = now - windowStartMs.load();
        if (n >= ticksPerQuarter && span > 0.0)
        {
            measuredTempo.store ((double) n * 60000.0 / (span * ticksPerQuarter));
            windowStartTick.store (next);
            windowStartMs.store (now);
        }
    }

    lastTickMs.store (now);
    tickCount.store (next);
}

MidiClockInputs MidiClockReceiver::inputs (double now) const noexcept
{
    MidiClockInputs clock;
    clock.running = running.load();
    clock.tempo = measuredTempo.load();
    clock.ticks = tickCount.load();
    clock.lastTickTime = lastTickMs.load();
    clock.tickInterval = tickInterval.load();
    clock.now = now;
    return clock;
}

double MidiClockReceiver::nowMs() noexcept
{
    // The counter JUCE's MIDI inputs stamp their messages with.
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace ostrel
