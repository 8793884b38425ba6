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
} // namespace ostrel::platform
