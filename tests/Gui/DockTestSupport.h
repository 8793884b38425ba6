#pragma once

// What the widget tests of the docks, hover help, text field and modal share: a GUI runtime that
// tolerates a display without a window manager, a message pump, and synthetic mouse events.

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <functional>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace docktest
{
/** Hosts install a lenient X error handler; without a window manager some atoms JUCE names do
    not exist, and Xlib's default handler would end the process. */
inline bool installLenientXErrorHandler()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    static const bool installed = []
    {
        auto* xlib = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
        auto* set = xlib != nullptr ? reinterpret_cast<SetHandler> (::dlsym (xlib, "XSetErrorHandler")) : nullptr;
        if (set == nullptr)
            return false;
        set ([] (void*, void*) { return 0; });
        return true;
    }();
    return installed;
}

struct GuiRuntime
{
    const bool lenientX = installLenientXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juceRuntime;
};

/** Runs queued messages until `done` holds or the queue stays empty. */
inline void pumpUntil (const std::function<bool()>& done)
{
    for (int idle = 0; idle < 50 && ! done();)
        idle = juce::dispatchNextMessageOnSystemQueue (true) ? 0 : idle + 1;
}

inline void pumpAll()
{
    pumpUntil ([] { return false; });
}

/** A mouse event on a component, as the desktop would deliver it. */
inline juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<float> position,
                                      juce::ModifierKeys mods = {}, bool dragged = false)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(),
                             position, juce::Time::getCurrentTime(), 1, dragged);
}

inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
} // namespace docktest
