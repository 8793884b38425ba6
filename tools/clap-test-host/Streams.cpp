#include "Streams.h"

#include <algorithm>
#include <cstring>

namespace ostrel::testhost
{
MemoryOutputStream::MemoryOutputStream (std::size_t maxBytesPerCall, std::size_t failAfterBytes)
    : maxPerCall (std::max<std::size_t> (maxBytesPerCall, 1)),
      failAfter (failAfterBytes),
      interface { this, &MemoryOutputStream::write }
{
}

std::int64_t MemoryOutputStream::write (const clap::OutputStream* stream, const void* buffer, std::uint64_t size)
{
    auto& self = *static_cast<MemoryOutputStream*> (stream->ctx);
    ++self.calls;
    if (self.data.size() >= self.failAfter)
        return -1;
    if (buffer == nullptr && size > 0)
        return -1;

    const auto count = static_cast<std::size_t> (std::min<std::uint64_t> ({ size, self.maxPerCall,
                                                                              self.failAfter - self.data.size() }));
    const auto* bytes = static_cast<const std::uint8_t*> (buffer);
    self.data.insert (self.data.end(), bytes, bytes + count);
    return static_cast<std::int64_t> (count);
}

MemoryInputStream::MemoryInputStream (std::vector<std::uint8_t> bytes, std::size_t maxBytesPerCall)
    : data (std::move (bytes)),
      maxPerCall (std::max<std::size_t> (maxBytesPerCall, 1)),
      interface { this, &MemoryInputStream::read }
{
}

std::int64_t MemoryInputStream::read (const clap::InputStream* stream, void* buffer, std::uint64_t size)
{
    auto& self = *static_cast<MemoryInputStream*> (stream->ctx);
    if (buffer == nullptr && size > 0)
        return -1;

    const auto count = static_cast<std::size_t> (std::min<std::uint64_t> ({ size, self.maxPerCall, self.remaining() }));
    if (count > 0)
        std::memcpy (buffer, self.data.data() + self.position, count);
    self.position += count;
    return static_cast<std::int64_t> (count);
}
} // namespace ostrel::testhost
