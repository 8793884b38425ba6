#pragma once

// The melodic line frozen into a rhythm voice: the notes of an offline render turned into one
// step record per step for one device side, written where earlier sides left the line empty.
//
// Threads: any; works only on what it is handed.

#include "Ostrel.h"
#include "Service/Export/OfflineRender.h"

#include <vector>

namespace ostrel
{
/** A melodic step's trig condition, copied into the frozen step. */
struct FrozenTrigCondition
{
    int probability = 100, kind = 0, ratioA = 1, ratioB = 1;
    bool negation = false;
};

/** Converts the first `steps` steps of the grid for side 0 (device A) or 1 (device B) into line:
    each step that the side plays and that line leaves silent takes the first note of the step. */
void freezeStepsFromRender (const Service::Export::OfflineRender::Grid& grid, int steps, int transpose,
                            const std::vector<FrozenTrigCondition>& conditions, int side,
                            std::vector<OstrelEngine::FrozenStep>& line);
} // namespace ostrel
