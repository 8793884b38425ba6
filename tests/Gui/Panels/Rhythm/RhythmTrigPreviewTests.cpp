// The rhythm voices' trig preview while a host's transport plays the instance: which hits fail
// their condition in the pass playing, as the engine evaluates it and as the rhythm panel paints
// and describes it; cleared once the transport stops.

#include "Editor/EditorFixture.h"

#include "DenseState.h"
#include "Gui/GallerySupport.h"
#include "Gui/Panels/Rhythm/RhythmPanel.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Sequencer/LaneFiring.h"
#include "Service/State/RhythmTree.h"

using namespace editortest;

namespace
{
constexpr int previewVoice = 0;
constexpr int block = 512;

struct RhythmTrigPreview : EditorTest
{
    densestate::HostPlayHead head { 120.0 };
    juce::AudioBuffer<float> buffer { 2, block };
    juce::MidiBuffer midi;

    ~RhythmTrigPreview() override { processor->setPlayHead (nullptr); }

    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }
    Gui::RhythmPanel& panel() { return steps().rhythmPanel; }

    /** The rhythm view of a 16-step rhythm whose voice 0 holds only these hits: step 2 "not 1ST",
        step 3 "1ST", step 5 the inverted ratio 1:2 and step 7 without a condition. */
    void openWithConditions()
    {
        open();
        steps().setShowRhythm (true, false);
        editor->setSize (1140, 520);
        steps().setCurrentRhythmVoice (previewVoice);
        engine.beginRhythmLengthEdit();
        engine.setRhythmLength (16);
        engine.endRhythmLengthEdit();
        auto rhythm = engine.ensureRhythmVoices();
        for (int s = 0; s < 16; ++s)
        {
            RhythmTree::setStepTrig (rhythm, previewVoice, s, s == 2 || s == 3 || s == 5 || s == 7, nullptr);
            RhythmTree::setStepAccent (rhythm, previewVoice, s, false, nullptr);
        }
        engine.connectRhythm();
        ASSERT_TRUE (engine.setRhythmStepCondition (previewVoice, 2, 100, 8, 1, 1, false));
        ASSERT_TRUE (engine.setRhythmStepCondition (previewVoice, 3, 100, 7, 1, 1, false));
        ASSERT_TRUE (engine.setRhythmStepCondition (previewVoice, 5, 100, 0, 1, 2, true));
        engine.publishEngineSnapshot_ (false);
        pumpAll();
        const auto* snapshot = engine.messageThreadLaneContext_().snapshot;
        ASSERT_NE (snapshot, nullptr);
        ASSERT_EQ (ostrel::rhythmVoiceLength (*snapshot, previewVoice), 16);
        ASSERT_EQ (snapshot->voices[(size_t) previewVoice].steps[2].cnd, 8);

        processor->setRateAndBufferSizeDetails (48000.0, block);
        processor->prepareToPlay (48000.0, block);
        processor->setPlayHead (&head);
    }

    /** Blocks of the host playing from quarter note 0 until the rhythm clock reaches the step. */
    bool playUntil (std::int64_t step)
    {
        head.playing = true;
        for (int i = 0; i < 1000 && engine.stepClock.rhythmAbsoluteStep() < step; ++i)
            processBlock();
        return engine.stepClock.rhythmAbsoluteStep() == step;
    }

    /** One block of the host stopped. */
    void stop()
    {
        head.playing = false;
        processBlock();
    }

    void processBlock()
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        midi.clear();
        head.sample += block;
    }

    std::array<int, 8> previewBytes() const
    {
        std::array<int, 8> bytes {};
        for (int s = 0; s < 8; ++s)
            bytes[(size_t) s] = engine.trigConditions.voices[(size_t) previewVoice].preview.isSet (s) ? 1 : 0;
        return bytes;
    }

    /** The hover text's first line over the step's cell, after a paint of the editor. */
    juce::String hoverLine (int step)
    {
        gallery::renderComponent (*editor, 1.0f);
        const auto layout = panel().rowLayout();
        const int n = (int) layout.voices.size();
        float y = -1.0f;
        for (int i = 0; i < n; ++i)
            if (layout.voices[(size_t) i] == previewVoice)
                y = layout.top + ((float) (n - 1 - i) + 0.5f) * layout.rowHeight - (float) panel().getY();
        const auto& grid = steps().getGrid();
        const auto info = panel().hoverInfo ({ (int) (panel().gridLeft() + ((float) step + 0.5f) * grid.columnWidth), (int) y });
        return info.holds.isEmpty() ? juce::String() : info.holds[0];
    }
};
} // namespace

// The voice is 16 steps long: step 4 lies in its pass 0 and step 20 in pass 1. "not 1ST" fails in
// pass 0, "1ST" in every other; the inverted 1:2 ratio plays in odd passes only; a step without a
// condition always plays.
TEST_F (RhythmTrigPreview, TheEngineMarksTheStepsThatFailInThePassPlaying)
{
    openWithConditions();

    ASSERT_TRUE (playUntil (4));
    ASSERT_TRUE (engine.running.load() && engine.playing.load());
    engine.refreshRhythmTrigPreview (previewVoice, 16, -1);
    EXPECT_EQ (previewBytes(), (std::array<int, 8> { 0, 0, 1, 0, 0, 1, 0, 0 }));

    ASSERT_TRUE (playUntil (20));
    engine.refreshRhythmTrigPreview (previewVoice, 16, -1);
    EXPECT_EQ (previewBytes(), (std::array<int, 8> { 0, 0, 0, 1, 0, 0, 0, 0 }));

    stop();
    ASSERT_FALSE (engine.running.load());
    engine.refreshRhythmTrigPreview (previewVoice, 16, -1);
    EXPECT_EQ (previewBytes(), (std::array<int, 8> {}));
}

// Step 2 "FILL" plays only while Fill is on and step 3 "not FILL" only while it is off; step 7,
// without a condition, always plays. The preview reads the engine's Fill switch as playback does:
// the marks follow the switch in the same pass, and agree with the table the audio thread wrote.
TEST_F (RhythmTrigPreview, ThePreviewFollowsTheFillSwitchAsPlaybackDoes)
{
    openWithConditions();
    ASSERT_TRUE (engine.setRhythmStepCondition (previewVoice, 2, 100, 1, 1, 1, false));
    ASSERT_TRUE (engine.setRhythmStepCondition (previewVoice, 3, 100, 2, 1, 1, false));
    ASSERT_TRUE (engine.setRhythmStepCondition (previewVoice, 5, 100, 0, 1, 1, false));
    engine.publishEngineSnapshot_ (false);
    pumpAll();

    const auto playbackBytes = [this]
    {
        std::array<int, 8> bytes {};
        for (int s = 0; s < 8; ++s)
            bytes[(size_t) s] = engine.trigConditions.voices[(size_t) previewVoice].playback.isSet (s) ? 1 : 0;
        return bytes;
    };

    const struct
    {
        bool fill;
        std::int64_t step;
        std::array<int, 8> skipped;
    } cases[] = {
        { false, 4, { 0, 0, 1, 0, 0, 0, 0, 0 } },
        { true, 6, { 0, 0, 0, 1, 0, 0, 0, 0 } },
        { false, 8, { 0, 0, 1, 0, 0, 0, 0, 0 } },
        // The next pass of the voice, with Fill on again.
        { true, 20, { 0, 0, 0, 1, 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        engine.trigConditions.fill.store (c.fill);
        ASSERT_TRUE (playUntil (c.step)) << c.step;
        engine.refreshRhythmTrigPreview (previewVoice, 16, -1);
        EXPECT_EQ (previewBytes(), c.skipped) << "Fill " << (c.fill ? "on" : "off") << " at step " << c.step;
        EXPECT_EQ (playbackBytes(), c.skipped) << "Fill " << (c.fill ? "on" : "off") << " at step " << c.step;
    }
    engine.trigConditions.fill.store (false);
}

TEST_F (RhythmTrigPreview, ThePanelsPaintFillsThePreviewThatItsHoverTextReads)
{
    openWithConditions();
    ASSERT_TRUE (playUntil (4));
    auto& own = engine.trigConditions.voices[(size_t) previewVoice];
    own.preview.clear();

    EXPECT_EQ (hoverLine (2), "hit  placed  skipped this loop  [!1ST]");
    EXPECT_EQ (previewBytes(), (std::array<int, 8> { 0, 0, 1, 0, 0, 1, 0, 0 })) << "the paint filled it";
    EXPECT_FALSE (hoverLine (3).contains ("skipped")) << hoverLine (3);
    EXPECT_TRUE (hoverLine (5).contains ("placed  skipped this loop")) << hoverLine (5);
    EXPECT_EQ (hoverLine (7), "hit  placed");

    // A render for a person to look at: steps 2 and 5 grey, 3 and 7 in the voice's colour.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {});
    if (folder.isNotEmpty())
    {
        // Also taller, where the rows have room for the condition badges.
        for (const int height : { 520, 1000 })
        {
            editor->setSize (1140, height);
            pumpAll();
            const auto image = gallery::renderComponent (*editor, 1.0f);
            auto file = juce::File (folder).getChildFile ("rhythm-trig-preview-playing-" + juce::String (height) + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        editor->setSize (1140, 520);
        pumpAll();
    }

    ASSERT_TRUE (playUntil (20));
    EXPECT_FALSE (hoverLine (2).contains ("skipped")) << hoverLine (2);
    EXPECT_TRUE (hoverLine (3).contains ("placed  skipped this loop")) << hoverLine (3);

    stop();
    EXPECT_FALSE (hoverLine (3).contains ("skipped")) << hoverLine (3);
    EXPECT_EQ (previewBytes(), (std::array<int, 8> {})) << "the stopped paint cleared it";
}
