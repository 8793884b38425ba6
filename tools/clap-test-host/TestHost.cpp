#include "TestHost.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>

namespace
{
// Under the sanitizers the plug-in stays mapped after dlclose, so that what its libraries keep in
// their globals is still reachable, and a leak report names real places instead of unmapped ones.
#if defined(OSTREL_SANITIZED)
constexpr int loadFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
#else
constexpr int loadFlags = RTLD_NOW | RTLD_LOCAL;
#endif
} // namespace

namespace ostrel::testhost
{
namespace
{
using Clock = std::chrono::steady_clock;

/** The host extensions this host offers, in the order of TestHost::knownExtensionQueries. */
constexpr std::array<const char*, 10> knownExtensionIds {
    clap::extParams,      clap::extState,           clap::extTimerSupport, clap::extPosixFdSupport,
    clap::extTrackInfo,   clap::extTrackInfoDraft,  clap::extTransportControl2,
    clap::extTransportControl1, clap::extThreadCheck, clap::extGui,
};

int knownExtensionIndex (const char* id) noexcept
{
    for (std::size_t i = 0; i < knownExtensionIds.size(); ++i)
        if (std::strcmp (id, knownExtensionIds[i]) == 0)
            return static_cast<int> (i);
    return -1;
}

std::uint32_t toPollEvents (std::uint32_t flags) noexcept
{
    return ((flags & clap::posixFdRead) != 0 ? POLLIN : 0) | ((flags & clap::posixFdWrite) != 0 ? POLLOUT : 0);
}

std::uint32_t fromPollEvents (short revents) noexcept
{
    return ((revents & POLLIN) != 0 ? clap::posixFdRead : 0u) | ((revents & POLLOUT) != 0 ? clap::posixFdWrite : 0u)
           | ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ? clap::posixFdError : 0u);
}
} // namespace

//==============================================================================

TestHost::AudioThread::AudioThread()
    : thread ([this]
              {
                  std::unique_lock<std::mutex> guard (lock);
                  for (;;)
                  {
                      wake.wait (guard, [this] { return pendingJob != nullptr || quit; });
                      if (quit)
                          return;
                      guard.unlock();
                      pendingJob (pendingArgument);
                      guard.lock();
                      pendingJob = nullptr;
                      wake.notify_all();
                  }
              }),
      threadId (thread.get_id())
{
}

TestHost::AudioThread::~AudioThread()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        quit = true;
    }
    wake.notify_all();
    thread.join();
}

void TestHost::AudioThread::run (void (*job) (void*), void* argument)
{
    if (std::this_thread::get_id() == threadId)
    {
        job (argument);
        return;
    }

    std::lock_guard<std::mutex> oneCaller (callerLock);
    std::unique_lock<std::mutex> guard (lock);
    pendingJob = job;
    pendingArgument = argument;
    wake.notify_all();
    wake.wait (guard, [this] { return pendingJob == nullptr; });
}

//==============================================================================
// The host's side of the ABI. Each callback checks the thread the ABI gives it.

TestHost& TestHost::from (const clap::Host* host) noexcept
{
    return *static_cast<TestHost*> (host->hostData);
}

void TestHost::misuse (const char* what) noexcept
{
    ++hostCounters.misuses;
    const char* none = nullptr;
    hostCounters.firstMisuse.compare_exchange_strong (none, what);
}

bool TestHost::requireMainThread (const char* what) noexcept
{
    if (std::this_thread::get_id() == mainThread)
        return true;
    misuse (what);
    return false;
}

const void* TestHost::getExtensionCallback (const clap::Host* host, const char* id)
{
    auto& owner = from (host);
    if (id == nullptr)
    {
        owner.misuse ("get_extension with a null id");
        return nullptr;
    }
    if (! owner.initCalled)
        owner.misuse ("get_extension before plugin.init");
    for (const auto& withheld : owner.options.withheldExtensions)
        if (withheld == id)
            return nullptr;

    const int index = knownExtensionIndex (id);
    if (index < 0)
    {
        ++owner.hostCounters.unknownExtensionQueries;
        return nullptr;
    }
    ++owner.knownExtensionQueries[static_cast<std::size_t> (index)];

    static constexpr clap::HostParams params {
        [] (const clap::Host* h, std::uint32_t)
        {
            if (from (h).requireMainThread ("params.rescan off the main thread"))
                ++from (h).hostCounters.paramRescans;
        },
        [] (const clap::Host* h, clap::Id, std::uint32_t)
        {
            if (from (h).requireMainThread ("params.clear off the main thread"))
                ++from (h).hostCounters.paramClears;
        },
        [] (const clap::Host* h)
        {
            auto& self = from (h);
            if (std::this_thread::get_id() == self.audioThread.id())
                self.misuse ("params.request_flush on the audio thread");
            ++self.hostCounters.flushRequests;
        },
    };

    static constexpr clap::HostState state {
        [] (const clap::Host* h)
        {
            if (from (h).requireMainThread ("state.mark_dirty off the main thread"))
                ++from (h).hostCounters.markDirty;
        },
    };

    static constexpr clap::HostTimerSupport timerSupport {
        [] (const clap::Host* h, std::uint32_t periodMs, clap::Id* timerId)
        {
            auto& self = from (h);
            if (! self.requireMainThread ("timer-support.register_timer off the main thread") || timerId == nullptr)
                return false;
            std::lock_guard<std::mutex> guard (self.registryLock);
            *timerId = self.nextTimerId++;
            self.timers.push_back ({ *timerId, periodMs, Clock::now() + std::chrono::milliseconds (periodMs) });
            return true;
        },
        [] (const clap::Host* h, clap::Id timerId)
        {
            auto& self = from (h);
            if (! self.requireMainThread ("timer-support.unregister_timer off the main thread"))
                return false;
            std::lock_guard<std::mutex> guard (self.registryLock);
            const auto found = std::find_if (self.timers.begin(), self.timers.end(),
                                             [timerId] (const Timer& t) { return t.id == timerId; });
            if (found == self.timers.end())
            {
                self.misuse ("timer-support.unregister_timer with an unknown id");
                return false;
            }
            self.timers.erase (found);
            return true;
        },
    };

    static constexpr clap::HostPosixFdSupport fdSupport {
        [] (const clap::Host* h, int fd, std::uint32_t flags)
        {
            auto& self = from (h);
            if (! self.requireMainThread ("posix-fd-support.register_fd off the main thread"))
                return false;
            std::lock_guard<std::mutex> guard (self.registryLock);
            if (fd < 0 || std::any_of (self.fds.begin(), self.fds.end(), [fd] (const Fd& f) { return f.fd == fd; }))
            {
                self.misuse ("posix-fd-support.register_fd with an invalid or registered fd");
                return false;
            }
            self.fds.push_back ({ fd, flags });
            return true;
        },
        [] (const clap::Host* h, int fd, std::uint32_t flags)
        {
            auto& self = from (h);
            if (! self.requireMainThread ("posix-fd-support.modify_fd off the main thread"))
                return false;
            std::lock_guard<std::mutex> guard (self.registryLock);
            for (auto& f : self.fds)
                if (f.fd == fd)
                    return f.flags = flags, true;
            self.misuse ("posix-fd-support.modify_fd with an unregistered fd");
            return false;
        },
        [] (const clap::Host* h, int fd)
        {
            auto& self = from (h);
            if (! self.requireMainThread ("posix-fd-support.unregister_fd off the main thread"))
                return false;
            std::lock_guard<std::mutex> guard (self.registryLock);
            const auto found = std::find_if (self.fds.begin(), self.fds.end(), [fd] (const Fd& f) { return f.fd == fd; });
            if (found == self.fds.end())
            {
                self.misuse ("posix-fd-support.unregister_fd with an unregistered fd");
                return false;
            }
            self.fds.erase (found);
            return true;
        },
    };

    static constexpr clap::HostTrackInfo trackInfo {
        [] (const clap::Host* h, clap::TrackInfo* info)
        {
            auto& self = from (h);
            if (! self.requireMainThread ("track-info.get off the main thread") || info == nullptr)
                return false;
            ++self.hostCounters.trackInfoQueries;
            *info = {};
            info->flags = clap::trackInfoHasTrackName | clap::trackInfoHasTrackColor;
            const auto length = std::min (self.trackName.size(), clap::nameSize - 1);
            std::memcpy (info->name, self.trackName.data(), length);
            info->name[length] = '\0';
            info->color = self.trackColour;
            return true;
        },
    };

    static constexpr auto countTransport = [] (const clap::Host* h, std::atomic<int> HostCounters::*counter)
    {
        if (from (h).requireMainThread ("transport-control off the main thread"))
            ++(from (h).hostCounters.*counter);
    };
    static constexpr clap::HostTransportControlTable transportControl {
        {
            [] (const clap::Host* h) { countTransport (h, &HostCounters::transportStart); },
            [] (const clap::Host* h) { countTransport (h, &HostCounters::transportStop); },
            [] (const clap::Host* h) { countTransport (h, &HostCounters::transportContinue); },
            [] (const clap::Host* h) { countTransport (h, &HostCounters::transportPause); },
        },
        [] (const clap::Host* h) { countTransport (h, &HostCounters::transportOther); },
        [] (const clap::Host* h, clap::BeatTime) { countTransport (h, &HostCounters::transportOther); },
        [] (const clap::Host* h, clap::BeatTime, clap::BeatTime) { countTransport (h, &HostCounters::transportOther); },
        [] (const clap::Host* h) { countTransport (h, &HostCounters::transportOther); },
        [] (const clap::Host* h, bool) { countTransport (h, &HostCounters::transportOther); },
        [] (const clap::Host* h, bool) { countTransport (h, &HostCounters::transportOther); },
        [] (const clap::Host* h) { countTransport (h, &HostCounters::transportOther); },
    };

    static constexpr clap::HostThreadCheck threadCheck {
        [] (const clap::Host* h) { return std::this_thread::get_id() == from (h).mainThread; },
        [] (const clap::Host* h) { return std::this_thread::get_id() == from (h).audioThread.id(); },
    };

    static constexpr auto countGui = [] (const clap::Host* h, std::atomic<int> HostCounters::*counter, const char* what)
    {
        if (from (h).requireMainThread (what))
            ++(from (h).hostCounters.*counter);
    };
    static constexpr clap::HostGui gui {
        [] (const clap::Host* h) { countGui (h, &HostCounters::guiResizeHintsChanged, "gui.resize_hints_changed off the main thread"); },
        [] (const clap::Host* h, std::uint32_t width, std::uint32_t height)
        {
            countGui (h, &HostCounters::guiResizeRequests, "gui.request_resize off the main thread");
            auto& handler = from (h).guiResizeHandler;
            return handler == nullptr || handler (width, height);
        },
        [] (const clap::Host* h)
        {
            countGui (h, &HostCounters::guiOther, "gui.request_show off the main thread");
            return true;
        },
        [] (const clap::Host* h)
        {
            countGui (h, &HostCounters::guiOther, "gui.request_hide off the main thread");
            return true;
        },
        [] (const clap::Host* h, bool) { countGui (h, &HostCounters::guiOther, "gui.closed off the main thread"); },
    };

    static constexpr std::array<const void*, knownExtensionIds.size()> tables {
        &params, &state, &timerSupport, &fdSupport, &trackInfo, &trackInfo,
        &transportControl, &transportControl, &threadCheck, &gui,
    };
    return tables[static_cast<std::size_t> (index)];
}

int TestHost::extensionQueries (const char* id) const noexcept
{
    if (id == nullptr)
    {
        int total = hostCounters.unknownExtensionQueries;
        for (const auto& count : knownExtensionQueries)
            total += count;
        return total;
    }
    const int index = knownExtensionIndex (id);
    return index < 0 ? 0 : knownExtensionQueries[static_cast<std::size_t> (index)].load();
}

//==============================================================================

namespace
{
std::atomic<int> forksSeen { 0 };
std::once_flag forkWatch;
} // namespace

int TestHost::forksInProcess() noexcept
{
    return forksSeen.load();
}

TestHost::TestHost (HostOptions hostOptions)
    : options (std::move (hostOptions)),
      mainThread (std::this_thread::get_id())
{
    // The C library calls this before each fork(), whichever code in the process asks for it.
    std::call_once (forkWatch, [] { pthread_atfork ([] { ++forksSeen; }, nullptr, nullptr); });

    host.clapVersion = clap::abiVersion;
    host.hostData = this;
    host.name = options.name.c_str();
    host.vendor = "Lumtak";
    host.url = "";
    host.version = "1.0.0";
    host.getExtension = &TestHost::getExtensionCallback;
    host.requestRestart = [] (const clap::Host* h) { ++from (h).hostCounters.restartRequests; };
    host.requestProcess = [] (const clap::Host* h) { ++from (h).hostCounters.processRequests; };
    host.requestCallback = [] (const clap::Host* h)
    {
        ++from (h).hostCounters.callbackRequests;
        from (h).callbackPending = true;
    };
}

TestHost::~TestHost()
{
    unload();
}

bool TestHost::fail (std::string message)
{
    error = std::move (message);
    return false;
}

bool TestHost::needStage (Stage required, const char* call)
{
    if (stage == required)
        return true;
    return fail (std::string (call) + " called in the wrong state (host misuse)");
}

//==============================================================================

bool TestHost::load (const std::string& path)
{
    if (library != nullptr)
        return fail ("a library is already loaded");

    library = dlopen (path.c_str(), loadFlags);
    if (library == nullptr)
    {
        const char* why = dlerror();
        return fail (std::string ("dlopen failed: ") + (why != nullptr ? why : "unknown error"));
    }

    entryPoint = static_cast<const clap::PluginEntry*> (dlsym (library, "clap_entry"));
    std::string problem;
    if (entryPoint == nullptr)
        problem = "the library exports no clap_entry";
    else if (! clap::isCompatible (entryPoint->clapVersion))
        problem = "clap_entry has an incompatible version " + std::to_string (entryPoint->clapVersion.major);
    else if (entryPoint->init == nullptr || entryPoint->deinit == nullptr || entryPoint->getFactory == nullptr)
        problem = "clap_entry lacks a function";
    else if (! entryPoint->init (path.c_str()))
        problem = "clap_entry.init returned false";

    if (problem.empty())
        return true;

    entryPoint = nullptr;
    dlclose (library);
    library = nullptr;
    return fail (problem);
}

void TestHost::unload()
{
    teardown();
    if (library == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard (registryLock);
        timers.clear();
        fds.clear();
    }
    entryPoint->deinit();
    entryPoint = nullptr;
    dlclose (library);
    library = nullptr;
}

const clap::PluginFactory* TestHost::factory() const noexcept
{
    return entryPoint != nullptr ? static_cast<const clap::PluginFactory*> (entryPoint->getFactory (clap::pluginFactoryId))
                                 : nullptr;
}

std::vector<const clap::PluginDescriptor*> TestHost::descriptors() const
{
    std::vector<const clap::PluginDescriptor*> result;
    if (const auto* f = factory())
        for (std::uint32_t i = 0, count = f->getPluginCount (f); i < count; ++i)
            result.push_back (f->getPluginDescriptor (f, i));
    return result;
}

//==============================================================================

bool TestHost::create (const char* pluginId)
{
    if (! needStage (Stage::none, "create"))
        return false;
    const auto* f = factory();
    if (f == nullptr)
        return fail ("no plug-in factory");
    instance = f->createPlugin (f, &host, pluginId);
    if (instance == nullptr)
        return fail ("create_plugin returned null");
    stage = Stage::created;
    return true;
}

bool TestHost::init()
{
    if (! needStage (Stage::created, "init"))
        return false;
    initCalled = true;
    if (! instance->init (instance))
        return fail ("plugin.init returned false");
    stage = Stage::initialised;
    return true;
}

bool TestHost::activate (double rate, std::uint32_t minimum, std::uint32_t maximum)
{
    if (! needStage (Stage::initialised, "activate"))
        return false;
    if (! instance->activate (instance, rate, minimum, maximum))
        return fail ("plugin.activate returned false");
    activeSampleRate = rate;
    minFrames = minimum;
    maxFrames = maximum;
    stage = Stage::active;
    return true;
}

bool TestHost::startProcessing()
{
    if (! needStage (Stage::active, "start_processing"))
        return false;
    bool started = false;
    onAudioThread ([&] { started = instance->startProcessing (instance); });
    if (! started)
        return fail ("plugin.start_processing returned false");
    stage = Stage::processing;
    return true;
}

std::int32_t TestHost::process (std::uint32_t frames, const clap::EventTransport* transport)
{
    if (! needStage (Stage::processing, "process"))
        return clap::processError;
    if (frames < minFrames || frames > maxFrames)
    {
        fail ("process with " + std::to_string (frames) + " frames outside the activated range (host misuse)");
        return clap::processError;
    }

    outputEvents.clear();
    const clap::Process call { steadyTime, frames, transport, nullptr, nullptr, 0, 0,
                               inputEvents.asInput(), outputEvents.asOutput() };
    std::int32_t status = clap::processError;
    onAudioThread ([&]
                   {
                       if (processObserver != nullptr)
                           processObserver->beforeProcess();
                       status = instance->process (instance, &call);
                       if (processObserver != nullptr)
                           processObserver->afterProcess();
                   });
    steadyTime += frames;
    inputEvents.clear();
    return status;
}

void TestHost::reset()
{
    if (stage >= Stage::active)
        onAudioThread ([this] { instance->reset (instance); });
    else
        fail ("reset called while inactive (host misuse)");
}

void TestHost::stopProcessing()
{
    if (! needStage (Stage::processing, "stop_processing"))
        return;
    onAudioThread ([this] { instance->stopProcessing (instance); });
    stage = Stage::active;
}

void TestHost::deactivate()
{
    if (stage < Stage::active)
    {
        fail ("deactivate called while inactive (host misuse)");
        return;
    }
    instance->deactivate (instance);
    stage = Stage::initialised;
}

void TestHost::destroy()
{
    if (instance == nullptr)
        return;
    instance->destroy (instance);
    instance = nullptr;
    initCalled = false;
    stage = Stage::none;
}

void TestHost::teardown()
{
    if (stage == Stage::processing)
        stopProcessing();
    if (stage == Stage::active)
        deactivate();
    destroy();
}

bool TestHost::flushParams()
{
    const auto* params = extension<clap::PluginParams> (clap::extParams);
    if (params == nullptr)
        return fail ("the plug-in has no params extension");

    outputEvents.clear();
    if (stage >= Stage::active)
        onAudioThread ([&] { params->flush (instance, inputEvents.asInput(), outputEvents.asOutput()); });
    else
        params->flush (instance, inputEvents.asInput(), outputEvents.asOutput());
    inputEvents.clear();
    return true;
}

const void* TestHost::pluginExtension (const char* id) const
{
    if (instance == nullptr || stage < Stage::initialised)
        return nullptr;
    return instance->getExtension (instance, id);
}

//==============================================================================

void TestHost::fireTimer (clap::Id id)
{
    {
        std::lock_guard<std::mutex> guard (registryLock);
        if (std::none_of (timers.begin(), timers.end(), [id] (const Timer& t) { return t.id == id; }))
            return; // unregistered by an earlier callback of this turn
    }
    const auto* support = extension<clap::PluginTimerSupport> (clap::extTimerSupport);
    if (support == nullptr)
    {
        misuse ("a timer registered by a plug-in without the timer-support extension");
        return;
    }
    ++hostCounters.timersFired;
    support->onTimer (instance, id);
}

void TestHost::dispatchReadyFds (int timeoutMs)
{
    std::vector<pollfd> polled;
    {
        std::lock_guard<std::mutex> guard (registryLock);
        for (const auto& f : fds)
            polled.push_back ({ f.fd, static_cast<short> (toPollEvents (f.flags)), 0 });
    }
    if (poll (polled.data(), polled.size(), timeoutMs) <= 0)
        return;

    const auto* support = extension<clap::PluginPosixFdSupport> (clap::extPosixFdSupport);
    for (const auto& p : polled)
    {
        const auto flags = fromPollEvents (p.revents);
        if (flags == 0)
            continue;
        if (support == nullptr)
        {
            misuse ("an fd registered by a plug-in without the posix-fd-support extension");
            return;
        }
        ++hostCounters.fdsDispatched;
        support->onFd (instance, p.fd, flags);
    }
}

void TestHost::deliverCallback()
{
    if (instance != nullptr && callbackPending.exchange (false))
    {
        ++hostCounters.mainThreadCallbacks;
        instance->onMainThread (instance);
    }
}

void TestHost::pumpMainThread()
{
    if (instance == nullptr)
        return;
    std::vector<clap::Id> ids;
    {
        std::lock_guard<std::mutex> guard (registryLock);
        for (const auto& t : timers)
            ids.push_back (t.id);
    }
    for (auto id : ids)
        fireTimer (id);
    dispatchReadyFds (0);
    deliverCallback();
}

bool TestHost::runMainLoopUntil (const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (! done())
    {
        if (Clock::now() >= deadline || instance == nullptr)
            return false;
        runMainLoop (std::chrono::milliseconds (5));
    }
    return true;
}

void TestHost::runMainLoop (std::chrono::milliseconds duration)
{
    const auto deadline = Clock::now() + duration;
    while (instance != nullptr)
    {
        auto now = Clock::now();
        std::vector<clap::Id> due;
        auto next = std::min (deadline, now + std::chrono::milliseconds (10));
        {
            std::lock_guard<std::mutex> guard (registryLock);
            for (auto& t : timers)
            {
                if (t.due <= now)
                {
                    due.push_back (t.id);
                    t.due = now + std::chrono::milliseconds (std::max<std::uint32_t> (t.periodMs, 1));
                }
                next = std::min (next, t.due);
            }
        }
        for (auto id : due)
            fireTimer (id);
        deliverCallback();

        now = Clock::now();
        if (now >= deadline)
            break;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds> (std::max (next - now, Clock::duration::zero()));
        dispatchReadyFds (static_cast<int> (wait.count()));
    }
}

std::size_t TestHost::timerCount() const
{
    std::lock_guard<std::mutex> guard (registryLock);
    return timers.size();
}

std::size_t TestHost::fdCount() const
{
    std::lock_guard<std::mutex> guard (registryLock);
    return fds.size();
}

void TestHost::setTrackInfo (const std::string& name, clap::Color colour)
{
    trackName = name;
    trackColour = colour;
}

bool TestHost::notifyTrackInfoChanged()
{
    const auto* trackInfo = extension<clap::PluginTrackInfo> (clap::extTrackInfo);
    if (trackInfo == nullptr)
        return fail ("the plug-in has no track-info extension");
    trackInfo->changed (instance);
    return true;
}
} // namespace ostrel::testhost
