// The "PARAM" nodes after a repair: one per parameter record, values inside their ranges, no
// unknown or duplicated nodes, complete macro nodes, and a second pass that changes nothing.

#include "RepairTestSupport.h"
#include "RepairFlagSets.h"

#include <cmath>
#include <limits>

using namespace repairtest;
namespace ids = StateTree::ids;

namespace
{
using repairflags::constructionFlags;
using repairflags::clipboardFlags;
using repairflags::applyFlags;

/** A state whose melodic part is complete, so that the repair leaves it alone. */
juce::ValueTree stateWithSides (int steps = 16)
{
    juce::ValueTree root (ids::root);
    juce::ValueTree melodic (ids::melodic);
    melodic.appendChild (side ("pattern", steps), nullptr);
    melodic.appendChild (side ("antiPattern", steps), nullptr);
    root.appendChild (melodic, nullptr);
    return root;
}
} // namespace

TEST (ParameterNodes, EmptyStateGainsOneNodePerHostParameterAtTheHostDefault)
{
    LiveParameters live;
    FakeHost host;
    juce::ValueTree state (ids::root);

    Service::ensureParameters (state, constructionFlags, host);

    int params = 0;
    for (const auto& child : state)
        params += child.hasType (ids::param) ? 1 : 0;

    // Every parameter record of the whole list, the generated ones included, is a host parameter.
    const auto& hostParameters = live.processor.getParameters();
    ASSERT_EQ (hostParameters.size(), 900);
    EXPECT_EQ (params, 900);

    for (auto* p : hostParameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID();

        ASSERT_EQ (countParams (state, id), 1) << id;
        const auto value = valueOf (state, id);
        EXPECT_TRUE (value.isDouble()) << id;
        EXPECT_NEAR ((double) value, ranged->convertFrom0to1 (ranged->getDefaultValue()), 1.0e-4) << id;
    }

    // A few worked out from the records by hand.
    EXPECT_EQ ((double) valueOf (state, "SWING"), 50.0);
    EXPECT_EQ ((double) valueOf (state, "SCALE:KEY"), 11.0);
    EXPECT_EQ ((double) valueOf (state, "CHORD:CHANNEL"), 3.0);
    EXPECT_EQ ((double) valueOf (state, "RHYTHM:L3:TRIGGER:ITERATIONS"), 4.0);
    EXPECT_EQ ((double) valueOf (state, "CHORD:RETRIG:IMPACT"), 15.0);

    // Records that are no host parameter make no node.
    for (auto* id : { "deviation:mute", "automation:automat1", "rhythm", "GENERATOR:STEPS" })
        EXPECT_EQ (countParams (state, id), 0) << id;
}

TEST (ParameterNodes, StoredValuesKeptOrResetByRange)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* id;
        juce::var stored;
        bool kept;
        double defaultValue;
    };

    // SWING 25..75 (50), NOTE:VELOCITY 0..100 (80), OCTAVE:THRESHOLD -100..100 (0),
    // PATTERN 0..127 (0), MACRO:3 -1..1 (0).
    const std::vector<Case> cases {
        { "SWING", juce::var(), false, 50.0 },
        { "SWING", 24.99, false, 50.0 },
        { "SWING", 75.01, false, 50.0 },
        { "SWING", 25.0, true, 50.0 },
        { "SWING", 75.0, true, 50.0 },
        { "SWING", 75.000000000001, true, 50.0 }, // the same float as 75
        { "SWING", 40, true, 50.0 },
        { "SWING", "60", true, 50.0 },
        { "SWING", " 30.5 ", true, 50.0 },
        { "SWING", "5e1", true, 50.0 },
        { "SWING", "1e1", false, 50.0 },
        { "SWING", "abc", false, 50.0 },
        { "SWING", "60abc", false, 50.0 },
        { "SWING", "", false, 50.0 },
        { "SWING", nan, false, 50.0 },
        { "SWING", inf, false, 50.0 },
        { "SWING", 1.0e300, false, 50.0 },
        { "NOTE:VELOCITY", -1, false, 80.0 },
        { "NOTE:VELOCITY", 0, true, 80.0 },
        { "NOTE:VELOCITY", "100", true, 80.0 },
        { "NOTE:VELOCITY", 101, false, 80.0 },
        { "NOTE:VELOCITY", "101", false, 80.0 },
        { "NOTE:VELOCITY", "0100", true, 80.0 },
        { "NOTE:VELOCITY", "999999999", false, 80.0 },
        { "NOTE:VELOCITY", "1000000000", false, 80.0 },
        { "NOTE:VELOCITY", "+60", true, 80.0 },
        { "NOTE:VELOCITY", "- 5", false, 80.0 },
        { "OCTAVE:THRESHOLD", "-100", true, 0.0 },
        { "OCTAVE:THRESHOLD", "-101", false, 0.0 },
        { "OCTAVE:THRESHOLD", "-0", true, 0.0 },
        { "OCTAVE:THRESHOLD", -100, true, 0.0 },
        { "OCTAVE:THRESHOLD", -101, false, 0.0 },
        { "PATTERN", 127, true, 0.0 },
        { "PATTERN", 128, false, 0.0 },
        { "MACRO:3", -1.0, true, 0.0 },
        { "MACRO:3", -1.5, false, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = " + c.stored.toString());
        FakeHost host;
        auto state = stateWithSides();
        state.appendChild (param (c.id, c.stored), nullptr);

        Service::ensureParameters (state, clipboardFlags, host);

        ASSERT_EQ (countParams (state, c.id), 1);
        const auto value = valueOf (state, c.id);

        if (c.kept)
        {
            EXPECT_TRUE (value.equalsWithSameType (c.stored));
        }
        else
        {
            EXPECT_TRUE (value.isDouble());
            EXPECT_EQ ((double) value, c.defaultValue);
        }
    }
}

TEST (ParameterNodes, DuplicatesLeaveOnlyTheLaterNodeRepaired)
{
    struct Case
    {
        juce::var earlier, later;
        double expected;
    };

    const std::vector<Case> cases {
        { 40.0, 999.0, 50.0 }, // the later one is out of range: reset, the earlier is not kept
        { 999.0, 40.0, 40.0 }, // the later one is fine: kept, the out-of-range earlier is gone
    };

    for (const auto& c : cases)
    {
        FakeHost host;
        auto state = stateWithSides();
        state.appendChild (param ("SWING", c.earlier), nullptr);
        state.appendChild (param ("NOTE:LENGTH", 20), nullptr);
        auto later = param ("SWING", c.later);
        state.appendChild (later, nullptr);

        Service::ensureParameters (state, clipboardFlags, host);

        EXPECT_EQ (countParams (state, "SWING"), 1);
        EXPECT_EQ (StateTree::findParam (state, "SWING"), later);
        EXPECT_EQ ((double) later[ids::value], c.expected);
        EXPECT_EQ ((int) valueOf (state, "NOTE:LENGTH"), 20);
    }
}

TEST (ParameterNodes, HostParameterFollowsTheSurvivingTwin)
{
    LiveParameters live;
    FakeHost host;
    auto& state = live.apvts.state;
    host.liveTree = state;

    // A second SWING node, then a change on the first one, which leaves the parameter bound to
    // the first node.
    auto first = StateTree::findParam (state, "SWING");
    ASSERT_TRUE (first.isValid());
    auto twin = param ("SWING", 60.0);
    state.appendChild (twin, nullptr);
    first.setProperty (ids::value, 30.0, nullptr);
    ASSERT_FLOAT_EQ (live.valueOf ("SWING"), 30.0f);

    Service::ensureParameters (state, clipboardFlags, host);

    EXPECT_EQ (countParams (state, "SWING"), 1);
    EXPECT_EQ (StateTree::findParam (state, "SWING"), twin);
    EXPECT_FLOAT_EQ (live.valueOf ("SWING"), 60.0f);

    // A change from the host now reaches the node that stayed.
    auto* swing = live.apvts.getParameter ("SWING");
    swing->setValueNotifyingHost (swing->convertTo0to1 (70.0f));
    const auto copy = live.apvts.copyState();
    EXPECT_NEAR ((double) valueOf (copy, "SWING"), 70.0, 1.0e-4);
}

TEST (ParameterNodes, UnknownNodesAndChildrenAreRemoved)
{
    FakeHost host;
    auto state = stateWithSides();

    for (auto* id : { "deviation:mute", "GENERATOR:STEPS", "NOPE", "swing" })
        state.appendChild (param (id, 1), nullptr);

    state.appendChild (juce::ValueTree (ids::param).setProperty (ids::value, 1, nullptr), nullptr);

    for (auto* type : { "rhythm", "deviation:mute", "automation:automat3", "sheets", "unifiedLocal",
                        "rigs", "pluginStates", "foo", "deviation:MUTE", "Rhythm", "deviation:nope" })
        state.appendChild (juce::ValueTree (type), nullptr);

    state.appendChild (juce::ValueTree (juce::Identifier()), nullptr);

    Service::ensureParameters (state, clipboardFlags, host);

    for (auto* id : { "deviation:mute", "GENERATOR:STEPS", "NOPE", "swing" })
        EXPECT_EQ (countParams (state, id), 0) << id;

    EXPECT_EQ (countParams (state, "SWING"), 1);

    for (const auto& child : state)
        if (child.hasType (ids::param))
            EXPECT_TRUE (child.hasProperty (ids::id));

    for (auto* kept : { "rhythm", "deviation:mute", "automation:automat3", "sheets", "unifiedLocal", "melodic", "variants" })
        EXPECT_TRUE (state.getChildWithName (kept).isValid()) << kept;

    for (auto* removed : { "rigs", "pluginStates", "foo", "deviation:MUTE", "Rhythm", "deviation:nope" })
        EXPECT_FALSE (state.getChildWithName (removed).isValid()) << removed;

    int emptyTyped = 0;
    for (const auto& child : state)
        emptyTyped += child.getType().toString().isEmpty() ? 1 : 0;

    EXPECT_EQ (emptyTyped, 1);
}

TEST (ParameterNodes, MacroNodesGetRangeTargetAndLabel)
{
    struct Case
    {
        int macro;
        juce::var target;           // void: absent
        const char* expectedTarget;
        const char* expectedLabel;
    };

    const std::vector<Case> cases {
        { 1, "NOPE", "PATTERN:THRESHOLD", "Phrase Threshold" },
        { 2, "", "", "" },
        { 3, juce::var(), "DEVICE:THRESHOLD", "Device Threshold" },
        { 4, "mute:threshold", "mute:threshold", "Mute Threshold" },
        { 5, 42, "SLIDE:THRESHOLD", "Slide Threshold" },
        { 9, juce::var(), "", "" },
        { 10, "SWING", "SWING", "Swing" },
        { 16, "NOPE", "", "" },
    };

    FakeHost host;
    auto state = stateWithSides();

    for (const auto& c : cases)
    {
        auto node = param ("MACRO:" + juce::String (c.macro), juce::var());
        if (! c.target.isVoid())
            node.setProperty (ids::target, c.target, nullptr);
        node.setProperty (ids::label, "Junk", nullptr);
        state.appendChild (node, nullptr);
    }

    StateTree::findParam (state, "MACRO:2").setProperty (ids::min, "abc", nullptr).setProperty (ids::max, 5, nullptr);
    StateTree::findParam (state, "MACRO:3").setProperty (ids::min, -0.5, nullptr).setProperty (ids::max, "0.25", nullptr);

    Service::ensureParameters (state, clipboardFlags, host);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.macro);
        const auto node = StateTree::findParam (state, "MACRO:" + juce::String (c.macro));
        EXPECT_EQ (node[ids::target].toString(), c.expectedTarget);
        EXPECT_EQ (node[ids::label].toString(), c.expectedLabel);
        EXPECT_EQ ((double) node[ids::value], 0.0);
    }

    for (int n = 1; n <= 16; ++n)
    {
        const auto node = StateTree::findParam (state, "MACRO:" + juce::String (n));
        for (auto* name : { "value", "min", "max", "target", "label" })
            EXPECT_TRUE (node.hasProperty (name)) << n << " " << name;
    }

    const auto m1 = StateTree::findParam (state, "MACRO:1");
    EXPECT_EQ ((double) m1[ids::min], -1.0);
    EXPECT_EQ ((double) m1[ids::max], 1.0);

    const auto m2 = StateTree::findParam (state, "MACRO:2");
    EXPECT_EQ ((double) m2[ids::min], -1.0);
    EXPECT_EQ ((double) m2[ids::max], 1.0);

    const auto m3 = StateTree::findParam (state, "MACRO:3");
    EXPECT_EQ ((double) m3[ids::min], -0.5);
    EXPECT_TRUE (m3[ids::max].equalsWithSameType ("0.25"));

    // Macros 6 to 8 had no node: made with their default targets.
    EXPECT_EQ (StateTree::findParam (state, "MACRO:8")[ids::target].toString(), "ENTROPY:THRESHOLD");
    EXPECT_EQ (StateTree::findParam (state, "MACRO:8")[ids::label].toString(), "Entropy Threshold");
}

TEST (ParameterNodes, RepairingTwiceEqualsRepairingOnce)
{
    for (const auto& flags : { constructionFlags, clipboardFlags, applyFlags })
    {
        FakeHost host;
        host.syncedLaneSteps = 64;

        juce::ValueTree state (ids::root);
        juce::ValueTree melodic (ids::melodic);
        melodic.appendChild (side ("pattern", 8), nullptr);
        state.appendChild (melodic, nullptr);
        state.appendChild (param ("SWING", 999), nullptr);
        state.appendChild (param ("SWING", 30), nullptr);
        state.appendChild (param ("NOPE", 1), nullptr);
        state.appendChild (param ("PATTERN", 17), nullptr);
        state.appendChild (param ("MACRO:1", 0.5).setProperty (ids::target, "nope", nullptr), nullptr);
        state.appendChild (juce::ValueTree ("rigs"), nullptr);
        state.appendChild (juce::ValueTree (ids::variants).setProperty (ids::current, "Z99", nullptr), nullptr);

        const LogCapture quiet;
        Service::ensureParameters (state, flags, host);
        const auto once = xmlOf (state);
        const auto syncedOnce = host.syncedLanes.size();
        const auto emptiedOnce = host.emptied.size();

        Service::ensureParameters (state, flags, host);

        EXPECT_EQ (xmlOf (state), once);
        EXPECT_EQ (host.syncedLanes.size(), syncedOnce);
        EXPECT_EQ (host.emptied.size(), emptiedOnce);
    }
}
