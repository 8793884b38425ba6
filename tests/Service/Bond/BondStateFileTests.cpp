// The bond's state files: the format, the reader's statuses, and payloads from a hostile writer.

#include "UniqueTempFolder.h"
#include "Service/Bond/BondStateFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace BondStateFile = Service::BondStateFile;

namespace
{
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (int v : values)
    {
        const auto b = (std::uint8_t) v;
        block.append (&b, 1);
    }
    return block;
}

void putLE32 (juce::MemoryBlock& block, std::size_t offset, std::uint32_t value)
{
    auto* p = static_cast<std::uint8_t*> (block.getData());
    for (int i = 0; i < 4; ++i)
        p[offset + (std::size_t) i] = (std::uint8_t) (value >> (8 * i));
}

/** A file around any payload, with a correct header (length and CRC). */
juce::MemoryBlock fileAround (const juce::MemoryBlock& payload, std::uint32_t schema = 19)
{
    return BondStateFile::encode (payload, schema);
}

juce::MemoryBlock serialised (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::ValueTree sampleTree()
{
    juce::ValueTree root ("Ostrel");
    root.setProperty ("schemaVersion", 19, nullptr);
    root.setProperty ("presetName", "Bond test", nullptr);
    root.setProperty ("ratio", 0.75, nullptr);
    root.setProperty ("seed", (juce::int64) 1234567890123, nullptr);
    root.setProperty ("on", true, nullptr);
    juce::Array<juce::var> list { 1, "two", 3.0 };
    root.setProperty ("list", list, nullptr);
    juce::MemoryBlock blob ("\x01\x02\x03", 3);
    root.setProperty ("blob", blob, nullptr);
    juce::ValueTree rhythm ("rhythm");
    for (int i = 0; i < 4; ++i)
    {
        juce::ValueTree step ("step");
        step.setProperty ("i", i, nullptr);
        rhythm.appendChild (step, nullptr);
    }
    root.appendChild (rhythm, nullptr);
    return root;
}

struct TempFolder
{
    TempFolder() { EXPECT_TRUE (folder.createDirectory().wasOk()); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder = testfolders::uniqueTempFolder ("ostrel-state-file");
};
} // namespace

TEST (BondStateFile, Crc32IsZlibs)
{
    // The check value of the CRC-32 that zlib computes, and its value for no bytes.
    EXPECT_EQ (BondStateFile::crc32 ("123456789", 9), 0xCBF43926u);
    EXPECT_EQ (BondStateFile::crc32 ("", 0), 0u);
    EXPECT_EQ (BondStateFile::crc32 ("a", 1), 0xE8B7BE43u);
}

TEST (BondStateFile, HeaderFieldsLieAtTheirOffsets)
{
    const auto payload = bytesOf ({ 1, 2, 3, 4, 5 });
    const auto file = fileAround (payload, 18);
    ASSERT_EQ (file.getSize(), 29u);

    const auto* p = static_cast<const std::uint8_t*> (file.getData());
    EXPECT_EQ (std::memcmp (p, "OSNP", 4), 0);
    const std::uint8_t expectedHeader[] = { 1, 0, 0, 0, 18, 0, 0, 0, 5, 0, 0, 0 };
    EXPECT_EQ (std::memcmp (p + 4, expectedHeader, sizeof (expectedHeader)), 0);
    const auto crc = BondStateFile::crc32 (payload.getData(), 5);
    EXPECT_EQ (p[16] | (p[17] << 8) | (p[18] << 16) | ((std::uint32_t) p[19] << 24), crc);
    EXPECT_EQ (p[20] | p[21] | p[22] | p[23], 0) << "the reserved word is zero";
    EXPECT_EQ (std::memcmp (p + 24, payload.getData(), 5), 0);

    const auto empty = fileAround ({});
    EXPECT_EQ (static_cast<const std::uint8_t*> (empty.getData())[16], 0) << "an empty payload's CRC is 0";
}

TEST (BondStateFile, ReaderStatusesInTheOrderOfItsChecks)
{
    TempFolder temp;
    const auto good = fileAround (serialised (sampleTree()), 19);

    struct Case
    {
        const char* what;
        std::function<void (juce::MemoryBlock&)> damage;
        int status;
    };

    const std::vector<Case> cases {
        { "whole", [] (juce::MemoryBlock&) {}, 0 },
        { "23 bytes", [] (juce::MemoryBlock& b) { b.setSize (23); }, 2 },
        { "empty file", [] (juce::MemoryBlock& b) { b.setSize (0); }, 2 },
        { "magic", [] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[0] = 'X'; }, 3 },
        { "version 2", [] (juce::MemoryBlock& b) { putLE32 (b, 4, 2); }, 4 },
        { "one byte appended", [] (juce::MemoryBlock& b) { b.append ("!", 1); }, 5 },
        { "payload cut short", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 1); }, 5 },
        { "absurd length", [] (juce::MemoryBlock& b) { putLE32 (b, 12, 0xFFFFFFFFu); }, 5 },
        { "length above the cap, matched by no file", [] (juce::MemoryBlock& b) { putLE32 (b, 12, BondStateFile::maxPayloadBytes + 1); }, 5 },
        { "payload byte flipped", [] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[30] ^= 0x40; }, 6 },
        { "crc field damaged", [] (juce::MemoryBlock& b) { putLE32 (b, 16, 0); }, 6 },
    };

    for (const auto& c : cases)
    {
        auto bytes = good;
        c.damage (bytes);
        const auto file = temp.folder.getChildFile ("state");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()) || bytes.getSize() == 0);
        if (bytes.getSize() == 0)
            ASSERT_TRUE (file.replaceWithText (""));

        const auto read = BondStateFile::read (file);
        EXPECT_EQ (read.status, c.status) << c.what;
        EXPECT_EQ (BondStateFile::parse (bytes.getData(), bytes.getSize()).status, c.status) << c.what << " (in memory)";
        if (c.status == 0)
        {
            EXPECT_EQ (read.schema, 19u);
            const auto tree = BondStateFile::decodeTree (read.payload);
            EXPECT_TRUE (tree.isEquivalentTo (sampleTree()));
        }
        else
        {
            EXPECT_EQ (read.payload.getSize(), 0u) << c.what;
        }
    }

    EXPECT_EQ (BondStateFile::read (temp.folder.getChildFile ("missing")).status, 1);
    EXPECT_EQ (BondStateFile::read (temp.folder).status, 1) << "a folder";
}

TEST (BondStateFile, HostilePayloadsWithAValidChecksumAreNotTrees)
{
    // Each payload is what juce's reader would take on trust: it would loop over or allocate
    // for counts and lengths the bytes do not hold, or recurse until the stack runs out.
    // Built through a stream, whose growth is amortised (a block grown by each append is
    // quadratic, which the sanitizers' allocator makes painfully slow).
    juce::MemoryOutputStream deepStream;
    for (int i = 0; i < 100'000; ++i)
        deepStream.write ("a\0\0\x01\x01", 5); // type "a", no properties, one child
    deepStream.write ("a\0\0\0", 4);
    const auto deep = deepStream.getMemoryBlock();

    juce::MemoryOutputStream arrayStream;
    arrayStream.write ("a\0\x01\x01p\0", 6);
    for (int i = 0; i < 100'000; ++i)
        arrayStream.write ("\x01\x7f\x07\x01\x01", 5); // a var of 127 bytes: an array of one element
    const auto deepArrays = arrayStream.getMemoryBlock();

    const std::vector<std::pair<const char*, juce::MemoryBlock>> payloads {
        { "2^31-1 children", juce::MemoryBlock ("a\0\0\x04\xff\xff\xff\x7f", 8) },
        { "2^31-1 properties", juce::MemoryBlock ("a\0\x04\xff\xff\xff\x7f", 7) },
        { "negative children", juce::MemoryBlock ("a\0\0\x84\x01\0\0\0", 8) },
        { "binary of 2 GB", juce::MemoryBlock ("a\0\x01\x01p\0\x04\xff\xff\xff\x7f\x08", 12) },
        { "array of 2^31-1 voids", juce::MemoryBlock ("a\0\x01\x01p\0\x01\x06\x07\x04\xff\xff\xff\x7f", 14) },
        { "text running past the end", juce::MemoryBlock ("a\0\x01\x01p\0\x01\x50\x05xyz", 12) },
        { "size byte of 5", juce::MemoryBlock ("a\0\x05\x01\x02\x03\x04\x05", 8) },
        { "type without terminator", juce::MemoryBlock ("abc", 3) },
        { "empty type", juce::MemoryBlock ("\0\0\0", 3) },
        { "100,000 nested trees", deep },
        { "100,000 nested arrays", deepArrays },
    };

    for (const auto& [what, payload] : payloads)
    {
        const auto file = fileAround (payload);
        const auto parsed = BondStateFile::parse (file.getData(), file.getSize());
        ASSERT_EQ (parsed.status, 0) << what << ": the checksum is valid";

        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE (BondStateFile::decodeTree (parsed.payload).isValid()) << what;
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (5)) << what << " must not hang";
    }

    // Nesting just inside the limit is a tree.
    juce::ValueTree root ("a");
    auto at = root;
    for (int i = 0; i < BondStateFile::maxNestingDepth; ++i)
    {
        juce::ValueTree child ("a");
        at.appendChild (child, nullptr);
        at = child;
    }
    EXPECT_TRUE (BondStateFile::decodeTree (serialised (root)).isValid());
    at.appendChild (juce::ValueTree ("a"), nullptr);
    EXPECT_FALSE (BondStateFile::decodeTree (serialised (root)).isValid()) << "one level deeper";
}

TEST (BondStateFile, FuzzedFilesNeverCrashOrHang)
{
    std::mt19937 random (20261214);
    const auto good = fileAround (serialised (sampleTree()));
    const auto goodPayload = serialised (sampleTree());
    int trees = 0;

    for (int round = 0; round < 20'000; ++round)
    {
        juce::MemoryBlock bytes;
        switch (round % 4)
        {
            case 0: // random bytes
            {
                bytes.setSize ((std::size_t) (random() % 200));
                for (std::size_t i = 0; i < bytes.getSize(); ++i)
                    static_cast<std::uint8_t*> (bytes.getData())[i] = (std::uint8_t) random();
                break;
            }
            case 1: // a valid header with absurd fields
            {
                bytes = good;
                putLE32 (bytes, 4 + 4 * (std::size_t) (random() % 4), (std::uint32_t) random());
                break;
            }
            default: // a CRC-valid payload mutated at a few places, cut or extended
            {
                auto payload = goodPayload;
                const int edits = 1 + (int) (random() % 6);
                for (int e = 0; e < edits; ++e)
                    static_cast<std::uint8_t*> (payload.getData())[random() % payload.getSize()] = (std::uint8_t) random();
                if (random() % 3 == 0)
                    payload.setSize (random() % payload.getSize());
                bytes = fileAround (payload);
                break;
            }
        }

        const auto parsed = BondStateFile::parse (bytes.getData(), bytes.getSize());
        if (parsed.status == 0)
            trees += BondStateFile::decodeTree (parsed.payload).isValid() ? 1 : 0;
    }

    SUCCEED() << trees << " mutated payloads still read as trees";
}
