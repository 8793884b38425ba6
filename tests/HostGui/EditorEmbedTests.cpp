// The editor inside a host's window, as a Linux host shows it: the host hands the plug-in an X11
// window, the plug-in's window becomes its child, and the editor paints from JUCE's message loop,
// which the host drives through its timer and fd support.

#include "TestHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>

namespace
{
using namespace std::chrono_literals;

struct DisplayConnection
{
    ::Display* display = XOpenDisplay (nullptr);
    ~DisplayConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
};

bool isChildOf (::Display* display, Window parent, Window& child)
{
    Window root = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, parent, &root, &parentOut, &children, &count) == 0)
        return false;
    const bool found = count > 0;
    if (found)
        child = children[0];
    if (children != nullptr)
        XFree (children);
    return found;
}

// Hosts install a lenient X error handler; Xlib's default one ends the process. Without a window
// manager some of the atoms a plug-in names do not exist, which such a handler shrugs off.
int protocolErrors = 0;
int countError (::Display*, XErrorEvent*)
{
    ++protocolErrors;
    return 0;
}

unsigned long pixelAt (::Display* display, Window window, int x, int y)
{
    XImage* image = XGetImage (display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    const auto pixel = XGetPixel (image, 0, 0);
    XDestroyImage (image);
    return pixel & 0xffffff;
}
} // namespace

TEST (EditorEmbedding, EditorLivesAndPaintsInsideTheHostsWindow)
{
    DisplayConnection x;
    if (x.display == nullptr)
        GTEST_SKIP() << "no X display (the test command runs the tests under xvfb-run)";

    XSetErrorHandler (&countError);
    const auto screen = DefaultScreen (x.display);
    const Window parent = XCreateSimpleWindow (x.display, RootWindow (x.display, screen), 0, 0, 1200, 800, 0,
                                               BlackPixel (x.display, screen), WhitePixel (x.display, screen));
    XMapWindow (x.display, parent);
    XSync (x.display, False);

    ostrel::testhost::TestHost host;
    ASSERT_TRUE (host.load (OSTREL_CLAP_PATH)) << host.lastError();
    ASSERT_TRUE (host.create ("com.lumtak.ostrel")) << host.lastError();
    ASSERT_TRUE (host.init()) << host.lastError();
    EXPECT_GT (host.timerCount() + host.fdCount(), 0u) << "the plug-in hooks JUCE's loop into the host's";

    const auto* gui = host.extension<clap::PluginGui> (clap::extGui);
    ASSERT_NE (gui, nullptr);
    EXPECT_TRUE (gui->isApiSupported (host.plugin(), clap::windowApiX11, false));
    EXPECT_FALSE (gui->isApiSupported (host.plugin(), "cocoa", false));
    ASSERT_TRUE (gui->create (host.plugin(), clap::windowApiX11, false));

    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui->getSize (host.plugin(), &width, &height));
    EXPECT_GT (width, 100u);
    EXPECT_GT (height, 100u);

    clap::Window window {};
    window.api = clap::windowApiX11;
    window.x11 = parent;
    ASSERT_TRUE (gui->setParent (host.plugin(), &window));
    ASSERT_TRUE (gui->show (host.plugin()));

    // The editor's window appears and paints when the host's loop has run it.
    Window child = 0;
    const bool painted = host.runMainLoopUntil ([&]
    {
        XSync (x.display, False);
        return isChildOf (x.display, parent, child) && pixelAt (x.display, child, 2, (int) height - 2) == 0x1a1a1au;
    });
    EXPECT_TRUE (painted);
    ASSERT_TRUE (isChildOf (x.display, parent, child)) << "the editor's window is a child of the host's";
    XWindowAttributes attributes {};
    ASSERT_NE (XGetWindowAttributes (x.display, child, &attributes), 0);
    EXPECT_EQ ((std::uint32_t) attributes.width, width);
    EXPECT_EQ ((std::uint32_t) attributes.height, height);

    // The editor painted its background into the child, driven only by the host's loop (the
    // margin around its panels shows it).
    EXPECT_EQ (pixelAt (x.display, child, 2, (int) height - 2), 0x1a1a1au);

    // The host offers "clap.gui"; a window outside a bond never changes its size constraints.
    EXPECT_GT (host.extensionQueries (clap::extGui), 0);
    EXPECT_EQ (host.counters().guiResizeHintsChanged.load(), 0);

    ASSERT_TRUE (gui->hide (host.plugin()));
    gui->destroy (host.plugin());
    EXPECT_TRUE (host.runMainLoopUntil ([&]
    {
        XSync (x.display, False);
        Window any = 0;
        return ! isChildOf (x.display, parent, any);
    })) << "destroying the editor removes its window";

    host.teardown();
    XDestroyWindow (x.display, parent);
}
