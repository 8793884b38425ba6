#include "MelodicTestSupport.h"

#include <cmath>

using namespace melodictest;

namespace
{
constexpr int mutationsPerStyle = 300;

const char* const grammarKeys[] = {
    "role", "roles", "sequencer", "stages", "kind", "from", "onStroke", "after", "before", "baseline", "at", "inverse", "offset",
    "metric", "op", "value", "all", "any", "repair", "stage", "then", "fail", "when", "if", "default", "drew", "rule", "in", "macro",
    "id", "flavour", "hasRole", "barOfPhrase", "options", "lo", "hi", "layers", "intensity", "dwell", "macros", "states", "start",
    "exits", "form", "timing", "mean", "sigma", "skew", "clamp", "freezeSigma", "velocity", "register", "span", "scale", "meter",
    "grid", "melodic", "gates", "w", "count", "anchor", "mode", "keep", "field", "draw", "rules", "move", "by", "p", "weights",
    "perCandidateP", "velocityAt", "multiply", "map", "factor", "whereRole", "exclude", "positions", "force", "onsets", "pitches",
    "unit", "int", "relativeTo", "passingAllowed", "table", "rootForceP", "semitones", "minLeapSemitones", "fromSemitonesBelow",
    "adjacentOnly", "maxSemitones", "passingOnly", "semitone", "overChordQuality", "returnToOriginal", "every", "degrees", "notes",
    "gate", "follow", "ownsTheOne", "onBeat", "offBeat", "accentVelocity", "plainVelocity", "maxSlideSemitones", "constraints",
    "type", "cnd", "ratio", "bass", "lead", "entry",
};

using styletest::collect;
using styletest::namesOf;

struct Mutator
{
    explicit Mutator (juce::int64 seed) : random (seed) {}

    juce::var nastyValue (const juce::var& document)
    {
        const auto names = namesOf (document, "rules");
        const auto roles = namesOf (document, "roles");

        switch (random.nextInt (24))
        {
            case 0: return 0;
            case 1: return -1;
            case 2: return 1.0e9;
            case 3: return -1.0e9;
            case 4: return 1.0e300;
            case 5: return std::numeric_limits<double>::infinity();
            case 6: return -std::numeric_limits<double>::infinity();
            case 7: return std::numeric_limits<double>::quiet_NaN();
            case 8: return random.nextDouble() * 4.0 - 1.0;
            case 9: return random.nextInt (300) - 100;
            case 10: return "";
            case 11: return juce::StringArray ({ "1", "2&", "4a", "half", "thin", "field", "drumDensity", "kick.x", "<", "!=" })[random.nextInt (10)];
            case 12: return random.nextBool();
            case 13: return juce::var();
            case 14: return juce::var (juce::Array<juce::var>());
            case 15: return juce::var (new juce::DynamicObject());
            case 16: return names.isEmpty() ? juce::var ("x") : juce::var (names[random.nextInt (names.size())]);
            case 17: return roles.isEmpty() ? juce::var ("x") : juce::var (roles[random.nextInt (roles.size())]);
            case 18:
            {
                juce::Array<juce::var> list;
                for (int i = random.nextInt (4); --i >= 0;)
                    list.add (random.nextInt (200) - 50);
                return list;
            }
            case 19:
            {
                juce::Array<juce::var> list;
                for (int i = random.nextInt (4); --i >= 0;)
                    list.add (juce::Array<juce::var> { random.nextInt (140), random.nextDouble() * 40.0 - 20.0 });
                return list;
            }
            case 20: return json ("{'metric': 'roleCoincidence', 'roles': ['kick', 'acid'], 'op': '<', 'value': 0.5}");
            case 21: return json ("{'if': {'barOfPhrase': [1, 2]}, 'value': 3}");
            case 22: return json ("{'kind': 'field', 'from': 'drumDensity', 'inverse': {'offset': -0.2}}");
            default: return json ("{'options': {'3': 1, 'x': 2, '-4': 1}}");
        }
    }

    void mutate (juce::var& document)
    {
        for (int round = random.nextInt (8) + 1; --round >= 0;)
        {
            std::vector<juce::var*> nodes;
            collect (document, nodes, 0);
            auto& target = *nodes[(size_t) random.nextInt ((int) nodes.size())];

            if (auto* object = target.getDynamicObject(); object != nullptr && random.nextBool())
                object->setProperty (grammarKeys[random.nextInt ((int) std::size (grammarKeys))], nastyValue (document));
            else
                target = nastyValue (document);
        }
    }

    juce::Random random;
};

/** Gives the document a form whose states play the melodic role in every layer mode. */
void addForm (juce::Random& random, juce::var& document)
{
    const auto roleId = MG::melodicRoleId (document, MG::pipelineRole (document));
    auto* entry = Utility::findProperty (document, "entry");
    auto* rules = Utility::findProperty (document, "rules");

    if (roleId.isEmpty() || entry == nullptr || entry->getDynamicObject() == nullptr || rules == nullptr
        || rules->getDynamicObject() == nullptr)
        return;

    const char* const modes[] = { "false", "true", "0", "0.5", "1", "'thin'", "'half'", "'x'" };
    juce::String states;

    for (auto* name : { "intro", "drop", "break" })
    {
        states << (states.isEmpty() ? "" : ", ") << "'" << name << "': {'dwell': " << (random.nextInt (16) + 1)
               << ", 'layers': {'" << roleId << "': " << modes[random.nextInt ((int) std::size (modes))] << "}"
               << ", 'intensity': [" << random.nextDouble() << ", " << random.nextDouble() << "]"
               << ", 'macros': {'density': " << (random.nextInt (300) - 100) << "}}";
    }

    entry->getDynamicObject()->setProperty ("form", "arr");
    rules->getDynamicObject()->setProperty ("arr", json ("{'kind': 'form', 'start': 'intro', 'states': {" + states + "}}"));
}

/** A harmony of the kind a caller might send, including values no caller should. */
MG::Harmony randomHarmony (juce::Random& random)
{
    MG::Harmony harmony;
    harmony.key = random.nextInt (5) == 0 ? random.nextInt() : random.nextInt (12);
    const auto& row = MG::scaleTable[(size_t) random.nextInt ((int) MG::scaleTable.size())];
    const auto classes = MG::scalePitchClasses (row.entries);
    harmony.scaleSize = random.nextInt (6) == 0 ? random.nextInt (40) - 20 : classes.count;
    harmony.scale = classes.classes;

    if (random.nextInt (6) == 0)
        for (auto& entry : harmony.scale)
            entry = (std::uint8_t) random.nextInt (256);

    harmony.hasChords = random.nextBool();

    for (int s = 0; s < MG::maximumSteps; ++s)
    {
        harmony.chordRoot[(size_t) s] = random.nextInt (8) == 0 ? random.nextInt() : random.nextInt (12);
        auto& chord = harmony.chordTones[(size_t) s];
        chord.count = random.nextInt (5) == 0 ? random.nextInt (40) - 20 : random.nextInt (5);

        for (auto& interval : chord.intervals)
            interval = (std::uint8_t) random.nextInt (256);
    }

    return harmony;
}

MG::Drums randomDrums (juce::Random& random, const juce::var& style)
{
    MG::Drums drums;
    drums.present = random.nextInt (4) != 0;
    auto names = namesOf (style, "roles");
    names.add ("kick");

    for (auto& name : names)
    {
        std::vector<bool> hits ((size_t) random.nextInt (200));
        for (size_t i = 0; i < hits.size(); ++i)
            hits[i] = random.nextInt (3) == 0;
        drums.hits[name] = hits;
    }

    for (int i = random.nextInt (200); --i >= 0;)
    {
        const double odd[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e300, -5.0 };
        drums.energy.push_back (random.nextInt (10) == 0 ? odd[random.nextInt (4)] : random.nextDouble() * 3.0);
    }

    return drums;
}

void randomLine (juce::Random& random, MG::Context& c)
{
    c.line.assign ((size_t) c.params.steps, MG::Step {});

    for (auto& step : c.line)
    {
        if (random.nextInt (3) == 0)
            continue;

        step.on = true;
        step.tie = random.nextInt (4) == 0;
        step.pitch = random.nextInt (5) == 0 ? MG::unpitched : random.nextInt (128);
        step.accent = random.nextInt (4) == 0;
        step.slide = random.nextInt (3) == 0;
        step.anchored = random.nextInt (5) == 0;
        step.velocity = random.nextInt (127) + 1;
    }
}

/** The fields the entry sets from the document before any stage runs. */
void setUpLikeTheEntry (juce::Random& random, MG::Context& c)
{
    int beats = 4, grid = 4;

    if (auto* meta = Utility::findProperty (c.style, "meta"))
    {
        if (auto* meter = Utility::findProperty (*meta, "meter"); meter != nullptr && meter->isArray() && meter->size() > 0)
            beats = juce::jlimit (1, 16, (int) juce::jlimit (-1.0e6, 1.0e6, Utility::numberOr ((*meter)[0], 4.0)));

        grid = juce::jlimit (1, 8, (int) juce::jlimit (-1.0e6, 1.0e6, Utility::numberProperty (*meta, "grid", 4.0)));
    }

    c.beatsPerBar = beats;
    c.stepsPerBar = juce::jmin (grid * beats, c.params.steps);
    c.bars = (c.params.steps + c.stepsPerBar - 1) / c.stepsPerBar;
    c.roleId = MG::melodicRoleId (c.style, c.params.role);

    if (auto* def = Utility::findProperty (c.roles, c.roleId))
        c.roleDef = *def;

    c.registerLo = random.nextInt (128);
    c.registerHi = random.nextInt (10) == 0 ? random.nextInt (128) : juce::jmin (127, c.registerLo + random.nextInt (40));
    c.bar = random.nextInt (c.bars);
    c.drawStream = random.nextInt (2000);
    c.repairRound = random.nextInt (9);
    c.drew["acid.steps"] = "x";
    MG::applyForm (c);
}

void expectLineInRange (const MG::Context& c, const char* where)
{
    for (auto& step : c.line)
    {
        if (step.on)
        {
            ASSERT_TRUE (step.pitch == MG::unpitched || (step.pitch >= 0 && step.pitch <= 127)) << where;
            ASSERT_TRUE (step.velocity >= 1 && step.velocity <= 127) << where;
        }

        ASSERT_TRUE (std::isfinite (step.microMs) && std::isfinite (step.microWrittenMs)) << where;
    }
}

void exercise (juce::Random& random, MG::Context& c)
{
    std::vector<juce::var*> nodes;
    auto document = c.style;
    collect (document, nodes, 0);
    std::vector<Service::RhythmGrammar::GateRecord> records;
    MG::MetricClosure closure { "gate", c, "stage", records };

    for (auto* node : nodes)
    {
        MG::evaluateCondition (c, *node);
        ASSERT_FALSE (std::isnan (MG::conditionalNumber (c, *node)));
        MG::rolesMatch (c, *node);
        const auto result = MG::metricValue (closure, *node);
        ASSERT_TRUE (result >= 0 && result <= 2);
        ASSERT_GE (MG::integerOption (c, *node, 7, random.nextInt (10000), random.nextInt (100)), 0);
        MG::hasKey (*node, "kind");
        MG::stringOption (*node, "kind", "");
    }

    ASSERT_EQ (records.size(), nodes.size());

    auto names = namesOf (c.rules, "rules");
    names.addArray (namesOf (c.style, "rules"));
    names.addArray (namesOf (c.style, "roles"));
    names.addArray ({ "drumDensity", "kick", "kick.main", "" });

    for (auto& name : names)
    {
        const auto curve = MG::fieldCurve (c, name);
        ASSERT_EQ ((int) curve.size(), c.params.steps) << name;

        for (auto x : curve)
            ASSERT_FALSE (std::isnan (x)) << name;

        const auto m = MG::macro (c, name);
        ASSERT_TRUE (m >= 0 && m <= 100);
    }

    for (int i = 0; i < 16; ++i)
    {
        const auto p = MG::placePitch (c, random.nextInt (300) - 100, random.nextInt(), random.nextInt() / 2, random.nextBool());
        ASSERT_TRUE (p >= 0 && p <= 127);
    }

    const auto coincidence = MG::drumCoincidence (c, "kick");
    const auto share = MG::thirdShare (c);
    ASSERT_TRUE (coincidence >= 0.0 && coincidence <= 1.0);
    ASSERT_TRUE (share >= 0.0 && share <= 1.0);

    MG::applyLayers (c);
    expectLineInRange (c, "layers");
    MG::humaniseTiming (c);
    expectLineInRange (c, "timing");
    MG::fillPitchesAndRepairTies (c);
    expectLineInRange (c, "repair");

    for (size_t s = 0; s < c.line.size(); ++s)
    {
        const auto& step = c.line[s];
        ASSERT_TRUE (! step.on || step.pitch != MG::unpitched) << "every note has a pitch after the repair";
        ASSERT_TRUE (step.on || (! step.accent && ! step.slide));
    }
}
} // namespace

TEST (MelodicFuzz, MutatedFactoryStylesStayInRange)
{
    auto files = resourcesFolder().getChildFile ("styles/melodic").findChildFiles (juce::File::findFiles, true, "*.style.json");
    files.sort();
    ASSERT_FALSE (files.isEmpty());
    int formsPlayed = 0;

    for (auto& file : files)
    {
        const auto original = juce::JSON::parse (file.loadFileAsString());
        ASSERT_TRUE (original.getDynamicObject() != nullptr) << file.getFileName();

        for (int i = 0; i < mutationsPerStyle; ++i)
        {
            Mutator mutator (file.getFileName().hashCode64() + i);
            auto document = original.clone();

            if (i % 2 == 1)
                addForm (mutator.random, document);

            if (i > 1)
                mutator.mutate (document);

            auto& random = mutator.random;
            MG::Params params;
            params.steps = random.nextInt (5) == 0 ? random.nextInt (400) - 100 : random.nextInt (128) + 1;
            params.seed = (std::uint64_t) random.nextInt64();
            params.role = MG::pipelineRole (document).isNotEmpty() ? MG::pipelineRole (document) : juce::String ("bass");
            params.flavour = random.nextBool() ? "squelch" : "";
            params.section = juce::StringArray ({ "", "auto", "AUTO", "drop", "nonsense" })[random.nextInt (5)];
            params.macros["density"] = random.nextInt (400) - 150;
            const auto harmony = randomHarmony (random);
            const auto drums = randomDrums (random, document);
            MG::Report report;
            MG::Context context (document, params, harmony, drums, report);

            setUpLikeTheEntry (random, context);
            randomLine (random, context);
            SCOPED_TRACE (file.getFileName() + " mutation " + juce::String (i));
            formsPlayed += context.formState.getDynamicObject() != nullptr ? 1 : 0;
            exercise (random, context);

            if (HasFatalFailure())
                return;
        }
    }

    EXPECT_GT (formsPlayed, files.size() * mutationsPerStyle / 4) << "the layers stage saw a form";
}

namespace
{
constexpr int generationsPerStyle = 400;

/** Structures no factory style has: long lists, deep nesting, pipelines that follow themselves. */
void addHostileStructure (juce::Random& random, juce::var& document)
{
    auto* rules = Utility::findProperty (document, "rules");

    if (rules == nullptr || rules->getDynamicObject() == nullptr)
        return;

    auto* object = rules->getDynamicObject();
    const auto names = namesOf (document, "rules");

    switch (random.nextInt (5))
    {
        case 0: // a pipeline whose drawn option follows the pipeline again
            object->setProperty ("loop", json ("{'kind': 'pipeline', 'stages': [{'draw': 'loop.pick', 'rules': ['loop.pick']}, {'draw': 'loop.pick'}]}"));
            object->setProperty ("loop.pick", json ("{'kind': 'choice', 'options': {'again': {'follow': 'loop', 'value': {'follow': 'loop', 'notes': ['0', '7']}}}}"));
            if (auto* entry = Utility::findProperty (document, "entry"); entry != nullptr && entry->getDynamicObject() != nullptr)
                entry->getDynamicObject()->setProperty (MG::pipelineRole (document).isNotEmpty() ? MG::pipelineRole (document) : juce::String ("bass"), "loop");
            break;

        case 1: // a long list of stages, each running every rule
        {
            juce::Array<juce::var> stages, every;

            for (auto& name : names)
                every.add (name);

            for (int i = 0; i < 300; ++i)
                stages.add (json ("{'draw': '" + names[random.nextInt (juce::jmax (1, names.size()))] + "'}"));

            stages.add (json ("{}"));
            stages.getReference (stages.size() - 1).getDynamicObject()->setProperty ("rules", every);

            for (auto& name : names)
                if (auto* rule = Utility::findProperty (*rules, name); rule != nullptr && rule->getDynamicObject() != nullptr
                                                                     && rule->getDynamicObject()->hasProperty ("stages"))
                    rule->getDynamicObject()->setProperty ("stages", stages);
            break;
        }

        case 2: // huge option and weight tables
        {
            auto options = json ("{}");
            auto weights = json ("{}");

            for (int i = 0; i < 400; ++i)
            {
                options.getDynamicObject()->setProperty (juce::String (i - 200), random.nextDouble());
                weights.getDynamicObject()->setProperty (juce::String (i % 4 + 1) + juce::String ("&ea").substring (i % 3, i % 3 + 1), 1.0);
            }

            for (auto& name : names)
            {
                if (auto* rule = Utility::findProperty (*rules, name); rule != nullptr && rule->getDynamicObject() != nullptr)
                {
                    if (rule->getDynamicObject()->hasProperty ("options"))
                        rule->getDynamicObject()->setProperty ("options", options);

                    if (rule->getDynamicObject()->hasProperty ("weights"))
                        rule->getDynamicObject()->setProperty ("weights", weights);
                }
            }
            break;
        }

        case 3: // deep nesting where conditions and numbers are read
        {
            juce::var nested = json ("{'drew': 'x', 'in': ['y']}");

            for (int depth = 0; depth < 60; ++depth)
            {
                auto outer = json ("{'all': []}");
                outer.getDynamicObject()->setProperty ("any", juce::Array<juce::var> { nested });
                nested = outer;
            }

            for (auto& name : names)
                if (auto* rule = Utility::findProperty (*rules, name); rule != nullptr && rule->getDynamicObject() != nullptr)
                    rule->getDynamicObject()->setProperty ("when", nested);
            break;
        }

        default: // huge counts and motif operations on every repeat
            object->setProperty ("x.ops", json ("{'kind': 'ops', 'options': {'replacePitches': {'count': 1e9}, 'replaceDurations': {'count': {'lo': 1e8, 'hi': 1e9}},"
                                                " 'transposeDiatonic': {'degrees': [1e9, -1e9]}, 'shiftMotif': {'by': [-2147483647]}, 'invertFinalInterval': 1, 'spin': 2}}"));
            object->setProperty ("x.motif", json ("{'kind': 'range', 'unit': 'bars', 'lo': 1, 'hi': 1e9}"));
            object->setProperty ("x.walk", json ("{'kind': 'choice', 'mode': 'independent', 'options': {'transform': 1, 'rerollBar': 1e300}}"));

            for (auto& name : names)
                if (auto* rule = Utility::findProperty (*rules, name); rule != nullptr && rule->getDynamicObject() != nullptr)
                    if (auto* stages = Utility::findProperty (*rule, "stages"); stages != nullptr && stages->isArray())
                        for (auto& stage : *stages->getArray())
                            if (stage.getDynamicObject() != nullptr)
                                stage.getDynamicObject()->setProperty ("rules", juce::Array<juce::var> { "x.motif", "x.ops", "x.walk", "missing.rule" });
            break;
    }
}

void expectFinishedLine (const MG::Line& line, int steps, bool repaired)
{
    ASSERT_EQ ((int) line.size(), steps);

    for (int s = 0; s < steps; ++s)
    {
        const auto& step = line[(size_t) s];
        ASSERT_TRUE (std::isfinite (step.microMs) && std::isfinite (step.microWrittenMs));

        if (! step.on)
            continue;

        ASSERT_TRUE (step.pitch >= 0 && step.pitch <= 127) << "step " << s << " pitch " << step.pitch;
        ASSERT_TRUE (step.velocity >= 1 && step.velocity <= 127) << "step " << s;

        if (repaired && step.tie)
        {
            const auto& previous = line[(size_t) (s == 0 ? steps - 1 : s - 1)];
            ASSERT_TRUE (previous.on && previous.slide && previous.pitch == step.pitch) << "dangling tie at " << s;
        }
    }
}
} // namespace

TEST (MelodicFuzz, MutatedFactoryStylesGenerateWithinBoundedWork)
{
    auto files = resourcesFolder().getChildFile ("styles/melodic").findChildFiles (juce::File::findFiles, true, "*.style.json");
    files.sort();
    ASSERT_FALSE (files.isEmpty());
    int generated = 0, refused = 0, reported = 0;

    for (auto& file : files)
    {
        const auto original = juce::JSON::parse (file.loadFileAsString());

        for (int i = 0; i < generationsPerStyle; ++i)
        {
            Mutator mutator ((juce::int64) ((juce::uint64) file.getFileName().hashCode64() * 31u + (juce::uint64) i));
            auto& random = mutator.random;
            auto document = original.clone();

            if (i % 3 == 1)
                addForm (random, document);

            if (i % 4 == 2)
                addHostileStructure (random, document);

            if (i > 0)
                mutator.mutate (document);

            MG::Params params;
            params.steps = random.nextInt (5) == 0 ? random.nextInt (400) - 100 : random.nextInt (128) + 1;
            params.seed = (std::uint64_t) random.nextInt64();
            params.role = random.nextInt (8) == 0 ? juce::String ("lead") : MG::pipelineRole (document);
            params.section = juce::StringArray ({ "", "auto", "drop", "nonsense" })[random.nextInt (4)];

            for (auto* dial : { "density", "range", "repetition", "glide" })
                params.macros[dial] = random.nextInt (400) - 150;

            auto harmony = randomHarmony (random);

            if (random.nextInt (4) == 0)
                harmony.scaleSize = 0;

            const auto drums = randomDrums (random, document);
            MG::Out out;
            MG::Report report;
            SCOPED_TRACE (file.getFileName() + " generation " + juce::String (i));

            if (! MG::generate (document, params, harmony, drums, out, report))
            {
                ++refused;
                ASSERT_TRUE (report.error.isNotEmpty());
                ASSERT_TRUE (out.a.empty() && out.b.empty());
                continue;
            }

            ++generated;
            reported += report.skipped.isEmpty() ? 0 : 1;
            const auto steps = juce::jlimit (1, 128, params.steps);
            {
                SCOPED_TRACE ("line a");
                expectFinishedLine (out.a, steps, true);
            }
            {
                SCOPED_TRACE ("line b");
                expectFinishedLine (out.b, steps, false);
            }
            ASSERT_TRUE (report.attacks >= 0 && report.attacks <= steps);
            ASSERT_TRUE (report.coincidence >= 0.0 && report.coincidence <= 1.0);
            ASSERT_TRUE (std::isfinite (report.microMean) && std::isfinite (report.microSpread));
            ASSERT_LE (report.repairs, 8);

            if (HasFatalFailure())
                return;
        }
    }

    EXPECT_GT (generated, refused) << "most mutations still generate";
    EXPECT_GT (refused, 0) << "some mutations break the pipeline and are refused";
    EXPECT_GT (reported, generated / 10) << "what the grammar cannot carry out is reported";
}
