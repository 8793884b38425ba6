#pragma once

// What the rhythm lanes do at each window position of each voice in the shown pass, as the lane
// evaluators give it, remembered until the published record or the pass changes. A repaint of the
// playing column, sixty times a second, then reads the answers instead of evaluating four lanes
// for every hit it touches again.
//
// Threads: message thread only.

#include "Sequencer/PassLanes.h"

#include <array>
#include <cstdint>

namespace Gui
{
class RhythmFirings
{
public:
    static constexpr int voices = 21;
    static constexpr int positions = 128;

    /** Starts a paint over this context: forgets every answer when the published record or
        either part's pass differs from the last paint's, or when no record is published. */
    void follow (const ostrel::PassLaneContext& context) noexcept;

    /** The hit kind at a window position in this pass: 0 none, 1 plain, 2 accented, 5 ratchet. */
    int kind (int voice, int position) noexcept;

    /** Whether a lane (1 accent, 2 ratchet, 3 humanise) fires at a window position in this pass. */
    bool fires (int voice, int lane, int position) noexcept;

private:
    struct Voice
    {
        bool known = false;
        // -1 while not yet asked.
        std::array<std::int8_t, positions> kind {};
        std::array<std::array<std::int8_t, positions>, 3> lanes {};
    };
    Voice* voiceFor (int voice) noexcept;

    ostrel::PassLaneContext context;
    std::uint64_t generation = 0;
    const void* record = nullptr;
    int melodicPass = -1, rhythmPass = -1;
    bool remembering = false;
    std::array<Voice, voices> table;
};
} // namespace Gui
