// The editor inside a host's window, as a Linux host shows it: the host hands the plug-in an X11
// window, the plug-in's window becomes its child, and the editor paints from JUCE's message loop,
// which the host drives through its timer and fd support.

#include "Streams.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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

/** The pixels the screen shows in a rectangle of it, row by row. */
std::vector<unsigned long> screenPixels (::Display* display, int x, int y, int width, int height)
{
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) width, (unsigned) height, AllPlanes,
                               ZPixmap);
    if (image == nullptr)
        return pixels;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back (XGetPixel (image, column, row) & 0xffffff);
    XDestroyImage (image);
    return pixels;
}

double shareAlike (const std::vector<unsigned long>& a, const std::vector<unsigned long>& b)
{
    if (a.empty() || a.size() != b.size())
        return 0.0;
    std::size_t same = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        same += a[i] == b[i] ? 1 : 0;
    return (double) same / (double) a.size();
}

/** The user has seen the guided tour. A fresh settings folder would start it about a second
    into the first editor's life, growing the editor over the window a test measures or covering
    it; when that second ends depends on how busy the machine is. */
void markTourSeen()
{
    if (const char* config = std::getenv ("XDG_CONFIG_HOME"))
    {
        const auto folder = std::filesystem::path (config) / "Lumtak" / "Ostrel";
        std::filesystem::create_directories (folder);
        std::ofstream (folder / "Ostrel.settings.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
               "  <VALUE name=\"show/tutorial\" val=\"1\"/>\n</PROPERTIES>\n";
    }
}

/** A track of the host: an instance of the plug-in with its editor in a window of the host's. */
struct EditorTrack
{
    ostrel::testhost::TestHost host;
    Window window = 0;

    ::testing::AssertionResult open (::Display* display, int x, int y)
    {
        if (! (host.load (OSTREL_CLAP_PATH) && host.create ("com.lumtak.ostrel") && host.init()
               && host.activate (48000.0, 1, 1024) && host.startProcessing()))
            return ::testing::AssertionFailure() << host.lastError();

        const auto screen = DefaultScreen (display);
        window = XCreateSimpleWindow (display, RootWindow (display, screen), x, y, 1200, 800, 0,
                                      BlackPixel (display, screen), WhitePixel (display, screen));
        XMapRaised (display, window);
        XSync (display, False);

        // The host resizes its window to the size the editor asks for, as a host's plug-in window
        // follows its editor.
        host.setGuiResizeHandler ([this, display] (std::uint32_t width, std::uint32_t height)
        {
            XResizeWindow (display, window, width, height);
            XSync (display, False);
            return true;
        });

        const auto* gui = host.extension<clap::PluginGui> (clap::extGui);
        clap::Window parent {};
        parent.api = clap::windowApiX11;
        parent.x11 = window;
        if (gui == nullptr || ! gui->create (host.plugin(), clap::windowApiX11, false)
            || ! gui->setParent (host.plugin(), &parent) || ! gui->show (host.plugin()))
            return ::testing::AssertionFailure() << "the editor did not open in the host's window";
        return ::testing::AssertionSuccess();
    }

    std::pair<std::uint32_t, std::uint32_t> editorSize() const
    {
        std::uint32_t width = 0, height = 0;
        if (const auto* gui = host.extension<clap::PluginGui> (clap::extGui))
            gui->getSize (host.plugin(), &width, &height);
        return { width, height };
    }

    /** The instance's own state as a session saved in a bond holds it; a member that directs the
        bond's time is saved with its claim. */
    std::string savedInBond (const char* groupId, const char* groupName, bool directs) const
    {
        ostrel::testhost::MemoryOutputStream stream;
        const auto* state = host.extension<clap::PluginState> (clap::extState);
        if (state == nullptr || ! state->save (host.plugin(), stream.stream()))
            return {};
        auto xml = ostrel::testhost::xmlOfStateBlock (stream.bytes());
        const auto attributes = std::string (" groupId=\"") + groupId + "\" groupName=\"" + groupName + "\""
                                + (directs ? " primary=\"1\" primaryClaim=\"1\"" : "");
        if (const auto local = xml.find ("<unifiedLocal"); local != std::string::npos)
            xml.insert (local + std::strlen ("<unifiedLocal"), attributes);
        else if (const auto end = xml.rfind ("</Ostrel>"); end != std::string::npos)
            xml.insert (end, "<unifiedLocal" + attributes + "/>");
        return xml;
    }

    bool load (const std::string& xml) const
    {
        ostrel::testhost::MemoryInputStream stream (ostrel::testhost::stateBlockOfXml (xml));
        const auto* state = host.extension<clap::PluginState> (clap::extState);
        return state != nullptr && state->load (host.plugin(), stream.stream());
    }

    void close (::Display* display)
    {
        if (const auto* gui = host.extension<clap::PluginGui> (clap::extGui))
        {
            gui->hide (host.plugin());
            gui->destroy (host.plugin());
        }
        host.teardown();
        XDestroyWindow (display, window);
        XSync (display, False);
    }
};
} // namespace

TEST (EditorEmbedding, EditorLivesAndPaintsInsideTheHostsWindow)
{
    DisplayConnection x;
    if (x.display == nullptr)
        GTEST_SKIP() << "no X display (the test command runs the tests under xvfb-run)";

    XSetErrorHandler (&countError);
    markTourSeen();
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

// A host's audio thread runs on while its main thread opens the editor, and the plug-in's code runs
// in the host's process. A child process started there (fork) copies the process's page tables
// with its memory map locked, and every private page the audio thread writes afterwards faults
// once more: the audio thread misses its deadline and the host reports an xrun. JUCE asks gsettings
// (or dconf) for the desktop's theme and scale when the process's first editor builds its Desktop,
// here where no X settings manager runs. Nor does opening the editor ask the host to restart the
// instance or read its parameters again, either of which re-plans the host's processing.
TEST (EditorEmbedding, OpeningTheEditorStartsNoProcessAndReplansNothing)
{
    DisplayConnection x;
    if (x.display == nullptr)
        GTEST_SKIP() << "no X display (the test command runs the tests under xvfb-run)";
    if (! std::filesystem::exists ("/usr/bin/gsettings") && ! std::filesystem::exists ("/usr/bin/dconf"))
        GTEST_SKIP() << "neither gsettings nor dconf is installed, so JUCE would start no process here";
    XSetErrorHandler (&countError);
    markTourSeen();

    EditorTrack track;
    const auto forksBefore = ostrel::testhost::TestHost::forksInProcess();
    ASSERT_TRUE (track.open (x.display, 0, 0));

    // Until the editor has painted inside the host's window, as the first test waits.
    const auto height = (int) track.editorSize().second;
    Window child = 0;
    EXPECT_TRUE (track.host.runMainLoopUntil ([&]
    {
        XSync (x.display, False);
        return isChildOf (x.display, track.window, child) && pixelAt (x.display, child, 2, height - 2) == 0x1a1a1au;
    }));

    EXPECT_EQ (ostrel::testhost::TestHost::forksInProcess() - forksBefore, 0)
        << "child processes started in the host's process while the editor opened";
    const auto& asked = track.host.counters();
    EXPECT_EQ (asked.restartRequests.load(), 0);
    EXPECT_EQ (asked.paramRescans.load(), 0);
    EXPECT_EQ (asked.paramClears.load(), 0);

    track.close (x.display);
}

// Editor B lies over part of editor A; B joins A's bond and shrinks to the band on its own. The
// part of A that B no longer covers must show A again, not what B drew there, without the mouse
// going over it.
TEST (EditorEmbedding, AnEditorRepaintsWhatABandShrinkingOverItUncovers)
{
    DisplayConnection x;
    if (x.display == nullptr)
        GTEST_SKIP() << "no X display (the test command runs the tests under xvfb-run)";
    XSetErrorHandler (&countError);

    markTourSeen();

    EditorTrack a, b;
    const auto pumpUntil = [&] (const std::function<bool()>& done)
    {
        return a.host.runMainLoopUntil ([&]
        {
            b.host.runMainLoop (std::chrono::milliseconds (5));
            XSync (x.display, False);
            return done();
        });
    };

    // Track A starts the bond and directs it, so its editor shows it whole.
    ASSERT_TRUE (a.open (x.display, 0, 0));
    constexpr char groupId[] = "5f3c2a108e4b4d2a9c7e1b2d3e4f5a6b", groupName[] = "Band";
    const auto bondedA = a.savedInBond (groupId, groupName, true);
    ASSERT_FALSE (bondedA.empty());
    ASSERT_TRUE (a.load (bondedA));

    // B's window lies over A's lower part; the strip compared is where B's top toolbar lies,
    // right of the band B shrinks to, and below the hint A shows in its grid.
    constexpr int bTop = 380, stripX = 700, stripY = bTop + 6, stripWidth = 400, stripHeight = 36;
    const auto [aWidth, aHeight] = a.editorSize();
    ASSERT_GT ((int) aWidth, stripX + stripWidth);
    ASSERT_GT ((int) aHeight, stripY + stripHeight);

    // A is drawn and settled when the strip reads the same over a few turns.
    std::vector<unsigned long> aStrip;
    int sameTurns = 0;
    ASSERT_TRUE (pumpUntil ([&]
    {
        auto now = screenPixels (x.display, stripX, stripY, stripWidth, stripHeight);
        sameTurns = now == aStrip && pixelAt (x.display, a.window, 2, 2) != 0xffffffu ? sameTurns + 1 : 0;
        aStrip = std::move (now);
        return sameTurns >= 20;
    }));

    ASSERT_TRUE (b.open (x.display, 0, bTop));
    ASSERT_GT ((int) b.editorSize().first, stripX + stripWidth) << "B covers the strip";
    std::vector<unsigned long> bStrip;
    sameTurns = 0;
    ASSERT_TRUE (pumpUntil ([&]
    {
        auto now = screenPixels (x.display, stripX, stripY, stripWidth, stripHeight);
        sameTurns = now == bStrip && shareAlike (now, aStrip) < 0.5 ? sameTurns + 1 : 0;
        bStrip = std::move (now);
        return sameTurns >= 20;
    })) << "B's editor draws its toolbar over A";

    // B joins the bond and, leading nothing, shrinks to the band; its host follows.
    ASSERT_TRUE (b.load (b.savedInBond (groupId, groupName, false)));
    ASSERT_TRUE (pumpUntil ([&]
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (x.display, b.window, &attributes);
        return attributes.width < stripX && b.host.counters().guiResizeRequests.load() > 0;
    })) << "B shrinks to the band and its window with it";

    // Nothing moves the mouse: A shows itself again where B was.
    EXPECT_TRUE (pumpUntil ([&]
    {
        return shareAlike (screenPixels (x.display, stripX, stripY, stripWidth, stripHeight), aStrip) > 0.9;
    })) << "share of A's own pixels in the uncovered strip: "
        << shareAlike (screenPixels (x.display, stripX, stripY, stripWidth, stripHeight), aStrip)
        << ", of B's old pixels: "
        << shareAlike (screenPixels (x.display, stripX, stripY, stripWidth, stripHeight), bStrip);

    b.close (x.display);
    a.close (x.display);
}
