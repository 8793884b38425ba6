#pragma once

// Whole generations over the factory melodic styles: a harmony and a drum part as the
// generation driver would pass them, and the measures the tests read from a line.

#include "MelodicTestSupport.h"
#include "Service/Style/StyleLoader.h"

#include <cstring>
#include <set>

namespace melodictest
{
struct FactoryStyle
{
    juce::String id;
    juce::String role;
    juce::var document;
    /** The flavour names, the empty name (no flavour) first. */
    juce::StringArray flavours;
};

inline std::vector<FactoryStyle> factoryMelodicStyles()
{
    auto files = resourcesFolder().getChildFile ("styles/melodic").findChildFiles (juce::File::findFiles, true, "*.style.json");
    files.sort();
    std::vector<FactoryStyle> styles;

    for (auto& file : files)
    {
        FactoryStyle style;
        style.id = file.getFileName().upToFirstOccurrenceOf (".", false, false);
        style.document = juce::JSON::parse (file.loadFileAsString());
        style.role = MG::pipelineRole (style.document);
        style.flavours.add ({});

        for (auto& name : styletest::namesOf (style.document, "flavours"))
            style.flavours.add (name);

        styles.push_back (style);
    }

    return styles;
}

/** The style with a flavour's patch applied, as the catalogue hands it out. */
inline juce::var flavourDocument (const FactoryStyle& style, const juce::String& flavour)
{
    auto* flavours = Utility::findProperty (style.document, "flavours");
    auto* entry = flavours != nullptr ? Utility::findProperty (*flavours, flavour) : nullptr;
    auto* patch = entry != nullptr ? Utility::findProperty (*entry, "patch") : nullptr;
    return patch != nullptr ? Service::StyleLoader::applyPatch (style.document, *patch) : style.document;
}

/** A minor, one chord per bar: Am, F, C, G7. */
inline MG::Harmony aMinorProgression()
{
    MG::Harmony harmony;
    harmony.key = 9;
    const int minor[] = { 0, 2, 3, 5, 7, 8, 10 };
    harmony.scaleSize = 7;

    for (int i = 0; i < 7; ++i)
        harmony.scale[(size_t) i] = (std::uint8_t) minor[i];

    struct Chord
    {
        int root;
        std::vector<int> intervals;
    };

    const Chord chords[] = { { 9, { 0, 3, 7 } }, { 5, { 0, 4, 7 } }, { 0, { 0, 4, 7 } }, { 7, { 0, 4, 7, 10 } } };
    harmony.hasChords = true;

    for (int s = 0; s < MG::maximumSteps; ++s)
    {
        const auto& chord = chords[(s / 16) % 4];
        harmony.chordRoot[(size_t) s] = chord.root;
        harmony.chordTones[(size_t) s].count = (int) chord.intervals.size();

        for (size_t i = 0; i < chord.intervals.size(); ++i)
            harmony.chordTones[(size_t) s].intervals[i] = (std::uint8_t) chord.intervals[i];
    }

    return harmony;
}

/** A four-to-the-floor drum part for the style's rhythm roles: kicks on the beats, snares and
    claps on two and four, hats on the off-beat eighths. */
inline MG::Drums drumsFor (const juce::var& style, int steps)
{
    MG::Drums drums;
    drums.present = true;
    drums.energy.assign ((size_t) steps, 0.0);

    auto* roles = Utility::findProperty (style, "roles");

    if (roles == nullptr || roles->getDynamicObject() == nullptr)
        return drums;

    for (auto& role : roles->getDynamicObject()->getProperties())
    {
        auto* instruments = Utility::findProperty (role.value, "instrument");

        if (instruments == nullptr || ! instruments->isArray())
            continue;

        const auto first = instruments->getArray()->isEmpty() ? juce::String() : instruments->getArray()->getFirst().toString();
        std::vector<bool> hits ((size_t) steps, false);

        for (int s = 0; s < steps; ++s)
        {
            const auto i = s % 16;
            hits[(size_t) s] = first == "BD" ? i % 4 == 0 : (first == "SD" || first == "CP") ? (i == 4 || i == 12) : i % 4 == 2;

            if (hits[(size_t) s])
                drums.energy[(size_t) s] += 100.0 / 127.0;
        }

        drums.hits[role.name.toString()] = hits;
    }

    return drums;
}

struct DrumPart : MG::Drums
{
    bool hitsAnyAt (int s) const
    {
        for (auto& [name, steps] : hits)
            if (s < (int) steps.size() && steps[(size_t) s])
                return true;

        return false;
    }
};

struct Generation
{
    bool ok = false;
    MG::Out out;
    MG::Report report;
    /** The harmony the line follows: the one passed in, with the role's own scale when it names one. */
    MG::Harmony harmony;
    DrumPart drums;
};

inline Generation generateWith (const juce::var& document, const juce::String& role, int steps, std::uint64_t seed,
                                const std::map<juce::String, int>& macros = {}, const juce::String& section = {},
                                const juce::String& flavour = {})
{
    Generation g;
    MG::Params params;
    params.steps = steps;
    params.seed = seed;
    params.role = role;
    params.macros = macros;
    params.section = section;
    params.flavour = flavour;
    g.harmony = aMinorProgression();
    static_cast<MG::Drums&> (g.drums) = drumsFor (document, juce::jlimit (1, 128, steps));
    g.ok = MG::generate (document, params, g.harmony, g.drums, g.out, g.report);

    auto* roles = Utility::findProperty (document, "roles");
    auto* definition = roles != nullptr ? Utility::findProperty (*roles, MG::melodicRoleId (document, role)) : nullptr;

    if (auto* scale = definition != nullptr ? Utility::findProperty (*definition, "scale") : nullptr)
    {
        if (auto* row = MG::findScale (scale->toString()))
        {
            const auto classes = MG::scalePitchClasses (row->entries);
            g.harmony.scaleSize = classes.count;
            g.harmony.scale = classes.classes;
        }
    }

    return g;
}

inline bool inHarmonyScale (const MG::Harmony& harmony, int pitch)
{
    const auto interval = ((pitch - harmony.key) % 12 + 12) % 12;

    for (int i = 0; i < harmony.scaleSize; ++i)
        if (harmony.scale[(size_t) i] == interval)
            return true;

    return false;
}

/** Share of the bars after the first whose notes an earlier bar already played: the same onsets
    and ties with the same pitches, or with the same pitches above the chord's root. */
inline double repeatedBarShare (const MG::Line& line, int barSteps, const MG::Harmony& harmony)
{
    if (barSteps <= 0 || (int) line.size() < 2 * barSteps)
        return 0.0;

    std::set<std::vector<int>> seen, seenAboveRoot;
    int bars = 0, repeated = 0;

    for (int start = 0; start + barSteps <= (int) line.size(); start += barSteps)
    {
        std::vector<int> signature, aboveRoot;

        for (int s = start; s < start + barSteps; ++s)
        {
            const auto& step = line[(size_t) s];
            const auto interval = ((step.pitch - harmony.chordRoot[(size_t) juce::jmin (s, 127)]) % 12 + 12) % 12;
            signature.push_back (step.on ? (step.tie ? 1000 : 0) + step.pitch : -1);
            aboveRoot.push_back (step.on ? (step.tie ? 1000 : 0) + interval : -1);
        }

        if (start > 0)
        {
            ++bars;
            repeated += seen.count (signature) > 0 || seenAboveRoot.count (aboveRoot) > 0 ? 1 : 0;
        }

        seen.insert (signature);
        seenAboveRoot.insert (aboveRoot);
    }

    return bars > 0 ? (double) repeated / bars : 0.0;
}

/** Equal field by field, the timing offsets bit for bit. */
inline bool sameBytes (const MG::Line& x, const MG::Line& y)
{
    if (x.size() != y.size())
        return false;

    for (size_t i = 0; i < x.size(); ++i)
        if (! (x[i] == y[i]) || std::memcmp (&x[i].microMs, &y[i].microMs, sizeof (double)) != 0
            || std::memcmp (&x[i].microWrittenMs, &y[i].microWrittenMs, sizeof (double)) != 0)
            return false;

    return true;
}
} // namespace melodictest
