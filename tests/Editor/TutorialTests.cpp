// The tour as the editor builds and runs it: seventeen chapters whatever the state, the
// demonstrations that empty parts get and that the next step takes back (only its own), the
// settings and view put back at the end without touching what the tour did not write, a new
// start that ends the shown tour first, "Explain this", and pictures of the card on the real
// editor (under /tmp/ostrel-tour) for a person to look at.

#include "EditorFixture.h"

#include "DenseState.h"
#include "Editor/EditorCommandIds.h"
#include "FakeManualViewer.h"
#include "Gui/GallerySupport.h"
#include "Gui/Widgets/MacroTarget.h"
#include "Platform/TerminationNotices.h"
#include "SavedStates.h"
#include "Gui/Panels/Side/ManualPanel.h"
#include "ProcessorKinds.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/RhythmTree.h"

#include <cstdlib>
#include <map>

using namespace editortest;

namespace
{
struct Tour : EditorTest
{
    Gui::TutorialOverlay& overlay() { return editor->tutorialOverlay; }

    int slotSize (const juce::String& label) const
    {
        return engine.state.getChildWithName ("variants").getChildWithName ("variant:" + label).getNumChildren();
    }

    /** Starts the editor's tour paused at a chapter step. */
    void startAt (int step)
    {
        editor->launchTutorial (editor->buildTutorialPlan(), { step, -1 });
        ASSERT_TRUE (overlay().showsTour());
        ASSERT_EQ (overlay().stepIndex, step);
    }

    /** The editor in a window of its own with the manual's side panel closed. */
    void openWithTheManualClosed()
    {
        open();
        editor->addToDesktop (0);
        editor->setVisible (true);
        views().showManual_.setValue (0, nullptr);
        editor->refreshAllViews();
        pumpAll();
    }

    /** Writes a picture of the tour for a person to look at ($OSTREL_RENDER_DIR, else the
        build's gallery folder). */
    static juce::File writePicture (const juce::Image& image, const juce::String& name)
    {
        return gallery::writeRender (image, "tour-" + name);
    }
};
} // namespace

TEST_F (Tour, ThePlanAlwaysHoldsSeventeenChaptersInOrder)
{
    open();
    const juce::StringArray ids { "output-routing", "generating-phrases", "deviation-lanes", "top-toolbar", "",
                                  "the-three-views", "the-rhythm-sequencer", "the-chord-sequencer", "patterns-and-banks",
                                  "clips", "clips", "the-melodic-sequencer", "editing-deviations",
                                  "the-algorithmic-generator", "automation-lanes", "macros", "the-keyboard" };
    views().showRhythm_.setValue (0, nullptr);
    views().showChord_.setValue (0, nullptr);
    for (bool narrow : { false, true })
    {
        if (narrow)
            editor->setSize (700, 400);
        const auto plan = editor->buildTutorialPlan();
        ASSERT_EQ (plan.steps.size(), 17u);
        juce::StringArray got;
        for (const auto& step : plan.steps)
            got.add (step.chapterId);
        EXPECT_EQ (got, ids);
        EXPECT_TRUE (plan.onStart && plan.onFinish);

        juce::StringArray deviationWalk;
        for (const auto& sub : plan.steps[2].subSteps)
            deviationWalk.add (sub.title);
        EXPECT_EQ (deviationWalk, juce::StringArray ({ "The note grid", "The deviation lanes", "Pages" }));
    }
    EXPECT_FALSE (overlay().isVisible()) << "building runs nothing";
}

TEST_F (Tour, PanelsHandTheirOwnWalksToTheirChapters)
{
    open();
    const auto titles = [] (const Gui::TutorialStep& step)
    {
        juce::StringArray out;
        for (const auto& sub : step.subSteps)
            out.add (sub.title);
        return out;
    };
    auto plan = editor->buildTutorialPlan();
    ASSERT_EQ (plan.steps.size(), 17u);
    EXPECT_EQ (titles (plan.steps[4]), juce::StringArray ({ "Edits", "All", "The list" }));
    EXPECT_TRUE (plan.steps[4].subSteps[0].body.startsWith ("The list holds the music"));

    // No clip prepared yet: no row to show, and no send-to-device button to walk.
    const juce::StringArray clipsWalk { "Bars", "Transpose", "Combine Melodic", "Combine Rhythm", "Prepare",
                                        "Drag all", "The clips", "Import", "Save all" };
    EXPECT_EQ (titles (plan.steps[10]), clipsWalk);
    EXPECT_EQ (plan.steps[10].subSteps[0].target.get(), &editor->rightDock.clipsPanel.barsSlider);

    // The generator's walk is the panel's own, each step switching the view it explains.
    const auto own = editor->rightDock.generatorPanel.tutorialSteps ({});
    ASSERT_FALSE (own.empty());
    ASSERT_EQ (plan.steps[13].subSteps.size(), own.size());
    for (size_t i = 0; i < own.size(); ++i)
        EXPECT_EQ (plan.steps[13].subSteps[i].title, own[i].title) << i;
}

TEST_F (Tour, AChapterWhoseWalkIsInASidePanelOffersExploreOnceThePanelShows)
{
    open(); // at the editor's own size, as a host first shows it
    editor->addToDesktop (0);
    editor->setVisible (true);
    views().showHistory_.setValue (0, nullptr);
    views().showClips_.setValue (0, nullptr);
    views().showAlgorithmicGenerator_.setValue (0, nullptr);
    editor->refreshAllViews();
    pumpAll();
    // History, clips and the generator: each chapter opens its panel, then the card offers the walk.
    for (const int step : { 4, 10, 13 })
    {
        SCOPED_TRACE (step);
        startAt (step);
        pumpAll();
        overlay().tick();
        EXPECT_TRUE (overlay().exploreChip.isVisible());
        overlay().finish();
        pumpAll();
    }
    editor->removeFromDesktop();
}

TEST_F (Tour, TheCardsManualLinkAsksTheManualPanelFirst)
{
    // No viewer can start here, so the panel cannot show the chapter and the browser gets it.
    ::setenv ("OSTREL_MANUAL_VIEWER", "/nonexistent/ostrel-manual-viewer", 1);
    open();
    editor->startTutorial();
    ASSERT_TRUE (overlay().showsTour());
    EXPECT_EQ (overlay().manualAddress, Gui::ManualPanel::manualAddress());
    ASSERT_TRUE (overlay().openManualAt != nullptr);
    EXPECT_FALSE (overlay().openManualAt ("history"));
    EXPECT_FALSE (editor->rightDock.manualPanel.hasWebView());

    juce::StringArray opened;
    overlay().openAddress = [&] (const juce::String& address)
    {
        opened.add (address);
        return true;
    };
    overlay().openManual();
    pumpAll();
    EXPECT_FALSE (overlay().isVisible()) << "the link ends the tour";
    EXPECT_EQ (opened, juce::StringArray (Gui::ManualPanel::manualAddress() + "#output-routing"));
    ::unsetenv ("OSTREL_MANUAL_VIEWER");
}

namespace
{
/** A left press and release at a point of the editor, through its window. */
void clickAt (juce::Component& editor, juce::Point<int> at)
{
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto p = peer->getComponent().getLocalPoint (&editor, at).toFloat();
    const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
    const auto time = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, {}, 0.0f, 0.0f, time);
    juce::ModifierKeys::currentModifiers = down;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, down, 0.0f, 0.0f, time + 20);
    juce::ModifierKeys::currentModifiers = {};
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, {}, 0.0f, 0.0f, time + 50);
}
} // namespace

TEST_F (Tour, TheCardsManualLinkOpensTheManualSidePanelAtTheChapter)
{
    FakeManualViewer viewer;
    if (! viewer.usable())
        GTEST_SKIP() << "no /usr/bin/python3 on this machine";

    openWithTheManualClosed();
    ASSERT_FALSE (editor->rightDock.manualPanel.isShowing());
    const auto undoBefore = engine.undoManager.getUndoDescriptions();

    editor->startTutorial();
    ASSERT_TRUE (overlay().showsTour());
    pumpAll();
    juce::StringArray browsed;
    overlay().openAddress = [&] (const juce::String& address)
    {
        browsed.add (address);
        return true;
    };
    ASSERT_FALSE (overlay().linkBounds.isEmpty()) << "card 1 shows its link";

    // Pressed and released on the link, as the pointer does it.
    clickAt (*editor, editor->getLocalArea (&overlay(), overlay().linkBounds).getCentre());
    EXPECT_FALSE (overlay().isVisible()) << "the link ends the tour";
    auto& manual = editor->rightDock.manualPanel;
    EXPECT_TRUE (guitest::pumpFor ([&] { return manual.isShowing() && manual.getHeight() > 0 && manual.isPageLoaded(); }));

    EXPECT_EQ (value (views().showManual_), 1) << "the Manual side panel is open";
    EXPECT_GT (manual.getWidth(), 100);
    EXPECT_EQ (manual.getPlace(), "output-routing");
    EXPECT_TRUE (browsed.isEmpty()) << "the panel showed it, so no browser";
    EXPECT_EQ (engine.undoManager.getUndoDescriptions(), undoBefore);
    EXPECT_FALSE (engine.undoManager.canRedo());
    writePicture (gallery::renderComponent (*editor, 1.0f), "link-opened-the-manual");

    editor->removeFromDesktop();
}

TEST_F (Tour, TheCardsManualLinkMakesRoomForThePanelAsTheSidePanelMenuDoes)
{
    // From the same window with no side panel, the manual opened by the card's link and by the
    // side-panel menu's item: the tour has ended and put the window back before the link's panel
    // opens, so both grow the window by the side column and its 5 px bar (the screen has room)
    // and leave the step grid as wide as it was.
    FakeManualViewer viewer;
    if (! viewer.usable())
        GTEST_SKIP() << "no /usr/bin/python3 on this machine";

    openWithTheManualClosed();
    auto& manual = editor->rightDock.manualPanel;
    auto& grid = editor->rightDock.mainPanel.laneChips.stepsPanel;
    const auto start = editor->getBounds();
    const int gridWidth = grid.getWidth();
    ASSERT_TRUE (editor->rightDock.dock.getEntries().empty());
    ASSERT_GT (gridWidth, 0);

    struct Opened
    {
        juce::Rectangle<int> window;
        int grid = 0, column = 0;
    };
    const auto opened = [&]
    {
        EXPECT_TRUE (guitest::pumpFor ([&] { return manual.isShowing() && manual.getHeight() > 0 && manual.isPageLoaded(); }));
        EXPECT_EQ (value (views().showManual_), 1);
        return Opened { editor->getBounds(), grid.getWidth(), manual.getWidth() };
    };

    editor->startTutorial();
    ASSERT_TRUE (overlay().showsTour());
    pumpAll();
    overlay().openAddress = [] (const juce::String&) { return true; };
    ASSERT_FALSE (overlay().linkBounds.isEmpty());
    clickAt (*editor, editor->getLocalArea (&overlay(), overlay().linkBounds).getCentre());
    const auto byLink = opened();
    EXPECT_EQ (manual.getPlace(), "output-routing");
    writePicture (gallery::renderComponent (*editor, 1.0f), "link-made-room-for-the-manual");

    // Back to the same start: the panel closed, the window at its first size.
    views().showManual_.setValue (0, nullptr);
    editor->refreshAllViews();
    editor->setBounds (start);
    pumpAll();
    ASSERT_EQ (editor->getBounds(), start);
    ASSERT_EQ (grid.getWidth(), gridWidth);

    ASSERT_TRUE (perform (ostrel::commands::manualPanel));
    const auto byMenu = opened();

    for (const auto& [way, result] : { std::pair { "link", byLink }, std::pair { "menu", byMenu } })
    {
        SCOPED_TRACE (way);
        EXPECT_EQ (result.grid, gridWidth) << "the grid keeps its size";
        EXPECT_EQ (result.window.getPosition(), start.getPosition());
        EXPECT_EQ (result.window.getHeight(), start.getHeight());
        EXPECT_GE (result.column, 320);
        EXPECT_EQ (result.window.getWidth(), start.getWidth() + result.column + 5) << "grown by the column and its bar";
    }
    EXPECT_EQ (byLink.window, byMenu.window);
    EXPECT_EQ (byLink.column, byMenu.column);

    editor->removeFromDesktop();
}

TEST_F (Tour, WhatTheTourShowsAndTakesBackLeavesNoUndoAndNoRedo)
{
    open();
    editor->addToDesktop (0);
    editor->setVisible (true);
    views().shownAutomationLane_.setValue (-1, nullptr);
    engine.state.getChildWithName ("melodic").getChildWithName ("pattern").removeAllChildren (nullptr);
    engine.undoManager.clearUndoHistory();
    // One step of the user's own before the tour, which stays the newest.
    engine.undoManager.beginNamedTransaction ("global-edit", "the user's");
    engine.state.setProperty ("userMark", 1, &engine.undoManager);
    engine.undoManager.sealPendingTransaction();
    const auto undoBefore = engine.undoManager.getUndoDescriptions().joinIntoString ("\n");
    ASSERT_EQ (engine.undoManager.getUndoDescriptions().size(), 1);

    auto* redoButton = editor->topToolbarFactory.redoButton;
    const auto redoLit = [&]
    {
        pumpAll();
        return engine.undoManager.canRedo() || (redoButton != nullptr && redoButton->isEnabled());
    };

    // Each chapter that writes a demonstration into the empty material takes it back as the
    // tour moves on (the next chapter may show its own) and when the tour ends there.
    juce::StringArray shown;
    for (const int step : { 1, 6, 7, 8, 14 })
    {
        SCOPED_TRACE (step);
        startAt (step);
        if (overlay().tagText == "DEMO")
            shown.add (juce::String (step));
        overlay().next();
        EXPECT_FALSE (redoLit()) << "nothing to redo mid-tour";
        overlay().finish();
        EXPECT_FALSE (redoLit());
        EXPECT_EQ (engine.undoManager.getUndoDescriptions().joinIntoString ("\n"), undoBefore);
    }
    EXPECT_EQ (shown.joinIntoString (" "), "1 6 7 8 14") << "each showed its demonstration";

    // The tour ended on the automation chapter: its lane is taken back, and the Redo button
    // brings nothing back.
    startAt (14);
    ASSERT_EQ (overlay().tagText, "DEMO");
    overlay().finish();
    EXPECT_FALSE (redoLit());
    EXPECT_EQ (engine.undoManager.getUndoDescriptions().joinIntoString ("\n"), undoBefore);
    const auto laneOwnersBefore = engine.state.toXmlString();
    if (redoButton != nullptr && redoButton->isShowing())
        clickThroughWindow (*redoButton);
    engine.redo();
    pumpAll();
    EXPECT_EQ (engine.state.toXmlString(), laneOwnersBefore) << "no demonstration lane comes back";

    // The user's own step still goes back and forth.
    engine.undo();
    EXPECT_FALSE (engine.state.hasProperty ("userMark"));
    EXPECT_TRUE (engine.undoManager.canRedo());
    engine.redo();
    EXPECT_TRUE (engine.state.hasProperty ("userMark"));
    editor->removeFromDesktop();
}

TEST_F (Tour, NoHoverBubbleStaysOnceTheTourClosedThroughItsLinkAndThePointerLeft)
{
    ::setenv ("OSTREL_MANUAL_VIEWER", "/nonexistent/ostrel-manual-viewer", 1);
    open();
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpAll();
    auto& bubbles = editor->hoverBubbleManager;
    juce::uint32 now = 1000;
    bubbles.clock = [&now] { return now; };
    juce::Point<float> pointer;
    bubbles.mouseScreenPosition = [&pointer] { return pointer; };
    const auto waitForBubbles = [&]
    {
        for (int tick = 0; tick < 10; ++tick)
        {
            now += (juce::uint32) Gui::HoverBubbleManager::tickMs;
            bubbles.timerCallback();
        }
    };

    editor->startTutorial();
    ASSERT_TRUE (overlay().showsTour());
    pumpAll();
    overlay().openAddress = [] (const juce::String&) { return true; };
    const auto link = editor->getLocalArea (&overlay(), overlay().linkBounds).getCentre();
    pointer = editor->localPointToGlobal (link).toFloat();
    clickAt (*editor, link);
    pumpAll();
    ASSERT_FALSE (overlay().isVisible());

    // What lies under the resting pointer now shows its help, as it should while it is there.
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                            peer->getComponent().getLocalPoint (editor.get(), link).toFloat() + juce::Point<float> (1.0f, 0.0f),
                            {}, 0.0f, 0.0f, juce::Time::currentTimeMillis());
    waitForBubbles();
    EXPECT_TRUE (bubbles.isHoverShown()) << "the help of what lies under the link";

    // The pointer goes over another window: no bubble stays behind.
    pointer = editor->localPointToGlobal (juce::Point<int> (editor->getWidth() + 400, editor->getHeight() / 2)).toFloat();
    waitForBubbles();
    EXPECT_FALSE (bubbles.isHoverShown()) << "the bubble stayed with the pointer gone";
    EXPECT_FALSE (bubbles.hoverBubble.isVisible());
    editor->removeFromDesktop();
    ::unsetenv ("OSTREL_MANUAL_VIEWER");
}

TEST_F (Tour, TheSettingsColumnsExploreWalksEveryControlItShows)
{
    open();
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto& column = editor->rightDock.mainPanel.deviceControls;
    // The device and I/O sections shut when the tour is built; its chapter opens them.
    column.noteSectionExpanded = true;
    column.deviceSectionExpanded = false;
    column.ioSectionExpanded = false;
    column.resized();
    pumpAll();

    editor->startTutorial();
    ASSERT_TRUE (overlay().showsTour());
    ASSERT_EQ (overlay().steps[0].title, "Where the sound comes from");
    pumpAll();
    ASSERT_TRUE (overlay().exploreChip.isShowing());
    clickThroughWindow (overlay().exploreChip);
    pumpAll();
    ASSERT_TRUE (overlay().inSubSteps);

    juce::StringArray titles, counters;
    for (int walked = 0; walked < 12 && overlay().inSubSteps; ++walked)
    {
        const auto* shown = overlay().shownStep();
        ASSERT_NE (shown, nullptr);
        titles.add (shown->title);
        counters.add (overlay().counterText());
        EXPECT_TRUE (shown->body.isNotEmpty());
        if (walked == 1)
            writePicture (gallery::renderComponent (*editor, 1.0f), "explore-device-a");
        overlay().next();
    }
    EXPECT_EQ (titles.joinIntoString (", "), "Accent, Device A, Device B, Input notes, Input mode, Output mode");
    EXPECT_EQ (counters.joinIntoString (", "),
               "explore 1 / 6, explore 2 / 6, explore 3 / 6, explore 4 / 6, explore 5 / 6, explore 6 / 6");
    overlay().finish();
    editor->removeFromDesktop();
}

TEST_F (Tour, TheSidePanelsGetBackTheirHeights)
{
    open();
    editor->setSize (1400, 800);
    editor->addToDesktop (0);
    editor->setVisible (true);
    views().showHistory_.setValue (1, nullptr);
    views().showClips_.setValue (1, nullptr);
    editor->refreshAllViews();
    pumpAll();
    auto& dock = editor->rightDock.dock;
    // A split the user dragged: history small, clips large.
    auto& history = editor->rightDock.historyPanel;
    auto& clips = editor->rightDock.clipsPanel;
    ASSERT_TRUE (history.isShowing() && clips.isShowing());
    const int total = history.getHeight() + clips.getHeight();
    ASSERT_GT (total, 100);
    dock.applyHeights ("clips:0.8,history:0.2");
    const int historyBefore = history.getHeight(), clipsBefore = clips.getHeight();
    ASSERT_NEAR (historyBefore, juce::roundToInt (total * 0.2), 1);

    editor->startTutorial();
    for (int i = 0; i < 17 && overlay().isVisible(); ++i)
        overlay().next();
    ASSERT_FALSE (overlay().isVisible());
    pumpAll();
    EXPECT_EQ (history.getHeight(), historyBefore);
    EXPECT_EQ (clips.getHeight(), clipsBefore);
    editor->removeFromDesktop();
}

TEST_F (Tour, AnEmptySlotGetsTheTakeThatTheNextStepTakesBack)
{
    open();
    engine.undoManager.clearUndoHistory();
    const auto current = engine.state.getChildWithName ("variants").getProperty ("current", "A01").toString();
    ASSERT_EQ (current, "A01");
    ASSERT_EQ (slotSize ("A02"), 0) << "a new session's bank holds only the current slot";

    startAt (8); // "Keep the takes"
    EXPECT_EQ (overlay().tagText, "DEMO");
    EXPECT_GT (slotSize ("A02"), 0) << "the take was kept in the first free slot of the bank";
    EXPECT_TRUE (overlay().steps[8].body.contains ("Live: 1 of 128 slots hold a pattern; you are on A01."));
    EXPECT_TRUE (overlay().steps[8].body.contains (" Demo: this take was just kept in A02 - its marble lit. It is undone"));

    overlay().next();
    EXPECT_EQ (slotSize ("A02"), 0) << "the demonstration is undone when the tour moves on";
    overlay().finish();
}

TEST_F (Tour, TheUsersOwnTransactionIsNeverTakenBack)
{
    open();
    engine.undoManager.clearUndoHistory();
    startAt (8);
    ASSERT_EQ (overlay().tagText, "DEMO");
    ASSERT_GT (slotSize ("A02"), 0);

    // The user keeps a take of their own while the card shows: the newest transaction has the
    // demonstration's name, but it is not the tour's, so neither is taken back.
    engine.variants->copyVariant ("A01", "A03");
    ASSERT_GT (slotSize ("A03"), 0);
    overlay().next();
    EXPECT_GT (slotSize ("A03"), 0) << "the user's own copy stays";
    EXPECT_GT (slotSize ("A02"), 0) << "and the demonstration is no longer the newest, so it stays too";
    overlay().finish();

    // Shown again with every other slot of the bank full, the step copies nothing, and a copy
    // the user makes meanwhile stays when the tour moves on.
    for (int slot = 3; slot < 16; ++slot)
        engine.variants->copyVariant ("A01", ostrel::patternLabel (slot));
    engine.undoManager.clearUndoHistory();
    startAt (8);
    EXPECT_EQ (overlay().tagText, "LIVE");
    engine.variants->copyVariant ("A01", "B01");
    overlay().next();
    EXPECT_GT (slotSize ("B01"), 0);
    overlay().finish();
}

TEST_F (Tour, TheEndPutsBackOnlyTheTouchedKeysThatDiffer)
{
    juce::PropertySet file (true);
    file.setValue ("layout/macroPanelHeight", 130);
    file.setValue ("show/keyboard", 0);
    file.setValue ("generator/steps", 16);
    file.setValue ("settings/io/section/expanded", false);
    const auto saved = file.getAllProperties();

    // During the tour: the tour's own keys move, a key it never writes is changed elsewhere, and
    // one of its kind appears.
    file.setValue ("layout/macroPanelHeight", 999);
    file.setValue ("SHOW/KEYBOARD", 1);
    file.setValue ("generator/steps", 32);
    file.setValue ("settings/io/section/expanded", true);
    file.setValue ("stepsPanel/monoLane", 7);
    file.setValue ("window/width", 1500);

    OstrelEditor::restoreTourSettings (file, saved);
    EXPECT_EQ (file.getIntValue ("layout/macroPanelHeight"), 130);
    EXPECT_EQ (file.getIntValue ("show/keyboard"), 0);
    EXPECT_FALSE (file.getBoolValue ("settings/io/section/expanded", true));
    EXPECT_FALSE (file.containsKey ("stepsPanel/monoLane")) << "a key of the tour's kind it added goes";
    EXPECT_EQ (file.getIntValue ("generator/steps"), 32) << "a change the tour did not make stays";
    EXPECT_EQ (file.getIntValue ("window/width"), 1500);
}

TEST_F (Tour, TheEndRestoresTheViewAndTheWindow)
{
    open();
    views().showKeyboard_.setValue (0, nullptr);
    views().showHistory_.setValue (0, nullptr);
    editor->refreshAllViews();
    const auto bounds = editor->getBounds();
    const int focus = value (views().focusLane_);
    const int mono = value (views().monoLane_);

    editor->startTutorial();
    ASSERT_TRUE (overlay().showsTour());
    for (int i = 0; i < 17 && overlay().isVisible(); ++i)
        overlay().next();
    EXPECT_FALSE (overlay().isVisible());
    EXPECT_EQ (value (views().showKeyboard_), 0);
    EXPECT_EQ (value (views().showHistory_), 0);
    EXPECT_EQ (value (views().focusLane_), focus);
    EXPECT_EQ (value (views().monoLane_), mono) << "the lane shown alone comes back too";
    EXPECT_EQ (editor->getBounds(), bounds);
}

TEST_F (Tour, ANewStartEndsTheShownTourFirst)
{
    open();
    int leaves = 0, finishes = 0;
    const auto makePlan = [&]
    {
        OstrelEditor::TutorialPlan plan;
        for (int i = 0; i < 2; ++i)
        {
            Gui::TutorialStep step;
            step.title = "step";
            step.onLeave = [&] { ++leaves; };
            plan.steps.push_back (std::move (step));
        }
        plan.onFinish = [&] { ++finishes; };
        return plan;
    };
    editor->launchTutorial (makePlan(), {});
    editor->launchTutorial (makePlan(), {});
    EXPECT_EQ (leaves, 1) << "the replaced tour's owed leave ran";
    EXPECT_EQ (finishes, 1);
    overlay().finish();
    EXPECT_EQ (leaves, 2);
    EXPECT_EQ (finishes, 2);

    editor->launchTutorial ({}, {});
    EXPECT_FALSE (overlay().isVisible()) << "an empty plan starts nothing";

    // An anchor beyond the plan runs nothing and leaves the window as it is: no tour's end would
    // put back what its start had done.
    views().showKeyboard_.setValue (0, nullptr);
    editor->refreshAllViews();
    const auto bounds = editor->getBounds();
    int starts = 0;
    auto beyond = makePlan();
    beyond.onStart = [&] { ++starts; };
    editor->launchTutorial (std::move (beyond), { 5, -1 });
    EXPECT_FALSE (overlay().isVisible()) << "an anchor beyond the plan starts nothing";
    EXPECT_EQ (starts, 0);
    EXPECT_EQ (editor->getBounds(), bounds);
    EXPECT_EQ (finishes, 2);
}

TEST_F (Tour, ExplainThisStartsPausedAtTheStepForTheControl)
{
    open();
    editor->addToDesktop (0);
    editor->setVisible (true);
    views().showKeyboard_.setValue (1, nullptr);
    editor->refreshAllViews();
    auto& keyboard = editor->keyboardPanel;
    ASSERT_TRUE (keyboard.isShowing());
    const auto at = keyboard.getScreenBounds().getCentre();

    EXPECT_TRUE (editor->hasTutorialStepFor (&keyboard, at));
    juce::PopupMenu menu;
    menu.addItem (1, "Something");
    ASSERT_TRUE (Gui::addTutorialItem (menu, keyboard, at));
    juce::PopupMenu::MenuItemIterator it (menu);
    juce::StringArray items;
    while (it.next())
        items.add (it.getItem().isSeparator ? "-" : it.getItem().text);
    EXPECT_EQ (items, juce::StringArray ({ "Something", "-", "Explain this" }));

    editor->explainComponent (&keyboard, at);
    ASSERT_TRUE (overlay().showsTour());
    EXPECT_EQ (overlay().stepIndex, 16);
    EXPECT_TRUE (overlay().paused);

    // While a tour runs, nothing offers it again.
    EXPECT_FALSE (editor->hasTutorialStepFor (&keyboard, at));
    juce::PopupMenu second;
    EXPECT_FALSE (Gui::addTutorialItem (second, keyboard, at));
    EXPECT_EQ (second.getNumItems(), 0);
    overlay().finish();

    // A component outside any editor has no host.
    juce::Component stray;
    EXPECT_FALSE (Gui::addTutorialItem (second, stray, at));
    editor->removeFromDesktop();
}

TEST_F (Tour, PicturesOfTheCardOnTheRealEditor)
{
    open (true);
    // On the desktop, so that the targets count as showing and get their rings.
    editor->addToDesktop (0);
    editor->setVisible (true);
    for (const int step : { 0, 1, 6, 13, 15 })
    {
        startAt (step);
        const auto image = gallery::renderComponent (*editor, 1.0f);
        const auto card = overlay().cardBounds;
        EXPECT_EQ (card.getWidth(), 320);
        EXPECT_TRUE (editor->getLocalBounds().reduced (8).contains (card)) << step;
        EXPECT_EQ (image.getPixelAt (card.getX() + 3, card.getY() + 40), juce::Colour (0xFF222222)) << step;
        EXPECT_TRUE (writePicture (image, "fresh-step-" + juce::String (step + 1)).existsAsFile());
        overlay().finish();
    }

    editor->setSize (700, 460);
    startAt (1);
    EXPECT_TRUE (editor->getLocalBounds().reduced (8).contains (overlay().cardBounds));
    EXPECT_TRUE (writePicture (gallery::renderComponent (*editor, 1.0f), "narrow-step-2").existsAsFile());
    overlay().finish();

    // A toast that arrives while the tour shows sits over the dimmed window.
    editor->setSize (1140, 520);
    startAt (6);
    auto& layer = editor->toastLayer;
    double now = 0.0;
    layer.clock = [&now] { return now; };
    layer.add ({ 1, "Clips saved", "3 of 3 clips written to /home/user/Music/Clips", {}, {} });
    for (int i = 0; i < 12; ++i)
        layer.advance();
    const auto withToast = gallery::renderComponent (*editor, 1.0f);
    const auto banner = layer.shownBanners().front()->getBounds();
    EXPECT_EQ (withToast.getPixelAt (banner.getX() + 3, banner.getCentreY()), juce::Colour (0xFF222222)) << "undimmed";
    EXPECT_TRUE (writePicture (withToast, "tour-and-toast").existsAsFile());
    overlay().finish();
    layer.clock = nullptr;
    editor->removeFromDesktop();
}

TEST_F (Tour, PicturesOnTheDenseStateSayLive)
{
    auto tree = savedstates::savedTree (*processor);
    densestate::makeDense (tree, 128, 16);
    densestate::addAllParts (tree, 128);
    tree.removeProperty ("virgin", nullptr);
    ASSERT_TRUE (savedstates::restore (*processor, tree));
    open();
    editor->addToDesktop (0);
    editor->setVisible (true);
    for (const int step : { 1, 6, 7 })
    {
        startAt (step);
        EXPECT_EQ (overlay().tagText, "LIVE") << step;
        EXPECT_TRUE (writePicture (gallery::renderComponent (*editor, 1.0f), "dense-step-" + juce::String (step + 1))
                         .existsAsFile());
        overlay().finish();
    }
    editor->removeFromDesktop();
}

TEST_F (Tour, AStackOfFourToasts)
{
    open();
    editor->setSize (1140, 520);
    auto& layer = editor->toastLayer;
    double now = 0.0;
    layer.clock = [&now] { return now; };
    for (int kind = 0; kind < 4; ++kind)
        layer.add ({ kind, "Kind " + juce::String (kind) + " toast with a title that runs on and on past the banner's edge",
                     kind % 2 == 0 ? "A detail line that wraps over more than one line of the banner, so that its height shows how the detail is laid out."
                                   : juce::String(),
                     kind == 2 ? "Show me" : juce::String(), {} });
    for (int i = 0; i < 12; ++i)
        layer.advance();
    const auto image = gallery::renderComponent (*editor, 1.0f);
    ASSERT_EQ (layer.shownBanners().size(), 4u);
    for (auto* banner : layer.shownBanners())
    {
        const auto b = banner->getBounds();
        EXPECT_EQ (b.getRight(), 1140 - 12);
        EXPECT_EQ (image.getPixelAt (b.getX() + 3, b.getCentreY()), juce::Colour (0xFF222222));
        EXPECT_EQ (image.getPixelAt (b.getX(), b.getCentreY()), juce::Colour (0xFF444444)) << "the outline";
        // The LED's colour is the kind's.
        const auto led = image.getPixelAt (b.getX() + 13, b.getY() + 19);
        const auto expected = Gui::ToastLayer::kindColour (banner->toast.kind);
        EXPECT_LT (std::abs (led.getRed() - expected.getRed()) + std::abs (led.getGreen() - expected.getGreen())
                       + std::abs (led.getBlue() - expected.getBlue()),
                   120)
            << banner->toast.title;
    }
    EXPECT_TRUE (writePicture (image, "toasts").existsAsFile());
}

TEST_F (Tour, ThousandsOfOddSettingsComeBackAsTheyWere)
{
    juce::PropertySet file (true);
    juce::Random random (55);
    for (int i = 0; i < 3000; ++i)
    {
        const juce::String prefix = i % 3 == 0 ? "layout/" : i % 3 == 1 ? "show/" : "other/";
        juce::String value;
        switch (i % 4)
        {
            case 0: value = {}; break;
            case 1: value = juce::String::repeatedString ("x", 2000); break;
            case 2: value = "nan"; break;
            default: value = juce::String (random.nextInt64()); break;
        }
        file.setValue (prefix + juce::String (i), value);
    }
    const auto saved = file.getAllProperties();
    for (int i = 0; i < 3000; i += 7)
        file.setValue ((i % 3 == 0 ? "layout/" : i % 3 == 1 ? "show/" : "other/") + juce::String (i), "changed");
    file.removeValue ("layout/3");

    OstrelEditor::restoreTourSettings (file, saved);
    const auto after = file.getAllProperties();
    for (int i = 0; i < 3000; ++i)
    {
        const juce::String key = (i % 3 == 0 ? "layout/" : i % 3 == 1 ? "show/" : "other/") + juce::String (i);
        if (i % 3 == 2 && i % 7 == 0)
            EXPECT_EQ (after[key], "changed") << key;
        else
            EXPECT_EQ (after[key], saved[key]) << key;
    }
}

TEST_F (Tour, OddStateGivesCountsNotFailures)
{
    open();
    engine.undoManager.clearUndoHistory();
    // A current label that is no slot label counts as bank A; a rhythm tree without its
    // steps reads as no hits.
    auto variants = engine.state.getOrCreateChildWithName ("variants", nullptr);
    variants.setProperty ("current", "zz", nullptr);
    engine.state.getChildWithName ("rhythm").removeProperty ("steps", nullptr);

    startAt (8);
    const auto body = overlay().steps[8].body;
    EXPECT_TRUE (body.contains ("; you are on zz.")) << body;
    overlay().finish();

    auto plan = editor->buildTutorialPlan();
    ASSERT_EQ (plan.steps.size(), 17u);
    EXPECT_TRUE (plan.steps[6].liveBody().contains ("Live: ")) << "the rhythm text is made whatever the tree holds";
}

TEST_F (Tour, AWindowThatMayNotGrowKeepsItsLimitsAndComesBack)
{
    open();
    views().showKeyboard_.setValue (0, nullptr);
    views().showMacros_.setValue (0, nullptr);
    editor->refreshAllViews();
    // The host allows nothing beyond the present size.
    editor->setResizeLimits (400, 300, editor->getWidth(), editor->getHeight());
    const auto bounds = editor->getBounds();
    editor->startTutorial();
    EXPECT_LE (editor->getWidth(), bounds.getWidth());
    EXPECT_LE (editor->getHeight(), bounds.getHeight());
    overlay().finish();
    EXPECT_EQ (editor->getBounds(), bounds);
}

TEST_F (Tour, TheMacroKnobStepNamesTheParameterTheMacroDrives)
{
    open();
    const auto knobBody = [this]
    {
        const auto plan = editor->buildTutorialPlan();
        const auto& macros = plan.steps[15];
        EXPECT_EQ (macros.chapterId, "macros");
        return macros.subSteps.empty() ? juce::String() : macros.subSteps.front().body;
    };
    const juce::String tail = " live. One knob can ride any parameter - ideal for a build-up or a filter sweep while you play.";

    // Macro 1 drives the phrase lane's threshold until it is aimed elsewhere.
    EXPECT_EQ (knobBody(), "Turn this to sweep Phrase Threshold" + tail);

    ASSERT_TRUE (Gui::assignMacro (engine, 0, "MUTE:THRESHOLD", "Mute"));
    editor->macroPanel.refreshFromState();
    EXPECT_EQ (knobBody(), "Turn this to sweep Mute Threshold" + tail);
}

namespace
{
juce::StringArray walkTitles (const Gui::TutorialStep& step)
{
    juce::StringArray titles;
    for (const auto& sub : step.subSteps)
        titles.add (sub.title);
    return titles;
}

/** The titles the toolbar walks give each item id; ids without a row get no step. */
const std::map<int, juce::String> topWalkTitles {
    { 1, "About" }, { 2, "Copy" }, { 5, "New" }, { 6, "Previous" }, { 7, "Presets" }, { 8, "Next" }, { 9, "Save" },
    { 10, "Delete" }, { 11, "Undo" }, { 12, "Redo" }, { 13, "Play / Stop" }, { 14, "Play / Stop" }, { 15, "Tempo & sync" },
    { 16, "Menu" }, { 17, "Sequencer" }, { 19, "Time signature" }, { 21, "Volume" }, { 23, "Pellion" }, { 24, "Fill" },
    { 25, "Library" }, { 26, "Bond" }, { 30, "View" },
};
const std::map<int, juce::String> bottomWalkTitles {
    { 2, "Steps" }, { 3, "Temperature" }, { 4, "The generate die" }, { 6, "Scale" }, { 7, "Key" }, { 8, "Transpose" },
    { 9, "Root key" }, { 10, "Speed" }, { 11, "Pattern" }, { 14, "Nudge left" }, { 15, "Nudge right" }, { 16, "Clips" },
    { 21, "Keyboard" }, { 22, "Target" }, { 23, "Phrases" }, { 24, "Previous phrase" }, { 25, "Next phrase" },
    { 26, "Favourite" }, { 27, "Favourites" }, { 28, "The generate die" }, { 29, "Swing" },
};

/** What a toolbar's walk should hold: one title per showing item of at least 3 x 3 px, in the
    toolbar's order, from the table (bottom item 1 given apart). */
juce::StringArray expectedWalk (juce::Toolbar& bar, const std::map<int, juce::String>& table, const juce::String& firstItem)
{
    juce::StringArray titles;
    for (int i = 0; i < bar.getNumItems(); ++i)
    {
        const int id = bar.getItemId (i);
        bool shown = false;
        for (auto* child : bar.getChildren())
            if (auto* item = dynamic_cast<juce::ToolbarItemComponent*> (child))
                shown = shown || (item->getItemId() == id && item->isShowing() && item->getWidth() >= 3 && item->getHeight() >= 3);
        if (! shown)
            continue;
        if (id == 1 && firstItem.isNotEmpty())
            titles.add (firstItem);
        else if (const auto row = table.find (id); row != table.end())
            titles.add (row->second);
    }
    return titles;
}

juce::ToolbarItemComponent* showingItem (juce::Toolbar& bar, int skipping = -1)
{
    for (auto* child : bar.getChildren())
        if (auto* item = dynamic_cast<juce::ToolbarItemComponent*> (child))
            if (item->isShowing() && item->getItemId() != skipping && item->getWidth() > 2 && item->getHeight() > 2)
                return item;
    return nullptr;
}
} // namespace

TEST_F (Tour, TheToolbarWalksFollowWhatIsOnScreen)
{
    open();
    editor->setSize (1400, 800);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpAll();

    // The plug-in's walk: every showing item with a row, in the toolbar's order; "Tempo & sync"
    // with the plug-in's words and no "Bond" step after it.
    auto plan = editor->buildTutorialPlan();
    const auto top = walkTitles (plan.steps[3]);
    EXPECT_EQ (top, expectedWalk (editor->topToolbar, topWalkTitles, {}));
    ASSERT_FALSE (top.isEmpty());
    for (const auto& sub : plan.steps[3].subSteps)
    {
        auto* item = dynamic_cast<juce::ToolbarItemComponent*> (sub.target.get());
        ASSERT_NE (item, nullptr) << sub.title;
        EXPECT_EQ (item->getParentComponent(), &editor->topToolbar) << sub.title;
        if (sub.title == "Tempo & sync")
            EXPECT_EQ (sub.body, "The tempo, and the clock source: the internal clock, Ableton Link, or the DAW.");
        if (sub.title == "Bond")
            EXPECT_EQ (sub.body, "The Bond chip's menu. Bonded Ostrels play one shared pattern, each only its own part. Start bond begins a new bond, named after this track, with this Ostrel leading it. Join bond lists the bonds that are running, how many Ostrels each has and which hosts they run in.");
    }

    // The bottom walk's first item speaks of the shown sequencer and its source.
    views().showRhythm_.setValue (0, nullptr);
    views().showChord_.setValue (0, nullptr);
    editor->refreshAllViews();
    pumpAll();
    plan = editor->buildTutorialPlan();
    const juce::String melodicFirst = engine.melodicSourceIsTrained() ? "Training set" : "Melodic style";
    EXPECT_EQ (walkTitles (plan.steps[1]), expectedWalk (editor->bottomToolbar, bottomWalkTitles, melodicFirst));
    views().showChord_.setValue (1, nullptr);
    plan = editor->buildTutorialPlan();
    const juce::String chordFirst = engine.chordTrainedAvailable() ? "Genre" : "Chord style";
    EXPECT_EQ (walkTitles (plan.steps[1]), expectedWalk (editor->bottomToolbar, bottomWalkTitles, chordFirst));
    views().showChord_.setValue (0, nullptr);
    views().showRhythm_.setValue (1, nullptr);
    plan = editor->buildTutorialPlan();
    const juce::String rhythmFirst = engine.rhythmSourceIsTrained() ? "Training set" : "Rhythm style";
    EXPECT_EQ (walkTitles (plan.steps[1]), expectedWalk (editor->bottomToolbar, bottomWalkTitles, rhythmFirst));
    views().showRhythm_.setValue (0, nullptr);

    // An item hidden, or squeezed to 2 px high, drops its step; the others keep their order.
    auto* hidden = showingItem (editor->topToolbar);
    ASSERT_NE (hidden, nullptr);
    auto* squeezed = showingItem (editor->topToolbar, hidden->getItemId());
    ASSERT_NE (squeezed, nullptr);
    const auto before = walkTitles (editor->buildTutorialPlan().steps[3]);
    hidden->setVisible (false);
    squeezed->setSize (squeezed->getWidth(), 2);
    const auto after = walkTitles (editor->buildTutorialPlan().steps[3]);
    EXPECT_EQ (after, expectedWalk (editor->topToolbar, topWalkTitles, {}));
    EXPECT_LT (after.size(), before.size());
    hidden->setVisible (true);
    editor->removeFromDesktop();
}

TEST_F (Tour, LiveTextsSpeakOfTheUsersOwnMaterial)
{
    open();
    editor->addToDesktop (0);
    editor->setVisible (true);
    engine.undoManager.clearUndoHistory();
    const juce::String closingOfRouting = " Some steps of this tour put a demo on screen - marked DEMO, and undone as the tour moves on; everything marked LIVE is your own session. Press Explore to see where each part plugs into the world.";

    // A plug-in instance: the instrument on the track, and always "LIVE".
    startAt (0);
    EXPECT_EQ (overlay().steps[0].body, "Ostrel plays instruments and makes no sound of its own. Put a synth after it on this track: Ostrel sends the notes, the synth is the sound." + closingOfRouting);
    EXPECT_EQ (overlay().tagText, "LIVE");
    overlay().finish();

    // A melodic phrase of the user's: counted, not rolled over, and the deep step's opening runs
    // straight into its closing.
    auto pattern = ostrel::getOrCreateMelodicPattern (engine.state, nullptr);
    if (pattern.getNumChildren() == 0)
        for (int i = 0; i < 12; ++i)
            pattern.appendChild (juce::ValueTree ("step"), nullptr);
    const int n = engine.state.getChildWithName ("melodic").getChildWithName ("pattern").getNumChildren();
    ASSERT_GT (n, 0);
    const int undoBefore = undoSteps();
    startAt (1);
    EXPECT_EQ (overlay().tagText, "LIVE");
    EXPECT_TRUE (overlay().steps[1].body.endsWith ("Press Explore to meet the rest of the bottom toolbar. Live: the melodic part on the grid is yours, "
                                                   + juce::String (n) + " steps of it."))
        << overlay().steps[1].body;
    overlay().finish();
    startAt (11);
    EXPECT_EQ (overlay().steps[11].body, "That is the whole loop: roll, listen, keep, send. Under it sits a sequencer as deep as the hardware - the deviation editor, per-step conditions, micro timing, ratchets, automation lanes, macros - and none of it is required. Close the tour here if you have what you need; press Next and it walks the deep layer, panel by panel. Any step comes back later from the context menu of what it explains: Explain this.");
    EXPECT_EQ (overlay().tagText, "LIVE");
    overlay().finish();
    EXPECT_EQ (undoSteps(), undoBefore) << "nothing was written";
}

TEST_F (Tour, TheAutomationDemoDrawsARisingCurveOnEveryStepAndGoesAgain)
{
    open();
    editor->addToDesktop (0);
    editor->setVisible (true);
    engine.undoManager.clearUndoHistory();
    views().shownAutomationLane_.setValue (-1, nullptr);
    startAt (14);
    ASSERT_EQ (overlay().tagText, "DEMO") << overlay().steps[14].body;
    const int lane = value (views().shownAutomationLane_);
    ASSERT_GE (lane, 11);
    EXPECT_TRUE (overlay().steps[14].body.contains ("Live: this sequencer owned no automation lane. Demo: one was just assigned and a rising curve drawn in it, so you can see the shape. It is undone when the tour moves on."));

    // 6.25, 12.5, ... 100 over the first sixteen steps, and every one of them plays.
    const juce::String laneId (engine.passLaneNames.laneIds[(size_t) lane]);
    const auto steps = ostrel::laneEdit::findAutomationLane (engine.state, laneId);
    for (int s = 0; s < 16; ++s)
    {
        EXPECT_NEAR (steps.getChild (s).getProperty ("value").toString().getDoubleValue(), 6.25 * (s + 1), 1.0e-4) << s;
        EXPECT_EQ (engine.laneStepValue (s, lane, false), 1) << s;
    }
    EXPECT_EQ (newestTransaction().first, "automation-assign");

    overlay().next();
    EXPECT_NE (newestTransaction().first, "automation-assign") << "the demonstration is taken back";
    overlay().finish();
}

TEST (TourStandalone, TheAppsWalkAndRouteSpeakOfTheApp)
{
    guitest::GuiRuntime runtime;
    auto processor = processorkinds::makeStandaloneProcessor();
    auto& engine = processor->engine;
    engine.state.removeProperty ("virgin", nullptr);
    engine.globalSettings.getUserSettings()->setValue ("show/tutorial", true);
    {
        OstrelEditor editor (engine);
        editor.setSize (1400, 800);
        editor.addToDesktop (0);
        editor.setVisible (true);
        guitest::pumpAll();

        // "Tempo & sync" with the app's words, then "Bond" on the same item.
        auto plan = editor.buildTutorialPlan();
        const auto& walk = plan.steps[3].subSteps;
        bool found = false;
        for (size_t i = 0; i < walk.size(); ++i)
            if (walk[i].title == "Tempo & sync")
            {
                found = true;
                EXPECT_EQ (walk[i].body, "The tempo, and the clock: this app's own, or the bond's.");
                ASSERT_LT (i + 1, walk.size());
                EXPECT_EQ (walk[i + 1].title, "Bond");
                EXPECT_EQ (walk[i + 1].target.get(), walk[i].target.get());
                EXPECT_EQ (walk[i + 1].body, "The sync chip's menu holds the Bond row. Bonded Ostrels play one shared pattern, each only its own part. Start bond begins a new bond, named after this track, with this Ostrel leading it. Join bond lists the bonds that are running, how many Ostrels each has and which hosts they run in.");
            }
        EXPECT_TRUE (found) << walkTitles (plan.steps[3]).joinIntoString (", ");

        // Outside a bond the first step says what plays the notes here, as the demo sound is.
        const juce::String closing = " Some steps of this tour put a demo on screen - marked DEMO, and undone as the tour moves on; everything marked LIVE is your own session. Press Explore to see where each part plugs into the world.";
        engine.demoSoundOn.store (true);
        EXPECT_EQ (plan.steps[0].liveBody(), "The demo sound plays these notes. This app sends no MIDI." + closing);
        engine.demoSoundOn.store (false);
        EXPECT_EQ (plan.steps[0].liveBody(), "Nothing plays these notes here. Switch the demo on to hear them, or bond this app with Ostrel in your DAW." + closing);
        EXPECT_EQ (plan.steps[0].tag(), "LIVE");
        editor.removeFromDesktop();
    }
    guitest::pumpAll();
}

TEST_F (Tour, TheWindowGrowsOnlyWhereTheTourNeedsRoom)
{
    open();
    editor->setSize (1600, 900);
    editor->addToDesktop (0);
    editor->setVisible (true);
    views().showHistory_.setValue (1, nullptr);
    views().showKeyboard_.setValue (1, nullptr);
    views().showMacros_.setValue (1, nullptr);
    views().showEditor_.setValue (1, nullptr);
    editor->refreshAllViews();
    pumpAll();
    auto& main = editor->rightDock.mainPanel;
    ASSERT_TRUE (main.deviceControls.isVisible() && main.deviceControls.getWidth() > 0);
    ASSERT_FALSE (editor->rightDock.dock.getEntries().empty());
    ASSERT_FALSE (editor->rightDock.sidePanelsHidden);

    // The settings column and a side panel shown: no wider, however narrow the steps grid.
    main.laneChips.stepsPanel.setSize (100, main.laneChips.stepsPanel.getHeight());
    EXPECT_EQ (editor->tutorialGrowth().x, 0);

    // The keyboard shown and the macro row as tall as it wants: no taller, however short the
    // steps grid.
    ASSERT_TRUE (editor->keyboardPanel.isVisible() && editor->keyboardPanel.getHeight() > 0);
    // The row never wants more than 100 + 22 + 32 for its macros, nor more than the height kept.
    ASSERT_TRUE (editor->macroPanel.isVisible());
    editor->macroPanelHeight = 1;
    editor->macroPanel.setSize (editor->macroPanel.getWidth(), 154);
    main.laneChips.stepsPanel.setSize (100, 50);
    EXPECT_EQ (editor->tutorialGrowth().y, 0);

    // The keyboard hidden: 80 for it, 8 more, and the steps grid's want less its height: 211
    // with one lane shown alone (unless the aspects fill the grid), else 361.
    editor->keyboardPanel.setVisible (false);
    const bool alone = value (views().monoLane_) >= 0 && value (views().showAspects_) != 2;
    EXPECT_EQ (editor->tutorialGrowth().y, 80 + ((alone ? 211 : 361) - 50) + 8);
    main.laneChips.stepsPanel.setSize (100, 600);
    EXPECT_EQ (editor->tutorialGrowth().y, 0) << "a tall grid gives its spare height back, never below 0";

    // The settings column hidden: 355 for it, 8 more, and what the steps grid lacks of the wider
    // of its page (240 px for a page under 32 steps, plus the label column) and its widest lane
    // chip row (the deviation, rhythm and chord chips above the grid).
    views().showEditor_.setValue (0, nullptr);
    views().showGutter_.setValue (0, nullptr); // no label column: the page alone is 240 px
    editor->refreshAllViews();
    pumpAll();
    ASSERT_FALSE (main.deviceControls.isVisible() && main.deviceControls.getWidth() > 0);
    ASSERT_FALSE (editor->rightDock.dock.getEntries().empty());
    auto& steps = main.laneChips.stepsPanel;
    ASSERT_LT (steps.getGrid().pageSize, 32);
    const int page = (int) std::ceil (240.0f + steps.labelColumnWidth());
    int widestRow = 0;
    for (const auto* row : { main.laneChips.deviationChips.get(), main.laneChips.rhythmChips.get(), main.laneChips.chordChips.get() })
        widestRow = std::max (widestRow, row != nullptr ? row->minimumWidth() : 0);
    ASSERT_GT (widestRow, page) << "a chip row wider than the page, so that it decides";
    steps.setSize (100, steps.getHeight());
    EXPECT_EQ (editor->tutorialGrowth().x, 355 + (widestRow - 100) + 8);
    editor->removeFromDesktop();
}

TEST_F (Tour, EveryChapterCardWalkedByNextOnTheRealEditor)
{
    open(); // every part empty, so the steps that show a part write their demonstration
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpAll();
    const auto plan = editor->buildTutorialPlan();
    ASSERT_EQ (plan.steps.size(), 17u);
    juce::StringArray titles;
    for (const auto& step : plan.steps)
        titles.add (step.title);
    editor->launchTutorial (editor->buildTutorialPlan(), { -1, -1 });
    ASSERT_TRUE (overlay().showsTour());

    // The chip each chapter shows: a demonstration where the step found its part empty and wrote
    // one, the user's own material otherwise, no chip where no step reads one. This state holds a
    // melodic phrase, no beat, no chords, one pattern slot and no automation lane.
    ASSERT_GT (engine.state.getChildWithName ("melodic").getChildWithName ("pattern").getNumChildren(), 0);
    ASSERT_EQ (engine.state.getChildWithName ("chord").getChildWithName ("pattern").getNumChildren(), 0);
    const char* const tags[] = { "LIVE", "LIVE", "LIVE", "", "", "", "", "DEMO", "DEMO",
                                 "",     "",     "LIVE", "", "", "DEMO", "", "" };
    for (int i = 0; i < 17; ++i)
    {
        SCOPED_TRACE (i + 1);
        auto& o = overlay();
        ASSERT_EQ (o.stepIndex, i);
        ASSERT_FALSE (o.inSubSteps);
        EXPECT_EQ (o.shownStep()->title, titles[i]);
        if (i == 6)
        {
            // The rhythm die may draw a bar without a hit; only a roll that left hits is a demonstration.
            const auto rhythm = engine.rhythmTree();
            int voices = 0, hits = 0;
            for (const auto& child : rhythm)
                voices += child.hasType ("voice") ? 1 : 0;
            for (int v = 0; v < voices; ++v)
                for (int st = 0; st < RhythmTree::numSteps (rhythm); ++st)
                    hits += RhythmTree::stepTrig (rhythm, v, st) ? 1 : 0;
            EXPECT_EQ (o.tagText, hits > 0 ? "DEMO" : "LIVE");
        }
        else
            EXPECT_EQ (o.tagText, juce::String (tags[i]));
        EXPECT_EQ (o.counterText(), juce::String (i + 1) + " / 17");
        EXPECT_EQ (o.nextButton.getTitle(), i == 16 ? "Done" : "Next");
        EXPECT_EQ (o.backButton.isEnabled(), i > 0);

        // The card stays 8 px inside the window; a showing target is ringed 4 px outside its
        // bounds, and a card that leaves the ring free points at it.
        EXPECT_TRUE (editor->getLocalBounds().reduced (8).contains (o.cardBounds)) << o.cardBounds.toString();
        if (auto* target = o.shownStep()->target.get(); target != nullptr && target->isShowing() && ! target->getBounds().isEmpty())
        {
            EXPECT_EQ (o.ringBounds, o.getLocalArea (target, target->getLocalBounds()).expanded (4)) << target->getName();
            if (! o.cardBounds.intersects (o.ringBounds))
                EXPECT_NE (o.arrowTip, juce::Point<float>());
        }
        pumpAll();
        writePicture (gallery::renderComponent (*editor, 1.0f), "walk-" + juce::String (i + 1).paddedLeft ('0', 2));
        o.next();
    }
    EXPECT_FALSE (overlay().showsTour()) << "Next on the last card ends the tour";
    editor->removeFromDesktop();
}

TEST_F (Tour, AQuitOrAClosedEditorDuringTheTourSavesTheViewFromBeforeIt)
{
    struct Ending
    {
        const char* name;
        bool quit; // the app's quit notice, else the editor closing
    };

    for (const auto ending : { Ending { "quit", true }, Ending { "closed editor", false } })
    {
        SCOPED_TRACE (ending.name);
        open();
        views().showMacros_.setValue (0, nullptr);
        views().showEditor_.setValue (0, nullptr);
        views().showKeyboard_.setValue (0, nullptr);
        editor->refreshAllViews();
        pumpAll();
        editor->setSize (1140, 520);
        pumpAll();
        ASSERT_EQ (settings().getIntValue ("window/height"), 520);

        editor->startTutorial();
        pumpAll();
        ASSERT_TRUE (overlay().showsTour());
        ASSERT_GT (editor->getHeight(), 520) << "the tour grows the window to show its bands";
        ASSERT_NE (value (views().showEditor_), 0) << "the tour opens the settings column";
        for (int i = 0; i < 17 && overlay().isVisible() && value (views().showMacros_) == 0; ++i)
            overlay().next();
        ASSERT_TRUE (overlay().showsTour());
        ASSERT_NE (value (views().showMacros_), 0) << "a step of the tour shows the macro band";

        if (ending.quit)
            ostrel::platform::runTerminationCallbacks();
        else
            editor.reset();
        pumpAll();

        const auto saved = savedstates::savedTree (*processor);
        ASSERT_TRUE (saved.isValid());
        EXPECT_EQ ((int) saved["showMacros"], 0);
        EXPECT_EQ ((int) saved["showEditor"], 0);
        EXPECT_EQ ((int) saved["showKeyboard"], 0);
        EXPECT_EQ ((int) saved["windowHeight"], 520);
        EXPECT_EQ ((int) saved["windowWidth"], 1140);
        EXPECT_EQ (settings().getIntValue ("window/height"), 520);
        EXPECT_EQ (settings().getIntValue ("window/width"), 1140);
        editor.reset();
        pumpAll();
    }
}
