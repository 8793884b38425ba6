#include "Service/Generation/GrammarRequest.h"

#include <cmath>

namespace ostrel
{
std::optional<double> numberOf (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble())
    {
        const double number = (double) value;
        if (std::isfinite (number))
            return number;
    }
    return std::nullopt;
}

int roundHalfEvenToInt (double value) noexcept
{
    if (! std::isfinite (value))
        return 0;
    const double limited = juce::jlimit (-2.0e9, 2.0e9, value);
    return (int) std::nearbyint (limited); // the default rounding mode rounds halves to even
}

namespace
{
const juce::var* propertyOf (const juce::var& object, const char* name)
{
    auto* dynamic = object.getDynamicObject();
    if (dynamic == nullptr)
        return nullptr;
    const juce::Identifier id (name);
    if (! dynamic->hasProperty (id))
        return nullptr;
    auto* value = dynamic->getProperties().getVarPointer (id);
    if (value == nullptr || value->isMethod())
        return nullptr;
    return value;
}
} // namespace

double styleTempo (const juce::var& style)
{
    const auto* meta = propertyOf (style, "meta");
    if (meta == nullptr || meta->getDynamicObject() == nullptr)
        return 0.0;

    if (const auto* tempo = propertyOf (*meta, "tempoDefault"))
        if (const auto number = numberOf (*tempo))
            return *number;

    if (const auto* band = propertyOf (*meta, "tempoBand"); band != nullptr && band->isArray() && band->size() > 1)
    {
        const double a = numberOf ((*band)[0]).value_or (0.0);
        if (const auto b = numberOf ((*band)[1]); b.has_value() && a > 0.0 && *b > 0.0)
            return (a + *b) / 2.0;
    }
    return 0.0;
}

juce::var gateReport (std::vector<Service::RhythmGrammar::GateRecord>::const_iterator begin,
                      std::vector<Service::RhythmGrammar::GateRecord>::const_iterator end)
{
    juce::Array<juce::var> gates;
    for (auto it = begin; it != end; ++it)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("gate", it->gate);
        object->setProperty ("round", it->round);
        object->setProperty ("failed", it->failed);
        if (it->metric.isNotEmpty())
            object->setProperty ("metric", it->metric);
        if (it->role.isNotEmpty())
            object->setProperty ("role", it->role);
        if (it->valueKnown)
        {
            object->setProperty ("value", it->value);
            object->setProperty ("op", it->op);
            object->setProperty ("threshold", it->threshold);
        }
        object->setProperty ("holds", it->holds);
        if (it->repairStage.isNotEmpty())
            object->setProperty ("repairStage", it->repairStage);
        gates.add (juce::var (object));
    }
    return juce::var (gates);
}

juce::String identifierWords (const juce::String& text)
{
    using juce::CharacterFunctions;
    juce::Array<juce::juce_wchar> chars;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        chars.add (*p);

    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() + 16);

    for (int i = 0; i < chars.size(); ++i)
    {
        const auto c = chars.getUnchecked (i);
        const juce::juce_wchar prev = i > 0 ? chars.getUnchecked (i - 1) : 0;
        const juce::juce_wchar next = i + 1 < chars.size() ? chars.getUnchecked (i + 1) : 0;
        const bool hasPrev = i > 0, hasNext = i + 1 < chars.size();

        if (c == '.' && hasPrev && hasNext && CharacterFunctions::isLetter (prev) && CharacterFunctions::isLetter (next))
        {
            result << ' ';
        }
        else if (CharacterFunctions::isUpperCase (c) && hasPrev
                 && (CharacterFunctions::isLowerCase (prev) || CharacterFunctions::isDigit (prev)))
        {
            result << ' ' << juce::String::charToString (CharacterFunctions::toLowerCase (c));
        }
        else if (CharacterFunctions::isUpperCase (c) && hasPrev && hasNext && CharacterFunctions::isUpperCase (prev)
                 && CharacterFunctions::isLowerCase (next))
        {
            result << ' ' << juce::String::charToString (CharacterFunctions::toLowerCase (c));
        }
        else
        {
            result << juce::String::charToString (c);
        }
    }
    return result;
}

void readMacroDial (const std::map<juce::String, int>& macros, const juce::String& name, double& dial)
{
    if (const auto it = macros.find (name); it != macros.end())
        dial = juce::jlimit (0, 100, it->second) / 100.0;
}
juce::String storyTail (const juce::StringArray& draws, int repairs, const juce::StringArray& notCarried)
{
    juce::String tail;
    if (! draws.isEmpty())
    {
        juce::StringArray sentences;
        for (const auto& draw : draws)
        {
            const auto words = identifierWords (draw.replace (" -> ", " drew "));
            auto p = words.getCharPointer();
            const auto first = juce::CharacterFunctions::toUpperCase (*p);
            sentences.add (words.isEmpty() ? words : juce::String::charToString (first) + juce::String (++p));
        }
        tail << " " << sentences.joinIntoString (". ") << ".";
    }
    if (repairs > 0)
        tail << " Repairs: " << repairs << ".";
    if (! notCarried.isEmpty())
        tail << " Not carried: " << identifierWords (notCarried.joinIntoString (", ")) << ".";
    return tail;
}
} // namespace ostrel
