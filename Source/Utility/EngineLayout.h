#pragma once

// A guard against objects compiled against two versions of the engine's header: much code reads
// the engine's members directly, so every file that includes the header leaves a record of the
// engine's size and two member offsets as it was compiled, and a disagreement is reported on
// standard error when the first engine is made instead of showing up as garbage read through a
// stale offset. The records are constant data gathered by the linker into one section, so
// loading the binary runs nothing for them.

#include <cstdint>
#include <span>

namespace ostrel::detail
{
struct EngineLayout
{
    std::uint64_t size = 0;
    std::uint64_t apvtsOffset = 0;
    std::uint64_t variantsOffset = 0;
};

struct EngineLayoutRecord
{
    const char* file;
    EngineLayout layout;
};

/** Places a record among the binary's layout records, which are read as one array: the alignment
    is the type's own, so that the compiler pads none of them. */
#define OSTREL_ENGINE_LAYOUT_RECORD \
    __attribute__ ((used, section ("ostrel_engine_layouts"), aligned (alignof (ostrel::detail::EngineLayoutRecord))))

/** Records the first layout; reports every later one that differs. Any thread, at any time. */
void checkEngineLayout (const char* file, EngineLayout layout);

/** The records every file of this binary left; empty where none did. */
std::span<const EngineLayoutRecord> recordedEngineLayouts() noexcept;

/** Checks every record of this binary once (later calls do nothing). Any thread. */
void checkRecordedEngineLayouts();
} // namespace ostrel::detail
