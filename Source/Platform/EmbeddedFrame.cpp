#include "Platform/EmbeddedFrame.h"

// Xlib's macros (None, Bool, Status...) stay out of every header: included last, here only.
#include <X11/Xlib.h>

#include "Platform/XlibLibrary.h"

namespace ostrel::platform
{
EmbeddedFrame::EmbeddedFrame (unsigned long clientWindow) : client (clientWindow)
{
    if (const auto* x = xlib(); x != nullptr && client != 0)
        display = x->XOpenDisplay (nullptr);
}

EmbeddedFrame::~EmbeddedFrame()
{
    if (display != nullptr)
        xlib()->XCloseDisplay (static_cast<::Display*> (display));
}

void EmbeddedFrame::setShown (bool shown)
{
    auto* d = static_cast<::Display*> (display);
    if (d == nullptr)
        return;
    const auto* x = xlib();
    if (frame == 0)
    {
        // JUCE reparents the client into its frame when it embeds it; the frame keeps its id.
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (x->XQueryTree (d, (::Window) client, &root, &parent, &children, &count) == 0)
            return;
        if (children != nullptr)
            x->XFree (children);
        if (parent == 0 || parent == root)
            return;
        frame = parent;
    }
    if (shown)
        x->XMapWindow (d, (::Window) frame);
    else
        x->XUnmapWindow (d, (::Window) frame);
    x->XFlush (d);
}
} // namespace ostrel::platform
