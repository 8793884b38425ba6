// The melodic pattern edits as the engine carries them out: one named step that playback sees
// at the next publication and that undo takes back.

#include "OstrelProcessor.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/PhraseStore.h"
#include "Utility/TransactionLabels.h"

#include <gtest/gtest.h>

TEST (MelodicWiring, LengthChangeIsOneStepThatPlaybackSeesAndUndoTakesBack)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    auto& engine = processor.engine;

    engine.emptyMelodicPattern (engine.state, 16, true);
    ASSERT_EQ (engine.stateBindings->liveMelodicStepCount_.load(), 16);

    engine.setMelodicLength (8);
    EXPECT_EQ (engine.stateBindings->liveMelodicStepCount_.load(), 8);
    EXPECT_EQ (ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).name, "melodic-length");

    ASSERT_TRUE (engine.publishEngineSnapshot_ (false));
    EXPECT_EQ (engine.snapshots.getPublishedSnapshot()->pattern.stepCount, 8);

    engine.undo();
    EXPECT_EQ (engine.stateBindings->liveMelodicStepCount_.load(), 16);
    ASSERT_TRUE (engine.publishEngineSnapshot_ (false));
    EXPECT_EQ (engine.snapshots.getPublishedSnapshot()->pattern.stepCount, 16);
}

TEST (MelodicWiring, LaneStepValuesAreReadAndWrittenThroughTheBoundCells)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    auto& engine = processor.engine;
    engine.emptyMelodicPattern (engine.state, 16, true);

    // The octave lane (6) of melodic step 3 on side A.
    engine.undoManager.beginNamedTransaction ("melodic-lane-value", "octave");
    ASSERT_TRUE (engine.setLaneStepValue (3, 6, 2, false));
    EXPECT_EQ (engine.laneStepValue (3, 6, false), 2);
    EXPECT_EQ (engine.laneStepValue (3, 6, true), 0) << "side B keeps its own value";

    ASSERT_TRUE (engine.publishEngineSnapshot_ (false));
    EXPECT_EQ (engine.snapshots.getPublishedSnapshot()->pattern.steps[3][6], 2);

    engine.undo();
    EXPECT_EQ (engine.laneStepValue (3, 6, false), 0);
    EXPECT_FALSE (engine.setLaneStepValue (128, 6, 1, false)) << "no step 128";
    EXPECT_FALSE (engine.setLaneStepValue (0, 43, 1, false)) << "no lane 43";
}

TEST (MelodicWiring, AStoredPhraseLoadsBackIntoTheMelodicPart)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    auto& engine = processor.engine;
    engine.emptyMelodicPattern (engine.state, 8, true);
    auto side = engine.state.getChildWithName ("melodic").getChildWithName ("pattern");
    side.getChild (2).setProperty ("key", 5, nullptr);

    const auto name = engine.storePattern (engine.state, 1);
    ASSERT_TRUE (name.isNotEmpty());
    const auto file = ostrel::phraseFileFor (ostrel::phraseFolder(), name);
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();

    engine.emptyMelodicPattern (engine.state, 16, true);
    ASSERT_TRUE (engine.loadPattern (ostrel::readPhraseFile (file), name));
    side = engine.state.getChildWithName ("melodic").getChildWithName ("pattern");
    EXPECT_EQ (side.getNumChildren(), 8);
    EXPECT_EQ ((int) side.getChild (2)["key"], 5);
    file.deleteFile();
}

TEST (MelodicWiring, AReseededAutomationLaneIsBoundAtTheMelodicLength)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    auto& engine = processor.engine;
    engine.emptyMelodicPattern (engine.state, 12, true);

    engine.undoManager.beginNamedTransaction ("automation-reseed", "automat2");
    ASSERT_TRUE (engine.reseedLaneSteps ("automat2", 4242));
    const auto lane = engine.state.getChildWithName ("automations").getChildWithName ("automation:automat2");
    ASSERT_EQ (lane.getNumChildren(), 12);

    // The same seed draws the same values.
    const auto first = lane.getChild (5)["value"].toString();
    ASSERT_TRUE (engine.reseedLaneSteps ("automat2", 4242));
    EXPECT_EQ (engine.state.getChildWithName ("automations").getChildWithName ("automation:automat2").getChild (5)["value"].toString(), first);
}
