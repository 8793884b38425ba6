// The background worker: the order jobs run in, what its destruction does with the job running
// and the ones waiting, and waiting until it is idle. Every wait here is for a condition the test
// sets itself, never for a length of time.

#include "Utility/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
/** A flag one thread sets and others wait for. */
class Latch
{
public:
    void open()
    {
        {
            const std::scoped_lock guard (lock);
            isOpen = true;
        }
        opened.notify_all();
    }

    void wait()
    {
        std::unique_lock guard (lock);
        opened.wait (guard, [this] { return isOpen; });
    }

private:
    std::mutex lock;
    std::condition_variable opened;
    bool isOpen = false;
};

/** A job's body that holds the worker until its destruction has begun. */
void holdUntilStopping (const ostrel::BackgroundWorker& worker, Latch& started)
{
    started.open();
    while (! worker.isStopping())
        std::this_thread::yield();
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

    worker.waitUntilIdle();
    EXPECT_EQ (done.load(), 5);
    EXPECT_TRUE (worker.idle());
    EXPECT_TRUE (offCaller.load());
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4 }));
}

TEST (BackgroundWorker, DestructionWaitsForTheJobInProgressAndReleasesItsCaptures)
{
    std::atomic<bool> finished { false };
    auto token = std::make_shared<int> (7);
    std::weak_ptr<int> watch = token;
    Latch started;

    {
        ostrel::BackgroundWorker worker;
        EXPECT_FALSE (worker.isStopping());
        // The job cannot end before the destructor has begun, so the destructor finds it running.
        worker.post ([&, token = std::move (token)]
        {
            holdUntilStopping (worker, started);
            finished = *token == 7;
        });
        started.wait();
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
    std::atomic<int> laterRuns { 0 };
    auto token = std::make_shared<int> (1);
    std::weak_ptr<int> watch = token;
    Latch started;
    {
        ostrel::BackgroundWorker worker;
        worker.post ([&] { holdUntilStopping (worker, started); });
        for (int i = 0; i < 3; ++i)
            worker.post ([&laterRuns, token] { ++laterRuns; });
        token.reset();
        // The destructor begins while the first job still runs and the others wait.
        started.wait();
    }
    EXPECT_EQ (laterRuns.load(), 0);
    EXPECT_TRUE (watch.expired()) << "the dropped jobs' captures are released";
}

TEST (BackgroundWorker, AFinishingDestructionRunsEveryQueuedJobInOrderFirst)
{
    std::vector<int> order; // written by the worker only, read after it has gone
    Latch started;
    {
        ostrel::BackgroundWorker worker (ostrel::BackgroundWorker::AtDestruction::finishWaitingJobs);
        worker.post ([&]
        {
            holdUntilStopping (worker, started);
            order.push_back (0);
        });
        for (int i = 1; i < 6; ++i)
            worker.post ([&order, i] { order.push_back (i); });
        // The destructor begins while the first job still runs and the others wait.
        started.wait();
    }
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
        Latch started, release;
        for (int i = 0; i < 3; ++i)
            worker.post ([&done, token] { ++done; });
        // The last job holds the worker: the queue is empty then, and a job still runs.
        worker.post ([&, token]
        {
            started.open();
            release.wait();
            ++done;
        });
        token.reset();

        std::atomic<bool> returned { false };
        std::atomic<int> doneWhenReturned { -1 };
        std::atomic<bool> expiredWhenReturned { false };
        std::thread waiter ([&]
        {
            worker.waitUntilIdle();
            doneWhenReturned = done.load();
            expiredWhenReturned = watch.expired();
            returned = true;
        });

        started.wait();
        EXPECT_FALSE (returned.load()) << "the last job still runs";
        EXPECT_FALSE (worker.idle()) << "the last job still runs";
        release.open();
        waiter.join();

        EXPECT_EQ (doneWhenReturned.load(), 4);
        EXPECT_TRUE (expiredWhenReturned.load()) << "the last job's captures go before the worker counts as idle";
        EXPECT_TRUE (worker.idle());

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
    used.waitUntilIdle();
    EXPECT_TRUE (ran.load());
    used.waitUntilIdle(); // idle now: returns at once
    EXPECT_TRUE (used.idle());
}
