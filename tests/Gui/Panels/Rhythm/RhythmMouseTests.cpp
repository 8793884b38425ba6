// The rhythm lane under the mouse on the real editor: a press toggles the stored step its column
// shows and a drag paints that value along the row, a second press within 100 ms is ignored, the
// amber marker drags a voice's own length, and a row picked up by its name moves.

#include "Editor/EditorFixture.h"

#include "Gui/Panels/Rhythm/RhythmPanel.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Sequencer/LaneFiring.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"

using namespace editortest;

namespace
{
struct RhythmMouse : EditorTest
{
    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }
    Gui::RhythmPanel& panel() { return steps().rhythmPanel; }

    void openRhythm()
    {
        open (true);
        engine.state.setProperty ("showRhythm", 1, nullptr);
        editor->setSize (1140, 520);
        engine.generateRhythmGrammar (0, 16, {});
        auto rhythm = engine.ensureRhythmVoices();
        // The generator may hide a voice or give it its own length; these two are shown and play
        // the pattern's length.
        for (int v : { 3, 5 })
        {
            RhythmTree::setVoiceHidden (rhythm, v, false, nullptr);
            RhythmTree::findVoice (rhythm, v).removeProperty (RhythmTree::ids::voiceSteps, nullptr);
            for (int s = 0; s < 16; ++s)
                RhythmTree::setStepTrig (rhythm, v, s, false, nullptr);
        }
        engine.connectRhythm();
        engine.undoManager.clearHistory();
        // The rows and windows follow the published snapshot.
        ASSERT_TRUE (waitUntil ([&] { return ostrel::rhythmVoiceStepWindow (engine.messageThreadLaneContext_(), 5) == 16; }));
        // The editor's tick shows the panel and lays out its rows.
        ASSERT_TRUE (waitUntil ([&] {
            const auto voices = panel().rowLayout().voices;
            return panel().isVisible() && panel().getHeight() > 0
                   && std::find (voices.begin(), voices.end(), 3) != voices.end()
                   && std::find (voices.begin(), voices.end(), 5) != voices.end();
        }));
        pumpAll();
    }

    void setStepsAmount (int percent)
    {
        auto* zoom = engine.apvts.getParameter ("PATTERN:ZOOM");
        ASSERT_NE (zoom, nullptr);
        zoom->setValueNotifyingHost (zoom->convertTo0to1 ((float) percent));
        pumpAll();
    }

    /** A point in a voice's row at a column (x inside it by dx), in the panel's coordinates. */
    juce::Point<float> cell (int voice, int column, float dx = -1.0f)
    {
        const auto layout = panel().rowLayout();
        const auto& g = steps().getGrid();
        const int n = (int) layout.voices.size();
        for (int i = 0; i < n; ++i)
            if (layout.voices[(size_t) i] == voice)
                return { panel().gridLeft() + (float) column * g.columnWidth + (dx < 0.0f ? g.columnWidth / 2.0f : dx),
                         layout.top + ((float) (n - 1 - i) + 0.5f) * layout.rowHeight - (float) panel().getY() };
        ADD_FAILURE() << "voice " << voice << " has no row";
        return {};
    }

    juce::MouseEvent event (juce::Point<float> p, bool dragged, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &panel(), &panel(), now, p, now, 1, dragged);
    }

    /** Press at one point, drag through the others, release at the last; clears the double-click
        guard first, as a pause between gestures would. A press on a step starts the steps panel's
        drag, which carries the stroke to the panel as the drop target until the drag ends. */
    void gesture (std::initializer_list<juce::Point<float>> points)
    {
        steps().lastGridClickMs = 0;
        const auto* first = points.begin();
        panel().mouseDown (event (*first, false));
        const bool stroke = panel().paintState == 5;
        const auto details = [&] (juce::Point<float> p) {
            return juce::DragAndDropTarget::SourceDetails ("rhythm-step", &panel(), p.toInt());
        };
        for (const auto& p : points)
            if (&p != first)
            {
                if (stroke)
                {
                    ASSERT_TRUE (panel().isInterestedInDragSource (details (p)));
                    panel().itemDragMove (details (p));
                }
                else
                    panel().mouseDrag (event (p, true));
            }
        const auto last = *(points.end() - 1);
        if (stroke)
        {
            // A real release reaches the panel while the drag still runs, then ends the drag.
            steps().dragOperationEnded (details (last));
            EXPECT_EQ (panel().paintState, 0);
            EXPECT_FALSE (panel().isInterestedInDragSource (details (last)));
        }
        panel().mouseUp (event (last, points.size() > 1));
    }

    juce::String storedTrigs (int voice)
    {
        juce::String text;
        const auto rhythm = engine.rhythmTree();
        for (int s = 0; s < 16; ++s)
            text << (RhythmTree::stepTrig (rhythm, voice, s) ? "x" : ".");
        return text;
    }

    std::pair<juce::String, juce::String> newest()
    {
        engine.undoManager.sealPendingTransaction();
        return newestTransaction();
    }
};
} // namespace

TEST_F (RhythmMouse, APressTogglesTheColumnsStoredStepAndADragPaintsOnlyItsRow)
{
    openRhythm();
    // A quarter of 16 steps skipped: the window starts at stored step 4.
    setStepsAmount (25);
    int offset = -1;
    ASSERT_TRUE (waitUntil ([&] { return ostrel::rhythmVoiceStepWindow (engine.messageThreadLaneContext_(), 5, &offset) == 12; }));
    ASSERT_EQ (offset, 4);
    // The points below are placed on the grid's columns, which the editor's tick lays out after
    // the window shrinks: wait for the twelve columns, or they would be a quarter too narrow.
    ASSERT_TRUE (waitUntil ([&] { return steps().getGrid().visibleStepCount == 12; }));
    const auto before3 = storedTrigs (3);

    gesture ({ cell (5, 1), cell (5, 2), cell (5, 3), cell (3, 4) });
    EXPECT_EQ (storedTrigs (5), juce::String (".....xxxx......."));
    EXPECT_EQ (storedTrigs (3), before3) << "the drag paints only the pressed voice's row";
    EXPECT_EQ (newest().first, juce::String ("rhythm-edit"));

    // Pressing a set step clears, and the drag clears along.
    gesture ({ cell (5, 2), cell (5, 3) });
    EXPECT_EQ (storedTrigs (5), juce::String (".....x..x......."));

    // The second stroke is one undo step.
    engine.undoManager.undo();
    EXPECT_EQ (storedTrigs (5), juce::String (".....xxxx......."));

    // A second press within 100 ms of the last is the tail of a double click: ignored.
    steps().lastGridClickMs = 0;
    panel().mouseDown (event (cell (5, 6), false));
    panel().mouseUp (event (cell (5, 6), false));
    panel().mouseDown (event (cell (5, 6), false));
    panel().mouseUp (event (cell (5, 6), false));
    EXPECT_EQ (storedTrigs (5), juce::String (".....xxxx.x....."));
}

TEST_F (RhythmMouse, AStrokeSetsEveryStepItPassesToThePressedStepsNewStateWithinThePattern)
{
    openRhythm();
    const auto w = steps().getGrid().columnWidth;
    ASSERT_GE (steps().getGrid().visibleStepCount, 16);
    struct Stroke
    {
        const char* before;
        std::vector<int> columns; // pressed first, then passed
        const char* after;
    };
    // Worked by hand: the pressed step flips, every step passed takes its new state, a step passed
    // twice is written once, and columns left of the grid or past the pattern are not steps.
    const Stroke strokes[] {
        { "................", { 2, 3, 4, 5, 6 }, "..xxxxx........." },
        { "..xxxxx.x.......", { 4, 5, 6, 7, 8, 9 }, "..xx............" },
        { "x...............", { 3, 2, 1, 0, 1, 2 }, "xxxx............" },
        { "..............x.", { 15, 14, 16, 17, -1, 13 }, ".............xxx" },
        { "xxxxxxxxxxxxxxxx", { 0, -2, 15 }, ".xxxxxxxxxxxxxx." },
    };
    for (const auto& stroke : strokes)
    {
        auto rhythm = engine.ensureRhythmVoices();
        for (int s = 0; s < 16; ++s)
            RhythmTree::setStepTrig (rhythm, 5, s, stroke.before[s] == 'x', nullptr);
        engine.connectRhythm();
        engine.undoManager.clearHistory();
        const auto before3 = storedTrigs (3);
        std::vector<juce::Point<float>> points;
        for (int c : stroke.columns)
            points.push_back (c < 0 ? juce::Point<float> (panel().gridLeft() + (float) c * w, cell (5, 0).y) : cell (5, c));

        steps().lastGridClickMs = 0;
        panel().mouseDown (event (points.front(), false));
        ASSERT_EQ (panel().paintState, 5);
        for (size_t i = 1; i < points.size(); ++i)
            panel().itemDragMove ({ "rhythm-step", &panel(), points[i].toInt() });
        steps().dragOperationEnded ({ "rhythm-step", &panel(), points.back().toInt() });
        panel().mouseUp (event (points.back(), true));

        EXPECT_EQ (storedTrigs (5), juce::String (stroke.after)) << stroke.before;
        EXPECT_EQ (storedTrigs (3), before3);
        EXPECT_EQ (undoSteps(), 1) << stroke.before;
        EXPECT_EQ (newest().first, juce::String ("rhythm-edit"));
        engine.undoManager.undo();
        EXPECT_EQ (storedTrigs (5), juce::String (stroke.before)) << "one undo takes the whole stroke back";
    }
}

TEST_F (RhythmMouse, TheAmberMarkerDragsTheVoicesOwnLength)
{
    openRhythm();
    ASSERT_TRUE (engine.setRhythmVoiceSteps (5, 12, true));
    ASSERT_TRUE (waitUntil ([&] { return ostrel::rhythmVoiceStepWindow (engine.messageThreadLaneContext_(), 5) == 12; }));
    engine.undoManager.clearHistory();
    const auto marker = cell (5, 12, 1.0f);
    const juce::Point<float> inSteps (marker.x, marker.y + (float) panel().getY());
    EXPECT_EQ (panel().lengthHandleAt (inSteps), 5);
    // From 4 px left of the edge to 0.6 of a column (10 to 16 px) right of it.
    const float w = steps().getGrid().columnWidth;
    EXPECT_EQ (panel().lengthHandleAt (inSteps.translated (-5.0f, 0.0f)), 5);
    EXPECT_EQ (panel().lengthHandleAt (inSteps.translated (-6.0f, 0.0f)), -1);
    EXPECT_EQ (panel().lengthHandleAt (inSteps.translated (std::clamp (0.6f * w, 10.0f, 16.0f) + 0.5f, 0.0f)), -1);

    // Past the pattern's end the voice takes the pattern's own length (stored as 0); at the first
    // column it keeps one step; the whole drag is one undo step.
    gesture ({ marker, cell (5, 15, w * 0.9f), cell (5, 0, 1.0f) });
    EXPECT_EQ ((int) RhythmTree::findVoice (engine.rhythmTree(), 5)[RhythmTree::ids::voiceSteps], 1);
    EXPECT_EQ (newest().first, juce::String ("rhythm-voice-steps"));
    EXPECT_EQ (undoSteps(), 1);
    ASSERT_TRUE (waitUntil ([&] { return ostrel::rhythmVoiceStepWindow (engine.messageThreadLaneContext_(), 5) == 1; }));
    gesture ({ cell (5, 1, 1.0f), cell (5, 15, w * 0.9f) });
    EXPECT_EQ ((int) RhythmTree::findVoice (engine.rhythmTree(), 5)[RhythmTree::ids::voiceSteps], 0);

    // While the steps amount moves the step count, no marker can be grabbed.
    ASSERT_TRUE (engine.setRhythmVoiceSteps (5, 12, true));
    setStepsAmount (25);
    ASSERT_TRUE (waitUntil ([&] { return ostrel::effectiveStepsZoom (engine.messageThreadLaneContext_()) == 25; }));
    EXPECT_EQ (panel().lengthHandleAt (inSteps), -1);
}

TEST_F (RhythmMouse, ARowPickedUpByItsNameMovesOnlyWhenDraggedElsewhere)
{
    openRhythm();
    const auto order = engine.rhythmLaneOrder();
    ASSERT_GE (order.size(), 3);
    const int bottom = order[0], top = order[order.size() - 1];
    const auto text = [] (const juce::Array<int>& a) {
        juce::StringArray s;
        for (int v : a)
            s.add (juce::String (v));
        return s.joinIntoString (",");
    };
    const auto name = [&] (int voice) { return juce::Point<float> (panel().gridLeft() - 6.0f, cell (voice, 0).y); };

    // Two pixels is not a move; dropped on its own row it writes nothing.
    const int stepsBefore = undoSteps();
    gesture ({ name (bottom), name (bottom).translated (0.0f, -2.0f) });
    gesture ({ name (bottom), name (bottom).translated (0.0f, -4.0f) });
    EXPECT_EQ (text (engine.rhythmLaneOrder()), text (order));
    EXPECT_EQ (undoSteps(), stepsBefore) << newest().first;

    // Dragged to the top row, the bottom voice becomes the last of the order.
    gesture ({ name (bottom), name (bottom).translated (0.0f, -4.0f), name (top) });
    auto expected = order;
    expected.move (0, expected.size() - 1);
    EXPECT_EQ (text (engine.rhythmLaneOrder()), text (expected));
    EXPECT_EQ (newest().first, juce::String ("rhythm-lane-reorder"));
}

TEST_F (RhythmMouse, TheLabelColumnsSpeakerMutesItsClearEmptiesAndItsFifthSlotPicksTheRowUp)
{
    openRhythm();
    auto rhythm = engine.ensureRhythmVoices();
    RhythmTree::setStepTrig (rhythm, 5, 0, true, nullptr);
    RhythmTree::setStepTrig (rhythm, 5, 4, true, nullptr);
    engine.connectRhythm();
    steps().setCurrentRhythmVoice (3);
    pumpAll();
    ASSERT_EQ (storedTrigs (5), juce::String ("x...x..........."));

    // The middle of slot k of the row: the die is I wide, then five slots of S.
    const auto b = panel().band();
    ASSERT_TRUE (b.valid);
    ASSERT_GT (b.slotWidth, 4.0f);
    const float y = cell (5, 0).y;
    const auto slot = [&] (int k) { return juce::Point<float> (b.labelLeft + b.iconSize + ((float) k - 0.5f) * b.slotWidth, y); };
    const auto muted = [&] { return engine.rhythmBindings->rhythmVoices_[5].muted.load() != 0; };
    ASSERT_FALSE (muted());

    gesture ({ slot (3) });
    EXPECT_TRUE (muted());
    EXPECT_EQ (ostrel::loadCached (engine.stateBindings->currentRhythmVoice_), 5);
    // Pressed again at once: the second half of a double click, ignored.
    panel().mouseDown (event (slot (3), false));
    panel().mouseUp (event (slot (3), false));
    EXPECT_TRUE (muted());
    gesture ({ slot (3) });
    EXPECT_FALSE (muted());

    gesture ({ slot (4) });
    EXPECT_EQ (storedTrigs (5), juce::String ("................"));

    // The fifth slot picks the row up; released where it was, nothing moves.
    steps().lastGridClickMs = 0;
    panel().mouseDown (event (slot (5), false));
    EXPECT_EQ (panel().reorderVoice, 5);
    EXPECT_FALSE (panel().reorderMoved);
    const int stepsBefore = undoSteps();
    panel().mouseUp (event (slot (5), false));
    EXPECT_EQ (panel().reorderVoice, -1);
    EXPECT_EQ (undoSteps(), stepsBefore);
}
