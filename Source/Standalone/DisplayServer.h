#pragma once

// The app's own view of the X server, apart from JUCE's: reaching it before JUCE does, and
// hearing of its loss.
//
// JUCE connects once, at the first use of its desktop, and keeps what it found. A server that did
// not take connections yet (a session or a virtual display starting beside the app) leaves JUCE
// with no display for the whole run and an empty display list. A server with no window manager
// has not made the window-manager atoms, which JUCE only looks up, not creates: its windows then
// name no WM_PROTOCOLS and hear no close request.
//
// Threads: the message thread.

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <string>

struct _XDisplay;

namespace ostrel::standalone
{
/** A connection to the server that JUCE will use ($DISPLAY, else ":0.0", as JUCE reads it). It
    makes the window-manager protocol atoms, and while it is open a fresh server that would reset
    when its last client leaves keeps them for JUCE's connection: keep it until the window exists. */
class DisplayServerConnection
{
public:
    /** Tries to connect until an attempt succeeds or `patience` has passed. */
    explicit DisplayServerConnection (std::chrono::milliseconds patience);
    ~DisplayServerConnection();

    DisplayServerConnection (const DisplayServerConnection&) = delete;
    DisplayServerConnection& operator= (const DisplayServerConnection&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }
    const std::string& name() const noexcept { return displayName; }

    /** JUCE's own connection to this server: of the descriptors its event loop watches, the one
        whose peer is this connection's. -1 when there is none. */
    int toolkitConnection() const;

private:
    _XDisplay* display = nullptr;
    std::string displayName;
};

/** JUCE reads its X events when its connection's socket turns readable. An event that an Xlib
    call in between read into Xlib's queue (any call that waits for the server's answer, or for a
    shared-memory paint to finish) waits there for the next event to arrive: on a quiet display, a
    window manager's close request can wait indefinitely. While one lives, JUCE's reader for that
    connection also runs ten times a second. */
class QueuedEventReader : private juce::Timer
{
public:
    explicit QueuedEventReader (int connectionDescriptor);
    ~QueuedEventReader() override;

private:
    void timerCallback() override;

    int descriptor;
};

/** Has `beforeExit` run when the connection to the server breaks (the server ends, as at the end
    of a session), before Xlib's handlers in place, which end the process. Installed after JUCE's
    own handlers, that is after the first use of JUCE's desktop; one at a time. */
void onDisplayServerLoss (std::function<void()> beforeExit);
} // namespace ostrel::standalone
