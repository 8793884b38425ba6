// The manual's page is a window of the viewer program, embedded in the editor's window: it must
// show only while the manual panel does, where the panel is, and draw again what another window
// covered. Seen from the X server, as a person sees the screen: the window's map state and
// place, and the screen's pixels.
//
// Where this build has no viewer (WebKitGTK's development files were missing), every test skips.

#include "Gui/DockTestSupport.h"
#include "Gui/GallerySupport.h"
#include "XlibScreen.h"

#include "Gui/Panels/RightDockPanel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Platform/WebView.h"
#include "Settings/SettingsTestSupport.h"
#include "Style/LookAndFeel.h"

#include <gtest/gtest.h>

// Xlib's macros stay below every other header.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef KeyPress

namespace
{
using guitest::pumpFor;
using sidetest::brightPixels;

constexpr juce::uint32 pageLimitMs = 120000; // a heavily loaded machine; the page takes about a second

/** A connection of the test's own to the display the components are on. */
struct Screen
{
    ::Display* display = XOpenDisplay (nullptr);
    ~Screen()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    int mapState (::Window window) const
    {
        XWindowAttributes attributes {};
        return XGetWindowAttributes (display, window, &attributes) != 0 ? attributes.map_state : -1;
    }

    juce::Rectangle<int> boundsOnScreen (::Window window) const
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) == 0)
            return {};
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
        return { x, y, attributes.width, attributes.height };
    }

    /** The screen's pixels in an area, as the server composes them from every window. */
    juce::Image grab (juce::Rectangle<int> area) const { return sidetest::grabScreen (display, area); }

    /** A plain window of another client laid over an area, then taken away. */
    ::Window cover (juce::Rectangle<int> area) const
    {
        const auto root = DefaultRootWindow (display);
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = WhitePixel (display, DefaultScreen (display));
        const auto window = XCreateWindow (display, root, area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                           (unsigned int) area.getHeight(), 0, CopyFromParent, InputOutput, CopyFromParent,
                                           CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised (display, window);
        XSync (display, False);
        return window;
    }

    /** Whether a window other than `except` lies above `own` (a top-level window) over an area. */
    bool othersAbove (::Window own, juce::Rectangle<int> area, ::Window except) const
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return false;
        bool above = false, found = false;
        for (unsigned int i = 0; i < count; ++i) // bottom to top
        {
            if (children[i] == own)
                found = true;
            else if (found && children[i] != except && mapState (children[i]) == IsViewable
                     && boundsOnScreen (children[i]).intersects (area))
                above = true;
        }
        if (children != nullptr)
            XFree (children);
        return above;
    }

    void uncover (::Window window) const
    {
        XUnmapWindow (display, window);
        XDestroyWindow (display, window);
        XSync (display, False);
    }
};

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return std::numeric_limits<int>::max();
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++differing;
    return differing;
}

/** The smallest rectangle holding every pixel in which two pictures of one size differ. */
juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area;
}

struct ManualPageWindow : ::testing::Test, docktest::GuiRuntime
{
    settingstest::ScopedEnvironment builtViewer { "OSTREL_MANUAL_VIEWER", std::nullopt };
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    ostrel::SliderLookAndFeel_V4 sliderLookAndFeel;
    juce::Component window; // the editor's place: the dock moves inside it
    std::unique_ptr<RightDockPanel> dock;
    Screen screen;

    void SetUp() override
    {
        if (! ostrel::platform::WebView::programFile().existsAsFile())
            GTEST_SKIP() << "no page viewer in this build (it needs WebKitGTK's development files)";
        ASSERT_NE (screen.display, nullptr);
        // The pointer stays away from the page all along: nothing it does may draw the page.
        XWarpPointer (screen.display, 0, DefaultRootWindow (screen.display), 0, 0, 0, 0, 1590, 990);
        XSync (screen.display, False);

        engine.globalSettings.getUserSettings()->removeValue (RightDockPanel::heightsKey);
        dock = std::make_unique<RightDockPanel> (engine, sliderLookAndFeel);
        window.setBounds (20, 20, 1560, 760);
        window.addAndMakeVisible (*dock);
        dock->setBounds (0, 0, 1500, 700);
        window.addToDesktop (0);
        window.setVisible (true);
        auto& manual = dock->manualPanel;
        manual.clock = [] { return juce::uint32 (0); }; // the view is kept however long a loaded machine takes
        show ("showManual");
        ASSERT_TRUE (manual.isShowing() && manual.getHeight() > 100);
        ASSERT_TRUE (manual.hasWebView());
        ASSERT_TRUE (pumpFor ([&] { return manual.isPageLoaded(); }, pageLimitMs)) << "the viewer began no page";
        ASSERT_TRUE (pumpFor ([&] { return pageWindow() != 0 && screen.mapState (pageWindow()) == IsViewable; }, pageLimitMs));

        // Other test programs share this display: the page's window comes to the top to be seen.
        XRaiseWindow (screen.display, ownWindow());
        const bool drawn = pumpFor ([&] { return brightPixels (screen.grab (pageOnScreen())) > 500; }, pageLimitMs);
        if (! drawn && screen.othersAbove (ownWindow(), pageOnScreen(), 0))
            GTEST_SKIP() << "a window of another program lies over the page";
        ASSERT_TRUE (drawn) << "the page's text never showed";
    }

    void TearDown() override
    {
        window.removeFromDesktop();
        dock.reset();
    }

    void show (const char* flag, bool on = true)
    {
        engine.state.setProperty (flag, on ? 1 : 0, nullptr);
        dock->syncPanels();
        guitest::pumpAll();
    }

    ostrel::platform::WebView* view() const
    {
        return dynamic_cast<ostrel::platform::WebView*> (dock->manualPanel.pageView());
    }
    ::Window ownWindow() const { return (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle(); }
    ::Window pageWindow() const { return view() != nullptr ? (::Window) view()->pageWindow() : 0; }
    juce::Rectangle<int> pageOnScreen() const { return view()->getScreenBounds(); }

    /** Waits for the server to have done what the components asked, then a little for the
        viewer to draw. */
    void settle()
    {
        XSync (screen.display, False);
        pumpFor ([] { return false; }, 300);
    }
};
} // namespace

TEST_F (ManualPageWindow, IsShownOnlyWhileTheManualPanelIsAndWhereItIs)
{
    const auto pageArea = pageOnScreen();
    EXPECT_EQ (screen.boundsOnScreen (pageWindow()), pageArea);

    // Another panel opens below and takes the column: the manual folds to its header.
    show ("showClips");
    settle();
    ASSERT_EQ (dock->dock.getEntries().size(), 2u);
    ASSERT_GT (dock->clipsPanel.getHeight(), 100);
    EXPECT_NE (screen.mapState (pageWindow()), IsViewable) << "the page is drawn over the clips panel";
    const auto clipsArea = dock->clipsPanel.getScreenBounds();
    gallery::writeRender (screen.grab (clipsArea), "manual-page-window-clips");

    // Back to the manual: shown again, where the panel now is.
    dock->dock.expandPanel ("manual", true);
    guitest::pumpAll();
    settle();
    ASSERT_GT (dock->manualPanel.getHeight(), 100);
    EXPECT_EQ (screen.mapState (pageWindow()), IsViewable);
    EXPECT_EQ (screen.boundsOnScreen (pageWindow()), pageOnScreen());

    // A modal inside the editor's window: the page gives way to its picture, and comes back.
    dock->manualPanel.setHiddenForOverlay (true);
    settle();
    EXPECT_NE (screen.mapState (pageWindow()), IsViewable) << "the page is drawn over the modal";
    dock->manualPanel.setHiddenForOverlay (false);
    settle();
    EXPECT_EQ (screen.mapState (pageWindow()), IsViewable);

    // The dock moves in its window, keeping its size, then narrows: the page goes with it.
    for (const auto bounds : { juce::Rectangle<int> (40, 50, 1500, 700), juce::Rectangle<int> (40, 50, 1400, 700) })
    {
        const auto was = pageOnScreen();
        dock->setBounds (bounds);
        guitest::pumpAll();
        settle();
        ASSERT_NE (pageOnScreen(), was);
        EXPECT_EQ (screen.boundsOnScreen (pageWindow()), pageOnScreen()) << bounds.toString();
    }

    // The side panel closes: gone.
    show ("showClips", false);
    show ("showManual", false);
    settle();
    EXPECT_NE (screen.mapState (pageWindow()), IsViewable);
}

TEST_F (ManualPageWindow, APartThatAnotherWindowCoveredIsDrawnAgainWithoutThePointer)
{
    struct Case
    {
        const char* name;
        std::function<void (::Window, juce::Rectangle<int>)> then; // what the covering window does
        int bandHeight; // the top band it still covers at the end
        bool gone; // it is taken away before the page is looked at
    };
    auto& x = screen;
    const Case cases[] {
        { "covered whole, then gone", [] (::Window, juce::Rectangle<int>) {}, 0, true },
        { "shrinks to a band, stays", [&x] (::Window w, juce::Rectangle<int> area)
          {
              XMoveResizeWindow (x.display, w, area.getX(), area.getY(), (unsigned int) area.getWidth(), 40);
          },
          40, false },
        { "moved across", [&x] (::Window w, juce::Rectangle<int> area)
          {
              for (int step = 1; step <= 4; ++step)
              {
                  XMoveWindow (x.display, w, area.getX() - step * area.getWidth() / 4, area.getY());
                  XSync (x.display, False);
                  pumpFor ([] { return false; }, 60);
              }
          },
          0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A window of another test program over the page spoils the comparison: the page's window
        // comes to the top first, and the check says when one came over it all the same.
        XRaiseWindow (screen.display, ownWindow());
        settle();
        const auto area = pageOnScreen();
        const auto before = screen.grab (area);
        ASSERT_GT (brightPixels (before), 500);

        const auto covering = screen.cover (area.expanded (10));
        pumpFor ([] { return false; }, 300);
        ASSERT_GT (differingPixels (screen.grab (area), before), area.getWidth() * area.getHeight() / 2) << "nothing covered the page";
        c.then (covering, area.expanded (10));
        if (c.gone)
            screen.uncover (covering);
        XSync (screen.display, False);

        // Compared below the band the covering window may still hold, and left of the page's
        // scroll bar, which shows and fades on a clock of its own.
        const auto open = area.withTrimmedTop (c.bandHeight + 10).withTrimmedRight (16);
        const auto wanted = before.getClippedImage (open - area.getPosition());
        const bool back = pumpFor ([&] { return differingPixels (screen.grab (open), wanted) == 0; }, 5000);
        const auto after = screen.grab (open);
        if (! back && screen.othersAbove (ownWindow(), area, covering))
            GTEST_SKIP() << "a window of another program came over the page";
        gallery::writeRender (after, juce::String ("manual-page-window-uncovered-") + juce::String (c.name).replaceCharacter (' ', '-').removeCharacters (","));
        EXPECT_TRUE (back) << differingPixels (after, wanted) << " pixels differ from the page before it was covered, within "
                           << differingArea (after, wanted).toString();
        if (! c.gone)
            screen.uncover (covering);
    }
}

// The editor closes while the page's window is being moved or resized (a host moves its window as
// it closes the editor): the embedding's answer to an event of the page's window may still be on
// its way as a message when the view goes. Here the editor's window moves, and the panels are let
// go as soon as it has, in a message that comes before the embedding's answer to the page
// window's own configure event; the process must go on with nothing left to call on the view.
TEST_F (ManualPageWindow, AViewLetGoWhileItsWindowsEventIsOnItsWayLeavesNothingToCall)
{
    struct LetGoOnMove : juce::ComponentListener
    {
        std::function<void()> letGo;
        void componentMovedOrResized (juce::Component&, bool moved, bool) override
        {
            if (moved && letGo)
                juce::MessageManager::callAsync (std::exchange (letGo, nullptr));
        }
    } onMove;
    onMove.letGo = [this] { dock.reset(); };
    window.addComponentListener (&onMove);

    const auto page = pageWindow();
    const auto was = screen.boundsOnScreen (ownWindow());
    XMoveWindow (screen.display, ownWindow(), was.getX() + 7, was.getY() + 5);
    XEvent configure {};
    configure.xconfigure.type = ConfigureNotify;
    configure.xconfigure.display = screen.display;
    configure.xconfigure.event = page;
    configure.xconfigure.window = page;
    configure.xconfigure.width = pageOnScreen().getWidth();
    configure.xconfigure.height = pageOnScreen().getHeight();
    XSendEvent (screen.display, page, False, StructureNotifyMask, &configure);
    XSync (screen.display, False);

    ASSERT_TRUE (pumpFor ([this] { return dock == nullptr; }, pageLimitMs)) << "the window's move was never heard";
    pumpFor ([] { return false; }, 500);
    window.removeComponentListener (&onMove);
    // The page's window went with the view.
    EXPECT_NE (screen.mapState (page), IsViewable);
}
