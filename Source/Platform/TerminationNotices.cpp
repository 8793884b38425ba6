#include "Platform/TerminationNotices.h"

#include <mutex>
#include <vector>

namespace ostrel::platform
{
namespace
{
struct Registry
{
    struct Entry
    {
        int id;
        std::function<void()> callback;
    };

    std::mutex lock;
    std::vector<Entry> entries;
    int nextId = 1;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}
} // namespace

int registerTerminationCallback (std::function<void()> callback)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    const int id = r.nextId++;
    r.entries.push_back ({ id, std::move (callback) });
    return id;
}

void removeTerminationCallback (int id)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    for (auto it = r.entries.begin(); it != r.entries.end(); ++it)
    {
        if (it->id == id)
        {
            r.entries.erase (it);
            return;
        }
    }
}

void runTerminationCallbacks()
{
    std::vector<std::function<void()>> callbacks;
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> guard (r.lock);
        for (const auto& entry : r.entries)
            callbacks.push_back (entry.callback);
    }

    for (auto& callback : callbacks)
        if (callback)
            callback();
}
} // namespace ostrel::platform
