#include "Service/Export/FrozenLine.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
constexpr double frozenTicksPerStep = 24.0;

bool frozenFlagAt (const std::vector<bool>& flags, int step)
{
    return step >= 0 && (size_t) step < flags.size() && flags[(size_t) step];
}
} // namespace

void freezeStepsFromRender (const Service::Export::OfflineRender::Grid& grid, int steps, int transpose,
                            const std::vector<FrozenTrigCondition>& conditions, int side,
                            std::vector<OstrelEngine::FrozenStep>& line)
{
    if (steps < 1)
        return;
    std::vector<OstrelEngine::FrozenStep> scratch ((size_t) steps);

    for (int index = 0; index < grid.events.getNumEvents(); ++index)
    {
        const auto* holder = grid.events.getEventPointer (index);
        const auto& message = holder->message;
        if (! message.isNoteOn() || message.getVelocity() == 0)
            continue;
        const double time = message.getTimeStamp();
        if (! std::isfinite (time) || time < 0.0)
            continue;
        const double stepTime = std::floor (time / frozenTicksPerStep);
        if (stepTime >= (double) steps)
            continue;
        const int step = (int) stepTime;

        const bool onB = (size_t) step < grid.deviceFlags.size() ? grid.deviceFlags[(size_t) step] : false;
        if ((onB ? 1 : 0) != side)
            continue;

        const double end = holder->noteOffObject != nullptr ? holder->noteOffObject->message.getTimeStamp() : time;
        const double percent = (end - step * frozenTicksPerStep) / frozenTicksPerStep * 100.0;
        int length = std::isfinite (percent) ? (int) std::clamp (std::nearbyint (percent), -1.0e6, 1.0e6) : 1;
        if (length < 2)
            length = 1;
        const int note = std::clamp (message.getNoteNumber() + transpose, 0, 127);

        auto& target = scratch[(size_t) step];
        if (target.kind != 0)
        {
            if (target.note == note)
                target.len = std::max (target.len, length);
            continue; // the first note in a step wins
        }
        target.kind = 1;
        target.origin = side + 1;
        target.note = note;
        target.vel = std::clamp ((int) message.getVelocity(), 1, 127);
        target.len = length;
        target.accent = frozenFlagAt (grid.accentFlags, step) ? 1 : 0;
        target.ratchet = frozenFlagAt (grid.lane4Flags, step) ? 1 : 0;
        target.micro = (size_t) step < grid.micro.size() ? grid.micro[(size_t) step] : 0;
        if (! conditions.empty())
        {
            const auto count = (std::int64_t) conditions.size();
            const auto at = (((std::int64_t) step + grid.windowStart) % count + count) % count;
            const auto& c = conditions[(size_t) at];
            target.prob = c.probability;
            target.cnd = c.kind;
            target.ratA = c.ratioA;
            target.ratB = c.ratioB;
            target.ratNot = c.negation ? 1 : 0;
        }
    }

    const size_t shared = std::min (scratch.size(), line.size());
    for (size_t i = 0; i < shared; ++i)
        if (scratch[i].kind != 0 && line[i].kind == 0)
            line[i] = scratch[i];
}
} // namespace ostrel
