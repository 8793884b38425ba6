// The standalone app keeps its pattern whichever way it ends: a desktop's close request, Ctrl+C
// in a terminal, a plain kill, the end of a session (its terminal hanging up, or its display
// server ending), and with no display at all.
//
// Each run starts from a settings file that holds a generated pattern, written with a line break
// between elements where the app writes none: a file the app has written at the quit reads the
// same pattern in the app's own text, while one it left alone still holds the line breaks.

#include "AppRun.h"

using namespace apprun;

namespace
{
enum class Ending
{
    closeRequest,
    terminate,
    interrupt,
    hangUp,
    displayServerEnds,
    terminateWithoutDisplay
};

struct Way
{
    const char* name;
    Ending ending;
};

// Test names show the way by its name.
[[maybe_unused]] void PrintTo (const Way& way, std::ostream* out)
{
    *out << way.name;
}

const Way ways[] = {
    { "CloseRequest", Ending::closeRequest },
    { "Terminate", Ending::terminate },
    { "Interrupt", Ending::interrupt },
    { "HangUp", Ending::hangUp },
    { "DisplayServerEnds", Ending::displayServerEnds },
    { "TerminateWithoutDisplay", Ending::terminateWithoutDisplay },
};

/** The tool's state is a new one, marked for the editor's first-open fill; a state the app saved
    at an earlier quit no longer carries the mark, and that is the state a start reads here. */
std::string withoutFirstOpenMark (std::string xml)
{
    const std::string mark = " virgin=\"1\"";
    if (const auto at = xml.find (mark); at != std::string::npos)
        xml.erase (at, mark.size());
    return xml;
}

std::string withLineBreaksBetweenElements (std::string xml)
{
    for (auto at = xml.find ("><"); at != std::string::npos; at = xml.find ("><", at + 2))
        xml.insert (at + 1, "\n");
    return xml;
}

/** What a run ended with and left in the settings file. */
struct RunResult
{
    std::string status;
    std::optional<std::string> savedState;
    std::string log;
};

/** Starts the app on the settings in `home`, waits until it is up, and ends it so. */
RunResult runAndEnd (const fs::path& home, Ending ending)
{
    RunResult result;
    const bool withDisplay = ending != Ending::terminateWithoutDisplay;

    VirtualDisplay server (home / "server.log");
    ::Display* display = nullptr;
    if (withDisplay)
    {
        server.start();
        display = server.display();
        if (display == nullptr)
        {
            ADD_FAILURE() << "the virtual display did not start";
            return result;
        }
    }

    const auto log = home / "app.log";
    fs::remove (log);
    Child app ({ OSTREL_APP_PATH }, appEnvironment (server.name(), home), log);

    // Up: its window is shown and painted; without a display, it has said that it runs without one.
    Window window = 0;
    if (withDisplay)
    {
        window = waitForAppWindow (display, app, log);
        if (window == 0)
        {
            ADD_FAILURE() << "no window: " << describe (app.waitForEnd (0ms)) << "\n" << readFile (log);
            return result;
        }
        int width = 0, height = 0;
        waitUntilPainted (display, window, width, height);
    }
    else
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (readFile (log).find (windowlessNotice) == std::string::npos && app.running()
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (50ms);
        if (! app.running())
        {
            ADD_FAILURE() << "the app ended without a display: " << describe (app.waitForEnd (0ms)) << "\n" << readFile (log);
            return result;
        }
    }

    switch (ending)
    {
        case Ending::closeRequest:              requestClose (display, window); break;
        case Ending::terminate:                 app.signal (SIGTERM); break;
        case Ending::interrupt:                 app.signal (SIGINT); break;
        case Ending::hangUp:                    app.signal (SIGHUP); break;
        case Ending::displayServerEnds:         server.stop(); break;
        case Ending::terminateWithoutDisplay:   app.signal (SIGTERM); break;
    }

    result.status = describe (app.waitForEnd());
    result.savedState = stateInSettings (readFile (settingsFileIn (home / "config")));
    result.log = readFile (log);
    server.stop();
    return result;
}

class AppQuit : public ::testing::TestWithParam<Way>
{
};
} // namespace

TEST_P (AppQuit, KeepsThePatternForTheNextStart)
{
    TempFolder folder;
    ASSERT_FALSE (folder.path.empty());
    const auto generated = generatedPatternState (folder.path, 7);
    const auto pattern = rhythmPartOf (xmlOfBlock (generated));
    ASSERT_FALSE (pattern.empty()) << "ostrel-headless wrote no pattern";

    const auto seeded = blockOfXml (withLineBreaksBetweenElements (withoutFirstOpenMark (xmlOfBlock (generated))));
    writeFile (settingsFileIn (folder.path / "config"), settingsWithState (seeded));

    const auto ending = GetParam().ending;
    const auto first = runAndEnd (folder.path, ending);
    // The end of the display server ends the process through Xlib, with its own exit code.
    if (ending == Ending::displayServerEnds)
        EXPECT_EQ (first.status.rfind ("exit ", 0), 0u) << first.status << "\n" << first.log;
    else
        EXPECT_EQ (first.status, "exit 0") << first.log;

    ASSERT_TRUE (first.savedState.has_value()) << "no state in the settings file\n" << first.log;
    EXPECT_TRUE (*first.savedState != seeded) << "the app did not write its state when it ended";
    EXPECT_TRUE (rhythmPartOf (xmlOfBlock (*first.savedState)) == pattern) << "the pattern was not kept";

    // The next start holds that pattern, and keeps it again.
    const auto second = runAndEnd (folder.path, Ending::closeRequest);
    EXPECT_EQ (second.status, "exit 0") << second.log;
    ASSERT_TRUE (second.savedState.has_value()) << second.log;
    EXPECT_TRUE (rhythmPartOf (xmlOfBlock (*second.savedState)) == pattern) << "the next start lost the pattern";
}

INSTANTIATE_TEST_SUITE_P (EveryWay, AppQuit, ::testing::ValuesIn (ways),
                          [] (const ::testing::TestParamInfo<Way>& info) { return std::string (info.param.name); });

// The very first start has no settings: the window's first open fills the new state with a
// pattern, and that pattern, not a second fill, is what the next start shows.
TEST (AppFirstStart, KeepsThePatternItsFirstOpenMade)
{
    TempFolder folder;
    ASSERT_FALSE (folder.path.empty());

    const auto first = runAndEnd (folder.path, Ending::closeRequest);
    EXPECT_EQ (first.status, "exit 0") << first.log;
    ASSERT_TRUE (first.savedState.has_value()) << "no state in the settings file\n" << first.log;
    const auto firstXml = xmlOfBlock (*first.savedState);
    EXPECT_EQ (firstXml.find ("virgin="), std::string::npos) << "the first open left its mark";
    const auto pattern = rhythmPartOf (firstXml);
    ASSERT_FALSE (pattern.empty());
    EXPECT_NE (pattern.find ("source=\"grammar\""), std::string::npos) << "the first open wrote no rhythm:\n" << pattern.substr (0, 400);

    const auto second = runAndEnd (folder.path, Ending::closeRequest);
    EXPECT_EQ (second.status, "exit 0") << second.log;
    ASSERT_TRUE (second.savedState.has_value()) << second.log;
    EXPECT_TRUE (rhythmPartOf (xmlOfBlock (*second.savedState)) == pattern) << "the next start lost the first open's pattern";
}
