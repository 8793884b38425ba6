#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace ostrel::platform
{
/** Hands addresses, files and folders to the desktop (`xdg-open`). The program is started
    directly with an argument list, never through a shell, so no text that reaches it (a
    preset name, a page link) can become a command. Nothing waits for the program, and no
    process is left behind to reap.

    Threads: any. */
class Launcher
{
public:
    virtual ~Launcher() = default;
    /** Starts the program the arguments name (the first is its name or path); true when it
        was started. */
    virtual bool start (const std::vector<std::string>& arguments) = 0;
};

/** The launcher in use: the system's unless a replacement is installed. */
Launcher& launcher();

/** Installs a replacement (not owned); null restores the system's. */
void setLauncherForTesting (Launcher* replacement);

/** Opens a web, mail or file address in the user's program for it. Only "http:", "https:",
    "mailto:" and "file:" addresses are opened; anything else is refused (false). */
bool openAddress (const juce::String& address);

/** Opens a file or folder as the desktop would (a folder in the file manager). The path is
    made absolute first, so it never reads as one of the program's options. */
bool openPath (const juce::File& fileOrFolder);

/** Shows a file in its folder: opens the folder that holds it (the folder itself for a folder). */
bool revealInFolder (const juce::File& fileOrFolder);
} // namespace ostrel::platform
