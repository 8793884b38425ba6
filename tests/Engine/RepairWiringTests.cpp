// A loaded state is repaired before the engine binds it: out-of-range and missing parameter
// nodes get their defaults, and playback reads the repaired values.

#include "OstrelProcessor.h"
#include "Service/Bindings/ChordBindings.h"
#include "Service/Bindings/StateBindings.h"

#include <gtest/gtest.h>

TEST (RepairWiring, ALoadedStateIsRepairedAndBoundBeforePlaybackReadsIt)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    auto& engine = processor.engine;

    auto tree = engine.state.createCopy();
    auto swing = tree.getChildWithProperty ("id", "RHYTHM:SWING");
    ASSERT_TRUE (swing.isValid());
    swing.setProperty ("value", 500.0, nullptr); // outside 25..75
    tree.removeChild (tree.getChildWithProperty ("id", "NOTE:LENGTH"), nullptr);
    tree.removeChild (tree.getChildWithName ("melodic"), nullptr);

    engine.load (tree, "host", "test", true, true, {}, false, true);

    // The parameter system clamps the stored 500 to the range's end before the repair sees it;
    // either way playback only ever sees a value inside 25..75.
    const auto stored = (float) engine.state.getChildWithProperty ("id", "RHYTHM:SWING")["value"];
    EXPECT_GE (stored, 25.0f);
    EXPECT_LE (stored, 75.0f);
    EXPECT_TRUE (engine.state.getChildWithProperty ("id", "NOTE:LENGTH").isValid());
    EXPECT_EQ (engine.state.getChildWithName ("melodic").getChildWithName ("pattern").getNumChildren(), 16)
        << "a state without melodic steps gets an empty 16-step pattern";

    ASSERT_TRUE (engine.publishEngineSnapshot_ (false));
    const auto* snapshot = engine.snapshots.getPublishedSnapshot();
    EXPECT_FLOAT_EQ (snapshot->rhythmSwing, stored);
    EXPECT_EQ (snapshot->pattern.stepCount, 16);
}

TEST (RepairWiring, ALoadedChordPartGetsItsLanesFromTheLoadWithNoUndoStep)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    auto& engine = processor.engine;

    // Four chord steps and no lanes, as a state from outside may hold them; ADD7 takes 2 passes,
    // the other lanes their parameters' 4.
    auto tree = engine.state.createCopy();
    tree.removeChild (tree.getChildWithName ("chord"), nullptr);
    juce::ValueTree chord ("chord"), pattern ("pattern");
    for (int i = 0; i < 4; ++i)
        pattern.appendChild (juce::ValueTree ("step").setProperty ("key", i, nullptr), nullptr);
    chord.appendChild (pattern, nullptr);
    tree.appendChild (chord, nullptr);
    auto add7 = tree.getChildWithProperty ("id", "CHORD:ADD7:ITERATIONS");
    ASSERT_TRUE (add7.isValid());
    add7.setProperty ("value", 2.0, nullptr);

    engine.load (tree, "host", "test", true, true, {}, false, true);

    const auto loaded = engine.state.getChildWithName ("chord");
    for (const auto* lane : { "bright", "add7", "drop5", "invert", "octave", "retrig" })
        EXPECT_EQ (loaded.getChildWithName (juce::String ("deviation:") + lane).getNumChildren(),
                   juce::String (lane) == "add7" ? 8 : 16)
            << lane;
    EXPECT_EQ (engine.chordBindings->lanesOutOfSize(), 0) << "the rebind after the load finds them fitted";
    EXPECT_FALSE (engine.undoManager.canUndo()) << "the repair is part of the load, not an edit of its own";
    EXPECT_EQ (engine.undoManager.getNumActionsInCurrentTransaction(), 0);
}
