// The undo history a user meets in the real editor: a fresh editor has nothing to undo, and each
// thing the user does next is an undo step of its own: a drag-paint over the melodic grid made
// with the real mouse (whose drag reaches the panel before the press handler returns), a value
// typed into the swing field.

#include "EditorFixture.h"

#include "Gui/GestureLabel.h"
#include "Gui/Panels/Side/HistoryPanel.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Gui/Toolbars/Top/SyncChip.h"
#include "ProcessorKinds.h"
#include "Gui/Toolbars/Bottom/PlaybackToolbarItems.h"
#include "Service/State/LaneTrees.h"
#include "Service/State/MelodicEditing.h"

using namespace editortest;

namespace
{
struct UndoSteps : EditorTest
{
    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }
    Gui::MelodicPanel& melodic() { return steps().melodicPanel; }

    /** Opens a fresh editor on the desktop and lets every start-up reaction run, the delayed
        clear of the first open's history included. */
    void openFreshOnDesktop()
    {
        open (true);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpAll();
        ASSERT_TRUE (waitUntil ([this] { return ! engine.delayedClearUndoHistory.isPending(); }));
        pumpAll();
    }

    /** Puts both sides of the melodic line in C, without an undo step. A fresh editor's first
        line comes in whatever key its style drew, and a note painted on row r is stored as r
        moved by that key (the grid shows it on row r either way): in C the stored key is the
        row painted. */
    void putTheMelodicLineInC()
    {
        for (const bool sideB : { false, true })
            ostrel::melodicPatternTree (engine.state, sideB).setProperty ("rootKey", 0, nullptr);
    }

    /** An earlier step of the user's own, still the newest one when the next edit begins. */
    void makeAnEarlierStep()
    {
        engine.undoManager.beginNamedTransaction ("preset-rename", "earlier");
        engine.state.setProperty ("presetName", "earlier", &engine.undoManager);
    }

    bool earlierStepStands() const { return engine.state["presetName"].toString() == "earlier"; }
};

TEST_F (UndoSteps, AFreshEditorHasNothingToUndoAndLeavesNoTransactionOpen)
{
    openFreshOnDesktop();
    EXPECT_FALSE (engine.undoManager.canUndo()) << engine.undoManager.getUndoDescription();
    EXPECT_EQ (undoSteps(), 0);
    // Nothing the user does next can join a step begun at start-up.
    EXPECT_FALSE (engine.undoManager.hasOpenTransaction());
    editor->removeFromDesktop();
}

TEST_F (UndoSteps, ARealDragPaintIsOneStepThatOneUndoTakesBackWhole)
{
    openFreshOnDesktop();
    putTheMelodicLineInC();
    engine.publishEngineSnapshot_ (false);
    pumpAll();
    makeAnEarlierStep();
    const int stepsBefore = undoSteps();

    auto& panel = melodic();
    const auto& grid = steps().getGrid();
    ASSERT_TRUE (grid.valid);
    const auto c = panel.content();
    ASSERT_TRUE (c.tall);
    auto keys = [&] (int s)
    {
        return std::pair { engine.laneStepValue (grid.windowStart + s, ostrel::keyLane, false),
                           engine.laneStepValue (grid.windowStart + s, ostrel::keyLane, true) };
    };
    std::array<std::pair<int, int>, 8> before {};
    for (int s = 0; s < 8; ++s)
        before[(size_t) s] = keys (s);

    // Row 10 (A#) near its middle, in the panel's own space.
    const float rowY = c.top + (11 - 10 + 0.5f) * c.keyHeight - (float) panel.getY();
    auto columnX = [&] (int s) { return grid.gridLeft() + ((float) (s - grid.firstVisible) + 0.5f) * grid.columnWidth; };
    steps().lastGridClickMs = 0;
    mouseAt (panel, { columnX (0), rowY }, true);
    for (int s = 1; s < 8; ++s)
        mouseAt (panel, { columnX (s), rowY }, true);
    mouseAt (panel, { columnX (7), rowY }, false);
    pumpAll();

    bool allPainted = true;
    juce::String painted;
    for (int s = 0; s < 8; ++s)
    {
        allPainted = allPainted && (keys (s).first == 10 || keys (s).second == 10);
        painted << keys (s).first << "/" << keys (s).second << " ";
    }
    EXPECT_TRUE (allPainted) << "keys on sides A/B: " << painted;
    EXPECT_EQ (undoSteps(), stepsBefore + 1);
    EXPECT_EQ (newestTransaction().first, "melodic-edit");

    ASSERT_TRUE (engine.undoManager.undo());
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ (keys (s), before[(size_t) s]) << s;
    EXPECT_TRUE (earlierStepStands());
    editor->removeFromDesktop();
}

TEST_F (UndoSteps, ASingleClickThatAddsANoteIsARowInBothHistoryLists)
{
    openFreshOnDesktop();
    putTheMelodicLineInC();
    engine.publishEngineSnapshot_ (false);
    editor->setSize (1400, 800);
    views().showHistory_.setValue (1, nullptr);
    editor->refreshAllViews();
    pumpAll();
    auto& history = editor->rightDock.historyPanel;
    ASSERT_TRUE (history.isShowing());
    ASSERT_EQ (undoSteps(), 0) << "the click is the session's first step";

    auto& panel = melodic();
    const auto& grid = steps().getGrid();
    ASSERT_TRUE (grid.valid);
    const auto c = panel.content();
    ASSERT_TRUE (c.tall);
    // Step 3 on the highest row that no note of the step holds yet: a fresh line's notes are
    // whatever its style drew.
    const int step = 3;
    const auto keyAt = [&] (bool sideB) { return engine.laneStepValue (grid.windowStart + step, ostrel::keyLane, sideB); };
    int row = 11;
    while (keyAt (false) == row || keyAt (true) == row)
        --row;
    const float rowY = c.top + (11 - row + 0.5f) * c.keyHeight - (float) panel.getY();
    const float x = grid.gridLeft() + ((float) (step - grid.firstVisible) + 0.5f) * grid.columnWidth;
    steps().lastGridClickMs = 0;
    mouseAt (panel, { x, rowY }, true);
    mouseAt (panel, { x, rowY }, false);
    pumpAll();
    ASSERT_TRUE (keyAt (false) == row || keyAt (true) == row) << "the click wrote the note on row " << row;
    ASSERT_EQ (undoSteps(), 1);
    const auto expected = Gui::gestureLabel ("melodic-edit", newestTransaction().second);

    // The panel's own refresh shows the row in the edits list, then in the list of everything.
    const auto newestRow = [&]
    {
        return history.rows.size() == 2 ? history.entries[(size_t) history.rows.front()] : Gui::HistoryPanel::Entry {};
    };
    EXPECT_TRUE (waitUntil ([&] { return newestRow().label == expected; })) << newestRow().label;
    history.setShowAll (true);
    EXPECT_EQ (newestRow().label, expected);
    EXPECT_EQ (newestRow().position, 0) << "the click is where the session is now";
    EXPECT_TRUE (history.entries[(size_t) history.rows.back()].isStart);
    history.setShowAll (false);
    editor->removeFromDesktop();
}

TEST_F (UndoSteps, AValueTypedIntoTheSwingFieldIsANamedStepOfItsOwn)
{
    openFreshOnDesktop();
    makeAnEarlierStep();
    const int stepsBefore = undoSteps();

    auto* item = dynamic_cast<Gui::SwingToolbarSlider*> (editor->bottomToolbarFactory.swingSlider);
    ASSERT_NE (item, nullptr);
    auto& slider = item->slider;
    slider.showTextBox();
    juce::Label* box = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;
    ASSERT_NE (box, nullptr);
    box->showEditor();
    ASSERT_NE (box->getCurrentTextEditor(), nullptr);
    box->getCurrentTextEditor()->setText ("66", false);
    box->hideEditor (false);
    pumpAll();

    EXPECT_NEAR (slider.getValue(), 66.0, 0.01);
    EXPECT_EQ (undoSteps(), stepsBefore + 1);
    const auto [name, detail] = newestTransaction();
    EXPECT_EQ (name, "melodic-change-param");
    EXPECT_TRUE (detail.startsWith ("Swing 66")) << detail;

    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_TRUE (earlierStepStands());
    editor->removeFromDesktop();
}
} // namespace

namespace
{
TEST_F (UndoSteps, ASwingDragIsOneStepNamedWithTheValueItEndsWith)
{
    openFreshOnDesktop();
    makeAnEarlierStep();
    auto* swing = engine.apvts.getParameter ("SWING");
    ASSERT_NE (swing, nullptr);
    // What the slider's attachment does over a drag: one gesture, several values.
    swing->beginChangeGesture();
    for (const float value : { 50.24f, 51.0f, 51.5f })
        swing->setValueNotifyingHost (swing->convertTo0to1 (value));
    swing->endChangeGesture();
    pumpAll();

    const auto [name, detail] = newestTransaction();
    EXPECT_EQ (name, "melodic-change-param");
    EXPECT_TRUE (detail.startsWith ("Swing 51.5")) << detail;
    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_TRUE (earlierStepStands());
    EXPECT_NEAR (swing->convertFrom0to1 (swing->getValue()), 50.0f, 0.01f);
    editor->removeFromDesktop();
}
} // namespace

namespace
{
TEST_F (UndoSteps, TheStandalonesSavedTempoHoldsOverTheSettingsDefaultAcrossARestart)
{
    juce::MemoryBlock saved;
    {
        auto first = processorkinds::makeStandaloneProcessor();
        first->engine.state.setProperty ("bpm", 120.0, nullptr);
        first->engine.updateBpm (120.0);
        first->getStateInformation (saved);
    }
    settings().setValue ("playback/bpm", 110.0);

    auto second = processorkinds::makeStandaloneProcessor();
    auto& restored = second->engine;
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    auto restartedEditor = std::make_unique<OstrelEditor> (restored);
    pumpAll();

    ASSERT_NE (restartedEditor->topToolbarFactory.syncChip, nullptr);
    EXPECT_DOUBLE_EQ (restartedEditor->topToolbarFactory.syncChip->tempoSlider.getValue(), 120.0);
    EXPECT_DOUBLE_EQ (restored.currentTempo.load(), 120.0);
    EXPECT_DOUBLE_EQ ((double) restored.state["bpm"], 120.0);
    EXPECT_FALSE (restored.undoManager.canUndo());
    restartedEditor.reset();
    pumpAll();
}
} // namespace

namespace
{
TEST_F (UndoSteps, TheSwingSlidersAltClickAndDoubleClickReturnItToFiftyAndNoClickOpensATextEditor)
{
    openFreshOnDesktop();
    auto* item = dynamic_cast<Gui::SwingToolbarSlider*> (editor->bottomToolbarFactory.swingSlider);
    ASSERT_NE (item, nullptr);
    auto& slider = item->slider;
    ASSERT_TRUE (slider.isShowing());
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto centre = peer->getComponent().getLocalPoint (&slider, slider.getLocalBounds().getCentre().toFloat());
    auto textEditorOpen = [&]
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->isBeingEdited())
                return true;
        return false;
    };
    auto click = [&] (juce::ModifierKeys extra, juce::int64 at = juce::Time::currentTimeMillis())
    {
        const auto down = extra.withFlags (juce::ModifierKeys::leftButtonModifier);
        juce::ModifierKeys::currentModifiers = down;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, down, 0.0f, 0.0f, at);
        juce::ModifierKeys::currentModifiers = extra;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, extra, 0.0f, 0.0f, at + 20);
        pumpAll();
    };

    // A plain click never opens a text editor over the bar either.
    click ({});
    EXPECT_FALSE (textEditorOpen());

    slider.setValue (62.0, juce::sendNotificationSync);
    click (juce::ModifierKeys (juce::ModifierKeys::altModifier));
    EXPECT_NEAR (slider.getValue(), 50.0, 0.001);
    EXPECT_FALSE (textEditorOpen());

    // A double-click: two presses 60 ms apart on one spot, as the window system reports them.
    slider.setValue (62.0, juce::sendNotificationSync);
    const auto first = juce::Time::currentTimeMillis() + 1000;
    click ({}, first);
    click ({}, first + 60);
    EXPECT_NEAR (slider.getValue(), 50.0, 0.001);
    EXPECT_NEAR (engine.apvts.getParameter ("SWING")->convertFrom0to1 (engine.apvts.getParameter ("SWING")->getValue()),
                 50.0f, 0.01f);
    EXPECT_FALSE (textEditorOpen());
    juce::ModifierKeys::currentModifiers = {};
    editor->removeFromDesktop();
}
} // namespace
