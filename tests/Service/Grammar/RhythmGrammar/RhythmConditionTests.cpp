#include "RhythmTestSupport.h"

using namespace rhythmtest;

TEST (RhythmConditions, Conditions)
{
    Harness h ("{'macros': {'rhythm': {'density': 50}}}");
    auto& context = *h.context;
    context.params.flavour = "deep";
    context.drawnOptions["picked"] = "b";
    context.drawnOptions["failed"] = "";
    Harness::hits (h.addTrack ("kick"), { 0 });
    h.addTrack ("silent", false, false);
    auto& gone = h.addTrack ("gone");
    Harness::hits (gone, { 0 });
    gone.dropped = true;

    struct Case
    {
        const char* condition;
        bool holds;
    };

    const Case cases[] = {
        { "{'drew': {'rule': 'picked', 'in': ['a', 'b']}}", true },
        { "{'drew': {'rule': 'picked', 'in': []}}", false },
        { "{'drew': {'rule': 'never', 'in': ['']}}", false },
        { "{'drew': {'rule': 'failed', 'in': ['']}}", true },
        { "{'drew': {'rule': 'picked', 'in': 'b'}}", false },
        { "{'macro': {'id': 'rhythm.density', 'op': '!=', 'value': 50}}", false },
        { "{'macro': {'id': 'rhythm.density', 'op': '!=', 'value': 49}}", true },
        { "{'macro': {'id': 'rhythm.density', 'op': '==', 'value': 50}}", true },
        { "{'macro': {'id': 'rhythm.density', 'op': '=='}}", false },
        { "{'macro': {'id': 'rhythm.density', 'op': '<=', 'value': 'high'}}", false }, // compares with 0
        { "{'macro': {'id': 'rhythm.density', 'op': '>=', 'value': 'high'}}", true },
        { "{'macro': {'id': 'rhythm.density', 'op': '<', 'value': 51}}", true },
        { "{'flavour': 'deep'}", true },
        { "{'flavour': 'Deep'}", false },
        { "{'hasRole': 'kick'}", true },
        { "{'hasRole': 'silent'}", false },
        { "{'hasRole': 'gone'}", false },
        { "{'barOfPhrase': [1, 3]}", true },
        { "{'barOfPhrase': [2]}", false },
        { "{'barOfPhrase': []}", false },
        { "{'barOfPhrase': 'always'}", true },
        { "{'unknown': 1}", true },
        { "'text'", true },
        // The first key present decides.
        { "{'flavour': 'other', 'hasRole': 'kick'}", false },
    };

    for (auto& c : cases)
        EXPECT_EQ (RG::evaluateCondition (context, json (c.condition)), c.holds) << c.condition;

    EXPECT_DOUBLE_EQ (RG::conditionalNumber (context, json ("{'when': [{'if': {'flavour': 'deep'}, 'value': 0.2}]}")), 0.2);
    EXPECT_DOUBLE_EQ (RG::conditionalNumber (context, json ("{'when': [{'if': {'flavour': 'x'}, 'value': 0.2}]}")), 1.0);
    EXPECT_DOUBLE_EQ (RG::conditionalNumber (context, json ("{'default': 0.3, 'when': [{'value': 0.9}, {'if': {}, 'value': 'x'}]}")), 0.3);
    EXPECT_DOUBLE_EQ (RG::conditionalNumber (context, json ("'text'")), 1.0);
    EXPECT_DOUBLE_EQ (RG::conditionalNumber (context, json ("0.7")), 0.7);
}

TEST (RhythmConditions, Metrics)
{
    Harness h ("{'roles': {'bass': {'sequencer': 'bass'}}}");
    auto& kick = h.addTrack ("kick");
    auto& hat = h.addTrack ("hat");
    h.addTrack ("off", false, false).swing = 75;
    Harness::hits (kick, { 0, 8 });
    Harness::hits (hat, { 2, 6, 10, 14 });
    kick.swing = 50;
    hat.swing = 60;
    hat.laneSteps = 12;

    struct Case
    {
        const char* metric;
        int result;
        double value; // the measured value when a comparison was made, else NaN
    };

    const auto none = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "{'metric': 'onsets', 'role': 'kick', 'at': []}", 1, none },
        { "{'metric': 'onsets', 'role': 'kick'}", 2, none },
        { "{'metric': 'onsets', 'at': ['1']}", 2, none },
        { "{'metric': 'onsets', 'role': 'nobody', 'at': ['1']}", 0, none },
        { "{'metric': 'onsets', 'role': 'kick', 'at': ['1', '3']}", 1, none },
        { "{'metric': 'onsets', 'role': 'kick', 'at': ['1', 'x']}", 0, none },
        { "{'metric': 'onsets', 'role': 'kick', 'equals': ['1', '3']}", 1, none },
        { "{'metric': 'onsets', 'role': 'kick', 'equals': ['1']}", 0, none },
        { "{'metric': 'onsets', 'role': 'kick', 'contains': '3', 'at': ['2']}", 1, none },
        { "{'metric': 'onsets', 'role': 'kick', 'contains': '2'}", 0, none },
        { "{'metric': 'barsWithRoleAt', 'role': 'kick', 'at': ['2', '3']}", 1, 1.0 },
        { "{'metric': 'barsWithRoleAt', 'role': 'kick', 'at': []}", 1, 0.0 }, // measures 0, and 0 >= 0
        { "{'metric': 'barsWithRoleAt', 'role': 'nobody', 'at': ['1'], 'op': '<'}", 0, 0.0 },
        { "{'metric': 'barsWithRoleAt', 'role': 'kick'}", 2, none },
        { "{'metric': 'polymetricVoices', 'value': 1}", 1, 1.0 },
        { "{'metric': 'roleDensity', 'role': 'hat', 'op': '==', 'value': 0.25}", 1, 0.25 },
        { "{'metric': 'roleDensity', 'role': 'nobody', 'value': 0.1}", 0, 0.0 },
        { "{'metric': 'onsetDensity', 'value': 0.2}", 0, 6.0 / 32.0 },
        { "{'metric': 'swingMax', 'op': '>', 'value': 59}", 1, 60.0 },
        { "{'metric': 'swingMean', 'value': 55}", 1, 55.0 },
        { "{'metric': 'swingMean', 'op': '!=', 'value': 55}", 0, 55.0 },
        { "{'metric': 'swingMean', 'op': '<=', 'value': 'x'}", 0, 55.0 },
        { "{'metric': 'tempo'}", 2, none },
    };

    for (auto& c : cases)
    {
        std::vector<RG::GateRecord> records;
        RG::MetricClosure closure { "g", *h.context, "fix", records };
        h.context->round = 3;
        EXPECT_EQ (RG::metricValue (closure, json (c.metric)), c.result) << c.metric;
        ASSERT_EQ (records.size(), 1u);
        const auto& record = records[0];
        EXPECT_EQ (record.gate, "g");
        EXPECT_EQ (record.round, 3);
        EXPECT_EQ (record.repairStage, "fix");
        EXPECT_EQ (record.holds, c.result == 1) << c.metric;
        EXPECT_EQ (record.valueKnown, ! std::isnan (c.value)) << c.metric;

        if (! std::isnan (c.value))
            EXPECT_DOUBLE_EQ (record.value, c.value) << c.metric;

        EXPECT_EQ (h.context->currentGate, nullptr);
    }

    EXPECT_TRUE (RG::namesOtherSequencer (*h.context, json ("{'any': [{'all': [{'roles': ['kick', 'bass']}]}]}")));
    EXPECT_FALSE (RG::namesOtherSequencer (*h.context, json ("{'role': 'kick', 'roles': ['undefined']}")));
}

TEST (RhythmFields, CurvesFollowRolesRulesAndTheDrums)
{
    Harness h ("{'rules': {"
               "'echo': {'kind': 'field', 'from': 'kick', 'at': {'2': 0.6, '-1': 0.5, '0': 9, 'x': 9}},"
               "'inv': {'kind': 'field', 'from': 'kick', 'inverse': {'offset': 0.35}},"
               "'dens': {'kind': 'field', 'from': 'drumDensity'},"
               "'floors': {'kind': 'field', 'floor': {'1': 0.7, '2': 'x'}},"
               "'broken': 5,"
               "'loopA': {'kind': 'field', 'from': 'loopB'}, 'loopB': {'kind': 'field', 'from': 'loopA'},"
               "'pat': {'kind': 'pattern', 'onsets': ['2']}}}");
    auto& kick = h.addTrack ("kick");
    auto& other = h.addTrack ("other");
    Harness::hits (kick, { 0, 8 }, 127);
    Harness::hits (other, { 4 }, 127);
    Harness::hits (kick, { 4 }, 127);

    // A role without a rule: defaults.
    auto curve = RG::fieldCurve (*h.context, "other");
    const std::vector<double> expectedOther { 0.2, 0.2, 0.2, 0.35, 1.0, 0.45, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2 };
    EXPECT_EQ (curve, expectedOther);

    // A kick on 15 wraps its "after" to step 0.
    Harness wrap;
    Harness::hits (wrap.addTrack ("k"), { 15 });
    EXPECT_DOUBLE_EQ (RG::fieldCurve (*wrap.context, "k")[0], 0.45);
    EXPECT_DOUBLE_EQ (RG::fieldCurve (*wrap.context, "k")[14], 0.35);

    curve = RG::fieldCurve (*h.context, "echo");
    EXPECT_DOUBLE_EQ (curve[0], 1.0);
    EXPECT_DOUBLE_EQ (curve[2], 0.6);  // two after the kick on 0 (step 4's "before" is 0.35, less)
    EXPECT_DOUBLE_EQ (curve[7], 0.5);  // "-1" beats the default "before"
    EXPECT_DOUBLE_EQ (curve[10], 0.6);
    EXPECT_DOUBLE_EQ (curve[13], 0.2);

    curve = RG::fieldCurve (*h.context, "inv");
    EXPECT_DOUBLE_EQ (curve[0], 1.0 / 1.35);
    EXPECT_DOUBLE_EQ (curve[13], 1.0 / 0.55);

    curve = RG::fieldCurve (*h.context, "dens");
    EXPECT_DOUBLE_EQ (curve[4], 2.2);
    EXPECT_DOUBLE_EQ (curve[0], 1.2);
    EXPECT_DOUBLE_EQ (curve[1], 0.2);

    curve = RG::fieldCurve (*h.context, "floors");
    EXPECT_DOUBLE_EQ (curve[0], 0.7);
    EXPECT_DOUBLE_EQ (curve[4], 0.2);
    EXPECT_DOUBLE_EQ (curve[1], 0.2);

    // Names that follow nothing give the neutral curve, which is not cached.
    EXPECT_EQ (RG::fieldCurve (*h.context, "drumDensity"), std::vector<double> (16, 1.0));
    EXPECT_EQ (RG::fieldCurve (*h.context, "broken"), std::vector<double> (16, 1.0));
    EXPECT_EQ (RG::fieldCurve (*h.context, "nobody"), std::vector<double> (16, 1.0));
    EXPECT_EQ (h.context->followCache.count ("nobody"), 0u);
    EXPECT_EQ (h.context->followCache.count ("broken"), 0u);

    // A "from" chain that loops ends at depth 6 with nothing to follow: the baseline everywhere.
    EXPECT_EQ (RG::fieldCurve (*h.context, "loopA"), std::vector<double> (16, 0.2));
    EXPECT_TRUE (RG::onsetsOf (*h.context, "loopA", 0).empty());
    EXPECT_EQ (RG::onsetsOf (*h.context, "pat", 0), RG::positionsMask (*h.context, json ("['2']")));

    // Cached curves stay until the cache is emptied.
    kick.trig[0] = 0;
    EXPECT_DOUBLE_EQ (RG::fieldCurve (*h.context, "echo")[0], 1.0);
    h.context->followCache.clear();
    EXPECT_DOUBLE_EQ (RG::fieldCurve (*h.context, "echo")[0], 0.2);
}
