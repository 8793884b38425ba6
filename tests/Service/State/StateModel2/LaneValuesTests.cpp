#include "Service/Bindings/LaneValues.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace
{
using namespace ostrel::laneEdit;

juce::ValueTree stateWithSideA (int steps)
{
    juce::ValueTree state ("Ostrel");
    juce::ValueTree melodic ("melodic");
    juce::ValueTree side ("pattern");
    for (int i = 0; i < steps; ++i)
        side.appendChild (juce::ValueTree ("step"), nullptr);
    melodic.appendChild (side, nullptr);
    state.appendChild (melodic, nullptr);
    return state;
}

juce::StringArray valueTexts (const juce::ValueTree& lane)
{
    juce::StringArray texts;
    for (const auto& step : lane)
        texts.add (step.hasProperty ("value") ? step["value"].toString() : "<absent>");
    return texts;
}

TEST (LaneSeed, FromText)
{
    struct Case { const char* text; std::uint64_t seed; };
    const Case cases[] {
        { "", 0x9E3779B97F4A7C15ull },
        { "abc", 0x657016700EDB711Cull },
        { "ABC", 0x657016700EDB711Cull },
        { "mute", 0xA62B19D6709355CCull },
        { "AUTOMAT1", 0x1027362C3EAAEA19ull },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ostrel::seedFromText (juce::String::fromUTF8 (c.text)), c.seed) << c.text;
}

TEST (LaneReseed, SameSeedSameValues)
{
    auto state = stateWithSideA (0);
    ASSERT_TRUE (reseedLaneSteps (state, "Automat3", nullptr, 42, 5));

    const auto lane = state.getChildWithName ("automations").getChildWithName ("automation:automat3");
    ASSERT_TRUE (lane.isValid());
    // Drawn by the 48-bit linear congruential sequence from 42, times 100.
    EXPECT_EQ (valueTexts (lane), juce::StringArray ({ "0.38", "70.16", "92.08", "53.07", "41.21" }));

    ASSERT_TRUE (reseedLaneSteps (state, "automat3", nullptr, 42, 5));
    EXPECT_EQ (state.getChildWithName ("automations").getNumChildren(), 1) << "the lane is found ignoring case";
    EXPECT_EQ (valueTexts (lane), juce::StringArray ({ "0.38", "70.16", "92.08", "53.07", "41.21" }));
}

TEST (LaneReseed, SeedZeroDrawsFreshValuesWithTwoDecimals)
{
    auto state = stateWithSideA (0);
    reseedLaneSteps (state, "automat1", nullptr, 0, 32);
    const auto first = valueTexts (findAutomationLane (state, "automat1"));
    reseedLaneSteps (state, "automat1", nullptr, 0, 32);
    const auto second = valueTexts (findAutomationLane (state, "automat1"));

    EXPECT_NE (first, second);
    for (const auto& text : first)
    {
        EXPECT_TRUE (text.matchesWildcard ("*.??", false) && text.getDoubleValue() >= 0.0
                     && text.getDoubleValue() <= 100.0) << text;
    }
}

TEST (LaneReseed, ZeroStepsLeavesTheLaneAndUndoRestoresIt)
{
    auto state = stateWithSideA (0);
    reseedLaneSteps (state, "automat2", nullptr, 42, 3);
    const auto before = valueTexts (findAutomationLane (state, "automat2"));

    EXPECT_FALSE (reseedLaneSteps (state, "automat2", nullptr, 7, 0));
    EXPECT_EQ (valueTexts (findAutomationLane (state, "automat2")), before);

    juce::UndoManager undo;
    undo.beginNewTransaction ("reseed");
    reseedLaneSteps (state, "automat2", &undo, 0x657016700EDB711Cull, 4);
    EXPECT_EQ (valueTexts (findAutomationLane (state, "automat2")),
               juce::StringArray ({ "43.36", "3.95", "63.66", "11.01" }));
    undo.undo();
    EXPECT_EQ (valueTexts (findAutomationLane (state, "automat2")), before);
}

TEST (LaneReseed, StepCount)
{
    struct Case { const char* what; int sideSteps; bool follows; int followed, melodic, expected; };
    const Case cases[] {
        { "a following lane takes its sequencer's length", 3, true, 12, 8, 12 },
        { "otherwise the melodic step count", 3, false, 12, 8, 8 },
        { "no count: side A's steps", 3, false, 12, 0, 3 },
        { "no count and no steps: nothing", 0, false, 12, -1, 0 },
        { "never beyond the step cells", 3, false, 0, 5000, 128 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (reseedStepCount (stateWithSideA (c.sideSteps), c.follows, c.followed, c.melodic), c.expected) << c.what;

    EXPECT_EQ (reseedStepCount (juce::ValueTree ("Ostrel"), false, 0, 0), 0) << "no melodic part at all";
}

TEST (LaneStepWrite, AppendsEmptyStepsUpToTheIndex)
{
    auto state = stateWithSideA (0);
    reseedLaneSteps (state, "automat1", nullptr, 42, 3);

    const auto appended = writeLaneStepValue (state, "automat1", 5, 42.5f, nullptr);
    EXPECT_EQ (appended.before, 3);
    EXPECT_EQ (appended.after, 6);
    EXPECT_EQ (valueTexts (findAutomationLane (state, "automat1")),
               juce::StringArray ({ "0.38", "70.16", "92.08", "", "", "42.50" }));

    struct Case { int step; float value; const char* text; };
    const Case cases[] {
        { 1, -1024.0f, "" },
        { 1, -1023.5f, "-1023.50" },
        { 1, std::numeric_limits<float>::quiet_NaN(), "" },
        { 1, std::numeric_limits<float>::infinity(), "" },
        { 1, 7.0f, "7.00" },
    };

    for (const auto& c : cases)
    {
        const auto r = writeLaneStepValue (state, "automat1", c.step, c.value, nullptr);
        EXPECT_EQ (r.before, r.after);
        EXPECT_EQ (findAutomationLane (state, "automat1").getChild (c.step)["value"].toString(), c.text) << c.value;
    }

    for (int outside : { -1, 128, 1 << 30 })
    {
        const auto r = writeLaneStepValue (state, "automat1", outside, 1.0f, nullptr);
        EXPECT_EQ (r.after, r.before);
        EXPECT_EQ (findAutomationLane (state, "automat1").getNumChildren(), 6);
    }
}

TEST (LaneStepWrite, AppendedStepsBindTheirCells)
{
    auto state = stateWithSideA (0);
    auto cells = std::make_unique<ostrel::AutomationTargetBindings>();
    juce::UndoManager undo;

    reseedLaneSteps (state, "automat4", nullptr, 42, 3);
    const auto written = writeLaneStepValue (state, "automat4", 5, 42.5f, &undo);
    const auto lane = findAutomationLane (state, "automat4");
    bindAutomationStepCells (*cells, lane, written.before, written.after, &undo);

    EXPECT_FLOAT_EQ (cells->stepValues[5].get(), 42.5f);
    EXPECT_FLOAT_EQ (cells->stepValues[3].get(), 0.0f) << "an empty text reads as 0";
    EXPECT_TRUE (cells->stepValues[2].getPropertyID().isNull()) << "steps before the range are left alone";

    // A plain step has no value yet, and its gate writes through to the tree.
    const auto gates = appendLaneSteps (state, "automat4", 7, &undo);
    EXPECT_EQ (gates.before, 6);
    EXPECT_EQ (gates.after, 8);
    bindAutomationStepCells (*cells, lane, gates.before, 1000, &undo);
    EXPECT_FLOAT_EQ (cells->stepValues[7].get(), noValue);
    cells->stepGates[7].setValue (3, &undo);
    EXPECT_EQ ((int) lane.getChild (7)["gate"], 3);
    cells->stepGates[7].resetToDefault (&undo);
    EXPECT_FALSE (lane.getChild (7).hasProperty ("gate"));
}

TEST (LaneProperties, SequencerChangeAsksForGatesOnlyWhenFollowingBegins)
{
    struct Case { const char* what; juce::var before; const char* property; juce::var value; bool expected; };
    const Case cases[] {
        { "127 to a rhythm voice", 127, "sequencer", 20, true },
        { "absent to the chord part", {}, "sequencer", 40, true },
        { "read from text", 127, "sequencer", "20", true },
        { "voice to chord part", 20, "sequencer", 40, false },
        { "following to free", 20, "sequencer", 127, false },
        { "just below the voices", 127, "sequencer", 15, false },
        { "just above the chord part", 127, "sequencer", 48, false },
        { "another property", 127, "channel", 20, false },
    };

    for (const auto& c : cases)
    {
        auto state = stateWithSideA (0);
        if (! c.before.isVoid())
            setLaneProperty (state, "automat1", "sequencer", c.before, nullptr);

        EXPECT_EQ (setLaneProperty (state, "Automat1", c.property, c.value, nullptr), c.expected) << c.what;
        EXPECT_EQ (findAutomationLane (state, "automat1")[c.property], c.value) << c.what;
    }
}

TEST (LaneProperties, RemoveCreatesTheLaneAndUndoes)
{
    auto state = stateWithSideA (0);
    removeLaneProperty (state, "automat9", "name", nullptr);
    ASSERT_TRUE (findAutomationLane (state, "AUTOMAT9").isValid());

    juce::UndoManager undo;
    setLaneProperty (state, "automat9", "name", "Cutoff", nullptr);
    undo.beginNewTransaction();
    removeLaneProperty (state, "automat9", "name", &undo);
    EXPECT_FALSE (findAutomationLane (state, "automat9").hasProperty ("name"));
    undo.undo();
    EXPECT_EQ (findAutomationLane (state, "automat9")["name"].toString(), "Cutoff");
}

TEST (LaneLookup, FindsTheFirstLaneWhoseTypeMatchesIgnoringCase)
{
    juce::ValueTree state ("Ostrel");
    juce::ValueTree automations ("automations");
    for (const auto* type : { "automation:automat2", "automation:Automat1", "automation:automat1",
                              "automation:automat10", "automation:\xc3\xa4uto" })
    {
        juce::ValueTree lane { juce::Identifier (juce::String::fromUTF8 (type)) };
        lane.setProperty ("place", automations.getNumChildren(), nullptr);
        automations.appendChild (lane, nullptr);
    }
    state.appendChild (automations, nullptr);

    struct Case
    {
        const char* laneId;
        int place; // -1: not found
    };
    const Case cases[] {
        { "automat1", 1 }, // the first that matches ignoring case, before the exact one
        { "AUTOMAT1", 1 },
        { "automat2", 0 },
        { "AutoMat10", 3 },
        { "automat", -1 },   // a prefix of a type
        { "automat100", -1 }, // longer than every type
        { "automat3", -1 },
        { "\xc3\xa4uto", 4 }, // not ASCII: the same text
        { "auto", -1 },
        { "", -1 },
    };

    for (const auto& c : cases)
    {
        const auto lane = findAutomationLane (state, juce::String::fromUTF8 (c.laneId));
        EXPECT_EQ (lane.isValid() ? (int) lane["place"] : -1, c.place) << c.laneId;
    }

    EXPECT_FALSE (findAutomationLane (juce::ValueTree ("Ostrel"), "automat1").isValid());
}
} // namespace
