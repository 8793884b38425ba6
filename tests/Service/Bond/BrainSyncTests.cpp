#include "UniqueTempFolder.h"
#include "Service/Bond/BrainSync.h"
#include "BondTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using Service::BondControlPage;
using Service::BrainSync;
using Service::BondMemberLock;

namespace
{
class RecordingHost : public BrainSync::Host
{
public:
    std::uint64_t contentRevision() override { return revision; }
    juce::ValueTree captureSnapshot() override { return {}; }
    bool adoptBrainSnapshot (const juce::ValueTree&) override { return false; }
    void exchangeTransport (BrainSync::Bus&) override { ++transportExchanges; }
    void exchangeKeys (BrainSync::Bus&) override { ++keyExchanges; }
    bool driveHostTransport (int code) override
    {
        drivenCodes.push_back (code);
        return true;
    }
    void reviewMembership() override { ++reviews; }

    std::uint64_t revision = 0;
    int transportExchanges = 0, keyExchanges = 0, reviews = 0;
    std::vector<int> drivenCodes;
};

/** Keeps an environment variable as it was before the test. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToUse, const juce::String& value) : name (nameToUse)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        ::setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

using bondtest::idOf;

juce::MemoryBlock pageBytes (const BrainSync::GroupId& id)
{
    juce::MemoryBlock block;
    BrainSync::pageFileFor (id).loadFileAsData (block);
    return block;
}

std::uint8_t byteAt (const juce::MemoryBlock& block, std::size_t offset)
{
    return static_cast<const std::uint8_t*> (block.getData())[offset];
}

class BrainSyncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testfolders::uniqueTempFolder ("ostrel-bond-test");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        groupsEnvironment.emplace ("OSTREL_BRAIN_GROUPS_DIR", folder.getChildFile ("Groups").getFullPathName());
    }

    void TearDown() override
    {
        syncs.clear();
        groupsEnvironment.reset();
        folder.deleteRecursively();
    }

    BrainSync& makeSync (RecordingHost* host = nullptr)
    {
        syncs.push_back (std::make_unique<BrainSync> (host, [this] { return nowMs; }));
        return *syncs.back();
    }

    juce::File groups() const { return folder.getChildFile ("Groups"); }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::File folder;
    std::optional<ScopedEnvironment> groupsEnvironment;
    std::int64_t nowMs = 1'700'000'000'000;
    std::vector<std::unique_ptr<BrainSync>> syncs;
};
} // namespace

TEST_F (BrainSyncTest, TwoInstancesMeetInOneGroup)
{
    auto& first = makeSync();
    auto& second = makeSync();

    ASSERT_EQ (first.start ("Studio", 1, "Host A", {}, 0), BrainSync::joined);
    const auto groupId = first.connection().groupId;
    EXPECT_FALSE (Service::isZeroToken (groupId)) << "a random id when none is given";
    EXPECT_EQ (juce::Uuid (groupId.data()).getRawData()[6] >> 4, 4) << "version-4 layout";
    EXPECT_TRUE (first.isConnected());
    EXPECT_TRUE (first.isPolling());

    const auto page = BrainSync::pageFileFor (groupId);
    EXPECT_EQ (page.getParentDirectory(), groups());
    EXPECT_EQ (page.getFileName(), Service::dashedTokenString (groupId) + ".bus");
    EXPECT_EQ (page.getSize(), 4096);

    ASSERT_EQ (second.join (groupId, 2, "App B", 0), BrainSync::joined);
    EXPECT_EQ (first.connection().slotIndex, 0);
    EXPECT_EQ (second.connection().slotIndex, 1);
    EXPECT_NE (first.connection().token, second.connection().token);
    EXPECT_EQ (second.join (groupId, 2, "App B", 0), BrainSync::alreadyConnected);
    EXPECT_EQ (first.start ("Other", 1, "Host A", {}, 0), BrainSync::alreadyConnected);

    // Both see both members; each sees itself as self.
    const auto seenByFirst = first.members();
    ASSERT_EQ (seenByFirst.size(), 2u);
    EXPECT_TRUE (seenByFirst[0].self);
    EXPECT_FALSE (seenByFirst[1].self);
    EXPECT_EQ (seenByFirst[1].instanceName, "App B");
    EXPECT_EQ (seenByFirst[1].kind, 2);
    EXPECT_EQ (seenByFirst[0].joinTime, nowMs);
    EXPECT_EQ (second.members()[1].self, true);

    // The file itself, read by the offsets of the layout.
    const auto bytes = pageBytes (groupId);
    ASSERT_EQ (bytes.getSize(), 4096u);
    EXPECT_EQ (std::memcmp (bytes.getData(), "OBUS", 4), 0);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (bytes.getData()) + 0x08, groupId.data(), 16), 0);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (bytes.getData()) + 0x38, "Studio\0", 7), 0);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (bytes.getData()) + 0xB8, second.connection().token.data(), 16), 0);
    EXPECT_EQ (byteAt (bytes, 0x68), 1);
    EXPECT_EQ (byteAt (bytes, 0xC8), 2);
    std::int32_t pid;
    std::memcpy (&pid, static_cast<const char*> (bytes.getData()) + 0x6C, 4);
    EXPECT_EQ (pid, (std::int32_t) ::getpid());
}

TEST_F (BrainSyncTest, CreateUnderAGivenIdCutsTheNameAt32Bytes)
{
    auto& sync = makeSync();
    const auto id = idOf (0x21);
    ASSERT_EQ (sync.start ("A name that is longer than thirty-two bytes", 2, "App", id, 0), BrainSync::joined);
    EXPECT_EQ (sync.connection().groupId, id);
    EXPECT_TRUE (BrainSync::pageFileFor (id).existsAsFile());
    EXPECT_EQ (sync.connection().view().groupName(), "A name that is longer than thirt");
    EXPECT_EQ (sync.connection().view().groupId(), id);
}

TEST_F (BrainSyncTest, JoinStatuses)
{
    const auto id = idOf (0x50);
    const auto pageFile = BrainSync::pageFileFor (id);

    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        int kind;
        int expected;
    };

    auto writePage = [&] (std::size_t size, std::function<void (std::uint8_t*)> fill) {
        return [=] {
            std::vector<std::uint8_t> bytes (size, 0);
            if (fill)
                fill (bytes.data());
            pageFile.getParentDirectory().createDirectory();
            pageFile.replaceWithData (bytes.data(), bytes.size());
        };
    };
    auto header = [id] (std::uint32_t version, const BrainSync::GroupId& pageId) {
        return [=] (std::uint8_t* b) {
            std::memcpy (b, "OBUS", 4);
            std::memcpy (b + 4, &version, 4);
            std::memcpy (b + 8, pageId.data(), 16);
        };
    };

    const std::vector<Case> cases {
        { "missing page", [] {}, 1, BrainSync::noSuchGroup },
        { "kind 0", writePage (4096, header (1, id)), 0, BrainSync::noSlot },
        { "kind 3", writePage (4096, header (1, id)), 3, BrainSync::noSlot },
        { "4,095 bytes", writePage (4095, header (1, id)), 1, BrainSync::notAPage },
        { "4,097 bytes", writePage (4097, header (1, id)), 1, BrainSync::notAPage },
        { "magic 0", writePage (4096, nullptr), 1, BrainSync::notAPage },
        { "other magic", writePage (4096, [] (std::uint8_t* b) { std::memcpy (b, "OBUT", 4); }), 1, BrainSync::notAPage },
        { "another bond's id", writePage (4096, header (1, idOf (0x90))), 2, BrainSync::notAPage },
        { "a folder", [&] { pageFile.createDirectory(); }, 1, BrainSync::noSuchGroup },
        { "a link to a page", [&] {
              const auto elsewhere = folder.getChildFile ("elsewhere.bus");
              writePage (4096, header (1, id))();
              pageFile.moveFileTo (elsewhere);
              elsewhere.createSymbolicLink (pageFile, true);
          }, 1, BrainSync::notAPage },
        { "well-formed page with a zero id", writePage (4096, header (1, {})), 1, BrainSync::joined },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        pageFile.deleteRecursively();
        c.prepare();
        auto& sync = makeSync();
        EXPECT_EQ (sync.join (id, c.kind, "Joiner", 0), c.expected);
        EXPECT_EQ (sync.isConnected(), c.expected == BrainSync::joined);
        EXPECT_EQ (sync.isPolling(), c.expected == BrainSync::joined);
        if (c.expected == BrainSync::joined)
            EXPECT_EQ (sync.connection().view().groupId(), id) << "a page without an id takes the joiner's";
        syncs.clear();
    }

    auto& sync = makeSync();
    EXPECT_EQ (sync.join ({}, 1, "Joiner", 0), BrainSync::noSuchGroup);
}

TEST_F (BrainSyncTest, AnotherLayoutVersionIsNotJoinedAndSaysWhy)
{
    const auto id = idOf (0x60);
    const auto pageFile = BrainSync::pageFileFor (id);
    std::vector<std::uint8_t> bytes (4096, 0);
    std::memcpy (bytes.data(), "OBUS", 4);
    bytes[4] = 2;
    groups().createDirectory();
    pageFile.replaceWithData (bytes.data(), bytes.size());

    auto& sync = makeSync();
    testing::internal::CaptureStderr();
    EXPECT_EQ (sync.join (id, 1, "Joiner", 0), BrainSync::otherLayoutVersion);
    const auto text = testing::internal::GetCapturedStderr();
    EXPECT_NE (text.find ("BrainBus: control page " + pageFile.getFullPathName().toStdString()
                          + " is layoutVersion 2, this build speaks 1 - not joining"),
               std::string::npos)
        << text;
    EXPECT_FALSE (sync.isConnected());
}

TEST_F (BrainSyncTest, AGroupsFolderThatCannotBeMadeIsStatus2)
{
    const auto blocker = folder.getChildFile ("blocker");
    blocker.replaceWithText ("a file where the folder should be");
    ScopedEnvironment environment ("OSTREL_BRAIN_GROUPS_DIR", blocker.getChildFile ("Groups").getFullPathName());

    auto& sync = makeSync();
    EXPECT_EQ (sync.start ("G", 1, "A", {}, 0), BrainSync::groupsFolderUnavailable);
}

TEST_F (BrainSyncTest, LeavingFreesTheSlotAndTheLastMemberEndsTheBond)
{
    auto& first = makeSync();
    auto& second = makeSync();
    const auto id = idOf (0x70);
    ASSERT_EQ (first.start ("G", 1, "A", id, 0), 0);
    ASSERT_EQ (second.join (id, 1, "B", 0), 0);

    const auto otherBond = Service::dashedTokenString (idOf (0x71));
    const auto ours = Service::dashedTokenString (id);
    for (auto name : { ours + ".state.1", ours + ".state.12", ours + ".state.x", otherBond + ".state.1", juce::String ("notes.txt") })
        groups().getChildFile (name).replaceWithText ("x");

    second.disconnect();
    EXPECT_FALSE (second.isConnected());
    EXPECT_FALSE (second.isPolling());
    EXPECT_EQ (second.connection().slotIndex, -1);
    auto bytes = pageBytes (id);
    for (std::size_t i = 0; i < 96; ++i)
        ASSERT_EQ (byteAt (bytes, 0xB8 + i), 0) << i;
    EXPECT_EQ (first.members().size(), 1u);
    EXPECT_TRUE (groups().getChildFile (ours + ".state.1").existsAsFile()) << "the bond lives on";

    first.disconnect();
    EXPECT_FALSE (BrainSync::pageFileFor (id).exists());
    EXPECT_FALSE (groups().getChildFile (ours + ".state.1").exists());
    EXPECT_FALSE (groups().getChildFile (ours + ".state.12").exists());
    EXPECT_FALSE (groups().getChildFile (ours + ".state.x").exists());
    EXPECT_TRUE (groups().getChildFile (otherBond + ".state.1").existsAsFile());
    EXPECT_TRUE (groups().getChildFile ("notes.txt").existsAsFile());

    // Joining a bond that ended: no such group.
    EXPECT_EQ (second.join (id, 1, "B", 0), BrainSync::noSuchGroup);
}

TEST_F (BrainSyncTest, ReleaseAtTerminationEmptiesOnlyASlotThatIsStillOurs)
{
    auto& plugin = makeSync();
    auto& standalone = makeSync();
    const auto id = idOf (0x80);
    ASSERT_EQ (plugin.start ("G", 1, "Plug", id, 0), 0);
    ASSERT_EQ (standalone.join (id, 2, "App", 0), 0);

    standalone.releaseAtTermination();
    EXPECT_FALSE (plugin.connection().view().isOccupied (1));
    EXPECT_TRUE (standalone.isConnected()) << "the page stays mapped";
    EXPECT_FALSE (standalone.isPolling()) << "a free-running member stops polling";

    // Another member has taken the plug-in's slot in the meantime: it must stay.
    auto page = plugin.connection().view();
    const auto intruder = idOf (0xE0);
    std::memcpy (page.data() + BondControlPage::slotOffset (0), intruder.data(), 16);
    plugin.releaseAtTermination();
    EXPECT_TRUE (page.isOccupied (0));
    EXPECT_EQ (page.slotToken (0), intruder);
    EXPECT_TRUE (plugin.isPolling()) << "a member clocked from outside keeps polling while mapped";

    // Destroying them later leaves the slot that is not theirs, so the bond is not ended.
    syncs.clear();
    EXPECT_TRUE (BrainSync::pageFileFor (id).existsAsFile());
}

TEST_F (BrainSyncTest, TransportIsReadThroughTheService)
{
    auto& writer = makeSync();
    auto& reader = makeSync();
    EXPECT_FALSE (reader.readTransport().valid) << "not connected";

    const auto id = idOf (0x90);
    ASSERT_EQ (writer.start ("G", 1, "W", id, 0), 0);
    ASSERT_EQ (reader.join (id, 2, "R", 0), 0);
    EXPECT_FALSE (reader.readTransport().valid) << "never written";

    writer.connection().view().writeTransport ({ true, 2, 3, 1234, 98.25 }, writer.connection().token);
    const auto transport = reader.readTransport();
    ASSERT_TRUE (transport.valid);
    EXPECT_TRUE (transport.playing);
    EXPECT_EQ (transport.step, 1234u);
    EXPECT_EQ (transport.bar, 2);
    EXPECT_EQ (transport.beat, 3);
    EXPECT_DOUBLE_EQ (transport.tempo, 98.25);
    EXPECT_EQ (transport.writer, writer.connection().token);
    EXPECT_EQ (transport.seq, 2u);
}

TEST_F (BrainSyncTest, AReaderOnAnotherThreadSurvivesTheDisconnect)
{
    auto& writer = makeSync();
    auto& reader = makeSync();
    const auto id = idOf (0x91);
    ASSERT_EQ (writer.start ("G", 1, "W", id, 0), 0);
    ASSERT_EQ (reader.join (id, 2, "R", 0), 0);
    writer.connection().view().writeTransport ({ true, 1, 1, 5, 120.0 }, writer.connection().token);

    std::atomic<bool> stop { false };
    std::atomic<int> validReads { 0 };
    std::thread audio ([&] {
        while (! stop.load())
            if (reader.readTransport().valid)
                ++validReads;
    });

    while (validReads.load() == 0)
        std::this_thread::yield();
    reader.disconnect();
    const int afterDisconnect = validReads.load();
    juce::Thread::sleep (5);
    stop = true;
    audio.join();
    EXPECT_LE (validReads.load() - afterDisconnect, 1) << "once the page is gone no record is read";
    EXPECT_FALSE (reader.readTransport().valid);
}

TEST_F (BrainSyncTest, HeartbeatsProveMembersAliveAndStaleSlotsAreFreed)
{
    RecordingHost hostA, hostB;
    auto& first = makeSync (&hostA);
    auto& second = makeSync (&hostB);
    const auto id = idOf (0xA0);
    ASSERT_EQ (first.start ("G", 1, "A", id, 0), 0);
    ASSERT_EQ (second.join (id, 1, "B", 0), 0);
    const auto page = first.connection().view();

    first.timerCallback();
    EXPECT_EQ (page.slotHeartbeat (0), 2u) << "claimed at 1, raised by each tick";
    first.timerCallback();
    EXPECT_EQ (page.slotHeartbeat (0), 3u);

    second.timerCallback(); // first sight of slot 0
    auto seen = second.members();
    EXPECT_FALSE (seen[0].alive);
    EXPECT_FALSE (seen[0].stale);

    first.timerCallback();
    testing::internal::CaptureStderr();
    nowMs += 40;
    second.timerCallback();
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "bond: slot 0 proved alive 40 ms after we first saw it occupied\n");
    EXPECT_TRUE (second.members()[0].alive);

    // Slot 0 stands still from here on. At exactly the threshold it is kept ...
    nowMs += 10'000;
    second.timerCallback();
    EXPECT_TRUE (page.isOccupied (0));
    EXPECT_FALSE (second.members()[0].stale);

    // ... and a beat in time keeps it longer.
    first.timerCallback();
    nowMs += 5'000;
    second.timerCallback();
    nowMs += 9'000;
    second.timerCallback();
    EXPECT_TRUE (page.isOccupied (0));

    // One more millisecond past the threshold after the last beat: freed.
    nowMs += 1'001;
    const auto beforeCleanup = second.members();
    EXPECT_TRUE (beforeCleanup[0].stale);
    second.timerCallback();
    EXPECT_FALSE (page.isOccupied (0));
    EXPECT_EQ (page.joinTime (0), 0);
    EXPECT_TRUE (page.isOccupied (1)) << "a member never frees its own slot";
    EXPECT_FALSE (first.connection().ownsSlot());

    const auto heartbeat = page.slotHeartbeat (0);
    first.timerCallback();
    EXPECT_EQ (page.slotHeartbeat (0), heartbeat) << "a member without a slot beats nowhere";
    EXPECT_TRUE (first.isConnected()) << "it stays connected until its review claims a new slot";
}

TEST_F (BrainSyncTest, TicksCallTheHostAndActOnNewRequestsOnce)
{
    RecordingHost hostA, hostB;
    auto& first = makeSync (&hostA);
    auto& second = makeSync (&hostB);
    const auto id = idOf (0xB0);
    ASSERT_EQ (first.start ("G", 1, "A", id, 0), 0);
    first.requestTransport (2); // before the second member joined: not its request
    ASSERT_EQ (second.join (id, 1, "B", 0), 0);

    second.timerCallback();
    EXPECT_TRUE (hostB.drivenCodes.empty());
    EXPECT_EQ (hostB.transportExchanges, 1);
    EXPECT_EQ (hostB.keyExchanges, 1);
    EXPECT_EQ (hostB.reviews, 1) << "the first tick reviews";

    first.requestTransport (1);
    second.timerCallback();
    second.timerCallback();
    EXPECT_EQ (hostB.drivenCodes, (std::vector<int> { 1 })) << "each request once";

    first.requestTransport (3);
    first.connection().view().postRequest (99); // not a request code
    second.timerCallback();
    EXPECT_EQ (hostB.drivenCodes, (std::vector<int> { 1 })) << "only the latest code counts, and 99 is none";

    for (int i = 0; i < 29; ++i)
        second.timerCallback();
    EXPECT_EQ (hostB.reviews, 2) << "every 30 ticks";
    EXPECT_EQ (hostB.transportExchanges, 33);

    // A member that does not own its slot posts nothing.
    const auto count = first.connection().view().requestCount();
    first.connection().view().releaseSlot (0);
    first.requestTransport (1);
    EXPECT_EQ (first.connection().view().requestCount(), count);
}

TEST_F (BrainSyncTest, DeferredRejoinRetriesEveryTwoSecondsUntilTheGroupExists)
{
    auto& waiting = makeSync();
    const auto id = idOf (0xC0);
    int rejoined = 0;
    waiting.onRejoined = [&] { ++rejoined; };

    const auto start = nowMs;
    waiting.scheduleRejoin (id, 42, "Ostrel App");
    EXPECT_TRUE (waiting.isRejoinPending());
    EXPECT_TRUE (waiting.isPolling());

    auto& creator = makeSync();
    ASSERT_EQ (creator.start ("G", 1, "Host", id, 0), 0);

    nowMs = start + 1'999;
    waiting.timerCallback();
    EXPECT_FALSE (waiting.isConnected()) << "the first try is 2,000 ms away";

    // The first try finds the group gone (it is removed and re-created after this try).
    creator.disconnect();
    nowMs = start + 2'000;
    waiting.timerCallback();
    EXPECT_FALSE (waiting.isConnected());
    EXPECT_TRUE (waiting.isRejoinPending());

    ASSERT_EQ (creator.start ("G", 1, "Host", id, 0), 0);
    nowMs = start + 3'999;
    waiting.timerCallback();
    EXPECT_FALSE (waiting.isConnected()) << "at most one try every 2,000 ms";
    EXPECT_EQ (rejoined, 0);

    nowMs = start + 4'000;
    waiting.timerCallback();
    ASSERT_TRUE (waiting.isConnected());
    EXPECT_EQ (rejoined, 1);
    EXPECT_FALSE (waiting.isRejoinPending());
    const auto page = waiting.connection().view();
    EXPECT_EQ (page.slotKind (waiting.connection().slotIndex), 2);
    EXPECT_EQ (page.slotInstanceName (waiting.connection().slotIndex), "Ostrel App");

    nowMs += 10'000;
    waiting.timerCallback();
    EXPECT_EQ (rejoined, 1);

    // Leaving cancels a pending rejoin.
    waiting.disconnect();
    waiting.scheduleRejoin (id, 1, "x");
    waiting.disconnect();
    EXPECT_FALSE (waiting.isRejoinPending());
}

TEST_F (BrainSyncTest, AJoinerOfAFullBondTakesOnlyTheSlotOfAMemberThatIsGone)
{
    const auto id = idOf (0xD0);
    for (int i = 0; i < 16; ++i)
    {
        auto& member = makeSync();
        ASSERT_EQ (i == 0 ? member.start ("Full", 1, "m", id, 0) : member.join (id, 1, "m", 0), 0);
    }

    // Nobody beats during the joiner's 300 ms wait, yet every member holds its lock: a member
    // whose message thread is merely busy keeps its slot, and the joiner is refused.
    auto& late = makeSync();
    int pauses = 0;
    late.setClaimPause ([&] (int ms) { EXPECT_EQ (ms, 300); ++pauses; });
    EXPECT_EQ (late.join (id, 2, "late", 0), BrainSync::noSlot);
    EXPECT_EQ (pauses, 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE (syncs[(std::size_t) i]->connection().ownsSlot()) << i;

    // A member that is gone holds no lock: slot 3 now names a token whose lock nobody holds (a
    // member of another process that died), and its slot is given up.
    auto* slot3 = syncs[3]->connection().view().data() + BondControlPage::slotOffset (3) + BondControlPage::slotTokenOffset;
    const auto goneMember = idOf (0x5A);
    std::memcpy (slot3, goneMember.data(), goneMember.size());
    ASSERT_EQ (late.join (id, 2, "late", 0), BrainSync::joined);
    EXPECT_EQ (late.connection().slotIndex, 3);
    EXPECT_FALSE (syncs[3]->connection().ownsSlot());

    // Each member's lock lies beside the page while it is one; leaving takes it away.
    const auto folder = BrainSync::groupsFolder();
    EXPECT_TRUE (BondMemberLock::isHeld (folder, id, late.connection().token));
    EXPECT_TRUE (BondMemberLock::fileFor (folder, id, late.connection().token).existsAsFile());
    const auto lateToken = late.connection().token;
    late.disconnect();
    EXPECT_FALSE (BondMemberLock::isHeld (folder, id, lateToken));
    EXPECT_FALSE (BondMemberLock::fileFor (folder, id, lateToken).exists());
}

TEST (BrainSyncFolder, EnvironmentChoosesTheGroupsFolder)
{
    const auto base = testfolders::uniqueTempFolder ("ostrel-bond-env");
    ScopedEnvironment data ("XDG_DATA_HOME", base.getFullPathName());

    {
        ScopedEnvironment groupsDir ("OSTREL_BRAIN_GROUPS_DIR", "groups");
        testing::internal::CaptureStderr();
        EXPECT_EQ (BrainSync::groupsFolder(), base.getChildFile ("Lumtak/Ostrel/Groups"));
        EXPECT_EQ (testing::internal::GetCapturedStderr(),
                   "BrainBus: OSTREL_BRAIN_GROUPS_DIR is not an absolute path, ignoring: groups\n");
    }
    {
        ScopedEnvironment groupsDir ("OSTREL_BRAIN_GROUPS_DIR", "~/bond-groups");
        EXPECT_EQ (BrainSync::groupsFolder(), juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("bond-groups"));
    }
    {
        ScopedEnvironment groupsDir ("OSTREL_BRAIN_GROUPS_DIR", "/somewhere/else");
        EXPECT_EQ (BrainSync::groupsFolder(), juce::File ("/somewhere/else"));
        EXPECT_EQ (BrainSync::pageFileFor (idOf (0)).getFullPathName(),
                   "/somewhere/else/00010203-0405-0607-0809-0a0b0c0d0e0f.bus");
    }
}

TEST (BrainSyncFields, FixedFieldStringStopsAtZeroOrWidth)
{
    EXPECT_EQ (BrainSync::fixedFieldString ("abc\0def", 7), "abc");
    EXPECT_EQ (BrainSync::fixedFieldString ("abcdefgh", 4), "abcd");
    EXPECT_EQ (BrainSync::fixedFieldString ("abc", 0), "");
    EXPECT_EQ (BrainSync::fixedFieldString (nullptr, 4), "");
}

TEST_F (BrainSyncTest, APageCutShortByAnotherProcessIsLeftWithoutAFault)
{
    // How another process may damage the page after it was mapped: cut it to nothing (touching
    // the mapping would fault), cut it inside its first page (no fault, but writes are lost), or
    // cut it and grow it back (zeros where the header was).
    struct Case { const char* name; std::uint8_t first; std::vector<off_t> lengths; };
    const Case cases[] = {
        { "cut to nothing", 0xA1, { 0 } },
        { "cut inside the page", 0xA2, { 100 } },
        { "cut and grown back", 0xA3, { 0, 4096 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& writer = makeSync();
        auto& reader = makeSync();
        const auto id = idOf (c.first);
        ASSERT_EQ (writer.start ("G", 1, "W", id, 0), 0);
        ASSERT_EQ (reader.join (id, 2, "R", 0), 0);
        writer.connection().view().writeTransport ({ true, 1, 1, 5, 120.0 }, writer.connection().token);
        int lost = 0;
        reader.onPageLost = [&] { ++lost; };

        // A reader like the audio thread's keeps reading while the page is cut.
        std::atomic<bool> stop { false }, cut { false };
        std::atomic<int> readsAfterCut { 0 };
        std::thread audio ([&] {
            while (! stop.load())
            {
                const bool wasCut = cut.load();
                reader.readTransport();
                if (wasCut)
                    ++readsAfterCut;
            }
        });

        const auto page = BrainSync::pageFileFor (id);
        const int fd = ::open (page.getFullPathName().toRawUTF8(), O_RDWR);
        ASSERT_GE (fd, 0);
        for (const auto length : c.lengths)
            ASSERT_EQ (::ftruncate (fd, length), 0);
        ::close (fd);
        cut = true;
        while (readsAfterCut.load() < 100)
            std::this_thread::yield();

        // The main thread's own reads of the damaged page complete too.
        EXPECT_LE (writer.members().size(), 2u);
        writer.connection().view().writeTransport ({ true, 1, 1, 6, 120.0 }, writer.connection().token);

        testing::internal::CaptureStderr();
        reader.timerCallback();
        writer.timerCallback();
        const auto said = testing::internal::GetCapturedStderr();
        stop = true;
        audio.join();

        EXPECT_FALSE (reader.isConnected());
        EXPECT_FALSE (writer.isConnected());
        EXPECT_EQ (lost, 1);
        EXPECT_FALSE (reader.readTransport().valid);
        EXPECT_NE (said.find ("BrainSync: the control page " + page.getFullPathName().toStdString()
                              + " was cut short or overwritten by another process - leaving the bond"),
                   std::string::npos) << said;

        // The damaged page is left as it is, and it is no page to join.
        EXPECT_TRUE (page.existsAsFile());
        EXPECT_EQ (makeSync().join (id, 2, "Late", 0), BrainSync::notAPage);
    }
}
