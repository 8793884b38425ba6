#pragma once

// The bond's state files: one numbered snapshot of the shared state per revision, beside the
// control page. A 24-byte header (magic "OSNP", version, schema, payload length, CRC-32 of the
// payload, a reserved word), then the payload: a value tree as juce::ValueTree::writeToStream
// writes it. All integers are little-endian.
//
// Any process that can write the groups folder can put a file here, so the reader trusts nothing
// in it: the length is checked against the file's size and capped before anything is allocated,
// and a payload is walked with bounds and a nesting limit before it is turned into a tree.
//
// Threads: every function may run on any thread; none keeps state.

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>

namespace Service::BondStateFile
{
inline constexpr std::size_t headerSize = 24;
inline constexpr std::uint32_t formatVersion = 1;
/** Far above the densest state (about 10 MB as XML), far below what would hurt to allocate. */
inline constexpr std::uint32_t maxPayloadBytes = 64u * 1024u * 1024u;
/** Trees and arrays nested deeper than this are refused; a state is a few levels deep. */
inline constexpr int maxNestingDepth = 64;

/** Statuses of read, in the order the checks run. */
enum Status
{
    readWhole = 0,
    cannotOpen = 1,       // no such file, a folder, or it cannot be opened
    cannotRead = 2,       // a read failed, or fewer than 24 bytes
    wrongMagic = 3,
    wrongVersion = 4,
    wrongLength = 5,      // fewer payload bytes than the length, more bytes after it, or above the cap
    wrongChecksum = 6
};

/** The CRC-32 of zlib: reflected polynomial 0xEDB88320, initial value and final inversion. */
std::uint32_t crc32 (const void* data, std::size_t size) noexcept;

/** Header and payload as they go into a file. */
juce::MemoryBlock encode (const juce::MemoryBlock& payload, std::uint32_t schema);

struct ReadResult
{
    int status = cannotOpen;
    std::uint32_t schema = 0;
    juce::MemoryBlock payload;
};

/** Reads and checks a state file; the payload is filled only for status 0. */
ReadResult read (const juce::File& file);
/** The same checks on bytes already in memory (the whole file). */
ReadResult parse (const void* bytes, std::size_t size);

/** True when the payload is one well-formed serialised tree: every count and length fits in
    the bytes that remain, nothing is nested deeper than maxNestingDepth. Allocates nothing. */
bool isWellFormedTree (const void* payload, std::size_t size) noexcept;

/** The payload as a tree; invalid when it is not well formed or cannot be allocated. */
juce::ValueTree decodeTree (const juce::MemoryBlock& payload);
} // namespace Service::BondStateFile
