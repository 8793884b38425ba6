#include "Utility/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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

/** A job's body that holds the worker until release is set. */
void holdUntil (const std::atomic<bool>& release, std::atomic<bool>& started)
{
    started = true;
    while (! release.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

/** Sets release from another thread a while after the caller has moved on (into a destructor). */
std::thread releaseLater (std::atomic<bool>& release)
{
    return std::thread ([&release]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        release = true;
    });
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

TEST (BackgroundWorker, ADroppingDestructionRunsNoJobThatHadNotBegun)
{
    std::atomic<bool> release { false }, started { false };
    std::atomic<int> laterRuns { 0 };
    auto token = std::make_shared<int> (1);
    std::weak_ptr<int> watch = token;
    std::thread releaser;
    {
        ostrel::BackgroundWorker worker;
        worker.post ([&] { holdUntil (release, started); });
        for (int i = 0; i < 3; ++i)
            worker.post ([&laterRuns, token] { ++laterRuns; });
        token.reset();
        if (! waitFor ([&] { return started.load(); }))
        {
            release = true;
            FAIL() << "the first job never started";
        }
        // The destructor begins while the first job still runs and the others wait.
        releaser = releaseLater (release);
    }
    releaser.join();
    EXPECT_EQ (laterRuns.load(), 0);
    EXPECT_TRUE (watch.expired()) << "the dropped jobs' captures are released";
}

TEST (BackgroundWorker, AFinishingDestructionRunsEveryQueuedJobInOrderFirst)
{
    std::vector<int> order; // written by the worker only, read after it has gone
    std::atomic<bool> release { false }, started { false };
    std::thread releaser;
    {
        ostrel::BackgroundWorker worker (ostrel::BackgroundWorker::AtDestruction::finishWaitingJobs);
        worker.post ([&]
        {
            holdUntil (release, started);
            order.push_back (0);
        });
        for (int i = 1; i < 6; ++i)
            worker.post ([&order, i] { order.push_back (i); });
        if (! waitFor ([&] { return started.load(); }))
        {
            release = true;
            FAIL() << "the first job never started";
        }
        // The destructor begins while the first job still runs and the others wait.
        releaser = releaseLater (release);
    }
    releaser.join();
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
}

TEST (BackgroundWorker, WaitUntilIdleReturnsOnceTheQueueIsEmptyAndTheRunningJobHasEnded)
{
    for (const auto atDestruction : { ostrel::BackgroundWorker::AtDestruction::dropWaitingJobs,
                                      ostrel::BackgroundWorker::AtDestruction::finishWaitingJobs })
    {
        ostrel::BackgroundWorker worker (atDestruction);
        std::atomic<int> done { 0 };
        auto token = std::make_shared<int> (1);
        std::weak_ptr<int> watch = token;
        for (int i = 0; i < 4; ++i)
            worker.post ([&done, token]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
                ++done;
            });
        token.reset();

        worker.waitUntilIdle();
        EXPECT_EQ (done.load(), 4);
        EXPECT_TRUE (worker.idle());
        EXPECT_TRUE (watch.expired()) << "the last job's captures go before the worker counts as idle";

        // Once idle, it may be handed more and waited for again.
        worker.post ([&done] { ++done; });
        worker.waitUntilIdle();
        EXPECT_EQ (done.load(), 5);
    }
}

TEST (BackgroundWorker, WaitUntilIdleReturnsAtOnceWhenNothingWaitsOrRuns)
{
    ostrel::BackgroundWorker neverUsed;
    neverUsed.waitUntilIdle(); // a hang here fails by the test's time-out

    ostrel::BackgroundWorker used;
    std::atomic<bool> ran { false };
    used.post ([&ran] { ran = true; });
    ASSERT_TRUE (waitFor ([&] { return ran.load() && used.idle(); }));
    used.waitUntilIdle();
    EXPECT_TRUE (used.idle());
}
