#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>

namespace ostrel
{
/** A short notice for the user, shown by the editor as a banner. */
struct Toast
{
    /** Severity: 3 failure, 2 warning or refusal, 0 and 1 other notices. */
    int kind = 0;
    juce::String title;
    /** The banner's body; may be empty. */
    juce::String text;
    /** The label of the banner's action link; empty when there is no action. */
    juce::String actionLabel;
    /** Run when the user clicks the action link; may be empty. */
    std::function<void()> action;
};

/** The engine's queue of toasts waiting for an editor to show them.

    Threads: post() may be called from any thread except the audio and MIDI input threads
    (it takes a lock and allocates); take() belongs to the message thread (the editor's
    refresh). With no editor open, toasts wait here, the newest `capacity` of them kept. */
class ToastQueue
{
public:
    static constexpr std::size_t capacity = 16;
    static constexpr int minKind = 0;
    static constexpr int maxKind = 3;

    ToastQueue() = default;

    /** Queues one toast, dropping the oldest when more than `capacity` would wait, and writes
        its diagnostic line. A kind outside 0..3 is clamped into that range. */
    void post (int kind,
               const juce::String& title,
               const juce::String& text = {},
               const juce::String& actionLabel = {},
               std::function<void()> action = {});

    /** Moves every waiting toast out, oldest first, and empties the queue. Returns nothing
        when no toast was posted since the last take. */
    std::deque<Toast> take();

private:
    std::deque<Toast> toasts;
    juce::CriticalSection toastLock;
    /** Toasts were posted since the queue was last taken. */
    std::atomic<bool> toastsPending { false };

    JUCE_DECLARE_NON_COPYABLE (ToastQueue)
};
} // namespace ostrel
