#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ostrel::platform
{
/** Asks the X server to send the keys to `peer`'s own window when they go elsewhere: to a window
    outside it (the host's, another application's) or to a foreign window embedded in it (the
    manual's page viewer). JUCE asks only when its window does not hold the focus, and it counts a
    window embedded in it as holding it, so the keys would go on to that window while a field of
    ours shows the caret. Returns whether it asked. Does nothing off X11 or without a display.

    Threads: message thread only. */
bool takeKeyboardFocus (juce::ComponentPeer& peer);

/** While it lives, every writable text field inside `owner` that gets the keyboard focus also
    gets the windowing system's keyboard focus for its window, so what the user types reaches it.

    It also keeps the field's focus when the window learns late that it holds the keys. JUCE
    focuses a clicked field at once, asking the X server for the keys when its window lacks them,
    but marks its window focused only when the server's focus-in event comes; that event then
    hands the focus to the component that had it when the window last lost it, or else to the
    window's top-level component, away from the field being typed into (a host's window or the
    embedded page viewer held the keys before the click). While a writable field holds the focus
    the top-level component does not take it; a click elsewhere still does. Nor does a component
    that a dialog inside `owner` blocks keep it: it goes to the dialog's first writable field, or
    to the dialog. And when the focus comes into `owner` straight to a writable field (the window
    had lost the keys), the control the window would hand the focus back to does not keep it
    unless the user moved it there: a click or a key press in between lets it. The keys that come
    with the focus-in reach that control before the focus can be taken back: they go to the field.

    A component that `keepFocusOf` names (one in front that takes every key of its window while it
    shows, as the guided tour does) keeps the focus the same way when it comes straight to it, and
    its window asks for the keys when it takes the focus. The top-level component is not held for
    it: when it hides, its parent takes the focus, as JUCE gives it.

    Threads: message thread only (constructed, destroyed and called there). */
class KeyboardFocusKeeper : private juce::FocusChangeListener,
                            private juce::MouseListener,
                            private juce::KeyListener
{
public:
    explicit KeyboardFocusKeeper (juce::Component& owner);
    ~KeyboardFocusKeeper() override;

    /** The owner calls this from its focusOfChildComponentChanged, which JUCE calls at once
        (the focus listener is told later). */
    void focusMovedWithin();

    /** Keeps the focus of `component`, inside the owner, as a writable field's is kept. */
    void keepFocusOf (juce::Component& component);

private:
    void globalFocusChanged (juce::Component* focused) override;
    void mouseDown (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool isWritableFieldInside (juce::Component* component) const;
    /** A writable field inside the owner, or a component kept as one, that can hold the focus. */
    bool isKeptInside (juce::Component* component) const;
    juce::TextEditor* firstWritableFieldIn (juce::Component& within) const;
    void letTheTopTakeTheFocus();
    void watchForHandBack (juce::Component& taker);
    void stopWatchingForHandBack();

    juce::Component& owner;
    juce::Array<juce::Component::SafePointer<juce::Component>> kept;
    /** The top-level component while it is kept from taking a field's focus, and its own choice. */
    juce::Component::SafePointer<juce::Component> heldTop;
    bool topWantedFocus = false;
    /** The component the focus came into from outside `owner`, until the user acts or the focus
        moves on: the window's late focus-in may still hand the focus away from it, to the control
        named beside it, whose keys are heard meanwhile. */
    juce::Component::SafePointer<juce::Component> awaitingHandBack, handBackTarget;

    JUCE_DECLARE_NON_COPYABLE (KeyboardFocusKeeper)
};
} // namespace ostrel::platform
