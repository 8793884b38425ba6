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

    Threads: message thread only (constructed, destroyed and called there). */
class TextFieldFocusKeeper : private juce::FocusChangeListener
{
public:
    explicit TextFieldFocusKeeper (juce::Component& owner);
    ~TextFieldFocusKeeper() override;

private:
    void globalFocusChanged (juce::Component* focused) override;

    juce::Component& owner;

    JUCE_DECLARE_NON_COPYABLE (TextFieldFocusKeeper)
};
} // namespace ostrel::platform
