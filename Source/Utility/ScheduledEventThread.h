#pragma once

// A thread that delivers events at given times on the system's millisecond counter
// (juce::Time::getMillisecondCounter, as a double). Events wait in a queue ordered by their
// times; events of equal time leave in the order they came. An event far ahead is waited for on
// a condition variable (a newer, earlier event wakes the wait); the last stretch is slept in
// halving steps and the final 2 ms yielded, so that an event leaves within about a millisecond
// of its time without a long busy loop. An event more than 200 ms late is dropped.
//
// Threads: schedule from any thread; the callback runs on this thread, with the queue's lock
// held, so it must not schedule or otherwise take that lock. Destruction stops the thread
// promptly and delivers nothing more.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace Utility
{
template <typename Event>
class ScheduledEventThread final : public juce::Thread
{
public:
    using Callback = std::function<void (const Event&)>;

    /** Waits are cut this far ahead of an event; the rest is slept and yielded. */
    static constexpr double wakeAheadMs = 20.0;
    /** An event later than this is dropped rather than delivered. */
    static constexpr double dropAfterMs = 200.0;

    explicit ScheduledEventThread (Callback callbackToUse, const juce::String& nameOfThread = "Scheduled events")
        : juce::Thread (nameOfThread), callback (std::move (callbackToUse))
    {
        startThread();
    }

    ~ScheduledEventThread() override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            running = false;
            wake.notify_all();
        }
        stopThread (2000);
    }

    /** Queues an event for the given time on the millisecond counter. */
    void schedule (const Event& event, double timeMs)
    {
        const std::lock_guard<std::mutex> guard (lock);
        queue.emplace (timeMs, event);
        wake.notify_all();
    }

    /** Events still waiting. */
    int size() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return (int) queue.size();
    }

    static double now() noexcept { return (double) juce::Time::getMillisecondCounter(); }

private:
    void run() override
    {
        for (;;)
        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait (guard, [this] { return ! queue.empty() || ! running; });

            if (! running)
                return;

            const auto start = now();
            const auto due = queue.begin()->first;

            if (due > start + wakeAheadMs)
            {
                wake.wait_for (guard, std::chrono::milliseconds ((juce::int64) (due - (start + wakeAheadMs))));
                continue;
            }

            for (auto current = now(); current < due; current = now())
            {
                const auto remaining = due - current;

                if (remaining >= 3.0)
                {
                    juce::Thread::sleep ((int) std::min (remaining / 2.0, wakeAheadMs));
                }
                else
                {
                    for (int i = 0; i < 10; ++i)
                        juce::Thread::yield();
                }
            }

            // An empty callback drops the event rather than ending the program.
            if (due > start - dropAfterMs && callback)
                callback (queue.begin()->second);

            queue.erase (queue.begin());
        }
    }

    mutable std::mutex lock;
    std::condition_variable wake;
    std::multimap<double, Event> queue;
    bool running = true;
    Callback callback;

    JUCE_DECLARE_NON_COPYABLE (ScheduledEventThread)
};
} // namespace Utility
