#include "Platform/Launcher.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ostrel::platform
{
namespace
{
/** The program's full path, found on PATH before forking: the child may only call functions
    that are safe after a fork in a threaded process, and execvp's search is not one of them. */
std::string findOnPath (const std::string& name)
{
    if (name.find ('/') != std::string::npos)
        return access (name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv ("PATH");
    juce::StringArray folders;
    folders.addTokens (path != nullptr && *path != 0 ? path : "/usr/local/bin:/usr/bin:/bin", ":", {});
    for (const auto& folder : folders)
    {
        if (folder.isEmpty())
            continue;
        const auto candidate = folder.toStdString() + "/" + name;
        if (access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

/** Starts the program through `setsid --fork`, itself started with posix_spawn: the program
    runs in a session of its own and belongs to init once setsid, reaped here, has exited, so
    it never lingers as a zombie of the host. The plug-in runs in the host's process, where a
    fork() would copy the host's page tables while holding its memory map, and the host's audio
    thread, faulting on every page it writes afterwards, would miss its deadline; posix_spawn
    starts the child without that copy. The arguments reach the program as they are: neither
    setsid nor anything else reads them as a command. */
class SystemLauncher final : public Launcher
{
public:
    bool start (const std::vector<std::string>& arguments) override
    {
        if (arguments.empty())
            return false;
        const auto program = findOnPath (arguments.front());
        const auto setsid = findOnPath ("setsid");
        if (program.empty() || setsid.empty())
            return false;

        // setsid takes no options after the program's path, which is absolute.
        std::vector<std::string> words { "setsid", "--fork", program };
        words.insert (words.end(), arguments.begin() + 1, arguments.end());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back (word.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        for (const int stream : { 0, 1, 2 })
            posix_spawn_file_actions_addopen (&actions, stream, "/dev/null", O_RDWR, 0);

        pid_t child = 0;
        const int started = posix_spawn (&child, setsid.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        if (started != 0)
            return false;

        int status = 0;
        while (waitpid (child, &status, 0) < 0 && errno == EINTR)
        {
        }
        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }
};

SystemLauncher systemLauncher;
std::atomic<Launcher*> replacementLauncher { nullptr };

bool openWithDesktop (const juce::String& target)
{
    return launcher().start ({ "xdg-open", target.toStdString() });
}
} // namespace

Launcher& launcher()
{
    if (auto* replacement = replacementLauncher.load())
        return *replacement;
    return systemLauncher;
}

void setLauncherForTesting (Launcher* replacement)
{
    replacementLauncher.store (replacement);
}

bool openAddress (const juce::String& address)
{
    const auto trimmed = address.trim();
    for (const auto* scheme : { "http://", "https://", "mailto:", "file:" })
        if (trimmed.startsWithIgnoreCase (scheme) && trimmed.length() > juce::String (scheme).length())
            return ! trimmed.containsAnyOf ("\r\n") && openWithDesktop (trimmed);
    return false;
}

bool openPath (const juce::File& fileOrFolder)
{
    if (fileOrFolder.getFullPathName().isEmpty() || ! fileOrFolder.exists())
        return false;
    return openWithDesktop (fileOrFolder.getFullPathName());
}

bool revealInFolder (const juce::File& fileOrFolder)
{
    return openPath (fileOrFolder.isDirectory() ? fileOrFolder : fileOrFolder.getParentDirectory());
}
} // namespace ostrel::platform
