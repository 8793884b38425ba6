#pragma once

#include <juce_events/juce_events.h>

namespace ostrel
{
/** True on the message thread; false on any other thread and before a message manager exists. */
inline bool onMessageThread() noexcept
{
    const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}
} // namespace ostrel
