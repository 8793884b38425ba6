#include "Platform/ScreenReader.h"

namespace ostrel::platform
{
namespace
{
Announcer& replacementAnnouncer()
{
    static Announcer replacement;
    return replacement;
}
} // namespace

void announce (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority)
{
    if (const auto& replacement = replacementAnnouncer())
        replacement (text, priority);
    else
        juce::AccessibilityHandler::postAnnouncement (text, priority);
}

void setAnnouncerForTesting (Announcer replacement)
{
    replacementAnnouncer() = std::move (replacement);
}
} // namespace ostrel::platform
