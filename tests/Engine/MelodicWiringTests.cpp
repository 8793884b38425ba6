// The melodic pattern edits as the engine carries them out: one named step that playback sees
// at the next publication and that undo takes back.

#include "OstrelProcessor.h"
#include "Service/StateBindings.h"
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
