#include "Service/Grammar/MelodicGrammarDetail.h"

#include <cstdlib>

namespace Service::MelodicGrammar
{
using namespace detail;

namespace
{
/** The option's "value" object, or null when the option or its value is not an object. */
const juce::var* optionValue (const juce::var& option)
{
    auto* value = isObject (option) ? prop (option, "value") : nullptr;
    return isObject (value) ? value : nullptr;
}

/** Whether a chord holds both intervals among its first notes. */
bool chordHas (const ChordTones& chord, int a, int b)
{
    bool hasA = false, hasB = false;

    for (int i = 0; i < juce::jlimit (0, (int) chord.intervals.size(), chord.count); ++i)
    {
        hasA = hasA || chord.intervals[(size_t) i] == a;
        hasB = hasB || chord.intervals[(size_t) i] == b;
    }

    return hasA && hasB;
}

void setPitchWithTies (Context& context, int s, int pitch)
{
    auto& step = context.line[(size_t) s];
    carryTies (context.line, s, lineSteps (context), step.pitch, pitch);
    step.pitch = pitch;
}

/** A blue note that leads into the next note from below or above. */
bool passingColour (Context& context, int s, int i, int semitone)
{
    const auto next = nextAttack (context.line, s, lineSteps (context));

    if (i == 0 || next < 0 || next >= context.barStart + context.barLength || context.line[(size_t) next].pitch == unpitched)
        return false;

    const auto target = context.line[(size_t) next].pitch;
    const auto d = mod12 (target - (keyOf (context.harmony) + semitone));
    const auto candidate = d < 3 ? target - d : target - d + 12;

    if (std::abs (candidate - target) > 2 || ! inRegister (context, candidate))
        return false;

    setPitchWithTies (context, s, candidate);
    context.line[(size_t) s].outsideKey = isOutsideKnownScale (context.harmony, candidate);
    return true;
}

/** Over a dominant chord: the note becomes the flat of the chord's third and slides into the third. */
bool dominantColour (Context& context, int s)
{
    const auto& harmony = context.harmony;
    const auto& chord = harmony.chordTones[(size_t) juce::jlimit (0, maximumSteps - 1, s)];
    const auto steps = lineSteps (context);

    if (! harmony.hasChords || ! chordHas (chord, 4, 10) || s + 1 >= steps || s + 1 >= context.barStart + context.barLength
        || context.line[(size_t) (s + 1)].on)
        return false;

    auto& step = context.line[(size_t) s];
    const auto third = nearestOctave (context, placePitch (context, s, chordRootAt (harmony, s), 4, true), step.pitch);

    if (third <= context.registerLo || third > context.registerHi)
        return false;

    setPitchWithTies (context, s, third - 1);
    step.outsideKey = isOutsideKnownScale (harmony, third - 1);
    step.slide = true;

    auto& next = context.line[(size_t) (s + 1)];
    next = Step {};
    next.on = true;
    next.pitch = third;
    next.velocity = step.velocity;
    next.outsideKey = isOutsideKnownScale (harmony, third);
    return true;
}

/** q moved onto the scale, trying the given directions in order; q itself without a scale or a fit. */
int snapToScale (const Harmony& harmony, int q, int firstTry, int secondTry)
{
    if (inScale (harmony, q))
        return q;

    if (inScale (harmony, q + firstTry))
        return q + firstTry;

    if (inScale (harmony, q + secondTry))
        return q + secondTry;

    return q;
}

void moveFromPreviousNotes (Context& context, const RuleSlots& slots, int salt)
{
    const auto& harmony = context.harmony;
    std::vector<int> candidates;
    bool afterFirstInKey = false;

    for (int i = 0; i < context.barLength; ++i)
    {
        const auto s = context.barStart + i;
        const auto& step = context.line[(size_t) s];

        if (! isPitchedAttack (step))
            continue;

        if (afterFirstInKey && ! step.outsideKey && i % 2 == 1 && context.pitchAnchored[(size_t) s] == 0)
            candidates.push_back (s);

        afterFirstInKey = afterFirstInKey || ! step.outsideKey;
    }

    const auto n = slots.jumpCount >= 0 ? slots.jumpCount : 1;

    for (int j = 0; j < n && ! candidates.empty(); ++j)
    {
        const auto pick = clampInt (truncInt ((double) candidates.size() * unit (context, salt + 3, 50 + j)), 0, (int) candidates.size() - 1);
        const auto s = candidates[(size_t) pick];
        candidates.erase (candidates.begin() + pick);

        const auto offset = leadingInteger (chooseOption (context, slots.previousNoteRule, {}, salt + 3, 50 + j, 1));
        auto& step = context.line[(size_t) s];
        const auto p = step.pitch;
        auto q = p + offset;

        if (offset % 12 == 0 || scaleSizeOf (harmony) == 0)
        {
            if (q > context.registerHi)
                q = p - offset;
        }
        else
        {
            q = snapToScale (harmony, q, -1, 1);

            if (q > context.registerHi)
                q = snapToScale (harmony, p - offset, 1, -1);
        }

        if (inRegister (context, q) && q != p)
        {
            step.pitch = q;
            context.octaveJumps += 1;
        }
    }
}
} // namespace

void applyColour (Context& context, const RuleSlots& slots, int salt)
{
    auto* options = members (prop (slots.colourRule, "options"));

    if (options == nullptr)
        return;

    int k = 0;

    for (auto& option : *options)
    {
        ++k;
        auto* value = optionValue (option.value);

        if (value == nullptr)
            continue;

        const auto w = clampDouble (optionWeight (context, option.value), 0.0, 1.0);
        const auto semitone = truncInt (numberAt (*value, "semitone", -1.0));
        const auto passing = flagAt (*value, "passingOnly") && semitone >= 0;
        const auto dominant = stringAt (*value, "overChordQuality") == "dominant";

        for (int i = 0; i < context.barLength; ++i)
        {
            const auto s = context.barStart + i;

            if (! isPlainNote (context, s) || context.line[(size_t) s].anchored || ! (unit (context, salt + 6, 700 + 40 * k + i) < w))
                continue;

            if (passing && passingColour (context, s, i, semitone))
            {
                context.blueNotes += 1;
            }
            else if (! passing && dominant && dominantColour (context, s))
            {
                context.blueNotes += 1;
                // The third the colour slides into resolves it; it is not coloured again.
                ++i;
            }
        }
    }
}

void applyJumps (Context& context, const RuleSlots& slots, int salt)
{
    if (slots.jumpP >= 0.0)
    {
        for (int i = 0; i < context.barLength; ++i)
        {
            const auto s = context.barStart + i;

            if (! isPlainNote (context, s) || ! (unit (context, salt + 3, 40 + i) < slots.jumpP))
                continue;

            auto& step = context.line[(size_t) s];

            if (step.pitch + 12 <= context.registerHi)
                step.pitch += 12;
            else if (step.pitch - 12 >= context.registerLo)
                step.pitch -= 12;
            else
                continue;

            context.octaveJumps += 1;
        }
    }

    if (isObject (slots.previousNoteRule))
        moveFromPreviousNotes (context, slots, salt);
}

void applyApproach (Context& context, const RuleSlots& slots, int salt)
{
    const auto& rule = slots.approachRule;
    const auto& harmony = context.harmony;
    const auto steps = lineSteps (context);

    if (auto* p = prop (rule, "p"); p != nullptr && ! (unit (context, salt + 4, 60) < clampDouble (conditionalNumber (context, *p), 0.0, 1.0)))
        return;

    const auto barEnd = context.barStart + context.barLength;
    const auto next = barEnd < steps ? barEnd : 0;

    if (harmony.hasChords && chordRootAt (harmony, barEnd - 1) == chordRootAt (harmony, next))
        return;

    const auto option = chooseOption (context, rule, {}, salt + 4, 61, 0);
    auto* options = prop (rule, "options");
    auto* chosen = options != nullptr ? prop (*options, option) : nullptr;
    auto* value = chosen != nullptr ? optionValue (*chosen) : nullptr;
    auto* semitones = value != nullptr ? elementsAt (*value, "semitones") : nullptr;

    if (option.isEmpty() || semitones == nullptr || semitones->isEmpty() || semitones->size() >= context.barLength)
        return;

    const auto n = semitones->size();
    auto fromAbove = false;

    if (isObject (slots.directionRule))
    {
        fromAbove = chooseOption (context, slots.directionRule, {}, salt + 4, 62, 0) == "above";
        context.drew[slots.directionRuleName] = fromAbove ? "above" : "below";
    }

    auto target = placePitch (context, next, chordRootAt (harmony, next), 0, false);

    if (barEnd < steps)
    {
        context.approachTargetBar = context.bar + 1;
    }
    else
    {
        for (int s = 0; s < juce::jmin (steps, context.stepsPerBar); ++s)
        {
            if (isAttack (context.line[(size_t) s]))
            {
                if (context.line[(size_t) s].pitch != unpitched)
                    target = context.line[(size_t) s].pitch;

                break;
            }
        }
    }

    for (int k = 0; k < n; ++k)
        if (context.pitchAnchored[(size_t) (barEnd - n + k)] != 0)
            return;

    for (int k = 0; k < n; ++k)
    {
        const auto s = barEnd - n + k;
        auto x = truncInt (numberOr (semitones->getReference (k), -1.0));

        if (fromAbove)
            x = -x;

        auto pitch = target + x < context.registerLo ? target - x : target + x;
        pitch = clampInt (clampInt (pitch, context.registerLo, juce::jmax (context.registerLo, context.registerHi)), 0, 127);

        auto& step = context.line[(size_t) s];
        step = Step {};
        step.on = true;
        step.pitch = pitch;
        step.velocity = 84 + roundInt (12.0 * unit (context, salt + 4, 63 + k));
        step.outsideKey = isOutsideKnownScale (harmony, pitch);
    }

    context.drew[slots.approachRuleName] = option;
    context.report.draws.add ("bar " + juce::String (context.bar + 1) + ": " + slots.approachRuleName + " -> " + option
                              + (fromAbove ? " from above" : " from below"));
}

void applyGlides (Context& context, const RuleSlots& slots, int salt)
{
    auto* options = members (prop (slots.slideRule, "options"));

    if (options == nullptr)
        return;

    auto& line = context.line;
    const auto steps = lineSteps (context);
    const auto& harmony = context.harmony;

    for (auto& option : *options)
    {
        auto* value = optionValue (option.value);

        if (value == nullptr)
            continue;

        const auto w = clampDouble (optionWeight (context, option.value), 0.0, 1.0);

        if (has (*value, "adjacentOnly"))
        {
            const auto maxSemitones = numberAt (*value, "maxSemitones", 127.0);

            for (int i = 0; i < context.barLength; ++i)
            {
                const auto s = context.barStart + i;

                if (s + 1 >= steps || ! isPitchedAttack (line[(size_t) s]) || line[(size_t) s].outsideKey || ! isPitchedAttack (line[(size_t) (s + 1)]))
                    continue;

                if (std::abs (line[(size_t) s].pitch - line[(size_t) (s + 1)].pitch) <= maxSemitones && unit (context, salt + 5, 73 + i) < w)
                {
                    line[(size_t) s].slide = true;
                    context.glides += 1;
                }
            }
        }
        else if (has (*value, "minLeapSemitones"))
        {
            const auto minLeap = numberAt (*value, "minLeapSemitones", 5.0);

            for (int i = 0; i < context.barLength; ++i)
            {
                const auto s = context.barStart + i;
                auto& step = line[(size_t) s];
                const auto t = nextAttack (line, s, steps);

                if (! isPitchedAttack (step) || t < 0 || t > s + 2 || line[(size_t) t].pitch == unpitched || line[(size_t) t].outsideKey
                    || std::abs (step.pitch - line[(size_t) t].pitch) < minLeap || ! (unit (context, salt + 5, 70 + i) < w))
                    continue;

                // A note outside the key keeps its own colour and does not glide.
                if (step.outsideKey)
                    continue;

                step.slide = true;

                if (t == s + 2)
                    continueNote (line[(size_t) (s + 1)], step);

                context.glides += 1;
            }
        }
        else if (auto* depths = elementsAt (*value, "fromSemitonesBelow"); depths != nullptr && depths->size() >= 2)
        {
            int s = -1;

            for (int i = 0; i < context.barLength && s < 0; ++i)
                if (isAttack (line[(size_t) (context.barStart + i)]))
                    s = context.barStart + i;

            if (s < 0 || line[(size_t) s].pitch == unpitched)
                continue;

            const auto before = s == 0 ? steps - 1 : s - 1;

            if (before == s || line[(size_t) before].on || ! (unit (context, salt + 5, 71) < w))
                continue;

            const auto lo = truncInt (numberOr (depths->getReference (0), 3.0));
            const auto hi = truncInt (numberOr (depths->getReference (1), 5.0));
            const auto depth = roundInt (unit (context, salt + 5, 72) * (hi - lo)) + lo;
            auto q = line[(size_t) s].pitch - depth;

            if (scaleSizeOf (harmony) > 0)
            {
                auto found = false;

                for (int down = 0; down < 4 && ! found; ++down)
                {
                    if (inScale (harmony, q - down))
                    {
                        q -= down;
                        found = true;
                    }
                }

                if (! found)
                    continue;
            }

            if (q < context.registerLo || q > 127)
                continue;

            auto& scoop = line[(size_t) before];
            scoop = Step {};
            scoop.on = true;
            scoop.pitch = q;
            scoop.velocity = juce::jmax (line[(size_t) s].velocity, 21) - 20;
            scoop.slide = true;
            context.scoops += 1;
        }
    }
}
} // namespace Service::MelodicGrammar
