// The steps panel inside the real editor at 1140 by 520, fresh and on the dense state, rendered for
// a person to look at (build/<folder>/gallery/editor-steps-*.png), with pixel checks on the page
// LEDs and the lane chips, and the page LEDs' and pads' ties to the editor.

#include "EditorFixture.h"

#include "DenseState.h"
#include "Gui/GallerySupport.h"
#include "SavedStates.h"
#include "Service/State/ChordPattern.h"

#include <functional>

using namespace editortest;

namespace
{
/** Records what is repainted in the component it is attached to or in any visible child, in the
    component's own coordinates: JUCE hands each repaint to the cached image first. */
struct RepaintRecorder final : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        whole = true;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    bool whole = false;
    juce::RectangleList<int> areas;
};

struct StepsInEditor : EditorTest
{
    MainPanel& main() { return editor->rightDock.mainPanel; }

    juce::Image shoot (const juce::String& name)
    {
        const auto image = gallery::renderComponent (*editor, 1.0f);
        const auto file = gallery::sheetFolder().getChildFile ("editor-steps-" + name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return image;
    }

    /** The pixel under the middle of LED i, in the editor's image. */
    juce::Colour ledPixel (const juce::Image& image, int i)
    {
        auto& leds = main().laneParams.pageLeds;
        const auto r = Gui::PageLeds::ledBounds (i, leds.ledCount, (float) leds.getWidth(), (float) leds.getHeight());
        const auto centre = editor->getLocalPoint (&leds, r.getCentre()).toInt();
        return image.getPixelAt (centre.x, centre.y);
    }

    /** Within 3 per channel: the LED's first highlight ends at its centre and tints it a little. */
    static void expectNear (juce::Colour seen, juce::uint32 expected)
    {
        const juce::Colour e (expected);
        EXPECT_NEAR (seen.getRed(), e.getRed(), 3) << seen.toString();
        EXPECT_NEAR (seen.getGreen(), e.getGreen(), 3) << seen.toString();
        EXPECT_NEAR (seen.getBlue(), e.getBlue(), 3) << seen.toString();
    }

    /** Shown in the window: visible, as every parent up to the editor. */
    bool shownInEditor (juce::Component& c)
    {
        for (auto* p = &c; p != nullptr && p != editor.get(); p = p->getParentComponent())
            if (! p->isVisible())
                return false;
        return true;
    }

    /** Plays on the host block by block until the condition holds (at most 400 blocks). */
    void playUntil (densestate::HostPlayHead& head, const std::function<bool()>& reached)
    {
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 400 && ! reached(); ++block)
        {
            audio.clear();
            midi.clear();
            processor->processBlock (audio, midi);
            head.sample += 512;
        }
    }

    /** Plays until the step reads 5 on its page of 16 steps and lets the grid follow to that
        page; false when the step never got there. */
    bool playToMidPage (densestate::HostPlayHead& head, const std::function<int()>& step)
    {
        playUntil (head, [&] { return step() % 16 == 5; });
        if (step() % 16 != 5)
            return false;
        // The panel follows the playing page when it lays out its grid.
        main().laneChips.stepsPanel.updateGridGeometry();
        for (int i = 0; i < 3; ++i)
            editor->timerCallback();
        return true;
    }

    /** Opens the editor on the dense state, reshaped first when a test asks. */
    void openDense (const std::function<void (juce::ValueTree&)>& reshape = {})
    {
        auto tree = savedstates::savedTree (*processor);
        densestate::makeDense (tree, 128, 16);
        if (reshape)
            reshape (tree);
        tree.removeProperty ("virgin", nullptr);
        tree.setProperty ("showEditor", 1, nullptr);
        tree.setProperty ("windowWidth", 1140, nullptr);
        tree.setProperty ("windowHeight", 520, nullptr);
        ASSERT_TRUE (savedstates::restore (*processor, tree));
        engine.globalSettings.getUserSettings()->setValue ("view/pageSteps", 16);
        open();
        clearOverlays();
        editor->setSize (1140, 520);
        for (int i = 0; i < 3; ++i)
            editor->timerCallback();
    }
};
} // namespace

TEST_F (StepsInEditor, FreshEditorShowsTheGridLedsAndPads)
{
    engine.state.setProperty ("showEditor", 1, nullptr);
    open (true);
    ASSERT_EQ (editor->getWidth(), 1140);
    editor->timerCallback();
    auto& steps = main().laneChips.stepsPanel;
    EXPECT_TRUE (shownInEditor (steps));
    EXPECT_TRUE (steps.getGrid().valid);
    EXPECT_TRUE (shownInEditor (main().laneParams.variantsPanel));
    EXPECT_GT (main().laneParams.variantsPanel.getHeight(), 0);
    EXPECT_TRUE (shownInEditor (main().laneParams.pageLeds));

    const auto image = shoot ("fresh");
    auto& leds = main().laneParams.pageLeds;
    ASSERT_EQ (leds.ledCount, 8);
    ASSERT_EQ (leds.pageCount, 1);
    expectNear (ledPixel (image, 0), 0xFFFF2A1Au);
    expectNear (ledPixel (image, 7), 0xFF5A2A26u);
}

TEST_F (StepsInEditor, DenseEditorPagesByTheLedsAndQueuesAPad)
{
    openDense();
    auto& steps = main().laneChips.stepsPanel;
    auto& leds = main().laneParams.pageLeds;
    ASSERT_TRUE (steps.getGrid().valid);
    EXPECT_EQ (steps.getGrid().pageCount, 8);
    EXPECT_EQ (leds.pageCount, 8);

    // A press on LED 2 turns the grid; the next tick lights it.
    leds.onPageClick (2);
    editor->timerCallback();
    steps.updateGridGeometry();
    EXPECT_EQ (steps.getGrid().shownPage, 2);
    editor->timerCallback();
    EXPECT_EQ (leds.shownPage, 2);
    auto image = shoot ("dense-page3");
    expectNear (ledPixel (image, 2), 0xFFFF2A1Au);

    // Unselected melodic chips are charcoal beside their text.
    auto& chips = *main().laneChips.deviationChips;
    ASSERT_TRUE (shownInEditor (chips));
    const auto ids = chips.model.ids();
    const auto rects = chips.layoutChips (ids);
    for (int i = 0; i < ids.size(); ++i)
    {
        if (chips.model.isSelected (ids[i]))
            continue;
        const auto inside = editor->getLocalPoint (&chips, juce::Point<float> (rects[i].getRight() - 3.0f,
                                                                                rects[i].getY() + 3.0f)).toInt();
        EXPECT_EQ (image.getPixelAt (inside.x, inside.y).getARGB(), 0xff262626u) << ids[i];
    }

    // Shift on LED 3 ends the phrase on page 4: 64 steps.
    leds.onPageShiftClick (3);
    EXPECT_EQ (engine.generatorSteps, 64);
    pumpAll();
    editor->timerCallback();
    steps.updateGridGeometry();
    EXPECT_EQ (steps.getGrid().stepCount, 64);
    editor->timerCallback();
    EXPECT_EQ (leds.pageCount, 4);
    image = shoot ("dense-64");
    expectNear (ledPixel (image, 5), 0xFF5A2A26u);

    // A queued pad while playing: the engine marks the future, the tick shows it.
    auto& pads = main().laneParams.variantsPanel;
    auto variants = engine.state.getChildWithName ("variants");
    auto slot = variants.getOrCreateChildWithName ("variant:A03", nullptr);
    slot.appendChild (juce::ValueTree ("melodic"), nullptr);
    engine.variants->refreshSlots();
    engine.running.store (true);
    pads.queuePattern ("A03");
    editor->timerCallback();
    EXPECT_TRUE (pads.patternButtons[2]->queued);
    shoot ("dense-queued");
    engine.running.store (false);
}

TEST_F (StepsInEditor, WhilePlayingTheGridAndTheLedsFollowThePlayingPage)
{
    openDense(); // 128 steps paged by 16: eight pages
    auto& steps = main().laneChips.stepsPanel;
    auto& leds = main().laneParams.pageLeds;
    ASSERT_EQ (steps.getGrid().pageCount, 8);
    ASSERT_EQ (steps.getGrid().shownPage, 0);

    // A host plays at 120 bpm from quarter 9.25: sixteenth step 37 at the global speed.
    auto* speed = engine.apvts.getParameter ("SPEED");
    speed->setValueNotifyingHost (speed->convertTo0to1 (4.0f));
    densestate::HostPlayHead head (120.0);
    prepareOnHost (head);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    // Plays block by block from quarter 9 until the clock stands at the wanted step.
    const auto playUntil = [&] (const std::function<bool()>& reached)
    {
        head.locate (9.0);
        for (int block = 0; block < 400 && ! reached(); ++block)
        {
            audio.clear();
            midi.clear();
            processor->processBlock (audio, midi);
            head.sample += 512;
        }
    };
    playUntil ([&] { return engine.stepClock.absoluteStep() == 37; });
    ASSERT_EQ (engine.stepClock.absoluteStep(), 37);
    ASSERT_TRUE (engine.playing.load() && engine.running.load());

    // Step 37 of 128 plays: page 37 / 16 = 2 is shown and flashes.
    editor->timerCallback();
    steps.updateGridGeometry();
    EXPECT_EQ (steps.playingStep (128), 37);
    EXPECT_EQ (steps.getGrid().shownPage, 2);
    EXPECT_EQ (steps.getGrid().firstVisible, 32);
    editor->timerCallback();
    EXPECT_EQ (leds.shownPage, 2);
    EXPECT_EQ (leds.playingPage, 2);
    auto image = shoot ("dense-playing");
    // Amber while the flash is on, else red as the shown page.
    expectNear (ledPixel (image, 2), leds.blinkOn ? 0xFFFFA000u : 0xFFFF2A1Au);
    // Other pages of the phrase are dim red: 0xFFFF2A1A at 0.45 of its brightness, (115, 19, 12).
    expectNear (ledPixel (image, 0), 0xFF73130Cu);

    // Turned to page 0 by hand while playing: the grid stays there, page 2 keeps flashing, and
    // page 0 is lit red.
    leds.onPageClick (0);
    editor->timerCallback();
    steps.updateGridGeometry();
    EXPECT_EQ (steps.getGrid().shownPage, 0);
    editor->timerCallback();
    EXPECT_EQ (leds.shownPage, 0);
    EXPECT_EQ (leds.playingPage, 2);
    image = shoot ("dense-playing-page1");
    expectNear (ledPixel (image, 0), 0xFFFF2A1Au);
    expectNear (ledPixel (image, 2), leds.blinkOn ? 0xFFFFA000u : 0xFF73130Cu);

    // The chord part counts its own steps: at chord speed 8 it runs twice as fast as the global
    // clock. At its step 74 the chord view shows 74 (10 in a 16-step lane), not the melodic step.
    auto* chordSpeed = engine.apvts.getParameter ("CHORD:SPEED");
    chordSpeed->setValueNotifyingHost (chordSpeed->convertTo0to1 (8.0f));
    engine.publishEngineSnapshot_ (false);
    playUntil ([&] { return engine.stepClock.chordValid() && engine.stepClock.chordAbsoluteStep() == 74; });
    ASSERT_EQ (engine.stepClock.chordAbsoluteStep(), 74);
    EXPECT_EQ (Gui::chordPlayingStep (engine, 128), 74);
    EXPECT_EQ (Gui::chordPlayingStep (engine, 16), 10);
    EXPECT_EQ (steps.playingStep (128), (int) engine.stepClock.absoluteStep());
    EXPECT_NE (steps.playingStep (128), 74);
    engine.state.setProperty ("showChord", 1, nullptr);
    EXPECT_EQ (steps.playingStep (128), 74);
    engine.state.setProperty ("showChord", 0, nullptr);
    processor->setPlayHead (nullptr);
}


// While the transport plays, a step of the playhead repaints only the columns it left and
// entered, in each lane panel; leaving the shown page repaints the whole grid.
TEST_F (StepsInEditor, APlayingStepRepaintsOnlyTheCellsByThePlayhead)
{
    openDense();
    auto& steps = main().laneChips.stepsPanel;
    auto* speed = engine.apvts.getParameter ("SPEED");
    speed->setValueNotifyingHost (speed->convertTo0to1 (4.0f));
    densestate::HostPlayHead head (120.0);
    prepareOnHost (head);
    head.locate (9.0);

    for (const bool rhythm : { false, true })
    {
        SCOPED_TRACE (rhythm ? "rhythm view" : "melodic view");
        engine.state.setProperty ("showRhythm", rhythm ? 1 : 0, nullptr);
        const auto at = [&] (int step)
        {
            playUntil (head, [&] { return steps.playingStep (128) == step; });
            return steps.playingStep (128) == step;
        };
        // A step in the middle of a page, whichever page the part's speed has reached.
        ASSERT_TRUE (playToMidPage (head, [&] { return steps.playingStep (128); }));
        const auto& grid = steps.getGrid();
        ASSERT_TRUE (grid.valid);
        ASSERT_EQ (grid.shownPage, steps.playingStep (128) / 16);

        auto* recorder = new RepaintRecorder();
        steps.setCachedComponentImage (recorder);
        recorder->whole = false;
        recorder->areas.clear();
        const int full = editor->fullGridRepaints;
        const int from = steps.playingStep (128);
        ASSERT_TRUE (at (from + 1));
        editor->timerCallback();
        EXPECT_EQ (editor->fullGridRepaints, full);
        EXPECT_FALSE (recorder->whole);
        ASSERT_FALSE (recorder->areas.isEmpty());
        // Each area lies around the old or the new step: from a column before it to two after,
        // and a few pixels beyond.
        const float left = grid.gridLeft() + grid.columnWidth * (float) (from - grid.firstVisible);
        for (const auto& area : recorder->areas)
        {
            EXPECT_LE (area.getWidth(), (int) std::ceil (grid.columnWidth * 4.0f) + 8) << area.toString();
            const bool nearPlayhead = area.getX() >= (int) (left - 2.0f * grid.columnWidth) - 4
                                      && area.getRight() <= (int) (left + 4.0f * grid.columnWidth) + 8;
            const bool labels = ! rhythm && area.getX() == 0 && area.getRight() <= (int) std::ceil (grid.gridLeft()) + 1;
            EXPECT_TRUE (nearPlayhead || labels) << area.toString();
        }

        // Into the next page: the grid follows and is repainted whole.
        recorder->whole = false;
        ASSERT_TRUE (at ((from / 16 + 1) * 16 % 128));
        editor->timerCallback();
        EXPECT_GT (editor->fullGridRepaints, full);
        EXPECT_TRUE (recorder->whole);
        steps.setCachedComponentImage (nullptr);
        head.locate (9.0);
    }
    processor->setPlayHead (nullptr);
}

// An edit of one rhythm step repaints only the row of its voice, and the steps panel remembers
// the voice.
TEST_F (StepsInEditor, ARhythmStepEditRepaintsOnlyItsVoiceRow)
{
    openDense();
    editor->stopTimer();
    editor->addToDesktop (0);
    editor->setVisible (true);
    engine.state.setProperty ("showRhythm", 1, nullptr);
    for (int i = 0; i < 3; ++i)
        editor->timerCallback();
    pumpAll();
    auto& steps = main().laneChips.stepsPanel;
    auto& rhythm = steps.rhythmPanel;
    const auto layout = rhythm.rowLayout();
    ASSERT_TRUE (layout.valid && rhythm.isShowing());
    const int rows = (int) layout.voices.size();
    ASSERT_GE (rows, 3);
    const int voice = layout.voices[1]; // the second row from the bottom

    juce::ValueTree step;
    for (const auto& child : engine.rhythmTree())
        if (child.hasType ("voice") && (int) child["index"] == voice)
            step = child.getChildWithName ("pattern").getChild (3);
    ASSERT_TRUE (step.isValid());

    auto* recorder = new RepaintRecorder();
    rhythm.setCachedComponentImage (recorder);
    recorder->whole = false;
    recorder->areas.clear();
    steps.changedVoice = -1;
    step.setProperty ("value", (int) step["value"] == 0 ? 1 : 0, nullptr);

    EXPECT_EQ (steps.changedVoice, voice);
    EXPECT_FALSE (recorder->whole);
    ASSERT_FALSE (recorder->areas.isEmpty());
    // Rows are drawn down from the band's top (in the steps panel), the bottom row last.
    const float top = layout.top - (float) rhythm.getY() + (float) (rows - 2) * layout.rowHeight;
    const auto bounds = recorder->areas.getBounds();
    EXPECT_GE (bounds.getY(), (int) std::floor (top));
    EXPECT_LE (bounds.getBottom(), (int) std::ceil (top + layout.rowHeight));
    rhythm.setCachedComponentImage (nullptr);
}

// In the chord view the chord panel repaints the columns the playhead crossed while it stays in
// one chord block, and the whole panel when it enters the next block.
TEST_F (StepsInEditor, TheChordPanelFollowsThePlayheadByItsBlocks)
{
    // A chord part of 32 steps in blocks of eight: each step a multiple of 8 starts a chord that
    // the next seven hold.
    openDense ([] (juce::ValueTree& tree)
    {
        densestate::addAllParts (tree, 32);
        // Automation lanes that follow the chord part would start passes of their own.
        for (auto lane : tree.getChildWithName ("automations"))
            lane.setProperty ("sequencer", 0, nullptr);
        auto pattern = ostrel::chordPattern (tree);
        // One chord throughout, so that a new block rules the scale as the last one did.
        for (int s = 0; s < pattern.getNumChildren(); ++s)
        {
            auto step = pattern.getChild (s);
            step.setProperty ("key", 0, nullptr);
            step.setProperty ("octave", 2, nullptr);
            if (s % 8 != 0)
                step.setProperty ("hold", true, nullptr);
        }
    });
    auto& steps = main().laneChips.stepsPanel;
    auto& chord = steps.chordPanel;
    ASSERT_EQ (chord.buildBlocks().size(), 4u);
    engine.state.setProperty ("showChord", 1, nullptr);
    densestate::HostPlayHead head (120.0);
    prepareOnHost (head);
    head.locate (9.0);

    // Step 5 of a page of 16: the block 0..7 of that page plays.
    ASSERT_TRUE (playToMidPage (head, [&] { return chord.playingStep(); }));
    const int from = chord.playingStep();
    const auto& grid = steps.getGrid();
    ASSERT_TRUE (grid.valid && chord.isVisible());
    ASSERT_EQ (grid.firstVisible, from - 5);

    auto* recorder = new RepaintRecorder();
    chord.setCachedComponentImage (recorder);
    const auto reset = [recorder]
    {
        recorder->whole = false;
        recorder->areas.clear();
    };
    const int full = editor->fullGridRepaints, blocks = chord.blockRepaints;
    reset();
    for (const int step : { from + 1, from + 2 })
    {
        playUntil (head, [&] { return chord.playingStep() == step; });
        ASSERT_EQ (chord.playingStep(), step);
        editor->timerCallback();
    }
    EXPECT_EQ (editor->fullGridRepaints, full);
    EXPECT_EQ (chord.blockRepaints, blocks) << "still in the block of steps 0 to 7 of the page";
    EXPECT_FALSE (recorder->whole);
    ASSERT_FALSE (recorder->areas.isEmpty());
    // From 2 px before step 5's column to 4 px past step 7's.
    const auto bounds = recorder->areas.getBounds();
    EXPECT_GE (bounds.getX(), (int) std::floor (grid.gridLeft() + 5.0f * grid.columnWidth - 2.0f));
    EXPECT_LE (bounds.getRight(), (int) std::ceil (grid.gridLeft() + 8.0f * grid.columnWidth + 4.0f));

    // Step 8 starts the next block: the panel is redrawn whole, the rest of the grid is not.
    reset();
    playUntil (head, [&] { return chord.playingStep() == from + 3; });
    ASSERT_EQ (chord.playingStep(), from + 3);
    editor->timerCallback();
    EXPECT_EQ (chord.blockRepaints, blocks + 1);
    EXPECT_TRUE (recorder->whole);
    EXPECT_EQ (editor->fullGridRepaints, full);
    chord.setCachedComponentImage (nullptr);
    processor->setPlayHead (nullptr);
}

// In the rhythm view the deviation rows and the deviation editor repaint the columns around
// their own playing steps.
TEST_F (StepsInEditor, TheRhythmLanePanelsFollowTheirOwnPlayingSteps)
{
    openDense();
    auto& steps = main().laneChips.stepsPanel;
    auto& rows = steps.rhythmDeviationRows;
    auto& deviation = steps.deviationEditor;
    engine.state.setProperty ("showRhythm", 1, nullptr);
    steps.setShowDeviation (true, false);
    densestate::HostPlayHead head (120.0);
    prepareOnHost (head);
    head.locate (9.0);

    ASSERT_TRUE (playToMidPage (head, [&] { return steps.playingStep (128); }));
    const auto& grid = steps.getGrid();
    ASSERT_TRUE (grid.valid);
    ASSERT_TRUE (shownInEditor (deviation) && deviation.getHeight() > 0);
    ASSERT_TRUE (shownInEditor (rows) && rows.getHeight() > 0);
    struct Watched
    {
        juce::Component& panel;
        std::function<int()> playingStep;
        int from = -1;
        RepaintRecorder* recorder = nullptr;
    };
    Watched watched[] { { rows, [&rows] { return rows.playingStep(); } },
                        { deviation, [&deviation] { return deviation.playingStep(); } } };
    for (auto& w : watched)
    {
        w.from = w.playingStep();
        ASSERT_GE (w.from, 0);
        w.recorder = new RepaintRecorder();
        w.panel.setCachedComponentImage (w.recorder);
        w.recorder->whole = false;
        w.recorder->areas.clear();
    }
    const int full = editor->fullGridRepaints;
    const int from = steps.playingStep (128);
    playUntil (head, [&] { return steps.playingStep (128) == from + 1; });
    ASSERT_EQ (steps.playingStep (128), from + 1);
    editor->timerCallback();

    EXPECT_EQ (editor->fullGridRepaints, full);
    for (auto& w : watched)
    {
        SCOPED_TRACE (w.panel.getName());
        EXPECT_FALSE (w.recorder->whole);
        ASSERT_FALSE (w.recorder->areas.isEmpty());
        // The panel's own steps, from 2 px before the old one's column to 4 px past the new one's.
        const int now = w.playingStep();
        ASSERT_EQ (now, w.from + 1);
        const auto bounds = w.recorder->areas.getBounds();
        EXPECT_GE (bounds.getX(), (int) std::floor (grid.gridLeft() + (float) (w.from - grid.firstVisible) * grid.columnWidth - 2.0f));
        EXPECT_LE (bounds.getRight(), (int) std::ceil (grid.gridLeft() + (float) (now + 1 - grid.firstVisible) * grid.columnWidth + 4.0f));
        w.panel.setCachedComponentImage (nullptr);
    }
    processor->setPlayHead (nullptr);
}

// The automation panel's playing step counts the pattern's steps, as the other lane panels' do,
// so that on a later page it names the same step as the grid.
TEST_F (StepsInEditor, TheAutomationPanelPlaysTheGridsStepOnEveryPage)
{
    // Automation lanes that follow the melodic part, the first of them shown.
    openDense ([] (juce::ValueTree& tree) { densestate::addAllParts (tree, 32); });
    auto& steps = main().laneChips.stepsPanel;
    steps.setShowAutomation (true, false);
    steps.setShownAutomationLane (11, false);
    densestate::HostPlayHead head (120.0);
    prepareOnHost (head);
    head.locate (9.0); // step 36 of 128: page 2 of the pages of 16

    ASSERT_TRUE (playToMidPage (head, [&] { return steps.playingStep (128); }));
    const auto& grid = steps.getGrid();
    ASSERT_TRUE (grid.valid);
    ASSERT_GT (grid.firstVisible, 0);
    ASSERT_EQ (steps.automationPanel.shownLane(), 11);
    EXPECT_EQ (steps.automationPanel.playingIndex(), steps.playingStep (grid.stepCount));
    EXPECT_EQ (steps.automationPanel.playingIndex(), grid.firstVisible + 5);
    processor->setPlayHead (nullptr);
}
