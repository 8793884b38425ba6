#include "RhythmTestSupport.h"

#include <cmath>

using namespace rhythmtest;

namespace
{
constexpr int mutatedDocuments = 2000;

const char* const grammarKeys[] = {
    "follow", "count", "weights", "p", "when", "anchor", "mode", "options", "onsets", "value", "swing", "offsetSteps", "period",
    "ratchet", "layers", "events", "enterAt", "intensity", "dwell", "at", "multiply", "by", "exclude", "force", "pitches", "cnd",
    "ratio", "timing", "velocity", "presence", "doubles", "sequencer", "instrument", "shape", "contour", "depth", "periodBars", "ms",
    "select", "from", "budget", "scope", "exempt", "where", "removeRole", "beats", "onsetsPlusPercent", "bars", "role", "roles",
    "stages", "kind", "inverse", "floor", "metric", "all", "any", "repair", "fail", "unit", "apply", "maxRoles", "type", "macro",
    "targets", "map", "field", "curve", "weighBy", "rule", "stage", "keep", "group", "mean", "sigma", "skew", "clamp", "freezeSigma",
    "voices", "w", "lo", "hi", "start", "states", "exits", "meter", "grid", "downbeats", "offbeats", "velocityScale", "velocityAt",
    "perCandidateP", "accentAt", "gates", "biases", "enablers", "fills", "constraints", "phrase", "form", "rhythm", "drew", "in",
    "hasRole", "barOfPhrase", "flavour", "default", "if", "then", "equals", "contains", "reentry", "oneSixteenthEarly", "velocityRamp",
};

using styletest::collect;
using styletest::namesOf;

struct Mutator
{
    explicit Mutator (juce::int64 seed) : random (seed) {}

    juce::var nastyValue (const juce::var& document)
    {
        const auto rules = namesOf (document, "rules");
        const auto roles = namesOf (document, "roles");

        switch (random.nextInt (30))
        {
            case 0: return 0;
            case 1: return -1;
            case 2: return 1.0e9;
            case 3: return -1.0e9;
            case 4: return 1.0e300;
            case 5: return -1.0e300;
            case 6: return std::numeric_limits<double>::infinity();
            case 7: return -std::numeric_limits<double>::infinity();
            case 8: return std::numeric_limits<double>::quiet_NaN();
            case 9: return random.nextDouble() * 4.0 - 1.0;
            case 10: return random.nextInt (300) - 100;
            case 11: return "";
            case 12: return juce::StringArray ({ "1", "2&", "4a", "*", "!1:2", "x", "0.99", "16/16", "3++" })[random.nextInt (9)];
            case 13: return random.nextBool();
            case 14: return {};
            case 15: return juce::var (juce::Array<juce::var>());
            case 16: return juce::var (new juce::DynamicObject());
            case 17: return json ("[1e9, -1e9, 'x', [], {}]");
            case 18: return json ("{'options': {'1': 1e300, '99999999999': 1, '-5': 2, 'x': -1}}");
            case 19: return json ("{'lo': 1e300, 'hi': -1e300}");
            case 20: return rules.isEmpty() ? juce::var ("none") : juce::var (rules[random.nextInt (rules.size())]);
            case 21: return roles.isEmpty() ? juce::var ("none") : juce::var (roles[random.nextInt (roles.size())]);
            case 22: return json ("{'default': 1e300, 'when': [{'if': {'macro': {'id': 'rhythm.density', 'op': '>', 'value': -1}}, 'value': -1e300}]}");
            case 23: return json ("[[[[[[[[[[[[1]]]]]]]]]]]]");
            case 24: return json ("{'all': [{'any': [{'all': [{'metric': 'onsets', 'role': 'kick', 'at': ['1']}]}]}], 'fail': 'whenFalse'}");
            case 25:
            {
                juce::Array<juce::var> positions;

                for (int i = 0; i < 300; ++i)
                    positions.add (juce::String (1 + random.nextInt (5)) + juce::StringArray ({ "", "e", "&", "a" })[random.nextInt (4)]);

                return positions;
            }
            case 26:
            {
                // A choice whose independent options all follow a rule: draws that branch.
                auto* options = new juce::DynamicObject();
                const auto target = rules.isEmpty() ? juce::String ("x") : rules[random.nextInt (rules.size())];

                for (int i = 0; i < 12; ++i)
                    options->setProperty ("o" + juce::String (i), json ("{'w': 1, 'follow': '" + target + "'}"));

                auto* rule = new juce::DynamicObject();
                rule->setProperty ("kind", "choice");
                rule->setProperty ("mode", "independent");
                rule->setProperty ("options", juce::var (options));
                return juce::var (rule);
            }
            case 27: return json ("{'kind': 'field', 'from': 'drumDensity', 'inverse': {'offset': -0.2}, 'at': {'-99999999999': 5, '3': 1e308}}");
            case 28: return json ("{'kind': 'positions', 'weights': {'1': 1e308, '2': 1e308, '3': 1e308}, 'count': 1e300, 'force': {'1': 2}}");
            default: return grammarKeys[random.nextInt ((int) std::size (grammarKeys))];
        }
    }

    void mutate (juce::var& document)
    {
        std::vector<juce::var*> nodes;
        collect (document, nodes, 0);
        auto& node = *nodes[(size_t) random.nextInt ((int) nodes.size())];

        switch (random.nextInt (4))
        {
            case 0:
            case 1:
                node = nastyValue (document);
                break;

            case 2:
                if (auto* object = node.getDynamicObject())
                    object->setProperty (grammarKeys[random.nextInt ((int) std::size (grammarKeys))], nastyValue (document));
                else
                    node = nastyValue (document);
                break;

            default:
                if (auto* object = node.getDynamicObject(); object != nullptr && object->getProperties().size() > 0)
                    object->removeProperty (object->getProperties().getName (random.nextInt (object->getProperties().size())));
                else if (auto* array = node.getArray(); array != nullptr && ! array->isEmpty())
                    array->remove (random.nextInt (array->size()));
                break;
        }
    }

    RG::Params params (const juce::var& document)
    {
        RG::Params p;
        p.steps = random.nextInt (261) - 10;
        p.seed = (std::uint64_t) random.nextInt64();
        p.fillCondition = random.nextBool();

        for (auto* dial : { "density", "syncopation", "surface", "accent", "looseness", "polymeter", "mutation", "fill", "x" })
            if (random.nextBool())
                p.dials[dial] = random.nextInt (251) - 50;

        const auto flavours = namesOf (document, "flavours");
        p.flavour = flavours.isEmpty() || random.nextBool() ? juce::String ("nope") : flavours[random.nextInt (flavours.size())];
        p.section = juce::StringArray ({ "", "auto", "groove", "intro", "breakdown", "nowhere" })[random.nextInt (6)];
        return p;
    }

    juce::Random random;
};
} // namespace

TEST (RhythmFuzz, MutatedFactoryStylesNeverCrashHangOrLeaveThePattern)
{
    const auto files = factoryRhythmFiles();
    ASSERT_FALSE (files.isEmpty());
    std::vector<juce::var> originals;

    for (auto& file : files)
        originals.push_back (readStyle (file));

    Mutator mutator (20240611);
    int succeeded = 0;

    for (int n = 0; n < mutatedDocuments; ++n)
    {
        auto document = originals[(size_t) n % originals.size()].clone();
        const auto mutations = 1 + mutator.random.nextInt (8);

        for (int m = 0; m < mutations; ++m)
            mutator.mutate (document);

        const auto params = mutator.params (document);
        std::vector<RG::Track> tracks;
        RG::Report report;
        const auto ok = RG::generate (document, params, tracks, report);
        succeeded += ok ? 1 : 0;

        const auto length = juce::jlimit (1, 128, params.steps);
        EXPECT_EQ (ok, report.error.isEmpty()) << n;

        if (ok || report.error == "no rhythm roles present")
            EXPECT_LE (report.barSteps * report.bars, length) << n;

        for (auto& track : tracks)
        {
            ASSERT_GE (track.swing, 25) << n;
            ASSERT_LE (track.swing, 75) << n;
            ASSERT_GE (track.laneSteps, 0) << n;
            ASSERT_LE (track.laneSteps, 128) << n;

            for (int s = 0; s < RG::maximumSteps; ++s)
            {
                const auto i = (size_t) s;
                ASSERT_TRUE (std::isfinite (track.microMs[i]) && std::isfinite (track.microWrittenMs[i])) << n;

                if (track.trig[i] == 0)
                    continue;

                ASSERT_LT (s, length) << n << " " << track.name << ": a hit outside the pattern";
                ASSERT_GE (track.velocity[i], 1) << n;
                ASSERT_LE (track.velocity[i], 127) << n;
                ASSERT_GE (track.probability[i], 0) << n;
                ASSERT_LE (track.probability[i], 100) << n;
                ASSERT_GE (track.condition[i], 0) << n;
                ASSERT_LE (track.condition[i], 10) << n;
                ASSERT_GE (track.fillMark[i], 0) << n;
                ASSERT_LE (track.fillMark[i], 2) << n;
            }
        }
    }

    // Most mutations leave a usable style: the fuzz reaches the later stages, not only the document checks.
    EXPECT_GT (succeeded, mutatedDocuments / 2);
}
