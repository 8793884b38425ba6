#pragma once

// The built standalone app seen from outside, as a desktop sees it: started as a process of its
// own on a virtual X server of the test's own (Xvfb), its window looked up in the server's window
// tree, ended by a signal, a window manager's close request or the end of the server, and its
// pattern read back from its settings file.
//
// Threads: the test's own thread.

// GoogleTest first: Xlib's macros (None, Bool, Status) would rename names in its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace apprun
{
using namespace std::chrono_literals;
namespace fs = std::filesystem;

/** How long the app may take to show its window or to end, on a loaded machine. */
constexpr auto patience = 60s;

/** A child process with its own environment: `overrides` ("NAME=value") replace or add to this
    process's variables. Its output goes to `log`. Killed if it is still running when destroyed. */
class Child
{
public:
    Child (const std::vector<std::string>& command, const std::vector<std::string>& overrides, const fs::path& log)
    {
        std::vector<std::string> variables;
        for (char** variable = environ; *variable != nullptr; ++variable)
        {
            const std::string text (*variable);
            const auto name = text.substr (0, text.find ('=') + 1);
            bool replaced = false;
            for (const auto& o : overrides)
                replaced = replaced || o.rfind (name, 0) == 0;
            if (! replaced)
                variables.push_back (text);
        }
        variables.insert (variables.end(), overrides.begin(), overrides.end());

        std::vector<char*> argv, envp;
        for (const auto& word : command)
            argv.push_back (const_cast<char*> (word.c_str()));
        argv.push_back (nullptr);
        for (const auto& variable : variables)
            envp.push_back (const_cast<char*> (variable.c_str()));
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        if (command.empty() || posix_spawnp (&pid, command.front().c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }

    Child (const Child&) = delete;
    Child& operator= (const Child&) = delete;

    ~Child()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    bool started() const { return pid > 0; }
    bool running()
    {
        return pid > 0 && ::waitpid (pid, &status, WNOHANG) == 0;
    }

    void signal (int number)
    {
        if (pid > 0)
            ::kill (pid, number);
    }

    /** The wait status once the process has ended within `timeout`; nothing while it runs on. */
    std::optional<int> waitForEnd (std::chrono::milliseconds timeout = patience)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid > 0)
        {
            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return status;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for (20ms);
        }
        return status;
    }

private:
    pid_t pid = -1;
    int status = 0;
};

/** "exit 0", "exit 1", "signal 11": a wait status in words. */
inline std::string describe (std::optional<int> status)
{
    if (! status.has_value())
        return "still running";
    if (WIFEXITED (*status))
        return "exit " + std::to_string (WEXITSTATUS (*status));
    if (WIFSIGNALED (*status))
        return "signal " + std::to_string (WTERMSIG (*status));
    return "status " + std::to_string (*status);
}

/** A display number that no server on this machine uses: test processes run side by side, so
    each looks from a number of its own. */
inline int freeDisplayNumber()
{
    static int next = 400 + (int) (::getpid() % 2000) * 4;
    for (;; ++next)
    {
        const auto n = std::to_string (next);
        if (! fs::exists ("/tmp/.X" + n + "-lock") && ! fs::exists ("/tmp/.X11-unix/X" + n))
            return next++;
    }
}

/** Windows come and go while the tree is read (a window listed may be gone when its name is
    asked for); Xlib's default handler would end the test process at such an error. */
inline int ignoreXError (::Display*, XErrorEvent*)
{
    return 0;
}

/** A virtual X server with no window manager, started when asked, on a number chosen at once (so
    a client can be pointed at it before it runs). Like any X server it resets when its last
    client leaves. */
class VirtualDisplay
{
public:
    explicit VirtualDisplay (fs::path logFile) : number (freeDisplayNumber()), log (std::move (logFile)) {}

    ~VirtualDisplay()
    {
        if (connection != nullptr)
            XCloseDisplay (connection);
    }

    std::string name() const { return ":" + std::to_string (number); }

    void start()
    {
        server = std::make_unique<Child> (std::vector<std::string> { "Xvfb", name(), "-screen", "0", "1280x800x24", "-nolisten", "tcp" },
                                          std::vector<std::string> {}, log);
    }

    /** Our own connection, opened once the server takes one; null when it did not in time. */
    ::Display* display()
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (connection == nullptr && server != nullptr && std::chrono::steady_clock::now() < deadline)
        {
            connection = XOpenDisplay (name().c_str());
            if (connection == nullptr)
                std::this_thread::sleep_for (20ms);
            else
                XSetErrorHandler (ignoreXError);
        }
        return connection;
    }

    /** Ends the server, as the end of a session does. */
    void stop()
    {
        if (connection != nullptr)
        {
            XCloseDisplay (connection);
            connection = nullptr;
        }
        if (server != nullptr)
        {
            server->signal (SIGTERM);
            server->waitForEnd();
        }
    }

private:
    int number;
    fs::path log;
    std::unique_ptr<Child> server;
    ::Display* connection = nullptr;
};

/** The top-level window with this name that is shown, or 0. */
inline Window shownWindowNamed (::Display* display, const std::string& name)
{
    Window root = 0, parent = 0, found = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        // JUCE names its windows in UTF-8, which XFetchName does not return.
        XTextProperty property {};
        XWindowAttributes attributes;
        if (XGetWMName (display, children[i], &property) != 0 && property.value != nullptr)
        {
            const std::string windowName (reinterpret_cast<const char*> (property.value), property.nitems);
            if (windowName == name && XGetWindowAttributes (display, children[i], &attributes) != 0
                && attributes.map_state == IsViewable && attributes.width > 0 && attributes.height > 0)
                found = children[i];
            XFree (property.value);
        }
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

inline std::string readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

/** What the app says when it has found no display and runs without a window. */
inline constexpr char windowlessNotice[] = "running without a window";

/** Waits for the app's window while the app runs and has not said, in its `log`, that it runs
    without one; 0 when none came in time. */
inline Window waitForAppWindow (::Display* display, Child& app, const fs::path& log)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline && app.running()
           && readFile (log).find (windowlessNotice) == std::string::npos)
    {
        if (const auto window = shownWindowNamed (display, "Ostrel"); window != 0)
            return window;
        std::this_thread::sleep_for (50ms);
    }
    return 0;
}

/** Sends the close request a window manager sends when its user closes a window. */
inline void requestClose (::Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
}

/** The window's pixels as 0xRRGGBB, row by row; empty when it could not be read. */
inline std::vector<std::uint32_t> windowPixels (::Display* display, Window window, int& width, int& height)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return {};
    width = attributes.width;
    height = attributes.height;
    XImage* image = XGetImage (display, window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    std::vector<std::uint32_t> pixels;
    pixels.reserve ((size_t) (width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back ((std::uint32_t) (XGetPixel (image, x, y) & 0xffffff));
    XDestroyImage (image);
    return pixels;
}

/** Waits until the window shows more than the one colour of a window not yet drawn, the same in
    two reads a moment apart (JUCE paints from its message loop, so the app has then finished
    starting); the pixels last read. */
inline std::vector<std::uint32_t> waitUntilPainted (::Display* display, Window window, int& width, int& height)
{
    std::vector<std::uint32_t> pixels, before;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;)
    {
        pixels = windowPixels (display, window, width, height);
        const std::set<std::uint32_t> colours (pixels.begin(), pixels.end());
        if ((colours.size() > 2 && pixels == before) || std::chrono::steady_clock::now() > deadline)
            return pixels;
        before = pixels;
        std::this_thread::sleep_for (200ms);
    }
}

//==============================================================================
// The app's settings file and the state block it keeps there.

inline void writeFile (const fs::path& path, const std::string& bytes)
{
    fs::create_directories (path.parent_path());
    std::ofstream (path, std::ios::binary) << bytes;
}

/** The app's settings file under a config home (XDG_CONFIG_HOME). */
inline fs::path settingsFileIn (const fs::path& configHome)
{
    return configHome / "Lumtak" / "Ostrel" / "Ostrel.standalone.settings";
}

// JUCE writes a binary value as its size, a dot and six bits per character, least significant
// bits first, from this alphabet.
inline constexpr char blockAlphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

inline std::string encodeBlock (const std::string& bytes)
{
    std::string text = std::to_string (bytes.size()) + ".";
    const size_t characters = (bytes.size() * 8 + 5) / 6;
    for (size_t i = 0; i < characters; ++i)
    {
        unsigned value = 0;
        for (unsigned bit = 0; bit < 6; ++bit)
        {
            const size_t at = i * 6 + bit;
            if (at / 8 < bytes.size() && (((unsigned char) bytes[at / 8] >> (at % 8)) & 1u) != 0)
                value |= 1u << bit;
        }
        text += blockAlphabet[value];
    }
    return text;
}

inline std::optional<std::string> decodeBlock (const std::string& text)
{
    const auto dot = text.find ('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    const auto size = (size_t) std::strtoull (text.substr (0, dot).c_str(), nullptr, 10);
    std::string bytes (size, '\0');
    for (size_t i = dot + 1, bitAt = 0; i < text.size(); ++i, bitAt += 6)
    {
        const auto* found = std::strchr (blockAlphabet, text[i]);
        if (found == nullptr || text[i] == 0)
            return std::nullopt;
        const auto value = (unsigned) (found - blockAlphabet);
        for (unsigned bit = 0; bit < 6; ++bit)
            if (((value >> bit) & 1u) != 0 && (bitAt + bit) / 8 < size)
                bytes[(bitAt + bit) / 8] = (char) (bytes[(bitAt + bit) / 8] | (1 << ((bitAt + bit) % 8)));
    }
    return bytes;
}

/** A settings file that holds only this state block as "filterState". */
inline std::string settingsWithState (const std::string& block)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"filterState\" val=\""
           + encodeBlock (block) + "\"/>\n</PROPERTIES>\n";
}

/** The state block a settings file holds as "filterState", or nothing. */
inline std::optional<std::string> stateInSettings (const std::string& settings)
{
    const std::string key = "name=\"filterState\" val=\"";
    const auto at = settings.find (key);
    if (at == std::string::npos)
        return std::nullopt;
    const auto begin = at + key.size();
    const auto end = settings.find ('"', begin);
    if (end == std::string::npos)
        return std::nullopt;
    return decodeBlock (settings.substr (begin, end - begin));
}

/** A state block's XML text: a magic word, the text's length, the text and a zero byte. */
inline std::string xmlOfBlock (const std::string& block)
{
    if (block.size() < 9 || block.compare (0, 4, "VC2!") != 0)
        return {};
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | (unsigned char) block[(size_t) (4 + i)];
    return block.substr (8, std::min<size_t> (length, block.size() - 8));
}

inline std::string blockOfXml (const std::string& xml)
{
    std::string block = "VC2!";
    for (int i = 0; i < 4; ++i)
        block += (char) ((xml.size() >> (8 * i)) & 0xff);
    return block + xml + '\0';
}

/** The rhythm part's element, as text; empty when the state has none. */
inline std::string rhythmPartOf (const std::string& xml)
{
    const auto begin = xml.find ("<rhythm ");
    const auto end = xml.find ("</rhythm>", begin);
    if (begin == std::string::npos || end == std::string::npos)
        return {};
    return xml.substr (begin, end + std::strlen ("</rhythm>") - begin);
}

/** A state with a rhythm pattern that a new state does not have: written by the engine's own
    grammar generator through ostrel-headless, at this seed. The block, or empty on failure. */
inline std::string generatedPatternState (const fs::path& folder, int seed)
{
    const auto out = folder / ("pattern-" + std::to_string (seed) + ".bin");
    Child tool ({ OSTREL_HEADLESS_PATH, "generate", "rhythm", "--source", "grammar", "--seed", std::to_string (seed),
                  "--out", out.string() },
                {}, folder / "headless.log");
    const auto status = tool.waitForEnd (120s);
    if (! status.has_value() || ! WIFEXITED (*status) || WEXITSTATUS (*status) != 0)
        return {};
    return readFile (out);
}

/** A folder of its own under the temporary folder, removed with everything in it. */
class TempFolder
{
public:
    TempFolder()
    {
        char pattern[] = "/tmp/ostrel-app-XXXXXX";
        if (const auto* made = ::mkdtemp (pattern))
            path = made;
    }

    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all (path, ignored);
    }

    fs::path path;
};

/** The environment of an app run: its display, and its config and data homes in `home`. */
inline std::vector<std::string> appEnvironment (const std::string& display, const fs::path& home)
{
    return { "DISPLAY=" + display, "XDG_CONFIG_HOME=" + (home / "config").string(),
             "XDG_DATA_HOME=" + (home / "data").string(), "OSTREL_RESOURCES_DIR=" OSTREL_SOURCE_DIR "/Resources" };
}
} // namespace apprun
