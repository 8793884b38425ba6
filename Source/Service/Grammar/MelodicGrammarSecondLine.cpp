#include "Service/Grammar/MelodicGrammarDetail.h"

namespace Service::MelodicGrammar
{
using namespace detail;

namespace
{
constexpr int passingSalt = 7000;
constexpr int passingRepeatBase = 1000;

/** Repeats of the motif, each a fresh variant, laid end to end over the line. */
void motifSecondLine (Context& context, Line& b)
{
    const auto steps = (int) b.size();
    const auto m = (int) context.motif.size();

    for (int j = 0; j * m < steps; ++j)
    {
        const auto variant = applyMotifOps (context, passingRepeatBase + j, passingSalt, true, false);

        for (int k = 0; k < m && j * m + k < steps && k < (int) variant.size(); ++k)
            b[(size_t) (j * m + k)] = variant[(size_t) k];
    }
}

/** The offset above the root of a re-pitched note. */
int repitchOffset (const Context& context, int bar, int i, int root)
{
    const auto& harmony = context.harmony;
    const auto& rule = context.activeRule;

    if (isObject (rule) && ! context.markovLine)
    {
        auto* options = prop (rule, "options");
        juce::StringArray allowed;

        for (auto& note : context.followNotes)
            if (options != nullptr && hasKey (*options, note))
                allowed.add (note);

        const auto excluded = texts (prop (rule, "passingAllowed"));

        for (int attempt = 0; attempt < 4; ++attempt)
        {
            const auto option = chooseOption (context, rule, allowed, 5010 + i, bar, attempt);

            if (option.isNotEmpty() && ! excluded.contains (option))
                return leadingInteger (option);
        }

        return 7;
    }

    const auto key = keyOf (harmony);
    const auto n = scaleSizeOf (harmony);

    if (n == 0)
        return mod12 (key - root);

    const auto g = degreeAtOrBelow (harmony, mod12 (root - key));
    const auto degree = degreeTable[pickIndex (draw (context, 5020 + i, bar, 0), 7)];
    const auto target = mod12 (key + harmony.scale[(size_t) ((g + degree) % n)]);
    return mod12 (target - root);
}

void varyBar (Context& context, Line& b, int bar)
{
    const auto steps = (int) b.size();
    const auto start = bar * context.stepsPerBar;
    const auto end = juce::jmin (start + context.stepsPerBar, steps);
    std::vector<int> candidates;

    for (int s = start; s < end; ++s)
        if (isPitchedAttack (b[(size_t) s]) && ! b[(size_t) s].outsideKey && context.pitchAnchored[(size_t) s] == 0)
            candidates.push_back (s);

    if (candidates.empty())
        return;

    const auto count = (int) candidates.size();

    if (draw (context, 5000, bar, 0) < 0.5 && count >= 2)
    {
        for (int k = 0; k < 4; ++k)
        {
            const auto pick = pickIndex (draw (context, 5001, bar, k), count);
            const auto s = candidates[(size_t) pick];

            if (s + 1 < steps && ! b[(size_t) (s + 1)].on && ! b[(size_t) s].anchored && ! b[(size_t) s].slide)
            {
                b[(size_t) (s + 1)] = b[(size_t) s];
                b[(size_t) s] = Step {};
                candidates.erase (candidates.begin() + pick);
                candidates.push_back (s + 1);
                break;
            }
        }
    }

    if (draw (context, 5004, bar, 0) < 0.3)
    {
        auto& step = b[(size_t) candidates[(size_t) pickIndex (draw (context, 5005, bar, 0), (int) candidates.size())]];

        if (step.pitch + 12 <= context.registerHi)
            step.pitch += 12;
        else if (step.pitch - 12 >= context.registerLo)
            step.pitch -= 12;
    }

    const auto repitches = juce::jmax (1, roundInt ((double) candidates.size() / 3.0));

    for (int i = 0; i < repitches && ! candidates.empty(); ++i)
    {
        const auto pick = pickIndex (draw (context, 5003 + i, bar, 0), (int) candidates.size());
        const auto s = candidates[(size_t) pick];
        candidates.erase (candidates.begin() + pick);

        const auto root = chordRootAt (context.harmony, s);
        const auto q = placePitch (context, s, root, repitchOffset (context, bar, i, root), false);
        const auto old = b[(size_t) s].pitch;
        b[(size_t) s].pitch = q;
        carryTies (b, s, steps, old, q);
    }
}
} // namespace

void buildSecondLine (Context& context, Line& b)
{
    b = context.line;

    if (context.motifBars > 0 && ! context.motif.empty() && isObject (context.opsRule))
    {
        if (b.empty())
            return;

        motifSecondLine (context, b);

        // The motif is kept before the line's final repair, so its variants may hold notes still
        // without a pitch and ties across the block joins: the second line gets the same repair.
        std::swap (context.line, b);
        fillPitchesAndRepairTies (context);
        std::swap (context.line, b);
        return;
    }

    for (int bar = 0; bar < context.bars && bar * context.stepsPerBar < (int) b.size(); ++bar)
        varyBar (context, b, bar);
}
} // namespace Service::MelodicGrammar
