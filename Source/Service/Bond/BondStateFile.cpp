#include "Service/Bond/BondStateFile.h"

#include <array>
#include <cstring>
#include <new>
#include <utility>

namespace Service::BondStateFile
{
namespace
{
constexpr std::array<std::uint8_t, 4> magicBytes { 'O', 'S', 'N', 'P' };

constexpr std::array<std::uint32_t, 256> makeCrcTable() noexcept
{
    std::array<std::uint32_t, 256> table {};
    for (std::uint32_t i = 0; i < 256; ++i)
    {
        auto c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto crcTable = makeCrcTable();

std::uint32_t readLE32 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

void writeLE32 (std::uint8_t* p, std::uint32_t value) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = (std::uint8_t) (value >> (8 * i));
}

struct HeaderFields
{
    std::uint32_t version = 0, schema = 0, length = 0, crc = 0;
};

/** Checks the header; status 0 means the length may be trusted as far as the cap. */
int checkHeader (const std::uint8_t* header, HeaderFields& fields) noexcept
{
    if (std::memcmp (header, magicBytes.data(), magicBytes.size()) != 0)
        return wrongMagic;
    fields.version = readLE32 (header + 4);
    fields.schema = readLE32 (header + 8);
    fields.length = readLE32 (header + 12);
    fields.crc = readLE32 (header + 16);
    if (fields.version != formatVersion)
        return wrongVersion;
    if (fields.length > maxPayloadBytes)
        return wrongLength;
    return readWhole;
}

// A walk over the serialised tree in the grammar that juce::ValueTree::readFromStream and
// juce::var::readFromStream read. It refuses what those readers would take on trust: counts and
// lengths beyond the remaining bytes (which make them loop or allocate without bound), nesting
// that would exhaust the stack, and more items than a state can hold.
class TreeWalk
{
public:
    TreeWalk (const std::uint8_t* bytes, std::size_t size) noexcept : data (bytes), end (size) {}

    bool wholeTree() noexcept { return tree (0); }

private:
    static constexpr std::size_t maxItems = 8'000'000;

    bool take (std::size_t n) noexcept
    {
        if (n > end - pos)
            return false;
        pos += n;
        return true;
    }

    bool byte (std::uint8_t& out) noexcept
    {
        if (pos >= end)
            return false;
        out = data[pos++];
        return true;
    }

    bool compressedInt (std::int64_t& out) noexcept
    {
        std::uint8_t sizeByte = 0;
        if (! byte (sizeByte))
            return false;
        out = 0;
        if (sizeByte == 0)
            return true;
        const int n = sizeByte & 0x7F;
        if (n > 4 || n > (int) (end - pos))
            return false;
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value |= (std::uint32_t) data[pos++] << (8 * i);
        out = (sizeByte & 0x80) != 0 ? -(std::int64_t) (std::int32_t) value : (std::int64_t) (std::int32_t) value;
        return true;
    }

    /** A zero-terminated text that is not empty. */
    bool name() noexcept
    {
        const auto start = pos;
        while (pos < end && data[pos] != 0)
            ++pos;
        if (pos >= end || pos == start)
            return false;
        ++pos;
        return true;
    }

    bool count() noexcept { return ++items <= maxItems; }

    bool value (int depth) noexcept
    {
        if (depth > maxNestingDepth || ! count())
            return false;

        std::int64_t numBytes = 0;
        if (! compressedInt (numBytes) || numBytes < 0)
            return false;
        if (numBytes == 0)
            return true;
        if ((std::uint64_t) numBytes > end - pos)
            return false;

        std::uint8_t marker = 0;
        byte (marker);
        const auto rest = (std::size_t) numBytes - 1;

        switch (marker)
        {
            case 1: return rest == 4 && take (4);                // int
            case 2: case 3: return rest == 0;                    // booleans
            case 4: case 6: return rest == 8 && take (8);        // double, int64
            case 7:                                              // array
            {
                std::int64_t elements = 0;
                if (! compressedInt (elements) || elements < 0)
                    return false;
                for (std::int64_t i = 0; i < elements; ++i)
                    if (! value (depth + 1))
                        return false;
                return true;
            }
            default: return take (rest);                         // text, binary, undefined
        }
    }

    bool tree (int depth) noexcept
    {
        if (depth > maxNestingDepth || ! count() || ! name())
            return false;

        std::int64_t properties = 0;
        if (! compressedInt (properties) || properties < 0)
            return false;
        for (std::int64_t i = 0; i < properties; ++i)
            if (! name() || ! value (depth + 1))
                return false;

        std::int64_t children = 0;
        if (! compressedInt (children) || children < 0)
            return false;
        for (std::int64_t i = 0; i < children; ++i)
            if (! tree (depth + 1))
                return false;
        return true;
    }

    const std::uint8_t* data;
    std::size_t end;
    std::size_t pos = 0;
    std::size_t items = 0;
};
} // namespace

std::uint32_t crc32 (const void* bytes, std::size_t size) noexcept
{
    auto c = 0xFFFFFFFFu;
    const auto* p = static_cast<const std::uint8_t*> (bytes);
    for (std::size_t i = 0; i < size; ++i)
        c = crcTable[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

juce::MemoryBlock encode (const juce::MemoryBlock& payload, std::uint32_t schema)
{
    juce::MemoryBlock file (headerSize + payload.getSize(), true);
    auto* p = static_cast<std::uint8_t*> (file.getData());
    std::memcpy (p, magicBytes.data(), magicBytes.size());
    writeLE32 (p + 4, formatVersion);
    writeLE32 (p + 8, schema);
    writeLE32 (p + 12, (std::uint32_t) payload.getSize());
    writeLE32 (p + 16, crc32 (payload.getData(), payload.getSize()));
    if (payload.getSize() > 0)
        std::memcpy (p + headerSize, payload.getData(), payload.getSize());
    return file;
}

ReadResult parse (const void* bytes, std::size_t size)
{
    ReadResult result;
    if (bytes == nullptr || size < headerSize)
    {
        result.status = cannotRead;
        return result;
    }

    const auto* p = static_cast<const std::uint8_t*> (bytes);
    HeaderFields fields;
    result.status = checkHeader (p, fields);
    if (result.status != readWhole)
        return result;
    if (size - headerSize != fields.length)
    {
        result.status = wrongLength;
        return result;
    }
    if (crc32 (p + headerSize, fields.length) != fields.crc)
    {
        result.status = wrongChecksum;
        return result;
    }

    result.schema = fields.schema;
    result.payload.replaceAll (p + headerSize, fields.length);
    return result;
}

ReadResult read (const juce::File& file)
{
    ReadResult result;
    auto fail = [&result] (int status) {
        result.payload.reset();
        result.status = status;
        return std::move (result);
    };

    if (! file.existsAsFile())
        return result;

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return result;

    std::uint8_t header[headerSize] {};
    if (in.read (header, (int) headerSize) != (int) headerSize)
        return fail (cannotRead);

    HeaderFields fields;
    if (const int status = checkHeader (header, fields); status != readWhole)
        return fail (status);

    // The length is trusted only as far as the file's size bears it out.
    const auto total = in.getTotalLength();
    if (total < 0 || (std::uint64_t) total != headerSize + (std::uint64_t) fields.length)
        return fail (wrongLength);

    try
    {
        result.payload.setSize (fields.length);
    }
    catch (const std::bad_alloc&)
    {
        return fail (cannotRead);
    }

    if (fields.length > 0 && in.read (result.payload.getData(), (int) fields.length) != (int) fields.length)
        return fail (wrongLength);

    // The file may have grown since its size was read.
    std::uint8_t extra = 0;
    if (in.read (&extra, 1) != 0)
        return fail (wrongLength);

    if (crc32 (result.payload.getData(), result.payload.getSize()) != fields.crc)
        return fail (wrongChecksum);

    result.schema = fields.schema;
    result.status = readWhole;
    return result;
}

bool isWellFormedTree (const void* payload, std::size_t size) noexcept
{
    if (payload == nullptr || size == 0)
        return false;
    TreeWalk walk (static_cast<const std::uint8_t*> (payload), size);
    return walk.wholeTree();
}

juce::ValueTree decodeTree (const juce::MemoryBlock& payload)
{
    if (! isWellFormedTree (payload.getData(), payload.getSize()))
        return {};

    try
    {
        return juce::ValueTree::readFromData (payload.getData(), payload.getSize());
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}
} // namespace Service::BondStateFile
