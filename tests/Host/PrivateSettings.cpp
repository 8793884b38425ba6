// Every host test gets settings of its own. The plug-in keeps macros and device settings in the
// user's settings file, shared by every instance, so one test's values would otherwise reach
// another test's new instances: those of a test running beside it in another process, and those
// of the next test in the same process.
//
// The folder must be in the environment before anything reads it, and changing the environment
// of a running process is unsafe under the sanitizers' leak checker, so the test process starts
// itself again with a folder of its own in its environment, before main() and before any thread
// exists. Within the process, the folder is emptied before each test starts: every instance opens
// the file afresh when it is created and writes what it changed when it is destroyed, and no
// instance outlives its test, so each test's instances start from no settings file at all.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace
{
constexpr char marker[] = "OSTREL_HOST_TEST_SETTINGS";

struct PrivateSettingsHome
{
    PrivateSettingsHome()
    {
        if (const char* own = std::getenv (marker))
        {
            path = own;
            return;
        }

        char folder[] = "/tmp/ostrel-host-test-XXXXXX";
        if (::mkdtemp (folder) == nullptr)
            return;

        std::ifstream commandLine ("/proc/self/cmdline", std::ios::binary);
        const std::string text ((std::istreambuf_iterator<char> (commandLine)), std::istreambuf_iterator<char>());
        std::vector<std::string> arguments;
        for (std::size_t start = 0; start < text.size();)
        {
            const auto end = text.find ('\0', start);
            arguments.push_back (text.substr (start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        if (arguments.empty())
            return;

        std::vector<std::string> variables;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            if (std::strncmp (*entry, "XDG_CONFIG_HOME=", 16) != 0)
                variables.emplace_back (*entry);
        variables.push_back (std::string ("XDG_CONFIG_HOME=") + folder);
        variables.push_back (std::string (marker) + "=" + folder);

        std::vector<char*> argv, envp;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);
        for (auto& variable : variables)
            envp.push_back (variable.data());
        envp.push_back (nullptr);

        ::execve ("/proc/self/exe", argv.data(), envp.data());
        // Only reached when the new start failed: run with the shared settings.
        std::filesystem::remove (folder);
    }

    /** Removes everything in the folder, keeping the folder itself. */
    void empty() const
    {
        if (path.empty())
            return;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator (path, ignored))
            std::filesystem::remove_all (entry.path(), ignored);
    }

    ~PrivateSettingsHome()
    {
        if (path.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    std::string path;
};

const PrivateSettingsHome privateSettingsHome;

struct FreshSettingsForEachTest : ::testing::EmptyTestEventListener
{
    void OnTestStart (const ::testing::TestInfo&) override { privateSettingsHome.empty(); }
};

// Only the folder this process made for itself is emptied, never a settings folder it was given.
const bool freshSettingsListened = []
{
    if (! privateSettingsHome.path.empty())
        ::testing::UnitTest::GetInstance()->listeners().Append (new FreshSettingsForEachTest);
    return true;
}();
} // namespace
