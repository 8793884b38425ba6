// The editor's answers to the bottom toolbar: an automation throw rewrites the lanes that are in
// use, each over its own length, and leaves the others alone.

#include "EditorFixture.h"

#include "Service/Bindings/LaneValues.h"

namespace
{
using editortest::EditorTest;
using BottomToolbarHooks = EditorTest;

juce::String laneXml (OstrelEngine& engine, int lane)
{
    return ostrel::laneEdit::findAutomationLane (engine.state, "automat" + juce::String (lane)).toXmlString();
}
} // namespace

TEST_F (BottomToolbarHooks, AnAutomationThrowRewritesOnlyTheLanesInUse)
{
    auto& ed = open();
    auto& factory = ed.bottomToolbarFactory;
    ASSERT_TRUE (factory.hooks.automationLaneSteps != nullptr);

    const auto passLane = engine.assignAutomationLane (0);
    ASSERT_GE (passLane, 11);
    const auto inUse = passLane - 10;
    const auto unused = inUse == 1 ? 2 : 1;

    EXPECT_EQ (factory.hooks.automationLaneSteps (inUse), engine.laneLengthNow_ (passLane));
    EXPECT_GT (factory.hooks.automationLaneSteps (inUse), 0);
    EXPECT_EQ (factory.hooks.automationLaneSteps (unused), 0);
    EXPECT_EQ (factory.hooks.automationLaneSteps (0), 0);
    EXPECT_EQ (factory.hooks.automationLaneSteps (33), 0);

    engine.chordViewShown = engine.rhythmViewShown = false;
    engine.state.setProperty ("showAutomation", 1, nullptr);
    engine.state.setProperty ("showDeviation", 0, nullptr);
    ASSERT_EQ (factory.dieTarget().kind, 1);

    const auto usedBefore = laneXml (engine, inUse), unusedBefore = laneXml (engine, unused);
    factory.throwDie (true);
    EXPECT_EQ (newestTransaction().first, "automation-generate");
    EXPECT_NE (laneXml (engine, inUse), usedBefore);
    EXPECT_EQ (laneXml (engine, unused), unusedBefore);
}
