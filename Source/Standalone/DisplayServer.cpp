#include "DisplayServer.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/Xlib.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace ostrel::standalone
{
namespace
{
constexpr auto retryInterval = std::chrono::milliseconds (50);

// What a window lists in WM_PROTOCOLS, and the property's own name.
const char* protocolAtomNames[] = { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" };
} // namespace

DisplayServerConnection::DisplayServerConnection (std::chrono::milliseconds patience)
{
    const auto* variable = std::getenv ("DISPLAY");
    displayName = variable != nullptr && *variable != 0 ? variable : ":0.0";

    const auto deadline = std::chrono::steady_clock::now() + patience;
    while ((display = XOpenDisplay (displayName.c_str())) == nullptr && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (retryInterval);

    if (display == nullptr)
        return;

    constexpr int count = (int) std::size (protocolAtomNames);
    Atom atoms[count];
    XInternAtoms (display, const_cast<char**> (protocolAtomNames), count, False, atoms);
    XSync (display, False);
}

DisplayServerConnection::~DisplayServerConnection()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

int DisplayServerConnection::toolkitConnection() const
{
    if (display == nullptr)
        return -1;

    const int own = ConnectionNumber (display);
    sockaddr_storage server {};
    socklen_t serverLength = sizeof (server);
    if (::getpeername (own, reinterpret_cast<sockaddr*> (&server), &serverLength) != 0)
        return -1;

    for (const int descriptor : juce::LinuxEventLoopInternal::getRegisteredFds())
    {
        sockaddr_storage peer {};
        socklen_t peerLength = sizeof (peer);
        if (descriptor != own && ::getpeername (descriptor, reinterpret_cast<sockaddr*> (&peer), &peerLength) == 0
            && peerLength == serverLength && std::memcmp (&peer, &server, serverLength) == 0)
            return descriptor;
    }
    return -1;
}

//==============================================================================
QueuedEventReader::QueuedEventReader (int connectionDescriptor)
    : descriptor (connectionDescriptor)
{
    if (descriptor >= 0)
        startTimer (100);
}

QueuedEventReader::~QueuedEventReader()
{
    stopTimer();
}

void QueuedEventReader::timerCallback()
{
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (descriptor);
}

//==============================================================================
namespace
{
std::function<void()> lossCallback;
XIOErrorHandler handlerBefore = nullptr;

int handleServerLoss (::Display* display)
{
    if (auto callback = std::exchange (lossCallback, nullptr))
        callback();

    return handlerBefore != nullptr ? handlerBefore (display) : 0;
}
} // namespace

void onDisplayServerLoss (std::function<void()> beforeExit)
{
    lossCallback = std::move (beforeExit);

    const auto previous = XSetIOErrorHandler (handleServerLoss);
    if (previous != handleServerLoss)
        handlerBefore = previous;
}
} // namespace ostrel::standalone
