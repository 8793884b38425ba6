#include "Gui/Panels/MainPanel.h"

#include "Gui/Panels/RightDockPanel.h"
#include "Ostrel.h"

MainPanel::MainPanel (OstrelEngine& e, ostrel::SliderLookAndFeel_V4& sliderLook)
    : engine (e), deviceControls (e, sliderLook), laneChips (e), laneParams (e, sliderLook)
{
    addAndMakeVisible (deviceControls);
    addAndMakeVisible (laneChips);
    addAndMakeVisible (laneParams);
    deviceControls.setAutomationConfig (&laneChips.stepsPanel.getAutomationControls());
    deviceControls.adoptControls();
    deviceControls.resized();
}

MainPanel::~MainPanel() = default;

bool MainPanel::adoptMetrics (CellMetrics& held, const CellMetrics& fresh)
{
    const bool moved = std::abs (held.cellSize - fresh.cellSize) > metricsTolerance
                       || std::abs (held.margin - fresh.margin) > metricsTolerance
                       || std::abs (held.rowHeight - fresh.rowHeight) > metricsTolerance;
    if (moved)
        held = fresh;
    return moved;
}

void MainPanel::resized()
{
    bool columnsVisible = (int) engine.state.getProperty ("showEditor", 0) != 0;
    if (auto* dock = findParentComponentOfClass<RightDockPanel>())
        columnsVisible = columnsVisible && ! dock->mainColumnsHidden;
    deviceControls.setVisible (columnsVisible);
    laneParams.setVisible (columnsVisible);

    juce::FlexBox row;
    row.flexDirection = juce::FlexBox::Direction::row;
    row.flexWrap = juce::FlexBox::Wrap::noWrap;
    if (columnsVisible)
        row.items.add (juce::FlexItem (deviceControls).withWidth ((float) leftColumnWidth));
    row.items.add (juce::FlexItem (laneChips).withFlex (1.0f));
    if (columnsVisible)
        row.items.add (juce::FlexItem (laneParams).withWidth ((float) rightColumnWidth));
    row.performLayout (getLocalBounds());

    laneChips.resized();
    CellMetrics fresh;
    fresh.cellSize = laneChips.stepsPanel.cellMetrics (&fresh.margin, nullptr, &fresh.rowHeight);
    adoptMetrics (deviceControls.metrics, fresh);
    adoptMetrics (laneParams.metrics, fresh);
    // The lane parameter rows stand at the height of the grid's lane rows.
    const double laneRow = laneChips.stepsPanel.laneRowHeight (nullptr, nullptr, nullptr);
    if (std::abs (laneRow - laneParams.laneRowHeight) > metricsTolerance)
        laneParams.laneRowHeight = laneRow;
    deviceControls.resized();
    laneParams.resized();
}
