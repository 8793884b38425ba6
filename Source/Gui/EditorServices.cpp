#include "Gui/EditorServices.h"

namespace Gui
{
EditorServices* EditorServices::of (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (auto* services = dynamic_cast<EditorServices*> (const_cast<juce::Component*> (c)))
            return services;
    return nullptr;
}

bool EditorServices::isOnScreen (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;
        if (auto* services = dynamic_cast<EditorServices*> (const_cast<juce::Component*> (c)))
            return services->windowOnScreen();
    }
    return component.isShowing();
}
} // namespace Gui
