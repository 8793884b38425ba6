#pragma once

// Memory streams for the state extension. Each transfers at most a given number of bytes per
// call, as hosts that buffer state in small pieces do, so a plug-in that assumes one call reads
// or writes everything is caught.

#include "Clap/ClapAbi.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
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
/** The plug-in's state block: a magic word, the XML text's length with its closing zero byte,
    the text and the zero byte. */
inline constexpr std::uint32_t stateBlockMagic = 0x21324356;

/** The XML text of a state block; empty when the block is too short to hold one. */
inline std::string xmlOfStateBlock (const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < 9)
        return {};
    std::uint32_t length = 0;
    std::memcpy (&length, bytes.data() + 4, 4);
    return std::string (reinterpret_cast<const char*> (bytes.data()) + 8, std::min<std::size_t> (length, bytes.size() - 8));
}

inline std::vector<std::uint8_t> stateBlockOfXml (const std::string& xml)
{
    std::vector<std::uint8_t> bytes (8);
    const auto length = (std::uint32_t) xml.size() + 1;
    std::memcpy (bytes.data(), &stateBlockMagic, 4);
    std::memcpy (bytes.data() + 4, &length, 4);
    bytes.insert (bytes.end(), xml.begin(), xml.end());
    bytes.push_back (0);
    return bytes;
}
} // namespace ostrel::testhost
