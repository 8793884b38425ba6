// The standalone app starting on a display that has just started, as a session's or a test's
// virtual display does: the server may come up before the app, with it, or a moment after it.

#include "AppRun.h"

using namespace apprun;

TEST (AppStart, EveryStartOnAFreshDisplayShowsTheWindow)
{
    TempFolder folder;
    ASSERT_FALSE (folder.path.empty());

    // When the server starts, in milliseconds after the app; below zero: before the app, and
    // taking connections by the time the app starts.
    const int serverDelays[] = { -1, 0, 0, 20, 60, 150, 300, 600, 1000, 1500 };
    int start = 0;
    for (const int delay : serverDelays)
    {
        SCOPED_TRACE ("start " + std::to_string (++start) + ", the server " + std::to_string (delay) + " ms after the app");
        const auto home = folder.path / ("start-" + std::to_string (start));
        fs::create_directories (home);

        VirtualDisplay server (home / "server.log");
        if (delay < 0)
        {
            server.start();
            ASSERT_NE (server.display(), nullptr) << "the virtual display did not start";
        }

        Child app ({ OSTREL_APP_PATH }, appEnvironment (server.name(), home), home / "app.log");
        ASSERT_TRUE (app.started());

        if (delay >= 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (delay));
            server.start();
        }
        auto* display = server.display();
        ASSERT_NE (display, nullptr) << "the virtual display did not start";

        EXPECT_NE (waitForAppWindow (display, app, home / "app.log"), 0u)
            << "no window; the app: " << describe (app.waitForEnd (0ms)) << "\n" << readFile (home / "app.log");

        app.signal (SIGTERM);
        const auto status = app.waitForEnd();
        EXPECT_EQ (describe (status), "exit 0") << readFile (home / "app.log");
        server.stop();
    }
}

TEST (AppWindow, ShowsTheEditorWithNoAudioInputNotice)
{
    // The app takes no audio in, so JUCE's wrapper has no feedback loop to warn of: its notice
    // strip ("Audio input is muted to avoid feedback loop", painted light goldenrod yellow) is
    // never on the window.
    constexpr std::uint32_t noticeColour = 0xfafad2;

    TempFolder folder;
    ASSERT_FALSE (folder.path.empty());
    VirtualDisplay server (folder.path / "server.log");
    server.start();
    auto* display = server.display();
    ASSERT_NE (display, nullptr) << "the virtual display did not start";

    Child app ({ OSTREL_APP_PATH }, appEnvironment (server.name(), folder.path), folder.path / "app.log");
    const auto window = waitForAppWindow (display, app, folder.path / "app.log");
    ASSERT_NE (window, 0u) << readFile (folder.path / "app.log");

    int width = 0, height = 0;
    const auto pixels = waitUntilPainted (display, window, width, height);
    ASSERT_FALSE (pixels.empty());
    ASSERT_GT (std::set<std::uint32_t> (pixels.begin(), pixels.end()).size(), 2u) << "the window was never painted";

    int noticePixels = 0;
    for (const auto pixel : pixels)
        noticePixels += pixel == noticeColour ? 1 : 0;
    EXPECT_EQ (noticePixels, 0) << "of " << width << " x " << height;

    app.signal (SIGTERM);
    EXPECT_EQ (describe (app.waitForEnd()), "exit 0");
}
