#pragma once

#include <cstdint>

namespace Service
{
/** One sounding or scheduled note of a MIDI destination. A countdown of -1 means nothing is
    scheduled; `released` is set while no note-on is outstanding. */
struct NoteState
{
    std::int32_t onCountdown = -1;
    std::int32_t offCountdown = -1;
    std::int32_t velocity = -1;
    std::int32_t sentVelocity = -1;
    std::int32_t source = -1;
    std::int32_t step = -1;
    bool released = true;

    bool isSounding() const noexcept { return ! released; }
};

inline constexpr int midiChannelCount = 16;
inline constexpr int midiKeyCount = 128;

using NoteStateTable = NoteState[midiChannelCount][midiKeyCount];
} // namespace Service
