#pragma once

// One thread that its owner keeps for background jobs, run one at a time in the order they were
// handed over. The owner's destruction waits for the job in progress and drops the jobs that
// have not begun, so no job outlives the object that started it (a fire-and-forget thread would
// be torn down by its own last step while another thread may still be leaving it).
//
// Threads: post() and the destructor from any one owning thread (they take a short lock and
// post() allocates, so never from the audio or MIDI input thread); the jobs run on the worker's
// own thread, which starts with the first job.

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
    BackgroundWorker() = default;
    ~BackgroundWorker();

    /** Queues a job behind the ones waiting. */
    void post (std::function<void()> job);

    /** True when no job waits or runs. */
    bool idle() const;

private:
    void run();

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    bool stopping = false;
    std::thread thread;

    BackgroundWorker (const BackgroundWorker&) = delete;
    BackgroundWorker& operator= (const BackgroundWorker&) = delete;
};
} // namespace ostrel
