#include "StyleTestSupport.h"

#include "Utility/JsonProperty.h"

#include <gtest/gtest.h>

#include <set>

using Service::StyleLoader;
using styletest::json;
using styletest::projectStyles;
using styletest::StyleFolders;

namespace
{
const juce::StringArray rhythmDials { "density", "syncopation", "surface", "accent", "looseness", "polymeter", "mutation", "fill" };
const juce::StringArray melodicDials { "density", "syncopation", "range", "motion", "repetition", "surprise", "coupling", "glide" };
const juce::StringArray feelTemplates { "straight", "swung16", "swung8", "shuffle", "tripletGrid", "drunk", "pushed",
                                        "laidBack", "mpcLazy", "unquantised", "machine" };
const juce::StringArray instrumentCodes { "BD", "SD", "CH", "OH", "CP", "RS", "LT", "MT", "HT", "CY", "CB", "CL", "MA",
                                          "LC", "MC", "HC", "EK" };

/** A loader over the project's style files and an empty user folder. */
struct FactoryLoader
{
    FactoryLoader()
        : loader (projectStyles(), folders.user)
    {
        loader.resetToBakedTable();
        loader.reload();
    }

    StyleFolders folders;
    StyleLoader loader;
};

juce::Array<juce::File> factoryFiles (const juce::String& family)
{
    auto files = projectStyles().getChildFile (family).findChildFiles (juce::File::findFiles, true, "*.style.json");
    files.sort();
    return files;
}

const juce::var& at (const juce::var& object, const juce::String& name)
{
    static const juce::var none;
    auto* member = Utility::findProperty (object, name);
    return member != nullptr ? *member : none;
}

const juce::Array<juce::var>& elements (const juce::var& value)
{
    static const juce::Array<juce::var> none;
    return value.isArray() ? *value.getArray() : none;
}

const juce::NamedValueSet& members (const juce::var& value)
{
    static const juce::NamedValueSet none;
    return value.getDynamicObject() != nullptr ? value.getDynamicObject()->getProperties() : none;
}

juce::StringArray texts (const juce::var& array)
{
    juce::StringArray result;

    if (array.isArray())
        for (auto& element : *array.getArray())
            result.add (element.toString());

    return result;
}

/** A dotted path inside a value, as the bias engine walks it. */
const juce::var* resolvePath (const juce::var& value, const juce::String& path)
{
    if (path.isEmpty())
        return &value;

    juce::StringArray tokens;
    tokens.addTokens (path, ".", {});
    const juce::var* current = &value;

    for (auto& token : tokens)
    {
        if (current->isArray())
        {
            if (! token.containsOnly ("0123456789") || token.isEmpty() || token.getIntValue() >= current->size())
                return nullptr;

            current = &current->getArray()->getReference (token.getIntValue());
        }
        else
        {
            current = Utility::findProperty (*current, token);

            if (current == nullptr)
                return nullptr;
        }
    }

    return current;
}

bool isOffBeat (const juce::String& position)
{
    return ! position.trim().containsOnly ("0123456789");
}

/** Why a bias target would leave the object it aims at unchanged; empty when it bends something. */
juce::String whyTargetIsInert (const juce::var& object, const juce::var& target, const juce::String& field)
{
    const auto& weighBy = at (target, "weighBy");

    if (weighBy.isString())
    {
        if (auto* options = resolvePath (object, "options"); options != nullptr && options->getDynamicObject() != nullptr)
        {
            // Scaling every option by the same factor would change nothing: the shares must differ.
            std::set<double> shares;

            for (auto& option : options->getDynamicObject()->getProperties())
            {
                const auto onsets = texts (at (option.value, "onsets"));
                double share = 0;

                if (weighBy.toString() == "density")
                    share = juce::jmin (1.0, onsets.size() / 16.0);
                else if (! onsets.isEmpty())
                    for (auto& onset : onsets)
                        share += isOffBeat (onset) ? 1.0 / onsets.size() : 0.0;

                shares.insert (share);
            }

            return shares.size() > 1 ? juce::String() : "options whose shape does not differ";
        }

        auto* weights = resolvePath (object, "weights");

        if (weighBy.toString() != "syncopation" || weights == nullptr || weights->getDynamicObject() == nullptr)
            return "no options and no weights table";

        bool on = false, off = false;

        for (auto& entry : weights->getDynamicObject()->getProperties())
            if (Utility::isNumber (entry.value))
                (isOffBeat (entry.name.toString()) ? off : on) = true;

        return on && off ? juce::String() : "a weights table without both on- and off-beat positions";
    }

    const auto options = texts (at (target, "options"));

    if (at (target, "options").isArray() && (field.isEmpty() || field == "w" || field == "count"))
    {
        auto* table = resolvePath (object, field == "count" ? "count.options" : "options");

        if (table == nullptr || table->getDynamicObject() == nullptr)
            return "no option table";

        for (auto& name : options)
            if (Utility::findProperty (*table, name) == nullptr)
                return "no option " + name;

        return {};
    }

    auto* value = resolvePath (object, field.isEmpty() ? juce::String ("weights") : field);

    if (value == nullptr)
        return "field " + field + " does not resolve";

    if (Utility::isNumber (*value))
        return {};

    if (value->getDynamicObject() == nullptr)
        return "field " + field + " is neither a number nor a table";

    if (Utility::isNumber (at (*value, "default")))
        return {};

    auto keys = texts (at (target, "positions"));
    keys.addArray (options);

    for (auto& key : keys)
        if (! Utility::isNumber (at (*value, key)))
            return "no number at " + field + "." + key;

    for (auto& entry : value->getDynamicObject()->getProperties())
        if (Utility::isNumber (entry.value) && (keys.isEmpty() || keys.contains (entry.name.toString())))
            return {};

    return "no number to bend in " + field;
}

/** The names of rules that some stage, entry list, form state or option of the document runs. */
juce::StringArray rulesInUse (const juce::var& document)
{
    juce::StringArray used { "groove.feel" };
    const auto& entry = at (document, "entry");
    const auto& rules = at (document, "rules");

    for (auto* name : { "rhythm", "bass", "lead", "chord", "form", "phrase" })
        used.add (at (entry, name).toString());

    for (auto* list : { "biases", "enablers", "constraints", "gates", "fills" })
        used.addArray (texts (at (entry, list)));

    for (auto& rule : members (rules))
    {
        for (auto& stage : elements (at (rule.value, "stages")))
        {
            used.add (at (stage, "draw").toString());
            used.addArray (texts (at (stage, "rules")));
            used.add (at (at (stage, "anchor"), "field").toString());
        }

        for (auto& element : elements (at (rule.value, "multiply")))
            used.add (at (element, "by").toString());

        if (auto* states = at (rule.value, "states").getDynamicObject())
            for (auto& state : states->getProperties())
                used.addArray (texts (at (state.value, "events")));
    }

    used.removeEmptyStrings();
    return used;
}

/** Structural problems of a rhythm or melodic style: names that lead nowhere. */
juce::StringArray structuralProblems (const juce::var& document, const juce::String& family)
{
    juce::StringArray problems;
    const auto& rules = at (document, "rules");
    const auto& roles = at (document, "roles");
    const auto& entry = at (document, "entry");

    const auto needRule = [&] (const juce::String& name, const juce::String& where)
    {
        if (name.isNotEmpty() && Utility::findProperty (rules, name) == nullptr)
            problems.add (where + " names no rule " + name);
    };

    const auto needRole = [&] (const juce::String& name, const juce::String& where)
    {
        if (name.isNotEmpty() && Utility::findProperty (roles, name) == nullptr)
            problems.add (where + " names no role " + name);
    };

    // A field curve may follow a role as well as a rule.
    for (auto& name : rulesInUse (document))
        if (name != "groove.feel" && Utility::findProperty (roles, name) == nullptr)
            needRule (name, "the document");

    juce::StringArray pipelines;

    if (family == "rhythm")
        pipelines.add ("rhythm");
    else
        for (auto* role : { "bass", "lead" })
            if (Utility::findProperty (entry, role) != nullptr)
                pipelines.add (role);

    if (pipelines.isEmpty())
        problems.add ("no pipeline");

    for (auto& pipeline : pipelines)
    {
        const auto& stages = at (at (rules, at (entry, pipeline).toString()), "stages");

        if (! stages.isArray() || stages.size() == 0)
            problems.add ("pipeline " + pipeline + " has no stages");

        for (auto& stage : elements (stages))
        {
            needRole (at (stage, "role").toString(), "a stage");

            for (auto& role : texts (at (stage, "roles")))
                needRole (role, "a stage");

            needRole (at (at (stage, "anchor"), "role").toString(), "an anchor");
        }

        if (family == "melodic")
        {
            bool found = false;

            for (auto& role : members (roles))
                found = found || (at (role.value, "sequencer").toString() == "melodic" && at (role.value, "role").toString() == pipeline);

            if (! found)
                problems.add ("no melodic role for " + pipeline);
        }
    }

    if (auto* feel = Utility::findProperty (rules, "groove.feel"))
        for (auto& option : members (at (*feel, "options")))
            if (! feelTemplates.contains (option.name.toString()))
                problems.add ("feel " + option.name.toString() + " is no template");

    for (auto& role : members (roles))
    {
        if (at (role.value, "sequencer").toString() == "melodic")
            continue;

        const auto codes = texts (at (role.value, "instrument"));

        if (codes.isEmpty())
            problems.add ("role " + role.name.toString() + " has no instrument");

        for (auto& code : codes)
            if (! instrumentCodes.contains (code))
                problems.add ("role " + role.name.toString() + " plays an unknown instrument " + code);
    }

    for (auto& rule : members (rules))
    {
        for (auto& element : elements (at (rule.value, "multiply")))
            needRole (at (element, "whereRole").toString(), rule.name.toString());

        for (auto& role : texts (at (at (rule.value, "exclude"), "roles")))
            needRole (role, rule.name.toString());

        if (at (rule.value, "kind").toString() == "gate" || at (rule.value, "kind").toString() == "constraint")
            for (auto& role : texts (at (rule.value, "roles")))
                needRole (role, rule.name.toString());

        if (auto* states = at (rule.value, "states").getDynamicObject(); states != nullptr && at (rule.value, "kind").toString() == "form")
            for (auto& state : states->getProperties())
                for (auto* key : { "layers", "enterAt" })
                    if (auto* layers = at (state.value, key).getDynamicObject())
                        for (auto& layer : layers->getProperties())
                            needRole (layer.name.toString(), "state " + state.name.toString());

        if (auto* options = at (rule.value, "options").getDynamicObject())
            for (auto& option : options->getProperties())
                for (auto* key : { "role", "removeRole", "follow" })
                    needRole (at (at (option.value, "value"), key).toString(), rule.name.toString() + "." + option.name.toString());
    }

    return problems;
}

/** Dials of the family that no bias bends. */
juce::StringArray dialsWithoutEffect (const juce::var& document, const juce::String& family)
{
    const auto& dials = family == "rhythm" ? rhythmDials : melodicDials;
    const auto used = rulesInUse (document);
    const auto& rules = at (document, "rules");
    juce::StringArray missing;

    for (auto& dial : dials)
    {
        bool bends = false;

        for (auto& biasName : texts (at (at (document, "entry"), "biases")))
        {
            const auto& bias = at (rules, biasName);

            if (at (bias, "kind").toString() != "bias" || at (bias, "macro").toString() != family + "." + dial)
                continue;

            for (auto& target : elements (at (bias, "targets")))
            {
                auto path = at (target, "rule").toString();

                if (path.isEmpty())
                    path = StyleLoader::drawRuleOfStage (document, at (target, "stage").toString());

                juce::String why;

                if (path.startsWith ("roles."))
                {
                    const auto rest = path.fromFirstOccurrenceOf ("roles.", false, false);
                    const auto& role = at (at (document, "roles"), rest.upToFirstOccurrenceOf (".", false, false));
                    auto field = rest.fromFirstOccurrenceOf (".", false, false);
                    const auto own = at (target, "field").toString();
                    field = field.isEmpty() ? own : (own.isEmpty() ? field : field + "." + own);
                    why = role.getDynamicObject() == nullptr ? "no such role" : whyTargetIsInert (role, target, field);
                }
                else if (! used.contains (path))
                {
                    why = "the rule " + path + " is never run";
                }
                else
                {
                    why = whyTargetIsInert (at (rules, path), target, at (target, "field").toString());
                }

                if (! at (target, "map").isArray() || at (target, "map").size() < 2)
                    why = "no map";

                EXPECT_TRUE (why.isEmpty()) << at (document, "id").toString() << " " << biasName << " -> " << path << ": " << why;
                bends = bends || why.isEmpty();
            }
        }

        if (! bends)
            missing.add (dial);
    }

    return missing;
}
} // namespace

TEST (FactoryStyles, TheWholeSetLoadsCleanly)
{
    FactoryLoader factory;
    auto& loader = factory.loader;

    EXPECT_EQ (loader.getStatus(), "12/12 chord genres from " + projectStyles().getChildFile ("chord").getFullPathName());

    const auto rhythm = loader.rhythmStyleIds();
    const auto melodic = loader.melodicStyleIds();
    EXPECT_GE (rhythm.size(), 6);
    EXPECT_GE (melodic.size(), 4);
    EXPECT_TRUE (rhythm.contains ("dub-techno"));
    EXPECT_TRUE (melodic.contains ("acid-303"));

    const juce::ScopedReadLock sl (loader.getLock());

    for (auto& style : loader.getStyles())
    {
        EXPECT_TRUE (style.problem.isEmpty()) << style.id << ": " << style.problem;
        EXPECT_FALSE (style.hidden) << style.id;
        EXPECT_TRUE (at (at (style.document, "meta"), "description").toString().isNotEmpty()) << style.id;
        EXPECT_EQ (loader.originText (style.id), "Ships with Ostrel (Ostrel)") << style.id;
        EXPECT_EQ (style.hasChord, style.kind == "chord") << style.id;
        EXPECT_EQ (style.hasRhythm, style.kind == "rhythm") << style.id;
        EXPECT_EQ (style.hasMelodic, style.kind == "melodic") << style.id;
    }
}

TEST (FactoryStyles, EveryChordStyleReproducesItsBakedRow)
{
    FactoryLoader factory;
    auto& loader = factory.loader;

    const juce::StringArray ids { "psy-chords", "psybient-chords", "pop-chords", "classical-chords", "house-chords",
                                  "trance-chords", "ambient-chords", "jazz-chords", "lofi-chords", "funk-chords",
                                  "folk-chords", "cinematic-chords" };

    {
        const juce::ScopedReadLock sl (loader.getLock());
        const auto& rows = loader.getChordGenres();
        ASSERT_EQ (rows.size(), 12u);

        for (int g = 0; g < 12; ++g)
        {
            const auto& row = rows[(size_t) g];
            EXPECT_EQ (row.id, ids[g]);
            EXPECT_TRUE (row.fromStyle) << row.id;
            EXPECT_TRUE (row.matchesBaked) << row.id;
            EXPECT_FALSE (row.patched) << row.id;
            EXPECT_EQ (row.label, StyleLoader::genreNames()[g]);
            EXPECT_TRUE (row.description.isNotEmpty());

            auto baked = StyleLoader::bakedBlock (g);
            baked.genreName = row.block.genreName;
            EXPECT_TRUE (StyleLoader::sameNumbers (row.block, baked)) << row.id;
        }

        EXPECT_EQ (rows[4].flavourNames, juce::StringArray ({ "deep", "garage" }));
    }

    // A chosen flavour moves the numbers away from the baked row.
    ASSERT_TRUE (loader.setFlavour ("deep-house-chords", "deep").wasOk()) << "a flavour alias selects its style";
    EXPECT_EQ (loader.chordGenre (4).flavour, "deep");
    EXPECT_FALSE (loader.chordGenre (4).matchesBaked);
    EXPECT_TRUE (loader.getStatus().endsWith (", 1 differ from the baked table"));
}

TEST (FactoryStyles, EveryDocumentAndFlavourPassesTheSchema)
{
    FactoryLoader factory;
    auto& loader = factory.loader;

    juce::StringArray ids;
    {
        const juce::ScopedReadLock sl (loader.getLock());
        for (auto& style : loader.getStyles())
            ids.add (style.id);
    }

    ASSERT_EQ (ids.size(), factoryFiles ("chord").size() + factoryFiles ("rhythm").size() + factoryFiles ("melodic").size());

    for (auto& id : ids)
    {
        EXPECT_EQ (loader.validate (loader.document (id)), "") << id;

        for (auto& flavour : StyleLoader::flavourNames (loader.document (id)))
        {
            ASSERT_TRUE (loader.setFlavour (id, flavour).wasOk());
            EXPECT_EQ (loader.validate (loader.document (id)), "") << id << " flavour " << flavour;
            EXPECT_TRUE (loader.flavourDisplayName (id, flavour).isNotEmpty());
        }

        ASSERT_TRUE (loader.setFlavour (id, {}).wasOk());
    }

    EXPECT_TRUE (loader.getStatus().endsWith ("chord"));
}

TEST (FactoryStyles, PipelinesNameOnlyRulesAndRolesThatExist)
{
    for (auto* family : { "rhythm", "melodic" })
    {
        for (auto& file : factoryFiles (family))
        {
            const auto document = Utility::readJsonFile (file, StyleLoader::maximumNestingDepth, StyleLoader::maximumFileBytes);
            ASSERT_TRUE (document.isObject()) << file.getFileName();
            EXPECT_EQ (structuralProblems (document, family).joinIntoString ("; "), "") << file.getFileName();
        }
    }
}

TEST (FactoryStyles, EveryDialOfItsPartBendsSomethingTheGrammarRuns)
{
    for (auto* family : { "rhythm", "melodic" })
    {
        for (auto& file : factoryFiles (family))
        {
            const auto document = Utility::readJsonFile (file, StyleLoader::maximumNestingDepth, StyleLoader::maximumFileBytes);
            EXPECT_EQ (dialsWithoutEffect (document, family).joinIntoString (", "), "") << file.getFileName();

            // The style's own dial defaults are complete.
            const auto& defaults = at (at (document, "macros"), family);
            for (auto& dial : juce::String (family) == "rhythm" ? rhythmDials : melodicDials)
                EXPECT_TRUE (Utility::isNumber (at (defaults, dial))) << file.getFileName() << " " << dial;
        }
    }
}
