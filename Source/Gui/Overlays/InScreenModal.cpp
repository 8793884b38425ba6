#include "Gui/Overlays/InScreenModal.h"

#include "Gui/AlertWindow.h"
#include "Platform/KeyboardFocus.h"

#include "Ostrel.h"

namespace Gui
{
InScreenModal::InScreenModal (juce::Component* contentToOwn, int width, int height)
    : content (contentToOwn), contentWidth (width), contentHeight (height)
{
    setOpaque (false);
    setWantsKeyboardFocus (true);
}

InScreenModal::~InScreenModal() = default;

void InScreenModal::show (juce::Component& parent, juce::Component* content, int width, int height)
{
    auto* layer = new InScreenModal (content, width, height);

    if (content != nullptr)
        layer->addAndMakeVisible (content);

    parent.addAndMakeVisible (layer);
    layer->setBounds (0, 0, parent.getWidth(), parent.getHeight());
    layer->toFront (true);
    layer->grabKeyboardFocus();
    layer->enterModalState (true, nullptr, true);

    // A dialog that asks for text takes the typing at once; Escape in its field still cancels.
    if (auto* field = ostrel::AlertWindow::firstTextField (content))
    {
        if (! field->onEscapeKey)
            field->onEscapeKey = [safe = juce::Component::SafePointer<InScreenModal> (layer)]
            {
                if (safe != nullptr)
                    safe->dismiss();
            };
        // The window asks for the keys first: JUCE gives a field the focus only in a window that
        // holds them, and a host's window or an embedded one may hold them now.
        if (auto* peer = layer->getPeer())
            ostrel::platform::takeKeyboardFocus (*peer);
        field->grabKeyboardFocus();
    }
}


void InScreenModal::dismiss()
{
    if (juce::Component::getCurrentlyModalComponent() == this)
        exitModalState (0); // the modal manager deletes the layer, and the content with it
    else
        setVisible (false);
}

InScreenModal* InScreenModal::findFor (juce::Component* component)
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* layer = dynamic_cast<InScreenModal*> (c))
            return layer;
    return nullptr;
}

void InScreenModal::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        return;
    dismiss();
}

void InScreenModal::paint (juce::Graphics& g)
{
    g.setColour (ostrel::palette::black.withAlpha (dimAlpha));
    g.fillRect (getLocalBounds());
}

void InScreenModal::paintOverChildren (juce::Graphics& g)
{
    if (content == nullptr)
        return;
    g.setColour (ostrel::palette::white);
    g.drawRect (content->getBounds().toFloat(), 1.0f);
}

bool InScreenModal::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown()
        && ! mods.isAltDown() && ! mods.isCommandDown())
    {
        dismiss();
        return true;
    }

    // A key reaches the layer itself when no control of the dialog holds the focus. That happens
    // when the window hears only after the dialog is up that it holds the keys again (a menu's
    // window had them): JUCE then hands the focus back to the control that held it before, which
    // the dialog blocks, and the keys typed meanwhile arrive here. A dialog that asks for text
    // takes them.
    if (auto* field = ostrel::AlertWindow::firstTextField (content.get()); field != nullptr && ! field->hasKeyboardFocus (false))
    {
        field->grabKeyboardFocus();
        return field->keyPressed (key);
    }
    return false;
}

void InScreenModal::resized()
{
    if (content != nullptr)
        content->setBounds ((getWidth() - contentWidth) / 2, (getHeight() - contentHeight) / 2, contentWidth,
                            contentHeight);
}

void InScreenModal::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
}
} // namespace Gui
