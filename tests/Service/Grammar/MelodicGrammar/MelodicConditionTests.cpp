#include "MelodicTestSupport.h"

#include <cmath>

using namespace melodictest;

namespace
{
void prepareConditions (Harness& h)
{
    h.params.flavour = "dark";
    h.params.macros = { { "motion", 50 } };
    h.drums.present = true;
    h.drums.hits["kick"] = bits (16, { 0 });
    h.drums.hits["empty"] = bits (16, {});
    auto& c = h.context();
    c.drew["r"] = "up";
    c.drew["failed"] = "";
    c.bar = 1;
}
} // namespace

TEST (MelodicConditions, EvaluateConditionTable)
{
    Harness h;
    prepareConditions (h);
    auto& c = h.context();

    const struct
    {
        const char* condition;
        bool holds;
    } cases[] = {
        { "{'drew': {'rule': 'r', 'in': ['down', 'up']}}", true },
        { "{'drew': {'rule': 'r', 'in': []}}", false },
        { "{'drew': {'rule': 'r'}}", false },
        { "{'drew': {'rule': 'q', 'in': ['']}}", false },
        { "{'drew': {'rule': 'failed', 'in': ['']}}", true },
        { "{'macro': {'id': 'melodic.motion', 'op': '!=', 'value': 50}}", false },
        { "{'macro': {'id': 'melodic.motion', 'op': '!=', 'value': 49}}", true },
        { "{'macro': {'id': 'motion', 'op': '==', 'value': 50}}", true },
        { "{'macro': {'id': 'motion', 'op': '<', 'value': 50}}", false },
        { "{'macro': {'id': 'motion', 'op': '<=', 'value': 50}}", true },
        { "{'macro': {'id': 'motion', 'op': '=='}}", false },
        { "{'macro': {'id': 'motion', 'op': '<', 'value': 'x'}}", false },
        { "{'macro': {'id': 'motion', 'op': '>=', 'value': 'x'}}", true },
        { "{'flavour': 'dark'}", true },
        { "{'flavour': 'Dark'}", false },
        { "{'hasRole': 'kick'}", true },
        { "{'hasRole': 'kick.main'}", true },
        { "{'hasRole': 'empty'}", false },
        { "{'hasRole': 'snare'}", false },
        { "{'barOfPhrase': [2]}", true },
        { "{'barOfPhrase': [2.9]}", true },
        { "{'barOfPhrase': [1, 3]}", false },
        { "{'barOfPhrase': []}", false },
        { "{'barOfPhrase': 'x'}", true },
        { "{'other': 1}", true },
        { "'text'", true },
        // The first key present decides: "drew" before "flavour".
        { "{'flavour': 'dark', 'drew': {'rule': 'q', 'in': ['x']}}", false },
    };

    for (auto& t : cases)
        EXPECT_EQ (MG::evaluateCondition (c, json (t.condition)), t.holds) << t.condition;
}

TEST (MelodicConditions, ConditionalNumbers)
{
    Harness h;
    prepareConditions (h);
    auto& c = h.context();

    const struct
    {
        const char* value;
        double expected;
    } cases[] = {
        { "{'when': [{'if': {'flavour': 'dark'}, 'value': 0.2}]}", 0.2 },
        { "{'when': [{'if': {'flavour': 'light'}, 'value': 0.2}]}", 1.0 },
        { "{'default': 0.4, 'when': [{'if': {'flavour': 'light'}, 'value': 0.2}]}", 0.4 },
        { "{'default': 0.3, 'when': [{'if': {'flavour': 'dark'}, 'value': 'x'}]}", 0.3 },
        { "{'default': 0.3, 'when': [{'value': 0.9}, {'if': {'barOfPhrase': [2]}, 'value': 0.6}]}", 0.6 },
        { "'text'", 1.0 },
        { "0.7", 0.7 },
    };

    for (auto& t : cases)
        EXPECT_DOUBLE_EQ (MG::conditionalNumber (c, json (t.value)), t.expected) << t.value;

    c.bar = 0;
    EXPECT_DOUBLE_EQ (MG::conditionalNumber (c, json ("{'default': 0.3, 'when': [{'if': {'barOfPhrase': [2]}, 'value': 0.6}]}")), 0.3);
}

TEST (MelodicConditions, RolesMatchTheMelodicRole)
{
    Harness h;
    auto& c = h.context();

    const struct
    {
        const char* gate;
        bool matches;
    } cases[] = {
        { "{'role': 'acid'}", true },
        { "{'role': 'kick'}", false },
        { "{'roles': ['kick', 'acid']}", true },
        { "{'all': [{'any': [{'role': 'acid'}]}]}", true },
        { "{'any': [{'roles': ['kick']}]}", false },
        { "{'role': 5}", false },
        { "{}", false },
    };

    for (auto& t : cases)
        EXPECT_EQ (MG::rolesMatch (c, json (t.gate)), t.matches) << t.gate;

    // Nesting deeper than any style needs is not followed.
    juce::String deep = "{'role': 'acid'}";
    for (int i = 0; i < 40; ++i)
        deep = "{'all': [" + deep + "]}";
    EXPECT_FALSE (MG::rolesMatch (c, json (deep)));
}

TEST (MelodicMetrics, RoleCoincidenceAndThirds)
{
    Harness h;
    h.harmony = cMajor();
    setChord (h.harmony, 0, { 4, 7 });
    h.drums.present = true;
    h.drums.hits["kick"] = bits (16, { 0, 4, 8, 12 });
    h.note (0, 40);
    h.tie (1, 40);
    h.note (4, 36);
    h.note (6, 43);
    auto& c = h.context();
    c.repairRound = 2;

    std::vector<Service::RhythmGrammar::GateRecord> records;
    MG::MetricClosure closure { "gate.kick", c, "steps", records };

    // Two of the three attacks sit on the kick.
    EXPECT_EQ (MG::metricValue (closure, json ("{'metric': 'roleCoincidence', 'roles': ['acid', 'kick'], 'value': 0.6}")), 1);
    ASSERT_EQ (records.size(), 1u);
    const auto& r = records[0];
    EXPECT_EQ (r.gate, "gate.kick");
    EXPECT_EQ (r.metric, "roleCoincidence");
    EXPECT_EQ (r.role, "acid");
    EXPECT_EQ (r.round, 2);
    EXPECT_EQ (r.repairStage, "steps");
    EXPECT_TRUE (r.valueKnown);
    EXPECT_DOUBLE_EQ (r.value, 2.0 / 3.0);
    EXPECT_EQ (r.op, ">=");
    EXPECT_DOUBLE_EQ (r.threshold, 0.6);
    EXPECT_TRUE (r.holds);

    EXPECT_EQ (MG::metricValue (closure, json ("{'metric': 'roleCoincidence', 'roles': ['kick', 'acid'], 'op': '<', 'value': 0.5}")), 0);

    // One of the three pitched attacks (E over C) is the third.
    EXPECT_EQ (MG::metricValue (closure, json ("{'metric': 'bassDoublesThird', 'op': '<', 'value': 0.5}")), 1);
    EXPECT_DOUBLE_EQ (records.back().value, 1.0 / 3.0);

    const char* unmeasurable[] = {
        "{'metric': 'roleCoincidence', 'roles': ['acid']}",
        "{'metric': 'roleCoincidence', 'roles': ['snare', 'acid']}",
        "{'metric': 'roleCoincidence'}",
        "{'metric': 'roleDensity', 'role': 'acid'}",
        "{'metric': 5}",
    };

    for (auto* m : unmeasurable)
    {
        records.clear();
        EXPECT_EQ (MG::metricValue (closure, json (m)), 2) << m;
        ASSERT_EQ (records.size(), 1u) << m;
        EXPECT_FALSE (records[0].valueKnown) << m;
        EXPECT_FALSE (records[0].holds) << m;
    }

    EXPECT_EQ (records[0].metric, "") << "a metric that is not a text is not recorded";

    h.drums.present = false;
    EXPECT_EQ (MG::metricValue (closure, json ("{'metric': 'roleCoincidence', 'roles': ['kick']}")), 2) << "no drums to measure against";
}

TEST (MelodicMetrics, CompareReadsOnlyATextOperator)
{
    Service::RhythmGrammar::GateRecord record;

    const struct
    {
        const char* metric;
        double x;
        bool holds;
        const char* op;
    } cases[] = {
        { "{'value': 55}", 55.0, true, ">=" },
        { "{'op': 5, 'value': 1}", 1.0, true, ">=" },
        { "{'op': '>', 'value': 1}", 1.0, false, ">" },
        { "{'op': '!=', 'value': 1}", 1.0, false, "!=" },
        { "{'op': '==', 'value': 'x'}", 0.0, true, "==" },
        { "{'op': '<='}", 0.0, true, "<=" },
        { "{'op': 'nonsense', 'value': 2}", 1.0, false, "nonsense" },
    };

    for (auto& t : cases)
    {
        record = {};
        EXPECT_EQ (MG::compareMetric (t.x, json (t.metric), record), t.holds) << t.metric;
        EXPECT_EQ (record.op, t.op) << t.metric;
        EXPECT_TRUE (record.valueKnown);
        EXPECT_EQ (record.value, t.x);
    }
}

TEST (MelodicFieldCurves, FollowDrumSelectionsOverTheWholeLine)
{
    Harness h (R"({'rules': {
        'shaped': { 'kind': 'field', 'from': 'kick', 'baseline': 0.1, 'at': { '2': 0.6, '-1': 0.5, 'x': 9 } },
        'kick': { 'kind': 'pattern', 'baseline': 0.9, 'at': { '2': 0.6 } },
        'inv': { 'kind': 'field', 'from': 'kick', 'inverse': {} },
        'notField': { 'from': 'kick', 'inverse': {} },
        'broken': 5
    }})");
    h.drums.hits["kick"] = bits (16, { 0, 8 });
    h.drums.hits["snare"] = bits (16, { 4, 15 });
    auto& c = h.context();

    // A selection without a rule: 1.0 on the hits, 0.45 after, 0.35 before, 0.2 elsewhere; it wraps.
    auto curve = MG::fieldCurve (c, "snare");
    std::vector<double> expected (16, 0.2);
    expected[4] = 1.0;
    expected[5] = 0.45;
    expected[3] = 0.35;
    expected[15] = 1.0;
    expected[0] = 0.45;
    expected[14] = 0.35;
    EXPECT_EQ (curve, expected);

    curve = MG::fieldCurve (c, "shaped");
    expected.assign (16, 0.1);
    for (int hit : { 0, 8 })
    {
        expected[(size_t) hit] = 1.0;
        expected[(size_t) (hit + 1)] = 0.45;
        expected[(size_t) (hit + 2)] = 0.6;
        expected[(size_t) ((hit + 15) % 16)] = 0.5;
    }
    EXPECT_EQ (curve, expected);

    // A rule of another kind keeps the defaults but lends its "at" entries.
    curve = MG::fieldCurve (c, "kick");
    EXPECT_DOUBLE_EQ (curve[2], 0.6);
    EXPECT_DOUBLE_EQ (curve[4], 0.2);
    EXPECT_DOUBLE_EQ (curve[0], 1.0);

    curve = MG::fieldCurve (c, "inv");
    EXPECT_DOUBLE_EQ (curve[0], 1.0 / 1.35);
    EXPECT_DOUBLE_EQ (curve[4], 1.0 / 0.55);

    // "from" and "inverse" count only in a field rule: this one follows itself, a name with no hits.
    EXPECT_EQ (MG::fieldCurve (c, "notField"), std::vector<double> (16, 0.2));
    EXPECT_EQ (MG::fieldCurve (c, "broken"), std::vector<double> (16, 0.2));
    EXPECT_EQ (MG::fieldCurve (c, "kick.ghost")[8], 1.0);

    // Names that follow nothing give the baseline, and it is cached.
    EXPECT_EQ (MG::fieldCurve (c, "nobody"), std::vector<double> (16, 0.2));
    EXPECT_EQ (c.fields.count ("nobody"), 1u);

    // A cached curve stays when the drums change.
    h.drums.hits["snare"] = bits (16, {});
    EXPECT_DOUBLE_EQ (MG::fieldCurve (c, "snare")[4], 1.0);
}

TEST (MelodicFieldCurves, DrumDensityAddsTheEnergy)
{
    Harness h ("{'rules': {'dens': {'kind': 'field', 'from': 'drumDensity', 'baseline': 0.1}}}", 5);
    h.drums.energy = { 0.5, 2.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() };
    auto& c = h.context();

    const auto expectNear = [] (const std::vector<double>& curve, const std::vector<double>& expected)
    {
        ASSERT_EQ (curve.size(), expected.size());
        for (size_t i = 0; i < curve.size(); ++i)
            EXPECT_NEAR (curve[i], expected[i], 1e-12) << i;
    };

    expectNear (MG::fieldCurve (c, "drumDensity"), { 0.7, 2.2, 0.2, 0.2, 0.2 });
    expectNear (MG::fieldCurve (c, "dens"), { 0.6, 2.1, 0.1, 0.1, 0.1 });
}

TEST (MelodicFieldCurves, CurveSpansTheLineAndWrapsAroundIt)
{
    Harness h ("{}", 20);
    h.drums.hits["kick"] = bits (4, { 0 });
    auto curve = MG::fieldCurve (h.context(), "kick");
    ASSERT_EQ (curve.size(), 20u);
    EXPECT_DOUBLE_EQ (curve[0], 1.0);
    EXPECT_DOUBLE_EQ (curve[1], 0.45);
    EXPECT_DOUBLE_EQ (curve[19], 0.35);
    EXPECT_DOUBLE_EQ (curve[15], 0.2);
}

TEST (MelodicOptions, IntegerOptionDrawsFromTheBarsStream)
{
    Harness h;
    auto& c = h.context();

    EXPECT_EQ (MG::integerOption (c, json ("2.5"), 9, 950, 3), 3);
    EXPECT_EQ (MG::integerOption (c, json ("-1"), 9, 950, 3), 0);
    EXPECT_EQ (MG::integerOption (c, json ("'x'"), 9, 950, 3), 9);
    EXPECT_EQ (MG::integerOption (c, json ("{'options': {'x': 1}}"), 9, 950, 3), 0);
    EXPECT_EQ (MG::integerOption (c, json ("{'options': {}}"), 9, 950, 3), 9);
    EXPECT_EQ (MG::integerOption (c, json ("{'lo': 4}"), 9, 950, 3), 4);

    // A range draws U(a + 10007 * stream, b, 2): stream 2 gives the key 950 + 20014.
    c.drawStream = 2;
    const auto u = Service::RhythmGrammar::unitHash (1, 20964, 3, 2);
    EXPECT_EQ (MG::integerOption (c, json ("{'lo': 1, 'hi': 1000}"), 9, 950, 3), (int) std::lround (1 + u * 999));

    // Options draw U(a + 10007 * stream, b, 1) over their weights.
    const auto w = Service::RhythmGrammar::unitHash (1, 20964, 3, 1);
    EXPECT_EQ (MG::integerOption (c, json ("{'options': {'2': 1, '5': 1}}"), 9, 950, 3), w <= 0.5 ? 2 : 5);
}
