#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ostrel::platform
{
/** Speaks a short text to the user's screen reader, where one runs. JUCE passes the
    announcement to the system's accessibility layer; on Linux nothing is announced today.
    Tests install their own listener in its place.

    Threads: message thread only. */
using Announcer = std::function<void (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority)>;

void announce (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority);

/** Installs a replacement; an empty function restores the system's. */
void setAnnouncerForTesting (Announcer replacement);
} // namespace ostrel::platform
