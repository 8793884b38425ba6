// The gate every fork() of the plug-in's binary passes: the binary is linked with --wrap=fork, so
// JUCE's calls and ours arrive here instead of at the C library. While the bridge refuses child
// processes the call fails as fork() fails when the system can make no process, and the caller
// goes without its child; otherwise the C library's fork() runs.
// Threads: any.

#include "Clap/ClapBridge.h"

#include <cerrno>

#include <sys/types.h>

extern "C" pid_t __real_fork();

extern "C" __attribute__ ((visibility ("hidden"))) pid_t __wrap_fork()
{
    if (ostrel::clapbridge::childProcessesRefused())
    {
        errno = EAGAIN;
        return -1;
    }
    return __real_fork();
}
