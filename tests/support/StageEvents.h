#pragma once

// What the stage tests share: keyboard hooks that know nothing, and one MIDI event at its
// absolute sample for comparing whole event lists.

#include "Sequencer/StepContext.h"
#include "Service/Sound/VisualKeyboard.h"

#include <cstdint>
#include <ostream>

namespace stagetest
{
struct NullHooks : Service::VisualKeyboard::Hooks
{
    int channelA() override { return 0; }
    int channelB() override { return 0; }
    int stepHue (int, int) override { return -1; }
    int voiceHue (int) override { return 0; }
    std::array<std::uint64_t, 2> heldInputKeys() override { return {}; }
};

/** One MIDI event at its absolute sample (block start + offset). */
struct Ev
{
    std::int64_t time;
    int status, key, velocity;

    bool operator== (const Ev& o) const
    {
        return time == o.time && status == o.status && key == o.key && velocity == o.velocity;
    }
};

inline std::ostream& operator<< (std::ostream& os, const Ev& e)
{
    return os << "{" << e.time << ", 0x" << std::hex << e.status << std::dec << ", " << e.key << ", " << e.velocity << "}";
}

/** The step context of a block of n samples from start on a steady grid of samplesPerStep,
    stepping through `played` steps: the step the block's last sample falls in. */
inline ostrel::StepContext gridContext (std::int64_t start, int n, int played, std::int64_t samplesPerStep)
{
    ostrel::StepContext c;
    const std::int64_t absolute = (start + n - 1) / samplesPerStep;
    c.sampleTime = absolute * samplesPerStep;
    c.step = (int) (absolute % played);
    c.played = played;
    c.samplesPerStep = samplesPerStep;
    c.pass = (int) (absolute / played);
    return c;
}
} // namespace stagetest
