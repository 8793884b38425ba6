#include "Service/State/LaneTrees.h"

#include <gtest/gtest.h>

namespace
{
using namespace ostrel;

juce::ValueTree rootWithMelodic (int steps)
{
    juce::ValueTree root ("Ostrel");
    juce::ValueTree melodic ("melodic");
    for (const char* name : { "pattern", "antiPattern" })
    {
        juce::ValueTree side (name);
        for (int i = 0; i < steps; ++i)
            side.appendChild (juce::ValueTree ("step"), nullptr);
        melodic.appendChild (side, nullptr);
    }
    root.appendChild (melodic, nullptr);
    return root;
}

TEST (LaneTrees, DeviationTreesLiveWithTheirPart)
{
    auto root = rootWithMelodic (4);
    EXPECT_TRUE (isAutomationLaneId ("AUTOMAT3"));
    EXPECT_FALSE (isAutomationLaneId ("mute"));

    auto automation = getOrCreateDeviationLane (root, "automat3", nullptr);
    EXPECT_EQ (automation.getParent().getType().toString(), "automations");
    EXPECT_EQ (findDeviationLane (root, "automat3"), automation);
    auto melodic = getOrCreateMelodicDeviationLane (root, "mute", nullptr);
    EXPECT_EQ (melodic.getParent().getType().toString(), "melodic");
    EXPECT_EQ (findMelodicDeviationLane (root, "mute"), melodic);

    juce::UndoManager undo;
    removeDeviationLane (root, "automat3", &undo);
    EXPECT_FALSE (findDeviationLane (root, "automat3").isValid());
    undo.undo();
    EXPECT_TRUE (findDeviationLane (root, "automat3").isValid());
    removeDeviationLane (root, "automat9", &undo); // absent: nothing
}

TEST (LaneTrees, MicroIsClampedAndZeroRemoves)
{
    auto root = rootWithMelodic (4);
    setMelodicStepMicro (root, 1, 500, false, nullptr);
    EXPECT_EQ (melodicStepMicro (root, 1, false), 191);
    setMelodicStepMicro (root, 2, -500, true, nullptr);
    EXPECT_EQ (melodicStepMicro (root, 2, true), -192);
    setMelodicStepMicro (root, 1, 0, false, nullptr);
    EXPECT_FALSE (root.getChildWithName ("melodic").getChild (0).getChild (1).hasProperty ("micro"));
    EXPECT_EQ (melodicStepMicro (root, 9, false), 0);
    setMelodicStepMicro (root, 9, 5, false, nullptr); // out of range: nothing

    root.getChildWithName ("melodic").getChild (0).getChild (3).setProperty ("micro", 9000, nullptr);
    EXPECT_EQ (melodicStepMicro (root, 3, false), 191);
    clearMelodicMicro (root, false, nullptr);
    EXPECT_EQ (melodicStepMicro (root, 3, false), 0);
    EXPECT_EQ (melodicStepMicro (root, 2, true), -192);
}

TEST (LaneTrees, UnassignedLanesLoseTheirStepsAssignedOnesKeepThem)
{
    juce::ValueTree root ("Ostrel");
    juce::ValueTree automations ("automations");
    for (const auto& [name, sequencer] : { std::pair { "automation:automat1", 127 }, std::pair { "automation:automat2", 0 },
                                           std::pair { "automation:automat3", -1 } })
    {
        juce::ValueTree lane (name);
        if (sequencer >= 0)
            lane.setProperty ("sequencer", sequencer, nullptr);
        for (int i = 0; i < 3; ++i)
            lane.appendChild (juce::ValueTree ("step").setProperty ("value", 40, nullptr), nullptr);
        automations.appendChild (lane, nullptr);
    }
    root.appendChild (automations, nullptr);
    clearUnassignedAutomationSteps (root);
    EXPECT_EQ (automations.getChild (0).getNumChildren(), 0);
    EXPECT_EQ (automations.getChild (1).getNumChildren(), 3);
    EXPECT_EQ (automations.getChild (2).getNumChildren(), 0); // no "sequencer" reads as unassigned
}
} // namespace
