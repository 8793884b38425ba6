#include "Platform/TerminationNotices.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <mutex>
#include <vector>

namespace ostrel::platform
{
namespace
{
struct Registry
{
    struct Entry
    {
        int id;
        std::function<void()> callback;
    };

    std::mutex lock;
    std::vector<Entry> entries;
    int nextId = 1;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}
} // namespace

int registerTerminationCallback (std::function<void()> callback)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    const int id = r.nextId++;
    r.entries.push_back ({ id, std::move (callback) });
    return id;
}

void removeTerminationCallback (int id)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    for (auto it = r.entries.begin(); it != r.entries.end(); ++it)
    {
        if (it->id == id)
        {
            r.entries.erase (it);
            return;
        }
    }
}

namespace
{
std::atomic<bool> displayGone { false };
} // namespace

void markDisplayServerLost()
{
    displayGone.store (true);
}

bool displayServerLost()
{
    return displayGone.load();
}

void runTerminationCallbacks()
{
    std::vector<std::function<void()>> callbacks;
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> guard (r.lock);
        for (const auto& entry : r.entries)
            callbacks.push_back (entry.callback);
    }

    for (auto& callback : callbacks)
        if (callback)
            callback();
}

//==============================================================================
namespace
{
constexpr int routedSignals[] = { SIGINT, SIGTERM, SIGHUP };

// The pipe's write end, for the handler; the handlers before ours, for the way back.
std::atomic<int> signalWriteEnd { -1 };
struct sigaction handlersBefore[std::size (routedSignals)];

void noteSignal (int signal)
{
    const auto savedErrno = errno;
    if (const auto fd = signalWriteEnd.load(); fd >= 0)
    {
        const auto byte = (char) signal;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }
    errno = savedErrno;
}
} // namespace

TerminationSignals::TerminationSignals (std::function<void()> onSignal)
    : callback (std::move (onSignal))
{
    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = ends[0];
    signalWriteEnd.store (ends[1]);

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int fd)
    {
        // Signals that came together are one request.
        char bytes[64];
        while (::read (fd, bytes, sizeof (bytes)) > 0)
        {
        }

        if (callback)
            callback();
    });

    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size (routedSignals); ++i)
        ::sigaction (routedSignals[i], &action, &handlersBefore[i]);
}

TerminationSignals::~TerminationSignals()
{
    if (readEnd < 0)
        return;

    for (size_t i = 0; i < std::size (routedSignals); ++i)
        ::sigaction (routedSignals[i], &handlersBefore[i], nullptr);

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (signalWriteEnd.exchange (-1));
    ::close (readEnd);
}
} // namespace ostrel::platform
