#include "Service/Grammar/MelodicGrammarDetail.h"

#include <cstdlib>

namespace Service::MelodicGrammar
{
using namespace detail;

namespace
{
/** An interval of this many semitones between neighbouring notes is a leap a lead steps back from. */
constexpr int leapSemitones = 10;

/** Sets the forced-root flag of the bar's first note when an approach aimed at this bar; true
    when the note's root is forced. */
bool forcedRoot (Context& context, int s, bool first)
{
    auto& anchored = context.pitchAnchored[(size_t) s];

    if (first && anchored == 0)
        anchored = context.approachTargetBar == context.bar ? 1 : 0;

    return anchored != 0;
}

/** The next attack after s, when it starts inside the current bar; -1 otherwise. */
int nextAttackInBar (const Context& context, int s)
{
    const auto next = nextAttack (context.line, s, lineSteps (context));
    return next >= 0 && next < context.barStart + context.barLength ? next : -1;
}

/** The nearest scale tone strictly beyond `from` in direction `direction`, or -1. */
int scaleToneBeyond (const Harmony& harmony, int from, int direction)
{
    if (scaleSizeOf (harmony) == 0)
    {
        const auto p = from + direction;
        return clampInt (p, 0, 127);
    }

    for (int p = from + direction; p >= 0 && p <= 127; p += direction)
        if (inScale (harmony, p))
            return p;

    return -1;
}

/** A lead steps back against a leap of ten semitones or more inside the bar. */
void stepBackFromLeaps (Context& context)
{
    auto& line = context.line;
    const auto steps = lineSteps (context);
    int previous = unpitched, direction = 0;

    for (int i = 0; i < context.barLength; ++i)
    {
        const auto s = context.barStart + i;
        auto& step = line[(size_t) s];

        if (! isPitchedAttack (step))
            continue;

        if (direction != 0 && previous != unpitched && ! step.outsideKey && context.pitchAnchored[(size_t) s] == 0 && ! step.anchored)
        {
            const auto candidate = scaleToneBeyond (context.harmony, previous, -direction);

            if (candidate >= 0 && candidate != step.pitch && inRegister (context, candidate))
            {
                carryTies (line, s, steps, step.pitch, candidate);
                step.pitch = candidate;
            }
        }

        direction = previous != unpitched && std::abs (step.pitch - previous) >= leapSemitones ? (step.pitch > previous ? 1 : -1) : 0;
        previous = step.pitch;
        context.lastPitch = step.pitch;
    }
}
} // namespace

int nearestOctave (const Context& context, int p, int reference)
{
    auto best = p;
    auto bestDistance = -1;

    for (int k = -10; k <= 10; ++k)
    {
        const auto candidate = p + 12 * k;

        if (! inRegister (context, candidate))
            continue;

        const auto distance = std::abs (candidate - reference);

        if (bestDistance < 0 || distance < bestDistance)
        {
            best = candidate;
            bestDistance = distance;
        }
    }

    return clampInt (best, 0, 127);
}

void assignPitches (Context& context, const RuleSlots& slots, int salt)
{
    const auto& rule = slots.pitchRule;
    context.activeRule = rule;
    context.activeRuleName = slots.pitchRuleName;
    context.markovLine = false;

    auto& line = context.line;
    const auto relativeToKey = stringAt (rule, "relativeTo") == "key";
    const auto passing = texts (prop (rule, "passingAllowed"));
    auto* options = prop (rule, "options");
    juce::StringArray allowed;

    for (auto& note : context.followNotes)
        if (options != nullptr && hasKey (*options, note))
            allowed.add (note);

    const auto beat = juce::jmax (1, context.stepsPerBar / juce::jmax (1, context.beatsPerBar));
    const auto middle = (context.registerLo + context.registerHi) / 2;
    bool first = true;

    for (int i = 0; i < context.barLength; ++i)
    {
        const auto s = context.barStart + i;
        auto& step = line[(size_t) s];

        if (! isAttack (step))
            continue;

        if (step.pitch != unpitched)
        {
            first = false;
            continue;
        }

        const auto root = relativeToKey ? keyOf (context.harmony) : chordRootAt (context.harmony, s);
        const auto forced = forcedRoot (context, s, first);
        auto option = forced ? juce::String ("0") : chooseOption (context, rule, allowed, salt + 1, 20 + i, 0);

        if (option.isEmpty())
            option = "0";

        if (passing.contains (option))
        {
            const auto next = nextAttackInBar (context, s);

            if (! first && ! step.anchored && next >= 0)
            {
                const auto offset = leadingInteger (option);
                const auto target = placePitch (context, next, chordRootAt (context.harmony, next), 0, false);
                auto q = inRegister (context, target + offset) ? target + offset : target - offset;
                q = clampInt (q, context.registerLo, juce::jmax (context.registerLo, context.registerHi));
                step.pitch = clampInt (q, 0, 127);
                step.outsideKey = isOutsideKnownScale (context.harmony, step.pitch);
                context.pitchAnchored[(size_t) next] = 1;
                context.lastPitch = step.pitch;
                first = false;
                continue;
            }

            option = "0";
        }

        auto offset = leadingInteger (option);

        if (context.isLead && ! forced && slots.chordToneOnStrongStep > 0.0 && i % beat == 0
            && unit (context, salt + 1, 60 + i) < slots.chordToneOnStrongStep)
        {
            for (int attempt = 1; attempt <= 3 && ! isChordTone (context.harmony, s, root + offset); ++attempt)
            {
                const auto again = chooseOption (context, rule, allowed, salt + 1, 20 + i, attempt);

                if (again.isNotEmpty() && ! passing.contains (again))
                    offset = leadingInteger (again);
            }
        }

        auto p = placePitch (context, s, root, offset, false);

        if (context.isLead)
            p = nearestOctave (context, p, context.lastPitch == unpitched ? middle : context.lastPitch);

        step.pitch = p;
        step.outsideKey = false;
        context.lastPitch = p;
        first = false;
    }

    if (context.isLead)
        stepBackFromLeaps (context);
}

void assignMarkovPitches (Context& context, const RuleSlots& slots, int salt)
{
    const auto& rule = slots.markovRule;
    auto* table = prop (rule, "table");

    if (! isObject (table))
        return;

    context.activeRule = rule;
    context.activeRuleName = slots.markovRuleName;
    context.markovLine = true;

    const auto rootForceP = numberAt (rule, "rootForceP", 0.0);
    auto lowest = 0, highest = 6;

    if (auto* range = elementsAt (rule, "states"); range != nullptr && range->size() >= 2)
    {
        lowest = truncInt (numberOr (range->getReference (0), 0.0));
        highest = truncInt (numberOr (range->getReference (1), 6.0));
    }

    const auto& harmony = context.harmony;
    bool first = true;

    for (int i = 0; i < context.barLength; ++i)
    {
        const auto s = context.barStart + i;
        auto& step = context.line[(size_t) s];

        if (! isAttack (step))
            continue;

        if (step.pitch != unpitched)
        {
            first = false;
            continue;
        }

        int state = 0;

        if (! forcedRoot (context, s, first) && ! (unit (context, salt + 2, 30 + i, 0) < rootForceP))
        {
            auto* row = elementsAt (*table, juce::String (context.markovState));

            if (row != nullptr && row->size() >= 2)
            {
                double total = 0.0;

                for (int k = 1; k < row->size(); k += 2)
                    total += juce::jmax (0.0, numberOr (row->getReference (k), 0.0));

                auto t = total * unit (context, salt + 2, 30 + i, 1);
                state = truncInt (numberOr (row->getReference (0), 0.0));

                for (int k = 0; k + 1 < row->size(); k += 2)
                {
                    t -= juce::jmax (0.0, numberOr (row->getReference (k + 1), 0.0));

                    if (t <= 0.0)
                    {
                        state = truncInt (numberOr (row->getReference (k), 0.0));
                        break;
                    }
                }
            }
        }

        state = juce::jmax (lowest, juce::jmin (state, highest));
        context.markovState = state;

        const auto root = chordRootAt (harmony, s);
        auto pitchClass = keyOf (harmony);

        if (scaleSizeOf (harmony) > 0)
        {
            const auto g = degreeAtOrBelow (harmony, mod12 (root - keyOf (harmony)));
            pitchClass = mod12 (keyOf (harmony) + scaleEntry (harmony, g + state));
        }

        auto interval = mod12 (pitchClass - root);

        if (interval == 0 && state > 0)
            interval = 12;

        step.pitch = placePitch (context, s, root, interval, false);
        context.lastPitch = step.pitch;
        first = false;
    }
}
} // namespace Service::MelodicGrammar
