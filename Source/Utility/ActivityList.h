#pragma once

// The engine's list of running background activities (a clip preparation and the like), with
// the last one that finished, for the top toolbar's logo button.
//
// Threads: changed and read on the message thread; every change is made under the list's own
// mutex and the change counter is raised after the mutex is released, so a painter can tell
// that the list changed with one atomic load and copy it only then.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ostrel
{
class ActivityList
{
public:
    struct Entry
    {
        int id = 0;
        juce::String label;
        int firstTag = 0;
        float progress = 0.0f; // 0..1
        int secondTag = 0;
    };

    struct Finished
    {
        int id = -1; // -1: nothing has finished yet
        juce::String label;
        int firstTag = 0;
        float progress = 0.0f;
        int secondTag = 0;
        std::uint32_t finishedAt = 0; // juce::Time::getMillisecondCounter
    };

    /** What a reader sees: the running entries in the order they began, and the last finished. */
    struct View
    {
        std::vector<Entry> entries;
        Finished lastFinished;
    };

    /** Adds an entry at progress 0 under the next id and gives the id. The clips panel's
        preparation uses tags 1 and 1. */
    int begin (const juce::String& label, int firstTag = 1, int secondTag = 1);

    /** Sets the progress of the entry with that id, clamped to 0..1 (a value that is not a
        number reads as 0); nothing when no entry has the id. */
    void setProgress (int id, float progress);

    /** Ends the activity with that id: it becomes the last finished one and leaves the list,
        the later entries moving up. An id that has no entry changes nothing but the counter. */
    void finish (int id);

    View view() const;

    /** Raised by one after every change. */
    std::int32_t changeCount() const noexcept { return changes.load (std::memory_order_acquire); }

private:
    void noteChange() noexcept { changes.fetch_add (1, std::memory_order_acq_rel); }

    mutable std::mutex mutex;
    std::vector<Entry> entries;
    Finished lastFinished;
    int nextId = 0;
    std::atomic<std::int32_t> changes { 0 };
};
} // namespace ostrel
