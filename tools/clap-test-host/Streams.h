#pragma once

// Memory streams for the state extension. Each transfers at most a given number of bytes per
// call, as hosts that buffer state in small pieces do, so a plug-in that assumes one call reads
// or writes everything is caught.

#include "Clap/ClapAbi.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace ostrel::testhost
{
inline constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

class MemoryOutputStream
{
public:
    /** After failAfterBytes bytes have been written, every further write fails (returns -1). */
    explicit MemoryOutputStream (std::size_t maxBytesPerCall = unlimited, std::size_t failAfterBytes = unlimited);

    const clap::OutputStream* stream() const noexcept { return &interface; }
    const std::vector<std::uint8_t>& bytes() const noexcept { return data; }
    std::size_t callCount() const noexcept { return calls; }

private:
    static std::int64_t write (const clap::OutputStream* stream, const void* buffer, std::uint64_t size);

    std::vector<std::uint8_t> data;
    std::size_t maxPerCall;
    std::size_t failAfter;
    std::size_t calls = 0;
    clap::OutputStream interface;
};

class MemoryInputStream
{
public:
    explicit MemoryInputStream (std::vector<std::uint8_t> bytes, std::size_t maxBytesPerCall = unlimited);

    const clap::InputStream* stream() const noexcept { return &interface; }
    std::size_t remaining() const noexcept { return data.size() - position; }

private:
    static std::int64_t read (const clap::InputStream* stream, void* buffer, std::uint64_t size);

    std::vector<std::uint8_t> data;
    std::size_t position = 0;
    std::size_t maxPerCall;
    clap::InputStream interface;
};
} // namespace ostrel::testhost
