#include "Utility/ActivityList.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
int ActivityList::begin (const juce::String& label, int firstTag, int secondTag)
{
    int id = 0;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        id = nextId++;
        entries.push_back ({ id, label, firstTag, 0.0f, secondTag });
    }
    noteChange();
    return id;
}

void ActivityList::setProgress (int id, float progress)
{
    const float clamped = std::isfinite (progress) ? std::clamp (progress, 0.0f, 1.0f) : 0.0f;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = std::find_if (entries.begin(), entries.end(), [id] (const Entry& e) { return e.id == id; });
        if (found != entries.end())
            found->progress = clamped;
    }
    noteChange();
}

void ActivityList::finish (int id)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = std::find_if (entries.begin(), entries.end(), [id] (const Entry& e) { return e.id == id; });
        if (found != entries.end())
        {
            lastFinished = { found->id, found->label, found->firstTag, found->progress, found->secondTag,
                             juce::Time::getMillisecondCounter() };
            entries.erase (found);
        }
    }
    noteChange();
}

ActivityList::View ActivityList::view() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return { entries, lastFinished };
}
} // namespace ostrel
