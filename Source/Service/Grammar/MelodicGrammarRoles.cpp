#include "Service/Grammar/MelodicGrammarDetail.h"

namespace Service::MelodicGrammar
{
using namespace detail;

namespace
{
/** Pipelines started through a follow name nest at most this deep. */
constexpr int maximumFollowDepth = 3;

enum class Anchoring
{
    set,
    unchanged
};

/** Places a note at a line step whose pitch is drawn later, unless the step already sounds one. */
void markNote (Context& context, int s, int velocity, bool accent, Anchoring anchoring)
{
    if (s < 0 || s >= lineSteps (context))
        return;

    auto& step = context.line[(size_t) s];

    if (step.tie)
    {
        const auto on = step.on;
        step = Step {};
        step.on = on;
    }

    const auto keepsPitch = step.on && ! step.tie && step.pitch != 0 && step.pitch != unpitched;
    step.on = true;
    step.tie = false;
    step.velocity = clampInt (velocity, 1, 127);
    step.accent = accent;

    if (anchoring == Anchoring::set)
        step.anchored = true;

    if (! keepsPitch)
        step.pitch = unpitched;
}

/** The stage's salt: its index, moved by every repair round from the repair stage on. */
int stageSalt (const Context& context, int index)
{
    return index >= context.repairFrom ? index + 100 * context.repairRound : index;
}

void setWeights (Context& context, const juce::String& target, bool towards)
{
    const auto curve = fieldCurve (context, target);
    double m = 0.0;

    for (auto x : curve)
        m = juce::jmax (m, x);

    context.weights.resize ((size_t) context.barLength, 1.0);

    for (int i = 0; i < context.barLength; ++i)
    {
        const auto s = (size_t) (context.barStart + i);
        const auto x = m > 0.0 && s < curve.size() ? curve[s] / m : 1.0;
        context.weights[(size_t) i] = juce::jmax (0.05, towards ? x : 1.0 - x);
    }
}

/** The steps of the current bar among a name's onsets, as indexes in the bar. */
std::vector<int> onsetsInBar (const Context& context, const juce::String& name)
{
    std::vector<int> result;
    auto* hits = drumHits (context, name);

    for (int i = 0; i < context.barLength; ++i)
        if (hitAt (hits, context.barStart + i))
            result.push_back (i);

    return result;
}

void applyAnchor (Context& context, const juce::var& anchor, int salt)
{
    const auto mode = stringAt (anchor, "mode");
    const auto role = stringAt (anchor, "role");
    const auto field = stringAt (anchor, "field");
    const auto target = field.isNotEmpty() ? field : role;
    const auto accentedVelocity = [&context, salt] (int key)
    {
        const auto v = roundInt (20.0 * unit (context, salt, key));
        return std::pair<int, bool> (juce::jmin (100 + v, 127), v >= 5);
    };

    if (role.isNotEmpty() && mode == "avoid")
    {
        auto* hits = drumHits (context, role);

        for (int i = 0; i < context.barLength; ++i)
            context.avoidMask[(size_t) i] = hitAt (hits, context.barStart + i) ? 1 : 0;
    }
    else if (role.isNotEmpty() && (mode == "copy" || mode == "subset"))
    {
        auto keep = 1.0;

        if (mode == "subset")
            keep = numberAt (anchor, "keep", 0.5);

        for (auto i : onsetsInBar (context, role))
        {
            if (unit (context, salt, 900 + i) < keep)
            {
                const auto [velocity, accent] = accentedVelocity (910 + i);
                markNote (context, context.barStart + i, velocity, accent, Anchoring::set);
            }
        }
    }
    else if (target.isNotEmpty() && mode == "lock")
    {
        auto candidates = onsetsInBar (context, target);
        auto locks = juce::jmin (2, (int) candidates.size());

        if (auto* count = prop (anchor, "count"))
            locks = juce::jmin (integerOption (context, *count, 2, salt, 950), (int) candidates.size());

        for (int j = 0; j < locks && ! candidates.empty(); ++j)
        {
            const auto k = clampInt (truncInt ((double) candidates.size() * unit (context, salt, 960 + j)), 0, (int) candidates.size() - 1);
            const auto [velocity, accent] = accentedVelocity (970 + j);
            markNote (context, context.barStart + candidates[(size_t) k], velocity, accent, Anchoring::set);
            candidates.erase (candidates.begin() + k);
        }

        setWeights (context, target, false);
    }
    else if (target.isNotEmpty() && (mode == "for" || mode == "against"))
    {
        setWeights (context, target, mode == "for");
    }
    else if (field.isNotEmpty() && role.isEmpty() && mode == "copy")
    {
        for (auto i : onsetsInBar (context, field))
            markNote (context, context.barStart + i, 100, false, Anchoring::set);
    }
}

/** Places the followed notes before the stage's rules when the bar has no pitches yet; false
    when there was nothing to follow. */
bool followPrePass (Context& context, int salt)
{
    if (context.followRule == "offbeat")
    {
        const auto beat = juce::jmax (1, context.stepsPerBar / juce::jmax (1, context.beatsPerBar));

        for (int i = 0; i < context.barLength; ++i)
        {
            if (i % beat != 0 && context.avoidMask[(size_t) i] == 0)
            {
                const auto v = roundInt (16.0 * unit (context, salt, 200 + i));
                markNote (context, context.barStart + i, 96 + v, v >= 9, Anchoring::unchanged);
            }
        }
    }
    else if (context.followRule == "roller")
    {
        const auto half = context.barLength / 2;
        markNote (context, context.barStart, 110, true, Anchoring::unchanged);
        const auto second = unit (context, salt, 210) < 0.6 ? half : juce::jmax (half, 3) - 2;

        if (second >= 0 && second < context.barLength)
            markNote (context, context.barStart + second, 100, false, Anchoring::unchanged);

        context.followGate = "long";
    }
    else if (auto* hits = drumHits (context, context.follow))
    {
        for (int i = 0; i < context.barLength; ++i)
            if (hitAt (hits, context.barStart + i) && context.avoidMask[(size_t) i] == 0)
                markNote (context, context.barStart + i, 96, false, Anchoring::unchanged);
    }
    else
    {
        return false;
    }

    return true;
}

bool isPositionsRule (const Context& context, const juce::String& name)
{
    auto* rule = prop (context.rules, name);
    return rule != nullptr && stringAt (*rule, "kind") == "positions";
}

bool prePassApplies (const Context& context, const juce::Array<juce::var>& names, bool barHasPitches)
{
    if (barHasPitches)
        return false;

    for (auto& name : names)
        if (isPositionsRule (context, name.toString()))
            return true;

    return false;
}

void applyMove (Context& context, const juce::var& stage, const juce::var& move, int salt)
{
    const auto steps = lineSteps (context);
    auto* from = prop (move, "from");
    const auto index = windowStep (context, from != nullptr ? from->toString() : juce::String ("1"));
    const auto shift = roundInt (context.stepsPerBar * numberAt (move, "by", 0.0));
    auto p = 1.0;

    if (auto* probability = prop (stage, "p"))
        p = conditionalNumber (context, *probability);

    if (index < 0 || index >= context.barLength || shift == 0 || ! (unit (context, salt, 920) < p))
        return;

    const auto source = context.barStart + index;
    const auto destination = (int) ((((std::int64_t) source + shift) % steps + steps) % steps);
    auto& from_ = context.line[(size_t) source];
    auto& to = context.line[(size_t) destination];

    if (! isAttack (from_) || to.on)
        return;

    to = from_;
    to.anchored = false;
    from_ = Step {};
    context.report.draws.add ("bar " + juce::String (context.bar + 1) + ": the downbeat anticipated by " + juce::String (-shift) + " steps");
}

/** Runs the pipeline a drawn follow option names, nested under the stage that drew it. */
void runFollowPipeline (Context& context, int index)
{
    if (context.follow.isEmpty() || context.depth >= maximumFollowDepth)
        return;

    auto* rule = prop (context.rules, context.follow);

    if (rule == nullptr || stringAt (*rule, "kind") != "pipeline")
        return;

    auto* stages = elementsAt (*rule, "stages");

    if (stages == nullptr)
        return;

    // The stages are held by the working rules, which no stage changes, but the list is copied
    // so that nothing a nested stage does can pull it away.
    const auto nested = *stages;
    context.follow.clear();
    context.depth += 1;

    for (int k = 0; k < nested.size(); ++k)
        applyRoleRule (context, nested.getReference (k), index * 10 + 10 + k);

    context.depth -= 1;
}
} // namespace

double optionWeight (const Context& context, const juce::var& value)
{
    double w = 0.0;

    if (auto n = number (value))
        w = *n;
    else if (isObject (value))
        w = has (value, "w") ? conditionalNumber (context, *prop (value, "w")) : 1.0;

    return std::isfinite (w) ? juce::jmax (0.0, w) : 0.0;
}

void applyRoleRule (Context& context, const juce::var& stage, int index)
{
    if (auto* when = prop (stage, "when"); when != nullptr && ! evaluateCondition (context, *when))
        return;

    if (++context.stageRuns > maximumStageRuns)
    {
        skipOnce (context.report, "stages beyond " + juce::String (maximumStageRuns) + " (work limit; the line is cut short)");
        return;
    }

    context.avoidMask.fill (0);
    context.weights.clear();
    context.noteBudget = -1;

    bool barHasPitches = false;

    for (int i = 0; i < context.barLength; ++i)
    {
        const auto& step = context.line[(size_t) (context.barStart + i)];
        barHasPitches = barHasPitches || (step.on && step.pitch != unpitched);
    }

    const auto salt = stageSalt (context, index);

    if (auto* anchor = prop (stage, "anchor"); isObject (anchor))
        applyAnchor (context, *anchor, salt);

    RuleSlots slots;

    if (auto* drawName = prop (stage, "draw"))
    {
        runDraw (context, drawName->toString(), slots, salt, barHasPitches, true);
        runFollowPipeline (context, index);
    }

    if (auto* names = elementsAt (stage, "rules"))
    {
        const auto prePass = prePassApplies (context, *names, barHasPitches) && followPrePass (context, salt);

        for (int k = 1; k <= names->size(); ++k)
        {
            const auto name = names->getReference (k - 1).toString();

            if (prePass && isPositionsRule (context, name))
                continue;

            runDraw (context, name, slots, salt + 10 * k, barHasPitches, false);
        }
    }

    if (auto* move = prop (stage, "move"); isObject (move))
        applyMove (context, stage, *move, salt);

    if (isObject (slots.pitchRule))
        assignPitches (context, slots, salt);

    if (isObject (slots.colourRule))
        applyColour (context, slots, salt);

    if (isObject (slots.markovRule))
        assignMarkovPitches (context, slots, salt);

    applyJumps (context, slots, salt);

    if (isObject (slots.approachRule))
        applyApproach (context, slots, salt);

    if (isObject (slots.slideRule))
        applyGlides (context, slots, salt);
}
} // namespace Service::MelodicGrammar
