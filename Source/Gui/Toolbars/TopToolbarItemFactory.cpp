#include "Gui/Toolbars/TopToolbarItemFactory.h"

namespace Gui
{
TopToolbarItemFactory::TopToolbarItemFactory (OstrelEngine& engineToUse, juce::Component* owner)
    : engine (engineToUse), editor (owner)
{
}

TopToolbarItemFactory::~TopToolbarItemFactory() = default;

void TopToolbarItemFactory::getAllToolbarItemIds (juce::Array<int>&) {}

void TopToolbarItemFactory::getDefaultItemSet (juce::Array<int>&) {}

juce::ToolbarItemComponent* TopToolbarItemFactory::createItem (int)
{
    return nullptr;
}

void TopToolbarItemFactory::refreshTransportTexts() {}

void TopToolbarItemFactory::showSavePresetDialog() {}

void TopToolbarItemFactory::forgetItems()
{
    logoButton = nullptr;
    presetList = nullptr;
    newButton = copyButton = undoButton = redoButton = nullptr;
    bondChip = directorSwitch = fillSwitch = demoSwitch = transportSpacer = nullptr;
    syncChip = nullptr;
    playButton = stopButton = nextButton = previousButton = menuButton = nullptr;
    timeSignatureItem = nullptr;
    viewModeItem = nullptr;
    viewLanesItem = nullptr;
}
} // namespace Gui
