#include "Gui/Overlays/TutorialOverlay.h"

#include "Style/Menus.h"

namespace Gui
{
void appendTutorialStep (std::vector<TutorialStep>& steps, juce::Component* component, const juce::String& title,
                         const juce::String& body)
{
    if (component == nullptr)
        return;
    TutorialStep step;
    step.target = component;
    step.title = title;
    step.body = body;
    steps.push_back (std::move (step));
}

TutorialOverlay::TutorialOverlay() = default;

TutorialOverlay::~TutorialOverlay() = default;

namespace
{
TutorialHost* hostOf (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* host = dynamic_cast<TutorialHost*> (c))
            return host;
    return nullptr;
}

bool holdsRealItem (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            return true;
    return false;
}
} // namespace

bool addTutorialItem (juce::PopupMenu& menu, juce::Component& component, juce::Point<int> screenPoint)
{
    auto* host = hostOf (&component);
    if (host == nullptr || ! host->hasTutorialStepFor (&component, screenPoint))
        return false;

    if (holdsRealItem (menu))
        menu.addSeparator();

    juce::PopupMenu::Item item ("Explain this");
    item.itemID = explainThisItemId;
    item.image = std::make_unique<ostrel::menu::MenuMark> (ostrel::menu::MenuMark::plain, ostrel::menu::markIds::tutorial);
    item.action = [weak = juce::WeakReference<juce::Component> (&component), screenPoint]
    {
        if (auto* target = weak.get())
            if (auto* found = hostOf (target))
                found->explainComponent (target, screenPoint);
    };
    menu.addItem (std::move (item));
    return true;
}

void tutorialMenuHook (juce::PopupMenu& menu, const juce::PopupMenu::Options& options)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID == explainThisItemId || item.text == "Tutorial" || item.text == "Explain this")
            return;
    }

    const auto point = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    auto* component = options.getTargetComponent();
    if (component == nullptr)
        component = juce::Desktop::getInstance().findComponentAt (point);
    if (component != nullptr)
        addTutorialItem (menu, *component, point);
}
} // namespace Gui
