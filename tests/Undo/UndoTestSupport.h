#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
// JUCE's dispatcher of one pending message; it keeps the declaration to itself.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace undotest
{
/** Runs posted messages until the condition holds or the time is up; returns the condition. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 2000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

/** Runs every message posted so far. */
inline void pumpPending()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}
} // namespace undotest
