#include "Utility/ToastQueue.h"

#include "Utility/Log.h"

#include <optional>

namespace ostrel
{
void ToastQueue::post (int kind,
                       const juce::String& title,
                       const juce::String& text,
                       const juce::String& actionLabel,
                       std::function<void()> action)
{
    kind = juce::jlimit (minKind, maxKind, kind);

    // A dropped toast is destroyed after the lock is released: its action may own objects
    // whose destructors should not run while the queue is locked.
    std::optional<Toast> dropped;

    {
        const juce::ScopedLock lock (toastLock);
        toasts.push_back (Toast { kind, title, text, actionLabel, std::move (action) });

        if (toasts.size() > capacity)
        {
            dropped.emplace (std::move (toasts.front()));
            toasts.pop_front();
        }
    }

    toastsPending.exchange (true);

    Utility::log ("Toast [%d] %s%s%s",
                  kind,
                  title.toRawUTF8(),
                  text.isEmpty() ? "" : ": ",
                  text.toRawUTF8());
}

std::deque<Toast> ToastQueue::take()
{
    if (! toastsPending.exchange (false))
        return {};

    // Made before locking, so that the lock is held only for the swap.
    std::deque<Toast> taken;

    {
        const juce::ScopedLock lock (toastLock);
        taken.swap (toasts);
    }

    return taken;
}
} // namespace ostrel
