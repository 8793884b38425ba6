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
} // namespace Gui
