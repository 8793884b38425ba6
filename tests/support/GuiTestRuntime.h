#pragma once

// A JUCE GUI runtime for tests on a bare X server (xvfb-run, no window manager), and a pump for
// the message queue that tests run by hand.
//
// Threads: the test's own thread, which JUCE treats as its message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <functional>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace guitest
{
/** Hosts install a lenient X error handler; Xlib's default one ends the process. Without a
    window manager some of the atoms JUCE names do not exist, which such a handler shrugs off.
    Xlib is looked up at run time, so test binaries need not link it. */
inline bool installLenientXErrorHandler()
{
    using Handler = int (*) (void* display, void* event);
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

/** The lenient handler, then JUCE's GUI: a base or member of a fixture that puts components on
    the desktop. */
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

/** Runs queued messages until the queue stays empty. */
inline void pumpAll()
{
    pumpUntil ([] { return false; });
}

/** Runs messages, waiting for more, until `done` holds or the time is up: for answers that come
    from another process (a timer reads them). */
inline bool pumpFor (const std::function<bool()>& done, juce::uint32 milliseconds = 5000)
{
    const auto until = juce::Time::getMillisecondCounter() + milliseconds;
    while (! done() && juce::Time::getMillisecondCounter() < until)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    return done();
}
} // namespace guitest
