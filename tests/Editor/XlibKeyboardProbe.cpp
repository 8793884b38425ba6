#include "XlibKeyboardProbe.h"

#include <X11/Xlib.h>

namespace editortest
{
namespace
{
::Display* asDisplay (void* display) { return static_cast<::Display*> (display); }
} // namespace

XlibKeyboardProbe::XlibKeyboardProbe() : display (XOpenDisplay (nullptr)) {}

XlibKeyboardProbe::~XlibKeyboardProbe()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

unsigned long XlibKeyboardProbe::focus() const
{
    ::Window window = 0;
    int revert = 0;
    XGetInputFocus (asDisplay (display), &window, &revert);
    return window;
}

bool XlibKeyboardProbe::isInside (unsigned long window, unsigned long ancestor) const
{
    while (window != None && window != PointerRoot)
    {
        if (window == ancestor)
            return true;
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (asDisplay (display), window, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree (children);
        window = parent == root ? 0 : parent;
    }
    return false;
}

unsigned long XlibKeyboardProbe::holdKeysIn (unsigned long parent, int size)
{
    auto* d = asDisplay (display);
    const auto screen = DefaultScreen (d);
    const ::Window window = XCreateSimpleWindow (d, parent != 0 ? parent : RootWindow (d, screen), 0, 0,
                                                 (unsigned) size, (unsigned) size, 0, BlackPixel (d, screen),
                                                 WhitePixel (d, screen));
    XMapWindow (d, window);
    XSync (d, False);
    XSetInputFocus (d, window, RevertToParent, CurrentTime);
    XSync (d, False);
    return window;
}

void XlibKeyboardProbe::destroy (unsigned long window)
{
    XDestroyWindow (asDisplay (display), window);
    XSync (asDisplay (display), False);
}

void XlibKeyboardProbe::movePointer (unsigned long window, int x, int y)
{
    XWarpPointer (asDisplay (display), None, window, 0, 0, 0, 0, x, y);
    XSync (asDisplay (display), False);
}
} // namespace editortest
