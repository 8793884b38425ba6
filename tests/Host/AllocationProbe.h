#pragma once

// Counts heap calls made on one thread while armed: the test executable links the shared
// counting allocator (support/AllocationCounter), whose replacements the loaded plug-in's calls
// bind to as well.

#include "TestHost.h"
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdint>

namespace ostrel::hosttests
{
using AllocationCounts = allocationCounter::Counts;

/** Starts counting on the calling thread. */
inline void armAllocationCount() noexcept { allocationCounter::arm(); }
/** Stops counting on the calling thread and returns what was counted since armAllocationCount. */
inline AllocationCounts disarmAllocationCount() noexcept { return allocationCounter::disarmCounts(); }

/** Armed around each plugin->process call on the host's audio thread; the counts of the last
    call can be read from any thread afterwards. */
class AllocationProbe final : public testhost::ProcessObserver
{
public:
    void beforeProcess() noexcept override { armAllocationCount(); }

    void afterProcess() noexcept override
    {
        const auto counts = disarmAllocationCount();
        lastAllocations.store (counts.allocations);
        lastReleases.store (counts.releases);
    }

    AllocationCounts lastProcess() const noexcept { return { lastAllocations.load(), lastReleases.load() }; }

private:
    std::atomic<std::uint64_t> lastAllocations { 0 };
    std::atomic<std::uint64_t> lastReleases { 0 };
};
} // namespace ostrel::hosttests
