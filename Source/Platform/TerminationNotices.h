#pragma once

#include <functional>

/** The process-wide registry of callbacks that run when the application is about to quit.
    Linux gives a plug-in no quit notice of the host application; the standalone app runs the
    registry itself on quit. Registration and removal run on the message thread; the run happens
    on the main thread, and callbacks run outside the registry's lock, so they may register or
    remove entries. */
namespace ostrel::platform
{
/** Registers a callback and returns its id; ids start at 1 and are never reused. */
int registerTerminationCallback (std::function<void()> callback);

/** Removes the entry with this id; an unknown id changes nothing. */
void removeTerminationCallback (int id);

/** Runs every registered callback once, in registration order. */
void runTerminationCallbacks();

/** Marks that the connection to the display server is gone. What still runs before the process
    ends (the quit notices, the state save) must then leave the windows alone: the first request
    on the dead connection ends the process through Xlib, before anything is saved. */
void markDisplayServerLost();

/** True once markDisplayServerLost was called. Any thread. */
bool displayServerLost();

/** While one lives, SIGINT, SIGTERM and SIGHUP (Ctrl+C, a plain kill, the end of a session or
    of its terminal) no longer end the process where it stands: each calls `onSignal` on the
    message thread, from JUCE's event loop, so the app can quit as it does from its window. The
    handler itself only writes a byte to a pipe that the loop watches. The handlers in place
    before come back when it goes. Message thread only; one at a time. */
class TerminationSignals
{
public:
    explicit TerminationSignals (std::function<void()> onSignal);
    ~TerminationSignals();

    TerminationSignals (const TerminationSignals&) = delete;
    TerminationSignals& operator= (const TerminationSignals&) = delete;

    /** False when the pipe could not be made: the signals then keep their handlers. */
    bool isActive() const noexcept { return readEnd >= 0; }

private:
    std::function<void()> callback;
    int readEnd = -1;
};
} // namespace ostrel::platform
