#pragma once

// The few Xlib calls our own windows make, reached through the X library loaded the first time
// one of them is needed, as JUCE reaches it: a host that only scans the plug-in, or runs it with
// no display, never loads the X library and the five it depends on.
//
// Include after <X11/Xlib.h>, in .cpp files only (Xlib's macros stay out of every header).
// Threads: `xlib()` may be called from any thread; the library is loaded once and kept.

namespace ostrel::platform
{
#define OSTREL_XLIB_FUNCTIONS(call) \
    call (XChangeProperty) \
    call (XCloseDisplay) \
    call (XConvertSelection) \
    call (XCreateWindow) \
    call (XDeleteProperty) \
    call (XDestroyWindow) \
    call (XFlush) \
    call (XFree) \
    call (XGetInputFocus) \
    call (XGetWindowAttributes) \
    call (XGetWindowProperty) \
    call (XInternAtom) \
    call (XMapWindow) \
    call (XNextEvent) \
    call (XOpenDisplay) \
    call (XPending) \
    call (XQueryTree) \
    call (XSendEvent) \
    call (XSetInputFocus) \
    call (XSync) \
    call (XUnmapWindow)

/** Xlib's functions under their own names: `x->XOpenDisplay (nullptr)`. */
struct Xlib
{
#define OSTREL_XLIB_MEMBER(name) decltype (&::name) name = nullptr;
    OSTREL_XLIB_FUNCTIONS (OSTREL_XLIB_MEMBER)
#undef OSTREL_XLIB_MEMBER
};

/** The X library's functions, or nullptr where the library cannot be loaded. */
const Xlib* xlib();
} // namespace ostrel::platform
