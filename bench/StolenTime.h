#pragma once

// The processor time a thread is charged for while its virtual processor was not running: in a
// virtual machine whose host reports no steal time, the guest charges the gaps in which the host
// ran something else to whatever thread was on the processor, so a call's thread processor time
// (CLOCK_THREAD_CPUTIME_ID) holds them too. A timer interrupts the thread every quarter
// millisecond of monotonic time; when the thread's processor time between two of its ticks passes
// two periods, the processor was away for the excess (a thread that another thread of the guest
// displaced is charged nothing, and its wall time shows the wait). Reading it at a call's start
// and end settles the ticks up to then, so each gap is charged to the call it fell in, to within
// a period.
//
// Threads: one meter per thread, started and read on that thread; the timer's signal goes to that
// thread alone, and its handler writes only the thread's own counters.

#include <atomic>
#include <csignal>
#include <ctime>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace stolentime
{
inline constexpr double periodMs = 0.25;

struct Counters
{
    double lastCpuMs = -1.0;
    double stolenMs = 0.0;
    timer_t timer {};
    bool running = false;
};

inline thread_local Counters counters;

inline double clockMs (clockid_t clock)
{
    timespec now {};
    clock_gettime (clock, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

/** Charges the processor time since the last settling beyond two periods as stolen. */
inline void settle()
{
    const double cpu = clockMs (CLOCK_THREAD_CPUTIME_ID);
    auto& c = counters;
    if (c.lastCpuMs >= 0.0 && cpu - c.lastCpuMs > 2.0 * periodMs)
        c.stolenMs += cpu - c.lastCpuMs - periodMs;
    c.lastCpuMs = cpu;
    std::atomic_signal_fence (std::memory_order_seq_cst);
}

inline void onTick (int)
{
    settle();
}

/** Starts the timer of the calling thread (once). */
inline void start()
{
    auto& c = counters;
    if (c.running)
        return;
    struct sigaction action {};
    action.sa_handler = onTick;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);
    sigaction (SIGRTMIN + 3, &action, nullptr);
    sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGRTMIN + 3;
    event._sigev_un._tid = (pid_t) syscall (SYS_gettid);
    if (timer_create (CLOCK_MONOTONIC, &event, &c.timer) != 0)
        return;
    itimerspec spec {};
    spec.it_interval.tv_nsec = spec.it_value.tv_nsec = (long) (periodMs * 1.0e6);
    timer_settime (c.timer, 0, &spec, nullptr);
    c.running = true;
}

inline void stop()
{
    auto& c = counters;
    if (! c.running)
        return;
    timer_delete (c.timer);
    c.running = false;
    c.lastCpuMs = -1.0;
}

/** The stolen milliseconds so far, settled up to now (the timer's signal held off meanwhile). */
inline double stolenMs()
{
    sigset_t block, old;
    sigemptyset (&block);
    sigaddset (&block, SIGRTMIN + 3);
    pthread_sigmask (SIG_BLOCK, &block, &old);
    settle();
    const double stolen = counters.stolenMs;
    pthread_sigmask (SIG_SETMASK, &old, nullptr);
    return stolen;
}

/** A call's wall time, its thread processor time and the part of that stolen by the host. */
struct Call
{
    double wallMs = 0.0, cpuMs = 0.0, stolenMs = 0.0;
    double ownMs() const noexcept { return cpuMs - stolenMs; }
};

/** Times one call of f. */
template <typename F>
Call measure (F&& f)
{
    const double stolenBefore = stolenMs();
    const double wallBefore = clockMs (CLOCK_MONOTONIC);
    const double cpuBefore = clockMs (CLOCK_THREAD_CPUTIME_ID);
    f();
    Call call;
    call.cpuMs = clockMs (CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
    call.wallMs = clockMs (CLOCK_MONOTONIC) - wallBefore;
    call.stolenMs = stolenMs() - stolenBefore;
    return call;
}

/** Slices against a budget: how many passed it by wall, by processor and by own time, the
    longest wall slice with its times, and the longest own time. */
struct SliceTally
{
    double budgetMs = 0.0;
    int count = 0, overWall = 0, overCpu = 0, overOwn = 0;
    Call longestWall, longestOwn;

    void add (const Call& call)
    {
        ++count;
        overWall += call.wallMs > budgetMs ? 1 : 0;
        overCpu += call.cpuMs > budgetMs ? 1 : 0;
        overOwn += call.ownMs() > budgetMs ? 1 : 0;
        if (call.wallMs > longestWall.wallMs)
            longestWall = call;
        if (call.ownMs() > longestOwn.ownMs())
            longestOwn = call;
    }

    void merge (const SliceTally& other)
    {
        count += other.count;
        overWall += other.overWall;
        overCpu += other.overCpu;
        overOwn += other.overOwn;
        if (other.longestWall.wallMs > longestWall.wallMs)
            longestWall = other.longestWall;
        if (other.longestOwn.ownMs() > longestOwn.ownMs())
            longestOwn = other.longestOwn;
    }
};
} // namespace stolentime
