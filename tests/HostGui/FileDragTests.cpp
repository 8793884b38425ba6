// Files dragged over the editor from another program, as an X drag-and-drop source sees the
// editor's answers: a file the editor cannot take is refused while it is dragged (no drop cursor),
// not only when it is dropped, and the refusal reaches the source before any drop.

#include "TestHost.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
int ignoreError (::Display*, XErrorEvent*)
{
    return 0;
}

/** The X drag-and-drop source side, as a file manager speaks it. */
struct DragSource
{
    ::Display* display = XOpenDisplay (nullptr);
    Window window = 0;
    Atom aware = 0, proxy = 0, enter = 0, position = 0, status = 0, drop = 0, leave = 0, finished = 0,
         selection = 0, uriList = 0, actionCopy = 0;
    std::string offeredList;
    std::optional<long> statusFlags, finishedFlags;
    int listRequests = 0;

    DragSource()
    {
        if (display == nullptr)
            return;
        const auto atom = [this] (const char* name) { return XInternAtom (display, name, False); };
        aware = atom ("XdndAware");
        proxy = atom ("XdndProxy");
        enter = atom ("XdndEnter");
        position = atom ("XdndPosition");
        status = atom ("XdndStatus");
        drop = atom ("XdndDrop");
        leave = atom ("XdndLeave");
        finished = atom ("XdndFinished");
        selection = atom ("XdndSelection");
        uriList = atom ("text/uri-list");
        actionCopy = atom ("XdndActionCopy");
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, 0, 0);
        XSync (display, False);
    }

    ~DragSource()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }

    /** Where messages for `target` go: its XdndProxy when it names one, else the window itself. */
    Window recipientFor (Window target)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        Window recipient = 0;
        if (XGetWindowProperty (display, target, proxy, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining, &data) == Success
            && data != nullptr)
        {
            if (type == XA_WINDOW && format == 32 && count == 1)
                recipient = (Window) reinterpret_cast<const unsigned long*> (data)[0];
            XFree (data);
        }
        return recipient;
    }

    void send (Window to, Atom type, long l1, long l2, long l3, long l4)
    {
        XClientMessageEvent message {};
        message.type = ClientMessage;
        message.display = display;
        message.window = to;
        message.message_type = type;
        message.format = 32;
        message.data.l[0] = (long) window;
        message.data.l[1] = l1;
        message.data.l[2] = l2;
        message.data.l[3] = l3;
        message.data.l[4] = l4;
        XSendEvent (display, to, False, NoEventMask, reinterpret_cast<XEvent*> (&message));
        XFlush (display);
    }

    /** Answers the target's request for the dragged list and notes its replies. */
    void serve()
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (event.type == SelectionRequest)
            {
                const auto& request = event.xselectionrequest;
                ++listRequests;
                XChangeProperty (display, request.requestor, request.property, request.target, 8, PropModeReplace,
                                 reinterpret_cast<const unsigned char*> (offeredList.data()), (int) offeredList.size());
                XSelectionEvent reply {};
                reply.type = SelectionNotify;
                reply.display = display;
                reply.requestor = request.requestor;
                reply.selection = request.selection;
                reply.target = request.target;
                reply.property = request.property;
                reply.time = request.time;
                XSendEvent (display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*> (&reply));
                XFlush (display);
            }
            else if (event.type == ClientMessage && event.xclient.message_type == status)
                statusFlags = event.xclient.data.l[1];
            else if (event.type == ClientMessage && event.xclient.message_type == finished)
                finishedFlags = event.xclient.data.l[1];
        }
    }
};

namespace fs = std::filesystem;

/** A uri-list as file managers write it: escaped paths, one a line, each ended by CR LF. */
std::string uriListOf (const std::vector<fs::path>& files)
{
    std::string list;
    for (const auto& file : files)
    {
        list += "file://";
        for (const char c : file.string())
            list += c == ' ' ? std::string ("%20") : std::string (1, c);
        list += "\r\n";
    }
    return list;
}

bool writeFile (const fs::path& path, const char* text)
{
    std::ofstream out (path);
    out << text;
    return out.good();
}
} // namespace

TEST (FileDrag, TheSourceHearsTheEditorsVerdictWhileDragging)
{
    DragSource source;
    if (source.display == nullptr)
        GTEST_SKIP() << "no X display (the test command runs the tests under xvfb-run)";
    XSetErrorHandler (&ignoreError);

    const auto folder = fs::temp_directory_path() / ("ostrel-file-drag-" + std::to_string (::getpid()));
    fs::create_directories (folder);
    const auto midi = folder / "take one.mid";
    const auto text = folder / "foo.txt";
    ASSERT_TRUE (writeFile (midi, "MThd"));
    ASSERT_TRUE (writeFile (text, "not a document of ours"));

    const auto screen = DefaultScreen (source.display);
    const Window parent = XCreateSimpleWindow (source.display, RootWindow (source.display, screen), 0, 0, 1200, 800, 0,
                                               BlackPixel (source.display, screen), WhitePixel (source.display, screen));
    XMapWindow (source.display, parent);
    XSync (source.display, False);

    ostrel::testhost::TestHost host;
    ASSERT_TRUE (host.load (OSTREL_CLAP_PATH)) << host.lastError();
    ASSERT_TRUE (host.create ("com.lumtak.ostrel")) << host.lastError();
    ASSERT_TRUE (host.init()) << host.lastError();
    const auto* gui = host.extension<clap::PluginGui> (clap::extGui);
    ASSERT_NE (gui, nullptr);
    ASSERT_TRUE (gui->create (host.plugin(), clap::windowApiX11, false));
    clap::Window window {};
    window.api = clap::windowApiX11;
    window.x11 = parent;
    ASSERT_TRUE (gui->setParent (host.plugin(), &window));
    ASSERT_TRUE (gui->show (host.plugin()));

    // The editor's window names the window that answers its drags.
    Window editorWindow = 0, recipient = 0;
    ASSERT_TRUE (host.runMainLoopUntil ([&]
    {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (source.display, parent, &root, &parentOut, &children, &count) != 0 && count > 0)
            editorWindow = children[0];
        if (children != nullptr)
            XFree (children);
        recipient = editorWindow != 0 ? source.recipientFor (editorWindow) : 0;
        return recipient != 0;
    })) << "the editor's window has an XdndProxy";

    struct Case
    {
        std::vector<fs::path> files;
        bool accepted;
        const char* why;
    };
    const Case cases[] {
        { { midi }, true, "a MIDI file opens the import" },
        { { text }, false, "a text file is no document of ours" },
        { { midi, text }, false, "one unacceptable file refuses the whole drop" },
    };

    for (const auto& c : cases)
    {
        for (const bool dropIt : { false, true })
        {
            SCOPED_TRACE (std::string (c.why) + (dropIt ? ", dropped" : ", left"));
            source.offeredList = uriListOf (c.files);
            source.statusFlags.reset();
            source.finishedFlags.reset();
            source.listRequests = 0;
            XSetSelectionOwner (source.display, source.selection, source.window, CurrentTime);

            source.send (recipient, source.enter, 5L << 24, (long) source.uriList, 0, 0);
            source.send (recipient, source.position, 0, (100L << 16) | 300L, CurrentTime, (long) source.actionCopy);
            ASSERT_TRUE (host.runMainLoopUntil ([&] { source.serve(); return source.statusFlags.has_value(); }))
                << "the first position is answered";
            EXPECT_EQ (source.listRequests, 1) << "the answer waits for the dragged list";
            EXPECT_EQ ((*source.statusFlags & 1) != 0, c.accepted) << "the first answer already holds the verdict";

            // A later position is answered at once, with the same verdict.
            source.statusFlags.reset();
            source.send (recipient, source.position, 0, (120L << 16) | 320L, CurrentTime, (long) source.actionCopy);
            ASSERT_TRUE (host.runMainLoopUntil ([&] { source.serve(); return source.statusFlags.has_value(); }));
            EXPECT_EQ ((*source.statusFlags & 1) != 0, c.accepted);
            EXPECT_EQ (source.listRequests, 1) << "the list is read once per drag";

            if (! dropIt)
            {
                source.send (recipient, source.leave, 0, 0, 0, 0);
                continue;
            }
            source.send (recipient, source.drop, 0, CurrentTime, 0, 0);
            ASSERT_TRUE (host.runMainLoopUntil ([&] { source.serve(); return source.finishedFlags.has_value(); }))
                << "a drop is always finished";
            EXPECT_EQ ((*source.finishedFlags & 1) != 0, c.accepted);
        }
    }

    gui->destroy (host.plugin());
    host.teardown();
    XDestroyWindow (source.display, parent);
    fs::remove_all (folder);
}
