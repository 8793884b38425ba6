#pragma once

// Counts heap calls made on one thread while armed. This test executable replaces the global
// operator new and delete (and, in builds without sanitizers, malloc and its relatives), so the
// count includes calls made inside the loaded plug-in.

#include "TestHost.h"

#include <atomic>
#include <cstdint>

namespace ostrel::hosttests
{
struct AllocationCounts
{
    std::uint64_t allocations = 0; // new, malloc, calloc, realloc, aligned allocations
    std::uint64_t releases = 0;    // delete and free of a non-null pointer
};

/** Starts counting on the calling thread. */
void armAllocationCount() noexcept;
/** Stops counting on the calling thread and returns what was counted since armAllocationCount. */
AllocationCounts disarmAllocationCount() noexcept;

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
