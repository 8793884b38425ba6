#include "Gui/Toolbars/BottomToolbarItemFactory.h"

namespace Gui
{
BottomToolbarItemFactory::BottomToolbarItemFactory (OstrelEngine& engineToUse, juce::Component* owner)
    : engine (engineToUse), editor (owner)
{
}

BottomToolbarItemFactory::~BottomToolbarItemFactory() = default;

void BottomToolbarItemFactory::getAllToolbarItemIds (juce::Array<int>&) {}

void BottomToolbarItemFactory::getDefaultItemSet (juce::Array<int>&) {}

juce::ToolbarItemComponent* BottomToolbarItemFactory::createItem (int)
{
    return nullptr;
}

void BottomToolbarItemFactory::refreshDie() {}

void BottomToolbarItemFactory::refreshStepsSlider() {}

void BottomToolbarItemFactory::throwDie (int) {}
} // namespace Gui
