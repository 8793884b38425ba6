#include "Gui/AlertWindow.h"

namespace ostrel
{
namespace
{
constexpr const char* accessibleName = "Alert Dialog:";

void giveButtonColours (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (AlertWindow::buttonArgb));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (AlertWindow::buttonTextArgb));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (AlertWindow::buttonTextArgb));
}
} // namespace

AlertWindow::AlertWindow (const juce::String& title,
                          const juce::String& message,
                          juce::MessageBoxIconType iconType,
                          juce::Component* associatedComponentToUse)
    : juce::AlertWindow (title, message, iconType, associatedComponentToUse),
      associatedComponent (associatedComponentToUse)
{
    if (associatedComponent != nullptr)
    {
        // Shown inside the plug-in's window: a desktop window would float above every host
        // window and outlive the editor's position.
        removeFromDesktop();
        associatedComponent->addChildComponent (this);
        setDropShadowEnabled (false);
    }

    setOpaque (false);
    setTitle (accessibleName);
    setDescription (accessibleName);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (backgroundArgb));
    setColour (juce::AlertWindow::textColourId, juce::Colour (textArgb));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (outlineArgb));
}

AlertWindow::~AlertWindow()
{
    // Detached without a new layout: the associated component may already be gone.
    if (spacer != nullptr)
        removeChildComponent (spacer.get());

    spacer.reset();
}

void AlertWindow::removeSpacer()
{
    if (spacer == nullptr)
        return;

    for (int i = getNumCustomComponents(); --i >= 0;)
        if (getCustomComponent (i) == spacer.get())
            removeCustomComponent (i);

    spacer.reset();
}

void AlertWindow::addSpacer (int height)
{
    removeSpacer();

    spacer = std::make_unique<Spacer>();
    spacer->setSize (1, juce::jmax (0, height));
    addCustomComponent (spacer.get());
}

juce::TextButton* AlertWindow::findButton (const juce::String& name) const
{
    // juce::AlertWindow's layout brings its buttons to the front in the order they were added,
    // so among the children they stand in that order.
    for (auto* child : getChildren())
    {
        auto* button = dynamic_cast<juce::TextButton*> (child);

        if (button == nullptr || button->getButtonText() != name)
            continue;

        bool isCustom = false;

        for (int c = 0; c < getNumCustomComponents(); ++c)
            isCustom = isCustom || getCustomComponent (c) == child;

        if (! isCustom)
            return button;
    }

    return nullptr;
}

void AlertWindow::addDefaultButton (const juce::String& name, int returnValue, const juce::KeyPress& shortcutKey)
{
    addButton (name, returnValue, shortcutKey, juce::KeyPress());

    if (auto* button = findButton (name))
        giveButtonColours (*button);
}

void AlertWindow::addOkCancelButtons()
{
    addDefaultButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    addDefaultButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
}

void AlertWindow::parentHierarchyChanged()
{
    juce::AlertWindow::parentHierarchyChanged();

    // The associated component is being deleted (or has dropped the alert). The modal
    // machinery cancels the alert then but leaves its deletion to the parent, which never
    // owned it, so the alert deletes itself once the current message is done.
    if (associatedComponent != nullptr && getParentComponent() == nullptr && ! isOnDesktop())
    {
        juce::MessageManager::callAsync ([alert = juce::Component::SafePointer<juce::Component> (this)]
                                         {
                                             delete alert.getComponent();
                                         });
    }
}
} // namespace ostrel
