#pragma once

// Counts heap allocations made by the current thread while armed. The test executable replaces
// the global operator new and delete so that real-time code can be shown never to allocate.

namespace allocationCounter
{
void arm() noexcept;

/** Stops counting and returns the number of allocations and frees seen since arm(). */
long disarm() noexcept;
} // namespace allocationCounter
