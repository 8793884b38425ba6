#include "Service/Style/StyleLoader.h"

#include "Utility/JsonProperty.h"
#include "Utility/ParameterLayout.h"

#include <cmath>

namespace Service
{
namespace
{
using Block = StyleLoader::ChordBlock;



const char* const intervalNames[12] = { "unison", "minorSecond", "majorSecond", "minorThird", "majorThird", "fourth",
                                        "tritone", "fifth", "minorSixth", "majorSixth", "minorSeventh", "majorSeventh" };

const char* const chordMacroNames[7] = { "richness", "sparseness", "suspension", "flow", "smoothness", "surprise", "natural" };

struct BakedRow
{
    const char* name;
    int scale;
    double macros[7];
    double roleWalk[3][3];
    double gate;
    double thresholds[3];
    double density[8][2]; // addSeventh, addNinth, addUpper, suspend, dropFifth, thinTop, openThird, dropThird
    double sus2;
    double voiceLeading[4];
    double degrees[12];
};

// The twelve genres that every load starts from.
const BakedRow bakedRows[StyleLoader::bakedGenreCount] = {
    { "Psy", 9, { 0.15, 0.35, 0.55, 0.1, 0.6, 0.05, 0.7 },
      { { 0.35, 0.5, 0.15 }, { 0.8, 0.1, 0.1 }, { 0.8, 0.15, 0.05 } }, 0.1, { 0, 0, 1 },
      { { -0.3, 1.3 }, { -0.5, 1.3 }, { -1, 1.4 }, { 0.2, 0.7 }, { 0, 0.3 }, { 0, 0.4 }, { 0, 0.3 }, { 0.3, 0.7 } }, 0.35,
      { 1, 6, 12, 0.5 }, { 4, 3, 1, 0.2, 1, 0.7, 1, 0, 0.3, 1, 1.5, 1 } },
    { "Psybient", 7, { 0.7, 0.2, 0.45, 0.15, 0.85, 0.15, 0.8 },
      { { 0.4, 0.4, 0.2 }, { 0.55, 0.2, 0.25 }, { 0.6, 0.3, 0.1 } }, 0.15, { 0, 0, 0.7 },
      { { 0.3, 1.1 }, { -0.2, 1.4 }, { -0.7, 1.4 }, { 0.1, 0.8 }, { 0.1, 0.7 }, { 0, 0.4 }, { 0.15, 0.65 }, { 0, 0.5 } }, 0.75,
      { 4, 1, 6, 0.9 }, { 3, 1, 0.8, 1.2, 1, 2, 1, 0.5, 1, 0, 1.5, 1 } },
    { "Pop", 1, { 0.25, 0.1, 0.1, 0.55, 0.5, 0.3, 0.6 },
      { { 0.15, 0.45, 0.4 }, { 0.45, 0.1, 0.45 }, { 0.6, 0.3, 0.1 } }, 0.8, { 0.25, 0.25, 0.5 },
      { { -0.2, 1.2 }, { -0.1, 1 }, { -1, 1.4 }, { 0, 0.8 }, { 0, 0.8 }, { 0, 0.5 }, { 0, 0.6 }, { 0, 0 } }, 0.6,
      { 2.5, 3, 8, 0.6 }, { 3, 1, 0.6, 1, 0.3, 3, 1, 3, 1, 2.5, 1, 0 } },
    { "Classical", 3, { 0.25, 0.05, 0.15, 0.65, 0.75, 0.35, 0.7 },
      { { 0.1, 0.55, 0.35 }, { 0.2, 0.1, 0.7 }, { 0.85, 0.05, 0.1 } }, 0.6, { 0.8, 0.8, 1 },
      { { -0.2, 1.4 }, { -0.8, 1.6 }, { -1.2, 1.6 }, { 0.05, 0.75 }, { 0, 0.5 }, { 0, 0.4 }, { 0.1, 0.5 }, { 0, 0 } }, 0.15,
      { 2, 2.5, 8, 0.7 }, { 3, 1, 1, 0, 1, 3, 1, 3, 1, 1, 1, 1 } },
    { "House", 7, { 0.55, 0.15, 0.15, 0.25, 0.75, 0.1, 0.65 },
      { { 0.2, 0.5, 0.3 }, { 0.7, 0.1, 0.2 }, { 0.7, 0.2, 0.1 } }, 0.3, { 0.3, 0.5, 0.8 },
      { { 0.4, 1.1 }, { -0.2, 1.4 }, { -0.9, 1.5 }, { 0, 0.8 }, { 0.3, 0.6 }, { 0, 0.4 }, { 0, 0.4 }, { 0, 0 } }, 0.7,
      { 3, 2, 10, 0.7 }, { 3, 1, 1.2, 0.7, 1, 3, 1, 1, 1, 0, 1.5, 1 } },
    { "Trance", 2, { 0.1, 0.2, 0.2, 0.1, 0.75, 0.05, 0.75 },
      { { 0.15, 0.5, 0.35 }, { 0.4, 0.05, 0.55 }, { 0.55, 0.4, 0.05 } }, 0.1, { 0, 0, 1 },
      { { -0.3, 1.3 }, { 0.1, 0.9 }, { -1, 1.4 }, { 0.1, 0.7 }, { 0, 0.3 }, { 0, 0.4 }, { 0, 0.4 }, { 0.1, 0.7 } }, 0.7,
      { 3.5, 1.5, 8, 0.8 }, { 3, 1, 0, 1.5, 1, 1.2, 1, 0.3, 3, 1, 3, 1 } },
    { "Ambient", 11, { 0.75, 0.1, 0.35, 0.15, 0.9, 0.1, 0.8 },
      { { 0.4, 0.35, 0.25 }, { 0.5, 0.2, 0.3 }, { 0.5, 0.3, 0.2 } }, 0.2, { 0.1, 0.1, 1 },
      { { 0.3, 1.1 }, { -0.2, 1.4 }, { -0.6, 1.4 }, { 0.1, 0.8 }, { 0.1, 0.7 }, { 0, 0.4 }, { 0.2, 0.6 }, { 0, 0 } }, 0.8,
      { 4, 1, 6, 0.9 }, { 2.5, 1, 1.5, 1, 0.8, 1, 0.2, 1, 1, 1.2, 1, 0.3 } },
    { "Jazz", 1, { 0.85, 0.1, 0.1, 0.7, 0.7, 0.45, 0.4 },
      { { 0.15, 0.6, 0.25 }, { 0.15, 0.1, 0.75 }, { 0.7, 0.2, 0.1 } }, 0.7, { 0.45, 0.85, 1 },
      { { 0.5, 1 }, { -0.4, 1.6 }, { -1, 1.5 }, { 0, 0.8 }, { 0.25, 0.65 }, { 0, 0.5 }, { 0, 0.6 }, { 0, 0 } }, 0.3,
      { 3, 2, 8, 0.7 }, { 2, 1, 1.5, 1, 0.6, 1, 1, 2.5, 1, 1, 1, 0.25 } },
    { "Lofi", 7, { 0.7, 0.2, 0.15, 0.3, 0.8, 0.2, 0.6 },
      { { 0.25, 0.45, 0.3 }, { 0.35, 0.1, 0.55 }, { 0.75, 0.15, 0.1 } }, 0.5, { 0.35, 0.6, 0.8 },
      { { 0.5, 1 }, { -0.2, 1.4 }, { -0.8, 1.4 }, { 0, 0.8 }, { 0.25, 0.65 }, { 0, 0.5 }, { 0.1, 0.5 }, { 0, 0 } }, 0.6,
      { 3, 1.5, 8, 0.8 }, { 3, 1, 2, 1.2, 1, 2, 1, 1.5, 1, 0, 1.5, 1 } },
    { "Funk", 14, { 0.55, 0.25, 0.15, 0.4, 0.45, 0.2, 0.55 },
      { { 0.3, 0.5, 0.2 }, { 0.7, 0.1, 0.2 }, { 0.8, 0.1, 0.1 } }, 0.35, { 0.2, 0.4, 1 },
      { { 0.3, 1.2 }, { -0.3, 1.5 }, { -0.5, 1 }, { 0, 0.8 }, { 0.2, 0.7 }, { 0, 0.5 }, { 0, 0.6 }, { 0, 0 } }, 0.2,
      { 3, 2, 10, 0.7 }, { 3, 1, 0.5, 1, 0.15, 3, 1, 1, 1, 0.5, 2, 1 } },
    { "Folk", 1, { 0.05, 0.1, 0.05, 0.6, 0.5, 0.05, 0.9 },
      { { 0.1, 0.45, 0.45 }, { 0.4, 0.05, 0.55 }, { 0.85, 0.1, 0.05 } }, 0.1, { 0.7, 0.7, 1 },
      { { -0.3, 1.5 }, { -0.8, 1.6 }, { -1.2, 1.6 }, { 0, 0.8 }, { 0, 0.6 }, { 0, 0.4 }, { 0.05, 0.55 }, { 0, 0 } }, 0.3,
      { 1.5, 6, 8, 0.4 }, { 3, 1, 0.3, 1, 0.1, 3, 1, 3, 1, 0.5, 1, 0 } },
    { "Cinematic", 2, { 0.4, 0.15, 0.2, 0.25, 0.8, 0.3, 0.7 },
      { { 0.2, 0.5, 0.3 }, { 0.45, 0.1, 0.45 }, { 0.7, 0.25, 0.05 } }, 0.6, { 0.6, 0.6, 1 },
      { { -0.3, 1.3 }, { -0.1, 1.1 }, { -1, 1.4 }, { 0.1, 0.7 }, { 0, 0.4 }, { 0, 0.3 }, { 0.3, 0.6 }, { 0.1, 0.5 } }, 0.7,
      { 3.5, 2, 6, 0.85 }, { 3, 1, 0.2, 1.5, 1, 2, 1, 0.8, 3, 1, 1.5, 1 } },
};

StyleLoader::DensityPair* densityField (Block& block, int index)
{
    StyleLoader::DensityPair* fields[8] = { &block.addSeventh, &block.addNinth, &block.addUpper, &block.suspend,
                                            &block.dropFifth, &block.thinTop, &block.openThird, &block.dropThird };
    return fields[index];
}

double* macroField (Block& block, int index)
{
    double* fields[7] = { &block.richness, &block.sparseness, &block.suspension, &block.flow,
                          &block.smoothness, &block.surprise, &block.natural };
    return fields[index];
}

Block makeBakedBlock (const BakedRow& row)
{
    Block block;
    block.scaleIndex = row.scale;

    for (int i = 0; i < 7; ++i)
        *macroField (block, i) = row.macros[i];

    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            block.roleWalk[r][c] = row.roleWalk[r][c];

    block.substitutionGate = row.gate;

    for (int i = 0; i < 3; ++i)
        block.substitutionThresholds[i] = row.thresholds[i];

    for (int i = 0; i < 8; ++i)
        *densityField (block, i) = { row.density[i][0], row.density[i][1] };

    block.sus2Preference = row.sus2;
    block.topTravel = row.voiceLeading[0];
    block.inversionPull = row.voiceLeading[1];
    block.octavePull = row.voiceLeading[2];
    block.naturalFloor = row.voiceLeading[3];

    for (int i = 0; i < 12; ++i)
        block.degreeWeights[i] = row.degrees[i];

    return block;
}

double round3 (double x)
{
    return std::round (x * 1000.0) / 1000.0;
}

/** Two numbers are the same unless one is strictly less or greater than the other. */
bool sameDouble (double a, double b)
{
    return ! (a < b) && ! (a > b);
}

int scaleIndexOf (const juce::String& name)
{
    const auto& names = ostrel::scaleNames();
    for (int i = 0; i < names.size(); ++i)
        if (name == names[i])
            return i;

    return -1;
}

const juce::var* member (const juce::var& object, const juce::String& name)
{
    return Utility::findProperty (object, name);
}

/** w × 100 rounded half away from zero, when that integer / 100 is within 1e-9 of w. */
std::optional<int> wholePercent (double w)
{
    const auto p = std::round (w * 100.0);

    if (std::abs (p / 100.0 - w) > 1e-9 || std::abs (p) > 1.0e9)
        return std::nullopt;

    return (int) p;
}
} // namespace

//==============================================================================
const StyleLoader::ChordBlock& StyleLoader::bakedBlock (int genre)
{
    static const std::vector<ChordBlock> blocks = []
    {
        std::vector<ChordBlock> result;

        for (auto& row : bakedRows)
            result.push_back (makeBakedBlock (row));

        return result;
    }();

    return blocks[(size_t) juce::jlimit (0, bakedGenreCount - 1, genre)];
}

const juce::StringArray& StyleLoader::genreNames()
{
    static const juce::StringArray names = []
    {
        juce::StringArray result;

        for (auto& row : bakedRows)
            result.add (row.name);

        return result;
    }();

    return names;
}

bool StyleLoader::sameNumbers (const ChordBlock& a, const ChordBlock& b)
{
    if (a.scaleIndex != b.scaleIndex)
        return false;

    if ((a.genreName == nullptr) != (b.genreName == nullptr)
        || (a.genreName != nullptr && juce::String (juce::CharPointer_UTF8 (a.genreName)) != juce::String (juce::CharPointer_UTF8 (b.genreName))))
        return false;

    auto ca = a, cb = b;
    std::vector<double> x, y;

    const auto collect = [] (ChordBlock& block, std::vector<double>& out)
    {
        for (int i = 0; i < 7; ++i)
            out.push_back (*macroField (block, i));

        for (auto& row : block.roleWalk)
            for (auto v : row)
                out.push_back (v);

        out.push_back (block.substitutionGate);

        for (auto v : block.substitutionThresholds)
            out.push_back (v);

        for (int i = 0; i < 8; ++i)
        {
            out.push_back (densityField (block, i)->base);
            out.push_back (densityField (block, i)->span);
        }

        out.push_back (block.sus2Preference);
        out.push_back (block.topTravel);
        out.push_back (block.inversionPull);
        out.push_back (block.octavePull);
        out.push_back (block.naturalFloor);

        for (auto v : block.degreeWeights)
            out.push_back (v);
    };

    collect (ca, x);
    collect (cb, y);

    for (size_t i = 0; i < x.size(); ++i)
        if (! sameDouble (x[i], y[i]))
            return false;

    return true;
}

void StyleLoader::resetToBakedTable()
{
    const juce::ScopedWriteLock sl (lock);
    ++revision;

    chordGenres.resize ((size_t) bakedGenreCount);

    for (int i = 0; i < bakedGenreCount; ++i)
    {
        auto& row = chordGenres[(size_t) i];
        row = ChordGenre();
        row.block = bakedBlock (i);
        row.name = bakedRows[i].name;
        row.label = row.name;
        row.genreIndex = i;
        row.block.genreName = row.name.toRawUTF8();
    }

    styles.clear();
    status = "baked style table (" + juce::String (bakedGenreCount) + " chord genres)";
}

StyleLoader::ChordGenreInfo StyleLoader::chordGenre (int n) const
{
    const juce::ScopedReadLock sl (lock);
    ChordGenreInfo info;

    if (chordGenres.empty())
        return info;

    info = chordGenres[(size_t) juce::jlimit (0, (int) chordGenres.size() - 1, n)];
    return info;
}

//==============================================================================
std::optional<double> StyleLoader::readNumber (const juce::var& object, const juce::String& name)
{
    if (auto* value = member (object, name); value != nullptr && Utility::isNumber (*value))
        return static_cast<double> (*value);

    return std::nullopt;
}

std::optional<double> StyleLoader::readWeight (const juce::var& object, const juce::String& name)
{
    if (auto direct = readNumber (object, name))
        return direct;

    if (auto* value = member (object, name))
        return readNumber (*value, "w");

    return std::nullopt;
}

std::optional<StyleLoader::DensityPair> StyleLoader::findDensityBias (const juce::var& rules, const juce::String& optionName)
{
    auto* object = rules.getDynamicObject();

    if (object == nullptr)
        return std::nullopt;

    const auto wantedField = "options." + optionName + ".w";

    for (auto& rule : object->getProperties())
    {
        auto* kind = member (rule.value, "kind");
        auto* targets = member (rule.value, "targets");

        if (kind == nullptr || kind->toString() != "bias" || targets == nullptr || ! targets->isArray())
            continue;

        for (auto& target : *targets->getArray())
        {
            auto* ruleName = member (target, "rule");
            auto* field = member (target, "field");
            auto* mode = member (target, "mode");
            auto* map = member (target, "map");

            if (ruleName == nullptr || field == nullptr || mode == nullptr || map == nullptr)
                continue;

            if (ruleName->toString() == "chord.density" && field->toString() == wantedField
                && mode->toString() == "set" && map->isArray() && map->size() == 2)
            {
                const auto lo = static_cast<double> ((*map)[0]);
                const auto hi = static_cast<double> ((*map)[1]);
                return DensityPair { round3 (lo), round3 (hi - lo) };
            }
        }
    }

    return std::nullopt;
}

juce::String StyleLoader::compileChordStyle (const juce::var& effective, ChordBlock& out, juce::String& genreName)
{
    if (effective.getDynamicObject() == nullptr)
        return "not a JSON object";

    auto* spec = member (effective, "spec");

    if (spec == nullptr || spec->toString() != "ostrel-style/1")
        return "spec is not ostrel-style/1";

    juce::String genre = "Pop";

    if (auto* meta = member (effective, "meta"))
        if (auto* trained = member (*meta, "trained"))
            if (auto* chord = member (*trained, "chord"); chord != nullptr && chord->toString().isNotEmpty())
                genre = chord->toString();

    ChordBlock block;
    auto* macros = member (effective, "macros");
    auto* chordMacros = macros != nullptr ? member (*macros, "chord") : nullptr;

    if (chordMacros == nullptr)
        return "macros.chord is missing";

    for (int i = 0; i < 7; ++i)
    {
        const auto value = readNumber (*chordMacros, chordMacroNames[i]);

        if (! value || *value < 0 || *value > 100 || *value != std::floor (*value))
            return "macros.chord." + juce::String (chordMacroNames[i]) + " must be an integer 0..100";

        *macroField (block, i) = *value / 100.0;
    }

    auto* scale = member (*chordMacros, "scale");

    if (scale == nullptr)
        return "macros.chord.scale is missing";

    block.scaleIndex = scaleIndexOf (scale->toString());

    if (block.scaleIndex < 0)
        return "macros.chord.scale '" + scale->toString() + "' is not a Ostrel scale name";

    auto* rules = member (effective, "rules");

    if (rules == nullptr)
        return "rules is missing";

    auto* roleWalk = member (*rules, "chord.roleWalk");
    auto* table = roleWalk != nullptr ? member (*roleWalk, "table") : nullptr;

    if (table == nullptr)
        return "rules.chord.roleWalk.table is missing";

    for (int r = 0; r < 3; ++r)
    {
        const juce::String rowName (r);
        auto* row = member (*table, rowName);

        if (row == nullptr || ! row->isArray() || row->size() % 2 != 0)
            return "rules.chord.roleWalk.table row " + rowName + " is malformed";

        double sums[3] = { 0, 0, 0 };

        for (int i = 0; i < row->size(); i += 2)
        {
            const auto role = static_cast<int> ((*row)[i]);
            const auto weight = static_cast<double> ((*row)[i + 1]);

            if (role < 0 || role > 2 || weight < 0 || ! std::isfinite (weight))
                return "rules.chord.roleWalk.table row " + rowName + " has a bad entry";

            sums[role] += weight;
        }

        if (std::abs (sums[0] + sums[1] + sums[2] - 1.0) > 1e-9)
            return "rules.chord.roleWalk.table row " + rowName + " does not sum to 1";

        for (int c = 0; c < 3; ++c)
            block.roleWalk[r][c] = round3 (sums[c]);
    }

    auto* substitution = member (*rules, "chord.substitution");

    if (substitution == nullptr)
        return "rules.chord.substitution is missing";

    auto* options = member (*substitution, "options");

    if (options == nullptr)
        return "rules.chord.substitution.options is missing";

    auto* gate = member (*substitution, "p");

    if (gate == nullptr)
        return "rules.chord.substitution.p is missing";

    if (! Utility::isNumber (*gate))
        return "rules.chord.substitution.p must be a number (the substitution gate, 0..1)";

    block.substitutionGate = round3 (static_cast<double> (*gate));

    const auto secondary = readWeight (*options, "secondaryDominant");
    const auto tritone = readWeight (*options, "tritoneSub");
    const auto modal = readWeight (*options, "modalInterchange");

    if (! secondary || ! tritone || ! modal)
        return "rules.chord.substitution.options needs secondaryDominant, tritoneSub and modalInterchange";

    double borrow = 0;

    if (member (*options, "borrowParallel") != nullptr)
    {
        const auto weight = readWeight (*options, "borrowParallel");

        if (! weight)
            return "rules.chord.substitution.options.borrowParallel needs a weight";

        borrow = *weight;
    }

    const auto s = wholePercent (*secondary), t = wholePercent (*tritone), m = wholePercent (*modal), b = wholePercent (borrow);

    if (! s || ! t || ! m || ! b)
        return "rules.chord.substitution weights must be whole percents";

    const auto total = *s + *t + *m + *b;

    if (total == 0)
        return "rules.chord.substitution weights are all zero";

    block.substitutionThresholds[0] = (double) *s / total;
    block.substitutionThresholds[1] = (double) (*s + *t) / total;
    block.substitutionThresholds[2] = (double) (*s + *t + *m) / total;

    auto* density = member (*rules, "chord.density");
    auto* densityOptions = density != nullptr ? member (*density, "options") : nullptr;

    if (densityOptions == nullptr)
        return "rules.chord.density.options is missing";

    std::optional<double> sus2;

    if (auto* suspendOption = member (*densityOptions, "suspend"))
        if (auto* value = member (*suspendOption, "value"))
            sus2 = readNumber (*value, "sus2Preference");

    if (! sus2)
        return "rules.chord.density.options.suspend.value.sus2Preference is missing";

    block.sus2Preference = round3 (*sus2);

    static const char* const densityNames[7] = { "addSeventh", "addNinth", "addUpper", "suspend",
                                                 "dropFifth", "thinTop", "openThird" };
    DensityPair* densityTargets[7] = { &block.addSeventh, &block.addNinth, &block.addUpper, &block.suspend,
                                       &block.dropFifth, &block.thinTop, &block.openThird };

    for (int i = 0; i < 7; ++i)
    {
        const juce::String name (densityNames[i]);

        if (member (*densityOptions, name) == nullptr)
            return "rules.chord.density.options." + name + " is missing";

        if (auto bias = findDensityBias (*rules, name))
        {
            *densityTargets[i] = *bias;
            continue;
        }

        const auto w = readWeight (*densityOptions, name);

        if (! w)
            return "chord.density.options." + name + " has no w and no bias sets it";

        *densityTargets[i] = { round3 (juce::jlimit (0.0, 1.0, *w)), 0.0 };
    }

    block.dropThird = {};

    if (member (*densityOptions, "dropThird") != nullptr)
        if (auto bias = findDensityBias (*rules, "dropThird"))
            block.dropThird = *bias;

    auto* voiceLeading = member (*rules, "chord.voiceLeading");
    auto* values = voiceLeading != nullptr ? member (*voiceLeading, "values") : nullptr;

    if (values == nullptr)
        return "rules.chord.voiceLeading.values is missing";

    static const char* const leadingNames[4] = { "topTravel", "inversionPull", "octavePull", "naturalFloor" };
    double* leadingTargets[4] = { &block.topTravel, &block.inversionPull, &block.octavePull, &block.naturalFloor };

    for (int i = 0; i < 4; ++i)
    {
        const auto value = readNumber (*values, leadingNames[i]);

        if (! value || *value < 0)
            return "rules.chord.voiceLeading.values." + juce::String (leadingNames[i]) + " is missing or negative";

        *leadingTargets[i] = round3 (*value);
    }

    auto* degreeRule = member (*rules, "chord.degreeWeights");
    auto* degreeValues = degreeRule != nullptr ? member (*degreeRule, "values") : nullptr;

    if (degreeValues == nullptr || degreeValues->getDynamicObject() == nullptr)
        return "rules.chord.degreeWeights.values is missing";

    for (auto& property : degreeValues->getDynamicObject()->getProperties())
    {
        bool known = false;

        for (auto* interval : intervalNames)
            known = known || property.name.toString() == interval;

        if (! known)
            return "rules.chord.degreeWeights.values." + property.name.toString() + " is not an interval name";
    }

    for (int i = 0; i < 12; ++i)
    {
        if (member (*degreeValues, intervalNames[i]) == nullptr)
        {
            block.degreeWeights[i] = 1.0;
            continue;
        }

        const auto value = readNumber (*degreeValues, intervalNames[i]);

        if (! value || *value < 0)
            return "rules.chord.degreeWeights.values." + juce::String (intervalNames[i]) + " must be a number >= 0";

        block.degreeWeights[i] = round3 (*value);
    }

    genreName = genre;
    block.genreName = genreName.toRawUTF8();
    out = block;
    return {};
}

juce::String StyleLoader::describeProblems (const juce::var& document, const juce::String& message)
{
    if (message.isEmpty())
        return message;

    if (message.startsWith ("/macros/"))
    {
        const auto key = message.substring (8).upToFirstOccurrenceOf (":", false, false)
                                .upToFirstOccurrenceOf ("/", false, false).trim();

        if (key.isNotEmpty())
            if (auto* macros = member (document, "macros"); macros != nullptr && macros->getDynamicObject() != nullptr)
                for (auto& family : macros->getDynamicObject()->getProperties())
                    if (family.value.getDynamicObject() != nullptr && member (family.value, key) != nullptr)
                        return message + " (the knob lives at macros." + family.name.toString() + "." + key + ")";

        return message;
    }

    if (message.startsWith ("/rules/") && message.contains ("missing required property 'kind'"))
        return message + " (a rule is written whole, {kind, ...}, at its dotted id: rules.family.name)";

    return message;
}

//==============================================================================
bool StyleLoader::ancestryPatched (const Loaded& entry) const
{
    if (entry.userPatch.getDynamicObject() != nullptr)
        return true;

    juce::StringArray visited { entry.id };
    auto next = entry.extends;

    while (next.isNotEmpty() && ! visited.contains (next))
    {
        visited.add (next);
        const Loaded* base = nullptr;

        for (auto& candidate : styles)
            if (candidate.id == next)
            {
                base = &candidate;
                break;
            }

        if (base == nullptr)
            return false;

        if (base->userPatch.getDynamicObject() != nullptr)
            return true;

        next = base->extends;
    }

    return false;
}

StyleLoader::ChordRowCounts StyleLoader::writeChordRows (std::vector<ChordGenre>& table, juce::StringArray& messages)
{
    ChordRowCounts counts;

    for (auto& entry : styles)
    {
        if (entry.problem.isEmpty() && ! entry.hidden && entry.hasChord)
        {
            ChordBlock block;
            juce::String genre;
            entry.problem = compileChordStyle (entry.effective, block, genre);

            const auto genreIndex = genreNames().indexOf (genre);

            if (entry.problem.isEmpty() && genreIndex < 0)
                entry.problem = "genre '" + genre + "' has no trained partition row; not loaded";

            if (entry.problem.isEmpty())
            {
                ChordGenre* row = nullptr;

                if (entry.user)
                {
                    table.emplace_back();
                    row = &table.back();
                    auto* name = member (entry.effective, "name");
                    row->name = name != nullptr ? name->toString() : genre;
                    ++counts.userRows;
                }
                else
                {
                    row = &table[(size_t) genreIndex];
                    *row = ChordGenre();
                    row->name = genre;
                    ++counts.factoryRows;
                }

                row->block = block;
                row->block.genreName = row->name.toRawUTF8();
                row->id = entry.id;
                row->label = row->name;

                auto* meta = member (entry.effective, "meta");
                auto* description = meta != nullptr ? member (*meta, "description") : nullptr;
                row->description = description != nullptr ? description->toString() : juce::String();

                row->fromStyle = true;
                row->user = entry.user;
                row->genreIndex = genreIndex;
                row->flavour = flavourFor (entry.id);
                row->flavourNames = flavourNames (entry.resolved);
                row->patched = ancestryPatched (entry);

                if (entry.user)
                {
                    row->matchesBaked = false;
                }
                else
                {
                    auto baked = bakedBlock (genreIndex);
                    baked.genreName = genreNames()[genreIndex].toRawUTF8();
                    row->matchesBaked = row->flavour.isEmpty() && sameNumbers (row->block, baked);

                    if (! row->matchesBaked)
                        ++counts.differingRows;
                }

                if (row->patched)
                    ++counts.patchedRows;

                continue;
            }

            messages.add (entry.id + ": " + entry.problem);
            continue;
        }

        if (entry.problem.isNotEmpty())
            messages.add (entry.id + ": " + entry.problem);
    }

    return counts;
}
} // namespace Service
