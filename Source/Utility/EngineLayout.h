#pragma once

// A guard against objects compiled against two versions of the engine's header: much code reads
// the engine's members directly, so every file that includes the header records the engine's
// size and two member offsets as it was compiled, and a disagreement is reported on standard
// error at load time instead of showing up as garbage read through a stale offset.

#include <cstdint>

namespace ostrel::detail
{
struct EngineLayout
{
    std::uint64_t size = 0;
    std::uint64_t apvtsOffset = 0;
    std::uint64_t variantsOffset = 0;
};

/** Records the first layout; reports every later one that differs. Any thread, at any time. */
void checkEngineLayout (const char* file, EngineLayout layout);
} // namespace ostrel::detail
