#pragma once

// Parameter lookups prepared once when the engine is built, so that the real-time code finds a
// parameter's macro slot and range without formatting an id or building a lookup structure.
//
// Threads: the tables are filled on the message thread while the engine is constructed and only
// read afterwards; resolving and reading a handle allocates nothing and takes no lock.

#include "Utility/ParameterLayout.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrel
{
/** A parameter found once: its id, its slot among the macro targets and its range. An empty
    handle has no id, no slot and the range 0 to 100 without being known. */
struct ParameterHandle
{
    const char* id = nullptr;
    std::uint64_t slot = 0;
    bool hasSlot = false;
    float minValue = 0.0f;
    float maxValue = 100.0f;
    bool hasRange = false;
};

/** A parameter id's {minimum, maximum}, ids compared as byte strings. */
using ParameterRangeMap = std::map<std::string, std::pair<float, float>, std::less<>>;

/** A parameter id's slot: the number of entries the map held when the id was first inserted.
    The keys view text that lives as long as the engine (its records, or the process-wide tables
    below). */
using ParameterSlotMap = std::unordered_map<std::string_view, std::uint64_t>;

inline constexpr int rhythmLaneFieldCount = 6;
inline constexpr int chordLaneFieldCount = 5;

/** "RHYTHM:L<n>:<LANE>:<FIELD>" for voices 1 to 21, the four deviation lanes and the fields
    ITERATIONS, REPEATS, IMPACT, THRESHOLD, PULSES, ROTATION: 504 ids in voice, lane, field order.
    Built on first use and kept for the life of the process. */
const std::vector<std::string>& rhythmLaneParameterIds();

/** "CHORD:<LANE>:<FIELD>" for the six chord deviation lanes and the fields ITERATIONS, REPEATS,
    IMPACT, THRESHOLD, ROTATION: 30 ids in lane, field order. Built on first use. */
const std::vector<std::string>& chordLaneParameterIds();

/** Every record's {minimum, maximum} in list order; an id already present keeps its first pair. */
void fillParameterRanges (ParameterRangeMap& ranges, const std::vector<ParameterDef>& defs);

/** Every record's id in list order, then the rhythm lane ids; an id already present keeps its
    slot. The map's maximum load factor is 1. */
void fillParameterSlots (ParameterSlotMap& slots, const std::vector<ParameterDef>& defs);

/** Gives the handle its id, then its slot and range where the tables hold the id. A null id
    leaves an empty handle. */
void resolveParameterHandle (ParameterHandle& handle, const char* id, const ParameterSlotMap& slots,
                             const ParameterRangeMap& ranges);
} // namespace ostrel
