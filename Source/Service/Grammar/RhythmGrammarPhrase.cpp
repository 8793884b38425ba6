#include "Service/Grammar/RhythmGrammarDetail.h"

namespace Service::RhythmGrammar
{
using namespace detail;

namespace
{
double choiceWeight (const juce::var& option)
{
    return optionWeightOf (option, 0.0);
}

void moveStep (Track& track, size_t to, size_t from)
{
    track.trig[to] = 1;
    track.velocity[to] = track.velocity[from];
    track.probability[to] = track.probability[from];
    track.accent[to] = track.accent[from];
    track.ratchet[to] = track.ratchet[from];
    track.noteCode[to] = track.noteCode[from];
    track.noteOffset[to] = track.noteOffset[from];
    track.trig[from] = 0;
    track.accent[from] = 0;
    track.ratchet[from] = 0;
}

/** Rearranges the surface of one bar: step j takes what step source(j) had. */
template <typename Source>
void permuteBar (Track& track, int start, int barSteps, Source source)
{
    const auto trig = track.trig;
    const auto velocity = track.velocity;
    const auto probability = track.probability;
    const auto accent = track.accent;
    const auto ratchet = track.ratchet;

    for (int j = 0; j < barSteps; ++j)
    {
        const auto to = (size_t) (start + j);
        const auto from = (size_t) (start + source (j));
        track.trig[to] = trig[from];
        track.velocity[to] = velocity[from];
        track.probability[to] = probability[from];
        track.accent[to] = accent[from];
        track.ratchet[to] = ratchet[from];
    }
}

/** Whether bar step j passes an addHit "where". */
bool passesWhere (Context& context, const juce::String& where, int j, Curve& curve, bool& curveRead)
{
    if (where == "offbeat16")
        return j % 2 == 1;

    if (! where.contains (">="))
        return true;

    if (! curveRead)
    {
        curve = fieldCurve (context, where.upToFirstOccurrenceOf (">=", false, false).trim());
        curveRead = true;
    }

    const auto threshold = where.fromFirstOccurrenceOf (">=", false, false).trim().getDoubleValue();
    return (int) curve.size() < j + 1 || curve[(size_t) j] >= threshold;
}

bool eligibleForFills (const Track& track)
{
    return plays (track) && ! track.skeleton && track.laneSteps == 0;
}

/** The fill bars an option name selects; empty for names that are not bar selectors. */
enum class FillOption { lastBar, lastTwoBars, bar, muteInterrupt, other };

FillOption fillOptionKind (const juce::String& name)
{
    if (name.startsWith ("lastBarOf"))
        return FillOption::lastBar;
    if (name.startsWith ("lastTwoBarsOf"))
        return FillOption::lastTwoBars;
    if (name.startsWith ("bar"))
        return FillOption::bar;
    if (name == "muteInterrupt")
        return FillOption::muteInterrupt;
    return FillOption::other;
}

void markFillBars (const juce::String& name, FillOption kind, int bars, std::vector<bool>& fillBars)
{
    switch (kind)
    {
        case FillOption::lastBar:
        {
            const auto k = leadingInteger (name.fromFirstOccurrenceOf ("Of", false, false));

            if (k >= 1 && bars >= juce::jmin (k, 4))
                fillBars[(size_t) (bars - 1)] = true;
            break;
        }
        case FillOption::lastTwoBars:
        {
            const auto k = leadingInteger (name.fromFirstOccurrenceOf ("Of", false, false));

            if (k >= 1 && bars >= k && bars >= 2)
            {
                fillBars[(size_t) (bars - 2)] = true;
                fillBars[(size_t) (bars - 1)] = true;
            }
            break;
        }
        case FillOption::bar:
        {
            const auto n = leadingInteger (name.substring (3).upToFirstOccurrenceOf ("Of", false, false));

            if (n >= 1 && n <= bars)
                fillBars[(size_t) (n - 1)] = true;
            break;
        }
        case FillOption::muteInterrupt:
        case FillOption::other:
            break;
    }
}
} // namespace

void applyPhraseOps (Context& context, int barSteps, int bars)
{
    auto* entry = prop (context.style, "entry");
    auto* phraseName = entry != nullptr ? prop (*entry, "phrase") : nullptr;

    if (phraseName == nullptr)
        return;

    const auto name = phraseName->toString();
    auto* rulePtr = prop (context.rules, name);

    if (! isObject (rulePtr))
        return;

    const auto rule = *rulePtr;
    const auto kind = textAt (rule, "kind");

    if (kind != "ops")
    {
        addSkipped (context.report, name + " (" + kind + ")");
        return;
    }

    const auto scale = has (rule, "intensity") ? rhythmMacroValue (context, textAt (rule, "intensity")) / 50.0 : 1.0;
    const auto cellScope = has (rule, "scope") && textAt (rule, "scope") == "cell";
    barSteps = juce::jlimit (1, maximumSteps, barSteps);
    bars = juce::jmin (bars, maximumSteps / barSteps);

    if (bars < 2)
        return;

    const auto exempt = texts (prop (rule, "exempt"));
    auto* options = members (prop (rule, "options"));

    for (int m = 1; m < bars; ++m)
    {
        if (cellScope && m % 2 == 0)
            continue;

        const auto s0 = m * barSteps;
        auto* budgetSpec = prop (rule, "budget");
        const auto budget = budgetSpec != nullptr ? integerOption (context, *budgetSpec, 1, m + 3000, 0) : 1;
        auto n = roundInt (budget * scale);

        if (cellScope && n < 1 && scale > 0.0)
            n = 1;

        n = juce::jmin (n, maximumOpsPerBar);

        if (n <= 0 || options == nullptr)
            continue;

        std::vector<Track*> eligible;

        for (auto& track : context.tracks)
            if (plays (track) && track.laneSteps <= 0 && ! exempt.contains (track.name) && ! (track.skeleton && exempt.contains ("skeleton")))
                eligible.push_back (&track);

        if (eligible.empty())
            continue;

        double total = 0.0;

        for (auto& option : *options)
            total += juce::jmax (0.0, choiceWeight (option.value));

        if (! (total > 0.0))
            continue;

        for (int k = 0; k < n; ++k)
        {
            auto& track = *eligible[(size_t) pickIndex (draw (context, 3100, m, 2000 + k), (int) eligible.size())];
            auto y = draw (context, 3100, m, 2100 + k) * total;
            int chosen = -1;

            for (int o = 0; o < options->size(); ++o)
            {
                y -= juce::jmax (0.0, choiceWeight (options->getValueAt (o)));

                if (y <= 0.0)
                {
                    chosen = o;
                    break;
                }
            }

            if (chosen < 0)
                break;

            const auto op = options->getName (chosen).toString();
            const auto& optionValue = options->getValueAt (chosen);
            std::vector<int> hits;

            for (int j = 0; j < barSteps; ++j)
                if (track.trig[(size_t) (s0 + j)] == 1)
                    hits.push_back (j);

            const auto u = draw (context, 3100, m, 2200 + k);
            const auto pick = [u] (const std::vector<int>& list) { return list[(size_t) pickIndex (u, (int) list.size())]; };

            if (op == "moveHit" || op == "displace")
            {
                if (hits.empty())
                    continue;

                const auto source = pick (hits);
                auto d = draw (context, 3100, m, 2300 + k) < 0.5 ? -1 : 1;

                if (auto* by = elementsAt (optionValue, "by"); by != nullptr && ! by->isEmpty())
                    if (auto shift = number (by->getReference (pickIndex (draw (context, 3100, m, 2350 + k), by->size()))))
                        d = truncInt (*shift);

                const auto target = source + d;

                if (target < 0 || target >= barSteps || track.trig[(size_t) (s0 + target)] == 1)
                    continue;

                moveStep (track, (size_t) (s0 + target), (size_t) (s0 + source));
            }
            else if (op == "addHit" || op == "densify")
            {
                const auto where = textAt (optionValue, "where");
                Curve curve;
                bool curveRead = false;
                std::vector<int> candidates;

                for (int j = 0; j < barSteps; ++j)
                    if (track.trig[(size_t) (s0 + j)] != 1 && passesWhere (context, where, j, curve, curveRead))
                        candidates.push_back (j);

                if (candidates.empty())
                    continue;

                const auto c = (size_t) (s0 + pick (candidates));
                auto* definition = prop (context.roles, track.name);
                const auto [lo, hi] = definition != nullptr ? velocityRange (*definition, {}) : std::pair<int, int> { 60, 100 };
                track.trig[c] = 1;
                track.velocity[c] = clampInt (roundInt (lo + draw (context, 3100, m, 2400 + k) * (hi - lo)), 1, 127);
                track.probability[c] = 100;
                track.accent[c] = 0;
            }
            else if (op == "removeHit" || op == "thin" || op == "drop")
            {
                if (hits.size() < 2)
                    continue;

                const auto s = (size_t) (s0 + pick (hits));
                track.trig[s] = 0;
                track.accent[s] = 0;
                track.ratchet[s] = 0;
            }
            else if (op == "swapVelocity" || op == "swapPair")
            {
                if (hits.size() < 2)
                    continue;

                const auto a = (size_t) (s0 + pick (hits));
                const auto b = (size_t) (s0 + hits[(size_t) pickIndex (draw (context, 3100, m, 2500 + k), (int) hits.size())]);

                if (a != b)
                {
                    std::swap (track.velocity[a], track.velocity[b]);
                    std::swap (track.accent[a], track.accent[b]);
                }
            }
            else if (op == "retrigger" || op == "stutter")
            {
                if (! hits.empty())
                    track.ratchet[(size_t) (s0 + pick (hits))] = 1;
            }
            else if (op == "reverse")
            {
                permuteBar (track, s0, barSteps, [barSteps] (int j) { return barSteps - 1 - j; });
            }
            else if (op == "rotate")
            {
                const auto r = 1 + truncInt (3.0 * u);
                permuteBar (track, s0, barSteps, [barSteps, r] (int j) { return ((j - r) % barSteps + barSteps) % barSteps; });
            }
            else
            {
                addSkipped (context.report, "op " + op);
            }
        }
    }
}

void applyFills (Context& context, int barSteps, int bars)
{
    auto* entry = prop (context.style, "entry");
    auto* fills = entry != nullptr ? elementsAt (*entry, "fills") : nullptr;
    barSteps = juce::jlimit (1, maximumSteps, barSteps);
    bars = juce::jmin (bars, maximumSteps / barSteps);

    if (fills == nullptr || bars <= 1)
        return;

    auto& report = context.report;
    const auto scale = rhythmMacroValue (context, "rhythm.fill") / 50.0;
    std::vector<bool> fillBars ((size_t) bars, false);
    std::vector<std::pair<int, int>> interrupts;
    juce::String treatmentName;
    juce::var treatment;
    int ruleIndex = 0;

    for (auto& fillName : *fills)
    {
        const auto name = fillName.toString();
        auto* rulePtr = prop (context.rules, name);
        auto* options = rulePtr != nullptr ? members (prop (*rulePtr, "options")) : nullptr;

        if (! isObject (rulePtr) || options == nullptr)
            continue;

        const auto i = ruleIndex++;
        const auto independent = textAt (*rulePtr, "mode") == "independent";
        bool timing = false;

        for (int o = 0; o < options->size(); ++o)
        {
            const auto option = options->getName (o).toString();
            const auto& value = options->getValueAt (o);
            const auto kind = fillOptionKind (option);
            const auto p = clampDouble (choiceWeight (value) * scale, 0.0, 1.0);

            if (kind == FillOption::other)
                continue;

            timing = true;

            if (kind != FillOption::muteInterrupt)
            {
                if (! independent || draw (context, 3200 + i, o, 0) < p)
                    markFillBars (option, kind, bars, fillBars);

                continue;
            }

            if (! (draw (context, 3200 + i, o, 0) < p) || bars == 2)
                continue;

            int length = 1;
            auto* valueObject = prop (value, "value");

            if (auto* range = valueObject != nullptr ? elementsAt (*valueObject, "bars") : nullptr; range != nullptr && range->size() >= 2)
            {
                const auto lo = numberOr (range->getReference (0), 1.0);
                const auto hi = numberOr (range->getReference (1), 1.0);
                length = roundInt (lo + draw (context, 3210, o, 0) * (hi - lo));
            }

            auto range = bars - length - 1;

            if (range < 2)
                range = 1;

            const auto start = truncInt (range * draw (context, 3220, o, 0)) + 1;
            interrupts.emplace_back (start, juce::jmax (length, 1));
        }

        if (! timing)
        {
            treatmentName = name;
            treatment = *rulePtr;
        }
    }

    std::vector<Track*> eligible;

    for (auto& track : context.tracks)
        if (eligibleForFills (track))
            eligible.push_back (&track);

    if (! eligible.empty())
    {
        for (auto& [start, length] : interrupts)
        {
            auto& track = *eligible[(size_t) pickIndex (draw (context, 3230, start, 0), (int) eligible.size())];
            const auto end = juce::jmin (start + length, bars);

            for (int s = start * barSteps; s < end * barSteps && s < maximumSteps; ++s)
            {
                track.trig[(size_t) s] = 0;
                track.accent[(size_t) s] = 0;
                track.ratchet[(size_t) s] = 0;
            }

            report.draws.add ("mute interrupt: " + track.name + " bar " + juce::String (start + 1) + " x" + juce::String (length));
        }
    }

    if (std::find (fillBars.begin(), fillBars.end(), true) == fillBars.end() || treatmentName.isEmpty())
        return;

    auto* options = members (prop (treatment, "options"));
    const auto counts = [&context] (const juce::var& option)
    {
        if (! context.params.fillCondition)
            return true;

        auto* value = prop (option, "value");
        return value != nullptr && (has (*value, "onsetsPlusPercent") || has (*value, "removeRole"));
    };

    double total = 0.0;

    for (auto& option : *options)
        if (counts (option.value))
            total += juce::jmax (0.0, choiceWeight (option.value));

    auto y = draw (context, 3300, 0, 0) * total;
    int chosen = -1;

    for (int o = 0; o < options->size(); ++o)
    {
        if (! counts (options->getValueAt (o)))
            continue;

        y -= juce::jmax (0.0, choiceWeight (options->getValueAt (o)));

        if (y <= 0.0)
        {
            chosen = o;
            break;
        }
    }

    if (chosen < 0)
        return;

    report.draws.add (treatmentName + " -> " + options->getName (chosen).toString());
    auto* valuePtr = prop (options->getValueAt (chosen), "value");

    if (! isObject (valuePtr))
        return;

    const auto value = *valuePtr;

    for (int b = 0; b < bars; ++b)
    {
        if (! fillBars[(size_t) b])
            continue;

        const auto s0 = b * barSteps;

        if (has (value, "removeRole"))
        {
            auto* track = trackFor (context, textAt (value, "removeRole"));

            if (track == nullptr)
                continue;

            const auto beats = numberAt (value, "beats", 2.0);
            const auto span = beats * juce::jmax (barSteps / juce::jmax (context.beatsPerBar, 1), 1);

            if (! (span > 0.0))
                continue;

            for (int j = juce::jmax (truncInt (barSteps - span), 0); j < barSteps; ++j)
            {
                const auto s = (size_t) (s0 + j);

                if (context.params.fillCondition)
                {
                    if (track->trig[s] == 1)
                        track->fillMark[s] = 2;
                }
                else
                {
                    track->trig[s] = 0;
                    track->accent[s] = 0;
                }
            }
        }
        else if (has (value, "onsetsPlusPercent"))
        {
            auto percent = 50.0;

            if (auto* pair = elementsAt (value, "onsetsPlusPercent"); pair != nullptr && pair->size() >= 2)
            {
                const auto lo = numberOr (pair->getReference (0), 40.0);
                const auto hi = numberOr (pair->getReference (1), 70.0);
                percent = lo + draw (context, 3400, b, 0) * (hi - lo);
            }

            for (auto* track : eligible)
            {
                int hits = 0;

                for (int j = 0; j < barSteps; ++j)
                    hits += track->trig[(size_t) (s0 + j)] == 1 ? 1 : 0;

                auto n = roundInt (hits * percent / 100.0);

                if (barSteps < 2 || n < 1)
                    continue;

                for (int j = 1; j < barSteps && n > 0; j += 2)
                {
                    const auto s = (size_t) (s0 + j);

                    if (track->trig[s] == 1 || ! (draw (context, 3410, b, j) < 0.6))
                        continue;

                    track->trig[s] = 1;
                    track->velocity[s] = clampInt (roundInt (0.8 * track->velocity[s - 1]), 1, 127);
                    track->probability[s] = 100;
                    track->fillMark[s] = 1;
                    --n;
                }
            }
        }
        else if (has (value, "permuteSurface"))
        {
            const auto r = 1 + truncInt (3.0 * draw (context, 3500, b, 0));

            for (auto* track : eligible)
            {
                const auto trig = track->trig;
                const auto velocity = track->velocity;

                for (int j = 0; j < barSteps; ++j)
                {
                    const auto to = (size_t) (s0 + j);
                    const auto from = (size_t) (s0 + ((j - r) % barSteps + barSteps) % barSteps);
                    track->trig[to] = trig[from];
                    track->velocity[to] = velocity[from];
                    track->accent[to] = track->velocity[to] > 104 ? 1 : 0;
                }
            }
        }
        else if (has (value, "ratchet"))
        {
            auto* velocity = elementsAt (value, "velocity");
            const auto ramp = has (value, "velocityRamp");

            for (auto* track : eligible)
            {
                for (int j = 0; j < barSteps; ++j)
                {
                    const auto s = (size_t) (s0 + j);

                    if (track->trig[s] != 1)
                        continue;

                    if (draw (context, 3600, b, j) < 0.5)
                        track->ratchet[s] = 1;

                    if (velocity != nullptr && velocity->size() >= 2)
                    {
                        const auto lo = numberOr (velocity->getReference (0), 20.0);
                        const auto hi = numberOr (velocity->getReference (1), 45.0);
                        track->velocity[s] = clampInt (roundInt (lo + draw (context, 3610, b, j) * (hi - lo)), 1, 127);
                    }
                    else if (ramp)
                    {
                        track->velocity[s] = juce::jmin (127, j * 111 / juce::jmax (barSteps - 1, 1) + 16);
                    }

                    track->accent[s] = track->velocity[s] > 104 ? 1 : 0;
                }
            }
        }
    }
}

void applyContourAndEdits (Context& context, Shape shape)
{
    auto& report = context.report;
    const auto N = juce::jlimit (1, maximumSteps, shape.barLen);
    const auto S = juce::jlimit (0, maximumSteps, shape.steps);
    const auto B = juce::jlimit (1, maximumSteps, shape.bars);

    for (auto& [id, contour] : context.contours)
    {
        auto* list = elementsAt (contour, "contour");
        const auto shapeName = textAt (contour, "shape");
        const auto hasList = list != nullptr && ! list->isEmpty();

        if (! hasList && shapeName.isEmpty())
        {
            addSkipped (report, id + " (a contour needs `contour` or `shape`)");
            continue;
        }

        const auto period = juce::jmax (N * numberAt (contour, "periodBars", 1.0), 1.0);
        const auto depth = clampDouble (numberAt (contour, "depth", 0.4), 0.0, 1.0);
        const auto accentAt = numberAt (contour, "accentAt", 9.0);
        int count = 0;

        for (auto& role : selectRoles (context, contour, true))
        {
            auto* track = usableTrack (context, role);

            if (track == nullptr)
                continue;

            for (int m = 0; m < S; ++m)
            {
                const auto s = (size_t) m;

                if (track->trig[s] != 1)
                    continue;

                double factor;

                if (hasList)
                {
                    factor = clampDouble (numberOr (list->getReference (m % list->size()), 1.0), 0.0, 2.0);
                }
                else
                {
                    const auto ratio = m / period;
                    const auto phase = ratio - std::floor (ratio);
                    double x;

                    if (shapeName == "saw")
                        x = phase;
                    else if (shapeName == "triangle")
                        x = 1.0 - std::abs (2.0 * phase - 1.0);
                    else
                        x = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * phase);

                    factor = x * depth + (1.0 - depth);
                }

                track->velocity[s] = clampInt (roundInt (track->velocity[s] * factor), 1, 127);

                if (factor >= accentAt)
                    track->accent[s] = 1;

                ++count;
            }
        }

        if (count > 0)
            report.draws.add (id + ": velocity contoured on " + juce::String (count) + (count == 1 ? " hit" : " hits"));
    }

    if (context.edits && B > 1)
    {
        const auto g = juce::jmin (B, 4);

        for (int b = g - 1; b < B; b += g)
        {
            const auto u = draw (context, 4640, b, 0);
            const auto s0 = b * N;

            if (s0 + N > maximumSteps)
                break;

            if (u < 0.4)
            {
                juce::StringArray names;

                for (auto* role : { "hat", "openHat" })
                {
                    if (auto* track = usableTrack (context, role))
                    {
                        clearSteps (*track, s0, s0 + N);
                        names.add (role);
                    }
                }

                if (! names.isEmpty())
                    report.draws.add ("phrase edit: " + names.joinIntoString (" and ") + " out of bar " + juce::String (b + 1));
            }
            else if (u < 0.75)
            {
                bool cleared = false;

                if (auto* kick = usableTrack (context, "kick"))
                {
                    for (int j = N / 2; j < N; ++j)
                    {
                        const auto s = (size_t) (s0 + j);

                        if (kick->trig[s] == 1)
                        {
                            kick->trig[s] = 0;
                            kick->accent[s] = 0;
                            kick->ratchet[s] = 0;
                            cleared = true;
                        }
                    }
                }

                if (cleared)
                    report.draws.add ("phrase edit: the kick tail leaves bar " + juce::String (b + 1));
            }
            else
            {
                bool added = false;

                for (auto* role : { "percA", "percB" })
                {
                    auto* track = usableTrack (context, role);

                    if (track == nullptr || track->laneSteps > 0)
                        continue;

                    for (int j = 0; j <= N - 2; ++j)
                    {
                        const auto t = s0 + j;

                        if (track->trig[(size_t) t] != 1 || track->trig[(size_t) t + 1] == 1 || ! (draw (context, 4641, t, 0) < 0.5))
                            continue;

                        track->trig[(size_t) t + 1] = 1;
                        track->velocity[(size_t) t + 1] = clampInt (roundInt (0.7 * track->velocity[(size_t) t]), 1, 127);
                        track->probability[(size_t) t + 1] = 100;
                        added = true;
                    }
                }

                if (added)
                    report.draws.add ("phrase edit: the percussion doubles in bar " + juce::String (b + 1));
            }
        }
    }

    if (context.micro)
    {
        juce::String roleName = "percA";
        auto* track = usableTrack (context, roleName);

        if (track == nullptr)
        {
            roleName = "percB";
            track = usableTrack (context, roleName);
        }

        if (track != nullptr)
        {
            int count = 0;

            for (int m = 1; m < S; m += 2)
            {
                const auto s = (size_t) m;

                if (track->trig[s] == 1 || ! (draw (context, 4620, m, 0) < 0.22))
                    continue;

                track->trig[s] = 1;
                track->velocity[s] = 18 + roundInt (10.0 * draw (context, 4621, m, 0));
                track->probability[s] = 100;
                track->accent[s] = 0;
                ++count;
            }

            if (count > 0)
                report.draws.add ("micro ghosts: " + juce::String (count) + " ticks on the " + roleName);
        }
    }

    if (context.jam && B > 1)
    {
        if (auto* hat = usableTrack (context, "hat"); hat != nullptr && hat->laneSteps == 0)
        {
            int count = 0;

            for (int b = 1; b < B && (b + 1) * N <= maximumSteps; ++b)
            {
                std::vector<int> hits;

                for (int j = 0; j < N; ++j)
                    if (hat->trig[(size_t) (b * N + j)] == 1)
                        hits.push_back (j);

                if (hits.empty())
                    continue;

                const auto j = hits[(size_t) pickIndex (draw (context, 4630, b, 0), (int) hits.size())];
                const auto p = b * N + j;
                const auto target = draw (context, 4630, b, 1) < 0.5 ? p - 1 : p + 1;

                if (target < b * N || target >= (b + 1) * N || hat->trig[(size_t) target] == 1)
                    continue;

                const auto t = (size_t) target, from = (size_t) p;
                hat->trig[t] = 1;
                hat->velocity[t] = hat->velocity[from];
                hat->probability[t] = hat->probability[from];
                hat->accent[t] = hat->accent[from];
                hat->trig[from] = 0;
                hat->accent[from] = 0;
                hat->ratchet[from] = 0;
                ++count;
            }

            if (count > 0)
                report.draws.add ("jam: " + juce::String (count) + (count == 1 ? " hat hit" : " hat hits") + " played by hand");
        }
    }

    if (context.throws)
    {
        for (auto* role : { "clap", "snare", "percA" })
        {
            auto* track = usableTrack (context, role);

            if (track == nullptr)
                continue;

            std::vector<int> candidates;

            for (int s = S / 2; s < S; ++s)
                if (track->trig[(size_t) s] == 1 && track->ratchet[(size_t) s] == 0)
                    candidates.push_back (s);

            if (candidates.empty())
                continue;

            const auto step = candidates[(size_t) pickIndex (draw (context, 4650, 0, 0), (int) candidates.size())];
            track->ratchet[(size_t) step] = 1;
            report.draws.add ("echo throw: the " + juce::String (role) + " repeats on step " + juce::String (step + 1));
            break;
        }
    }
}
} // namespace Service::RhythmGrammar
