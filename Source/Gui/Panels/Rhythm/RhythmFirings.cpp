#include "Gui/Panels/Rhythm/RhythmFirings.h"

#include "Sequencer/EngineSnapshot.h"
#include "Sequencer/LaneFiring.h"

#include <algorithm>

namespace Gui
{
void RhythmFirings::follow (const ostrel::PassLaneContext& c) noexcept
{
    context = c;
    // The evaluators read only the record (its lanes, steps and macro positions) and the pass, so
    // answers hold for as long as both do. A record's generation tells a reused record apart.
    const auto* snapshot = c.snapshot;
    const int melodic = snapshot != nullptr ? ostrel::currentMelodicPass (c) : -1;
    const int rhythm = snapshot != nullptr ? ostrel::currentRhythmPass (c) : -1;
    const auto stamp = snapshot != nullptr ? snapshot->generation : 0;
    const bool same = remembering && snapshot != nullptr && snapshot == record && stamp == generation
                      && melodic == melodicPass && rhythm == rhythmPass;
    if (! same)
        for (auto& v : table)
            v.known = false;
    record = snapshot;
    generation = stamp;
    melodicPass = melodic;
    rhythmPass = rhythm;
    remembering = snapshot != nullptr;
}

RhythmFirings::Voice* RhythmFirings::voiceFor (int voice) noexcept
{
    if (! remembering || voice < 0 || voice >= voices)
        return nullptr;
    auto& v = table[(size_t) voice];
    if (! v.known)
    {
        v.kind.fill (-1);
        for (auto& lane : v.lanes)
            lane.fill (-1);
        v.known = true;
    }
    return &v;
}

int RhythmFirings::kind (int voice, int position) noexcept
{
    auto* v = voiceFor (voice);
    if (v == nullptr || position < 0 || position >= positions)
        return ostrel::rhythmStepKindInPass (context, voice, position);
    auto& known = v->kind[(size_t) position];
    if (known < 0)
        known = (std::int8_t) std::clamp (ostrel::rhythmStepKindInPass (context, voice, position), 0, 127);
    return known;
}

bool RhythmFirings::fires (int voice, int lane, int position) noexcept
{
    auto* v = voiceFor (voice);
    if (v == nullptr || lane < 1 || lane > 3 || position < 0 || position >= positions)
        return ostrel::rhythmLaneFiresAtStep (context, voice, lane, position) != 0;
    auto& known = v->lanes[(size_t) lane - 1][(size_t) position];
    if (known < 0)
        known = (std::int8_t) (ostrel::rhythmLaneFiresAtStep (context, voice, lane, position) != 0 ? 1 : 0);
    return known != 0;
}
} // namespace Gui
