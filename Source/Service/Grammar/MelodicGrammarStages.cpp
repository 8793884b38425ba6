#include "Service/Grammar/MelodicGrammarDetail.h"

#include <cstdlib>

namespace Service::MelodicGrammar
{
using namespace detail;

namespace
{
/** Salt of the motif variants the runner plays, and of the articulation draws. */
constexpr int motifSalt = 6000;
constexpr int articulationSalt = 8000;

void resetRun (Context& context)
{
    context.line.assign ((size_t) context.params.steps, Step {});
    context.drew.clear();
    context.fields.clear();
    context.followChoice.clear();
    context.followNotes.clear();
    context.followGate.clear();
    context.follow.clear();
    context.followRule.clear();
    context.ownsTheOne = false;
    context.depth = 0;
    context.gateFraction = 0.5;
    context.answerBars = false;
    context.pitchAnchored.fill (0);
    context.approachTargetBar = -1;
    context.lastPitch = unpitched;
    context.markovState = 0;
    context.motifBars = 0;
    context.motifNotes = -1;
    context.opsRule = juce::var();
    context.opsRuleName.clear();
    context.anticipateP = 0.0;
    context.motif.clear();
    context.motifVariants.clear();
    context.heldNotes = context.glides = context.scoops = context.octaveJumps = context.answerBarCount = 0;
    context.rerolledBars = context.budgetCappedBars = context.transforms = context.returnsToMotif = 0;
    context.anticipations = context.blueNotes = 0;
    context.articulationRule = juce::var();
    context.articulationRuleName.clear();
    context.rerollBarP = context.transformP = context.returnToOriginalP = -1.0;
    context.atFixed.fill (0);
    context.report.articulated = 0;
}

/** Plays bar b as repeat k of the motif; the whole bar may move one step across the bar line. */
void playMotifRepeat (Context& context, int b)
{
    const auto steps = lineSteps (context);
    const auto k = b / context.motifBars;
    const auto pos = b % context.motifBars;

    if (context.motifVariants.find (k) == context.motifVariants.end())
        context.motifVariants[k] = applyMotifOps (context, k, motifSalt, false, true);

    const auto& variant = context.motifVariants[k];
    const auto t = context.transformP >= 0.0 ? juce::jmin (1.0, context.transformP)
                                             : clampDouble ((100 - macro (context, "repetition")) / 40.0, 0.0, 1.0);
    const auto p = context.anticipateP * t;
    int shift = 0;

    if (p > 0.0 && draw (context, 6100, k, 0) < p && context.barStart > 0 && ! context.line[(size_t) (context.barStart - 1)].on)
        shift = -1;

    if (shift == -1 && pos == 0)
        context.anticipations += 1;

    for (int d = 0; d < context.barLength; ++d)
    {
        const auto src = context.stepsPerBar * pos + d;
        const auto dest = context.barStart + d + shift;

        if (src < (int) variant.size() && dest >= 0 && dest < steps)
            context.line[(size_t) dest] = variant[(size_t) src];
    }

    if (shift == -1)
        context.line[(size_t) (context.barStart + context.barLength - 1)] = Step {};
}

void chooseDrawStream (Context& context, int b, double keep)
{
    context.drawStream = 0;

    if (b == 0)
        return;

    if (b < context.motifBars)
    {
        context.drawStream = b;
        return;
    }

    if (b % 4 == 3 && context.bars >= 4 && context.answerBars)
    {
        context.drawStream = b + 1000;
        context.answerBarCount += 1;
        return;
    }

    const auto p = context.rerollBarP >= 0.0 ? context.rerollBarP : keep;

    if (draw (context, 77, b, 0) < p)
    {
        context.drawStream = b;
        context.rerolledBars += 1;
    }
}

void holdLongNotes (Context& context)
{
    const auto steps = lineSteps (context);
    const auto barEnd = context.barStart + context.barLength;

    for (int s = context.barStart; s < barEnd; ++s)
    {
        const auto& step = context.line[(size_t) s];

        if (! isPitchedAttack (step) || step.outsideKey)
            continue;

        auto n = nextAttack (context.line, s, steps);
        n = juce::jmin (n < 0 ? steps : n, barEnd);

        if (s + 1 < n)
            holdNote (context.line, steps, s, n);
    }
}

//==============================================================================
// Articulation

struct ArticulationState
{
    juce::String name;
    bool accent = false, slide = false, isLong = false;
    double weight = 0.0;
};

void readFlags (ArticulationState& state)
{
    for (auto& word : juce::StringArray::fromTokens (state.name, "+", ""))
    {
        state.accent = state.accent || word == "accent";
        state.slide = state.slide || word == "slide";
        state.isLong = state.isLong || word == "long";
    }
}

/** factor[name] as a number, or null. */
std::optional<double> factorOf (const juce::var* object, const juce::String& name)
{
    return object != nullptr ? number (prop (*object, name)) : std::nullopt;
}

void articulate (Context& context)
{
    const auto& rule = context.articulationRule;
    auto* stateObject = members (prop (rule, "states"));

    if (stateObject == nullptr || stateObject->isEmpty())
        return;

    std::vector<ArticulationState> states;

    for (auto& entry : *stateObject)
    {
        ArticulationState state;
        state.name = entry.name.toString();
        state.weight = juce::jmax (0.0, numberOr (entry.value, 0.0));
        readFlags (state);
        states.push_back (state);
    }

    auto* onBeat = prop (rule, "onBeat");
    auto* offBeat = prop (rule, "offBeat");
    auto* follow = prop (rule, "follow");
    const auto [accentLo, accentHi] = velocityRange (rule, "accentVelocity", 105, 127);
    const auto [plainLo, plainHi] = velocityRange (rule, "plainVelocity", 70, 100);
    const auto maxSlide = juce::jmax (1.0, numberAt (rule, "maxSlideSemitones", 12.0));
    const auto stepsPerBeat = juce::jmax (1, context.stepsPerBar / juce::jmax (1, context.beatsPerBar));

    std::map<int, juce::String> at;

    if (auto* atObject = members (prop (rule, "at")))
    {
        for (auto& entry : *atObject)
        {
            if (! entry.value.isString())
                continue;

            const auto x = RhythmGrammar::parsePosition (entry.name.toString(), context.beatsPerBar);

            if (! (x >= 0.0))
                continue;

            const auto j = juce::jmin (roundInt (x * context.stepsPerBar), context.stepsPerBar - 1);

            if (j < context.barLength)
                at[j] = entry.value.toString();
        }
    }

    auto& line = context.line;
    const auto steps = lineSteps (context);
    const auto barEnd = context.barStart + context.barLength;
    juce::String previous;

    for (int j = 0; j < context.barLength; ++j)
    {
        const auto s = context.barStart + j;

        if (! isPitchedAttack (line[(size_t) s]) || line[(size_t) s].outsideKey)
            continue;

        auto* beatFactors = j % stepsPerBeat == 0 ? onBeat : offBeat;
        auto* followRow = previous.isNotEmpty() && follow != nullptr ? prop (*follow, previous) : nullptr;
        std::vector<double> weights;
        double total = 0.0;

        for (auto& state : states)
        {
            auto w = state.weight;

            if (auto f = factorOf (beatFactors, state.name))
                w *= juce::jmax (0.0, *f);

            if (auto f = factorOf (followRow, state.name))
                w *= juce::jmax (0.0, *f);

            if (state.accent)
                w *= context.velocityAt[(size_t) j];

            weights.push_back (w);
            total += w;
        }

        ArticulationState chosen = states.front();

        if (total > 0.0 && std::isfinite (total))
        {
            auto t = total * drawUnit (context.params.seed, context.drawStream, articulationSalt, j, 0);

            for (size_t k = 0; k < states.size(); ++k)
            {
                t -= weights[k];

                if (t <= 0.0)
                {
                    chosen = states[k];
                    break;
                }
            }
        }

        if (const auto fixed = at.find (j); fixed != at.end())
        {
            chosen = ArticulationState {};
            chosen.name = fixed->second;
            readFlags (chosen);
            context.atFixed[(size_t) s] = 1;
        }

        previous = chosen.name;
        context.report.articulated += 1;

        for (int t = s + 1; t < steps && line[(size_t) t].tie; ++t)
            line[(size_t) t] = Step {};

        auto& step = line[(size_t) s];
        step.slide = false;
        step.accent = chosen.accent;
        const auto lo = chosen.accent ? accentLo : plainLo;
        const auto hi = chosen.accent ? accentHi : plainHi;
        step.velocity = clampInt (roundInt (lo + drawUnit (context.params.seed, context.drawStream, articulationSalt, j, 1) * (hi - lo)), 1, 127);

        if (! chosen.slide && ! chosen.isLong)
            continue;

        const auto n = nextAttack (line, s, steps);

        if (n >= 0 && n <= barEnd)
        {
            auto& next = line[(size_t) n];

            if (next.pitch == unpitched || next.outsideKey)
                continue;

            if (! chosen.isLong && std::abs (next.pitch - step.pitch) > maxSlide)
                continue;

            if (chosen.isLong)
            {
                if (n == barEnd)
                    step.pitch = next.pitch;
                else
                    next.pitch = step.pitch;
            }

            if (n == s + 1)
                step.slide = true;
            else
                holdNote (line, steps, s, n);

            context.glides += 1;
            continue;
        }

        if (const auto e = juce::jmin (barEnd, steps); s + 1 < e)
            holdNote (line, steps, s, e);

        if (s == steps - 1 && isPitchedAttack (line[0]) && ! line[0].outsideKey)
        {
            if (chosen.isLong)
            {
                line[(size_t) s].pitch = line[0].pitch;
                line[(size_t) s].slide = true;
            }
            else if (std::abs (line[0].pitch - line[(size_t) s].pitch) <= maxSlide)
            {
                line[(size_t) s].slide = true;
            }
        }

        context.heldNotes += 1;
    }
}

//==============================================================================
// Constraints

void clearNeverPositions (Context& context, const juce::String& id, const juce::var& rule)
{
    auto* positions = elementsAt (rule, "positions");

    if (context.ownsTheOne || context.followRule == "offbeat" || context.followRule == "roller" || positions == nullptr)
        return;

    const auto steps = lineSteps (context);
    int cleared = 0;

    for (int b = 0; b < context.bars; ++b)
    {
        for (auto& position : *positions)
        {
            const auto j = windowStep (context, position.toString());
            const auto s = b * context.stepsPerBar + j;

            if (j >= 0 && s < steps && isAttack (context.line[(size_t) s]))
            {
                context.line[(size_t) s] = Step {};
                ++cleared;
            }
        }
    }

    if (cleared > 0)
        context.report.draws.add (id + " cleared " + counted (cleared, " note", " notes"));
}

void foldLeaps (Context& context, const juce::String& id, int limit)
{
    const auto steps = lineSteps (context);
    int previous = unpitched;
    bool previousOutside = false;
    int moved = 0;

    for (int s = 0; s < steps; ++s)
    {
        auto& step = context.line[(size_t) s];

        if (! isPitchedAttack (step))
            continue;

        if (step.outsideKey || previousOutside)
        {
            previous = step.pitch;
            previousOutside = step.outsideKey;
            continue;
        }

        if (previous != unpitched && std::abs (step.pitch - previous) > limit)
        {
            auto p = step.pitch;

            for (int attempt = 0; attempt < 4 && std::abs (p - previous) > limit; ++attempt)
            {
                const auto candidate = p > previous ? p - 12 : p + 12;

                if (! inRegister (context, candidate))
                    break;

                p = candidate;
            }

            if (p != step.pitch)
            {
                step.pitch = p;
                ++moved;
            }
        }

        previous = step.pitch;
        previousOutside = false;
    }

    if (moved > 0)
        context.report.draws.add (id + " folded " + counted (moved, " leap", " leaps"));
}

void limitAccentRuns (Context& context, const juce::String& id, int limit)
{
    const auto steps = lineSteps (context);
    std::vector<int> run;
    int cleared = 0;

    for (int s = 0; s < steps; ++s)
    {
        const auto& step = context.line[(size_t) s];

        if (! isAttack (step))
            continue;

        if (! step.accent)
        {
            run.clear();
            continue;
        }

        run.push_back (s);

        if ((int) run.size() <= limit)
            continue;

        // The newest member whose accent was not fixed by the articulation, the joining one first.
        auto victim = (int) run.size() - 1;

        for (int k = (int) run.size() - 1; k >= 0; --k)
        {
            if (context.atFixed[(size_t) run[(size_t) k]] == 0)
            {
                victim = k;
                break;
            }
        }

        auto& target = context.line[(size_t) run[(size_t) victim]];
        target.accent = false;
        target.velocity = juce::jmin (target.velocity, 100);
        run.erase (run.begin() + victim);
        ++cleared;
    }

    if (cleared > 0)
        context.report.draws.add (id + " cleared " + counted (cleared, " accent", " accents"));
}

void applyConstraints (Context& context)
{
    auto* entry = prop (context.style, "entry");
    auto* list = entry != nullptr ? elementsAt (*entry, "constraints") : nullptr;

    if (list == nullptr)
        return;

    for (auto& element : *list)
    {
        const auto id = element.toString();
        auto* rulePtr = prop (context.rules, id);

        if (! isObject (rulePtr))
            continue;

        const auto& rule = *rulePtr;

        if (! rolesMatch (context, rule) && stringAt (rule, "sequencer") != "melodic")
            continue;

        const auto type = stringAt (rule, "type");
        const auto limit = juce::jmax (1, truncInt (numberAt (rule, "value", type == "maxLeap" ? 12.0 : 2.0)));

        if (type == "never")
            clearNeverPositions (context, id, rule);
        else if (type == "barLocked")
            continue;
        else if (type == "maxLeap")
            foldLeaps (context, id, limit);
        else if (type == "maxAccentRun")
            limitAccentRuns (context, id, limit);
        else
            skipOnce (context.report, id + " (constraint " + type + ")");
    }
}
} // namespace

void holdNote (Line& line, int lineSteps, int index, int end)
{
    lineSteps = juce::jmin (lineSteps, (int) line.size());

    if (index < 0 || index >= lineSteps || index + 1 >= end)
        return;

    auto& held = line[(size_t) index];

    if (! held.on || held.pitch == unpitched || held.outsideKey)
        return;

    if (index + 1 < lineSteps)
        held.slide = true;

    const auto limit = juce::jmin (end, lineSteps);

    for (int k = index + 1; k < limit; ++k)
    {
        auto& step = line[(size_t) k];

        if (isAttack (step))
            break;

        continueNote (step, held);
        step.slide = k + 1 < end && k + 1 < lineSteps;
    }
}

void runStages (Context& context, const juce::var& stages)
{
    resetRun (context);
    const auto steps = lineSteps (context);
    const auto keep = 1.0 - macro (context, "repetition") / 100.0;
    auto* list = stages.getArray();

    for (int b = 0; b < context.bars; ++b)
    {
        context.bar = b;
        context.barStart = b * context.stepsPerBar;
        context.barLength = juce::jmin (context.stepsPerBar, steps - context.barStart);
        context.drawStream = 0;
        context.velocityAt.fill (1.0);

        if (context.barLength <= 0)
            break;

        if (context.motifBars > 0 && b >= context.motifBars && isObject (context.opsRule))
        {
            playMotifRepeat (context, b);
            continue;
        }

        chooseDrawStream (context, b, keep);

        if (list != nullptr)
            for (int i = 0; i < list->size(); ++i)
                applyRoleRule (context, list->getReference (i), i);

        if (context.followGate == "long" || context.gateFraction >= 0.75)
            holdLongNotes (context);

        if (isObject (context.articulationRule))
            articulate (context);

        if (context.motifBars > 0 && b == context.motifBars - 1)
            context.motif.assign (context.line.begin(), context.line.begin() + juce::jmin (context.motifBars * context.stepsPerBar, steps));
    }

    applyConstraints (context);
    fillPitchesAndRepairTies (context);
}
} // namespace Service::MelodicGrammar
