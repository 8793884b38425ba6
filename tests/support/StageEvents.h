#pragma once

// What the stage tests share: keyboard hooks that know nothing, and one MIDI event at its
// absolute sample for comparing whole event lists.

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
    const juce::MidiKeyboardState* inputKeyboard() override { return nullptr; }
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
} // namespace stagetest
