// What the repair passes on to the engine: everything for the live state, nothing for a
// detached tree; the macro mirror's direction; the channels; the macro controller words.

#include "RepairTestSupport.h"
#include "RepairFlagSets.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace repairtest;
namespace ids = StateTree::ids;

namespace
{
using repairflags::clipboardFlags;
using repairflags::applyFlags;

/** A detached state with something for every step of the repair to mend. */
juce::ValueTree messyState()
{
    juce::ValueTree root (ids::root);
    root.setProperty (ids::channelA, 20, nullptr);
    root.setProperty (ids::patternName, "Old", nullptr);
    auto melodic = root.getOrCreateChildWithName (ids::melodic, nullptr);
    melodic.appendChild (side ("pattern", 8).setProperty ("name", "Tune", nullptr), nullptr);
    root.appendChild (param ("SWING", 999), nullptr);
    root.appendChild (param ("PATTERN", 17), nullptr);
    root.appendChild (param ("NOPE", 1), nullptr);
    root.appendChild (param ("MACRO:1", 0.5).setProperty (ids::target, "nope", nullptr), nullptr);
    root.appendChild (juce::ValueTree ("rigs"), nullptr);
    root.appendChild (juce::ValueTree (ids::variants).setProperty (ids::current, "Z99", nullptr), nullptr);
    return root;
}

/** The positions of the named calls in the order they were made; -1 for one never made. */
int positionOf (const FakeHost& host, const char* name)
{
    const auto found = std::find (host.calls.begin(), host.calls.end(), name);
    return found == host.calls.end() ? -1 : (int) std::distance (host.calls.begin(), found);
}
} // namespace

TEST (EngineSplit, DetachedRepairNeverChangesTheLiveEngine)
{
    LiveParameters live;
    auto* swing = live.apvts.getParameter ("SWING");
    swing->setValueNotifyingHost (swing->convertTo0to1 (60.0f));
    const auto liveBefore = xmlOf (live.apvts.copyState());

    for (const auto& flags : { clipboardFlags, applyFlags })
    {
        const LogCapture quiet;
        FakeHost host;
        host.liveTree = live.apvts.state;

        auto detached = live.apvts.copyState();
        for (const auto& child : messyState())
            detached.appendChild (child.createCopy(), nullptr);
        detached.getChildWithName (ids::melodic).getChildWithName ("pattern").setProperty ("init", 1, nullptr);

        Service::ensureParameters (detached, flags, host);

        // The live tree and its parameters are as they were.
        EXPECT_EQ (xmlOf (live.apvts.copyState()), liveBefore);
        EXPECT_FLOAT_EQ (live.valueOf ("SWING"), 60.0f);

        // The engine was only asked questions and handed tree work.
        EXPECT_FALSE (host.calledAny (liveOnlyCalls));
        EXPECT_TRUE (host.queuedSlots.empty());
        EXPECT_TRUE (host.storedVariants.empty());

        // A missing melodic side is made without a transaction on the engine's history.
        for (const auto& [steps, asTransaction] : host.emptied)
            EXPECT_FALSE (asTransaction);

        // The copy itself is repaired.
        EXPECT_EQ (countParams (detached, "SWING"), 1);
        EXPECT_EQ (countParams (detached, "NOPE"), 0);
        EXPECT_FALSE (detached.getChildWithName ("rigs").isValid());
        EXPECT_EQ (StateTree::findParam (detached, "MACRO:1")[ids::target].toString(), "PATTERN:THRESHOLD");
        // The later of the two PATTERN nodes (17) names the slot that replaces "Z99".
        EXPECT_EQ (detached.getChildWithName (ids::variants)[ids::current].toString(), "B02");
    }
}

TEST (EngineSplit, LiveRepairPassesEverythingOnInOrder)
{
    LiveParameters live;
    FakeHost host;
    auto& state = live.apvts.state;
    host.liveTree = state;
    host.target = 0;

    for (const auto& child : messyState())
        state.appendChild (child.createCopy(), nullptr);
    for (auto name : { ids::channelA, ids::patternName })
        state.setProperty (name, messyState()[name], nullptr);

    const LogCapture quiet;
    Service::ensureParameters (state, applyFlags, host);

    // The host parameters follow the repaired nodes.
    EXPECT_EQ (countParams (state, "SWING"), 1);
    EXPECT_FLOAT_EQ (live.valueOf ("SWING"), 50.0f);
    EXPECT_FLOAT_EQ (live.valueOf ("PATTERN"), 17.0f);

    const std::vector<const char*> order {
        "writeDeviceSettings", "setDeviceChannels", "beginBulkApply", "readGlobalMacros", "setCurrentPhraseName",
        "refreshOpenEditor", "storeLiveVariant", "connectValues", "updateRealtimeTables",
        "updateCurrentPass", "endBulkApply"
    };

    for (size_t i = 0; i < order.size(); ++i)
    {
        ASSERT_GE (positionOf (host, order[i]), 0) << order[i];
        if (i > 0)
            EXPECT_LT (positionOf (host, order[i - 1]), positionOf (host, order[i])) << order[i];
    }

    EXPECT_EQ (host.deepestBulk, 1);
    EXPECT_EQ (host.bulkDepth, 0);
    EXPECT_EQ (host.calls.back(), "endBulkApply");

    EXPECT_EQ (host.channelA, std::optional<int> (16));
    EXPECT_EQ (host.channelB, std::nullopt);
    EXPECT_EQ (host.phraseNames, std::vector<juce::String> { "Tune" });

    // "Z99" names no slot, so "current" takes the PATTERN slot, and nothing is queued.
    EXPECT_TRUE (host.queuedSlots.empty());
    EXPECT_EQ (state.getChildWithName (ids::variants)[ids::current].toString(), "B02");
    EXPECT_EQ (host.storedVariants, std::vector<juce::String> { "B02" });

    // MACRO:1 at 0.5; the others at their default 0.
    EXPECT_EQ (host.macroWords[0].high, 95);
    EXPECT_EQ (host.macroWords[0].low, 254);
    for (size_t i = 1; i < 16; ++i)
    {
        EXPECT_EQ (host.macroWords[i].high, 63);
        EXPECT_EQ (host.macroWords[i].low, 255);
    }
}

TEST (EngineSplit, DeviceChannelsReadFromTheLiveState)
{
    struct Case
    {
        juce::var a, b;
        std::optional<int> expectedA, expectedB;
    };

    const std::vector<Case> cases {
        { 20, "-3", 16, 0 },
        { juce::var(), 5, std::nullopt, 5 },
        { 7.9, "12", 7, 12 },
        { "abc", std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.a.toString() + " " + c.b.toString());
        FakeHost host;
        juce::ValueTree state (ids::root);
        host.liveTree = state;

        if (! c.a.isVoid())
            state.setProperty (ids::channelA, c.a, nullptr);
        if (! c.b.isVoid())
            state.setProperty (ids::channelB, c.b, nullptr);

        Service::ensureParameters (state, clipboardFlags, host);

        ASSERT_TRUE (host.channelsSet);
        EXPECT_EQ (host.channelA, c.expectedA);
        EXPECT_EQ (host.channelB, c.expectedB);
    }
}

TEST (EngineSplit, MacroMirrorDirection)
{
    struct Case
    {
        bool live, macrosToSettings, adopting, globalMacros;
        bool read, written;
    };

    const std::vector<Case> cases {
        { true, false, false, true, true, false },
        { true, true, false, true, false, true },
        { true, false, true, true, false, true },
        { true, false, false, false, false, true },
        { false, false, false, true, true, false },
        // Writing the shared settings from a detached tree would change every instance.
        { false, true, false, true, false, false },
        { false, false, false, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.live << c.macrosToSettings << c.adopting << c.globalMacros);
        FakeHost host;
        host.adopting = c.adopting;
        host.globalMacros = c.globalMacros;
        juce::ValueTree state (ids::root);

        if (c.live)
            host.liveTree = state;

        Service::ensureParameters (state, { false, false, c.macrosToSettings, true }, host);

        EXPECT_EQ (positionOf (host, "readGlobalMacros") >= 0, c.read);
        EXPECT_EQ (positionOf (host, "writeGlobalMacros") >= 0, c.written);
    }
}

TEST (EngineSplit, MacroControllerWords)
{
    struct Case
    {
        float position;
        int high, low;
    };

    // word = position x 8191 + 8191, halves to even; high = word >> 7, low = word & 255.
    const std::vector<Case> cases {
        { -1.0f, 0, 0 },
        { 0.0f, 63, 255 },     // 8191
        { 1.0f, 127, 254 },    // 16382
        { 0.5f, 95, 254 },     // 12286.5 -> 12286
        { -0.5f, 32, 0 },      // 4095.5 -> 4096
        { 2.0f, 127, 254 },    // held to the macro's range
        { std::numeric_limits<float>::quiet_NaN(), 63, 255 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        const auto word = Service::macroControllerWord (c.position);
        EXPECT_EQ (word.high, c.high);
        EXPECT_EQ (word.low, c.low);
    }
}

TEST (EngineSplit, InvalidTreeIsLeftAlone)
{
    FakeHost host;
    juce::ValueTree nothing;

    Service::ensureParameters (nothing, applyFlags, host);

    EXPECT_FALSE (nothing.isValid());
    EXPECT_TRUE (host.calls.empty());
}
