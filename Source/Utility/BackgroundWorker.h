#pragma once

// One thread that its owner keeps for background jobs, run one at a time in the order they were
// handed over. The owner's destruction waits for the job in progress, so no job outlives the
// object that started it (a fire-and-forget thread would be torn down by its own last step while
// another thread may still be leaving it). What happens to the jobs that have not begun is the
// owner's choice: a job whose result nobody will take any more is dropped, while work that must
// land (a file on the disk) is finished first.
//
// Threads: post(), waitUntilIdle() and the destructor from any one owning thread (they take a
// short lock, post() allocates and waitUntilIdle() blocks, so never from the audio or MIDI input
// thread, nor from a job of this worker); idle() and isStopping() from any thread; the jobs run
// on the worker's own thread, which starts with the first job.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ostrel
{
class BackgroundWorker
{
public:
    /** What the destructor does with the jobs that have not begun. */
    enum class AtDestruction
    {
        dropWaitingJobs,
        finishWaitingJobs
    };

    explicit BackgroundWorker (AtDestruction atDestruction = AtDestruction::dropWaitingJobs);
    ~BackgroundWorker();

    /** Queues a job behind the ones waiting. */
    void post (std::function<void()> job);

    /** True when no job waits or runs. */
    bool idle() const;

    /** Blocks until no job waits or runs: every job queued so far has ended and released its
        captures. Returns at once when the worker is idle. */
    void waitUntilIdle() const;

    /** True once the destructor has begun (what it does with the waiting jobs is the worker's
        AtDestruction), so that a long job may end early. Any thread, a job of this worker's
        included. */
    bool isStopping() const;

private:
    void run();
    bool idleLocked() const { return jobs.empty() && ! running; }

    const AtDestruction atDestruction;
    mutable std::mutex lock;
    std::condition_variable wake;
    mutable std::condition_variable becameIdle;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    bool stopping = false;
    std::thread thread;

    BackgroundWorker (const BackgroundWorker&) = delete;
    BackgroundWorker& operator= (const BackgroundWorker&) = delete;
};
} // namespace ostrel
