#include "Gui/Panels/FlowStrip.h"

namespace Gui
{
FlowStrip::FlowStrip (OstrelEngine& engineToShow) : engine (engineToShow) {}

FlowStrip::~FlowStrip() = default;

void FlowStrip::refresh() {}

int FlowStrip::contentWidth() const
{
    return 0;
}

bool FlowStrip::cellAt (juce::Point<int>, Row&, Stage&) const
{
    return false;
}
} // namespace Gui
