#include "Utility/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
/** Waits for the condition, a generous time at most; false on time-out. */
template <typename Condition>
bool waitFor (Condition done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
} // namespace

TEST (BackgroundWorker, RunsJobsInTheirOrderOffTheCallingThread)
{
    ostrel::BackgroundWorker worker;
    std::vector<int> order; // written by the worker only, read after it is idle
    std::atomic<int> done { 0 };
    std::atomic<bool> offCaller { true };
    const auto caller = std::this_thread::get_id();

    for (int i = 0; i < 5; ++i)
        worker.post ([&, i]
        {
            if (std::this_thread::get_id() == caller)
                offCaller = false;
            order.push_back (i);
            ++done;
        });

    ASSERT_TRUE (waitFor ([&] { return done.load() == 5 && worker.idle(); }));
    EXPECT_TRUE (offCaller.load());
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4 }));
}

TEST (BackgroundWorker, DestructionWaitsForTheJobInProgressAndReleasesItsCaptures)
{
    std::atomic<bool> started { false }, finished { false };
    auto token = std::make_shared<int> (7);
    std::weak_ptr<int> watch = token;

    {
        ostrel::BackgroundWorker worker;
        worker.post ([&, token = std::move (token)]
        {
            started = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            finished = *token == 7;
        });
        ASSERT_TRUE (waitFor ([&] { return started.load(); }));
    }

    EXPECT_TRUE (finished.load());
    EXPECT_TRUE (watch.expired());
}

TEST (BackgroundWorker, AWorkerThatNeverRanAJobEndsAtOnce)
{
    ostrel::BackgroundWorker worker;
    EXPECT_TRUE (worker.idle());
}
