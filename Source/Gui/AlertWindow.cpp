#include "Gui/AlertWindow.h"

#include "Style/TextFitting.h"
#include "Style/TextMeasure.h"

#include <cmath>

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

        if (iconType != juce::MessageBoxIconType::NoIcon)
            fitMessageBesideIcon (message);
    }

    setOpaque (false);
    setTitle (accessibleName);
    setDescription (accessibleName);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (backgroundArgb));
    setColour (juce::AlertWindow::textColourId, juce::Colour (textArgb));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (outlineArgb));
}

void AlertWindow::fitMessageBesideIcon (const juce::String& message)
{
    // juce::AlertWindow lays the text out as wide as 70 % of the parent, then adds the icon's
    // 80 pixels and its margins to the width and cuts the sum back to 70 %: a long message beside
    // an icon ran past the alert's right edge. The text is laid out here as the base class does
    // it (same fonts, widths and balancing), and only when it would not fit beside the icon is
    // the message broken into lines that do.
    constexpr int iconSpace = 80, margins = 4 * 10, slack = 2;
    const int widest = (int) ((float) getParentWidth() * 0.7f);
    const auto room = (float) (widest - iconSpace - margins - slack);
    if (room <= 0.0f)
        return;

    auto& look = getLookAndFeel();
    const auto font = look.getAlertWindowMessageFont();
    const auto textWidth = juce::jmax (font.getStringWidth (message), font.getStringWidth (getName()));
    const auto sw = (int) std::sqrt (font.getHeight() * (float) textWidth);
    const auto layoutWidth = (float) juce::jmin (300 + sw * 2, widest);

    juce::AttributedString shown;
    shown.append (getName(), look.getAlertWindowTitleFont());
    if (message.isNotEmpty())
        shown.append ("\n\n" + message, font);
    shown.setJustification (juce::Justification::topLeft);
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (shown, layoutWidth);
    if (layout.getWidth() <= room)
        return;

    // The base class balances its last two lines by narrowing the layout, at most to half its
    // width: lines no wider than that half are never broken again.
    const auto wrapped = ostrel::wrappedToWidth (message, font, juce::jmin (room, layoutWidth / 2.0f - 10.0f));
    if (wrapped != message)
        setMessage (wrapped);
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

juce::TextEditor* AlertWindow::firstTextField (juce::Component* within)
{
    if (within == nullptr || ! within->isVisible())
        return nullptr;
    if (auto* field = dynamic_cast<juce::TextEditor*> (within); field != nullptr && ! field->isReadOnly() && field->isEnabled())
        return field;
    for (auto* child : within->getChildren())
        if (auto* field = firstTextField (child))
            return field;
    return nullptr;
}

std::unique_ptr<juce::ComponentTraverser> AlertWindow::createKeyboardFocusTraverser()
{
    struct FieldFirst : juce::KeyboardFocusTraverser
    {
        juce::Component* getDefaultComponent (juce::Component* parent) override
        {
            if (auto* field = firstTextField (parent))
                return field;
            return juce::KeyboardFocusTraverser::getDefaultComponent (parent);
        }
    };
    return std::make_unique<FieldFirst>();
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
