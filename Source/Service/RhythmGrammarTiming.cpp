#include "Service/RhythmGrammarDetail.h"

#include <algorithm>

namespace Service::RhythmGrammar
{
using namespace detail;

namespace
{
/** Offsets placed at positions of the bar by a timing object's "at". */
std::vector<double> placedOffsets (const Context& context, const juce::var& timing, int barSteps)
{
    std::vector<double> placed ((size_t) juce::jmax (barSteps, 1), 0.0);

    if (auto* at = members (prop (timing, "at")))
    {
        for (auto& entry : *at)
        {
            const auto position = parsePosition (entry.name.toString(), context.beatsPerBar);

            if (position < 0.0)
                continue;

            const auto index = clampInt (roundInt (position * barSteps), 0, (int) placed.size() - 1);

            if (auto n = number (entry.value))
                placed[(size_t) index] = *n;
        }
    }

    return placed;
}

/** Huge style numbers can add up past the range of a double; such an offset means nothing, so it is dropped. */
inline double finiteOrZero (double ms)
{
    return std::isfinite (ms) ? ms : 0.0;
}

/** The bar step of a pattern step; bar steps is at least 1. */
inline size_t barIndex (int step, int barSteps)
{
    return (size_t) (step % barSteps);
}
} // namespace

double velocityTimingOffset (const juce::var& spec, int velocity)
{
    if (auto k = number (spec))
        return (velocity - 100) * clampDouble (*k, -1.0, 1.0);

    auto* list = spec.getArray();

    if (list == nullptr)
        return 0.0;

    std::vector<std::pair<double, double>> points;

    for (auto& point : *list)
    {
        auto* pair = point.getArray();

        if (pair == nullptr || pair->size() < 2)
            continue;

        const auto v = number (pair->getReference (0));
        const auto ms = number (pair->getReference (1));

        if (v.has_value() && ms.has_value())
            points.emplace_back (*v, *ms);
    }

    if (points.empty())
        return 0.0;

    std::sort (points.begin(), points.end());
    const auto x = static_cast<double> (velocity);

    if (x <= points.front().first)
        return points.front().second;

    if (x >= points.back().first || points.size() == 1)
        return points.back().second;

    for (size_t i = 1; i < points.size(); ++i)
    {
        if (points[i].first < x)
            continue;

        const auto& [v0, ms0] = points[i - 1];
        const auto& [v1, ms1] = points[i];

        if (v1 == v0)
            return ms1;

        return ms0 + (ms1 - ms0) * (x - v0) / (v1 - v0);
    }

    return points.back().second;
}

void humaniseTiming (Context& context, int barSteps, int steps)
{
    const auto g = macroFactor (context, "rhythm.looseness");
    barSteps = juce::jlimit (1, maximumSteps, barSteps);
    steps = juce::jlimit (0, maximumSteps, steps);

    for (size_t r = 0; r < context.tracks.size(); ++r)
    {
        auto& track = context.tracks[r];
        track.microMs.fill (0.0);
        track.microWrittenMs.fill (0.0);

        auto* role = prop (context.roles, track.name);
        auto* timingPtr = role != nullptr ? prop (*role, "timing") : nullptr;

        if (! plays (track) || ! isObject (role) || ! isObject (timingPtr))
            continue;

        const auto& timing = *timingPtr;
        const auto mean = numberAt (timing, "mean", 0.0);
        const auto sigma = numberAt (timing, "sigma", 0.0);
        const auto skew = clampDouble (clampDouble (numberAt (timing, "skew", 0.0), -1.0, 1.0), -0.95, 0.95);
        const auto clamp = numberAt (timing, "clamp", 0.0);
        const auto freeze = flagAt (timing, "freezeSigma");
        static const juce::var none;
        auto* velocitySpec = prop (timing, "velocity");
        const auto placed = placedOffsets (context, timing, barSteps);
        const auto spread = juce::jmax (sigma, 0.0) * g;

        for (int j = 0; j < steps; ++j)
        {
            const auto s = (size_t) j;

            if (track.trig[s] != 1)
                continue;

            const auto velocityTerm = velocityTimingOffset (velocitySpec != nullptr ? *velocitySpec : none, track.velocity[s]);
            const auto base = (placed[barIndex (j, barSteps)] + mean + velocityTerm) * g;
            auto drawn = base;

            if (spread > 0.0)
            {
                const auto u1 = draw (context, 4500, j, (int) r);
                const auto u2 = draw (context, 4500, j, (int) r + 1000);
                const auto z = std::cos (juce::MathConstants<double>::twoPi * u2) * std::sqrt (-2.0 * std::log (juce::jmax (u1, 1.0e-12)));
                drawn = z * spread * (z >= 0.0 ? 1.0 + skew : 1.0 - skew) + base;
            }

            auto written = freeze ? drawn : base;

            if (clamp > 0.0)
            {
                drawn = clampDouble (drawn, -clamp, clamp);
                written = clampDouble (written, -clamp, clamp);
            }

            track.microMs[s] = finiteOrZero (drawn);
            track.microWrittenMs[s] = finiteOrZero (written);
        }
    }
}

void applyNudges (Context& context, int barSteps, int steps)
{
    barSteps = juce::jlimit (1, maximumSteps, barSteps);
    steps = juce::jlimit (0, maximumSteps, steps);
    auto& report = context.report;

    for (size_t n = 0; n < context.nudges.size(); ++n)
    {
        const auto& [id, nudge] = context.nudges[n];
        auto* ms = elementsAt (nudge, "ms");

        if (ms == nullptr || ms->size() < 2)
        {
            addSkipped (report, id + " (a nudge needs `ms`)");
            continue;
        }

        const auto lo = numberOr (ms->getReference (0), 0.0);
        const auto hi = numberOr (ms->getReference (1), lo);
        const auto salt = 4660 + (int) n;
        const auto roles = selectRoles (context, nudge, false);

        std::vector<double> offsets ((size_t) barSteps, 0.0);
        std::vector<bool> chosen ((size_t) barSteps, false);

        if (textAt (nudge, "select") == "positions")
        {
            for (int i = 0; i < barSteps; ++i)
            {
                offsets[(size_t) i] = lo + draw (context, salt, i, 0) * (hi - lo);
                chosen[(size_t) i] = true;
            }
        }
        else
        {
            std::vector<int> candidates;

            if (auto* from = elementsAt (nudge, "from"))
            {
                for (auto& position : *from)
                {
                    const auto x = parsePosition (position.toString(), context.beatsPerBar);

                    if (x >= 0.0)
                        candidates.push_back (clampInt (roundInt (x * barSteps), 0, barSteps - 1));
                }
            }
            else
            {
                for (int s = 0; s < barSteps; ++s)
                {
                    for (auto& role : roles)
                    {
                        if (auto* track = usableTrack (context, role); track != nullptr && track->trig[(size_t) s] == 1)
                        {
                            candidates.push_back (s);
                            break;
                        }
                    }
                }
            }

            if (candidates.empty())
                continue;

            const auto count = (int) candidates.size();
            auto* countSpec = prop (nudge, "count");
            const auto k = clampInt (countSpec != nullptr ? roundInt (expectedNumber (*countSpec, 1.0)) : 1, 1, count);

            for (int d = 0; d < k; ++d)
            {
                const auto c = (size_t) candidates[(size_t) pickIndex (draw (context, salt, d, 1), count)];
                chosen[c] = true;
                offsets[c] = lo + draw (context, salt, d, 2) * (hi - lo);
            }
        }

        int moved = 0;

        for (auto& role : roles)
        {
            auto* track = usableTrack (context, role);

            if (track == nullptr)
                continue;

            for (int j = 0; j < steps; ++j)
            {
                const auto i = barIndex (j, barSteps);

                if (track->trig[(size_t) j] == 1 && chosen[i])
                {
                    auto& drawnMs = track->microMs[(size_t) j];
                    auto& writtenMs = track->microWrittenMs[(size_t) j];
                    drawnMs = finiteOrZero (drawnMs + offsets[i]);
                    writtenMs = finiteOrZero (writtenMs + offsets[i]);
                    ++moved;
                }
            }
        }

        if (moved > 0)
            report.draws.add (id + ": " + juce::String (moved) + (moved == 1 ? " hit placed" : " hits placed") + " off the grid");
    }
}

void applySwingValue (Context& context, const juce::var& optionValue, juce::StringArray roles, int salt, int depth)
{
    auto* value = prop (optionValue, "value");
    auto* swingSpec = value != nullptr ? prop (*value, "swing") : nullptr;

    if (swingSpec == nullptr)
        return;

    double s = 50.0;

    if (auto* range = swingSpec->getArray(); range != nullptr && range->size() >= 2)
    {
        const auto lo = numberOr (range->getReference (0), 50.0);
        const auto hi = numberOr (range->getReference (1), 50.0);
        s = lo + draw (context, salt, depth, 800) * (hi - lo);
    }
    else if (auto n = number (*swingSpec))
    {
        s = *n;
    }

    const auto swing = clampInt (roundInt (s), 25, 75);

    if (auto* list = prop (*value, "roles"); list != nullptr && list->isArray())
        roles = texts (list);

    if (roles.isEmpty())
    {
        for (auto& track : context.tracks)
            track.swing = swing;

        return;
    }

    for (auto& role : roles)
        if (auto* track = trackFor (context, role))
            track->swing = swing;
}

juce::StringArray selectRoles (const Context& context, const juce::var& spec, bool excludeSkeleton)
{
    juce::StringArray list;

    for (auto& name : texts (prop (spec, "roles")))
        list.addIfNotAlreadyThere (name);

    if (auto* role = prop (spec, "role"))
        list.addIfNotAlreadyThere (role->toString());

    if (! list.isEmpty() && ! list.contains ("*"))
        return list;

    juce::StringArray all;

    for (auto& track : context.tracks)
        if (plays (track) && ! (excludeSkeleton && track.skeleton))
            all.add (track.name);

    return all;
}
} // namespace Service::RhythmGrammar
