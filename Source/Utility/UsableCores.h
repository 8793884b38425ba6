#pragma once

#include <thread>

#if defined(__linux__)
 #include <sched.h>
#endif

namespace Utility
{
/** The cores this process may run on: a host or a container may allow fewer than the machine
    has, and work spread over more threads than that only waits on itself. */
inline int usableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return CPU_COUNT (&set);
#endif
    return (int) std::thread::hardware_concurrency();
}
} // namespace Utility
