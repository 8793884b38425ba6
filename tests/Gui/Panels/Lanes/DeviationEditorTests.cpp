// The deviation editor under the lane rows: the press height's value, the bars' heights, the
// melodic lanes' state texts, and strokes on a real steps panel in each view (the value under the
// pointer, shift holding the value in the melodic view only, one undo step per stroke, values
// kept within 0 to 100, the steps macro's shown steps, no menu on an automation lane). Expected
// values are worked by hand.

#include "Gui/Panels/Steps/StepsPanelFixture.h"

#include "Service/Bindings/StateBindings.h"
#include "Service/State/ChordPattern.h"
#include "Service/State/RhythmTree.h"
#include "Style/Menus.h"

#include <gtest/gtest.h>

namespace
{
using Editor = Gui::DeviationEditor;

TEST (DeviationEditorRules, ThePressHeightGivesTheValue)
{
    // H = 100: y(v) = 104 - v; the bottom 4 px (yy >= 96, y >= 100) snap to 0.
    const struct
    {
        float y, H;
        int value;
    } cases[] = {
        { 4.0f, 100.0f, 100 }, { -20.0f, 100.0f, 100 }, // above the drawing area also writes 100
        { 54.0f, 100.0f, 50 }, { 79.0f, 100.0f, 25 },   { 99.0f, 100.0f, 5 },
        { 100.0f, 100.0f, 0 }, { 103.0f, 100.0f, 0 },   { 400.0f, 100.0f, 0 },
        { 14.5f, 200.0f, 95 }, // (1 - 10.5 / 200) x 100 = 94.75
        { 5.0f, 0.0f, 0 },     // a flat editor counts as 1 px high, all of it the bottom band
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::deviationValueAtY (c.y, c.H), c.value) << c.y << " in " << c.H;
}

TEST (DeviationEditorRules, HeadsSitAtTheirValue)
{
    // The head's top is y(v) - 1.5: 2.5 for 100, H + 2.5 for 0.
    EXPECT_FLOAT_EQ (Gui::deviationValueY (100.0f, 92.0f) - 1.5f, 2.5f);
    EXPECT_FLOAT_EQ (Gui::deviationValueY (0.0f, 92.0f) - 1.5f, 94.5f);
    EXPECT_FLOAT_EQ (Gui::deviationValueY (25.0f, 200.0f), 154.0f);
}

TEST (DeviationEditorRules, MelodicStateTexts)
{
    const struct
    {
        int lane, result;
        const char* text;
    } cases[] = {
        { 0, 1, "Muted" },  { 0, 0, "" },         { 1, 1, "B" },        { 1, 0, "A" },     { 2, 1, "Accent" },
        { 3, 0, "" },       { 4, 1, "Ratchet" },  { 5, 1, "Length" },   { 6, 1, "1" },     { 6, -2, "-2" },
        { 6, 0, "" },       { 7, 0, "A" },        { 7, 1, "B" },        { 8, 1, "+1" },    { 8, -3, "-3" },
        { 8, 0, "0" },      { 9, 1, "Velocity" }, { 10, 1, "+1" },      { 10, -12, "-12" }, { 10, 0, "" },
        { 11, 1, "Deviate" }, { 42, 1, "Deviate" }, { 42, 0, "" },      { 43, 1, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Editor::melodicStateText (c.lane, c.result), juce::String (c.text)) << c.lane << " " << c.result;
}

TEST (DeviationEditorRules, TitleDragsCountOnlyPastTwoPixelsAndLandOnARow)
{
    Gui::TitleReorder t;
    EXPECT_FALSE (t.drag ({ 40, 40 }, 0.0f, 20.0f, 4)) << "idle";
    t.start (2, 1, { 30, 30 });
    EXPECT_FALSE (t.drag ({ 32, 30 }, 0.0f, 20.0f, 4)) << "2 px is still a click";
    EXPECT_FALSE (t.moved);
    EXPECT_EQ (t.shownRow (4), -1);
    EXPECT_FALSE (t.drag ({ 30, 33 }, 0.0f, 20.0f, 4)) << "moved, but still over row 1";
    EXPECT_TRUE (t.moved);
    EXPECT_EQ (t.shownRow (4), 1);
    EXPECT_TRUE (t.drag ({ 30, 200 }, 0.0f, 20.0f, 4)) << "below the last row: the last row";
    EXPECT_EQ (t.row, 3);
    EXPECT_TRUE (t.drag ({ 30, -50 }, 0.0f, 20.0f, 4));
    EXPECT_EQ (t.row, 0);
    const auto done = t.finish();
    EXPECT_EQ (done.lane, 2);
    EXPECT_EQ (done.target, 0);
    EXPECT_TRUE (done.reorders());
    EXPECT_FALSE (t.active());

    t.start (1, 2, { 0, 0 });
    const auto click = t.finish();
    EXPECT_EQ (click.lane, 1);
    EXPECT_FALSE (click.reorders());
}

//==============================================================================
struct DeviationEditorTest : stepspaneltest::StepsPanelFixture
{
    Editor& build()
    {
        engine.state.setProperty ("showEditor", 1, nullptr);
        engine.ensureRhythmVoices();
        publish();
        return makePanel().deviationEditor;
    }

    /** The centre x of the editor's column k. */
    float columnX (const Editor& editor, int k) const
    {
        const auto s = editor.shown();
        return s.x0 + ((float) k + 0.5f) * s.W;
    }
    /** The y a value is drawn at. */
    static float valueY (const Editor& editor, int value) { return Gui::deviationValueY ((float) value, editor.shown().H); }

    juce::String lastUndoName() const { return engine.undoManager.getUndoDescription().upToFirstOccurrenceOf ("|", false, false); }

    int melodicStored (const char* lane, int index) const
    {
        return Service::StateBindings::laneTreeFor (engine.state, lane).getChild (index).getProperty ("value", -1);
    }

    /** Gives a step a value no stroke below writes, outside the history: a fresh state's lanes
        are random, and a step that already held the written value would make a stroke that
        changes nothing and leaves no undo step. */
    static void startFrom (juce::ValueTree step, int value = 37)
    {
        ASSERT_TRUE (step.isValid());
        step.setProperty ("value", value, nullptr);
    }
};

TEST_F (DeviationEditorTest, AMelodicStrokeWritesTheValuesUnderThePointerAsOneUndoStep)
{
    auto& editor = build();
    panel->setFocusLane (2, false); // Accent
    panel->setShowDeviation (true, false);
    layOut();
    const auto s = editor.shown();
    ASSERT_TRUE (s.visible);
    ASSERT_TRUE (editor.isVisible());
    ASSERT_EQ (s.view, Editor::View::melodic);
    ASSERT_GE (s.V, 8);
    EXPECT_EQ (editor.laneTitle(), "Accent");
    for (int k = 3; k <= 6; ++k)
        startFrom (Service::StateBindings::laneTreeFor (engine.state, "accent").getChild (k));
    const auto undoBefore = engine.undoManager.getUndoDescriptions().size();

    // Press at the top of column 3: 100. Drag through column 4 at half height and into the
    // bottom band of column 5; a shift-drag over column 6 draws the last plain value (0).
    editor.mouseDown (mouse (editor, { columnX (editor, 3), 4.0f }));
    EXPECT_EQ (editor.heldValue, 100);
    editor.mouseDrag (mouse (editor, { columnX (editor, 4), valueY (editor, 50) }));
    editor.mouseDrag (mouse (editor, { columnX (editor, 5), (float) editor.getHeight() - 5.0f }));
    editor.mouseDrag (mouse (editor, { columnX (editor, 6), 4.0f },
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier)));
    editor.mouseUp (mouse (editor, { columnX (editor, 6), 4.0f }));

    // Pass 0, no rotation: step k's entry is k.
    EXPECT_EQ (melodicStored ("accent", 3), 100);
    EXPECT_EQ (melodicStored ("accent", 4), 50);
    EXPECT_EQ (melodicStored ("accent", 5), 0);
    EXPECT_EQ (melodicStored ("accent", 6), 0);
    publish();
    EXPECT_EQ (editor.stepValue (3), 100);
    EXPECT_EQ (editor.stepValue (4), 50);

    EXPECT_EQ (engine.undoManager.getUndoDescriptions().size(), undoBefore + 1);
    EXPECT_EQ (lastUndoName(), "melodic-deviation-value");
    EXPECT_TRUE (engine.undoManager.getUndoDescription().contains ("Accent"));
    engine.undoManager.undo();
    EXPECT_EQ (melodicStored ("accent", 3), 37);
    EXPECT_EQ (melodicStored ("accent", 4), 37);
}

TEST_F (DeviationEditorTest, ValuesStayWithinNoneAndAHundredAndPointsOffTheGridHitNothing)
{
    auto& editor = build();
    panel->setFocusLane (3, false); // Slide
    panel->setShowDeviation (true, false);
    layOut();
    engine.undoManager.beginNamedTransaction ("test-bounds", {});
    editor.setStepValue (1, 150);
    editor.setStepValue (2, -7);
    EXPECT_EQ (melodicStored ("slide", 1), 100);
    EXPECT_EQ (melodicStored ("slide", 2), 0);

    const auto s = editor.shown();
    EXPECT_FALSE (editor.stepAndValueAt ({ (int) s.x0 - 1, 20 }).hit) << "left of the grid";
    EXPECT_FALSE (editor.stepAndValueAt ({ (int) (s.x0 + (float) s.V * s.W) + 1, 20 }).hit) << "right of the last visible column";
    const auto hit = editor.stepAndValueAt ({ (int) columnX (editor, 0), -30 });
    EXPECT_TRUE (hit.hit);
    EXPECT_EQ (hit.step, 0);
    EXPECT_EQ (hit.value, 100);
}

TEST_F (DeviationEditorTest, AShiftDragHoldsTheValueOnlyInTheMelodicView)
{
    auto& editor = build();
    panel->setShowChord (true, false);
    panel->setPatternSteps (16);
    panel->setShowDeviation (true, false);
    panel->setCurrentChordDeviation (2); // drop5
    layOut();
    ASSERT_TRUE (editor.shown().visible);
    ASSERT_EQ (editor.shown().view, Editor::View::chord);
    EXPECT_EQ (editor.laneTitle(), "Drop5");
    auto lane = ostrel::findChordDeviationLane (engine.state, "drop5");
    ASSERT_TRUE (lane.isValid());
    ASSERT_GE (lane.getNumChildren(), 16);
    startFrom (lane.getChild (1));
    startFrom (lane.getChild (2));

    editor.mouseDown (mouse (editor, { columnX (editor, 1), 4.0f }));
    editor.mouseDrag (mouse (editor, { columnX (editor, 2), valueY (editor, 50) },
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier)));
    // Pass 0, no rotation: chord step k's entry is k. The shift-drag wrote the hovered 50.
    EXPECT_EQ ((int) lane.getChild (1).getProperty ("value"), 100);
    EXPECT_EQ ((int) lane.getChild (2).getProperty ("value"), 50);
    EXPECT_EQ (editor.heldValue, 50);
    EXPECT_EQ (lastUndoName(), "chord-deviation-value");
    EXPECT_TRUE (engine.undoManager.getUndoDescription().contains ("Drop5"));
}

TEST_F (DeviationEditorTest, TheRhythmViewShowsTheStepsTheStepsMacroLeaves)
{
    auto& editor = build();
    panel->setShowRhythm (true, false);
    panel->setCurrentRhythmDeviation (1); // accent
    // The editor shows rhythm bars with the deviation rows closed.
    panel->setShowDeviation (false, false);
    panel->setPatternSteps (16);
    ASSERT_EQ (engine.rhythmSteps(), 16);
    engine.setParameterValue ("PATTERN:ZOOM", 50.0f);
    layOut();
    auto s = editor.shown();
    ASSERT_TRUE (s.visible);
    // +50 % of 16 steps: N = 8 shown after skipping S = 8.
    EXPECT_EQ (s.N, 8);
    EXPECT_EQ (s.S, 8);
    editor.setBounds (0, 100, 1000, 200);
    s = editor.shown();
    const auto& g = panel->getGrid();
    EXPECT_FLOAT_EQ (s.W, (float) g.stepCount * g.columnWidth / 8.0f);
    const auto first = editor.stepAndValueAt ({ (int) columnX (editor, 0), 50 });
    EXPECT_TRUE (first.hit);
    EXPECT_EQ (first.step, 8);
    const auto last = editor.stepAndValueAt ({ (int) columnX (editor, 7), 50 });
    EXPECT_TRUE (last.hit);
    EXPECT_EQ (last.step, 15);
    EXPECT_FALSE (editor.stepAndValueAt ({ (int) columnX (editor, 8), 50 }).hit);

    // The setter keeps the lane within 0 to 3; a state read from elsewhere may hold -1.
    engine.state.setProperty ("currentRhythmDeviation", -1, nullptr);
    ASSERT_EQ (panel->viewValue ("currentRhythmDeviation"), -1);
    EXPECT_FALSE (editor.shown().visible);
    EXPECT_FALSE (editor.stepAndValueAt ({ (int) columnX (editor, 0), 50 }).hit);
}

TEST_F (DeviationEditorTest, ARhythmPressWritesTheVoicesLaneStep)
{
    auto& editor = build();
    panel->setShowRhythm (true, false);
    panel->setShowDeviation (true, false);
    panel->setCurrentRhythmDeviation (2); // ratchet
    layOut();
    ASSERT_TRUE (editor.shown().visible);
    const int voice = panel->viewValue ("currentRhythmVoice");
    startFrom (RhythmTree::deviationStep (engine.rhythmTree(), voice, "ratchet", 5));
    editor.mouseDown (mouse (editor, { columnX (editor, 5), valueY (editor, 25) }));
    // Pass 0, no rotation: step 5's entry is 5.
    const auto step = RhythmTree::deviationStep (engine.rhythmTree(), voice, "ratchet", 5);
    ASSERT_TRUE (step.isValid());
    EXPECT_EQ ((int) step.getProperty ("value"), 25);
    EXPECT_EQ (lastUndoName(), "rhythm-deviation-value");
    EXPECT_TRUE (engine.undoManager.getUndoDescription().contains ("Ratchet"));
    EXPECT_EQ (editor.stepValue (5), 25);
}

TEST_F (DeviationEditorTest, APopupPressOnAnAutomationLaneOpensNoMenu)
{
    auto& editor = build();
    panel->setFocusLane (11, false);
    panel->setShowDeviation (true, false);
    layOut();
    ASSERT_TRUE (editor.shown().visible);
    const int before = ostrel::menu::shownCount();
    editor.mouseDown (mouse (editor, { columnX (editor, 0), 20.0f },
                             juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::popupMenuClickModifier)));
    EXPECT_EQ (ostrel::menu::shownCount(), before);
    EXPECT_EQ (editor.laneTitle(), "") << "an automation lane without a name";

    panel->setFocusLane (2, false);
    editor.mouseDown (mouse (editor, { columnX (editor, 0), 20.0f },
                             juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::popupMenuClickModifier)));
    EXPECT_EQ (ostrel::menu::shownCount(), before + 1);
    juce::PopupMenu::dismissAllActiveMenus();
}

TEST_F (DeviationEditorTest, TheThresholdHasItsHoverWhereItsLineIs)
{
    auto& editor = build();
    panel->setFocusLane (2, false);
    panel->setShowDeviation (true, false);
    engine.setParameterValue ("ACCENT:THRESHOLD", 40.0f);
    layOut();
    EXPECT_EQ (editor.thresholdValue(), 40);
    const auto area = editor.thresholdLabelArea();
    ASSERT_FALSE (area.isEmpty());
    const auto s = editor.shown();
    EXPECT_EQ (area.getX(), (int) std::floor (s.x0) + 10);
    EXPECT_EQ (area.getY(), (int) std::floor (Gui::deviationValueY (40.0f, s.H)) - 12);
    EXPECT_EQ (area.getHeight(), 20);

    const auto onLine = editor.hoverInfo ({ (int) columnX (editor, 6), (int) std::round (Gui::deviationValueY (40.0f, s.H)) + 3 });
    EXPECT_TRUE (onLine.title.startsWith ("Accent threshold\nSteps whose bar stays at or below this line get the change."))
        << onLine.title;
    // The body is what the macros do to the threshold, else the threshold itself.
    const auto influence = Gui::macroInfluenceText (engine, "ACCENT:THRESHOLD", {});
    EXPECT_TRUE (onLine.title.endsWith ("\n" + (influence.isNotEmpty() ? influence : juce::String ("40%")))) << onLine.title;

    engine.undoManager.beginNamedTransaction ("test-seed", {});
    editor.setStepValue (6, 90);
    publish();
    const auto onBar = editor.hoverInfo ({ (int) columnX (editor, 6), 8 });
    EXPECT_TRUE (onBar.title.startsWith ("Accent step 7\n90%")) << onBar.title;
    ASSERT_EQ (onBar.gestures.size(), 1);
    EXPECT_EQ (onBar.gestures[0], "shift-drag: hold the last value");
}
} // namespace
