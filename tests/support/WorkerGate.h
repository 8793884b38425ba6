#pragma once

// Holding a background worker's thread, so that a test can see what waits for the worker before
// it runs.

#include "Utility/BackgroundWorker.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace workergate
{
/** Holds the worker's thread until released, so that the caller's thread goes on while the
    worker frees. */
struct WorkerGate
{
    explicit WorkerGate (ostrel::BackgroundWorker& worker)
    {
        worker.post ([this]
        {
            while (! open.load())
                std::this_thread::yield();
        });
    }

    std::atomic<bool> open { false };
};

/** False when the worker still has work after 20 seconds. */
inline bool waitUntilIdle (const ostrel::BackgroundWorker& worker)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (! worker.idle())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

/** Success when the object `marker` points to, held once more by something that `letGo` lets go
    of, outlives `letGo` (which runs with the worker held) and is freed once the worker runs. */
inline ::testing::AssertionResult freedOnTheWorker (const juce::DynamicObject::Ptr& marker, ostrel::BackgroundWorker& worker,
                                                    const std::function<void()>& letGo)
{
    if (marker->getReferenceCount() != 2)
        return ::testing::AssertionFailure() << "held " << marker->getReferenceCount() << " times before, not twice";

    WorkerGate gate (worker);
    letGo();
    const int whileHeld = marker->getReferenceCount();
    gate.open = true;

    if (! waitUntilIdle (worker))
        return ::testing::AssertionFailure() << "the worker did not finish";
    if (whileHeld != 2)
        return ::testing::AssertionFailure() << "freed before the worker ran";
    if (marker->getReferenceCount() != 1)
        return ::testing::AssertionFailure() << "still held after the worker ran";
    return ::testing::AssertionSuccess();
}
} // namespace workergate
