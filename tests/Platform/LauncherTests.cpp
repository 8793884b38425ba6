#include "Platform/Launcher.h"
#include "Platform/ScreenReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrel::platform;

namespace
{
struct RecordingLauncher : Launcher
{
    bool start (const std::vector<std::string>& arguments) override
    {
        runs.push_back (arguments);
        return true;
    }
    std::vector<std::vector<std::string>> runs;
};

struct InstalledLauncher
{
    InstalledLauncher() { setLauncherForTesting (&recorder); }
    ~InstalledLauncher() { setLauncherForTesting (nullptr); }
    RecordingLauncher recorder;
};
} // namespace

TEST (Launcher, AddressesReachTheDesktopAsOneArgumentAndOthersAreRefused)
{
    struct Case
    {
        const char* address;
        bool opened;
        const char* argument;
    };
    const Case cases[] {
        { "https://example.org/manual#clips", true, "https://example.org/manual#clips" },
        { "  HTTP://example.org  ", true, "HTTP://example.org" },
        { "mailto:someone@example.org", true, "mailto:someone@example.org" },
        { "file:///usr/share/Lumtak/Ostrel/Resources/manual/MANUAL.html", true,
          "file:///usr/share/Lumtak/Ostrel/Resources/manual/MANUAL.html" },
        // Text that a shell would run stays one plain argument.
        { "https://example.org/$(touch x);rm -rf ~", true, "https://example.org/$(touch x);rm -rf ~" },
        { "--help", false, nullptr },
        { "javascript:alert(1)", false, nullptr },
        { "ftp://example.org", false, nullptr },
        { "http://", false, nullptr },
        { "", false, nullptr },
        { "https://example.org/\nsecond", false, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        InstalledLauncher installed;
        EXPECT_EQ (openAddress (c.address), c.opened);
        if (c.opened)
            EXPECT_EQ (installed.recorder.runs, (std::vector<std::vector<std::string>> { { "xdg-open", c.argument } }));
        else
            EXPECT_TRUE (installed.recorder.runs.empty());
    }
}

TEST (Launcher, PathsAreOpenedAbsoluteAndFilesAreRevealedInTheirFolder)
{
    InstalledLauncher installed;
    const juce::TemporaryFile temporary ("-looks like an option.mid");
    ASSERT_TRUE (temporary.getFile().replaceWithText ("x"));
    const auto path = temporary.getFile().getFullPathName().toStdString();
    const auto folder = temporary.getFile().getParentDirectory().getFullPathName().toStdString();

    EXPECT_TRUE (openPath (temporary.getFile()));
    EXPECT_TRUE (revealInFolder (temporary.getFile()));
    EXPECT_TRUE (revealInFolder (temporary.getFile().getParentDirectory()));
    EXPECT_FALSE (openPath (temporary.getFile().getSiblingFile ("no such file here")));
    EXPECT_EQ (installed.recorder.runs,
               (std::vector<std::vector<std::string>> { { "xdg-open", path }, { "xdg-open", folder }, { "xdg-open", folder } }));
    EXPECT_EQ (path.front(), '/');
}

TEST (Launcher, TheSystemLauncherStartsTheProgramAndLeavesNoChildBehind)
{
    const juce::TemporaryFile marker ("launched");
    ASSERT_FALSE (marker.getFile().exists());
    EXPECT_TRUE (launcher().start ({ "touch", marker.getFile().getFullPathName().toStdString() }));

    // The program runs detached; wait for what it does, within a generous bound.
    for (int i = 0; i < 500 && ! marker.getFile().exists(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_TRUE (marker.getFile().exists());

    int status = 0;
    errno = 0;
    EXPECT_EQ (waitpid (-1, &status, WNOHANG), -1) << "the intermediate child was reaped";
    EXPECT_EQ (errno, ECHILD);

    EXPECT_FALSE (launcher().start ({ "ostrel-no-such-program-anywhere" }));
    EXPECT_FALSE (launcher().start ({}));
}

// The plug-in runs in the host's process: a fork() there copies the host's page tables with its
// memory map held, and the host's audio thread misses its deadline. The program starts without
// one, in a session of its own, with its arguments exactly as given.
TEST (Launcher, TheSystemLauncherForksNothingAndHandsTheArgumentsOverAsTheyAre)
{
    static std::atomic<int> forks { 0 };
    static std::once_flag watch;
    std::call_once (watch, [] { pthread_atfork ([] { ++forks; }, nullptr, nullptr); });

    const juce::TemporaryFile output ("launched");
    const auto path = output.getFile().getFullPathName().toStdString();
    const int forksBefore = forks.load();
    // The shell writes its session and then each argument on a line of its own.
    EXPECT_TRUE (launcher().start ({ "sh", "-c", "{ cut -d' ' -f6 /proc/$$/stat; printf '%s\\n' \"$@\"; } > \"$0.part\" && mv \"$0.part\" \"$0\"",
                                     path, "--fork", "$(exit 3); echo oops", "two words", "-c" }));
    EXPECT_EQ (forks.load(), forksBefore);

    for (int i = 0; i < 500 && ! output.getFile().exists(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    juce::StringArray lines;
    lines.addLines (output.getFile().loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 5) << lines.joinIntoString ("|");
    EXPECT_NE (lines[0].getIntValue(), (int) getsid (0)) << "the program shares the host's session";
    EXPECT_EQ (lines[1], "--fork");
    EXPECT_EQ (lines[2], "$(exit 3); echo oops");
    EXPECT_EQ (lines[3], "two words");
    EXPECT_EQ (lines[4], "-c");
}

TEST (ScreenReader, AnnouncementsReachTheInstalledListener)
{
    std::vector<std::pair<juce::String, juce::AccessibilityHandler::AnnouncementPriority>> heard;
    setAnnouncerForTesting ([&] (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority)
                            { heard.emplace_back (text, priority); });
    announce ("Saved. Preset written", juce::AccessibilityHandler::AnnouncementPriority::high);
    setAnnouncerForTesting ({});
    announce ("not heard by the test", juce::AccessibilityHandler::AnnouncementPriority::medium);

    ASSERT_EQ (heard.size(), 1u);
    EXPECT_EQ (heard[0].first, "Saved. Preset written");
    EXPECT_EQ (heard[0].second, juce::AccessibilityHandler::AnnouncementPriority::high);
}
