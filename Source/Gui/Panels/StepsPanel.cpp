#include "Gui/Panels/StepsPanel.h"


namespace Gui
{
StepsPanel::StepsPanel (OstrelEngine& e) : engine (e)
{
    addChildComponent (automationControls);
}

double StepsPanel::cellMetrics (double*, double*, double*) const
{
    return 0.0;
}

void StepsPanel::paint (juce::Graphics&)
{
    // No steps yet: the editor's background shows through.
}
} // namespace Gui
