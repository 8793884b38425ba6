#pragma once

// A CLAP host for tests: it loads a plug-in binary, creates one instance at a time and drives it
// through the calls a host makes, on the threads a host makes them on. Processing calls run on
// the host's own audio thread; everything else runs on the thread that built the TestHost,
// which is the host's main thread.

#include "Clap/ClapAbi.h"
#include "EventList.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace ostrel::testhost
{
/** Told immediately before and after each plugin->process call, on the audio thread; tests arm
    their real-time checks here so that only the plug-in's own work is measured. */
class ProcessObserver
{
public:
    virtual ~ProcessObserver() = default;
    virtual void beforeProcess() noexcept = 0;
    virtual void afterProcess() noexcept = 0;
};

struct HostOptions
{
    /** Not a host kind the plug-in recognises, so it gets no special treatment. */
    std::string name = "Ostrel Test Host";
    /** Host extensions this host pretends not to have (their ids, e.g. clap::extTimerSupport). */
    std::vector<std::string> withheldExtensions;
};

/** What the plug-in asked of the host. Any thread may read them. */
struct HostCounters
{
    std::atomic<int> restartRequests { 0 };
    std::atomic<int> processRequests { 0 };
    std::atomic<int> callbackRequests { 0 };
    std::atomic<int> flushRequests { 0 };
    std::atomic<int> paramRescans { 0 };
    std::atomic<int> paramClears { 0 };
    std::atomic<int> markDirty { 0 };
    std::atomic<int> trackInfoQueries { 0 };
    std::atomic<int> transportStart { 0 };
    std::atomic<int> transportStop { 0 };
    std::atomic<int> transportContinue { 0 };
    std::atomic<int> transportPause { 0 };
    std::atomic<int> transportOther { 0 };
    std::atomic<int> timersFired { 0 };
    std::atomic<int> fdsDispatched { 0 };
    std::atomic<int> mainThreadCallbacks { 0 };
    std::atomic<int> unknownExtensionQueries { 0 };
    /** The plug-in's calls of the host's "clap.gui": resize_hints_changed, request_resize, and
        the other three together. */
    std::atomic<int> guiResizeHintsChanged { 0 };
    std::atomic<int> guiResizeRequests { 0 };
    std::atomic<int> guiOther { 0 };
    /** Host calls the plug-in made at a time or from a thread the ABI forbids (an extension
        asked for before init, the main-thread calls from another thread), or with arguments it
        forbids (an unknown timer, an fd registered twice, timers without the plug-in's timer
        extension); the first one is named. */
    std::atomic<int> misuses { 0 };
    std::atomic<const char*> firstMisuse { nullptr };
};

class TestHost
{
public:
    explicit TestHost (HostOptions options = {});
    ~TestHost(); // tears the instance down in order, then unloads
    TestHost (const TestHost&) = delete;
    TestHost& operator= (const TestHost&) = delete;

    //==============================================================================
    // The library

    /** dlopen (RTLD_NOW | RTLD_LOCAL), find clap_entry, check its version, init it with the path. */
    bool load (const std::string& path);
    /** Tears down any instance, then deinit and dlclose. */
    void unload();
    bool isLoaded() const noexcept { return library != nullptr; }

    const clap::PluginEntry* entry() const noexcept { return entryPoint; }
    const clap::PluginFactory* factory() const noexcept;
    std::vector<const clap::PluginDescriptor*> descriptors() const;

    /** Why the last failing call failed (a host-side description). */
    const std::string& lastError() const noexcept { return error; }

    //==============================================================================
    // The instance: each call makes the one CLAP call it names, on the thread CLAP gives it.

    bool create (const char* pluginId);
    bool init();
    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    bool startProcessing();
    /** Runs one process call with input() as its events; output() then holds what the plug-in
        sent, and input() is emptied. No audio buffers: the plug-in has no audio ports. */
    std::int32_t process (std::uint32_t frames, const clap::EventTransport* transport = nullptr);
    void reset();
    void stopProcessing();
    void deactivate();
    void destroy();
    /** params.flush with input() and output(): on the audio thread while active (between
        process calls, never during one), else on the main thread. */
    bool flushParams();

    /** Stops, deactivates and destroys the instance as far as it got. */
    void teardown();

    const clap::Plugin* plugin() const noexcept { return instance; }
    bool isActive() const noexcept { return stage >= Stage::active; }
    bool isProcessing() const noexcept { return stage == Stage::processing; }
    double sampleRate() const noexcept { return activeSampleRate; }

    /** The plug-in's extension (only after init, as CLAP requires), or nullptr. */
    const void* pluginExtension (const char* id) const;

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (pluginExtension (id));
    }

    EventList& input() noexcept { return inputEvents; }
    const EventList& output() const noexcept { return outputEvents; }

    /** Runs f on the host's audio thread and waits for it (runs it at once when already there). */
    template <typename Function>
    void onAudioThread (Function&& function)
    {
        audioThread.run ([] (void* f) { (*static_cast<std::remove_reference_t<Function>*> (f))(); }, &function);
    }

    void setProcessObserver (ProcessObserver* observer) noexcept { processObserver = observer; }

    /** What the host does when the plug-in asks for a new editor size (request_resize), as a host
        resizes the window it gave the editor; the answer is the host's. Without one the host
        grants every request and changes nothing. Main thread. */
    void setGuiResizeHandler (std::function<bool (std::uint32_t width, std::uint32_t height)> handler)
    {
        guiResizeHandler = std::move (handler);
    }

    //==============================================================================
    // The main loop the plug-in runs on

    /** One turn: every registered timer fires once, every registered fd that poll() reports
        ready is handed to the plug-in, and a requested callback is delivered. */
    void pumpMainThread();
    /** Runs the main loop for a while, firing timers at their periods. */
    void runMainLoop (std::chrono::milliseconds duration);
    /** Runs the main loop until done() holds, asking before the first turn and after each one;
        false when the time-out passes first. A loaded machine delays the plug-in's timers, so
        tests wait for what a timer brings about rather than for a fixed time. */
    bool runMainLoopUntil (const std::function<bool()>& done,
                           std::chrono::milliseconds timeout = std::chrono::seconds (30));

    std::size_t timerCount() const;
    std::size_t fdCount() const;

    //==============================================================================
    // Host state the plug-in can read

    void setTrackInfo (const std::string& name, clap::Color colour);
    /** Tells the plug-in its track changed (its track-info extension). */
    bool notifyTrackInfoChanged();

    HostCounters& counters() noexcept { return hostCounters; }
    /** How often the plug-in asked for one of the host extensions this host knows; with a null
        id, how often it asked for any extension at all. */
    int extensionQueries (const char* id = nullptr) const noexcept;

    /** How many child processes this process has started with fork() since the first TestHost
        was built, whoever started them: the plug-in's code runs in the host's process, and a
        fork there stalls the host's audio thread. Any thread. */
    static int forksInProcess() noexcept;

    std::thread::id mainThreadId() const noexcept { return mainThread; }
    std::thread::id audioThreadId() const noexcept { return audioThread.id(); }

private:
    enum class Stage { none, created, initialised, active, processing };

    struct Timer
    {
        clap::Id id;
        std::uint32_t periodMs;
        std::chrono::steady_clock::time_point due;
    };

    struct Fd
    {
        int fd;
        std::uint32_t flags;
    };

    /** The host's audio thread: runs one job at a time for whoever asks, and waits with them. */
    class AudioThread
    {
    public:
        AudioThread();
        ~AudioThread();
        void run (void (*job) (void*), void* argument);
        std::thread::id id() const noexcept { return threadId; }

    private:
        std::mutex callerLock; // one caller at a time
        std::mutex lock;
        std::condition_variable wake;
        void (*pendingJob) (void*) = nullptr;
        void* pendingArgument = nullptr;
        bool quit = false;
        std::thread thread;
        std::thread::id threadId;
    };

    static TestHost& from (const clap::Host* host) noexcept;
    static const void* getExtensionCallback (const clap::Host* host, const char* id);
    void misuse (const char* what) noexcept;
    bool requireMainThread (const char* what) noexcept;
    bool fail (std::string message);
    bool needStage (Stage required, const char* call);

    void fireTimer (clap::Id id);
    void dispatchReadyFds (int timeoutMs);
    void deliverCallback();

    HostOptions options;
    std::thread::id mainThread;
    clap::Host host;

    void* library = nullptr;
    const clap::PluginEntry* entryPoint = nullptr;
    std::string error;

    const clap::Plugin* instance = nullptr;
    Stage stage = Stage::none;
    double activeSampleRate = 0.0;
    std::uint32_t minFrames = 0, maxFrames = 0;
    std::int64_t steadyTime = 0;

    EventList inputEvents;
    EventList outputEvents;
    ProcessObserver* processObserver = nullptr;
    std::function<bool (std::uint32_t, std::uint32_t)> guiResizeHandler;

    HostCounters hostCounters;
    std::array<std::atomic<int>, 10> knownExtensionQueries {};
    std::atomic<bool> callbackPending { false };
    std::atomic<bool> initCalled { false }; // host extensions are the plug-in's from init on

    mutable std::mutex registryLock;
    std::vector<Timer> timers;
    std::vector<Fd> fds;
    clap::Id nextTimerId = 1;

    std::string trackName = "Test Track";
    clap::Color trackColour { 0xFF, 0x40, 0x80, 0xC0 };

    AudioThread audioThread;
};
} // namespace ostrel::testhost
