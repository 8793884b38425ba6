// Publishing and adopting the bond's state files through the sync service.

#include "Service/Bond/BondStateFile.h"
#include "Service/Bond/BrainSync.h"
#include "BondTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using Service::BondControlPage;
using Service::BrainSync;
namespace BondStateFile = Service::BondStateFile;

namespace
{
/** An engine stand-in: a tree with an "edit" property, its change counter, what it adopted. */
class TreeHost : public BrainSync::Host
{
public:
    TreeHost() { tree.setProperty ("schemaVersion", 19, nullptr); }

    void edit (const juce::var& value)
    {
        tree.setProperty ("edit", value, nullptr);
        ++revision;
    }

    std::uint64_t contentRevision() override { return revision; }
    juce::ValueTree captureSnapshot() override { return tree.createCopy(); }
    bool adoptBrainSnapshot (const juce::ValueTree& snapshot) override
    {
        if (! snapshot.hasType ("Ostrel") || refuse)
            return false;
        tree = snapshot.createCopy();
        ++revision; // taking a state changes the tree, as in the engine
        adopted.push_back (tree);
        return true;
    }
    void exchangeTransport (BrainSync::Bus&) override {}
    void exchangeKeys (BrainSync::Bus&) override {}
    bool driveHostTransport (int) override { return false; }
    void reviewMembership() override {}

    juce::ValueTree tree { "Ostrel" };
    std::uint64_t revision = 1;
    bool refuse = false;
    std::vector<juce::ValueTree> adopted;
};

using bondtest::idOf;

class BrainSyncState : public ::testing::Test
{
protected:
    void TearDown() override { syncs.clear(); }

    BrainSync& makeSync (TreeHost& host)
    {
        syncs.push_back (std::make_unique<BrainSync> (&host, [this] { return nowMs; }));
        return *syncs.back();
    }

    /** One tick a publishing interval after the last. */
    void tick (BrainSync& sync)
    {
        nowMs += BrainSync::publishIntervalMs;
        sync.timerCallback();
    }

    juce::StringArray stateFiles() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.state.*"))
            names.add (f.getFileName().fromLastOccurrenceOf (".state.", false, false));
        names.sortNatural();
        return names;
    }

    void writeRevisionFile (const BrainSync::GroupId& id, std::uint64_t revision, const juce::MemoryBlock& bytes)
    {
        ASSERT_TRUE (BrainSync::stateFileFor (id, revision).replaceWithData (bytes.getData(), bytes.getSize()));
    }

    struct Bonded
    {
        BrainSync& a;
        BrainSync& b;
    };

    /** Two members of one bond: a (over hostA) started it, b (over hostB) joined. */
    Bonded bond (const BrainSync::GroupId& id)
    {
        auto& a = makeSync (hostA);
        auto& b = makeSync (hostB);
        EXPECT_EQ (a.start ("A", 1, "a", id, 0), 0);
        EXPECT_EQ (b.join (id, 1, "b", 0), 0);
        return { a, b };
    }

    TreeHost hostA, hostB;
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    bondtest::ScopedGroupsFolder groups { "ostrel-bond-state" };
    const juce::File& folder = groups.folder;
    std::int64_t nowMs = 1'700'000'000'000;
    std::vector<std::unique_ptr<BrainSync>> syncs;
};

juce::MemoryBlock serialisedState (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}
} // namespace

TEST_F (BrainSyncState, StartPublishesTheFirstRevisionAtItsFloor)
{
    hostA.edit ("first");
    auto& a = makeSync (hostA);
    ASSERT_EQ (a.start ("A", 1, "a", idOf (0x10), 0), 0);
    const auto page = a.connection().view();
    EXPECT_EQ (page.latestRevision(), 1u);
    EXPECT_EQ (page.latestWriter(), a.connection().token);
    EXPECT_EQ (page.slotLastRevision (0), 1u);
    EXPECT_EQ (a.lastKnownRevision(), 1u);

    // The file holds the state as the format describes it.
    const auto read = BondStateFile::read (BrainSync::stateFileFor (idOf (0x10), 1));
    ASSERT_EQ (read.status, 0);
    EXPECT_EQ (read.schema, 19u);
    EXPECT_TRUE (BondStateFile::decodeTree (read.payload).isEquivalentTo (hostA.tree));
    EXPECT_FALSE (folder.getChildFile (Service::dashedTokenString (idOf (0x10)) + "." + Service::dashedTokenString (a.connection().token) + ".tmp").exists())
        << "the temporary file became the state file";

    auto& b = makeSync (hostB);
    ASSERT_EQ (b.start ("B", 1, "b", idOf (0x20), 12), 0);
    EXPECT_TRUE (BrainSync::stateFileFor (idOf (0x20), 12).existsAsFile());
    EXPECT_EQ (b.connection().view().latestRevision(), 12u);
}

TEST_F (BrainSyncState, PublicationsKeepTheThreeNewestFiles)
{
    TreeHost host;
    auto& a = makeSync (host);
    const auto id = idOf (0x30);
    ASSERT_EQ (a.start ("A", 1, "a", id, 0), 0);

    // Files of other bonds and suffixes that are no numbers stay.
    const auto prefix = Service::dashedTokenString (id);
    ASSERT_TRUE (folder.getChildFile (prefix + ".state.notes").replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile (Service::dashedTokenString (idOf (0x31)) + ".state.1").replaceWithText ("x"));

    for (int i = 2; i <= 9; ++i)
    {
        host.edit (i);
        tick (a);
        EXPECT_EQ (a.connection().view().latestRevision(), (std::uint64_t) i);
    }

    juce::StringArray mine;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, prefix + ".state.*"))
        mine.add (f.getFileName().fromLastOccurrenceOf (".state.", false, false));
    mine.sortNatural();
    EXPECT_EQ (mine.joinIntoString (","), "7,8,9,notes");
    EXPECT_TRUE (folder.getChildFile (Service::dashedTokenString (idOf (0x31)) + ".state.1").existsAsFile());

    // Nothing changed, nothing published.
    tick (a);
    EXPECT_EQ (a.connection().view().latestRevision(), 9u);
}

TEST_F (BrainSyncState, APeerAdoptsTheNewestRevisionAndNeverItsOwn)
{
    hostA.edit ("from A");
    const auto id = idOf (0x40);
    auto [a, b] = bond (id);
    ASSERT_EQ (hostB.adopted.size(), 1u) << "a joiner takes the bond's state";
    EXPECT_EQ (hostB.tree["edit"].toString(), "from A");
    EXPECT_EQ (b.connection().view().slotLastRevision (1), 1u);
    EXPECT_FALSE (b.isDirty()) << "taking the bond's state is no edit of the joiner's";

    hostA.edit ("again");
    tick (a);
    tick (b);
    ASSERT_EQ (hostB.adopted.size(), 2u);
    EXPECT_EQ (hostB.tree["edit"].toString(), "again");
    EXPECT_EQ (b.lastKnownRevision(), 2u);

    tick (b);
    EXPECT_EQ (b.connection().view().latestRevision(), 2u) << "an adopted state is not published back";
    tick (a);
    EXPECT_TRUE (hostA.adopted.empty()) << "a member never adopts its own revision";
}

TEST_F (BrainSyncState, UnpublishedEditsGoOutBeforeAPeerRevisionIsTaken)
{
    const auto id = idOf (0x50);
    auto [a, b] = bond (id);
    const auto adoptedBefore = hostB.adopted.size();

    // Both edit within one tick; A's publication is announced first.
    hostA.edit ("A's edit");
    hostB.edit ("B's edit");
    tick (a);
    ASSERT_EQ (a.connection().view().latestRevision(), 2u);

    tick (b);
    EXPECT_EQ (hostB.adopted.size(), adoptedBefore) << "B's own edit is not replaced unseen";
    EXPECT_EQ (hostB.tree["edit"].toString(), "B's edit");
    EXPECT_EQ (b.connection().view().latestRevision(), 3u);
    EXPECT_EQ (b.connection().view().latestWriter(), b.connection().token);

    tick (a);
    EXPECT_EQ (hostA.tree["edit"].toString(), "B's edit") << "the newer revision is the bond's";
}

TEST_F (BrainSyncState, AFileThatKeepsFailingIsGivenUpAfterTenTicks)
{
    const auto id = idOf (0x60);
    auto [a, b] = bond (id);
    const auto adoptedBefore = hostB.adopted.size();

    hostA.edit ("damaged");
    tick (a);
    const auto file = BrainSync::stateFileFor (id, 2);
    ASSERT_TRUE (file.appendData ("!", 1));

    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i)
        tick (b);
    EXPECT_EQ (testing::internal::GetCapturedStderr(),
               "BrainSync: giving up on revision 2 after 10 attempts - sidecar unreadable (status 5). Waiting for a newer one.\n");
    EXPECT_EQ (b.givenUpRevisionNumber(), 2u);
    EXPECT_EQ (hostB.adopted.size(), adoptedBefore);

    testing::internal::CaptureStderr();
    tick (b);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "") << "a given-up revision is not tried again";

    hostA.edit ("repaired");
    tick (a);
    tick (b);
    EXPECT_EQ (hostB.tree["edit"].toString(), "repaired") << "a newer revision is tried from the start";

    // A refusing host is counted the same way.
    hostB.refuse = true;
    hostA.edit ("refused");
    tick (a);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i)
        tick (b);
    EXPECT_EQ (testing::internal::GetCapturedStderr(),
               "BrainSync: giving up on revision 4 after 10 attempts - the host refused the snapshot. Waiting for a newer one.\n");
}

TEST_F (BrainSyncState, AStateOfAnOlderSchemaIsUpgradedBeforeItIsAdopted)
{
    const auto id = idOf (0x70);
    auto [a, b] = bond (id);

    juce::ValueTree old ("Ostrel");
    old.setProperty ("schemaVersion", 18, nullptr);
    writeRevisionFile (id, 2, BondStateFile::encode (serialisedState (old), 18));
    a.connection().view().announceRevision (2, a.connection().token);

    tick (b);
    ASSERT_FALSE (hostB.adopted.empty());
    EXPECT_EQ ((int) hostB.adopted.back()["schemaVersion"], 19);
}

TEST_F (BrainSyncState, HostileStateFilesAreNeverAdopted)
{
    hostB.edit ("mine");
    const auto id = idOf (0x80);
    auto [a, b] = bond (id);
    hostB.adopted.clear();
    const auto treeBefore = hostB.tree.createCopy();

    const std::vector<juce::MemoryBlock> files {
        BondStateFile::encode (juce::MemoryBlock ("a\0\0\x04\xff\xff\xff\x7f", 8), 19),
        BondStateFile::encode (juce::MemoryBlock ("a\0\x01\x01p\0\x04\xff\xff\xff\x7f\x08", 12), 19),
        BondStateFile::encode (serialisedState (juce::ValueTree ("NotOstrel")), 19),
        juce::MemoryBlock ("OSNP\x01\0\0\0\x13\0\0\0\xff\xff\xff\xff\0\0\0\0\0\0\0\0", 24),
        juce::MemoryBlock ((std::size_t) 4096, true),
    };

    std::uint64_t revision = 1;
    for (const auto& bytes : files)
    {
        ++revision;
        writeRevisionFile (id, revision, bytes);
        a.connection().view().announceRevision (revision, a.connection().token);
        for (int i = 0; i < 12; ++i)
            tick (b);
        EXPECT_EQ (b.givenUpRevisionNumber(), revision);
    }

    EXPECT_TRUE (hostB.adopted.empty());
    EXPECT_TRUE (hostB.tree.isEquivalentTo (treeBefore));
}

TEST_F (BrainSyncState, AJoinerWhoseStateIsNewerPublishesIt)
{
    auto& a = makeSync (hostA);
    auto& b = makeSync (hostB);
    const auto id = idOf (0x90);
    ASSERT_EQ (a.start ("A", 1, "a", id, 0), 0);
    hostB.edit ("newer");
    ASSERT_EQ (b.join (id, 1, "b", 5), 0);
    EXPECT_TRUE (hostB.adopted.empty());
    EXPECT_EQ (b.connection().view().latestRevision(), 2u);
    tick (a);
    EXPECT_EQ (hostA.tree["edit"].toString(), "newer");
}

TEST_F (BrainSyncState, AChangeMadeForTheBondIsNotPublishedBack)
{
    TreeHost host;
    auto& a = makeSync (host);
    const auto id = idOf (0xA0);
    ASSERT_EQ (a.start ("A", 1, "a", id, 0), 0);

    // A key taken from the lead moves the content revision; the host reports it as absorbed.
    const auto before = host.revision;
    host.edit ("echo");
    a.absorbHostRevision (before, host.revision);
    tick (a);
    EXPECT_EQ (a.connection().view().latestRevision(), 1u);

    // With an edit of its own still waiting, nothing is absorbed.
    host.edit ("own");
    const auto waiting = host.revision;
    host.edit ("echo 2");
    a.absorbHostRevision (waiting, host.revision);
    tick (a);
    EXPECT_EQ (a.connection().view().latestRevision(), 2u);
    EXPECT_EQ (BondStateFile::decodeTree (BondStateFile::read (BrainSync::stateFileFor (id, 2)).payload)["edit"].toString(), "echo 2");
}

TEST_F (BrainSyncState, LeavingLastDeletesOnlyThisBondsFiles)
{
    TreeHost host;
    auto& a = makeSync (host);
    const auto id = idOf (0xB0);
    ASSERT_EQ (a.start ("A", 1, "a", id, 0), 0);
    const auto other = folder.getChildFile ("unrelated.txt");
    ASSERT_TRUE (other.replaceWithText ("keep"));
    ASSERT_TRUE (BrainSync::stateFileFor (id, 1).existsAsFile());

    a.disconnect();
    EXPECT_FALSE (BrainSync::pageFileFor (id).exists());
    EXPECT_FALSE (BrainSync::stateFileFor (id, 1).exists());
    EXPECT_TRUE (other.existsAsFile());
}
