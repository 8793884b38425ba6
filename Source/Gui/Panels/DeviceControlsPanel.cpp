#include "Gui/Panels/DeviceControlsPanel.h"

#include "Ostrel.h"
#include "Gui/Panels/StepsPanel.h"

DeviceControlsPanel::DeviceControlsPanel (OstrelEngine& e, ostrel::SliderLookAndFeel_V4&) : engine (e) {}

void DeviceControlsPanel::setAutomationConfig (Gui::AutomationControlsPanel* panel)
{
    automationConfig = panel;
}

void DeviceControlsPanel::adoptControls() {}

void DeviceControlsPanel::paint (juce::Graphics& g)
{
    g.fillAll (ostrel::palette::dockBackground);
}

void DeviceControlsPanel::refreshFromState() {}

void DeviceControlsPanel::resized() {}
