// Bond members in processes of their own (the headless ostrel-bond-member), meeting through one
// groups folder per test: the bond as it works across hosts. These run in real time; each waits
// for its condition with a generous time-out.

#include "Service/Bond/BrainSync.h"
#include "BondTestSupport.h"
#include "LineProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using Service::BrainSync;
using namespace std::chrono_literals;

namespace
{
constexpr auto patience = 20s;

/** One ostrel-bond-member process. */
class MemberProcess : public lineprocess::LineProcess
{
public:
    MemberProcess() : LineProcess ({ OSTREL_BOND_MEMBER_PATH }) {}
};

std::string wordAt (const std::string& line, int index)
{
    const auto words = juce::StringArray::fromTokens (juce::String (line), " ", "");
    return words[index].toStdString();
}

/** Repeats step until done holds or the time-out passes. */
template <typename Step, typename Done>
bool until (Step&& step, Done&& done, std::chrono::milliseconds timeout = patience)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        step();
        if (done())
            return true;
        std::this_thread::sleep_for (16ms);
    }
    return false;
}

class BondProcesses : public ::testing::Test
{
protected:
    /** A member process that started a bond; returns the bond's id. */
    std::string startIn (MemberProcess& member, int kind = 1)
    {
        const auto answer = member.ask ("start " + std::to_string (kind) + " 0", "started");
        EXPECT_EQ (wordAt (answer, 1), "0") << answer;
        return wordAt (answer, 2);
    }

    void joinIn (MemberProcess& member, const std::string& id, int kind = 1, int expected = 0)
    {
        const auto answer = member.ask ("join " + id + " " + std::to_string (kind) + " 0", "joined");
        EXPECT_EQ (wordAt (answer, 1), std::to_string (expected)) << answer;
    }

    /** Members of this process that start a bond under id and join it until there are count. */
    static void fillInProcess (std::vector<std::unique_ptr<BrainSync>>& members, const Service::BondToken& id, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            members.push_back (std::make_unique<BrainSync> (nullptr));
            ASSERT_EQ (i == 0 ? members.back()->start ("Full", 1, "m", id, 0) : members.back()->join (id, 1, "m", 0), 0);
        }
    }

    static Service::BondToken tokenOf (const std::string& dashed)
    {
        return Service::tokenFromText (juce::String (dashed)).value_or (Service::BondToken {});
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    bondtest::ScopedGroupsFolder groups { "ostrel-bond-processes" };
};
} // namespace

TEST_F (BondProcesses, TwoProcessesJoinOneBondAndSeeEachOtherBeat)
{
    MemberProcess first, second;
    ASSERT_TRUE (first.running() && second.running());
    const auto id = startIn (first);
    joinIn (second, id, 2);

    // Each sees two members, the other proved alive by its moving heartbeat.
    for (auto* member : { &first, &second })
    {
        std::string seen;
        EXPECT_TRUE (until ([&] { seen = member->ask ("members", "members"); },
                            [&] { return seen.find (":1:0:0") != std::string::npos && wordAt (seen, 1) == "2"; }))
            << seen;
    }

    // The state of the bond's starter reached the joiner, and an edit follows.
    first.ask ("edit hello", "edited");
    std::string value;
    EXPECT_TRUE (until ([&] { value = second.ask ("value", "value"); }, [&] { return wordAt (value, 2) == "hello"; })) << value;
}

TEST_F (BondProcesses, AKilledMemberIsFreedAfterTheStaleTimeAndAStalledOneIsNot)
{
    MemberProcess killed, stalled;
    BrainSync observer (nullptr);
    const auto id = startIn (killed);
    joinIn (stalled, id);
    ASSERT_EQ (observer.join (tokenOf (id), 1, "observer", 0), 0);
    observer.connection().staleThresholdMs = 1'500;

    auto occupied = [&] (int slot) { return observer.connection().view().isOccupied (slot); };
    auto tick = [&] { observer.timerCallback(); };

    // Both beat and prove alive.
    ASSERT_TRUE (until (tick, [&] {
        const auto list = observer.members();
        return list.size() == 3 && list[0].alive && list[1].alive;
    }));

    // A stall shorter than the stale time keeps the slot.
    stalled.send ("stall 700");
    const auto stallEnds = std::chrono::steady_clock::now() + 1'200ms;
    while (std::chrono::steady_clock::now() < stallEnds)
    {
        tick();
        std::this_thread::sleep_for (16ms);
    }
    EXPECT_FALSE (stalled.waitFor ("stalled").empty());
    EXPECT_TRUE (occupied (1)) << "a member that only paused keeps its slot";

    // A killed member's slot goes once it stood still for the stale time, not before.
    const auto killedAt = std::chrono::steady_clock::now();
    killed.kill();
    ASSERT_TRUE (until (tick, [&] { return ! occupied (0); }));
    EXPECT_GE (std::chrono::steady_clock::now() - killedAt, 1'400ms);
    EXPECT_TRUE (occupied (1));
}

TEST_F (BondProcesses, TheLastToLeaveDeletesThePageAndStateFilesAndNothingElse)
{
    const auto unrelated = groups.folder.getChildFile ("notes.txt");
    ASSERT_TRUE (unrelated.replaceWithText ("keep"));
    MemberProcess first, second;
    const auto id = startIn (first);
    joinIn (second, id);
    const auto page = BrainSync::pageFileFor (tokenOf (id));
    ASSERT_TRUE (page.existsAsFile());

    first.ask ("leave", "left");
    EXPECT_TRUE (page.existsAsFile()) << "a member remains";
    EXPECT_TRUE (BrainSync::stateFileFor (tokenOf (id), 1).existsAsFile());

    second.ask ("leave", "left");
    EXPECT_FALSE (page.exists());
    EXPECT_TRUE (groups.folder.findChildFiles (juce::File::findFiles, false, "*.state.*").isEmpty());
    EXPECT_TRUE (groups.folder.findChildFiles (juce::File::findFiles, false, "*.member").isEmpty()) << "nor the members' locks";
    EXPECT_TRUE (unrelated.existsAsFile());
}

TEST_F (BondProcesses, ConcurrentPublicationsGetDistinctRevisions)
{
    MemberProcess first, second;
    const auto id = startIn (first);
    joinIn (second, id);

    first.send ("burst 8");
    second.send ("burst 8");
    const auto a = first.waitFor ("burst"), b = second.waitFor ("burst");
    ASSERT_FALSE (a.empty() || b.empty());

    std::multiset<std::string> revisions;
    for (const auto& line : { a, b })
        for (const auto& r : juce::StringArray::fromTokens (juce::String (wordAt (line, 1)), ",", ""))
            revisions.insert (r.toStdString());

    EXPECT_EQ (revisions.size(), 16u) << a << " / " << b;
    EXPECT_EQ (std::set<std::string> (revisions.begin(), revisions.end()).size(), revisions.size()) << a << " / " << b;
    EXPECT_EQ (revisions.count ("0"), 0u) << "every publication got a revision";
}

TEST_F (BondProcesses, ATransportRequestReachesTheOtherMembersHost)
{
    MemberProcess first, second;
    const auto id = startIn (first);
    joinIn (second, id);

    // An old request is not acted on by a member that joins after it. The page holds only the
    // latest request, so a member that ticks once after two acts on the second alone: the other
    // member is given the time to act on the first before the second is posted.
    first.ask ("request 2", "requested");
    std::string driven;
    ASSERT_TRUE (until ([&] { driven = second.ask ("driven", "driven"); }, [&] { return driven == "driven 2"; })) << driven;
    MemberProcess late;
    joinIn (late, id);

    first.ask ("request 1", "requested");
    EXPECT_TRUE (until ([&] { driven = second.ask ("driven", "driven"); }, [&] { return driven == "driven 2,1"; })) << driven;
    EXPECT_TRUE (until ([&] { driven = late.ask ("driven", "driven"); }, [&] { return driven == "driven 1"; })) << driven;
}

TEST_F (BondProcesses, AFullBondRefusesASeventeenthMember)
{
    std::vector<std::unique_ptr<BrainSync>> members;
    const auto id = bondtest::idOf (0x33);
    ASSERT_NO_FATAL_FAILURE (fillInProcess (members, id, 16));

    MemberProcess seventeenth;
    joinIn (seventeenth, Service::dashedTokenString (id).toStdString(), 1, BrainSync::noSlot);
}

TEST_F (BondProcesses, ABondLockHeldElsewhereStopsStructuralChanges)
{
    MemberProcess holder;
    const auto id = bondtest::idOf (0x44);
    holder.send ("hold-lock " + Service::dashedTokenString (id).toStdString() + " 4000");
    ASSERT_EQ (holder.waitFor ("locked"), "locked 1");

    BrainSync sync (nullptr);
    sync.setLockTimeOut (100);
    testing::internal::CaptureStderr();
    EXPECT_EQ (sync.start ("Locked", 1, "m", id, 0), BrainSync::pageUnavailable);
    EXPECT_NE (testing::internal::GetCapturedStderr().find ("is held elsewhere"), std::string::npos);
    EXPECT_FALSE (BrainSync::pageFileFor (id).exists()) << "no page is created without the lock";

    ASSERT_FALSE (holder.waitFor ("unlocked").empty());
    ASSERT_EQ (sync.start ("Locked", 1, "m", id, 0), BrainSync::joined);

    // Leaving while another process holds the lock keeps the slot and the files for the stale
    // rule and the bond's next last member.
    holder.send ("hold-lock " + Service::dashedTokenString (id).toStdString() + " 4000");
    ASSERT_EQ (holder.waitFor ("locked"), "locked 1");
    const auto page = BrainSync::pageFileFor (id);
    sync.disconnect();
    EXPECT_TRUE (page.existsAsFile());
    juce::MemoryBlock bytes;
    page.loadFileAsData (bytes);
    EXPECT_NE (static_cast<const std::uint8_t*> (bytes.getData())[Service::BondControlPage::slotOffset (0) + Service::BondControlPage::slotKindOffset], 0);
}

TEST_F (BondProcesses, ARenameWhileTheBondLockIsHeldElsewhereIsStoredWhenItComesFree)
{
    const auto id = bondtest::idOf (0x46);
    const auto dashed = Service::dashedTokenString (id).toStdString();
    BrainSync sync (nullptr);
    ASSERT_EQ (sync.start ("Studio", 1, "m", id, 0), BrainSync::joined);
    sync.setLockTimeOut (100);
    auto name = [&sync] { return sync.connection().view().groupName(); };

    MemberProcess holder;
    holder.send ("hold-lock " + dashed + " 1500");
    ASSERT_EQ (holder.waitFor ("locked"), "locked 1");

    EXPECT_FALSE (sync.rename ("Drums"));
    EXPECT_FALSE (sync.rename ("Keys")) << "a second name while the first waits";
    EXPECT_EQ (sync.renamePending(), "Keys");
    sync.timerCallback();
    EXPECT_EQ (name(), "Studio") << "nothing is written while another process holds the lock";

    ASSERT_FALSE (holder.waitFor ("unlocked").empty());
    EXPECT_TRUE (until ([&] { sync.timerCallback(); }, [&] { return name() == "Keys"; })) << name();
    EXPECT_TRUE (sync.renamePending().isEmpty());

    // With the lock free the name is stored at once; a name still waiting when the member
    // leaves goes with the bond.
    EXPECT_TRUE (sync.rename ("Bass"));
    EXPECT_EQ (name(), "Bass");
    holder.send ("hold-lock " + dashed + " 1500");
    ASSERT_EQ (holder.waitFor ("locked"), "locked 1");
    EXPECT_FALSE (sync.rename ("Lead"));
    sync.disconnect();
    EXPECT_TRUE (sync.renamePending().isEmpty());
    ASSERT_FALSE (holder.waitFor ("unlocked").empty());
}

TEST_F (BondProcesses, AJoinerOfAFullBondTakesTheSlotOfAKilledProcessButNotOfAStalledOne)
{
    std::vector<std::unique_ptr<BrainSync>> members;
    const auto id = bondtest::idOf (0x55);
    ASSERT_NO_FATAL_FAILURE (fillInProcess (members, id, 15));

    MemberProcess other;
    joinIn (other, Service::dashedTokenString (id).toStdString());

    // The other process's heartbeat stands still through the joiner's pause, but it holds its
    // lock: it is busy, not gone.
    other.send ("stall 3000");
    std::this_thread::sleep_for (50ms);
    BrainSync late (nullptr);
    EXPECT_EQ (late.join (id, 2, "late", 0), BrainSync::noSlot);

    // Killed, its lock goes with it, and the slot with it.
    other.kill();
    ASSERT_EQ (late.join (id, 2, "late", 0), BrainSync::joined);
    EXPECT_EQ (late.connection().slotIndex, 15);
}
