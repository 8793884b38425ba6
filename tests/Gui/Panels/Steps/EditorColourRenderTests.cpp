// The real editor at 1140 by 520, fresh and on the densest state, in the melodic and rhythm
// views, written to $OSTREL_RENDER_DIR (else the gallery folder) for a person to look at the
// steps panel's colours; each render checks that the steps panel's children stay inside it and
// that every melodic LED row paints its bodies. And the lane-name column that a narrow window
// drops.

#include "Editor/EditorFixture.h"

#include "DenseState.h"
#include "Gui/GallerySupport.h"
#include "Gui/Panels/Steps/LaneChipStrip.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "SavedStates.h"

using namespace editortest;

namespace
{
struct StepsPanelEditorRender : EditorTest
{
    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }

    juce::Image renderTo (const juce::String& name)
    {
        editor->setSize (1140, 520);
        pumpAll();
        const auto image = gallery::renderComponent (*editor, 1.0f);
        gallery::writeRender (image, name);

        auto& s = steps();
        EXPECT_TRUE (s.getGrid().valid) << name;
        for (auto* child : s.getChildren())
            EXPECT_TRUE (s.getLocalBounds().contains (child->getBounds()) || child->getBounds().isEmpty())
                << name << ": " << child->getName() << " " << child->getBounds().toString();
        return image;
    }

    void makeDense()
    {
        auto tree = savedstates::savedTree (*processor);
        densestate::makeDense (tree, 128, 16);
        ASSERT_TRUE (savedstates::restore (*processor, tree));
    }
};

TEST_F (StepsPanelEditorRender, MelodicAndRhythmViewsFreshAndDense)
{
    // The steps panel's setter writes the view and the state; one refresh tick brings the
    // toolbars in step.
    const auto showRhythm = [this]
    {
        steps().setShowRhythm (true, false);
        editor->timerCallback();
        pumpAll();
    };
    open (true);
    renderTo ("steps-colours-melodic-fresh");
    showRhythm();
    renderTo ("steps-colours-rhythm-fresh");
    editor.reset();
    pumpAll();

    makeDense();
    for (auto* view : { "showRhythm", "showChord" })
        engine.state.setProperty (view, 0, nullptr);
    engine.state.setProperty ("showAspects", 2, nullptr);
    open();
    const auto melodic = renderTo ("steps-colours-melodic-dense");

    // Every lit LED body inside the rows reads as one of its lane's grading colours mixed with the
    // gloss, so the body's centre is never the plain ground: sample each row's first column.
    auto& leds = steps().deviationLeds;
    ASSERT_TRUE (leds.isVisible());
    const auto& grid = steps().getGrid();
    const int rows = engine.visibleMelodicDeviationLanes().size();
    ASSERT_GT (rows, 0);
    const float pitch = grid.rowHeight * grid.laneRowScale;
    for (int row = 0; row < rows; ++row)
    {
        const auto centre = editor->getLocalPoint (&leds, juce::Point<float> (grid.gridLeft() + grid.columnWidth * 0.5f,
                                                                             grid.topMargin + pitch * ((float) row + 0.5f)));
        EXPECT_NE (melodic.getPixelAt ((int) centre.x, (int) centre.y).getARGB(), 0xff1b1b1bu) << "row " << row;
    }

    showRhythm();
    renderTo ("steps-colours-rhythm-dense");
}

TEST_F (StepsPanelEditorRender, ANarrowWindowDropsTheLaneNameColumn)
{
    open();
    editor->setSize (1400, 520);
    pumpAll();
    EXPECT_FALSE (steps().isGutterSuppressed());
    EXPECT_GT (steps().getGrid().gutterWidth, 0.0f);

    // Too narrow for the lane names once the side panels and the editor column have gone.
    editor->setSize (300, 520);
    pumpAll();
    EXPECT_TRUE (steps().isGutterSuppressed());
    EXPECT_EQ (steps().labelColumnWidth(), 0.0f);
    EXPECT_EQ (steps().getGrid().gutterWidth, 0.0f);

    editor->setSize (1400, 520);
    pumpAll();
    EXPECT_FALSE (steps().isGutterSuppressed());
    EXPECT_GT (steps().getGrid().gutterWidth, 0.0f);
}
} // namespace
