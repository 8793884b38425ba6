#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ostrel
{
/** The program's dialog: a juce::AlertWindow shown inside the plug-in's window rather than
    on the desktop, in the program's colours.

    The caller adds its buttons, then shows it with
    enterModalState (true, juce::ModalCallbackFunction::create (...), true); the callback
    receives the pressed button's return value and the modal machinery deletes the alert.
    If the associated component is deleted while the alert is open, the alert is cancelled
    (result 0) and deletes itself soon after.

    Threads: message thread only. */
class AlertWindow : public juce::AlertWindow
{
public:
    /** An empty component that keeps a gap between the message and the buttons. */
    class Spacer : public juce::Component
    {
    };

    static constexpr juce::uint32 backgroundArgb = 0xFF000000;
    static constexpr juce::uint32 textArgb = 0xFFD3D3D3;
    static constexpr juce::uint32 outlineArgb = 0xFF808080;
    static constexpr juce::uint32 buttonArgb = 0x00FFFFFF;
    static constexpr juce::uint32 buttonTextArgb = 0xFFFFB000;

    /** associatedComponent: the top-level component of the plug-in's window, or null for a
        desktop window. */
    AlertWindow (const juce::String& title,
                 const juce::String& message,
                 juce::MessageBoxIconType iconType,
                 juce::Component* associatedComponent);
    ~AlertWindow() override;

    /** Puts a gap of the given height between the message and the buttons; a second call
        replaces the first gap. */
    void addSpacer (int height);

    /** Adds a button with one shortcut key and gives the first button of that name the
        program's button colours. */
    void addDefaultButton (const juce::String& name, int returnValue, const juce::KeyPress& shortcutKey);

    /** "OK" (1, return key) and "Cancel" (0, escape key). */
    void addOkCancelButtons();

    /** The first button added with this text, or null. */
    juce::TextButton* findButton (const juce::String& name) const;

    /** The first visible, enabled and editable text field in a component or below it, or null:
        the field a dialog gives the keyboard to when it shows. */
    static juce::TextEditor* firstTextField (juce::Component* within);

    /** @internal */
    void parentHierarchyChanged() override;
    /** @internal The keyboard goes first to the dialog's text field, when it has one. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

private:
    juce::Component* const associatedComponent;
    std::unique_ptr<Spacer> spacer;

    void removeSpacer();
    void fitMessageBesideIcon (const juce::String& message);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlertWindow)
};
} // namespace ostrel
