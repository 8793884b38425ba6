// The steps panel over a real engine: view setters and their clamps, view values read from a state
// out of range, the threshold column, pattern length from the pager, and renders of the panel in
// the main panel's frame (fresh and dense) written as PNG for a look.

#include "DenseState.h"
#include "GuiTestRuntime.h"
#include "SavedStates.h"

#include "Gui/Panels/RightDockPanel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Service/Bindings/StateBindings.h"
#include "Style/LookAndFeel.h"
#include "Utility/SettingsKeys.h"

#include <gtest/gtest.h>

namespace
{
struct StepsPanelTest : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    std::unique_ptr<Gui::StepsPanel> panel;

    juce::PropertySet& settings() { return *engine.globalSettings.getUserSettings(); }
    int value (const char* property) const { return panel->viewValue (juce::Identifier (property)); }
    int stateValue (const char* property) const { return (int) engine.state.getProperty (property, -999); }

    /** Every melodic lane repeats every pass. */
    void everyMelodicLaneOnePass()
    {
        for (int lane = 0; lane <= 10; ++lane)
        {
            engine.setParameterValue (engine.passLaneNames.parameterId (lane, ostrel::iterationsParameter), 1.0f);
            engine.setParameterValue (engine.passLaneNames.parameterId (lane, ostrel::repeatsParameter), 1.0f);
        }
    }

    Gui::StepsPanel& build (int width = 800, int height = 400)
    {
        panel = std::make_unique<Gui::StepsPanel> (engine);
        panel->setBounds (0, 0, width, height);
        return *panel;
    }
};

TEST_F (StepsPanelTest, RhythmAndChordViewsExcludeEachOther)
{
    auto& p = build();
    const auto undoSteps = engine.undoManager.getUndoDescriptions().size();
    p.setShowRhythm (true, false);
    EXPECT_EQ (value ("showRhythm"), 1);
    p.setShowChord (true, false);
    EXPECT_EQ (value ("showChord"), 1);
    EXPECT_EQ (value ("showRhythm"), 0);
    EXPECT_EQ (stateValue ("showRhythm"), 0); // the root property follows, without an undo step
    p.setShowRhythm (true, false);
    p.setShowChord (false, false);
    EXPECT_EQ (value ("showRhythm"), 1);
    EXPECT_EQ (engine.undoManager.getUndoDescriptions().size(), undoSteps);
}

TEST_F (StepsPanelTest, SettersClampTheirArguments)
{
    auto& p = build();
    const struct
    {
        std::function<void()> set;
        const char* property;
        int expected;
    } cases[] = {
        { [&] { p.setFocusLane (-5, false); }, "focusLane", -1 },
        { [&] { p.setFocusLane (99, false); }, "focusLane", 42 },
        { [&] { p.setShownAutomationLane (5, false); }, "shownAutomationLane", -1 },
        { [&] { p.setShownAutomationLane (50, false); }, "shownAutomationLane", 42 },
        { [&] { p.setShownAutomationLane (11, false); }, "shownAutomationLane", 11 },
        { [&] { p.setCurrentRhythmVoice (40); }, "currentRhythmVoice", 20 },
        { [&] { p.setCurrentRhythmVoice (-3); }, "currentRhythmVoice", 0 },
        { [&] { p.setCurrentRhythmDeviation (9); }, "currentRhythmDeviation", 3 },
        { [&] { p.setCurrentChordDeviation (-1); }, "currentChordDeviation", 0 },
        { [&] { p.setCurrentChordDeviation (6); }, "currentChordDeviation", 5 },
        { [&] { p.setMonoLane (-9, false); }, "monoLane", -1 },
    };
    for (const auto& c : cases)
    {
        c.set();
        EXPECT_EQ (value (c.property), c.expected) << c.property;
        EXPECT_EQ (stateValue (c.property), c.expected) << c.property;
    }

    p.setMonoLane (4, false);
    p.setMonoLane (11, false); // ignored
    EXPECT_EQ (value ("monoLane"), 4);
}

TEST_F (StepsPanelTest, FocusMovesTheMonoLaneAndClearingItTurnsTheEditorOff)
{
    auto& p = build();
    p.setMonoLane (7, false);
    p.setFocusLane (3, false);
    EXPECT_EQ (value ("monoLane"), 3);
    p.setMonoLane (-1, false);
    p.setFocusLane (5, false);
    EXPECT_EQ (value ("monoLane"), -1);

    settings().removeValue ("show/deviation");
    p.setShowDeviation (true, false);
    EXPECT_EQ (value ("showDeviation"), 1);
    p.setFocusLane (-5, false);
    EXPECT_EQ (value ("focusLane"), -1);
    EXPECT_EQ (value ("showDeviation"), 0);
    EXPECT_FALSE (settings().containsKey ("show/deviation")); // not saved without save

    p.setFocusLane (2, true);
    p.setShowDeviation (true, true);
    p.setFocusLane (-1, true);
    EXPECT_EQ (settings().getIntValue ("show/deviation", -1), 0);
    EXPECT_EQ (settings().getIntValue (ostrel::settings::stepsPanelFocusLane, 99), -1);
}

TEST_F (StepsPanelTest, OnlyMelodicDeviationLanesHaveAThresholdColumn)
{
    auto& p = build();
    const struct
    {
        int focus;
        bool column;
    } cases[] = { { 0, true }, { 10, true }, { 11, false }, { 12, false }, { 15, false }, { 42, false } };
    for (const auto& c : cases)
    {
        p.setFocusLane (c.focus, false);
        p.setShowDeviation (true, false);
        ASSERT_EQ (value ("showDeviation"), 1);
        EXPECT_EQ (p.deviationPanel.isVisible(), c.column) << "focus " << c.focus;
    }
    // The rhythm view always has one while the editor is on.
    p.setShowRhythm (true, false);
    EXPECT_TRUE (p.deviationPanel.isVisible());
}

struct StoredView
{
    const char* property;
    int stored, expected;
};

TEST_F (StepsPanelTest, ViewValuesOutOfRangeAreClampedAtConstruction)
{
    const StoredView cases[] = { { "focusLane", 99, 42 },          { "monoLane", 11, 10 },
                                 { "shownAutomationLane", 5, -1 }, { "currentRhythmVoice", 40, 20 },
                                 { "currentRhythmDeviation", 77, 3 }, { "currentChordDeviation", -8, 0 } };
    for (const auto& c : cases)
        engine.state.setProperty (c.property, c.stored, nullptr);
    build();
    for (const auto& c : cases)
    {
        EXPECT_EQ (value (c.property), c.expected) << c.property;
        EXPECT_EQ (stateValue (c.property), c.expected) << c.property;
    }
}

TEST_F (StepsPanelTest, PageSizeSettingIsSnappedAtConstruction)
{
    const struct
    {
        int stored, size;
    } cases[] = { { 0, 16 }, { 500, 128 }, { 40, 32 }, { 64, 64 } };
    for (const auto& c : cases)
    {
        settings().setValue (ostrel::settings::pageSteps.name, c.stored);
        EXPECT_EQ (build().pageSizeSetting, c.size) << c.stored;
    }
}

TEST_F (StepsPanelTest, PatternStepsAreClampedAndReachTheGeneratorWithoutTouchingTheView)
{
    auto& p = build();
    const struct
    {
        int asked, steps;
    } cases[] = { { 300, 128 }, { 0, 1 }, { 32, 32 } };
    for (const auto& c : cases)
    {
        p.setPatternSteps (c.asked);
        EXPECT_EQ (engine.melodicStepCountNow_(), c.steps) << c.asked;
        EXPECT_EQ (engine.generatorSteps, c.steps) << c.asked;
        EXPECT_EQ (settings().getIntValue (ostrel::settings::generatorSteps.name, -1), c.steps);
    }
}

TEST_F (StepsPanelTest, PagerMenuResultsTurnPagesAndSetThePageSize)
{
    auto& p = build();
    p.setPatternSteps (64);
    engine.publishEngineSnapshot_ (false); // what the refresh tick does after an edit
    p.pagerMenuResult (200);
    p.updateGridGeometry();
    ASSERT_TRUE (p.getGrid().valid);
    EXPECT_EQ (p.getGrid().pageCount, 4);
    p.pagerMenuResult (3);
    p.updateGridGeometry();
    EXPECT_EQ (p.getGrid().shownPage, 3);
    EXPECT_EQ (p.getGrid().firstVisible, 48);
    p.pagerMenuResult (2);
    p.updateGridGeometry();
    EXPECT_EQ (p.getGrid().shownPage, 0);
    p.setShownPage (-4);
    p.updateGridGeometry();
    EXPECT_EQ (p.getGrid().shownPage, 0);
    p.setShownPage (99);
    p.updateGridGeometry();
    EXPECT_EQ (p.getGrid().shownPage, 3);

    p.pagerMenuResult (202);
    EXPECT_EQ (p.pageSizeSetting, 64);
    EXPECT_EQ (settings().getIntValue (ostrel::settings::pageSteps.name, -1), 64);
    p.updateGridGeometry();
    EXPECT_EQ (p.getGrid().pageCount, 1);
    EXPECT_TRUE (p.pagerLabel.getText().startsWith ("pass 1 of ")) << p.pagerLabel.getText();
}

TEST_F (StepsPanelTest, ThePagerMenuAboutAPageListsItsItemsInOrder)
{
    auto& p = build();
    p.setPatternSteps (64);
    engine.publishEngineSnapshot_ (false);
    p.pagerMenuResult (202); // pages of 64 steps
    p.updateGridGeometry();

    const auto rows = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            texts.add (item.isSeparator ? juce::String ("-")
                                        : item.text + (item.subMenu != nullptr ? ">" : "") + (item.isEnabled ? "" : "!")
                                              + (item.isTicked ? "*" : ""));
        }
        return texts;
    };
    const auto menu = p.buildPagerMenu ({}, 0);
    const auto top = rows (menu);
    // Page 1 is the shown page, so going to it is off; following is on from the start.
    EXPECT_EQ (top.joinIntoString ("|"), "Go to page 1!|-|Follow playing page*|-|First page|Last page|-|Page size>|-|Steps>"
                                         "|Steps: end on page 1");

    // 16 k steps over pages of 64: (16 k + 63) / 64 pages, at least 1; the 64-step pattern ticked.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Steps")
            EXPECT_EQ (rows (*it.getItem().subMenu).joinIntoString ("|"),
                       "16 steps (1 page)|32 steps (1 page)|48 steps (1 page)|64 steps (1 page)*|80 steps (2 pages)"
                       "|96 steps (2 pages)|112 steps (2 pages)|128 steps (2 pages)");
        else if (it.getItem().text == "Page size")
            EXPECT_EQ (rows (*it.getItem().subMenu).joinIntoString ("|"), "16 steps|32 steps|64 steps*|128 steps");
}

//==============================================================================
// Renders

juce::File renderFolder()
{
    // Pictures for the eye go where OSTREL_RENDER_DIR says, else the temporary folder: never
    // into whatever folder the test binary happens to run from.
    const auto dir = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {});
    return dir.isNotEmpty() ? juce::File (dir)
                            : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("steps-panel-renders");
}

juce::Image render (juce::Component& c, const juce::String& name)
{
    // On the editor's dark ground, which shows through panels that paint nothing.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff1b1b1b));
        c.paintEntireComponent (g, false);
    }
    auto folder = renderFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}

TEST_F (StepsPanelTest, RendersFreshAndDenseInTheMainPanel)
{
    ostrel::SliderLookAndFeel_V4 sliderLook;
    engine.state.setProperty ("showEditor", 1, nullptr);
    settings().setValue (ostrel::settings::pageSteps.name, 16);
    auto dock = std::make_unique<RightDockPanel> (engine, sliderLook);
    dock->setBounds (0, 0, 1140, 520);
    auto& steps = dock->mainPanel.laneChips.stepsPanel;
    steps.resized();
    const auto fresh = render (*dock, "fresh");
    EXPECT_EQ (fresh.getWidth(), 1140);
    EXPECT_TRUE (steps.getGrid().valid);
    EXPECT_FALSE (steps.pagerLabel.getText().isEmpty());
    // Nothing of the steps panel lies outside its column.
    for (auto* child : steps.getChildren())
        EXPECT_TRUE (steps.getLocalBounds().contains (child->getBounds()) || child->getBounds().isEmpty())
            << child->getName() << " " << child->getBounds().toString();
    dock.reset();

    auto tree = savedstates::savedTree (*processor);
    densestate::makeDense (tree, 128, 16);
    ASSERT_TRUE (savedstates::restore (*processor, tree));
    engine.state.setProperty ("showEditor", 1, nullptr);
    dock = std::make_unique<RightDockPanel> (engine, sliderLook);
    dock->setBounds (0, 0, 1140, 520);
    auto& denseSteps = dock->mainPanel.laneChips.stepsPanel;
    denseSteps.resized();
    auto& leds = dock->mainPanel.laneParams.pageLeds;
    const auto& grid = denseSteps.getGrid();
    leds.feed (Gui::PageLeds::feedFor (grid.valid, grid.pageCount, grid.shownPage, -1, denseSteps.pageSizeSetting, 0));
    dock->mainPanel.resized();
    render (*dock, "dense");
    EXPECT_EQ (leds.ledCount, 8);
    EXPECT_TRUE (leds.isVisible());
    EXPECT_GT (leds.getHeight(), 0);
    ASSERT_TRUE (denseSteps.getGrid().valid);
    EXPECT_EQ (denseSteps.getGrid().stepCount, 128);
    EXPECT_EQ (denseSteps.getGrid().pageCount, 8);
    EXPECT_TRUE (denseSteps.pagerLabel.getText().startsWith ("page 1 of 8 - pass ")) << denseSteps.pagerLabel.getText();
    EXPECT_TRUE (denseSteps.scrollBar.isVisible());

    // Each view of the dense state, the automation area and the deviation editor.
    const auto shot = [&] (const juce::String& name)
    {
        dock->mainPanel.resized();
        render (*dock, "dense-" + name);
        for (auto* child : denseSteps.getChildren())
            EXPECT_TRUE (denseSteps.getLocalBounds().contains (child->getBounds()) || child->getBounds().isEmpty())
                << name << ": " << child->getName() << " " << child->getBounds().toString();
    };
    denseSteps.setShowRhythm (true, false);
    shot ("rhythm");
    EXPECT_TRUE (dock->mainPanel.laneChips.rhythmChips->isVisible());
    denseSteps.setShowChord (true, false);
    shot ("chord");
    EXPECT_TRUE (dock->mainPanel.laneChips.chordChips->isVisible());
    denseSteps.setShowChord (false, false);
    denseSteps.followSelectionAutomationLane();
    denseSteps.setShowAutomation (true, false);
    shot ("automation");
    EXPECT_TRUE (denseSteps.addLaneButton.isVisible());
    denseSteps.setShowAutomation (false, false);
    denseSteps.setFocusLane (4, false);
    denseSteps.setShowDeviation (true, false);
    shot ("deviation-editor");
    EXPECT_TRUE (denseSteps.deviationEditor.isVisible());
    EXPECT_TRUE (denseSteps.deviationPanel.isVisible());
}
} // namespace

namespace
{
TEST_F (StepsPanelTest, ScrollBarHoverWhileStopped)
{
    auto& p = build();
    p.setPatternSteps (16);
    engine.publishEngineSnapshot_ (false);
    p.resized();
    juce::StringArray lines;
    EXPECT_EQ (p.scrollBarHoverTitle (lines), "Pager\nTurn the pages, then the passes; the context menu sets the page size");
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].startsWith ("pass 1 of ")) << lines[0];
    EXPECT_EQ (p.pagerLabelHoverTitle (lines), "Page and pass");
    EXPECT_EQ (lines[0], p.pagerLabel.getText());
}

TEST_F (StepsPanelTest, ThePassCycleLineCountsALaneOfOneIterationAsOnePass)
{
    auto& p = build();
    p.setPatternSteps (16);
    const auto set = [this] (int lane, int iterations, int repeats)
    {
        engine.setParameterValue (engine.passLaneNames.parameterId (lane, ostrel::iterationsParameter), (float) iterations);
        engine.setParameterValue (engine.passLaneNames.parameterId (lane, ostrel::repeatsParameter), (float) repeats);
    };
    for (int lane = 0; lane <= 10; ++lane)
        set (lane, 1, 1);
    set (2, 1, 4); // Accent: one iteration repeats every pass, whatever its repeats
    set (3, 3, 1); // Slide: 3 x 1
    set (9, 2, 2); // Velocity: 2 x 2
    engine.publishEngineSnapshot_ (false);
    p.resized();
    juce::StringArray lines;
    p.pagerLabelHoverTitle (lines);
    // lcm (3, 4) = 12.
    EXPECT_EQ (lines[lines.size() - 1], "12 passes: Slide (3) and Velocity (4)");
}

// An automation lane of the melodic part is named in the pass-cycle line as its chip names it:
// its own name when it has one, else "Auto" and its number.
TEST_F (StepsPanelTest, ThePassCycleLineNamesAnAutomationLaneAsItsChipDoes)
{
    auto& p = build();
    p.setPatternSteps (16);
    everyMelodicLaneOnePass();
    p.followSelectionAutomationLane();
    const int lane = p.laneFollowingSelection();
    ASSERT_EQ (lane, 11);
    const juce::String id (engine.passLaneNames.laneIds[(size_t) lane]);
    engine.setLaneProperty (id, "type", 1); // a CC
    engine.setLaneProperty (id, "number", 74);
    engine.setParameterValue (engine.passLaneNames.parameterId (lane, ostrel::iterationsParameter), 2.0f);

    const struct
    {
        const char* name;
        const char* line;
    } cases[] = { { "", "2 passes: Auto 1 (2) - an automation lane, in the Automation view" },
                  { "Cutoff", "2 passes: Cutoff (2) - an automation lane, in the Automation view" } };
    for (const auto& c : cases)
    {
        engine.setLaneProperty (id, "name", juce::String (c.name));
        engine.publishEngineSnapshot_ (false);
        p.resized();
        juce::StringArray lines;
        EXPECT_EQ (p.pagerLabelHoverTitle (lines), "Page and pass");
        ASSERT_FALSE (lines.isEmpty());
        EXPECT_EQ (lines[lines.size() - 1], c.line) << c.name;
    }
}

// Voice 12 stays selected when the rhythm view opens again, and in a steps panel opened anew,
// while voices 0 to 9 are hidden: the selection is checked against the part's 21 voices, not
// against the 11 shown.
TEST_F (StepsPanelTest, TheSelectedVoiceStaysWhenTheRhythmViewOpensWithVoicesHidden)
{
    auto& p = build();
    engine.ensureRhythmVoices();
    for (int voice = 0; voice < 21; ++voice)
        ASSERT_TRUE (engine.setRhythmLaneHidden (voice, voice < 10));
    ASSERT_EQ (engine.rhythmLaneOrder().size(), 11);
    p.setShowRhythm (true, false);
    p.setCurrentRhythmVoice (12);
    ASSERT_EQ (value ("currentRhythmVoice"), 12);

    p.setShowChord (true, false);
    p.setShowRhythm (true, false);
    EXPECT_EQ (value ("currentRhythmVoice"), 12);
    build();
    EXPECT_EQ (value ("currentRhythmVoice"), 12);
    EXPECT_EQ (stateValue ("currentRhythmVoice"), 12);
    EXPECT_EQ (settings().getIntValue ("currentRhythmVoice", -1), 12);
}

TEST_F (StepsPanelTest, PassPreviewMovesTheMelodicPassCounterWhileStopped)
{
    auto& p = build();
    p.setPatternSteps (16);
    everyMelodicLaneOnePass();
    engine.setParameterValue (engine.passLaneNames.parameterId (3, ostrel::iterationsParameter), 4.0f); // 4 x 1
    engine.publishEngineSnapshot_ (false);
    p.resized();
    engine.laneViewChanged.store (0);

    const struct
    {
        int requested, expected;
    } cases[] = { { 2, 2 }, { 9, 3 }, { -5, 0 }, { 1, 1 } }; // clamped into 0 to 3
    for (const auto& c : cases)
    {
        p.setPreviewPass (c.requested);
        int cycle = 0, pass = -1;
        p.passPosition (cycle, pass);
        EXPECT_EQ (cycle, 4);
        EXPECT_EQ (pass, c.expected) << c.requested;
        EXPECT_EQ (engine.stepClock.pass(), c.expected);
        EXPECT_EQ (engine.currentPass.load(), c.expected); // the engine's current pass follows at once
    }
    EXPECT_TRUE (p.pagerText().endsWith ("pass 2 of 4")) << p.pagerText();
    EXPECT_EQ (engine.laneViewChanged.load(), 0); // only the chord view flags the lane panels

    engine.playing.store (true);
    p.setPreviewPass (3);
    engine.playing.store (false);
    EXPECT_EQ (engine.stepClock.pass(), 1);
}

TEST_F (StepsPanelTest, PassPreviewInTheChordViewSetsTheChordStepCounter)
{
    auto& p = build();
    p.setShowChord (true, false);
    p.setPatternSteps (12);
    for (int lane = 0; lane < ostrel::chordLaneCount; ++lane)
    {
        engine.setParameterValue (engine.partLaneIds.chord[(size_t) lane][0].data(), 1.0f);
        engine.setParameterValue (engine.partLaneIds.chord[(size_t) lane][1].data(), 1.0f);
    }
    engine.setParameterValue (engine.partLaneIds.chord[0][0].data(), 3.0f); // 3 iterations
    engine.setParameterValue (engine.partLaneIds.chord[0][1].data(), 2.0f); // x 2 repeats: 6 passes
    engine.publishEngineSnapshot_ (false);
    p.resized();
    engine.laneViewChanged.store (0);
    const int melodicPass = engine.stepClock.pass();

    p.setPreviewPass (4);
    EXPECT_TRUE (engine.stepClock.chordValid());
    EXPECT_EQ (engine.stepClock.chordAbsoluteStep(), 48); // 12 steps x pass 4
    EXPECT_EQ (engine.laneViewChanged.load(), 1);
    EXPECT_EQ (engine.stepClock.pass(), melodicPass); // the melodic pass counter is left alone
    int cycle = 0, pass = -1;
    p.passPosition (cycle, pass);
    EXPECT_EQ (cycle, 6);
    EXPECT_EQ (pass, 4);

    p.setPreviewPass (7); // clamped to the last pass, 5
    EXPECT_EQ (engine.stepClock.chordAbsoluteStep(), 60);

    engine.laneViewChanged.store (0);
    p.setPreviewPass (5); // already shown: nothing happens
    EXPECT_EQ (engine.laneViewChanged.load(), 0);
}

TEST_F (StepsPanelTest, TheStepsMacroShortensTheRhythmWindow)
{
    auto& p = build();
    p.setShowRhythm (true, false);
    p.setPatternSteps (16);
    const struct
    {
        float zoom;
        int length, start;
    } cases[] = {
        { 0.0f, 16, 0 },
        { 25.0f, 12, 4 },   // round (0.75 x 16) = 12 played, the first 4 left out
        { -50.0f, 8, 0 },   // round (0.5 x 16) = 8, the last 8 left out
        { 90.0f, 2, 14 },   // round (0.1 x 16) = round (1.6) = 2
        { 100.0f, 1, 15 },  // at least one step
    };
    for (const auto& c : cases)
    {
        engine.setParameterValue ("PATTERN:ZOOM", c.zoom);
        engine.publishEngineSnapshot_ (false);
        int start = -1;
        EXPECT_EQ (p.playedWindow (&start), c.length) << c.zoom;
        EXPECT_EQ (start, c.start) << c.zoom;
    }
}
} // namespace

namespace
{
TEST_F (StepsPanelTest, TheAddButtonGivesTheSelectionAFreeAutomationLane)
{
    auto& p = build();
    p.setShowRhythm (true, false);
    p.setCurrentRhythmVoice (3);
    int lowestFree = -1;
    for (int lane = 11; lane <= 42 && lowestFree < 0; ++lane)
        if (p.automationBinding (lane) == 127)
            lowestFree = lane;
    ASSERT_GE (lowestFree, 11);
    const int freeBefore = p.freeAutomationLanes();
    p.followSelectionAutomationLane();
    EXPECT_EQ (p.automationBinding (lowestFree), 19);
    EXPECT_EQ (value ("shownAutomationLane"), lowestFree);
    EXPECT_EQ (p.laneFollowingSelection(), lowestFree);
    EXPECT_EQ (p.freeAutomationLanes(), freeBefore - 1);

    // With the automation area on, the chip row and the add button stand under the part strip.
    p.setShowAutomation (true, false);
    EXPECT_TRUE (p.automationChipStrip->isVisible());
    EXPECT_TRUE (p.automationChipStrip->model.ids().contains (lowestFree));
    EXPECT_TRUE (p.addLaneButton.isEnabled());

    while (p.freeAutomationLanes() > 0)
        p.followSelectionAutomationLane();
    EXPECT_FALSE (p.addLaneButton.isEnabled());
}

TEST_F (StepsPanelTest, ADisabledAddButtonDrawsAtAThirdOfItsAlpha)
{
    Gui::ChipActionButton button;
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff262626));
    button.setBounds (0, 0, 100, 20);
    const auto alphaAt = [&]
    {
        return button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f).getPixelAt (94, 14).getAlpha();
    };
    EXPECT_EQ (alphaAt(), 255);
    button.setEnabled (false);
    EXPECT_EQ (alphaAt(), juce::roundToInt (255 * 0.35f)); // 89
}

TEST (ChipActionButtonRules, PlusSignSize)
{
    const struct
    {
        int height;
        float plus;
    } cases[] = { { 14, 0.0f }, { 15, 0.0f }, { 16, 4.0f }, { 19, 7.0f }, { 30, 8.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (Gui::ChipActionButton::plusSize (c.height), c.plus) << c.height;
}
} // namespace
