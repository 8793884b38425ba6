#include "UniqueTempFolder.h"
#include "Service/Bond/BondControlPage.h"
#include "Service/Bond/BondPageMapping.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

using Service::BondControlPage;
using Service::BondToken;

namespace
{
struct alignas (64) RawPage
{
    std::uint8_t bytes[BondControlPage::pageSize] {};
};

template <typename T>
T readAt (const RawPage& raw, std::size_t offset)
{
    T value;
    std::memcpy (&value, raw.bytes + offset, sizeof (T));
    return value;
}

template <typename T>
void writeAt (RawPage& raw, std::size_t offset, T value)
{
    std::memcpy (raw.bytes + offset, &value, sizeof (T));
}

BondToken tokenOf (std::uint8_t first)
{
    BondToken token;
    for (std::size_t i = 0; i < token.size(); ++i)
        token[i] = (std::uint8_t) (first + i);
    return token;
}

bool bytesEqual (const RawPage& raw, std::size_t offset, const void* expected, std::size_t length)
{
    return std::memcmp (raw.bytes + offset, expected, length) == 0;
}

bool allZero (const RawPage& raw, std::size_t offset, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        if (raw.bytes[offset + i] != 0)
            return false;
    return true;
}

Service::BondSlotClaim claimFor (const BondToken& token, std::uint8_t kind, const char* name, std::int64_t now)
{
    return { token, kind, 0x01020304, name, now };
}
} // namespace

TEST (BondControlPage, HeaderAndSlotsLieAtTheirFixedOffsets)
{
    RawPage raw;
    BondControlPage page (raw.bytes);
    const auto groupId = tokenOf (0x10);
    page.writeHeader (groupId, "Bond Name");

    const std::uint8_t magic[] { 'O', 'B', 'U', 'S' };
    EXPECT_TRUE (bytesEqual (raw, 0x000, magic, 4));
    EXPECT_EQ (readAt<std::uint32_t> (raw, 0x004), 1u);
    EXPECT_TRUE (bytesEqual (raw, 0x008, groupId.data(), 16));
    EXPECT_TRUE (allZero (raw, 0x018, 0x38 - 0x18)) << "latestRevision, latestWriter and the reserved word";
    EXPECT_TRUE (bytesEqual (raw, 0x038, "Bond Name", 9));
    EXPECT_TRUE (allZero (raw, 0x038 + 9, 32 - 9));

    const auto first = tokenOf (0x40), second = tokenOf (0x80);
    ASSERT_EQ (page.claimSlot (claimFor (first, 1, "Inst", 0x0102030405060708), 10'000, nullptr), 0);
    ASSERT_EQ (page.claimSlot (claimFor (second, 2, "Second", 77), 10'000, nullptr), 1);

    // Slot 0 at 0x58.
    EXPECT_TRUE (bytesEqual (raw, 0x58, first.data(), 16));
    EXPECT_EQ (raw.bytes[0x68], 1);                              // kind
    EXPECT_EQ (raw.bytes[0x69], 0);                              // role
    EXPECT_EQ (readAt<std::uint32_t> (raw, 0x6C), 0x01020304u); // pid
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0x70), 1u);          // heartbeat
    EXPECT_TRUE (bytesEqual (raw, 0x80, "Inst", 4));
    const std::uint8_t joinLittleEndian[] { 8, 7, 6, 5, 4, 3, 2, 1 };
    EXPECT_TRUE (bytesEqual (raw, 0x780, joinLittleEndian, 8));

    // Slot 1 at 0x58 + 96 = 0xB8.
    EXPECT_TRUE (bytesEqual (raw, 0xB8, second.data(), 16));
    EXPECT_EQ (raw.bytes[0xC8], 2);
    EXPECT_TRUE (bytesEqual (raw, 0xE0, "Second", 6));
    EXPECT_EQ (readAt<std::int64_t> (raw, 0x788), 77);

    raw.bytes[0x731] = 0x84; // bits 1-7 belong to others
    EXPECT_TRUE (page.setRole (1, second, 5));
    EXPECT_TRUE (page.setDirector (1, second, true));
    EXPECT_TRUE (page.setLastRevision (1, second, 0x1122));
    EXPECT_TRUE (page.setTrackName (1, second, "Track"));
    EXPECT_TRUE (page.setClaim (1, second, -2));
    EXPECT_TRUE (page.setHostControl (1, second, true));
    EXPECT_TRUE (page.setEmitMask (1, second, 0xFFFF'0000'FFFF'0000ull));
    EXPECT_TRUE (page.setFollowsBond (1, second, true));
    EXPECT_TRUE (page.setHeartbeat (1, second, 9));

    EXPECT_EQ (raw.bytes[0xC9], 5);
    EXPECT_EQ (raw.bytes[0xCA], 1);
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0xD0), 9u);
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0xD8), 0x1122u);
    EXPECT_TRUE (bytesEqual (raw, 0xF8, "Track", 5));
    EXPECT_EQ (readAt<std::int64_t> (raw, 0x110), -2);
    EXPECT_EQ (raw.bytes[0x6A1], 1);
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0x6B8), 0x0000'0000'FFFF'0000ull) << "only the low 48 bits are an emit mask";
    EXPECT_EQ (raw.bytes[0x731], 0x85);
    EXPECT_TRUE (page.setFollowsBond (1, second, false));
    EXPECT_EQ (raw.bytes[0x731], 0x84);

    // Writes into a slot that is not the writer's change nothing.
    EXPECT_FALSE (page.setRole (1, first, 7));
    EXPECT_FALSE (page.setTrackName (0, second, "Intruder"));
    EXPECT_FALSE (page.setHeartbeat (2, second, 5)) << "a free slot belongs to nobody";
    EXPECT_EQ (raw.bytes[0xC9], 5);
    EXPECT_TRUE (allZero (raw, 0x58 + 0x40, 24));

    page.releaseSlot (1);
    EXPECT_TRUE (allZero (raw, 0xB8, 96));
    EXPECT_EQ (raw.bytes[0x6A1], 0);
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0x6B8), 0u);
    EXPECT_EQ (raw.bytes[0x731], 0);
    EXPECT_EQ (readAt<std::int64_t> (raw, 0x788), 0);
    EXPECT_TRUE (bytesEqual (raw, 0x58, first.data(), 16)) << "the other slot is untouched";
    EXPECT_EQ (page.claimSlot (claimFor (tokenOf (0xA0), 1, "Third", 5), 10'000, nullptr), 1) << "the first free slot";
}

TEST (BondControlPage, SequencedRecordsAndRequestsLieAtTheirFixedOffsets)
{
    RawPage raw;
    BondControlPage page (raw.bytes);
    const auto writer = tokenOf (0x30);

    page.writeTransport ({ true, 3, 2, 77, 120.5 }, writer);
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0x658), 2u);
    EXPECT_EQ (readAt<std::uint32_t> (raw, 0x660), 1u);
    EXPECT_EQ (readAt<std::int32_t> (raw, 0x664), 3);
    EXPECT_EQ (readAt<std::int32_t> (raw, 0x668), 2);
    EXPECT_EQ (readAt<std::uint32_t> (raw, 0x66C), 0u);
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0x670), 77u);
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0x678), 120'500u);
    EXPECT_TRUE (bytesEqual (raw, 0x680, writer.data(), 16));

    page.writeTransport ({ false, 0, 0, -5, 5000.0 }, writer);
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0x658), 4u);
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0x670), 0u) << "a negative step is written as 0";
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0x678), 1'000'000u) << "tempo limited to 1,000 bpm";

    page.writeKeys (-3, 7, writer);
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0x740), 2u);
    EXPECT_EQ (readAt<std::int32_t> (raw, 0x748), -3);
    EXPECT_EQ (readAt<std::int32_t> (raw, 0x74C), 7);
    EXPECT_TRUE (bytesEqual (raw, 0x750, writer.data(), 16));

    page.writeActivity (10, 20, writer);
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0x760), 2u);
    EXPECT_EQ (readAt<std::int32_t> (raw, 0x768), 10);
    EXPECT_EQ (readAt<std::int32_t> (raw, 0x76C), 20);
    EXPECT_TRUE (bytesEqual (raw, 0x770, writer.data(), 16));

    page.postRequest (2);
    page.postRequest (1);
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0x690), 2u);
    EXPECT_EQ (readAt<std::int32_t> (raw, 0x698), 1);

    EXPECT_TRUE (allZero (raw, 0x800, 0x800)) << "the spare area stays zero";
}

TEST (BondControlPage, SequenceCounterDecidesWhetherARecordIsRead)
{
    RawPage raw;
    BondControlPage page (raw.bytes);

    EXPECT_FALSE (page.readTransport().valid) << "counter 0: never written";
    EXPECT_FALSE (page.readKeys().valid);

    page.writeKeys (4, 9, tokenOf (1));
    auto keys = page.readKeys();
    EXPECT_TRUE (keys.valid);
    EXPECT_EQ (keys.seq, 2u);
    EXPECT_EQ (keys.first, 4);
    EXPECT_EQ (keys.second, 9);

    // A writer that died inside its write leaves the counter odd: no record, all fields zero.
    writeAt<std::uint64_t> (raw, 0x740, 5);
    keys = page.readKeys();
    EXPECT_FALSE (keys.valid);
    EXPECT_EQ (keys.first, 0);
    EXPECT_EQ (keys.seq, 0u);

    // The next write repairs it: 5 + 1 + 2.
    page.writeKeys (6, 1, tokenOf (1));
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0x740), 8u);
    keys = page.readKeys();
    EXPECT_TRUE (keys.valid);
    EXPECT_EQ (keys.first, 6);

    writeAt<std::uint64_t> (raw, 0x658, 7);
    EXPECT_FALSE (page.readTransport().valid);
    page.writeTransport ({ true, 1, 1, 0, 100.0 }, tokenOf (2));
    EXPECT_EQ (readAt<std::uint64_t> (raw, 0x658), 10u);
    EXPECT_TRUE (page.readTransport().valid);
}

TEST (BondControlPage, ReaderNeverMixesTwoWrites)
{
    RawPage raw;
    BondControlPage page (raw.bytes);
    std::atomic<bool> stop { false };

    std::thread writer ([&] {
        for (std::int32_t k = 0; ! stop.load(); k = (k + 1) % 1000)
            page.writeTransport ({ (k & 1) != 0, k, k, k, (double) k }, tokenOf ((std::uint8_t) k));
    });

    while (! page.readTransport().valid)
        std::this_thread::yield();

    int consistent = 0;
    for (int i = 0; i < 200'000; ++i)
    {
        const auto record = page.readTransport();
        if (! record.valid)
            continue; // eight torn attempts in a row: reported as no record
        ASSERT_EQ (record.beat, record.bar);
        ASSERT_EQ ((std::int64_t) record.step, record.bar);
        ASSERT_EQ (record.tempo, (double) record.bar);
        ASSERT_EQ (record.playing, (record.bar & 1) != 0);
        ASSERT_EQ (record.writer, tokenOf ((std::uint8_t) record.bar));
        ++consistent;
    }

    stop = true;
    writer.join();
    EXPECT_GT (consistent, 0);
}

TEST (BondControlPage, HostileBytesAreClampedOnRead)
{
    RawPage raw;
    BondControlPage page (raw.bytes);

    writeAt<std::uint64_t> (raw, 0x658, 2);
    writeAt<std::uint32_t> (raw, 0x660, 7);
    writeAt<std::int32_t> (raw, 0x664, -5);
    writeAt<std::int32_t> (raw, 0x668, -1);
    writeAt<std::uint64_t> (raw, 0x670, ~0ull);
    writeAt<std::uint64_t> (raw, 0x678, 5'000'000'000ull);
    const auto transport = page.readTransport();
    ASSERT_TRUE (transport.valid);
    EXPECT_TRUE (transport.playing);
    EXPECT_EQ (transport.bar, 0);
    EXPECT_EQ (transport.beat, 0);
    EXPECT_EQ (transport.step, (std::uint64_t) std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ (transport.tempo, 1000.0);

    writeAt<std::uint64_t> (raw, 0x6B0, ~0ull);
    EXPECT_EQ (page.emitMask (0), 0xFFFF'FFFF'FFFFull);

    // Indices outside the sixteen slots read as free and cannot be owned.
    for (int slot : { -1, 16, 1000 })
    {
        EXPECT_EQ (page.slotKind (slot), 0) << slot;
        EXPECT_FALSE (page.ownsSlot (slot, BondToken {})) << slot;
        EXPECT_EQ (page.joinTime (slot), 0) << slot;
    }

    page.releaseSlot (16); // ignored, nothing beyond the arrays is touched
    EXPECT_TRUE (page.readTransport().valid);
}

TEST (BondControlPage, TextFieldsAreCutAtTheirWidthAndReadAsValidUtf8WithoutControlCharacters)
{
    struct Case
    {
        const char* bytes;
        std::size_t length;
        const char* expected;
    };
    const Case cases[] {
        { "Plain", 5, "Plain" },
        { "ABCDEFGHIJKLMNOPQRSTUVWX", 24, "ABCDEFGHIJKLMNOPQRSTUVWX" },       // fills the field, no terminator
        { "Ab\xFF" "cd", 5, "Ab" },                                           // invalid byte: cut before it
        { "xxxxxxxxxxxxxxxxxxxxxxx\xC3", 24, "xxxxxxxxxxxxxxxxxxxxxxx" },   // sequence cut at the width
        { "Caf\xC3\xA9", 5, "Caf\xC3\xA9" },
        { "A\0B", 3, "A" },
        // Control characters never reach a name: C0, DEL and C1 (U+0085 and U+009F in UTF-8)
        { "Dr\tu\nms\x1B[31m", 12, "Drums[31m" },
        { "\x7F" "Bass\x01", 6, "Bass" },
        { "Lead\xC2\x85" "1\xC2\x9F", 9, "Lead1" },
        { "Caf\xC3\xA9\xC2\xA0" "x", 8, "Caf\xC3\xA9\xC2\xA0" "x" }, // U+00A0 is no control character
        { "\r\n\t", 3, "" },
    };

    for (const auto& c : cases)
    {
        std::uint8_t field[24 + 8] {};
        std::memset (field + 24, 'Z', 8); // the next field follows without a gap
        std::memcpy (field, c.bytes, c.length);
        EXPECT_EQ (BondControlPage::readText (field, 24), juce::String::fromUTF8 (c.expected)) << c.expected;
    }

    // Writing 30 bytes into 24 stores the first 24 and no terminator.
    std::uint8_t field[24 + 8];
    std::memset (field, 'Q', sizeof (field));
    BondControlPage::writeText (field, 24, "0123456789abcdefghijklmnopqrst");
    EXPECT_EQ (std::memcmp (field, "0123456789abcdefghijklmn", 24), 0);
    EXPECT_EQ (field[24], 'Q');
    EXPECT_EQ (BondControlPage::readText (field, 24), "0123456789abcdefghijklmn");

    BondControlPage::writeText (field, 24, "ab");
    EXPECT_EQ (field[2], 0);
    EXPECT_EQ (field[23], 0) << "the rest of the field is zero-filled";
}

TEST (BondControlPage, AFullBondGivesTheSlotWhoseHeartbeatStoodStill)
{
    RawPage raw;
    BondControlPage page (raw.bytes);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ (page.claimSlot (claimFor (tokenOf ((std::uint8_t) (i * 16)), 1, "m", 100 + i), 10'000, nullptr), i);

    auto beatAllBut = [&] (int still) {
        return [&, still] (int ms) {
            EXPECT_EQ (ms, 300);
            for (int i = 0; i < 16; ++i)
                if (i != still)
                    page.setHeartbeat (i, page.slotToken (i), page.slotHeartbeat (i) + 1);
        };
    };

    EXPECT_EQ (page.claimSlot (claimFor (tokenOf (1), 1, "m", 999), 10'000, beatAllBut (-1)), -1) << "every member beats: full";
    EXPECT_EQ (page.slotToken (0), tokenOf (0));

    // Slot 5 stands still, but its member is proved alive: a member whose message thread was
    // busy for the pause is no dead member.
    const auto stillMember = page.slotToken (5);
    std::vector<BondToken> asked;
    auto livesIfStill = [&] (bool lives) {
        return [&, lives] (const BondToken& member) {
            asked.push_back (member);
            return lives && member == stillMember;
        };
    };
    EXPECT_EQ (page.claimSlot (claimFor (tokenOf (2), 1, "m", 999), 10'000, beatAllBut (5), livesIfStill (true)), -1);
    EXPECT_EQ (asked, std::vector<BondToken> { stillMember }) << "only a member that stood still is asked about";

    const auto joiner = tokenOf (3);
    EXPECT_EQ (page.claimSlot (claimFor (joiner, 2, "late", 999), 10'000, beatAllBut (5), livesIfStill (false)), 5);
    EXPECT_EQ (page.slotToken (5), joiner);
    EXPECT_EQ (page.slotKind (5), 2);
    EXPECT_EQ (page.slotHeartbeat (5), 1u);
    EXPECT_EQ (page.joinTime (5), 999);
    EXPECT_EQ (page.slotInstanceName (5), "late");

    bool paused = false;
    EXPECT_EQ (page.claimSlot (claimFor (tokenOf (9), 1, "m", 1), 0, [&] (int) { paused = true; }), -1);
    EXPECT_FALSE (paused) << "without a stale threshold a full bond is refused at once";
}

TEST (BondControlPage, DashedTokenStringIsFormattedFromTheBytes)
{
    const auto token = tokenOf (0xA0);
    EXPECT_EQ (Service::dashedTokenString (token), "a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf");

    juce::Uuid uuid;
    EXPECT_EQ (Service::dashedTokenString (Service::tokenFromUuid (uuid)), uuid.toDashedString());
    EXPECT_TRUE (Service::isZeroToken (BondToken {}));
    EXPECT_FALSE (Service::isZeroToken (token));
}

TEST (BondControlPage, TwoWritersNeverShareARecord)
{
    // Two members that both take themselves for the lead write the key record at once, each a
    // pair of equal values: a reader may miss writes, but never sees a pair made of two.
    RawPage raw;
    BondControlPage page (raw.bytes);
    std::atomic<bool> stop { false };
    std::atomic<int> written[2] {};

    auto writer = [&] (int who) {
        for (std::int32_t v = 0; ! stop.load(); ++v)
        {
            const std::int32_t value = who * 1'000'000 + (v % 1'000'000);
            if (page.writeKeys (value, value, tokenOf ((std::uint8_t) who)))
                ++written[who];
        }
    };

    std::thread a (writer, 0), b (writer, 1);
    int mixed = 0, valid = 0;
    // At least 200,000 reads, and on a loaded machine as many more as it takes for the writers to
    // get going (within ten seconds).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    for (int i = 0; i < 200'000 || (valid == 0 && std::chrono::steady_clock::now() < deadline); ++i)
    {
        const auto record = page.readKeys();
        if (record.valid)
        {
            ++valid;
            mixed += record.first != record.second ? 1 : 0;
        }
    }
    stop = true;
    a.join();
    b.join();

    EXPECT_EQ (mixed, 0);
    EXPECT_GT (valid, 0);
    EXPECT_GT (written[0].load() + written[1].load(), 0);
    EXPECT_EQ (readAt<std::uint64_t> (raw, BondControlPage::keyRecordOffset) % 2, 0u) << "left consistent";
}

TEST (BondControlPage, AWriterThatDiedInsideIsTakenOver)
{
    RawPage raw;
    BondControlPage page (raw.bytes);
    writeAt<std::uint64_t> (raw, BondControlPage::keyRecordOffset, 7); // odd, and nobody moves it
    EXPECT_FALSE (page.readKeys().valid);
    EXPECT_TRUE (page.writeKeys (3, 4, tokenOf (1)));
    const auto record = page.readKeys();
    ASSERT_TRUE (record.valid);
    EXPECT_EQ (record.first, 3);
    EXPECT_EQ (record.seq, 10u) << "taken over at 9, closed at 10";
}

TEST (BondControlPage, TransportTempoIsKeptInRangeAndNeverNonFinite)
{
    RawPage raw;
    BondControlPage page (raw.bytes);
    struct Case { double tempo; std::uint64_t milli; };
    for (const auto& c : { Case { 120.0005, 120000 }, Case { -5.0, 0 }, Case { 2.0e9, 1'000'000 },
                           Case { std::numeric_limits<double>::quiet_NaN(), 0 },
                           Case { std::numeric_limits<double>::infinity(), 0 }, Case { -std::numeric_limits<double>::infinity(), 0 } })
    {
        Service::BondTransportFields fields;
        fields.tempo = c.tempo;
        ASSERT_TRUE (page.writeTransport (fields, tokenOf (1)));
        EXPECT_EQ (readAt<std::uint64_t> (raw, BondControlPage::transportTempoOffset), c.milli) << c.tempo;
    }
}

TEST (BondPageMapping, OnlyAnExistingPageOfExactlyOnePageIsMapped)
{
    const auto folder = testfolders::uniqueTempFolder ("ostrel-page-map");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    using Result = Service::BondPageMapping::Result;
    auto result = Result::mapped;

    const auto missing = folder.getChildFile ("missing.bus");
    EXPECT_EQ (Service::BondPageMapping::map (missing, result), nullptr);
    EXPECT_EQ (result, Result::missing);
    EXPECT_FALSE (missing.exists()) << "mapping never creates the page";

    for (const int size : { 0, 4095, 4097 })
    {
        const auto file = folder.getChildFile ("short.bus");
        ASSERT_TRUE (file.replaceWithData (std::vector<char> ((std::size_t) size, 0).data(), (std::size_t) size) || size == 0);
        if (size == 0)
            ASSERT_TRUE (file.replaceWithText (""));
        EXPECT_EQ (Service::BondPageMapping::map (file, result), nullptr) << size;
        EXPECT_EQ (result, Result::notAPage) << size;
        EXPECT_EQ (file.getSize(), size) << "left as it was";
    }

    const auto page = folder.getChildFile ("page.bus");
    ASSERT_TRUE (page.replaceWithData (std::vector<char> (4096, 0).data(), 4096));
    const auto link = folder.getChildFile ("link.bus");
    ASSERT_TRUE (page.createSymbolicLink (link, true));
    EXPECT_EQ (Service::BondPageMapping::map (link, result), nullptr);
    EXPECT_EQ (result, Result::notAPage) << "a link is not followed";

    auto mapping = Service::BondPageMapping::map (page, result);
    ASSERT_NE (mapping, nullptr);
    EXPECT_EQ (result, Result::mapped);
    mapping->data()[4095] = 0x5A;
    mapping.reset();
    juce::MemoryBlock bytes;
    page.loadFileAsData (bytes);
    EXPECT_EQ (static_cast<const std::uint8_t*> (bytes.getData())[4095], 0x5A) << "the mapping is shared with the file";

    folder.deleteRecursively();
}

namespace bondpagemappingtests
{
/** A page file of its own, mapped shared and cut to nothing through another descriptor. */
struct CutPage
{
    juce::File file;
    int fd = -1;
    void* mapped = MAP_FAILED;

    explicit CutPage (const juce::File& folder)
        : file (folder.getChildFile ("cut.bus"))
    {
        file.replaceWithData (std::vector<char> (4096, 1).data(), 4096);
        fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR);
    }

    ~CutPage()
    {
        if (mapped != MAP_FAILED)
            ::munmap (mapped, 4096);
        if (fd >= 0)
            ::close (fd);
    }

    void cut() const { EXPECT_EQ (::ftruncate (fd, 0), 0); }
};

/** Touches a mapping of a cut file that is no bond page of ours: that fault is not ours to
    answer, and the process dies of it as it would without us. */
[[noreturn]] void touchAForeignCutMapping (const juce::File& folder)
{
    CutPage page (folder);
    page.mapped = ::mmap (nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, page.fd, 0);
    page.cut();
    static volatile std::uint8_t sink;
    sink = static_cast<volatile std::uint8_t*> (page.mapped)[10];
    std::_Exit (0); // not reached: a clean exit here would fail the death test
}
} // namespace bondpagemappingtests

TEST (BondPageMapping, APageCutShortAfterMappingReadsAsZerosAndIsMarkedDamaged)
{
    const auto folder = testfolders::uniqueTempFolder ("ostrel-page-cut");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    using Result = Service::BondPageMapping::Result;

    {
        bondpagemappingtests::CutPage page (folder);
        auto result = Result::failed;
        auto mapping = Service::BondPageMapping::map (page.file, result);
        ASSERT_NE (mapping, nullptr);
        EXPECT_EQ (mapping->data()[10], 1);
        EXPECT_FALSE (mapping->isDamaged());
        EXPECT_TRUE (mapping->fileIsWhole());

        page.cut();
        EXPECT_FALSE (mapping->fileIsWhole());
        EXPECT_EQ (mapping->data()[10], 0) << "the read that faulted completes, on zeros";
        EXPECT_TRUE (mapping->isDamaged());
        mapping->data()[20] = 7; // writes land in private memory
        EXPECT_EQ (mapping->data()[20], 7);
        EXPECT_EQ (page.file.getSize(), 0) << "nothing reaches the file";
    }

    // A fault in memory that is no bond page still ends the process.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_DEATH (bondpagemappingtests::touchAForeignCutMapping (folder), "");

    folder.deleteRecursively();
}
