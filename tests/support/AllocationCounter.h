#pragma once

// Counts heap calls made by the current thread while armed, so that real-time code can be shown
// never to allocate or free. The test executable that links AllocationCounter.cpp replaces the
// global operator new and delete and, in plain builds, malloc, calloc, realloc, free and the
// aligned forms, exported so that calls from shared libraries and a loaded plug-in bind to them
// too. Sanitizers bring their own allocator; there the counts come from their allocation hooks,
// which ThreadSanitizer does not run for the aligned forms.

#include <cstdint>

namespace allocationCounter
{
struct Counts
{
    std::uint64_t allocations = 0; // new, malloc, calloc, realloc, aligned allocations
    std::uint64_t releases = 0;    // delete and free of a non-null pointer
};

/** Starts counting on the calling thread. */
void arm() noexcept;

/** Stops counting on the calling thread and returns what was counted since arm(). */
Counts disarmCounts() noexcept;

/** Stops counting and returns the number of allocations and frees seen since arm(). */
long disarm() noexcept;
} // namespace allocationCounter
