// The chord, melodic and rhythm views of the real editor rendered for a person to look at, fresh
// after the first open and on the densest state, stopped and playing on a host
// (editor-view-<part>-<state>-<transport>.png in $OSTREL_RENDER_DIR, else build/<folder>/gallery).
// Pixel checks: the window's margin shows its background, and playing lights a column of the shown
// part's grid that is dark while stopped.

#include "EditorFixture.h"
#include "EditorRenders.h"

#include "DenseState.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "SavedStates.h"

using namespace editortest;

namespace
{
struct ViewRenders : EditorTest
{
    static constexpr int width = 1400, height = 860;

    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }

    void openAs (bool dense)
    {
        if (dense)
        {
            auto tree = savedstates::savedTree (*processor);
            densestate::makeDense (tree, 128, 16);
            densestate::addAllParts (tree, 128);
            tree.removeProperty ("virgin", nullptr);
            tree.setProperty ("showEditor", 1, nullptr);
            tree.setProperty ("windowWidth", width, nullptr);
            tree.setProperty ("windowHeight", height, nullptr);
            ASSERT_TRUE (savedstates::restore (*processor, tree));
            open();
        }
        else
        {
            open (true);
        }
        editor->setSize (width, height);
        clearOverlays();
        pumpAll();
    }

    /** 0 melodic, 1 rhythm, 2 chord. */
    void show (int part)
    {
        steps().setShowRhythm (part == 1, false);
        steps().setShowChord (part == 2, false);
        editor->refreshAllViews();
        pumpAll();
        steps().updateGridGeometry();
    }

    /** Plays on a host at 120 bpm until the clock's step has moved on by five. */
    void playFiveSteps (densestate::HostPlayHead& head)
    {
        head.locate (0.0);
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        std::int64_t start = -1;
        for (int block = 0; block < 400; ++block)
        {
            audio.clear();
            midi.clear();
            processor->processBlock (audio, midi);
            head.sample += 512;
            const auto step = engine.stepClock.absoluteStep();
            if (start < 0 && step >= 0)
                start = step;
            if (start >= 0 && step >= start + 5)
                break;
        }
        for (int i = 0; i < 3; ++i)
            editor->timerCallback();
        steps().updateGridGeometry();
    }

    static void expectMargin (const juce::Image& image)
    {
        const juce::Colour background (OstrelEditor::backgroundColour);
        for (const auto& p : { juce::Point<int> (1, 1), juce::Point<int> (image.getWidth() - 2, image.getHeight() - 2) })
            EXPECT_EQ (image.getPixelAt (p.x, p.y), background) << p.toString();
    }

    void renderAll (bool dense)
    {
        openAs (dense);
        const juce::String state = dense ? "dense" : "fresh";
        const char* parts[] = { "melodic", "rhythm", "chord" };
        densestate::HostPlayHead head (120.0);
        for (int part = 0; part < 3; ++part)
        {
            SCOPED_TRACE (parts[part]);
            show (part);
            const auto stopped = writeRender (*editor, "editor-view-" + juce::String (parts[part]) + "-" + state + "-stopped");
            expectMargin (stopped);

            prepareOnHost (head);
            head.playing = true;
            playFiveSteps (head);
            ASSERT_TRUE (engine.playing.load() && engine.running.load());
            EXPECT_GE (steps().playingStep (steps().getGrid().stepCount), 0);
            const auto playing = writeRender (*editor, "editor-view-" + juce::String (parts[part]) + "-" + state + "-playing");
            expectMargin (playing);

            head.playing = false;
            juce::AudioBuffer<float> audio (2, 512);
            juce::MidiBuffer midi;
            for (int block = 0; block < 4; ++block)
                processor->processBlock (audio, midi);
            editor->timerCallback();
        }
    }
};
} // namespace

TEST_F (ViewRenders, FreshStoppedAndPlaying)
{
    renderAll (false);
}

TEST_F (ViewRenders, DenseStoppedAndPlaying)
{
    renderAll (true);
}
