#include "Service/Grammar/MelodicGrammarDetail.h"

namespace Service::MelodicGrammar
{
using namespace detail;

namespace
{
/** The writers a follow option may name by its "rule". */
bool isKnownWriter (const juce::String& rule)
{
    return rule == "offbeat" || rule == "roller";
}

void applyRange (Context& context, const juce::String& name, const juce::var& rule, RuleSlots& slots, int salt, bool barHasPitches)
{
    const auto unitName = stringAt (rule, "unit");

    if (unitName == "fraction")
    {
        context.gateFraction = Utility::numberProperty (rule, "hi", Utility::numberProperty (rule, "lo", 0.5));

        if (! std::isfinite (context.gateFraction))
            context.gateFraction = 0.5;

        return;
    }

    if (unitName == "bars")
    {
        if (context.motifBars != 0)
            return;

        const auto n = integerOption (context, rule, 1, salt, 91);
        context.motifBars = n < 1 ? 1 : juce::jmin (n, juce::jmax (1, context.bars));
        context.drew[name] = juce::String (context.motifBars);
        return;
    }

    if (isObject (slots.previousNoteRule) || name.contains ("jump"))
    {
        slots.jumpCount = integerOption (context, rule, 1, salt, 90);
        return;
    }

    if (flagAt (rule, "int") && ! barHasPitches)
    {
        if (context.motifNotes < 0)
        {
            context.motifNotes = juce::jmax (1, integerOption (context, rule, 4, salt, 92));
            context.drew[name] = juce::String (context.motifNotes);
        }

        const auto m = juce::jmax (1, context.motifBars);
        context.noteBudget = (int) (((std::int64_t) context.motifNotes + m - 1 - (context.bar % m)) / m);
    }
}

struct ChoiceFlags
{
    bool walker = false, numbered = true, belowAbove = true, jump = false, answer = false, anticipate = false, chordTone = false,
         passing = false, follows = false, semitones = false, leap = false;
};

ChoiceFlags classify (const juce::NamedValueSet& options)
{
    ChoiceFlags flags;

    for (auto& option : options)
    {
        const auto key = option.name.toString();
        const auto& value = option.value;
        auto* inner = isObject (value) ? prop (value, "value") : nullptr;
        const auto innerHas = [inner] (const char* k) { return isObject (inner) && has (*inner, k); };

        flags.walker = flags.walker || key == "rerollBar" || key == "transform" || key == "returnToOriginal";
        flags.numbered = flags.numbered && key.isNotEmpty() && key.containsOnly ("0123456789") && ! isObject (value);
        flags.belowAbove = flags.belowAbove && (key == "below" || key == "above");
        flags.jump = flags.jump || key == "jump";
        flags.answer = flags.answer || key == "answeringBarB";
        flags.anticipate = flags.anticipate || key == "anticipateHarmonyBySixteenth";
        flags.chordTone = flags.chordTone || key == "chordToneOnStrongStep";
        flags.passing = flags.passing || innerHas ("passingOnly") || innerHas ("overChordQuality");
        flags.follows = flags.follows
                        || (isObject (value) && (has (value, "follow") || innerHas ("notes") || innerHas ("gate") || innerHas ("follow") || innerHas ("rule")));
        flags.semitones = flags.semitones || innerHas ("semitones");
        flags.leap = flags.leap || innerHas ("minLeapSemitones") || innerHas ("fromSemitonesBelow");
    }

    return flags;
}

void applyChoice (Context& context, const juce::String& name, const juce::var& rule, RuleSlots& slots, int salt, bool isDrawRule)
{
    auto* optionsVar = prop (rule, "options");
    auto* options = members (optionsVar);

    if (options == nullptr)
        return;

    const auto relativeTo = stringAt (rule, "relativeTo");
    const auto independent = stringAt (rule, "mode") == "independent";
    const auto flags = classify (*options);
    const auto probability = [&context, optionsVar] (const char* key)
    {
        auto* value = prop (*optionsVar, key);
        return value != nullptr ? clampDouble (optionWeight (context, *value), 0.0, 1.0) : 0.0;
    };

    if (relativeTo == "previousNote")
    {
        slots.previousNoteRule = rule;
    }
    else if (relativeTo.isNotEmpty())
    {
        slots.pitchRule = rule;
        slots.pitchRuleName = name;
    }
    else if (flags.semitones)
    {
        slots.approachRule = rule;
        slots.approachRuleName = name;
    }
    else if (flags.belowAbove)
    {
        slots.directionRule = rule;
        slots.directionRuleName = name;
    }
    else if (flags.leap)
    {
        slots.slideRule = rule;
        slots.slideRuleName = name;
    }
    else if (independent && flags.passing)
    {
        slots.colourRule = rule;
        slots.colourRuleName = name;
    }
    else if (independent && flags.chordTone)
    {
        slots.chordToneOnStrongStep = probability ("chordToneOnStrongStep");
    }
    else if (independent && flags.anticipate)
    {
        context.anticipateP = probability ("anticipateHarmonyBySixteenth");
    }
    else if (independent && flags.jump)
    {
        slots.jumpP = probability ("jump");
    }
    else if (independent && flags.walker)
    {
        if (hasKey (*optionsVar, "rerollBar"))
            context.rerollBarP = probability ("rerollBar");

        if (hasKey (*optionsVar, "transform"))
            context.transformP = probability ("transform");

        if (hasKey (*optionsVar, "returnToOriginal"))
            context.returnToOriginalP = probability ("returnToOriginal");
    }
    else if (independent && flags.answer)
    {
        if (context.bar == 0)
            context.answerBars = unit (context, salt, 95) < probability ("answeringBarB");
    }
    else if (flags.numbered && ! isDrawRule)
    {
        const auto option = chooseOption (context, rule, {}, salt, 96, 0);
        context.noteBudget = option.isEmpty() ? 0 : juce::jmax (0, leadingInteger (option));
        context.drew[name] = juce::String (context.noteBudget);
    }
    else
    {
        juce::String option;
        const auto drawn = context.drew.find (name);

        if (context.bar == 0 || drawn == context.drew.end())
        {
            option = chooseOption (context, rule, {}, salt, 97, 0);
            context.drew[name] = option;

            if (option.isNotEmpty())
                context.report.draws.add (name + " -> " + option);
        }
        else
        {
            option = drawn->second;
        }

        if (option.isNotEmpty() && (isDrawRule || flags.follows))
            if (auto* value = prop (*optionsVar, option))
                applyFollowChoice (context, name, option, *value);
    }
}
} // namespace

void applyFollowChoice (Context& context, const juce::String& ruleName, const juce::String& option, const juce::var& optionValue)
{
    context.followChoice = option;
    context.followNotes.clear();
    context.followGate.clear();
    context.follow.clear();
    context.followRule.clear();

    if (! isObject (optionValue))
        return;

    if (auto* follow = prop (optionValue, "follow"))
        context.follow = follow->toString();

    auto* value = prop (optionValue, "value");

    if (! isObject (value))
        return;

    if (auto* notes = elementsAt (*value, "notes"))
        for (auto& note : *notes)
            context.followNotes.add (note.toString());

    context.followGate = stringAt (*value, "gate");

    if (auto* follow = prop (*value, "follow"))
        context.follow = follow->toString();

    context.followRule = stringAt (*value, "rule");

    if (flagAt (*value, "ownsTheOne"))
        context.ownsTheOne = true;

    if (context.followRule.isNotEmpty() && ! isKnownWriter (context.followRule))
        skipOnce (context.report, ruleName + " " + context.followRule + " (named writer; the table plays)");
}

void detail::applySettingRule (Context& context, const juce::String& kind, const juce::String& name, const juce::var& rule, RuleSlots& slots,
                               int salt, bool barHasPitches, bool isDrawRule)
{
    if (kind == "markov")
    {
        slots.markovRule = rule;
        slots.markovRuleName = name;
    }
    else if (kind == "ops")
    {
        context.opsRule = rule;
        context.opsRuleName = name;
    }
    else if (kind == "articulation")
    {
        context.articulationRule = rule;
        context.articulationRuleName = name;
    }
    else if (kind == "field")
    {
        fieldCurve (context, name);
    }
    else if (kind == "range")
    {
        applyRange (context, name, rule, slots, salt, barHasPitches);
    }
    else if (kind == "choice")
    {
        applyChoice (context, name, rule, slots, salt, isDrawRule);
    }
}
} // namespace Service::MelodicGrammar
