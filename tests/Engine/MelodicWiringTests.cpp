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
