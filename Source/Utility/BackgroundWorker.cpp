#include "Utility/BackgroundWorker.h"

namespace ostrel
{
BackgroundWorker::BackgroundWorker (AtDestruction atDestructionToUse)
    : atDestruction (atDestructionToUse)
{
}

BackgroundWorker::~BackgroundWorker()
{
    std::deque<std::function<void()>> dropped;
    {
        const std::scoped_lock guard (lock);
        stopping = true;
        if (atDestruction == AtDestruction::dropWaitingJobs)
            dropped.swap (jobs);
    }
    wake.notify_all();

    if (thread.joinable())
        thread.join();
    // The dropped jobs' captures go here, on the owner's thread, after the worker has ended.
}

void BackgroundWorker::post (std::function<void()> job)
{
    {
        const std::scoped_lock guard (lock);
        if (stopping)
            return;
        jobs.push_back (std::move (job));
        if (! thread.joinable())
            thread = std::thread ([this] { run(); });
    }
    wake.notify_one();
}

bool BackgroundWorker::idle() const
{
    const std::scoped_lock guard (lock);
    return idleLocked();
}

void BackgroundWorker::waitUntilIdle() const
{
    std::unique_lock guard (lock);
    becameIdle.wait (guard, [this] { return idleLocked(); });
}

bool BackgroundWorker::isStopping() const
{
    const std::scoped_lock guard (lock);
    return stopping;
}

void BackgroundWorker::run()
{
    std::unique_lock guard (lock);

    for (;;)
    {
        wake.wait (guard, [this] { return stopping || ! jobs.empty(); });
        // Stopping with nothing left to do; jobs still queued here are ones to finish.
        if (jobs.empty())
            return;

        auto job = std::move (jobs.front());
        jobs.pop_front();
        running = true;
        guard.unlock();

        job();
        // The job's captures go before the worker counts as idle.
        job = nullptr;

        guard.lock();
        running = false;
        if (jobs.empty())
            becameIdle.notify_all();
    }
}
} // namespace ostrel
