#include "Service/State/TrigSpice.h"

#include <algorithm>
#include <cmath>

namespace Utility::Trig
{
namespace
{
/** 0 on the beat (a multiple of 4), 1 on the half beat, 2 off the beat. */
int offBeatLevel (int step) noexcept
{
    if (step % 2 != 0)
        return 2;
    return step % 4 == 0 ? 0 : 1;
}
} // namespace

int spicePickCount (int count, bool many) noexcept
{
    if (! many)
        return 1;
    return std::max (1, (int) std::lround ((double) count * 0.05));
}

std::vector<SpiceChange> pickSpiceSteps (const std::vector<SpiceCandidate>& candidates, Flavour flavour, int picks,
                                         const Rng& rng)
{
    const int kind = (int) flavour;
    if (candidates.empty() || ! rng || kind < 0 || kind > 4)
        return {};

    const int n = candidates.front().windowLength > 0 ? candidates.front().windowLength : (int) candidates.size();
    const int quarter = std::max (1, n / 4);

    struct Weighted
    {
        int step;
        int weight;
    };
    std::vector<Weighted> pool;
    for (const auto& c : candidates)
    {
        if (! c.trig || c.hasCondition)
            continue;

        const int b = c.step;
        const int base = offBeatLevel (b);
        int weight = 1;
        switch (flavour)
        {
            case Flavour::Breathe:
                // The downbeats of kick and snare carry the groove: never thinned.
                if (c.backbone && b % 4 == 0)
                    continue;
                weight = base + 1 + (c.backbone ? 0 : 1);
                break;
            case Flavour::GhostHumanise: weight = base + 1 + (c.accent ? 0 : 2) + (c.ratchet ? 1 : 0); break;
            case Flavour::LongForm:
            {
                const int fromEnd = n - 1 - b;
                weight = fromEnd >= 0 && fromEnd < quarter ? b + 1 : 1;
                break;
            }
            case Flavour::Classic: weight = 1; break;
            case Flavour::CallAndResponse: weight = base + 1; break;
        }
        pool.push_back ({ b, weight });
    }

    std::vector<SpiceChange> changes;
    for (int round = 0; round < picks && ! pool.empty(); ++round)
    {
        int total = 0;
        for (const auto& w : pool)
            total += w.weight;

        int r = rng (total);
        size_t chosen = pool.size() - 1;
        for (size_t i = 0; i < pool.size(); ++i)
        {
            r -= pool[i].weight;
            if (r < 0)
            {
                chosen = i;
                break;
            }
        }

        SpiceChange change;
        change.step = pool[chosen].step;
        pool.erase (pool.begin() + (std::ptrdiff_t) chosen);
        switch (flavour)
        {
            case Flavour::Breathe: change.prob = 50 + rng (31); break;
            case Flavour::GhostHumanise: change.prob = 40 + rng (31); break;
            case Flavour::LongForm: change.ratB = rng (2) != 0 ? 4 : 2; break;
            case Flavour::Classic: change.prob = 50; break;
            case Flavour::CallAndResponse: change.cnd = 3; break;
        }
        changes.push_back (change);
    }

    std::sort (changes.begin(), changes.end(), [] (const SpiceChange& a, const SpiceChange& b) { return a.step < b.step; });
    return changes;
}
} // namespace Utility::Trig
