// The steps panel's ties to the editor: what the page LEDs' clicks do, the variants panel's change
// messages, and the part of each refresh tick that serves the step grid (the view flags the panels
// raise, the page LEDs, the playhead and the variant marks).

#include "OstrelEditor.h"

void OstrelEditor::wireStepsPanel()
{
    auto& main = rightDock.mainPanel;
    auto& steps = main.laneChips.stepsPanel;
    auto& leds = main.laneParams.pageLeds;

    leds.onPageClick = [&steps] (int page) { steps.setShownPage (page); };
    leds.onPageShiftClick = [&steps] (int page)
    {
        if (page >= 0)
            steps.setPatternSteps ((page + 1) * Gui::StepsPanel::pageSizeFor (steps.pageSizeSetting));
    };
    leds.onPageMenu = [&steps] (int page)
    { steps.showPagerMenu (juce::Desktop::getMousePosition(), page); };

    main.laneParams.variantsPanel.addChangeListener (this);
}

void OstrelEditor::unwireStepsPanel()
{
    rightDock.mainPanel.laneParams.variantsPanel.removeChangeListener (this);
}

void OstrelEditor::feedPageLeds()
{
    auto& main = rightDock.mainPanel;
    auto& steps = main.laneChips.stepsPanel;
    const auto& grid = steps.getGrid();
    const int playing = steps.playingStep (grid.valid ? grid.stepCount : 0);

    auto& leds = main.laneParams.pageLeds;
    const int rowsBefore = (leds.ledCount + std::min (std::max (leds.ledCount, 1), 4) - 1)
                           / std::min (std::max (leds.ledCount, 1), 4);
    const auto feed = Gui::PageLeds::feedFor (grid.valid, grid.pageCount, grid.shownPage, playing,
                                              steps.pageSizeSetting, juce::Time::getMillisecondCounter());
    if (leds.feed (feed))
    {
        const int columns = std::min (std::max (leds.ledCount, 1), 4);
        if (std::max (1, (leds.ledCount + columns - 1) / columns) != std::max (1, rowsBefore))
            main.laneParams.resized();
    }
}
