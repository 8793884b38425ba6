#include "Utility/BackgroundWorker.h"

namespace ostrel
{
BackgroundWorker::~BackgroundWorker()
{
    {
        const std::scoped_lock guard (lock);
        stopping = true;
        jobs.clear();
    }
    wake.notify_all();

    if (thread.joinable())
        thread.join();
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
    return jobs.empty() && ! running;
}

void BackgroundWorker::run()
{
    std::unique_lock guard (lock);

    for (;;)
    {
        wake.wait (guard, [this] { return stopping || ! jobs.empty(); });
        if (stopping)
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
    }
}
} // namespace ostrel
