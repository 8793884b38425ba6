// A loaded state is repaired before the engine binds it: out-of-range and missing parameter
// nodes get their defaults, and playback reads the repaired values.

#include "OstrelProcessor.h"
#include "Service/Bindings/ChordBindings.h"
#include "Service/Bindings/StateBindings.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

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

TEST (RepairWiring, ALoadedLaneIsBoundWithTheValuesItHolds)
{
    // The repair checks each deviation lane's steps and the binding pass reads them: a lane the
    // check finds sound is bound with each child's value as a bound integer reads it (an int as
    // it is, a text as its number, a double cut towards zero, no value as 0, by position, other
    // children counted apart), a lane it reseeds with its new values.
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    auto& engine = processor.engine;

    auto tree = engine.state.createCopy();
    auto melodic = tree.getChildWithName ("melodic");
    const int patternSteps = melodic.getChildWithName ("pattern").getNumChildren();
    ASSERT_GE (patternSteps, 8);
    for (const auto* id : { "MUTE:ITERATIONS", "VELOCITY:ITERATIONS" })
        tree.getChildWithProperty ("id", id).setProperty ("value", 1.0, nullptr);

    // A mute lane the check passes, patternSteps steps and two marks: its first patternSteps
    // children hold 1 to 100 however they are written; the two after them are not checked.
    auto mute = melodic.getChildWithName ("deviation:mute");
    ASSERT_TRUE (mute.isValid());
    mute.removeAllChildren (nullptr);
    const auto step = [] (const juce::var& value)
    {
        juce::ValueTree child ("step");
        if (! value.isVoid())
            child.setProperty ("value", value, nullptr);
        return child;
    };
    const std::vector<std::pair<juce::var, int>> cases {
        { 37, 37 }, { "58", 58 }, { " 42", 42 }, { "7.9", 7 }, { 55.5, 55 }, { "100", 100 },
    };
    for (const auto& c : cases)
        mute.appendChild (step (c.first), nullptr);
    mute.appendChild (juce::ValueTree ("mark").setProperty ("value", 12, nullptr), nullptr);
    while (mute.getNumChildren() < patternSteps)
        mute.appendChild (step ("50"), nullptr);
    mute.appendChild (step ("250"), nullptr);
    mute.appendChild (juce::ValueTree ("mark"), nullptr);

    // A velocity lane the check fails at its second step: it is reseeded.
    auto velocity = melodic.getChildWithName ("deviation:velocity");
    ASSERT_TRUE (velocity.isValid());
    velocity.removeAllChildren (nullptr);
    for (int i = 0; i < patternSteps; ++i)
        velocity.appendChild (step (i == 1 ? "0" : "50"), nullptr);

    engine.load (tree, "host", "test", true, true, {}, false, true);

    const auto loadedMute = engine.state.getChildWithName ("melodic").getChildWithName ("deviation:mute");
    ASSERT_EQ (loadedMute.getNumChildren(), patternSteps + 2) << "a sound lane is left as it is";
    const auto& muteBound = engine.stateBindings->laneBindings_[0].values;
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ (ostrel::loadCached (muteBound[i]), cases[i].second) << "child " << i;
    const auto mark = cases.size();
    EXPECT_EQ (ostrel::loadCached (muteBound[mark]), 12) << "a child of another type holds its place";
    EXPECT_EQ (ostrel::loadCached (muteBound[mark + 1]), 50);
    EXPECT_EQ (ostrel::loadCached (muteBound[(size_t) patternSteps]), 250) << "unchecked, bound as it is";
    EXPECT_EQ (ostrel::loadCached (muteBound[(size_t) patternSteps + 1]), 0) << "no value reads 0";
    EXPECT_EQ (engine.stateBindings->knownLaneSteps (0, loadedMute), patternSteps) << "the marks are not steps";

    const auto loadedVelocity = engine.state.getChildWithName ("melodic").getChildWithName ("deviation:velocity");
    const auto velocityLane = [&]
    {
        for (int lane = 0; lane < ostrel::passLaneCount; ++lane)
            if (engine.stateBindings->laneBindings_[(size_t) lane].values.lane() == loadedVelocity)
                return lane;
        return -1;
    }();
    ASSERT_GE (velocityLane, 0);
    EXPECT_NE (loadedVelocity.getChild (1)["value"].toString(), "0") << "the lane was reseeded";
    const auto& velocityBound = engine.stateBindings->laneBindings_[(size_t) velocityLane].values;
    for (int i = 0; i < loadedVelocity.getNumChildren(); ++i)
        EXPECT_EQ (ostrel::loadCached (velocityBound[(size_t) i]), (int) loadedVelocity.getChild (i)["value"]) << "step " << i;
}

TEST (RepairWiring, ALaneFoundSoundIsCheckedAgainOnceAnythingBelowItChanged)
{
    // A repair of the live state need not read again a lane the last one found sound and that
    // nothing has changed since (a pattern switch leaves most lanes where they were). Each way of
    // spoiling the lane afterwards must still be caught: the lane is reseeded, holds the steps
    // its passes ask for, each a value of 1 to 100, and its binding plays what it holds.
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    auto& engine = processor.engine;
    auto& state = engine.state;

    const auto lane = [&state] { return state.getChildWithName ("melodic").getChildWithName ("deviation:velocity"); };
    const auto passes = [&state] { return state.getChildWithProperty ("id", "VELOCITY:ITERATIONS"); };
    const int patternSteps = state.getChildWithName ("melodic").getChildWithName ("pattern").getNumChildren();
    ASSERT_GE (patternSteps, 4);
    const auto repair = [&engine, &state] { engine.ensureParameters (state, true, false, false, true); };
    const auto whileOutOfTheTree = [] (std::function<void (juce::ValueTree)> change)
    {
        return [change] (juce::ValueTree node)
        {
            auto parent = node.getParent();
            const int index = parent.indexOf (node);
            parent.removeChild (index, nullptr);
            change (node);
            parent.addChild (node, index, nullptr);
        };
    };
    const auto spoilStep = [] (juce::ValueTree node) { node.getChild (1).setProperty ("value", 0, nullptr); };

    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree)> change;
        int passes;
    };
    const std::vector<Case> cases {
        { "a step set outside 1 to 100", spoilStep, 1 },
        { "a step removed", [] (juce::ValueTree node) { node.removeChild (node.getNumChildren() - 1, nullptr); }, 1 },
        { "a step added, then one set to a text that reads 0",
          [] (juce::ValueTree node)
          {
              node.appendChild (juce::ValueTree ("step").setProperty ("value", 50, nullptr), nullptr);
              node.getChild (0).setProperty ("value", "0", nullptr);
          },
          1 },
        { "a step spoilt while the lane was out of the tree", whileOutOfTheTree (spoilStep), 1 },
        { "a step spoilt while the lane's part was out of the tree",
          [spoilStep] (juce::ValueTree node)
          {
              auto part = node.getParent();
              auto root = part.getParent();
              const int index = root.indexOf (part);
              root.removeChild (index, nullptr);
              spoilStep (node);
              root.addChild (part, index, nullptr);
          },
          1 },
        { "more passes asked for than the lane holds steps", {}, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Sound at one pass of the pattern, and found so by a repair.
        passes().setProperty ("value", 1, nullptr);
        auto sound = lane();
        sound.removeAllChildren (nullptr);
        for (int i = 0; i < patternSteps; ++i)
            sound.appendChild (juce::ValueTree ("step").setProperty ("value", 40 + i % 50, nullptr), nullptr);
        repair();
        repair();
        ASSERT_EQ (lane(), sound);
        ASSERT_EQ (sound.getNumChildren(), patternSteps) << "a sound lane is left as it is";

        if (c.change)
            c.change (sound);
        passes().setProperty ("value", c.passes, nullptr);
        repair();

        const auto repaired = lane();
        ASSERT_GE (repaired.getNumChildren(), patternSteps * c.passes);
        for (int i = 0; i < patternSteps * c.passes; ++i)
        {
            // A saved lane holds ints or their decimal texts; both read as the number.
            const auto value = repaired.getChild (i)["value"];
            const int read = value.isString() ? value.toString().getIntValue() : (int) value;
            EXPECT_TRUE (! value.isVoid() && read >= 1 && read <= 100) << "step " << i << ": " << value.toString();
        }

        // The binding follows the lane as it now is.
        const auto bound = [&]
        {
            for (int index = 0; index < ostrel::passLaneCount; ++index)
                if (engine.stateBindings->laneBindings_[(size_t) index].values.lane() == repaired)
                    return index;
            return -1;
        }();
        ASSERT_GE (bound, 0);
        const auto& values = engine.stateBindings->laneBindings_[(size_t) bound].values;
        for (int i = 0; i < patternSteps * c.passes; ++i)
            EXPECT_EQ (ostrel::loadCached (values[(size_t) i]), (int) repaired.getChild (i)["value"]) << "step " << i;
    }
}
