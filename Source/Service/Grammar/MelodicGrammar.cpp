#include "Service/Grammar/MelodicGrammarDetail.h"

namespace Service::MelodicGrammar
{
using namespace detail;

// Rows of twelve entries; a scale of fewer notes continues into the next octave, and
// scalePitchClasses folds every row back to its distinct pitch classes.
const std::array<ScaleRow, 38> scaleTable { {
    ScaleRow { "Chromatic", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
    ScaleRow { "Major", { 0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19 } },
    ScaleRow { "Minor", { 0, 2, 3, 5, 7, 8, 10, 12, 14, 15, 17, 19 } },
    ScaleRow { "Minor Harmonic", { 0, 2, 3, 5, 7, 8, 11, 12, 14, 15, 17, 19 } },
    ScaleRow { "Melodic Minor (Ascending)", { 0, 2, 3, 5, 7, 9, 11, 12, 14, 15, 17, 19 } },
    ScaleRow { "Melodic Minor (Descending)", { 0, 2, 3, 5, 7, 8, 10, 12, 14, 15, 17, 19 } },
    ScaleRow { "Major Harmonic", { 0, 2, 4, 5, 7, 8, 11, 12, 14, 16, 17, 19 } },
    ScaleRow { "Dorian", { 0, 2, 3, 5, 7, 9, 10, 12, 14, 15, 17, 19 } },
    ScaleRow { "Dorian #4", { 0, 2, 3, 6, 7, 9, 10, 12, 14, 15, 18, 19 } },
    ScaleRow { "Phrygian", { 0, 1, 3, 5, 7, 8, 10, 12, 13, 15, 17, 19 } },
    ScaleRow { "Phrygian Dominant", { 0, 1, 4, 5, 7, 8, 10, 12, 13, 16, 17, 19 } },
    ScaleRow { "Lydian", { 0, 2, 4, 6, 7, 9, 11, 12, 14, 16, 18, 19 } },
    ScaleRow { "Lydian Augmented", { 0, 2, 4, 6, 8, 9, 11, 12, 14, 16, 18, 20 } },
    ScaleRow { "Lydian Dominant", { 0, 2, 4, 6, 7, 9, 10, 12, 14, 16, 18, 19 } },
    ScaleRow { "Mixolydian", { 0, 2, 4, 5, 7, 9, 10, 12, 14, 16, 17, 19 } },
    ScaleRow { "Locrian", { 0, 1, 3, 5, 6, 8, 10, 12, 13, 15, 17, 18 } },
    ScaleRow { "Locrian Super", { 0, 1, 3, 4, 6, 8, 10, 12, 13, 15, 16, 18 } },
    ScaleRow { "Major Pentatonic", { 0, 2, 4, 7, 9, 12, 14, 16, 19, 21, 24, 26 } },
    ScaleRow { "Minor Pentatonic", { 0, 3, 5, 7, 10, 12, 15, 17, 19, 22, 24, 27 } },
    ScaleRow { "Minor Blues", { 0, 3, 5, 6, 7, 10, 12, 15, 17, 18, 19, 22 } },
    ScaleRow { "Minor Hungarian", { 0, 2, 3, 6, 7, 8, 11, 12, 14, 15, 18, 19 } },
    ScaleRow { "Whole Tone", { 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22 } },
    ScaleRow { "Half-Whole Diminished", { 0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16 } },
    ScaleRow { "Whole-Half Diminished", { 0, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17 } },
    ScaleRow { "8-Tone Spanish", { 0, 1, 3, 4, 5, 6, 8, 10, 12, 13, 15, 16 } },
    ScaleRow { "Bhairav", { 0, 1, 4, 5, 7, 8, 11, 12, 13, 16, 17, 19 } },
    ScaleRow { "Hirajoshi", { 0, 2, 3, 7, 8, 12, 14, 15, 19, 20, 24, 26 } },
    ScaleRow { "Insen", { 0, 1, 5, 7, 10, 12, 13, 17, 19, 22, 24, 25 } },
    ScaleRow { "Iwato", { 0, 1, 5, 6, 10, 12, 13, 17, 18, 22, 24, 25 } },
    ScaleRow { "Kumoi", { 0, 2, 3, 7, 9, 12, 14, 15, 19, 21, 24, 26 } },
    ScaleRow { "Pelog Selisir", { 0, 1, 3, 7, 8, 12, 13, 15, 19, 20, 24, 25 } },
    ScaleRow { "Pelog Tembung", { 0, 1, 5, 7, 8, 12, 13, 17, 19, 20, 24, 25 } },
    ScaleRow { "Messiaen 3", { 0, 2, 3, 4, 6, 7, 8, 10, 11, 12, 14, 15 } },
    ScaleRow { "Messiaen 4", { 0, 1, 2, 5, 6, 7, 8, 11, 12, 13, 14, 17 } },
    ScaleRow { "Messiaen 5", { 0, 1, 5, 6, 7, 11, 12, 13, 17, 18, 19, 23 } },
    ScaleRow { "Messiaen 6", { 0, 2, 4, 5, 6, 8, 10, 11, 12, 14, 16, 17 } },
    ScaleRow { "Messiaen 7", { 0, 1, 2, 3, 5, 6, 7, 8, 9, 11, 12, 13 } },
    ScaleRow { "Custom / External Chords", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
} };

Context::Context (const juce::var& styleDocument, const Params& request, const Harmony& harmonyToFollow, const Drums& drumPart,
                  Report& reportToFill)
    : style (styleDocument), params (request), harmony (harmonyToFollow), drums (drumPart), report (reportToFill)
{
    params.steps = juce::jlimit (1, maximumSteps, params.steps);

    if (auto* r = prop (style, "rules"))
        rules = r->clone();

    if (auto* r = prop (style, "roles"))
        roles = r->clone();

    velocityAt.fill (1.0);
}

PitchClasses scalePitchClasses (const std::array<int, 12>& row)
{
    std::array<bool, 12> present {};

    for (auto entry : row)
        present[(size_t) mod12 (entry)] = true;

    PitchClasses result;

    for (int pc = 0; pc < 12; ++pc)
        if (present[(size_t) pc])
            result.classes[(size_t) result.count++] = (std::uint8_t) pc;

    return result;
}

const ScaleRow* findScale (const juce::String& name)
{
    for (auto& row : scaleTable)
        if (name == row.name)
            return &row;

    return nullptr;
}

juce::String melodicRoleId (const juce::var& style, const juce::String& role)
{
    const auto textOf = [] (const juce::var& object, const char* key)
    {
        auto* value = prop (object, key);
        return value != nullptr && value->isString() ? value->toString() : juce::String();
    };

    if (auto* roles = members (prop (style, "roles")))
        for (auto& entry : *roles)
            if (isObject (entry.value) && textOf (entry.value, "sequencer") == "melodic" && textOf (entry.value, "role") == role)
                return entry.name.toString();

    return {};
}

bool hasPipeline (const juce::var& style, const juce::String& role)
{
    auto* entry = prop (style, "entry");
    auto* rules = prop (style, "rules");
    auto* pipelineName = entry != nullptr ? prop (*entry, role) : nullptr;

    if (pipelineName == nullptr || rules == nullptr || melodicRoleId (style, role).isEmpty())
        return false;

    auto* pipeline = prop (*rules, pipelineName->toString());
    auto* stages = pipeline != nullptr ? elementsAt (*pipeline, "stages") : nullptr;
    return stages != nullptr && ! stages->isEmpty();
}

juce::String pipelineRole (const juce::var& style)
{
    for (auto* role : { "bass", "lead" })
        if (hasPipeline (style, role))
            return role;

    return {};
}

int macro (const Context& context, const juce::String& name)
{
    const auto key = name.containsChar ('.') ? name.fromLastOccurrenceOf (".", false, false) : name;

    if (const auto found = context.stateMacros.find (key); found != context.stateMacros.end())
        return clampInt (found->second, 0, 100);

    if (const auto found = context.params.macros.find (key); found != context.params.macros.end())
        return clampInt (found->second, 0, 100);

    if (auto* macros = prop (context.style, "macros"))
        if (auto* melodic = prop (*macros, "melodic"))
            if (auto* value = prop (*melodic, key))
                return clampInt (truncInt (numberOr (*value, 50.0)), 0, 100);

    return 50;
}

void applyForm (Context& context)
{
    juce::String note;
    const auto state = RhythmGrammar::stateForSection (context.style, context.params.section, context.params.seed, &note);

    if (note.isNotEmpty())
        context.report.draws.add (note);

    if (state.isEmpty())
        return;

    auto* entry = prop (context.style, "entry");
    auto* formName = entry != nullptr ? prop (*entry, "form") : nullptr;
    auto* form = formName != nullptr ? prop (context.rules, formName->toString()) : nullptr;
    auto* states = form != nullptr ? prop (*form, "states") : nullptr;
    auto* object = states != nullptr ? prop (*states, state) : nullptr;

    if (! isObject (object))
        return;

    context.formState = *object;
    context.report.section = state;
    context.stateMacros = RhythmGrammar::stateMacros (context.style, state);
}

double drawUnit (std::uint64_t seed, int stream, int salt, int a, int b) noexcept
{
    const auto key = static_cast<std::int32_t> (static_cast<std::uint32_t> (stream) * 10007u + static_cast<std::uint32_t> (salt));
    return RhythmGrammar::unitHash (seed, key, a, b);
}

const std::vector<bool>* drumHits (const Context& context, const juce::String& name)
{
    const auto& hits = context.drums.hits;

    if (const auto found = hits.find (name); found != hits.end())
        return &found->second;

    if (name.containsChar ('.'))
        if (const auto found = hits.find (name.upToFirstOccurrenceOf (".", false, false)); found != hits.end())
            return &found->second;

    return nullptr;
}

double drumCoincidence (const Context& context, const juce::String& name)
{
    auto* hits = drumHits (context, name);
    int attacks = 0, onHits = 0;

    for (int s = 0; s < lineSteps (context); ++s)
    {
        if (! isAttack (context.line[(size_t) s]))
            continue;

        ++attacks;
        onHits += hitAt (hits, s) ? 1 : 0;
    }

    return attacks > 0 ? static_cast<double> (onHits) / attacks : 0.0;
}

namespace
{
/** The pitch class of the chord's third at a step, or -1 when the chord or the scale gives none. */
int thirdAt (const Harmony& harmony, int step)
{
    const auto root = chordRootAt (harmony, step);
    const auto& chord = harmony.chordTones[(size_t) juce::jlimit (0, maximumSteps - 1, step)];

    if (harmony.hasChords && chord.count > 0)
    {
        for (int i = 0; i < juce::jmin (chord.count, (int) chord.intervals.size()); ++i)
            if (const int d = chord.intervals[(size_t) i]; d == 3 || d == 4)
                return mod12 (root + d);

        return -1;
    }

    const auto n = scaleSizeOf (harmony);
    const auto f = n >= 3 ? scaleIndexOf (harmony, mod12 (root - keyOf (harmony))) : -1;

    if (f < 0)
        return -1;

    auto t = harmony.scale[(size_t) ((f + 2) % n)] + 12 * ((f + 2) / n) - harmony.scale[(size_t) f];

    if (t < 1)
        t += 12;

    return mod12 (root + t);
}
} // namespace

double thirdShare (const Context& context)
{
    int pitched = 0, thirds = 0;

    for (int s = 0; s < lineSteps (context); ++s)
    {
        const auto& step = context.line[(size_t) s];

        if (! isPitchedAttack (step))
            continue;

        ++pitched;
        const auto third = thirdAt (context.harmony, s);
        thirds += third >= 0 && mod12 (step.pitch) == third ? 1 : 0;
    }

    return pitched > 0 ? static_cast<double> (thirds) / pitched : 0.0;
}

bool hasKey (const juce::var& object, const juce::String& key)
{
    return isObject (object) && key.isNotEmpty() && prop (object, key) != nullptr;
}

juce::String stringOption (const juce::var& value, const juce::String& name, const juce::String& fallback)
{
    auto* member = prop (value, name);
    return member != nullptr && member->isString() ? member->toString() : fallback;
}
} // namespace Service::MelodicGrammar
