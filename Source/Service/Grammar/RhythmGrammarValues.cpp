#include "Service/Grammar/RhythmGrammarDetail.h"

namespace Service::RhythmGrammar
{
namespace detail
{
int leadingInteger (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();

    while (! p.isEmpty() && p.isWhitespace())
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }

    double value = 0.0;

    while (*p >= '0' && *p <= '9')
    {
        value = std::min (value * 10.0 + static_cast<double> (*p - '0'), integerLimit);
        ++p;
    }

    return static_cast<int> (negative ? -value : value);
}

juce::StringArray texts (const juce::var* value)
{
    juce::StringArray result;

    if (auto* list = elements (value))
        for (auto& element : *list)
            result.add (element.toString());

    return result;
}

int trackIndexOf (const Context& context, const juce::String& name) noexcept
{
    const auto found = context.trackIndex.find (name);

    if (found == context.trackIndex.end() || found->second < 0 || found->second >= (int) context.tracks.size())
        return -1;

    return found->second;
}

Track* trackFor (Context& context, const juce::String& name) noexcept
{
    const auto index = trackIndexOf (context, name);

    if (index < 0 || context.tracks[(size_t) index].dropped)
        return nullptr;

    return &context.tracks[(size_t) index];
}

const Track* trackFor (const Context& context, const juce::String& name) noexcept
{
    const auto index = trackIndexOf (context, name);

    if (index < 0 || context.tracks[(size_t) index].dropped)
        return nullptr;

    return &context.tracks[(size_t) index];
}

Track* usableTrack (Context& context, const juce::String& name) noexcept
{
    auto* track = trackFor (context, name);
    return track != nullptr && track->placed ? track : nullptr;
}

int stepOf (const Context& context, const juce::String& position)
{
    const auto steps = context.params.steps;
    const auto x = parsePosition (position, context.beatsPerBar);

    if (x < 0.0 || steps <= 0)
        return -1;

    return clampInt (roundInt (x * steps), 0, steps - 1);
}

double optionWeightOf (const juce::var& option, double otherwise)
{
    if (auto n = number (option))
        return *n;

    if (isObject (option))
        return numberAt (option, "w", 1.0);

    return otherwise;
}

std::optional<int> styleRhythmMacro (const juce::var& style, const juce::String& name)
{
    const juce::var* value = nullptr;

    if (auto* macros = prop (style, "macros"))
        if (auto* rhythm = prop (*macros, "rhythm"))
            value = prop (*rhythm, name);

    if (auto n = number (value))
        return clampInt (truncInt (*n), 0, 100);

    return std::nullopt;
}

void clearSteps (Track& track, int from, int to)
{
    from = juce::jmax (0, from);
    to = juce::jmin (maximumSteps, to);

    for (int s = from; s < to; ++s)
    {
        track.trig[(size_t) s] = 0;
        track.accent[(size_t) s] = 0;
        track.ratchet[(size_t) s] = 0;
        track.fillMark[(size_t) s] = 0;
    }
}
} // namespace detail

using namespace detail;

Context::Context (const juce::var& styleDocument, const Params& request, Report& reportToFill, std::vector<Track>& output)
    : style (styleDocument), params (request), report (reportToFill), tracks (output)
{
    if (auto* r = prop (style, "rules"))
        rules = r->clone();

    if (auto* r = prop (style, "roles"))
        roles = r->clone();
}

double unitHash (std::uint64_t seed, int a, int b, int c) noexcept
{
    constexpr std::uint64_t phi = 0x9e3779b97f4a7c15ULL;

    const auto mix = [] (std::uint64_t z)
    {
        z ^= z >> 30;
        z *= 0xbf58476d1ce4e5b9ULL;
        z ^= z >> 27;
        z *= 0x94d049bb133111ebULL;
        z ^= z >> 31;
        return z;
    };

    // The sums are 32-bit signed values (wrapping) widened with their sign.
    const auto widen = [] (int x, std::uint32_t add)
    {
        const auto sum = static_cast<std::int32_t> (static_cast<std::uint32_t> (x) + add);
        return static_cast<std::uint64_t> (static_cast<std::int64_t> (sum));
    };

    auto z = mix (seed + widen (a, 1) * phi);
    z = mix (z + widen (b, 7) * phi);
    z = mix (z + widen (c, 13) * phi);
    return static_cast<double> (z >> 11) * 0x1.0p-53;
}

double expectedNumber (const juce::var& spec, double fallback)
{
    if (auto n = number (spec))
        return *n;

    if (! isObject (spec))
        return fallback;

    if (auto* options = members (prop (spec, "options")))
    {
        double sum = 0.0, weighted = 0.0;

        for (auto& option : *options)
        {
            const auto weight = juce::jmax (0.0, numberOr (option.value, 0.0));
            auto key = option.name.toString().getDoubleValue();

            if (! std::isfinite (key))
                key = 0.0;

            sum += weight;
            weighted += key * weight;
        }

        const auto result = weighted / sum;
        return sum > 0.0 && std::isfinite (result) ? result : fallback;
    }

    const auto lo = numberAt (spec, "lo", fallback);
    const auto hi = numberAt (spec, "hi", lo);
    return (lo + hi) / 2.0;
}

double parsePosition (const juce::String& rawText, int beatsPerBar)
{
    const auto text = rawText.trim();

    if (text.isEmpty())
        return -1.0;

    if (text.containsChar ('/'))
    {
        const auto a = leadingInteger (text.upToFirstOccurrenceOf ("/", false, false));
        const auto b = leadingInteger (text.fromFirstOccurrenceOf ("/", false, false));
        return a >= 0 && b > 0 && a < b ? static_cast<double> (a) / b : -1.0;
    }

    if (text[0] == '0')
    {
        const auto x = text.getDoubleValue();
        return x >= 0.0 && x < 1.0 ? x : -1.0;
    }

    int digits = 0;

    while (digits < text.length() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;

    if (digits == 0)
        return -1.0;

    const auto beat = leadingInteger (text.substring (0, digits));
    const auto suffix = text.substring (digits);
    double fraction = 0.0;

    if (suffix.isEmpty())
        fraction = 0.0;
    else if (suffix == "e")
        fraction = 0.25;
    else if (suffix == "&")
        fraction = 0.5;
    else if (suffix == "a")
        fraction = 0.75;
    else if (suffix == "+")
        fraction = 1.0 / 3.0;
    else if (suffix == "++")
        fraction = 2.0 / 3.0;
    else
        return -1.0;

    const auto beats = juce::jmax (1, beatsPerBar);

    if (beat < 1 || beat > beats)
        return -1.0;

    return (beat - 1 + fraction) / beats;
}

int conditionCode (const juce::String& name)
{
    static const char* const names[] = { "fill", "notfill", "pre", "notpre", "nei", "notnei", "first", "notfirst", "last", "notlast" };
    const auto key = name.trim().toLowerCase();

    for (int i = 0; i < (int) std::size (names); ++i)
        if (key == names[i])
            return i + 1;

    return 0;
}

bool parseRatio (const juce::String& rawText, int& a, int& b, bool& inverted)
{
    auto text = rawText.trim();
    const auto invert = text.startsWithChar ('!');

    if (invert)
        text = text.substring (1);

    const auto colon = text.indexOfChar (':');

    if (colon < 1)
        return false;

    inverted = invert;
    a = leadingInteger (text.substring (0, colon));
    b = leadingInteger (text.substring (colon + 1));
    return a >= 1 && a <= b && b >= 2 && b <= 8;
}

juce::StringArray ruleRoles (const juce::var& rule)
{
    juce::StringArray names;

    if (auto* role = prop (rule, "role"))
        names.add (role->toString());

    names.addArray (texts (prop (rule, "roles")));
    return names;
}

void runRoleRules (const juce::var& stages, Context& context)
{
    if (auto* list = stages.getArray())
        for (int i = 0; i < list->size(); ++i)
            runStage (context, list->getReference (i), i);
}

double macroFactor (const Context& context, const juce::String& path)
{
    const auto name = path.containsChar ('.') ? path.fromLastOccurrenceOf (".", false, false) : path;
    const auto dial = context.params.dials.find (name);

    if (dial == context.params.dials.end())
        return 1.0;

    const auto d = clampInt (dial->second, 0, 100);
    const auto s = styleRhythmMacro (context.style, name).value_or (50);

    if (d == s)
        return 1.0;

    return juce::jmin (3.0, static_cast<double> (d) / (s == 0 ? 50 : s));
}
} // namespace Service::RhythmGrammar
