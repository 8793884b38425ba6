#include "Gui/Panels/LaneParamsIoPanel.h"

#include "Ostrel.h"

LaneParamsIoPanel::LaneParamsIoPanel (OstrelEngine& e, ostrel::SliderLookAndFeel_V4&) : engine (e) {}

void LaneParamsIoPanel::paint (juce::Graphics& g)
{
    g.fillAll (ostrel::palette::dockBackground);
}

void LaneParamsIoPanel::refreshFromState() {}

void LaneParamsIoPanel::resized() {}
