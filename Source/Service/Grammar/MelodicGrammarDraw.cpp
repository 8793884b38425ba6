#include "Service/Grammar/MelodicGrammarDetail.h"

namespace Service::MelodicGrammar
{
using namespace detail;

namespace
{
/** What "no budget" leaves a bar. */
constexpr int unlimitedRoom = 1 << 20;

/** Ghost notes belong to the velocity lane, not to the line. */
constexpr int ghostVelocityLimit = 51;

struct Candidate
{
    int step = 0;
    double weight = 0.0;
};

/** The fixed parts of one placement: the rule's velocity range, factors and trig. */
struct Placement
{
    Context& context;
    int lo = 80, hi = 110;
    bool usesVelocityAt = false;
    int salt = 0;
    StepTrig trig;

    /** Sets a drawn onset at window step s with draw number a. */
    void placeNote (int s, int a) const
    {
        const auto factor = usesVelocityAt ? context.velocityAt[(size_t) s] : 1.0;
        const auto v = roundInt ((drawUnit (context.params.seed, context.drawStream, salt, 100 + s, a) * (hi - lo) + lo) * factor);
        auto& step = context.line[(size_t) (context.barStart + s)];
        const auto keepsPitch = step.on && ! step.tie && step.pitch != unpitched && step.pitch != 0;

        if (step.tie)
            step = Step {};

        step.on = true;
        step.tie = false;
        step.velocity = clampInt (v, 1, 127);
        step.accent = v >= 105;

        if (! keepsPitch)
            step.pitch = unpitched;

        step.prob = trig.prob;
        step.cnd = trig.cnd;
        step.ratA = trig.ratA;
        step.ratB = trig.ratB;
        step.ratNot = trig.ratNot;
    }
};

void writeTrigLine (Context& context, const juce::String& name, const juce::var& rule)
{
    if (! has (rule, "cnd") && ! has (rule, "ratio"))
        return;

    juce::String text;

    if (has (rule, "cnd"))
        text = "cnd " + textAt (rule, "cnd");

    if (has (rule, "ratio"))
        text += (text.isNotEmpty() ? ", " : "") + juce::String ("ratio ") + textAt (rule, "ratio");

    context.report.draws.add (name + " -> " + text);
}

/** A fresh onset: on, no tie, velocity 96, no accent, pitch still to be drawn. */
void freshOnset (Step& step)
{
    step.on = true;
    step.tie = false;
    step.velocity = 96;
    step.accent = false;
    step.pitch = unpitched;
}

void copyTrig (Step& step, const StepTrig& trig)
{
    step.prob = trig.prob;
    step.cnd = trig.cnd;
    step.ratA = trig.ratA;
    step.ratB = trig.ratB;
    step.ratNot = trig.ratNot;
}

/** Positions in a bar that already sounds: a few held roots or fifths, on even bars only. */
void addHeldNotes (Context& context, const juce::var& rule, const juce::var& weights, int salt)
{
    if (context.bar % 2 == 1)
        return;

    std::vector<int> candidates;

    if (auto* entries = members (&weights))
    {
        for (auto& entry : *entries)
        {
            const auto j = windowStep (context, entry.name.toString());

            if (j >= 0 && j < context.barLength && numberOr (entry.value, 0.0) > 0.0)
                candidates.push_back (j);
        }
    }

    auto n = 1;

    if (auto* count = prop (rule, "count"))
        n = integerOption (context, *count, 1, salt, 80);

    n = juce::jmin (n, (int) candidates.size());
    const auto steps = lineSteps (context);
    const auto trig = readTrig (rule);
    const auto u = [&context, salt] (int a) { return drawUnit (context.params.seed, context.drawStream, salt, a, 0); };

    for (int j = 0; j < n && ! candidates.empty(); ++j)
    {
        const auto pick = clampInt (truncInt ((double) candidates.size() * u (81 + j)), 0, (int) candidates.size() - 1);
        const auto s = context.barStart + candidates[(size_t) pick];
        candidates.erase (candidates.begin() + pick);
        auto& step = context.line[(size_t) s];

        if (step.tie || step.outsideKey)
            continue;

        if (! step.on)
        {
            if (context.line[(size_t) (s == 0 ? steps - 1 : s - 1)].outsideKey)
                continue;

            freshOnset (step);
            step.pitch = placePitch (context, s, chordRootAt (context.harmony, s), u (82 + j) < 0.7 ? 0 : 7, false);
            copyTrig (step, trig);
        }

        auto length = juce::jmax (1, context.stepsPerBar / juce::jmax (1, context.beatsPerBar));

        if (u (83 + j) >= 0.5)
            length *= 2;

        auto end = juce::jmin (s + length, steps);

        if (const auto next = nextAttack (context.line, s, steps); next >= 0)
            end = juce::jmin (end, next);

        if (end > s + 1 && step.on && step.pitch != unpitched && ! step.outsideKey)
            holdNote (context.line, steps, s, end);

        context.heldNotes += 1;
    }
}

void applyMultiply (Context& context, const juce::var& element, std::vector<Candidate>& candidates)
{
    if (auto* by = prop (element, "by"))
    {
        const auto curve = fieldCurve (context, by->toString());
        double m = 0.0;

        for (auto x : curve)
            m = juce::jmax (m, x);

        auto lo = 0.5, hi = 1.5;

        if (auto* map = elementsAt (element, "map"); map != nullptr && map->size() >= 2)
        {
            lo = numberOr (map->getReference (0), 0.5);
            hi = numberOr (map->getReference (1), 1.5);
        }

        for (auto& candidate : candidates)
        {
            const auto s = (size_t) (context.barStart + candidate.step);
            const auto r = m > 0.0 && s < curve.size() ? clampDouble (curve[s] / m, 0.0, 1.0) : 1.0;
            candidate.weight *= r * (hi - lo) + lo;
        }

        return;
    }

    const auto factor = numberAt (element, "factor", 1.0);

    if (auto* at = elementsAt (element, "at"))
    {
        for (auto& position : *at)
        {
            const auto j = windowStep (context, position.toString());

            for (auto& candidate : candidates)
                if (candidate.step == j)
                    candidate.weight *= factor;
        }

        return;
    }

    if (auto* role = prop (element, "whereRole"))
    {
        auto* hits = drumHits (context, role->toString());

        for (auto& candidate : candidates)
            if (hitAt (hits, context.barStart + candidate.step))
                candidate.weight *= factor;
    }
}

void drawPositions (Context& context, const juce::String& name, const juce::var& rule, int salt, bool barHasPitches)
{
    const auto u = [&context, salt] (int a, int b) { return drawUnit (context.params.seed, context.drawStream, salt, a, b); };

    if (auto* velocity = prop (rule, "velocity"); isObject (velocity))
    {
        if (auto hiValue = number (prop (*velocity, "hi")); hiValue && truncInt (*hiValue) < ghostVelocityLimit)
        {
            skipOnce (context.report, name + " (ghost notes: the VELOCITY lane)");
            return;
        }
    }

    auto* weights = prop (rule, "weights");

    if (barHasPitches)
    {
        if (isObject (weights))
            addHeldNotes (context, rule, *weights, salt);

        writeTrigLine (context, name, rule);
        return;
    }

    const auto run = [&]
    {
        if (! isObject (weights))
            return;

        if (auto* p = prop (rule, "p"))
            if (u (0, 350) >= clampDouble (conditionalNumber (context, *p), 0.0, 1.0))
                return;

        const auto mode = has (rule, "mode") && prop (rule, "mode")->isString() ? textAt (rule, "mode") : juce::String ("draw");
        PerStep<std::uint8_t> marked {};

        for (int j = 0; j < context.barLength; ++j)
            marked[(size_t) j] = context.avoidMask[(size_t) j];

        if (auto* exclude = prop (rule, "exclude"))
        {
            if (u (0, 300) < numberAt (*exclude, "p", 1.0))
            {
                for (auto& role : texts (prop (*exclude, "roles")))
                {
                    auto* hits = drumHits (context, role);

                    for (int j = 0; j < context.barLength; ++j)
                        if (hitAt (hits, context.barStart + j))
                            marked[(size_t) j] = 1;
                }

                if (auto* positions = elementsAt (*exclude, "positions"))
                    for (auto& position : *positions)
                        if (const auto j = windowStep (context, position.toString()); j >= 0)
                            marked[(size_t) j] = 1;
            }
        }

        auto* velocityAt = prop (rule, "velocityAt");
        std::vector<Candidate> candidates;

        for (auto& entry : *members (weights))
        {
            auto w = number (entry.value);
            const auto j = windowStep (context, entry.name.toString());

            if (! w || j < 0 || j >= context.barLength || ! (*w > 0.0) || marked[(size_t) j] != 0
                || context.line[(size_t) (context.barStart + j)].on)
                continue;

            if (auto factor = number (velocityAt != nullptr ? prop (*velocityAt, entry.name.toString()) : nullptr))
                context.velocityAt[(size_t) j] = clampDouble (*factor, 0.0, 1.5);

            if (! context.weights.empty() && j < (int) context.weights.size())
                *w *= context.weights[(size_t) j];

            candidates.push_back ({ j, *w });
        }

        if (auto* multiply = elementsAt (rule, "multiply"))
            for (auto& element : *multiply)
                if (isObject (element))
                    applyMultiply (context, element, candidates);

        if (candidates.empty())
            return;

        Placement placement { context };
        placement.salt = salt;
        placement.usesVelocityAt = isObject (velocityAt);
        placement.trig = readTrig (rule);

        if (auto* velocity = prop (rule, "velocity"); isObject (velocity))
        {
            if (auto lo = number (prop (*velocity, "lo")))
                placement.lo = clampInt (truncInt (*lo), 1, 127);

            if (auto hi = number (prop (*velocity, "hi")))
                placement.hi = truncInt (*hi);

            placement.hi = juce::jmin (juce::jmax (placement.hi, placement.lo), 127);
        }

        auto room = unlimitedRoom;

        if (context.noteBudget >= 0)
        {
            int onsets = 0;

            for (int j = 0; j < context.barLength; ++j)
                onsets += isAttack (context.line[(size_t) (context.barStart + j)]) ? 1 : 0;

            room = context.noteBudget - onsets;

            if (room <= 0)
            {
                context.budgetCappedBars += 1;
                room = 0;
            }
        }

        int placed = 0;
        PerStep<std::uint8_t> chosen {};

        if (auto* force = members (prop (rule, "force")))
        {
            for (int i = 0; i < force->size(); ++i)
            {
                const auto j = windowStep (context, force->getName (i).toString());

                if (j < 0 || j >= context.barLength || marked[(size_t) j] != 0 || placed >= room || context.line[(size_t) (context.barStart + j)].on)
                    continue;

                if (u (500 + i, 0) < numberOr (force->getValueAt (i), 0.0))
                {
                    placement.placeNote (j, i);
                    chosen[(size_t) j] = 1;
                    ++placed;
                }
            }
        }

        if (has (rule, "perCandidateP") || mode == "bernoulli")
        {
            const auto q = has (rule, "perCandidateP") ? clampDouble (conditionalNumber (context, *prop (rule, "perCandidateP")), 0.0, 1.0) : 1.0;

            for (int j = 0; j < (int) candidates.size() && placed < room; ++j)
            {
                const auto& candidate = candidates[(size_t) j];

                if (chosen[(size_t) candidate.step] != 0)
                    continue;

                const auto w = mode == "bernoulli" ? candidate.weight : juce::jmin (candidate.weight, 1.0);

                if (u (400 + j, 0) < clampDouble (w * q, 0.0, 1.0))
                {
                    placement.placeNote (candidate.step, j);
                    chosen[(size_t) candidate.step] = 1;
                    ++placed;
                }
            }

            return;
        }

        auto n = (int) candidates.size();

        if (auto* count = prop (rule, "count"))
            n = integerOption (context, *count, n, salt, 0);

        n = juce::jmin (n, room);

        for (int t = 0; t < n - placed; ++t)
        {
            double total = 0.0;

            for (auto& candidate : candidates)
                if (chosen[(size_t) candidate.step] == 0)
                    total += candidate.weight;

            if (! (total > 0.0) || ! std::isfinite (total))
                break;

            auto x = total * u (600 + t, 0);
            int pick = -1;

            for (auto& candidate : candidates)
            {
                if (chosen[(size_t) candidate.step] != 0)
                    continue;

                x -= candidate.weight;

                if (x <= 0.0)
                {
                    pick = candidate.step;
                    break;
                }
            }

            if (pick < 0)
                break;

            placement.placeNote (pick, t);
            chosen[(size_t) pick] = 1;
        }
    };

    run();
    writeTrigLine (context, name, rule);
}

void drawPattern (Context& context, const juce::var& rule)
{
    auto* onsets = elementsAt (rule, "onsets");

    if (onsets == nullptr || onsets->isEmpty())
        return;

    auto* pitches = elementsAt (rule, "pitches");
    const auto steps = lineSteps (context);

    for (int i = 0; i < onsets->size(); ++i)
    {
        const auto j = windowStep (context, onsets->getReference (i).toString());

        if (j < 0 || j >= context.barLength || context.avoidMask[(size_t) j] != 0)
            continue;

        const auto s = context.barStart + j;

        if (s >= steps)
            continue;

        auto& step = context.line[(size_t) s];
        const auto keptPitch = step.on && ! step.tie && step.pitch != unpitched && step.pitch != 0 ? step.pitch : unpitched;

        if (step.tie)
            step = Step {};

        freshOnset (step);
        step.pitch = keptPitch;

        if (pitches != nullptr && i < pitches->size())
            if (auto offset = number (pitches->getReference (i)))
                step.pitch = placePitch (context, s, chordRootAt (context.harmony, s), truncInt (*offset), false);
    }
}
} // namespace

StepTrig readTrig (const juce::var& rule)
{
    StepTrig trig;

    if (auto* cnd = prop (rule, "cnd"))
        trig.cnd = RhythmGrammar::conditionCode (cnd->toString());

    if (auto* ratio = prop (rule, "ratio"))
    {
        int a = 1, b = 1;
        bool inverted = false;

        if (RhythmGrammar::parseRatio (ratio->toString(), a, b, inverted))
        {
            trig.ratA = a;
            trig.ratB = b;
            trig.ratNot = inverted;
        }
    }

    return trig;
}

std::pair<int, int> velocityRange (const juce::var& object, const juce::String& key, int defaultLo, int defaultHi)
{
    auto lo = defaultLo, hi = defaultHi;

    if (auto* range = elementsAt (object, key); range != nullptr && range->size() > 1)
    {
        lo = clampInt (truncInt (numberOr (range->getReference (0), defaultLo)), 1, 127);
        hi = juce::jmin (juce::jmax (truncInt (numberOr (range->getReference (1), defaultHi)), lo), 127);
    }

    return { lo, hi };
}

juce::String chooseOption (const Context& context, const juce::var& rule, const juce::StringArray& allowed, int salt, int a, int b)
{
    auto* options = members (prop (rule, "options"));

    if (options == nullptr)
        return {};

    const auto counts = [&allowed] (const juce::NamedValueSet::NamedValue& option)
    { return allowed.isEmpty() || allowed.contains (option.name.toString()); };

    double total = 0.0;

    for (auto& option : *options)
        if (counts (option))
            total += optionWeight (context, option.value);

    if (! (total > 0.0) || ! std::isfinite (total))
        return {};

    auto x = total * drawUnit (context.params.seed, context.drawStream, salt, a, b);

    for (auto& option : *options)
    {
        if (! counts (option))
            continue;

        x -= optionWeight (context, option.value);

        if (x <= 0.0)
            return option.name.toString();
    }

    return {};
}

void runDraw (Context& context, const juce::String& name, RuleSlots& slots, int salt, bool barHasPitches, bool isDrawRule)
{
    if (++context.ruleRuns > maximumRuleRuns)
    {
        skipOnce (context.report, "rules beyond " + juce::String (maximumRuleRuns) + " (work limit; the line is cut short)");
        return;
    }

    auto* rulePtr = prop (context.rules, name);

    if (! isObject (rulePtr))
    {
        skipOnce (context.report, name + " (missing)");
        return;
    }

    // Held by value: a rule that registers itself keeps the object alive whatever follows.
    const auto rule = *rulePtr;

    if (auto* when = prop (rule, "when"); when != nullptr && ! evaluateCondition (context, *when))
        return;

    const auto kind = stringAt (rule, "kind");

    if (kind == "positions")
        drawPositions (context, name, rule, salt, barHasPitches);
    else if (kind == "pattern")
        drawPattern (context, rule);
    else if (kind == "markov" || kind == "range" || kind == "field" || kind == "ops" || kind == "articulation" || kind == "choice")
        applySettingRule (context, kind, name, rule, slots, salt, barHasPitches, isDrawRule);
    else
        skipOnce (context.report, name + " (" + kind + ")");
}
} // namespace Service::MelodicGrammar
