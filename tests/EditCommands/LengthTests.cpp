// Shifting the shown part and changing pattern lengths, one-shot and by drag.

#include "EditFixture.h"

namespace
{
using Length = EditFixture;


TEST_F (Length, VoiceShiftTurnsItsOwnLengthAndAllItsLaneSteps)
{
    auto tree = freshRhythm (16);
    engine.state.setProperty ("showChord", 0, nullptr);
    engine.state.setProperty ("showRhythm", 1, nullptr);
    engine.state.setProperty ("currentRhythmVoice", 3, nullptr);
    RhythmTree::setVoiceSteps (tree, 3, 8, nullptr);
    for (int s : { 7, 9 })
        RhythmTree::setStepTrig (tree, 3, s, true, nullptr);
    RhythmTree::setStepTrig (tree, 4, 7, true, nullptr);
    const auto lane = RhythmTree::deviationLane (tree, 3, "accent");
    const int laneSteps = lane.getNumChildren();
    ASSERT_GE (laneSteps, 2);
    const auto lastLaneStep = lane.getChild (laneSteps - 1);
    const auto before = stateText();

    ASSERT_TRUE (engine.shiftRhythm (1, true));
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("rhythm-shift-voice"), juce::String ("OH")));
    EXPECT_EQ (hits (tree, 3), juce::Array<int> ({ 0, 9 }));
    EXPECT_EQ (hits (tree, 4), juce::Array<int> ({ 7 }));
    EXPECT_EQ (lane.getChild (0), lastLaneStep);
    EXPECT_EQ (liveStep (3, 0).trig.load(), 1);

    engine.undo();
    EXPECT_EQ (stateText(), before);

    engine.state.setProperty ("currentRhythmVoice", 21, nullptr);
    const int count = transactions();
    EXPECT_FALSE (engine.shiftRhythm (1, true));
    EXPECT_EQ (transactions(), count);
}

TEST_F (Length, AllVoicesShiftLeft)
{
    auto tree = freshRhythm (16);
    engine.state.setProperty ("showRhythm", 1, nullptr);
    RhythmTree::setStepTrig (tree, 0, 0, true, nullptr);
    RhythmTree::setStepTrig (tree, 20, 5, true, nullptr);
    ASSERT_TRUE (engine.shiftRhythm (-1, false));
    EXPECT_EQ (lastTransaction().first, "rhythm-shift");
    EXPECT_EQ (hits (tree, 0), juce::Array<int> ({ 15 }));
    EXPECT_EQ (hits (tree, 20), juce::Array<int> ({ 4 }));
}

TEST_F (Length, MelodicShiftLeavesTheOtherSide)
{
    engine.state.setProperty ("showRhythm", 0, nullptr);
    engine.state.setProperty ("showChord", 0, nullptr);
    auto melodic = engine.state.getChildWithName ("melodic");
    auto pattern = melodic.getChildWithName ("pattern");
    auto anti = melodic.getChildWithName ("antiPattern");
    ASSERT_GE (pattern.getNumChildren(), 2);
    const auto lastA = pattern.getChild (pattern.getNumChildren() - 1);
    const auto firstB = anti.getChild (0);

    ASSERT_TRUE (engine.shiftRhythm (1, false));
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("melodic-shift"), juce::String ("right")));
    EXPECT_EQ (pattern.getChild (0), lastA);
    EXPECT_EQ (anti.getChild (0), firstB);
}

TEST_F (Length, MelodicResizeRepeatsFromTheStart)
{
    juce::ValueTree tree ("pattern");
    for (int i = 0; i < 100; ++i)
        tree.appendChild (juce::ValueTree ("step").setProperty ("key", i % 12, nullptr).setProperty ("n", i, nullptr), nullptr);
    EXPECT_EQ (engine.resizeMelodicPattern (tree, -1, false), 128);
    ASSERT_EQ (tree.getNumChildren(), 128);
    for (int i = 100; i < 128; ++i)
        EXPECT_EQ ((int) tree.getChild (i)["n"], i - 100) << i;

    juce::ValueTree one ("pattern");
    one.appendChild (juce::ValueTree ("step"), nullptr);
    EXPECT_EQ (engine.resizeMelodicPattern (one, -2, false), 1);
    EXPECT_EQ (engine.resizeMelodicPattern (juce::ValueTree ("pattern"), 4, false), -1);
}

TEST_F (Length, RhythmDragRestoresCutStepsAndUndoesAsOne)
{
    auto tree = freshRhythm (16);
    RhythmTree::setStepTrig (tree, 1, 13, true, nullptr);
    const auto before = stateText();

    engine.beginRhythmLengthEdit();
    engine.setRhythmLength (8);
    EXPECT_EQ (RhythmTree::numSteps (tree), 8);
    EXPECT_EQ (engine.rhythmBindings->liveRhythmStepCount_.load(), 8);
    engine.setRhythmLength (16);
    EXPECT_EQ (hits (tree, 1), juce::Array<int> ({ 13 }));
    engine.setRhythmLength (500);
    EXPECT_EQ (RhythmTree::numSteps (tree), 128);
    engine.endRhythmLengthEdit();
    EXPECT_EQ (transactions(), 1);

    engine.setRhythmLength (4); // after the end: nothing
    EXPECT_EQ (RhythmTree::numSteps (tree), 128);

    engine.undo();
    EXPECT_EQ (stateText(), before);
}

TEST_F (Length, DoubleAndHalveTheShownPart)
{
    engine.state.setProperty ("showRhythm", 1, nullptr);
    struct Case { int from; bool doubleIt; int to; };
    for (const auto c : { Case { 3, false, 1 }, Case { 100, true, 128 }, Case { 16, true, 32 }, Case { 1, false, 1 } })
    {
        auto tree = freshRhythm (c.from);
        ASSERT_TRUE (engine.setFocusedPatternLength (c.doubleIt));
        EXPECT_EQ (RhythmTree::numSteps (tree), c.to) << c.from;
        if (c.to != c.from)
            EXPECT_EQ (lastTransaction().first, "rhythm-length");
    }
}

TEST_F (Length, MelodicDragKeepsTheCopyFromItsStart)
{
    auto pattern = engine.state.getChildWithName ("melodic").getChildWithName ("pattern");
    ASSERT_TRUE (pattern.isValid());
    engine.setMelodicLength (16);
    for (int i = 0; i < 16; ++i)
        pattern.getChild (i).setProperty ("key", i % 12, nullptr);

    engine.beginMelodicLengthEdit();
    engine.setMelodicLengthDuringEdit (8);
    EXPECT_EQ (pattern.getNumChildren(), 8);
    EXPECT_EQ (engine.stateBindings->liveMelodicStepCount_.load(), 8);
    engine.setMelodicLengthDuringEdit (20);
    ASSERT_EQ (pattern.getNumChildren(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ ((int) pattern.getChild (i)["key"], (i % 16) % 12) << i;
    engine.endMelodicLengthEdit();
    EXPECT_EQ (lastTransaction().first, "melodic-length");
}
} // namespace
