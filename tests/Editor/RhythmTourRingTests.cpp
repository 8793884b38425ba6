// The rhythm chapter's five sub-steps ring the current voice's die, arrow, mutate icon, speaker
// and row of hits where the rhythm panel draws them: the ring, in the overlay, is the current
// voice's row band (given in the steps panel's coordinates, the steps' target) grown by 4 pixels.

#include "EditorFixture.h"

#include "Gui/GallerySupport.h"
#include "Gui/Overlays/TutorialOverlay.h"
#include "Service/State/RhythmTree.h"

using namespace editortest;

namespace
{
struct RhythmTourRings : EditorTest
{
    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }
};
} // namespace

TEST_F (RhythmTourRings, EachSubStepRingsItsPartOfTheCurrentVoicesRow)
{
    open (true);
    editor->setSize (1140, 700);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpAll();

    auto plan = editor->buildTutorialPlan();
    int chapter = -1;
    for (int i = 0; i < (int) plan.steps.size(); ++i)
        if (plan.steps[(size_t) i].chapterId == "the-rhythm-sequencer")
            chapter = i;
    ASSERT_GE (chapter, 0);
    ASSERT_EQ (plan.steps[(size_t) chapter].subSteps.size(), 5u);

    auto& overlay = editor->tutorialOverlay;
    auto& rhythm = steps().rhythmPanel;
    for (int sub = 0; sub < 5; ++sub)
    {
        SCOPED_TRACE (sub);
        steps().setCurrentRhythmVoice (0);
        editor->launchTutorial (editor->buildTutorialPlan(), { chapter, sub });
        pumpAll();
        overlay.tick();
        overlay.repaint();
        const auto image = gallery::renderComponent (*editor, 1.0f);
        const auto folder = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {});
        if (folder.isNotEmpty())
        {
            const auto file = juce::File (folder).getChildFile ("tour-rhythm-" + juce::String (sub + 1) + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }

        ASSERT_TRUE (rhythm.isShowing());
        const auto band = rhythm.band();
        ASSERT_TRUE (band.valid);
        // The current voice's row, in the steps panel, then in the overlay.
        const auto found = std::find (band.voices.begin(), band.voices.end(), 0);
        const int k = found != band.voices.end() ? (int) (found - band.voices.begin()) : 0;
        const float rowTop = band.top + (float) (band.rows - 1 - k) * band.rowHeight;
        const auto rowInOverlay = overlay.getLocalArea (&steps(), juce::Rectangle<float> (0.0f, rowTop, 10.0f, band.rowHeight).toNearestInt());
        EXPECT_FALSE (overlay.ringBounds.isEmpty());
        if (sub > 0)
        {
            EXPECT_EQ (overlay.ringBounds.getY(), rowInOverlay.getY() - 4);
            EXPECT_EQ (overlay.ringBounds.getHeight(), rowInOverlay.getHeight() + 8);
        }
        overlay.finish();
        pumpAll();
    }
    editor->removeFromDesktop();
}
