#include "Platform/Launcher.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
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

/** Starts the program in a grandchild: the child exits at once and is reaped here, so the
    program belongs to init and never lingers as a zombie of the host. */
class SystemLauncher final : public Launcher
{
public:
    bool start (const std::vector<std::string>& arguments) override
    {
        if (arguments.empty())
            return false;
        const auto program = findOnPath (arguments.front());
        if (program.empty())
            return false;

        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));
        argv.push_back (nullptr);

        const pid_t child = fork();
        if (child < 0)
            return false;
        if (child == 0)
        {
            setsid();
            if (fork() == 0)
            {
                const int devNull = open ("/dev/null", O_RDWR);
                if (devNull >= 0)
                {
                    dup2 (devNull, 0);
                    dup2 (devNull, 1);
                    dup2 (devNull, 2);
                }
                execve (program.c_str(), argv.data(), environ);
            }
            _exit (0);
        }
        int status = 0;
        while (waitpid (child, &status, 0) < 0 && errno == EINTR)
        {
        }
        return true;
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
