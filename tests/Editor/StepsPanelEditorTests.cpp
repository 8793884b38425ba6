// The steps panel inside the real editor at 1140 by 520, fresh and on the dense state, rendered for
// a person to look at (build/<folder>/gallery/editor-steps-*.png), with pixel checks on the page
// LEDs and the lane chips, and the page LEDs' and pads' ties to the editor.

#include "EditorFixture.h"

#include "DenseState.h"
#include "Gui/GallerySupport.h"
#include "SavedStates.h"

#include <functional>

using namespace editortest;

namespace
{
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

    void openDense()
    {
        auto tree = savedstates::savedTree (*processor);
        densestate::makeDense (tree, 128, 16);
        tree.removeProperty ("virgin", nullptr);
        tree.setProperty ("showEditor", 1, nullptr);
        tree.setProperty ("windowWidth", 1140, nullptr);
        tree.setProperty ("windowHeight", 520, nullptr);
        ASSERT_TRUE (savedstates::restore (*processor, tree));
        engine.globalSettings.getUserSettings()->setValue ("view/pageSteps", 16);
        open();
        // These tests read the grid's pixels: no sound status sentence may lie over them.
        editor->receivingVeil.reset();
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

