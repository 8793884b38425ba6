#include "Service/Grammar/RhythmGrammarDetail.h"
#include "Service/Style/StyleLoader.h"

namespace Service::RhythmGrammar
{
using namespace detail;

namespace
{
bool isDigitsOnly (const juce::String& text)
{
    const auto trimmed = text.trim();
    return trimmed.containsOnly ("0123456789");
}

/** The share of an option's shape that weighBy measures: its density or its off-beat share. */
double optionShape (const juce::var& option, bool density)
{
    auto* onsets = elementsAt (option, "onsets");

    if (! isObject (option) || onsets == nullptr)
        return 0.0;

    if (density)
        return juce::jmin (static_cast<double> (onsets->size()) / 16.0, 1.0);

    if (onsets->isEmpty())
        return 0.0;

    int offBeats = 0;

    for (auto& onset : *onsets)
        offBeats += isDigitsOnly (onset.toString()) ? 0 : 1;

    return static_cast<double> (offBeats) / onsets->size();
}

/** The option's "w", created as 1 when it has none. */
juce::var* weightOf (juce::var& option)
{
    if (auto* w = mutableProp (option, "w"))
        return w;

    option.getDynamicObject()->setProperty ("w", 1.0);
    return mutableProp (option, "w");
}

void combineIntoOption (juce::var& option, double value, const juce::String& mode)
{
    if (isObject (option))
    {
        if (auto* w = weightOf (option))
            combineBiasValue (value, *w, mode);
    }
    else if (number (option).has_value())
    {
        combineBiasValue (value, option, mode);
    }
}
} // namespace

int rhythmMacroValue (const Context& context, const juce::String& macro)
{
    const auto name = macro.containsChar ('.') ? macro.fromLastOccurrenceOf (".", false, false) : macro;

    if (const auto dial = context.params.dials.find (name); dial != context.params.dials.end())
        return clampInt (dial->second, 0, 100);

    return styleRhythmMacro (context.style, name).value_or (50);
}

void applyBiases (Context& context)
{
    applyMacroBiases (context.style, context.rules, context.roles, "rhythm",
                      [&context] (const juce::String& name) { return rhythmMacroValue (context, name); });
}

void applyMacroBiases (const juce::var& document, juce::var& rules, juce::var& roles, const juce::String& prefix, const MacroLookup& lookup)
{
    auto* entry = prop (document, "entry");
    auto* biases = entry != nullptr ? elementsAt (*entry, "biases") : nullptr;

    if (biases == nullptr)
        return;

    for (auto& element : *biases)
    {
        auto* bias = prop (rules, element.toString());

        if (! isObject (bias) || ! has (*bias, "macro"))
            continue;

        auto* targets = elementsAt (*bias, "targets");
        const auto macro = textAt (*bias, "macro");

        if (targets == nullptr || ! macro.startsWith (prefix))
            continue;

        const auto p = clampInt (lookup (macro), 0, 100) / 100.0;

        // A bias may aim at its own rule; walk a copy of the list so that bending cannot move it.
        const auto targetList = *targets;

        for (auto& target : targetList)
        {
            juce::String path;

            if (auto* rule = prop (target, "rule"))
                path = rule->toString();
            else if (auto* stage = prop (target, "stage"); stage != nullptr && stage->isString())
                path = StyleLoader::drawRuleOfStage (document, stage->toString());
            else
                continue;

            if (path.isEmpty() && ! has (target, "rule"))
                continue;

            auto* map = elementsAt (target, "map");

            if (map == nullptr || map->size() < 2)
                continue;

            const auto lo = numberOr (map->getReference (0), 1.0);
            const auto hi = numberOr (map->getReference (1), 1.0);
            double value;

            if (textAt (target, "curve") == "exp")
                value = lo * std::pow (juce::jmax (hi / juce::jmax (lo, 0.000001), 0.000001), p);
            else
                value = lo + (hi - lo) * p;

            if (path.startsWith ("roles."))
            {
                const auto rest = path.substring (6);
                const auto selector = rest.upToFirstOccurrenceOf (".", false, false);
                const auto subPath = rest.containsChar ('.') ? rest.fromFirstOccurrenceOf (".", false, false) : juce::String();
                const auto ownField = textAt (target, "field");
                const auto hasOwnField = has (target, "field");
                const auto field = ! hasOwnField ? subPath : (subPath.isEmpty() ? ownField : subPath + "." + ownField);

                forEachMember (roles, [&] (const juce::String& roleName, juce::var& role)
                {
                    if ((selector != "*" && roleName != selector) || ! isObject (role))
                        return;

                    auto copy = target.clone();
                    copy.getDynamicObject()->setProperty ("field", field);
                    applyBiasTarget (role, copy, value);
                });
            }
            else if (auto* rule = mutableProp (rules, path); isObject (rule))
            {
                applyBiasTarget (*rule, target, value);
            }
        }
    }
}

void applyBiasTarget (juce::var& object, const juce::var& target, double value)
{
    const auto mode = has (target, "mode") ? textAt (target, "mode") : juce::String ("multiply");
    auto* field = prop (target, "field");

    if (auto* weighBy = prop (target, "weighBy"); weighBy != nullptr && weighBy->isString())
    {
        const auto density = weighBy->toString() == "density";

        if (auto* options = resolvePath (object, "options"); isObject (options))
        {
            forEachMember (*options, [&] (const juce::String&, juce::var& option)
            {
                const auto factor = 1.0 + optionShape (option, density) * (value - 1.0);
                combineIntoOption (option, factor, mode);
            });
        }
        else if (auto* weights = resolvePath (object, "weights"); isObject (weights) && weighBy->toString() == "syncopation")
        {
            forEachMember (*weights, [&] (const juce::String& key, juce::var& weight)
            {
                if (number (weight).has_value() && ! isDigitsOnly (key))
                    combineBiasValue (value, weight, mode);
            });
        }

        return;
    }

    const auto fieldText = text (field);

    if (auto* names = elementsAt (target, "options");
        names != nullptr && (fieldText.isEmpty() || fieldText == "w" || fieldText == "count"))
    {
        auto* table = resolvePath (object, fieldText == "count" ? "count.options" : "options");

        if (! isObject (table))
            return;

        for (auto& name : *names)
            if (auto* option = mutableProp (*table, name.toString()))
                combineIntoOption (*option, value, mode);

        return;
    }

    auto* resolved = resolvePath (object, field != nullptr ? fieldText : juce::String ("weights"));

    if (resolved == nullptr)
        return;

    if (isObject (resolved))
    {
        if (has (*resolved, "default"))
        {
            combineBiasValue (value, *resolved, mode);
            return;
        }

        auto keys = texts (prop (target, "positions"));
        keys.addArray (texts (prop (target, "options")));

        forEachMember (*resolved, [&] (const juce::String& key, juce::var& entry)
        {
            if (number (entry).has_value() && (keys.isEmpty() || keys.contains (key)))
                combineBiasValue (value, entry, mode);
        });

        return;
    }

    combineBiasValue (value, *resolved, mode);
}

juce::var* resolvePath (juce::var& value, const juce::String& path)
{
    if (path.isEmpty())
        return &value;

    auto* current = &value;
    int start = 0;

    while (true)
    {
        const auto dot = path.indexOfChar (start, '.');
        const auto token = path.substring (start, dot < 0 ? path.length() : dot);

        if (auto* list = current->getArray())
        {
            if (token.isEmpty() || ! token.containsOnly ("0123456789") || token.length() > 9)
                return nullptr;

            const auto index = token.getIntValue();

            if (index >= list->size())
                return nullptr;

            current = &list->getReference (index);
        }
        else if (isObject (*current))
        {
            current = mutableProp (*current, token);

            if (current == nullptr)
                return nullptr;
        }
        else
        {
            return nullptr;
        }

        if (dot < 0)
            return current;

        start = dot + 1;
    }
}

void combineBiasValue (double value, juce::var& target, const juce::String& mode)
{
    const auto combine = [&value, &mode] (double n)
    {
        if (mode == "set")
            return value;

        return mode == "add" ? n + value : n * value;
    };

    if (auto n = number (target))
    {
        target = combine (*n);
        return;
    }

    if (auto* d = mutableProp (target, "default"))
        if (auto n = number (*d))
            *d = combine (*n);
}
} // namespace Service::RhythmGrammar
