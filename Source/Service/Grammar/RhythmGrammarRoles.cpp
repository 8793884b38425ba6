#include "Service/Grammar/RhythmGrammarDetail.h"

namespace Service::RhythmGrammar
{
using namespace detail;

namespace
{
constexpr int maximumFieldDepth = 6;
constexpr int maximumFollowDepth = 5;

/** The stage roles that have a track and a definition, with their track and index. */
struct StageRole
{
    juce::String name;
    Track* track;
    int index;
    juce::var definition;
};

std::vector<StageRole> usableRoles (Context& context, const juce::StringArray& roles)
{
    std::vector<StageRole> result;

    for (auto& name : roles)
    {
        auto* track = trackFor (context, name);
        auto* definition = prop (context.roles, name);

        if (track != nullptr && definition != nullptr)
            result.push_back ({ name, track, trackIndexOf (context, name), *definition });
    }

    return result;
}

void placeAll (Context& context, const StageRole& role, const StepFlags& mask, const juce::var* override, int salt)
{
    for (int s = 0; s < (int) mask.size(); ++s)
        if (mask[(size_t) s] != 0)
            placeHit (context, *role.track, role.definition, s, override, nullptr, 1.0, salt, role.index, nullptr);
}

/** Runs a "positions" rule for one role. */
void drawPositions (Context& context, const juce::var& rule, const StageRole& role, const Anchor* anchor, int salt)
{
    const auto steps = juce::jlimit (0, maximumSteps, context.params.steps);
    const auto idx = role.index;
    auto* weights = members (prop (rule, "weights"));

    if (weights == nullptr)
        return;

    if (auto* p = prop (rule, "p"))
        if (draw (context, salt, idx, 350) >= clampDouble (conditionalNumber (context, *p), 0.0, 1.0))
            return;

    const auto mode = has (rule, "mode") ? textAt (rule, "mode") : juce::String ("draw");
    TrigSpec trig { 0, 1, 1, false };

    if (auto* cnd = prop (rule, "cnd"))
        trig.condition = conditionCode (cnd->toString());

    if (auto* ratio = prop (rule, "ratio"))
    {
        int a = 1, b = 1;
        bool inverted = false;

        if (parseRatio (ratio->toString(), a, b, inverted))
        {
            trig.ratioA = a;
            trig.ratioB = b;
            trig.ratioNot = inverted;
        }
    }

    auto* override = prop (rule, "velocity");
    auto* probRange = prop (rule, "prob");
    auto* velocityAt = prop (rule, "velocityAt");

    std::array<bool, maximumSteps> excluded {};

    if (anchor != nullptr && anchor->maskFlag)
        excluded = anchor->mask;

    if (auto* exclude = prop (rule, "exclude"); isObject (exclude) && numberAt (*exclude, "p", 1.0) > draw (context, salt, idx, 300))
    {
        for (auto& name : texts (prop (*exclude, "roles")))
            if (auto* other = trackFor (context, name))
                for (int s = 0; s < steps; ++s)
                    excluded[(size_t) s] = excluded[(size_t) s] || other->trig[(size_t) s] == 1;

        for (auto& position : texts (prop (*exclude, "positions")))
            if (const auto s = stepOf (context, position); s >= 0)
                excluded[(size_t) s] = true;
    }

    struct Candidate
    {
        int step;
        double weight;
        juce::String key;
    };

    std::vector<Candidate> candidates;

    for (auto& entry : *weights)
    {
        const auto key = entry.name.toString();
        const auto step = stepOf (context, key);
        const auto value = number (entry.value);

        if (step < 0 || ! value.has_value() || ! (*value > 0.0) || excluded[(size_t) step])
            continue;

        auto weight = *value;

        if (anchor != nullptr && ! anchor->weights.empty())
            weight *= step < (int) anchor->weights.size() ? anchor->weights[(size_t) step] : 1.0;

        candidates.push_back ({ step, weight, key });
    }

    if (auto* multiply = elementsAt (rule, "multiply"))
    {
        for (auto& element : *multiply)
        {
            if (! isObject (element))
                continue;

            if (auto* by = prop (element, "by"))
            {
                double lo = 0.5, hi = 1.5;

                if (auto* map = elementsAt (element, "map"); map != nullptr && map->size() >= 2)
                {
                    lo = numberOr (map->getReference (0), lo);
                    hi = numberOr (map->getReference (1), hi);
                }

                const auto curve = fieldCurve (context, by->toString());

                for (auto& c : candidates)
                {
                    const auto x = c.step < (int) curve.size() ? clampDouble (curve[(size_t) c.step], 0.0, 1.0) : 1.0;
                    c.weight *= lo + x * (hi - lo);
                }
            }
            else if (auto* at = elementsAt (element, "at"))
            {
                const auto factor = numberAt (element, "factor", 1.0);

                for (auto& position : *at)
                    if (const auto step = stepOf (context, position.toString()); step >= 0)
                        for (auto& c : candidates)
                            if (c.step == step)
                                c.weight *= factor;
            }
            else if (auto* whereRole = prop (element, "whereRole"))
            {
                const auto factor = numberAt (element, "factor", 1.0);

                if (auto* other = trackFor (context, whereRole->toString()))
                    for (auto& c : candidates)
                        if (other->trig[(size_t) c.step] == 1)
                            c.weight *= factor;
            }
        }
    }

    if (candidates.empty())
        return;

    const auto place = [&] (const Candidate& c)
    {
        const auto scale = velocityAt != nullptr ? numberAt (*velocityAt, c.key, 1.0) : 1.0;
        placeHit (context, *role.track, role.definition, c.step, override, probRange, scale, salt, idx, &trig);
    };

    const auto bernoulli = mode == "bernoulli";

    if (has (rule, "perCandidateP") || bernoulli)
    {
        auto* perCandidate = prop (rule, "perCandidateP");
        const auto pc = perCandidate != nullptr ? clampDouble (conditionalNumber (context, *perCandidate), 0.0, 1.0) : 1.0;

        for (size_t j = 0; j < candidates.size(); ++j)
        {
            const auto weight = bernoulli ? candidates[j].weight : juce::jmin (candidates[j].weight, 1.0);
            const auto q = clampDouble (weight * pc, 0.0, 1.0);

            if (q > draw (context, salt, idx, 400 + (int) j))
                place (candidates[j]);
        }

        return;
    }

    std::array<bool, maximumSteps> taken {};
    int forced = 0;

    if (auto* force = members (prop (rule, "force")))
    {
        for (int j = 0; j < force->size(); ++j)
        {
            const auto key = force->getName (j).toString();
            const auto step = stepOf (context, key);

            if (step < 0 || excluded[(size_t) step])
                continue;

            if (numberOr (force->getValueAt (j), 0.0) > draw (context, salt, idx, 500 + j))
            {
                place ({ step, 0.0, key });
                taken[(size_t) step] = true;
                ++forced;
            }
        }
    }

    auto n = (int) candidates.size();

    if (auto* count = prop (rule, "count"))
        n = integerOption (context, *count, n, salt, idx);

    // Each draw takes at least one step of the bar, so more draws than steps find nothing.
    const auto remaining = juce::jmin (n - forced, maximumSteps);

    for (int k = 0; k < remaining; ++k)
    {
        double total = 0.0;

        for (auto& c : candidates)
            if (! taken[(size_t) c.step])
                total += c.weight;

        if (! (total > 0.0))
            break;

        auto t = total * draw (context, salt, idx, 600 + k);
        const Candidate* chosen = nullptr;

        for (auto& c : candidates)
        {
            if (taken[(size_t) c.step])
                continue;

            t -= c.weight;

            if (t <= 0.0)
            {
                chosen = &c;
                break;
            }
        }

        if (chosen == nullptr)
            break;

        place (*chosen);
        taken[(size_t) chosen->step] = true;
    }
}

void runChoice (Context& context, const juce::String& name, const juce::var& rule, const juce::StringArray& roles, const Anchor* anchor,
                int salt, int depth)
{
    auto* options = members (prop (rule, "options"));

    if (options == nullptr)
        return;

    if (auto* p = prop (rule, "p"))
    {
        if (draw (context, salt, depth, 700) >= clampDouble (conditionalNumber (context, *p), 0.0, 1.0))
        {
            context.drawnOptions[name] = {};
            return;
        }
    }

    // Applying an option may run further rules; work on a copy so that nothing they do can move these options.
    const auto optionSet = *options;

    if (textAt (rule, "mode") == "independent")
    {
        juce::StringArray chosen;

        for (int j = 0; j < optionSet.size(); ++j)
        {
            const auto q = clampDouble (optionWeight (anchor, context, optionSet.getValueAt (j)), 0.0, 1.0);

            if (q > draw (context, salt, depth, 720 + j))
            {
                const auto optionName = optionSet.getName (j).toString();
                chosen.add (optionName);
                applyOption (context, name, rule, optionName, optionSet.getValueAt (j), roles, anchor, salt + 3 + j, depth);
            }
        }

        const auto joined = chosen.joinIntoString ("+");
        context.drawnOptions[name] = joined;

        if (! chosen.isEmpty())
            context.report.draws.add (name + " -> " + joined);

        return;
    }

    std::vector<double> weights;
    double total = 0.0;

    for (int j = 0; j < optionSet.size(); ++j)
    {
        weights.push_back (optionWeight (anchor, context, optionSet.getValueAt (j)));
        total += weights.back();
    }

    if (! (total > 0.0) || ! std::isfinite (total))
        return;

    auto t = total * draw (context, salt, depth, 701);

    for (int j = 0; j < optionSet.size(); ++j)
    {
        t -= weights[(size_t) j];

        if (t <= 0.0)
        {
            const auto optionName = optionSet.getName (j).toString();
            context.drawnOptions[name] = optionName;
            context.report.draws.add (name + " -> " + optionName);
            applyOption (context, name, rule, optionName, optionSet.getValueAt (j), roles, anchor, salt, depth);
            return;
        }
    }
}
} // namespace

void runStage (Context& context, const juce::var& stage, int position)
{
    if (auto* when = prop (stage, "when"); when != nullptr && ! evaluateCondition (context, *when))
        return;

    juce::StringArray roles;

    for (auto& name : ruleRoles (stage))
        if (trackFor (context, name) != nullptr)
            roles.add (name);

    const auto id = has (stage, "id") ? textAt (stage, "id") : juce::String (position);
    const auto salt = context.round * 100 + position;
    const auto steps = juce::jlimit (0, maximumSteps, context.params.steps);
    Anchor anchor;
    bool anchorSet = false;

    if (auto* anchorSpec = prop (stage, "anchor"); isObject (anchorSpec))
    {
        const auto mode = textAt (*anchorSpec, "mode");
        const auto role = textAt (*anchorSpec, "role");
        const auto field = textAt (*anchorSpec, "field");
        const auto target = field.isNotEmpty() ? field : role;
        const auto stageRoles = usableRoles (context, roles);

        if (role.isNotEmpty() && mode == "avoid")
        {
            if (auto* track = trackFor (context, role))
                for (int s = 0; s < steps; ++s)
                    anchor.mask[(size_t) s] = track->trig[(size_t) s] == 1;

            anchor.maskFlag = true;
            anchorSet = true;
        }
        else if (role.isNotEmpty() && (mode == "copy" || mode == "subset"))
        {
            const auto keep = mode == "copy" ? 1.0 : numberAt (*anchorSpec, "keep", 0.5);
            const auto m = onsetsOf (context, role, 0);

            for (auto& r : stageRoles)
                for (int s = 0; s < steps && s < (int) m.size(); ++s)
                    if (m[(size_t) s] != 0 && draw (context, salt, r.index, s + 900) < keep)
                        placeHit (context, *r.track, r.definition, s, nullptr, nullptr, 1.0, salt, r.index, nullptr);
        }
        else if (role.isEmpty() && field.isNotEmpty() && mode == "copy")
        {
            const auto m = onsetsOf (context, field, 0);

            if (! m.empty())
                for (auto& r : stageRoles)
                    placeAll (context, r, m, nullptr, salt);
        }
        else if (target.isNotEmpty() && mode == "lock")
        {
            const auto m = onsetsOf (context, target, 0);
            std::vector<int> candidates;

            for (int s = 0; s < steps && s < (int) m.size(); ++s)
                if (m[(size_t) s] != 0)
                    candidates.push_back (s);

            const auto available = (int) candidates.size();
            auto* count = prop (*anchorSpec, "count");
            const auto n = count != nullptr ? clampInt (integerOption (context, *count, 2, salt, 950), 0, available)
                                            : juce::jmin (2, available);

            for (auto& r : stageRoles)
            {
                auto list = candidates;

                for (int k = 0; k < n && ! list.empty(); ++k)
                {
                    const auto i = clampInt (floorInt (draw (context, salt, r.index, 960 + k) * (double) list.size()), 0, (int) list.size() - 1);
                    placeHit (context, *r.track, r.definition, list[(size_t) i], nullptr, nullptr, 1.0, salt, r.index, nullptr);
                    list.erase (list.begin() + i);
                }
            }

            anchorWeights (context, target, anchor, anchorSet, true);
        }
        else if (target.isNotEmpty() && (mode == "for" || mode == "against"))
        {
            anchorWeights (context, target, anchor, anchorSet, mode == "against");
        }
        else
        {
            addSkipped (context.report, "stage " + id + " anchor (" + (mode.isEmpty() ? juce::String ("no mode") : mode)
                                            + (target.isNotEmpty() ? ", " + target : juce::String()) + ")");
        }
    }

    const auto* handed = anchorSet ? &anchor : nullptr;
    auto* drawName = prop (stage, "draw");

    if (drawName != nullptr)
        runDraw (context, drawName->toString(), roles, handed, salt, 0);

    if (auto* rules = elementsAt (stage, "rules"))
    {
        for (int e = 1; e <= rules->size(); ++e)
        {
            const auto name = rules->getReference (e - 1).toString();
            runDraw (context, name, roles, handed, salt + 10 * e, 0);

            if (! name.endsWith (".orientation"))
                continue;

            const auto drawn = context.drawnOptions[name];

            if (drawn != "flip" || drawName == nullptr)
                continue;

            const auto found = context.orientations.find (drawName->toString());

            if (found == context.orientations.end())
                continue;

            const auto old = found->second;
            const auto n = old.size();

            for (size_t i = 0; i < n; ++i)
                found->second[(n / 2 + i) % n] = old[i];

            context.followCache.clear();
        }
    }
}

StepFlags onsetsOf (Context& context, const juce::String& name, int depth)
{
    const auto steps = juce::jlimit (0, maximumSteps, context.params.steps);

    if (auto* track = trackFor (context, name))
        return StepFlags (track->trig.begin(), track->trig.begin() + steps);

    if (const auto found = context.orientations.find (name); found != context.orientations.end())
        return found->second;

    if (auto* rule = prop (context.rules, name); rule != nullptr && depth < maximumFieldDepth)
    {
        const auto kind = textAt (*rule, "kind");

        if (auto* from = prop (*rule, "from"); kind == "field" && from != nullptr)
            return onsetsOf (context, from->toString(), depth + 1);

        if (auto* onsets = prop (*rule, "onsets"); kind == "pattern" && onsets != nullptr)
            return positionsMask (context, *onsets);
    }

    return {};
}

void anchorWeights (Context& context, const juce::String& target, Anchor& anchor, bool& anchorSet, bool against)
{
    const auto curve = fieldCurve (context, target);
    anchor.weights.assign (curve.size(), 1.0);
    double largest = 0.0;

    for (auto value : curve)
        largest = juce::jmax (largest, value);

    for (size_t i = 0; i < curve.size(); ++i)
    {
        if (largest <= 0.0)
            anchor.weights[i] = against ? 0.05 : 1.0;
        else
            anchor.weights[i] = juce::jmax (0.05, against ? 1.0 - curve[i] / largest : curve[i] / largest);
    }

    anchorSet = true;
}

void runDraw (Context& context, const juce::String& name, const juce::StringArray& roles, const Anchor* anchor, int salt, int depth)
{
    auto* rulePtr = prop (context.rules, name);

    if (! isObject (rulePtr))
    {
        addSkipped (context.report, name + " (missing)");
        return;
    }

    if (++context.ruleRuns > maximumRuleRuns)
    {
        addSkipped (context.report, name + " (too many rule runs in one pattern)");
        return;
    }

    const auto rule = *rulePtr;
    const auto kind = textAt (rule, "kind");

    if (auto* when = prop (rule, "when"); when != nullptr && ! evaluateCondition (context, *when))
        return;

    if (kind == "choice")
    {
        runChoice (context, name, rule, roles, anchor, salt, depth);
        return;
    }

    if (kind == "field")
    {
        fieldCurve (context, name);

        if (roles.isEmpty())
            return;

        const auto m = onsetsOf (context, name, 0);

        if (! m.empty())
            for (auto& r : usableRoles (context, roles))
                placeAll (context, r, m, nullptr, salt);

        return;
    }

    if (kind != "positions" && kind != "pattern")
    {
        addSkipped (context.report, name + " (" + kind + ")");
        return;
    }

    for (auto& r : usableRoles (context, roles))
    {
        if (kind == "pattern")
        {
            const juce::var* onsets = prop (rule, "onsets");

            if (onsets == nullptr)
                if (auto* voices = prop (rule, "voices"); isObject (voices))
                    onsets = prop (*voices, r.name);

            if (onsets != nullptr)
                placeAll (context, r, positionsMask (context, *onsets), nullptr, salt);

            continue;
        }

        drawPositions (context, rule, r, anchor, salt);

        if (auto* pitches = prop (rule, "pitches"))
            applyPitches (context, *r.track, *pitches);
    }

    if (kind == "positions" && (has (rule, "cnd") || has (rule, "ratio")))
    {
        juce::StringArray parts;

        if (auto* cnd = prop (rule, "cnd"))
            parts.add ("cnd " + cnd->toString());

        if (auto* ratio = prop (rule, "ratio"))
            parts.add ("ratio " + ratio->toString());

        context.report.draws.add (name + " -> " + parts.joinIntoString (", "));
    }
}

double optionWeight (const Anchor* anchor, const Context& context, const juce::var& value)
{
    double weight;

    if (! isObject (value))
        weight = numberOr (value, 0.0);
    else if (auto* w = prop (value, "w"))
        weight = conditionalNumber (context, *w);
    else
        weight = 1.0;

    weight = juce::jmax (0.0, weight);

    if (anchor == nullptr || ! isObject (value))
        return weight;

    auto* onsets = elementsAt (value, "onsets");

    if (onsets == nullptr)
        return weight;

    double sum = 0.0;
    int inside = 0;
    const auto steps = juce::jlimit (0, maximumSteps, context.params.steps);

    for (auto& onset : *onsets)
    {
        const auto step = stepOf (context, onset.toString());

        if (step < 0 || step >= steps)
            continue;

        ++inside;

        if (anchor->maskFlag && anchor->mask[(size_t) step])
            continue;

        sum += step < (int) anchor->weights.size() ? anchor->weights[(size_t) step] : 1.0;
    }

    const auto factor = inside == 0 ? 1.0 : juce::jmax (0.15, sum / inside);
    return weight * factor;
}

void applyPitches (Context& context, Track& track, const juce::var& pitches)
{
    auto* entries = members (&pitches);

    if (entries == nullptr)
        return;

    for (auto& entry : *entries)
    {
        const auto step = stepOf (context, entry.name.toString());

        if (step < 0)
            continue;

        const auto s = (size_t) step;

        if (entry.value.isString())
        {
            track.noteCode[s] = entry.value.toString();
            track.noteOffset[s] = 0;
        }
        else if (auto n = number (entry.value))
        {
            track.noteOffset[s] = truncInt (*n);
            track.noteCode[s].clear();
        }
    }
}

void placeHit (Context& context, Track& track, const juce::var& definition, int step, const juce::var* override,
               const juce::var* probRange, double scale, int salt, int trackIndex, const TrigSpec* trig)
{
    if (step < 0 || step >= juce::jmin (context.params.steps, maximumSteps))
        return;

    const auto s = (size_t) step;
    track.placed = true;
    track.trig[s] = 1;

    static const juce::var none;
    const auto [lo, hi] = velocityRange (definition, override != nullptr ? *override : none);
    const auto k = std::isfinite (scale) ? clampDouble (scale, 0.0, 1.5) : 1.0;
    const auto v = roundInt (k * (lo + draw (context, salt, trackIndex, step + 100) * (hi - lo)));
    track.velocity[s] = clampInt (v, 1, 127);
    track.accent[s] = v >= 105 ? 1 : 0;
    track.probability[s] = 100;

    if (probRange != nullptr && isObject (*probRange))
    {
        const auto plo = numberAt (*probRange, "lo", 100.0);
        const auto phi = numberAt (*probRange, "hi", plo);
        track.probability[s] = clampInt (roundInt (plo + draw (context, salt, trackIndex, step + 200) * (phi - plo)), 0, 100);
    }

    track.condition[s] = trig != nullptr ? trig->condition : 0;
    track.ratioA[s] = trig != nullptr ? trig->ratioA : 0;
    track.ratioB[s] = trig != nullptr ? trig->ratioB : 0;
    track.ratioNot[s] = trig != nullptr && trig->ratioNot ? 1 : 0;
}

std::pair<int, int> velocityRange (const juce::var& definition, const juce::var& override)
{
    int lo = 80, hi = 110;
    juce::String layer = "main";

    if (isObject (override))
    {
        lo = clampInt (truncInt (numberAt (override, "lo", 80.0)), 1, 127);
        const auto h = truncInt (numberAt (override, "hi", 110.0));
        return { lo, juce::jmin (juce::jmax (h, lo), 127) };
    }

    if (override.isString())
        layer = override.toString();

    if (auto* layers = prop (definition, "velocity"))
    {
        const auto isRange = [] (const juce::var* entry) { return entry != nullptr && entry->isArray() && entry->size() >= 2; };
        auto* entry = prop (*layers, layer);

        if (! isRange (entry) && layer != "main")
            entry = prop (*layers, "main");

        if (isRange (entry))
        {
            if (auto n = number ((*entry)[0]))
                lo = truncInt (*n);

            lo = clampInt (lo, 1, 127);

            if (auto n = number ((*entry)[1]))
                hi = truncInt (*n);

            return { lo, juce::jmin (juce::jmax (hi, lo), 127) };
        }
    }

    if (layer == "ghost")
        return { 20, 40 };

    return { lo, hi };
}

namespace detail
{
int integerOptionWith (std::uint64_t seed, const juce::var& spec, int fallback, int a, int b)
{
    const auto atLeastOne = [] (int n) { return n < 1 ? 0 : n; };

    if (auto n = number (spec))
        return atLeastOne (roundInt (*n));

    if (! isObject (spec))
        return fallback;

    if (auto* options = members (prop (spec, "options")))
    {
        double total = 0.0;

        for (auto& option : *options)
            total += juce::jmax (0.0, numberOr (option.value, 0.0));

        if (options->isEmpty() || ! (total > 0.0) || ! std::isfinite (total))
            return fallback;

        auto t = total * unitHash (seed, a, b, 1);

        for (auto& option : *options)
        {
            t -= juce::jmax (0.0, numberOr (option.value, 0.0));

            if (t <= 0.0)
                return atLeastOne (leadingInteger (option.name.toString()));
        }

        return fallback;
    }

    const auto lo = numberAt (spec, "lo", fallback);
    const auto hi = numberAt (spec, "hi", lo);
    return atLeastOne (roundInt (lo + unitHash (seed, a, b, 2) * (hi - lo)));
}
} // namespace detail

int integerOption (const Context& context, const juce::var& spec, int fallback, int a, int b)
{
    return integerOptionWith (context.params.seed, spec, fallback, a, b);
}

void applyOption (Context& context, const juce::String& ruleName, const juce::var& rule, const juce::String& optionName,
                  const juce::var& optionValue, const juce::StringArray& roles, const Anchor* anchor, int salt, int depth)
{
    const auto steps = juce::jlimit (0, maximumSteps, context.params.steps);
    auto* apply = prop (rule, "apply");
    auto* applyRoles = apply != nullptr ? prop (*apply, "roles") : nullptr;

    if (textAt (rule, "unit") == "steps")
    {
        const auto n = leadingInteger (optionName);

        if (n < 2)
            return;

        const auto candidates = applyRoles != nullptr && applyRoles->isArray() ? texts (applyRoles) : roles;
        const auto forbidden = apply != nullptr ? texts (prop (*apply, "forbidRoles")) : juce::StringArray();
        auto maxRoles = apply != nullptr ? juce::jmax (1, truncInt (numberAt (*apply, "maxRoles", 1.0))) : 1;

        if (context.percOrch)
            maxRoles = juce::jmax (maxRoles, 2);

        int set = 0;

        for (auto& name : candidates)
        {
            if (set >= maxRoles)
                break;

            auto* track = trackFor (context, name);

            if (forbidden.contains (name) || track == nullptr)
                continue;

            if (track->placed || roles.contains (name))
            {
                track->laneSteps = juce::jmin (n, maximumSteps);
                ++set;
            }
        }

        return;
    }

    const auto digitsOnly = optionName.isNotEmpty() && optionName.containsOnly ("0123456789");

    if (applyRoles != nullptr && digitsOnly && ! (isObject (optionValue) && has (optionValue, "onsets")))
    {
        const auto n = leadingInteger (optionName);

        if (n < 1 || ! applyRoles->isArray())
            return;

        juce::StringArray list;

        for (auto& name : texts (applyRoles))
            if (trackFor (context, name) != nullptr)
                list.add (name);

        const auto k = juce::jmin (n, list.size());
        std::vector<bool> chosen ((size_t) list.size(), false);

        for (int i = 0; i < k; ++i)
        {
            const auto open = list.size() - i;
            auto r = floorInt (draw (context, salt, i, 950) * open);

            for (int e = 0; e < list.size(); ++e)
            {
                if (chosen[(size_t) e])
                    continue;

                if (r-- == 0)
                {
                    chosen[(size_t) e] = true;
                    break;
                }
            }
        }

        for (int e = 0; e < list.size(); ++e)
        {
            if (chosen[(size_t) e])
                continue;

            if (auto* track = trackFor (context, list[e]))
            {
                track->dropped = true;
                track->placed = false;
            }
        }

        return;
    }

    if (! isObject (optionValue))
        return;

    if (auto* follow = prop (optionValue, "follow"))
    {
        if (depth <= maximumFollowDepth)
            runDraw (context, follow->toString(), roles, anchor, salt + 1, depth + 1);

        return;
    }

    const auto stageRoles = usableRoles (context, roles);
    auto* override = prop (rule, "velocity");

    if (auto* onsets = prop (optionValue, "onsets"))
    {
        const auto mask = positionsMask (context, *onsets);

        if (roles.isEmpty())
        {
            context.orientations[ruleName] = mask;
            return;
        }

        for (auto& r : stageRoles)
        {
            placeAll (context, r, mask, override, salt);

            if (auto* pitches = prop (optionValue, "pitches"))
                applyPitches (context, *r.track, *pitches);
        }

        return;
    }

    if (auto* voices = prop (optionValue, "voices"); isObject (voices))
    {
        for (auto& r : stageRoles)
        {
            if (auto* voice = prop (*voices, r.name))
            {
                placeAll (context, r, positionsMask (context, *voice), override, salt);

                if (auto* pitches = prop (optionValue, "pitches"))
                    applyPitches (context, *r.track, *pitches);
            }
        }

        return;
    }

    auto* valuePtr = prop (optionValue, "value");

    if (! isObject (valuePtr))
        return;

    const auto value = *valuePtr;

    if (roles.isEmpty())
    {
        applySwingValue (context, optionValue, roles, salt, depth);
        return;
    }

    for (auto& r : stageRoles)
    {
        auto& track = *r.track;

        if (auto* offsetSteps = prop (value, "offsetSteps"))
        {
            const auto off = truncInt (numberOr (*offsetSteps, 1.0));
            const auto scale = numberAt (value, "velocityScale", 0.72);
            const auto before = track.trig;

            for (int s = 0; s < steps; ++s)
            {
                const auto t = s + off;

                if (before[(size_t) s] != 1 || t < 0 || t >= steps || before[(size_t) t] == 1)
                    continue;

                track.trig[(size_t) t] = 1;
                track.velocity[(size_t) t] = clampInt (roundInt (track.velocity[(size_t) s] * scale), 1, 127);
                track.probability[(size_t) t] = track.probability[(size_t) s];
                track.accent[(size_t) t] = 0;
            }
        }
        else if (has (value, "ratchet"))
        {
            for (int s = 0; s < steps; ++s)
                if (track.trig[(size_t) s] == 1)
                    track.ratchet[(size_t) s] = 1;
        }
        else if (auto* period = prop (value, "period"))
        {
            auto p = truncInt (numberOr (*period, 3.0));

            if (p < 3)
                p = 2;

            const auto [flo, fhi] = velocityRange (r.definition, juce::var ("filler"));
            const auto [alo, ahi] = velocityRange (r.definition, juce::var ("accent"));

            for (int s = 0; s < steps; ++s)
            {
                if (track.trig[(size_t) s] != 1)
                    continue;

                const auto u = draw (context, salt, depth, 1000 + s);
                const auto onPeriod = s % p == 0;
                const auto v = onPeriod ? roundInt (alo + u * (ahi - alo)) : roundInt (flo + u * (fhi - flo));
                track.accent[(size_t) s] = onPeriod ? 1 : 0;
                track.velocity[(size_t) s] = clampInt (v, 1, 127);
            }
        }
        else if (has (value, "downbeats") || has (value, "offbeats"))
        {
            const auto beats = context.beatsPerBar < 2 ? 1 : context.beatsPerBar;
            auto perBeat = steps / beats;

            if (perBeat < 2)
                perBeat = 1;

            for (int s = 0; s < steps; ++s)
            {
                if (track.trig[(size_t) s] != 1)
                    continue;

                const juce::String key = s % perBeat == 0 ? "downbeats" : "offbeats";
                auto* spec = prop (value, key);

                if (spec == nullptr)
                    continue;

                // The key holds a range or a layer name; anything else names the layer after the key.
                const auto layer = isObject (*spec) || spec->isString() ? *spec : juce::var (key);
                const auto [lo, hi] = velocityRange (r.definition, layer);
                const auto v = roundInt (lo + draw (context, salt, depth, 1100 + s) * (hi - lo));
                track.velocity[(size_t) s] = clampInt (v, 1, 127);
                track.accent[(size_t) s] = v >= 105 ? 1 : 0;
            }
        }
        else
        {
            applySwingValue (context, optionValue, roles, salt, depth);
        }
    }
}
} // namespace Service::RhythmGrammar
