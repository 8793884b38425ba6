// Listing the bonds of the groups folder: what other processes leave there (names with broken
// UTF-8 or control characters, full bonds, slots that stopped beating, files of the wrong size or
// kind, floods of files) is listed safely or left out, and the listing stays bounded.

#include "Service/Bond/BrainSync.h"
#include "BondTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Service::BondControlPage;
using Service::BrainSync;

namespace
{
struct alignas (64) PageBytes
{
    std::uint8_t bytes[BondControlPage::pageSize] {};
};

struct ListedSlot
{
    const char* instanceName = ""; // raw bytes, cut at 24
    std::uint64_t heartbeat = 1;
};

/** A page as another process would leave it: header, raw name bytes and occupied slots. */
PageBytes makeListedPage (std::uint8_t idByte, const std::string& nameBytes, const std::vector<ListedSlot>& slots,
                  std::uint32_t layoutVersion = 1)
{
    PageBytes raw;
    BondControlPage page (raw.bytes);
    page.writeHeader (bondtest::idOf (idByte), {});
    std::memcpy (raw.bytes + BondControlPage::groupNameOffset, nameBytes.data(),
                 std::min (nameBytes.size(), BondControlPage::groupNameWidth));
    std::memcpy (raw.bytes + BondControlPage::layoutVersionOffset, &layoutVersion, 4);

    for (std::size_t i = 0; i < slots.size() && i < (std::size_t) BondControlPage::slotCount; ++i)
    {
        auto* slot = raw.bytes + BondControlPage::slotOffset ((int) i);
        const auto token = bondtest::idOf ((std::uint8_t) (0x80 + i));
        std::memcpy (slot + BondControlPage::slotTokenOffset, token.data(), token.size());
        slot[BondControlPage::slotKindOffset] = 1;
        std::memcpy (slot + BondControlPage::slotHeartbeatOffset, &slots[i].heartbeat, 8);
        std::memcpy (slot + BondControlPage::slotInstanceNameOffset, slots[i].instanceName,
                     std::min (std::strlen (slots[i].instanceName), BondControlPage::slotNameWidth));
    }
    return raw;
}

void writeListedBytes (const juce::File& file, const void* data, std::size_t size)
{
    file.deleteFile();
    ASSERT_TRUE (file.replaceWithData (data, size)) << file.getFullPathName();
}

void writeListedPage (const juce::File& file, const PageBytes& raw) { writeListedBytes (file, raw.bytes, sizeof (raw.bytes)); }

juce::File listedPageFile (const bondtest::ScopedGroupsFolder& groups, std::uint8_t idByte)
{
    return groups.folder.getChildFile (Service::dashedTokenString (bondtest::idOf (idByte)) + ".bus");
}

struct ListGroups : ::testing::Test
{
    bondtest::ScopedGroupsFolder groups { "ostrel-list-groups" };
};
} // namespace

TEST_F (ListGroups, AMissingFolderListsNothing)
{
    groups.folder.deleteRecursively();
    EXPECT_TRUE (BrainSync::listGroups (0).empty());
    EXPECT_TRUE (BrainSync::listGroups (20).empty());
}

TEST_F (ListGroups, NamesAndMembersComeFromThePageWithoutControlCharactersOrBrokenUtf8)
{
    struct Case
    {
        std::string nameBytes;
        const char* expectedName;
        const char* instance;
        const char* expectedInstance;
    };
    const Case cases[] = {
        { "Drums", "Drums", "Host", "Host" },
        { "Dr\tums\n\x1B", "Drums", "H\x01o\x7Fst", "Host" },
        { "Caf\xC3\xA9", "Caf\xC3\xA9", "Bass", "Bass" },
        { "Ok\xFF" "after", "Ok", "Lead\xC3", "Lead" }, // an invalid byte, a sequence cut short
        { "\xC2\x85\xC2\x9F", "", "\r\n", "" },         // nothing printable: an empty name, no member name
        { std::string (40, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwx" },
    };

    for (const auto& c : cases)
    {
        writeListedPage (listedPageFile (groups, 1), makeListedPage (1, c.nameBytes, { { c.instance, 5 } }));
        const auto list = BrainSync::listGroups (0);
        ASSERT_EQ (list.size(), 1u);
        EXPECT_EQ (list[0].name, juce::String::fromUTF8 (c.expectedName));
        EXPECT_EQ (list[0].memberCount, 1);
        EXPECT_EQ (list[0].memberNames.joinIntoString ("|"), juce::String::fromUTF8 (c.expectedInstance));
        EXPECT_TRUE (list[0].joinable);
        EXPECT_TRUE (list[0].groupId == bondtest::idOf (1));
    }
}

TEST_F (ListGroups, AFullBondListsSixteenMembersAndAnotherLayoutIsNotJoinable)
{
    std::vector<ListedSlot> sixteen (16);
    std::vector<std::string> names;
    for (int i = 0; i < 16; ++i)
        names.push_back ("member-" + std::to_string (i) + std::string (20, 'z'));
    for (int i = 0; i < 16; ++i)
        sixteen[(std::size_t) i].instanceName = names[(std::size_t) i].c_str();

    writeListedPage (listedPageFile (groups, 1), makeListedPage (1, "Full", sixteen));
    writeListedPage (listedPageFile (groups, 2), makeListedPage (2, "Future", { { "Next", 1 } }, 2));

    const auto list = BrainSync::listGroups (0);
    ASSERT_EQ (list.size(), 2u);
    const auto& full = list[0].name == "Full" ? list[0] : list[1];
    const auto& future = list[0].name == "Full" ? list[1] : list[0];
    EXPECT_EQ (full.memberCount, 16);
    ASSERT_EQ (full.memberNames.size(), 16);
    EXPECT_EQ (full.memberNames[15], "member-15zzzzzzzzzzzzzzz") << "cut at the field's 24 bytes";
    EXPECT_EQ (future.layoutVersion, 2);
    EXPECT_FALSE (future.joinable);
    EXPECT_EQ (future.memberCount, 1);
}

TEST_F (ListGroups, ObservingCountsOnlySlotsWhoseHeartbeatMoves)
{
    const auto file = listedPageFile (groups, 1);
    writeListedPage (file, makeListedPage (1, "Mixed", { { "alive", 10 }, { "stale", 10 }, { "alive too", 10 } }));

    // Another process beats slots 0 and 2 by writing the page file in place.
    std::atomic<bool> stop { false };
    std::thread beater ([&]
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
        for (std::uint64_t beat = 11; fd >= 0 && ! stop.load(); ++beat)
        {
            for (int slot : { 0, 2 })
                (void) ! ::pwrite (fd, &beat, 8, (off_t) (BondControlPage::slotOffset (slot) + BondControlPage::slotHeartbeatOffset));
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        if (fd >= 0)
            ::close (fd);
    });

    const auto observed = BrainSync::listGroups (150);
    stop = true;
    beater.join();

    ASSERT_EQ (observed.size(), 1u);
    EXPECT_EQ (observed[0].memberCount, 2) << "the slot that stood still is not counted";
    EXPECT_EQ (observed[0].memberNames.joinIntoString (","), "alive,stale,alive too") << "names are those of the occupied slots";

    const auto unobserved = BrainSync::listGroups (0);
    ASSERT_EQ (unobserved.size(), 1u);
    EXPECT_EQ (unobserved[0].memberCount, 3) << "without observing, every occupied slot counts";
}

TEST_F (ListGroups, FilesThatAreNotWholePagesAreLeftOut)
{
    const auto good = makeListedPage (1, "Good", { { "m", 1 } });
    writeListedPage (listedPageFile (groups, 1), good);

    // Wrong sizes: one byte short, one byte long, empty.
    writeListedBytes (listedPageFile (groups, 2), good.bytes, BondControlPage::pageSize - 1);
    {
        juce::MemoryBlock longer (good.bytes, BondControlPage::pageSize);
        longer.append ("x", 1);
        writeListedBytes (listedPageFile (groups, 3), longer.getData(), longer.getSize());
    }
    writeListedBytes (listedPageFile (groups, 4), "", 0);

    // The wrong magic, and a page never filled in.
    auto wrongMagic = good;
    std::memcpy (wrongMagic.bytes, "OBUZ", 4);
    writeListedPage (listedPageFile (groups, 5), wrongMagic);
    writeListedPage (listedPageFile (groups, 6), PageBytes {});

    // Not regular files: a folder, a named pipe (which must not block the reader), a link to the
    // good page.
    ASSERT_TRUE (listedPageFile (groups, 7).createDirectory().wasOk());
    ASSERT_EQ (::mkfifo (listedPageFile (groups, 8).getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::symlink (listedPageFile (groups, 1).getFullPathName().toRawUTF8(), listedPageFile (groups, 9).getFullPathName().toRawUTF8()), 0);

    // A file nobody may read (root reads it anyway, so only checked for other users).
    writeListedPage (listedPageFile (groups, 10), makeListedPage (10, "Locked", {}));
    ::chmod (listedPageFile (groups, 10).getFullPathName().toRawUTF8(), 0);
    const bool lockedIsReadable = ::geteuid() == 0;

    // Files of other names are not pages at all.
    writeListedPage (groups.folder.getChildFile ("notes.txt"), good);
    writeListedPage (groups.folder.getChildFile (".bus"), good);

    const auto list = BrainSync::listGroups (0);
    juce::StringArray names;
    for (const auto& group : list)
        names.add (group.name);
    EXPECT_EQ (names.joinIntoString (","), lockedIsReadable ? "Good,Locked" : "Good");

    // Observing goes through the same reader: still nothing that hangs or faults.
    EXPECT_EQ (BrainSync::listGroups (10).size(), list.size());
}

TEST_F (ListGroups, AFloodOfFilesIsReadOnlyUpToTheListingsBound)
{
    // Thousands of files: junk pages of one byte, and more whole pages than are ever listed.
    for (int i = 0; i < 3000; ++i)
        writeListedBytes (groups.folder.getChildFile ("junk-" + juce::String (i).paddedLeft ('0', 5) + ".bus"), "j", 1);

    const int wholePages = BrainSync::maxListedPages + 40;
    for (int i = 0; i < wholePages; ++i)
    {
        const auto name = "page-" + juce::String (i).paddedLeft ('0', 5);
        writeListedPage (groups.folder.getChildFile (name + ".bus"), makeListedPage ((std::uint8_t) i, name.toStdString(), {}));
    }

    // In path order every junk file comes first: it hides no bond, and the bound holds.
    const auto list = BrainSync::listGroups (0);
    ASSERT_EQ ((int) list.size(), BrainSync::maxListedPages);
    EXPECT_EQ (list.front().name, "page-00000");
    EXPECT_EQ (list.back().name, "page-" + juce::String (BrainSync::maxListedPages - 1).paddedLeft ('0', 5));
}

TEST_F (ListGroups, AStartedBondIsListedWithItsMembers)
{
    BrainSync first (nullptr), second (nullptr);
    ASSERT_EQ (first.start ("Drums", 1, "Host A", {}, 0), BrainSync::joined);
    ASSERT_EQ (second.join (first.connection().groupId, 1, "Host B", 0), BrainSync::joined);

    const auto list = BrainSync::listGroups (0);
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].name, "Drums");
    EXPECT_EQ (list[0].memberCount, 2);
    EXPECT_EQ (list[0].memberNames.joinIntoString (","), "Host A,Host B");
    EXPECT_TRUE (list[0].groupId == first.connection().groupId);

    second.disconnect();
    first.disconnect();
    EXPECT_TRUE (BrainSync::listGroups (0).empty()) << "the last member took the page with it";
}
