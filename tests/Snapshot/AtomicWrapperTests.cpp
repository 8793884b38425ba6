#include "Sequencer/SnapshotFill.h"
#include "Utility/BindingBlocks.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ostrel;

namespace
{
const juce::Identifier valueId { "value" };
} // namespace

TEST (AtomicWrapper, UnboundCachedValuesReadZeroAndBoundOnesFollowTheirProperty)
{
    CachedInt unbound;
    CachedFloat unboundFloat;
    CachedInt64 unboundSeed;
    EXPECT_EQ (loadCached (unbound), 0);
    EXPECT_EQ (loadCached (unboundFloat), 0.0f);
    EXPECT_EQ (loadCached (unboundSeed), 0);

    juce::ValueTree tree ("step");
    CachedInt cached;
    cached.referTo (tree, valueId, nullptr, 7);
    EXPECT_EQ (loadCached (cached), 7);

    tree.setProperty (valueId, 42, nullptr);
    EXPECT_EQ (loadCached (cached), 42);

    tree.removeProperty (valueId, nullptr);
    EXPECT_EQ (loadCached (cached), 7);

    // The same property name on another tree is none of its business.
    juce::ValueTree other ("step");
    other.setProperty (valueId, 99, nullptr);
    EXPECT_EQ (loadCached (cached), 7);

    // Re-binding refreshes the cache at once.
    cached.referTo (other, valueId, nullptr, 7);
    EXPECT_EQ (loadCached (cached), 99);
}

TEST (AtomicWrapper, ConvertsThePropertyAsItsKindReadsIt)
{
    juce::ValueTree tree ("lane");
    tree.setProperty ("three", 3, nullptr);
    tree.setProperty ("twoPointSeven", 2.7, nullptr);
    tree.setProperty ("minusTwoPointSeven", -2.7, nullptr);
    tree.setProperty ("seed", (juce::int64) 0x123456789ALL, nullptr);
    tree.setProperty ("text", "12", nullptr);

    CachedFloat floatFromInt;
    floatFromInt.referTo (tree, "three", nullptr);
    EXPECT_EQ (loadCached (floatFromInt), 3.0f);

    CachedInt intFromDouble, intFromNegative, intFromText;
    intFromDouble.referTo (tree, "twoPointSeven", nullptr);
    intFromNegative.referTo (tree, "minusTwoPointSeven", nullptr);
    intFromText.referTo (tree, "text", nullptr);
    EXPECT_EQ (loadCached (intFromDouble), 2);
    EXPECT_EQ (loadCached (intFromNegative), -2);
    EXPECT_EQ (loadCached (intFromText), 12);

    CachedInt64 seed;
    seed.referTo (tree, "seed", nullptr);
    EXPECT_EQ (loadCached (seed), 0x123456789ALL);

    // Written back, each kind makes the var of its own type.
    const juce::var asInt = AtomicWrapper<int> (5);
    const juce::var asFloat = AtomicWrapper<float> (0.5f);
    const juce::var asSeed = AtomicWrapper<long long> (0x123456789ALL);
    EXPECT_TRUE (asInt.isInt());
    EXPECT_TRUE (asFloat.isDouble());
    EXPECT_TRUE (asSeed.isInt64());
    EXPECT_EQ ((int) asInt, 5);
    EXPECT_EQ ((double) asFloat, 0.5);
    EXPECT_EQ ((juce::int64) asSeed, 0x123456789ALL);

    AtomicWrapper<int> a (4), b (4), c (5);
    EXPECT_TRUE (a == b);
    EXPECT_TRUE (a != c);
    b = c;
    EXPECT_EQ ((int) b, 5);
}

// Numbers held as text (every number of a state read from a file) read as the number the text
// spells, truncated toward zero and held to the type's range; short integers take a quicker road
// that must agree with the general one at its edges.
TEST (AtomicWrapper, TextReadsAsTheNumberItSpells)
{
    struct Case
    {
        const char* text;
        int expected;
        long long expected64;
    };

    const Case cases[] = {
        { "0", 0, 0 },
        { "7", 7, 7 },
        { "-45", -45, -45 },
        { "007", 7, 7 },
        { "-0", 0, 0 },
        { "999999999", 999999999, 999999999 },
        { "-999999999", -999999999, -999999999 },
        { "1000000000", 1000000000, 1000000000 },    // ten digits: the general road
        { "2147483647", 2147483647, 2147483647 },
        { "2147483648", 2147483647, 2147483648LL },  // saturates the 32-bit kind only
        { "-2147483649", -2147483647 - 1, -2147483649LL },
        { "99999999999", 2147483647, 99999999999LL },
        { "12.7", 12, 12 },
        { "-12.7", -12, -12 },
        { " 5", 5, 5 },
        { "5 ", 5, 5 },
        { "+5", 5, 5 },
        { "1e3", 1000, 1000 },
        { "abc", 0, 0 },
        { "", 0, 0 },
        { "-", 0, 0 },
        { "--5", 0, 0 },
        { "5-", 5, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const juce::var text { juce::String (c.text) };
        EXPECT_EQ (juce::VariantConverter<AtomicWrapper<int>>::fromVar (text).load(), c.expected);
        EXPECT_EQ (juce::VariantConverter<AtomicWrapper<long long>>::fromVar (text).load(), c.expected64);
    }
}

TEST (AtomicWrapper, WritingThroughTheCacheIsUndoable)
{
    juce::UndoManager undo;
    juce::ValueTree tree ("macro");
    tree.setProperty (valueId, 0.25, nullptr);

    CachedFloat value;
    value.referTo (tree, valueId, &undo, 0.0f);
    undo.beginNewTransaction();
    value = 0.75f;
    EXPECT_EQ ((double) tree[valueId], 0.75);
    EXPECT_EQ (loadCached (value), 0.75f);

    undo.undo();
    EXPECT_EQ ((double) tree[valueId], 0.25);
    EXPECT_EQ (loadCached (value), 0.25f);
}

TEST (BindingBlocks, BoundBlocksFeedTheSnapshotRecords)
{
    juce::ValueTree lane ("deviation:octave");
    lane.setProperty ("seed", (juce::int64) -2, nullptr);
    lane.setProperty ("iteration", 3, nullptr);
    for (int i = 0; i < 3; ++i)
        lane.appendChild (juce::ValueTree ("step", { { valueId, 10 * (i + 1) } }), nullptr);

    auto values = std::make_unique<LaneValueBindings>();
    values->values.follow (lane, nullptr);

    LaneSteps steps;
    steps.values.fill (-1);
    readLaneSteps (*values, steps);
    EXPECT_EQ (steps.seed, 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ (steps.iteration, 3);
    EXPECT_EQ (steps.values[0], 10);
    EXPECT_EQ (steps.values[2], 30);
    EXPECT_EQ (steps.values[3], 0);
    EXPECT_EQ (steps.values[2047], 0);

    juce::ValueTree params ("PARAMS");
    const char* names[] = { "ITERATIONS", "REPEATS", "IMPACT", "THRESHOLD", "PULSES", "ROTATION", "BASELINE" };
    LanePassBindings pass;
    CachedInt* members[] = { &pass.iterations, &pass.repeats, &pass.impact, &pass.threshold,
                             &pass.pulses,     &pass.rotation, &pass.baseline };
    for (int i = 0; i < 7; ++i)
    {
        params.setProperty (names[i], i + 1, nullptr);
        members[i]->referTo (params, names[i], nullptr);
    }
    LaneParams laneParams;
    readLaneParams (pass, laneParams);
    EXPECT_EQ (laneParams.pass.iterations, 1);
    EXPECT_EQ (laneParams.pass.repeats, 2);
    EXPECT_EQ (laneParams.pass.impact, 3);
    EXPECT_EQ (laneParams.pass.threshold, 4);
    EXPECT_EQ (laneParams.pass.pulses, 5);
    EXPECT_EQ (laneParams.pass.rotation, 6);
    EXPECT_EQ (laneParams.baseline, 7);
}

TEST (BindingBlocks, AutomationTargetBindsByTheLanesPropertyNames)
{
    juce::ValueTree target ("automation:automat3");
    target.setProperty ("type", 2, nullptr);
    target.setProperty ("number", 74, nullptr);
    target.setProperty ("channel", 10, nullptr);
    target.setProperty ("min", 1, nullptr);
    target.setProperty ("max", 120, nullptr);
    target.setProperty ("default", 64, nullptr);
    target.setProperty ("rangeMin", 5, nullptr);
    target.setProperty ("rangeMax", 95, nullptr);
    target.setProperty ("sequencer", 33, nullptr);
    target.setProperty ("parameter_cc_msb", 11, nullptr);
    target.setProperty ("parameter_nrpn_default_value", 8000, nullptr);
    target.setProperty ("parameter_name", "Cutoff", nullptr);
    target.setProperty ("paramIdB", "cutoff-b", nullptr);
    target.setProperty ("fxSlotB", 2, nullptr);

    auto bindings = std::make_unique<AutomationTargetBindings>();
    int bound = 0;
    bindings->forEachTargetBinding ([&] (auto& cached, const char* property)
                                    {
                                        cached.referTo (target, property, nullptr);
                                        ++bound;
                                    });
    EXPECT_EQ (bound, 6 + 10 + 1 + 9 + 6 + 2);

    juce::ValueTree step ("step", { { valueId, 42.5 }, { "gate", 1 } });
    bindings->stepValues[7].referTo (step, valueId, nullptr, noAutomationValue);
    bindings->stepGates[7].referTo (step, "gate", nullptr);

    AutomationLaneRecord record;
    std::array<std::int32_t, automationStepCount> gates {};
    readAutomationLane (*bindings, record, gates);
    EXPECT_EQ (record.type, 2);
    EXPECT_EQ (record.number, 74);
    EXPECT_EQ (record.channel, 10);
    EXPECT_EQ (record.min, 1);
    EXPECT_EQ (record.max, 120);
    EXPECT_EQ (record.defaultValue, 64);
    EXPECT_EQ (record.rangeMin, 5);
    EXPECT_EQ (record.rangeMax, 95);
    EXPECT_EQ (record.sequencer, 33);
    EXPECT_EQ (record.parameterCcMsb, 11);
    EXPECT_EQ (record.parameterNrpnDefaultValue, 8000);
    EXPECT_FLOAT_EQ (record.values[7], 42.5f);
    EXPECT_EQ (gates[7], 1);
    EXPECT_FLOAT_EQ (record.values[6], 0.0f); // unbound
    EXPECT_EQ (bindings->parameterName.get(), "Cutoff");
    EXPECT_EQ (bindings->paramIdB.get(), "cutoff-b");
    EXPECT_EQ (loadCached (bindings->fxSlotB), 2);
}
