// Rhythm step edits: the complete rhythm tree, toggling and painting steps, their live mirrors,
// the readers, parameter writes, and undo restoring the state exactly.

#include "EditFixture.h"

namespace
{
const std::array<const char*, 21> defaultCodes { "BD", "SD", "CH", "OH", "CP", "RS", "LT", "MT", "HT", "CY", "CB",
                                                 "CL", "MA", "LC", "MC", "HC", "EK", "", "", "", "" };
// The General MIDI note of each default code (note map 1); spare voices have none.
const std::array<int, 17> generalMidiNotes { 36, 38, 42, 46, 39, 37, 41, 45, 48, 49, 56, 75, 70, 64, 63, 62, 60 };

using StepEdits = EditFixture;

TEST_F (StepEdits, FirstEditBuildsTheVoicesInsideItsOwnUndoStep)
{
    settings().setValue ("rhythm/notemap", 1);
    removeRhythm();
    engine.generatorSteps = 12;
    const auto before = stateText();

    ASSERT_TRUE (engine.toggleRhythmStep (0, 3));

    const auto tree = rhythm();
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ ((int) tree["steps"], 12);
    EXPECT_EQ (engine.rhythmVoiceCount(), 21);
    for (int v = 0; v < 21; ++v)
    {
        SCOPED_TRACE (v);
        EXPECT_EQ (RhythmTree::voiceInstrument (tree, v), juce::String (defaultCodes[(size_t) v]));
        EXPECT_EQ (RhythmTree::stepCount (RhythmTree::findVoice (tree, v)), 12);
        if (v < 17)
            EXPECT_EQ (RhythmTree::voiceNote (tree, v), generalMidiNotes[(size_t) v]);
    }
    EXPECT_TRUE (RhythmTree::stepTrig (tree, 0, 3));
    EXPECT_EQ (transactions(), 1);

    engine.undo();
    EXPECT_EQ (stateText(), before);
}

TEST_F (StepEdits, CompleteTreeIsLeftAloneAndAnIncompleteOneRebuilt)
{
    auto tree = freshRhythm (16);
    const auto complete = stateText();
    engine.ensureRhythmVoices();
    EXPECT_EQ (stateText(), complete);
    EXPECT_EQ (transactions(), 0);

    // One voice of 15 steps.
    RhythmTree::fitPattern (RhythmTree::findVoice (tree, 7), 15, nullptr);
    engine.ensureRhythmVoices();
    EXPECT_EQ (RhythmTree::stepCount (RhythmTree::findVoice (tree, 7)), 16);

    // 20 voices.
    tree.removeChild (RhythmTree::findVoice (tree, 20), nullptr);
    engine.ensureRhythmVoices();
    EXPECT_EQ (engine.rhythmVoiceCount(), 21);
    EXPECT_TRUE (RhythmTree::findVoice (tree, 20).isValid());
}

TEST_F (StepEdits, ToggleIsNamedPerStepAndMirrored)
{
    freshRhythm (16);
    RhythmTree::setStepAccent (rhythm(), 1, 0, true, nullptr);

    ASSERT_TRUE (engine.toggleRhythmStep (1, 0));
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("rhythm-edit"), juce::String ("SD step 1")));
    EXPECT_EQ (liveStep (1, 0).trig.load(), 1);

    ASSERT_TRUE (engine.toggleRhythmStep (1, 0));
    EXPECT_EQ (liveStep (1, 0).trig.load(), 0);
    EXPECT_FALSE (RhythmTree::stepTrig (rhythm(), 1, 0));
    // The accent stays with the step while the hit is gone.
    EXPECT_TRUE (RhythmTree::stepAccent (rhythm(), 1, 0));
    EXPECT_EQ (transactions(), 2);

    RhythmTree::setVoiceLabel (rhythm(), 1, "Snare", nullptr);
    engine.toggleRhythmStep (1, 15);
    EXPECT_EQ (lastTransaction().second, "Snare step 16");
}

TEST_F (StepEdits, OutOfRangeIndicesChangeNothing)
{
    freshRhythm (16);
    const auto before = stateText();

    struct Case { int voice, step; };
    for (const auto c : { Case { -1, 0 }, Case { 21, 0 }, Case { 0, -1 }, Case { 0, 16 }, Case { 0, 128 }, Case { 3, 1 << 30 } })
    {
        SCOPED_TRACE (juce::String (c.voice) + "/" + juce::String (c.step));
        EXPECT_FALSE (engine.toggleRhythmStep (c.voice, c.step));
        EXPECT_FALSE (engine.setRhythmStepTrig (c.voice, c.step, true));
        EXPECT_FALSE (engine.setRhythmStepFlag (c.voice, "accent", c.step, true));
        EXPECT_FALSE (engine.setRhythmStepLevel (c.voice, "humanize", c.step, 50));
    }
    EXPECT_FALSE (engine.setRhythmStepFlag (0, "humanize", 0, true));
    EXPECT_FALSE (engine.setRhythmStepLevel (0, "accent", 0, 50));

    EXPECT_EQ (stateText(), before);
    EXPECT_EQ (transactions(), 0);
}

TEST_F (StepEdits, PaintingJoinsTheGestureAndSkipsEqualCells)
{
    freshRhythm (16);
    RhythmTree::setStepTrig (rhythm(), 2, 4, true, nullptr);

    // Cells that already hold the painted value: nothing is written, nothing to undo.
    engine.undoManager.beginNamedTransaction ("rhythm-paint", {});
    engine.setRhythmStepTrig (2, 4, true);
    engine.setRhythmStepFlag (2, "accent", 5, false);
    engine.setRhythmStepLevel (2, "humanize", 6, 0);
    EXPECT_EQ (transactions(), 0);

    // A stroke over three cells is one undo step.
    engine.undoManager.beginNamedTransaction ("rhythm-paint", {});
    const auto before = stateText();
    engine.setRhythmStepTrig (2, 5, true);
    engine.setRhythmStepFlag (2, "accent", 5, true);
    engine.setRhythmStepFlag (2, "ratchet", 6, true);
    EXPECT_EQ (transactions(), 1);
    EXPECT_EQ (liveStep (2, 5).trig.load(), 1);
    EXPECT_EQ (liveStep (2, 5).accent.load(), 1);
    EXPECT_EQ (liveStep (2, 6).ratchet.load(), 1);

    engine.undo();
    EXPECT_EQ (stateText(), before);
}

TEST_F (StepEdits, HumanizeIsClampedAndMirrored)
{
    freshRhythm (16);
    struct Case { int value, stored; };
    for (const auto c : { Case { 150, 100 }, Case { -5, 0 }, Case { 37, 37 } })
    {
        SCOPED_TRACE (c.value);
        EXPECT_TRUE (engine.setRhythmStepLevel (4, "humanize", 2, c.value));
        EXPECT_EQ (RhythmTree::stepHumanize (rhythm(), 4, 2), c.stored);
        EXPECT_EQ (engine.rhythmStepLevel (4, "humanize", 2), c.stored);
        EXPECT_EQ (liveStep (4, 2).humanize.load(), c.stored);
    }
}

TEST_F (StepEdits, ReadersFollowTheStep)
{
    freshRhythm (16);
    auto tree = rhythm();
    RhythmTree::setStepTrig (tree, 0, 1, true, nullptr);
    RhythmTree::setStepTrig (tree, 0, 2, true, nullptr);
    RhythmTree::setStepAccent (tree, 0, 2, true, nullptr);
    RhythmTree::setStepTrig (tree, 0, 3, true, nullptr);
    RhythmTree::setStepAccent (tree, 0, 3, true, nullptr);
    RhythmTree::setStepRatchet (tree, 0, 3, true, nullptr);
    RhythmTree::setStepAccent (tree, 0, 4, true, nullptr); // an accent without a hit

    const std::array<int, 5> kinds { 0, 1, 2, 5, 0 };
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ (engine.rhythmStepKind (0, s), kinds[(size_t) s]) << s;

    EXPECT_TRUE (engine.rhythmStepFlag (0, "trigger", 1));
    EXPECT_TRUE (engine.rhythmStepFlag (0, "accent", 4));
    EXPECT_TRUE (engine.rhythmStepFlag (0, "ratchet", 3));
    EXPECT_FALSE (engine.rhythmStepFlag (0, "humanize", 3));
    EXPECT_EQ (engine.rhythmStepKind (0, 400), 0);

    removeRhythm();
    EXPECT_EQ (engine.rhythmStepKind (0, 1), 0);
    EXPECT_EQ (engine.rhythmVoiceCount(), 0);
}

TEST_F (StepEdits, ParameterValueGoesIntoTheOpenTransaction)
{
    auto node = engine.paramNodeFor_ ("SWING");
    ASSERT_TRUE (node.isValid());
    engine.undoManager.clearUndoHistory();
    const auto before = stateText();

    engine.undoManager.beginNamedTransaction ("test-edit", {});
    engine.setParameterValue ("SWING", 61.0f);
    EXPECT_DOUBLE_EQ ((double) node["value"], 61.0);
    EXPECT_FALSE (engine.settingParameter);
    EXPECT_EQ (lastTransaction().first, "test-edit");

    engine.setParameterValue ("NO:SUCH:PARAMETER", 5.0f);
    engine.undo();
    EXPECT_EQ (stateText(), before);
}
} // namespace
