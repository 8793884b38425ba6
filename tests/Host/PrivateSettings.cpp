// Every run of a host test gets settings of its own. The plug-in keeps macros and device
// settings in the user's settings file, shared by every instance, so one test's values would
// otherwise reach another test's new instances (tests run in parallel processes).
//
// The folder must be in the environment before anything reads it, and changing the environment
// of a running process is unsafe under the sanitizers' leak checker, so the test process starts
// itself again with the folder in its environment, before main() and before any thread exists.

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
} // namespace
