#pragma once

// Counts heap allocations and releases made by the calling thread while armed.
namespace allocationCounter
{
void arm() noexcept;
long disarm() noexcept;
} // namespace allocationCounter
