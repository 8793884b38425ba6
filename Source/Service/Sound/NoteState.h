#pragma once

#include <cstdint>

namespace Service
{
/** The state of one key on one MIDI channel: a note sent and not yet ended, with its pending
    note-off and any pending second strike. Audio thread only.

    A free record has its first five fields at -1; channel and toHost keep their last values and
    mean nothing while the record is free. */
struct NoteState
{
    /** Block offset at which the note-on was placed, in the block that armed it. */
    std::int32_t startOffset = -1;
    /** Samples from the start of the current block to the note-off; -1 while nothing sounds. */
    std::int32_t offCountdown = -1;
    /** 1-127; a pending second strike is sent with it. */
    std::int32_t velocity = -1;
    /** The part for the on-screen keyboard: see the KeyTag values. */
    std::int32_t keyTag = -1;
    /** Samples from the start of the current block to a second strike of the key; -1 when none. */
    std::int32_t restrikeCountdown = -1;
    /** The MIDI channel (1-16) the note went out on. */
    std::int32_t channel = 0;
    /** The note-on went into the host buffer, so its note-off and second strike go there too. */
    bool toHost = false;

    enum KeyTag : std::int32_t
    {
        melodicA = 0,
        melodicB = 1,
        rhythm = 2,
        chord = 3
    };

    bool isSounding() const noexcept { return offCountdown >= 0; }

    void free() noexcept { startOffset = offCountdown = velocity = keyTag = restrikeCountdown = -1; }
};

inline constexpr int midiChannelCount = 16;
inline constexpr int midiKeyCount = 128;

using NoteStateTable = NoteState[midiChannelCount][midiKeyCount];
} // namespace Service
