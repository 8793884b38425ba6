// Shifting the shown part and changing pattern lengths, one-shot and by drag.

#include "EditFixture.h"

#include "Service/Bindings/ChordBindings.h"
#include "Service/State/ChordPattern.h"

#include <functional>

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

/** Gives every step of the four lanes of voices 0 and 5 a value the lane's seed would not
    draw at that step (101 - the drawn value), so a step refilled from the seed shows. */
void editRhythmLaneValues (juce::ValueTree rhythm)
{
    for (int voice : { 0, 5 })
        for (const auto* lane : RhythmTree::voiceLaneNames)
            for (auto step : RhythmTree::deviationLane (rhythm, voice, lane))
                if (step.hasType ("step"))
                    step.setProperty ("value", 101 - (int) step["value"], nullptr);
}

TEST_F (Length, UndoOfARhythmLengthEditGivesBackTheLaneStepsItDropped)
{
    // A shorter pattern cuts each voice lane to its passes of the new length; the rebind after
    // undo grows the lanes back from their seeds, so steps cut outside the edit's own step
    // would come back with other values.
    struct Case { const char* name; std::function<void (OstrelEngine&)> edit; int steps; };
    const Case cases[] {
        { "drag to 4 and back to 12", [] (OstrelEngine& e)
          { e.beginRhythmLengthEdit(); e.setRhythmLength (4); e.setRhythmLength (12); e.endRhythmLengthEdit(); }, 12 },
        { "halve", [] (OstrelEngine& e) { e.setFocusedPatternLength (false); }, 8 },
        { "double", [] (OstrelEngine& e) { e.setFocusedPatternLength (true); }, 32 },
    };

    engine.state.setProperty ("showChord", 0, nullptr);
    engine.state.setProperty ("showRhythm", 1, nullptr);

    for (const auto& c : cases)
    {
        auto tree = freshRhythm (16);
        const auto accent = RhythmTree::deviationLane (tree, 5, "accent");
        const int passes = accent.getNumChildren() / 16;
        ASSERT_GE (passes, 1) << c.name;
        ASSERT_EQ (accent.getNumChildren(), 16 * passes) << c.name;
        editRhythmLaneValues (tree);
        const int lastValue = accent.getChild (16 * passes - 1)["value"];
        const auto before = stateText();

        c.edit (engine);
        ASSERT_EQ (RhythmTree::numSteps (tree), c.steps) << c.name;
        EXPECT_EQ (RhythmTree::deviationLane (tree, 5, "accent").getNumChildren(), c.steps * passes) << c.name;
        EXPECT_EQ (transactions(), 1) << c.name;
        EXPECT_EQ (lastTransaction().first, "rhythm-length") << c.name;
        const auto after = stateText();

        engine.undo();
        EXPECT_EQ ((int) accent.getChild (16 * passes - 1)["value"], lastValue) << c.name;
        EXPECT_TRUE (stateText() == before) << c.name; // the text is long: no dump

        engine.redo();
        EXPECT_TRUE (stateText() == after) << c.name;
        engine.undo();
        EXPECT_TRUE (stateText() == before) << c.name;
    }
}

TEST_F (Length, AHalvedRhythmKeepsEachLanesFirstStepsAndUndoPutsTheSameStepsBack)
{
    // Eight steps, voice 5's accent lane of 2 passes: 16 lane steps valued 10, 13, .. 55 (10 + 3k).
    // Halving to 4 keeps 2 passes of 4: the first eight, 10 .. 31; undo gives back steps 8 .. 15
    // (34 .. 55), the very nodes that were cut, after the eight kept; redo cuts them again.
    engine.state.setProperty ("showChord", 0, nullptr);
    engine.state.setProperty ("showRhythm", 1, nullptr);
    auto tree = freshRhythm (8);
    engine.setRhythmLaneParam (5, "accent", "iterations", 2);
    engine.connectRhythm();
    auto lane = RhythmTree::deviationLane (tree, 5, "accent");
    ASSERT_EQ (lane.getNumChildren(), 16);
    for (int k = 0; k < 16; ++k)
        lane.getChild (k).setProperty ("value", 10 + 3 * k, nullptr);
    std::vector<juce::ValueTree> cut;
    for (int k = 8; k < 16; ++k)
        cut.push_back (lane.getChild (k));
    engine.undoManager.clearUndoHistory();
    engine.publishEngineSnapshot_ (false);

    const auto laneValues = [&] { juce::Array<int> v; for (const auto& step : lane) v.add (step["value"]); return v; };
    const auto published = [&] (int count)
    {
        EXPECT_TRUE (engine.publishEngineSnapshot_ (false));
        const auto& values = engine.snapshots.getPublishedSnapshot()->voices[5].deviation[1].values;
        juce::Array<int> v;
        for (int k = 0; k < count; ++k)
            v.add (values[(size_t) k]);
        return v;
    };
    const juce::Array<int> kept { 10, 13, 16, 19, 22, 25, 28, 31 };
    const juce::Array<int> whole { 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43, 46, 49, 52, 55 };

    engine.setFocusedPatternLength (false);
    const auto halved = stateText();
    EXPECT_EQ (RhythmTree::numSteps (tree), 4);
    EXPECT_EQ (laneValues(), kept);
    EXPECT_EQ (engine.rhythmBindings->liveRhythmStepCount_.load(), 4);
    EXPECT_EQ (published (8), kept);
    EXPECT_EQ (engine.snapshots.getPublishedSnapshot()->rhythmStepCount, 4);

    engine.undo();
    EXPECT_EQ (laneValues(), whole);
    for (int k = 8; k < 16; ++k)
        EXPECT_TRUE (lane.getChild (k) == cut[(size_t) k - 8]) << "step " << k;
    EXPECT_EQ (engine.rhythmBindings->liveRhythmStepCount_.load(), 8);
    EXPECT_EQ (published (16), whole);
    EXPECT_EQ (engine.snapshots.getPublishedSnapshot()->rhythmStepCount, 8);

    engine.redo();
    EXPECT_TRUE (stateText() == halved);
    EXPECT_EQ (laneValues(), kept);
    EXPECT_EQ (published (8), kept);

    engine.undo();
    EXPECT_EQ (laneValues(), whole);
    EXPECT_EQ (published (16), whole);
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

/** A chord pattern of n steps whose step i holds key i % 12 (a head each), with no undo history. */
juce::ValueTree freshChordPattern (EditFixture& fixture, int steps)
{
    auto& engine = fixture.engine;
    engine.state.removeChild (engine.state.getChildWithName ("chord"), nullptr);
    auto pattern = ostrel::getOrCreateChordPattern (engine.state, nullptr);
    for (int i = 0; i < steps; ++i)
        pattern.appendChild (juce::ValueTree ("step").setProperty ("key", i % 12, nullptr).setProperty ("n", i, nullptr), nullptr);
    pattern.setProperty ("steps", steps, nullptr);
    engine.state.setProperty ("showChord", 1, nullptr);
    // Lanes as a loaded state's upgrade gives them.
    engine.chordBindings->fitLanesToPattern (engine.state, nullptr);
    engine.connectChord();
    engine.undoManager.clearUndoHistory();
    return pattern;
}

juce::Array<int> stepNumbers (const juce::ValueTree& pattern)
{
    juce::Array<int> numbers;
    for (const auto& step : pattern)
        numbers.add (step.getProperty ("n", -1));
    return numbers;
}

juce::Array<int> laneValues (const juce::ValueTree& lane)
{
    juce::Array<int> values;
    for (const auto& step : lane)
        values.add (step.getProperty ("value", 0));
    return values;
}

TEST_F (Length, ChordShiftTurnsThePatternAndItsLanes)
{
    auto pattern = freshChordPattern (*this, 4);
    auto lane = ostrel::getOrCreateChordDeviationLane (engine.state, "add7", nullptr);
    for (int i = 0; i < 3; ++i)
        lane.appendChild (juce::ValueTree ("step").setProperty ("value", 10 * (i + 1), nullptr), nullptr);
    // The lane is fitted to the pattern's pages first; the shift then turns all its steps.
    engine.chordBindings->fitLanesToPattern (engine.state, nullptr);
    engine.connectChord();
    engine.undoManager.clearUndoHistory();
    const auto values = laneValues (lane);
    ASSERT_GE (values.size(), 3);
    const auto before = stateText();

    ASSERT_TRUE (engine.shiftRhythm (1, false));
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("chord-shift"), juce::String ("right")));
    EXPECT_EQ (stepNumbers (pattern), juce::Array<int> ({ 3, 0, 1, 2 }));
    auto right = values;
    right.insert (0, right.removeAndReturn (right.size() - 1));
    EXPECT_EQ (laneValues (lane), right);
    EXPECT_EQ (engine.repaintRequested.load(), true);
    EXPECT_EQ (engine.viewRefreshRequested.load(), true);

    ASSERT_TRUE (engine.shiftRhythm (-1, true));
    ASSERT_TRUE (engine.shiftRhythm (-1, false));
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("chord-shift"), juce::String ("left")));
    EXPECT_EQ (stepNumbers (pattern), juce::Array<int> ({ 1, 2, 3, 0 }));
    auto left = values;
    left.add (left.removeAndReturn (0));
    EXPECT_EQ (laneValues (lane), left);

    for (int i = 0; i < 3; ++i)
        engine.undo();
    EXPECT_EQ (stateText(), before);
}

TEST_F (Length, ChordShiftMovesAHeldBlockWhole)
{
    // Step 1 holds the chord of step 0; step 3 is a rest. Shifted right the block starts on step 1.
    auto pattern = freshChordPattern (*this, 4);
    pattern.getChild (1).setProperty ("hold", 1, nullptr);
    pattern.getChild (3).setProperty ("mute", 1, nullptr);
    engine.undoManager.clearUndoHistory();

    ASSERT_TRUE (engine.shiftRhythm (1, false));
    EXPECT_EQ (stepNumbers (pattern), juce::Array<int> ({ 3, 0, 1, 2 }));
    EXPECT_TRUE (ostrel::isChordHold (pattern, 2));
    EXPECT_FALSE (ostrel::isChordHold (pattern, 1));
    EXPECT_EQ (ostrel::chordBlockBounds (pattern, 2), std::make_pair (1, 2));
}

TEST_F (Length, ChordShiftOfOneStepChangesNothing)
{
    freshChordPattern (*this, 1);
    const auto before = stateText();
    EXPECT_FALSE (engine.shiftRhythm (1, false));
    EXPECT_EQ (transactions(), 0);
    EXPECT_EQ (stateText(), before);

    engine.state.removeChild (engine.state.getChildWithName ("chord"), nullptr);
    EXPECT_FALSE (engine.shiftRhythm (-1, false));
    EXPECT_EQ (transactions(), 0);
}

TEST_F (Length, ChordDragRebuildsFromThePatternAsItBegan)
{
    auto pattern = freshChordPattern (*this, 8);
    const auto before = stateText();

    engine.beginChordLengthEdit();
    engine.setChordLength (3);
    EXPECT_EQ (stepNumbers (pattern), juce::Array<int> ({ 0, 1, 2 }));
    EXPECT_EQ ((int) pattern["steps"], 3);
    EXPECT_EQ (engine.chordBindings->liveChordStepCount_.load(), 3);
    engine.setChordLength (8);
    EXPECT_EQ (stepNumbers (pattern), juce::Array<int> ({ 0, 1, 2, 3, 4, 5, 6, 7 }));
    engine.setChordLength (12);
    EXPECT_EQ (stepNumbers (pattern), juce::Array<int> ({ 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3 }));
    engine.setChordLength (1000);
    EXPECT_EQ (pattern.getNumChildren(), 128);
    engine.setChordLength (-5);
    EXPECT_EQ (stepNumbers (pattern), juce::Array<int> ({ 0 }));
    engine.endChordLengthEdit();
    EXPECT_EQ (transactions(), 1);
    EXPECT_EQ (lastTransaction().first, "chord-length");

    engine.setChordLength (4); // after the end: nothing
    EXPECT_EQ (pattern.getNumChildren(), 1);

    engine.undo();
    EXPECT_EQ (stateText(), before);
}

TEST_F (Length, UndoOfAChordLengthEditGivesBackTheLaneStepsItDropped)
{
    // The rebind fills a lane that grows back with 0, so values it dropped outside the edit's
    // own step would not come back on undo.
    struct Case { const char* name; std::function<void (OstrelEngine&)> edit; };
    const Case cases[] {
        { "drag to 3", [] (OstrelEngine& e) { e.beginChordLengthEdit(); e.setChordLength (3); e.endChordLengthEdit(); } },
        { "halve", [] (OstrelEngine& e) { e.setFocusedPatternLength (false); } },
        { "double", [] (OstrelEngine& e) { e.setFocusedPatternLength (true); } },
    };

    for (const auto& c : cases)
    {
        freshChordPattern (*this, 8);
        // Each lane holds its iterations' worth of pages of the pattern.
        const int pages = ostrel::findChordDeviationLane (engine.state, "add7").getNumChildren() / 8;
        ASSERT_GE (pages, 1);
        int value = 1;
        for (const auto* laneName : Service::ChordBindings::laneNames)
        {
            auto lane = ostrel::findChordDeviationLane (engine.state, laneName);
            ASSERT_EQ (lane.getNumChildren(), 8 * pages) << laneName;
            for (auto step : lane)
                step.setProperty ("value", value++, nullptr);
        }
        engine.undoManager.clearUndoHistory();
        const auto before = stateText();

        c.edit (engine);
        EXPECT_EQ (transactions(), 1) << c.name;
        EXPECT_EQ (ostrel::findChordDeviationLane (engine.state, "add7").getNumChildren(),
                   pages * ostrel::chordPattern (engine.state).getNumChildren()) << c.name;

        engine.undo();
        EXPECT_EQ (stateText(), before) << c.name;
    }
}

TEST_F (Length, ChordDragOnAMissingPatternStartsFromOneRest)
{
    engine.state.removeChild (engine.state.getChildWithName ("chord"), nullptr);
    engine.state.setProperty ("showChord", 1, nullptr);
    engine.undoManager.clearUndoHistory();

    engine.beginChordLengthEdit();
    engine.setChordLength (3);
    engine.endChordLengthEdit();
    const auto pattern = ostrel::chordPattern (engine.state);
    ASSERT_EQ (pattern.getNumChildren(), 3);
    for (const auto& step : pattern)
        EXPECT_TRUE ((bool) step["mute"]);
}

TEST_F (Length, DoubleAndHalveTheChordPattern)
{
    struct Case { int from; bool doubleIt; int to; };
    for (const auto c : { Case { 3, false, 1 }, Case { 100, true, 128 }, Case { 8, true, 16 }, Case { 1, false, 1 } })
    {
        auto pattern = freshChordPattern (*this, c.from);
        ASSERT_TRUE (engine.setFocusedPatternLength (c.doubleIt));
        EXPECT_EQ (pattern.getNumChildren(), c.to) << c.from;
        EXPECT_EQ ((int) pattern["steps"], c.to) << c.from;
        for (int i = 0; i < c.to; ++i)
            EXPECT_EQ ((int) pattern.getChild (i)["n"], i % c.from) << c.from << " step " << i;
    }
}
} // namespace
