// The rest of the state's shape after a repair: melodic sides, deviation and automation lanes,
// the "variants" child and the phrase name the sides give.

#include "RepairTestSupport.h"
#include "RepairFlagSets.h"

using namespace repairtest;
namespace ids = StateTree::ids;

namespace
{
using repairflags::constructionFlags;
using repairflags::clipboardFlags;
using repairflags::applyFlags;
using repairflags::resetFlags;

juce::ValueTree melodicOf (juce::ValueTree root)
{
    return root.getOrCreateChildWithName (ids::melodic, nullptr);
}

juce::ValueTree stateWith (std::initializer_list<juce::ValueTree> sides)
{
    juce::ValueTree root (ids::root);
    auto melodic = melodicOf (root);

    for (const auto& s : sides)
        melodic.appendChild (s, nullptr);

    return root;
}

/** A lane of n "step" children holding the given value. */
juce::ValueTree lane (const juce::String& type, int n, const juce::var& value = 50)
{
    juce::ValueTree l (type);

    for (int i = 0; i < n; ++i)
        l.appendChild (juce::ValueTree (ids::step).setProperty (ids::value, value, nullptr), nullptr);

    return l;
}

bool wasSynced (const FakeHost& host, const juce::String& laneId, std::uint64_t* seed = nullptr)
{
    for (const auto& [id, s] : host.syncedLanes)
        if (id == laneId)
        {
            if (seed != nullptr)
                *seed = s;
            return true;
        }

    return false;
}
} // namespace

TEST (MelodicSides, PlaceholderSideBFollowsARealSideA)
{
    FakeHost host;
    auto state = stateWith ({ side ("pattern", 8) });

    Service::ensureParameters (state, constructionFlags, host);

    const auto b = melodicOf (state).getChildWithName ("antiPattern");
    ASSERT_EQ (b.getNumChildren(), 8);
    EXPECT_TRUE (b["init"].equalsWithSameType ("1"));
    EXPECT_TRUE (b["source"].equalsWithSameType ("local"));
    EXPECT_TRUE (b["training"].equalsWithSameType (""));
    EXPECT_TRUE (b["generated"].equalsWithSameType (""));
    EXPECT_EQ ((int) b["rootKey"], 0);

    for (const auto& step : b)
    {
        EXPECT_TRUE (step.hasType (ids::step));
        for (auto* zero : { "key", "octave", "accent", "slide" })
            EXPECT_EQ ((int) step[zero], 0) << zero;
        EXPECT_EQ ((int) step["mute"], 1);
    }

    EXPECT_TRUE (host.emptied.empty());
    EXPECT_TRUE (host.trainedSides.empty());
    EXPECT_EQ (melodicOf (state).getChildWithName ("pattern").getNumChildren(), 8);
}

TEST (MelodicSides, MissingSidesAreFilledAndSidesWithStepsKept)
{
    // A side that holds steps is the state's own, placeholder or not: only a side without steps
    // is filled, by the model where the flags allow it, else by the empty pattern, which also
    // completes the part when the model writes nothing.
    enum class Expect { nothing, emptied, trained, trainedThenEmptied };

    struct Case
    {
        const char* name;
        std::vector<juce::ValueTree> sides;
        Service::RepairFlags flags;
        bool live;
        juce::var virgin;
        Expect expect;
        bool asTransaction;   // for emptied
        const char* trainedSide; // for trained
        bool model = true;
    };

    const std::vector<Case> cases {
        { "both missing at construction", {}, constructionFlags, true, 1, Expect::emptied, true, "" },
        { "both missing, detached copy", {}, clipboardFlags, false, {}, Expect::emptied, false, "" },
        { "both missing, apply, virgin", {}, applyFlags, true, 1, Expect::emptied, true, "" },
        { "both missing, apply", {}, applyFlags, true, {}, Expect::trained, false, "" },
        { "both missing, apply on a detached tree", {}, applyFlags, false, {}, Expect::emptied, false, "" },
        { "both missing, apply, no model", {}, applyFlags, true, {}, Expect::trainedThenEmptied, true, "", false },
        { "placeholder A, real B, apply", { side ("pattern", 16, "1"), side ("antiPattern", 8) },
          applyFlags, true, 0, Expect::nothing, false, "" },
        { "placeholder A and B, apply", { side ("pattern", 32, "1"), side ("antiPattern", 32, "1") },
          applyFlags, true, 0, Expect::nothing, false, "" },
        { "no A, real B, apply", { side ("antiPattern", 8) }, applyFlags, true, 0, Expect::trained, false, "pattern" },
        { "empty A, real B, apply", { side ("pattern", 0), side ("antiPattern", 8) }, applyFlags, true, 0,
          Expect::trained, false, "pattern" },
        { "placeholder A alone, apply, no model", { side ("pattern", 16, 1) }, applyFlags, true, {},
          Expect::trainedThenEmptied, true, "", false },
        { "placeholder A, real B, apply, virgin", { side ("pattern", 16, "1"), side ("antiPattern", 8) },
          applyFlags, true, 1, Expect::nothing, false, "" },
        { "placeholder A, real B, reset", { side ("pattern", 16, "1"), side ("antiPattern", 8) },
          resetFlags, true, {}, Expect::nothing, false, "" },
        { "placeholder A, real B, detached copy", { side ("pattern", 16, "1"), side ("antiPattern", 8) },
          clipboardFlags, false, {}, Expect::nothing, false, "" },
        { "placeholder A alone, apply", { side ("pattern", 16, 1) }, applyFlags, true, {}, Expect::trained, false, "" },
        { "placeholder A alone, reset", { side ("pattern", 16, 1) }, resetFlags, true, {}, Expect::emptied, true, "" },
        { "empty A, real B, reset", { side ("pattern", 0), side ("antiPattern", 8) }, resetFlags, true, {}, Expect::emptied, true, "" },
        { "both real", { side ("pattern", 4), side ("antiPattern", 8) }, applyFlags, true, {}, Expect::nothing, false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeHost host;
        juce::ValueTree state (ids::root);

        if (! c.sides.empty())
            for (const auto& s : c.sides)
                melodicOf (state).appendChild (s.createCopy(), nullptr);

        if (! c.virgin.isVoid())
            state.setProperty (ids::virgin, c.virgin, nullptr);

        if (c.live)
            host.liveTree = state;
        host.modelAvailable = c.model;

        Service::ensureParameters (state, c.flags, host);
        const auto melodic = melodicOf (state);

        switch (c.expect)
        {
            case Expect::nothing:
                EXPECT_TRUE (host.emptied.empty());
                EXPECT_TRUE (host.trainedSides.empty());
                // A written side B is never lost.
                EXPECT_EQ (melodicOf (state).getChildWithName ("antiPattern").getNumChildren(),
                           c.sides.back().getNumChildren());
                break;

            case Expect::emptied:
                ASSERT_EQ (host.emptied.size(), 1u);
                EXPECT_EQ (host.emptied[0].first, 16);
                EXPECT_EQ (host.emptied[0].second, c.asTransaction);
                EXPECT_TRUE (host.trainedSides.empty());
                break;

            case Expect::trained:
                ASSERT_EQ (host.trainedSides.size(), 1u);
                EXPECT_EQ (host.trainedSides[0], c.trainedSide);
                EXPECT_TRUE (host.emptied.empty());
                EXPECT_GT (melodic.getChildWithName ("pattern").getNumChildren(), 0);
                EXPECT_GT (melodic.getChildWithName ("antiPattern").getNumChildren(), 0);
                break;

            case Expect::trainedThenEmptied:
                ASSERT_EQ (host.trainedSides.size(), 1u);
                EXPECT_EQ (host.trainedSides[0], c.trainedSide);
                ASSERT_EQ (host.emptied.size(), 1u);
                EXPECT_EQ (host.emptied[0].first, 16);
                EXPECT_EQ (host.emptied[0].second, c.asTransaction);
                break;
        }

        // Both sides hold steps after every repair of the live state, so the next repair of the
        // same state (a save loaded again) changes nothing.
        if (c.live && c.expect != Expect::nothing)
        {
            const auto repaired = state.createCopy();
            FakeHost again;
            again.liveTree = state;
            Service::ensureParameters (state, c.flags, again);
            EXPECT_TRUE (again.trainedSides.empty());
            EXPECT_TRUE (again.emptied.empty());
            EXPECT_TRUE (state.getChildWithName (ids::melodic).isEquivalentTo (repaired.getChildWithName (ids::melodic)));
        }
    }
}

TEST (Lanes, DeviationLanesRebuiltOnlyWhenTheyDoNotCoverTheirPasses)
{
    struct Case
    {
        const char* name;
        int patternSteps;       // -1: no "pattern" side
        juce::var iterations;   // MUTE:ITERATIONS, void for the default (4)
        juce::ValueTree lane;   // "deviation:mute" under "melodic", invalid for none
        bool repairLanes;
        bool rebuilt;
        std::uint64_t seed;     // 0: derived from the lane id
    };

    auto withValueAt = [] (juce::ValueTree l, int index, const juce::var& v)
    {
        l.getChild (index).setProperty (ids::value, v, nullptr);
        return l;
    };

    // 16 steps a pass and 4 passes by default: 64 values needed.
    const std::vector<Case> cases {
        { "64 valid", 16, {}, lane ("deviation:mute", 64), true, false, 0 },
        { "64 valid as texts", 16, {}, lane ("deviation:mute", 64, "50"), true, false, 0 },
        { "63", 16, {}, lane ("deviation:mute", 63), true, true, 0 },
        { "a 0 among them", 16, {}, withValueAt (lane ("deviation:mute", 64), 10, 0), true, true, 0 },
        { "a 101 at the end", 16, {}, withValueAt (lane ("deviation:mute", 64), 63, 101), true, true, 0 },
        { "a missing value", 16, {}, withValueAt (lane ("deviation:mute", 64), 5, juce::var()), true, true, 0 },
        { "a bad value past the needed ones", 16, {}, withValueAt (lane ("deviation:mute", 65), 64, 0), true, false, 0 },
        { "its own seed", 16, {}, withValueAt (lane ("deviation:mute", 64), 0, 0).setProperty (ids::seed, 77, nullptr), true, true, 77 },
        { "missing", 16, {}, {}, true, true, 0 },
        { "missing, lanes not repaired", 16, {}, {}, false, false, 0 },
        { "63, lanes not repaired", 16, {}, lane ("deviation:mute", 63), false, false, 0 },
        { "2 passes need 32", 16, 2, lane ("deviation:mute", 32), true, false, 0 },
        { "5 passes need 80", 16, 5, lane ("deviation:mute", 64), true, true, 0 },
        { "99 passes is reset to 4 first", 16, 99, lane ("deviation:mute", 64), true, false, 0 },
        { "no pattern: 2048 valid", -1, {}, lane ("deviation:mute", 2048), true, false, 0 },
        { "empty pattern: 2047", 0, {}, lane ("deviation:mute", 2047), true, true, 0 },
        { "16 passes of 200 steps are capped", 200, 16, lane ("deviation:mute", 2048), true, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeHost host;
        host.syncedLaneSteps = 1;
        juce::ValueTree state (ids::root);
        auto melodic = melodicOf (state);

        if (c.patternSteps >= 0)
            melodic.appendChild (side ("pattern", c.patternSteps), nullptr);

        if (c.lane.isValid())
            melodic.appendChild (c.lane.createCopy(), nullptr);

        if (! c.iterations.isVoid())
            state.appendChild (param ("MUTE:ITERATIONS", c.iterations), nullptr);

        Service::ensureParameters (state, { c.repairLanes, false, false, false }, host);

        std::uint64_t seed = 0;
        EXPECT_EQ (wasSynced (host, "mute", &seed), c.rebuilt);

        if (c.rebuilt)
            EXPECT_EQ (seed, c.seed != 0 ? c.seed : host.seedFromText ("mute"));
    }
}

TEST (Lanes, AutomationDeviationLanesLiveUnderAutomations)
{
    FakeHost host;
    host.syncedLaneSteps = 1;
    juce::ValueTree state (ids::root);
    melodicOf (state).appendChild (side ("pattern", 16), nullptr);
    melodicOf (state).appendChild (side ("antiPattern", 16), nullptr);

    // Valid steps, but in the wrong parent: the automation lane counts as missing.
    melodicOf (state).appendChild (lane ("deviation:automat7", 64), nullptr);
    auto automations = state.getOrCreateChildWithName (ids::automations, nullptr);
    automations.appendChild (lane ("deviation:automat8", 64), nullptr);
    automations.appendChild (lane ("deviation:mute", 64), nullptr);

    Service::ensureParameters (state, applyFlags, host);

    EXPECT_TRUE (wasSynced (host, "automat7"));
    EXPECT_FALSE (wasSynced (host, "automat8"));
    EXPECT_TRUE (wasSynced (host, "mute"));
}

TEST (Lanes, EmptyAutomationLanesGetOneStepPerMelodicStep)
{
    struct Case
    {
        const char* name;
        int patternSteps;   // -1: no melodic part
        int engineSteps;
        bool repairLanes;
        int expectedSteps;  // of a missing lane; 0: not created
    };

    const std::vector<Case> cases {
        { "the tree's own pattern", 16, 24, true, 16 },
        { "no pattern: the engine's count", -1, 24, true, 24 },
        { "no count at all", -1, 0, true, 0 },
        { "lanes not repaired", 16, 24, false, 0 },
        { "at most 128", 300, 24, true, 128 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeHost host;
        host.syncedLaneSteps = 1;
        host.stepCount = c.engineSteps;
        juce::ValueTree state (ids::root);

        if (c.patternSteps >= 0)
        {
            melodicOf (state).appendChild (side ("pattern", c.patternSteps), nullptr);
            melodicOf (state).appendChild (side ("antiPattern", c.patternSteps), nullptr);
        }

        // The lane without steps sits between two others and holds settings of its own.
        auto automations = state.getOrCreateChildWithName (ids::automations, nullptr);
        automations.appendChild (lane ("automation:automat4", 3, 9), nullptr);
        automations.appendChild (juce::ValueTree ("automation:automat2").setProperty ("sequencer", 3, nullptr)
                                                                          .setProperty ("hidden", 1, nullptr),
                                 nullptr);
        automations.appendChild (lane ("automation:automat3", 5, 7), nullptr);

        Service::ensureParameters (state, { c.repairLanes, false, false, false }, host);

        const auto made = state.getChildWithName (ids::automations).getChildWithName ("automation:automat1");
        const auto filled = state.getChildWithName (ids::automations).getChildWithName ("automation:automat2");

        if (c.expectedSteps == 0)
        {
            EXPECT_FALSE (made.isValid());
            EXPECT_EQ (filled.getNumChildren(), 0);
        }
        else
        {
            ASSERT_EQ (made.getNumChildren(), c.expectedSteps);
            EXPECT_EQ (filled.getNumChildren(), c.expectedSteps);

            for (const auto& step : made)
            {
                EXPECT_TRUE (step.hasType (ids::step));
                EXPECT_TRUE (step[ids::value].equalsWithSameType ("0.00"));
            }
        }

        // A filled lane keeps its place among the lanes and its own settings.
        EXPECT_EQ (state.getChildWithName (ids::automations).indexOf (filled), 1);
        EXPECT_EQ (filled.getNumProperties(), 2);
        EXPECT_EQ ((int) filled["sequencer"], 3);
        EXPECT_EQ ((int) filled["hidden"], 1);

        // A lane with steps is never touched.
        const auto kept = state.getChildWithName (ids::automations).getChildWithName ("automation:automat3");
        ASSERT_EQ (kept.getNumChildren(), 5);
        EXPECT_EQ ((int) kept.getChild (0)[ids::value], 7);
        EXPECT_EQ (state.getChildWithName (ids::automations).indexOf (kept), 2);
    }
}

TEST (Variants, CurrentFollowsThePatternParameter)
{
    struct Case
    {
        const char* name;
        juce::var pattern;      // "PATTERN" value; void for no node
        bool hasVariants;
        juce::var current;      // void for no "current"
        const char* expectedCurrent;
        const char* expectedFuture; // empty: none written
        int expectedQueued;     // -1: none
        const char* expectedStored;
        bool logged;
    };

    const std::vector<Case> cases {
        { "not a label", 5, true, "Z99", "A06", "", -1, "A06", true },
        { "another slot plays", 17, true, "A01", "A01", "B02", 17, "A01", false },
        { "no variants child", 0, false, {}, "A01", "", -1, "A01", false },
        { "no current", 5, true, {}, "A06", "", -1, "A06", false },
        { "lower case", 0, true, "a01", "A01", "", -1, "A01", false },
        { "an older single letter", 0, true, "A", "A01", "", -1, "A01", false },
        { "out-of-range slot is reset to 0 first", 200, true, "B02", "B02", "A01", 0, "B02", false },
        { "no parameter node: made at slot 0", {}, true, "C03", "C03", "A01", 0, "C03", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const LogCapture log;
        FakeHost host;
        auto state = stateWith ({ side ("pattern", 4), side ("antiPattern", 4) });
        host.liveTree = state;

        if (! c.pattern.isVoid())
            state.appendChild (param ("PATTERN", c.pattern), nullptr);

        if (c.hasVariants)
        {
            juce::ValueTree variants (ids::variants);
            if (! c.current.isVoid())
                variants.setProperty (ids::current, c.current, nullptr);
            state.appendChild (variants, nullptr);
        }

        Service::ensureParameters (state, applyFlags, host);

        const auto variants = state.getChildWithName (ids::variants);
        ASSERT_TRUE (variants.isValid());
        EXPECT_EQ (variants[ids::current].toString(), c.expectedCurrent);
        EXPECT_EQ (variants[ids::future].toString(), c.expectedFuture);

        if (c.expectedQueued < 0)
            EXPECT_TRUE (host.queuedSlots.empty());
        else
            EXPECT_EQ (host.queuedSlots, std::vector<int> { c.expectedQueued });

        ASSERT_EQ (host.storedVariants.size(), 1u);
        EXPECT_EQ (host.storedVariants[0], c.expectedStored);

        if (c.logged)
        {
            ASSERT_EQ (logLines().size(), 1u);
            EXPECT_EQ (logLines()[0], "ensureParameters: variants current='" + c.current.toString().toStdString()
                                          + "' is not a pattern label, using the parameter's slot");
        }
        else
        {
            EXPECT_TRUE (logLines().empty());
        }
    }
}

TEST (PhraseName, SidesNameThePhraseForThePatternTarget)
{
    struct Case
    {
        int target;
        const char* nameA;
        const char* nameB;
        const char* before;     // the root's "patternName"
        std::vector<juce::String> expectedNames;
    };

    const std::vector<Case> cases {
        { 2, "Foo", "Foo", "Old", { "Foo" } },
        { 2, "Foo", "Bar", "Old", { "" } },
        { 2, "", "", "Old", { "", "Old" } },   // both unnamed: the earlier name comes back
        { 2, "", "", "", { "" } },
        { 0, "Foo", "Bar", "Old", { "Foo" } },
        { 1, "Foo", "", "Old", { "", "Old" } },
        { 1, "Foo", "Bar", "Old", { "Bar" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.target) + " " + c.nameA + "/" + c.nameB);
        FakeHost host;
        host.target = c.target;
        auto a = side ("pattern", 4);
        auto b = side ("antiPattern", 4);

        if (*c.nameA != 0)
            a.setProperty ("name", c.nameA, nullptr);
        if (*c.nameB != 0)
            b.setProperty ("name", c.nameB, nullptr);

        auto state = stateWith ({ a, b });
        if (*c.before != 0)
            state.setProperty (ids::patternName, c.before, nullptr);
        host.liveTree = state;

        Service::ensureParameters (state, applyFlags, host);

        EXPECT_EQ (host.phraseNames, c.expectedNames);
    }
}
