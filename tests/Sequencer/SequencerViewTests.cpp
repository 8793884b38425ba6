#include "OstrelProcessor.h"
#include "Sequencer/Sequencer.h"
#include "Service/State/StateTree.h"

#include <gtest/gtest.h>

TEST (SequencerViews, CodesStateAndPlaybackWords)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    auto& engine = processor.engine;

    MelodicSequencer melodic (engine);
    RhythmSequencer rhythm (engine);
    ChordSequencer chord (engine);

    EXPECT_EQ (melodic.sequencerCode, 0);
    EXPECT_EQ (rhythm.sequencerCode, 16);
    EXPECT_EQ (chord.sequencerCode, 32);

    for (const Sequencer* view : { (const Sequencer*) &melodic, (const Sequencer*) &rhythm, (const Sequencer*) &chord })
    {
        EXPECT_EQ (view->runningStep.load(), -1);
        EXPECT_EQ (view->lastStep.load(), -1);
        EXPECT_EQ (&view->owner, &engine);
        const auto descriptor = view->descriptor();
        EXPECT_EQ (descriptor.number, 0);
        EXPECT_TRUE (descriptor.name.isEmpty());
        EXPECT_TRUE (descriptor.detail.isEmpty());
    }

    // Each view hands out its own part of the engine's state, or nothing.
    for (const auto& id : { StateTree::ids::melodic, StateTree::ids::rhythm, StateTree::ids::chord })
        engine.state.removeChild (engine.state.getChildWithName (id), nullptr);
    EXPECT_FALSE (melodic.state().isValid());
    EXPECT_FALSE (chord.state().isValid());
    EXPECT_FALSE (rhythm.state().isValid());

    for (const auto& id : { StateTree::ids::melodic, StateTree::ids::rhythm, StateTree::ids::chord })
        engine.state.appendChild (juce::ValueTree (id), nullptr);
    EXPECT_EQ (melodic.state(), engine.state.getChildWithName (StateTree::ids::melodic));
    EXPECT_EQ (rhythm.state(), engine.state.getChildWithName (StateTree::ids::rhythm));
    EXPECT_EQ (chord.state(), engine.state.getChildWithName (StateTree::ids::chord));
}
