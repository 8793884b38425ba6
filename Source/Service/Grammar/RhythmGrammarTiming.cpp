#include "Service/Grammar/RhythmGrammarDetail.h"

#include <algorithm>

namespace Service::RhythmGrammar
{
using namespace detail;

namespace
{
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

namespace detail
{
TimingSpec readTiming (const juce::var& timing, int beatsPerBar, int barSteps)
{
    TimingSpec spec;
    spec.mean = numberAt (timing, "mean", 0.0);
    spec.sigma = numberAt (timing, "sigma", 0.0);
    spec.skew = clampDouble (clampDouble (numberAt (timing, "skew", 0.0), -1.0, 1.0), -0.95, 0.95);
    spec.clamp = numberAt (timing, "clamp", 0.0);
    spec.freezeSigma = flagAt (timing, "freezeSigma");

    if (auto* velocity = prop (timing, "velocity"))
        spec.velocity = *velocity;

    barSteps = juce::jmax (barSteps, 1);
    spec.placed.assign ((size_t) barSteps, 0.0);

    if (auto* at = members (prop (timing, "at")))
    {
        for (auto& entry : *at)
        {
            const auto position = parsePosition (entry.name.toString(), beatsPerBar);

            if (position < 0.0)
                continue;

            const auto index = clampInt (roundInt (position * barSteps), 0, barSteps - 1);

            if (auto n = number (entry.value))
                spec.placed[(size_t) index] = *n;
        }
    }

    return spec;
}

TimingOffsets timingOffsets (const TimingSpec& spec, int barStep, int velocity, double g, double u1, double u2)
{
    const auto placed = spec.placed.empty() ? 0.0 : spec.placed[(size_t) clampInt (barStep, 0, (int) spec.placed.size() - 1)];
    const auto base = (placed + spec.mean + velocityTimingOffset (spec.velocity, velocity)) * g;
    const auto spread = juce::jmax (spec.sigma, 0.0) * g;
    auto drawn = base;

    if (spread > 0.0)
    {
        const auto z = std::cos (juce::MathConstants<double>::twoPi * u2) * std::sqrt (-2.0 * std::log (juce::jmax (u1, 1.0e-12)));
        drawn = z * spread * (z >= 0.0 ? 1.0 + spec.skew : 1.0 - spec.skew) + base;
    }

    auto written = spec.freezeSigma ? drawn : base;

    if (spec.clamp > 0.0)
    {
        drawn = clampDouble (drawn, -spec.clamp, spec.clamp);
        written = clampDouble (written, -spec.clamp, spec.clamp);
    }

    return { finiteOrZero (drawn), finiteOrZero (written) };
}
} // namespace detail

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
        auto* timing = role != nullptr ? prop (*role, "timing") : nullptr;

        if (! plays (track) || ! isObject (role) || ! isObject (timing))
            continue;

        const auto spec = readTiming (*timing, context.beatsPerBar, barSteps);

        for (int j = 0; j < steps; ++j)
        {
            const auto s = (size_t) j;

            if (track.trig[s] != 1)
                continue;

            const auto offsets = timingOffsets (spec, j % barSteps, track.velocity[s], g,
                                                draw (context, 4500, j, (int) r), draw (context, 4500, j, (int) r + 1000));
            track.microMs[s] = offsets.drawn;
            track.microWrittenMs[s] = offsets.written;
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
