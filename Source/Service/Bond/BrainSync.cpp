#include "Service/Bond/BrainSync.h"

#include "Platform/Paths.h"
#include "Service/Bond/BondStateFile.h"
#include "Service/State/StateTree.h"
#include "Service/State/StateUpgrade.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Service
{
// Bond lock --------------------------------------------------------------------------------------

struct BrainSync::BondLock::Entry
{
    Entry()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init (&attributes);
        pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init (&mutex, &attributes);
        pthread_mutexattr_destroy (&attributes);
    }

    pthread_mutex_t mutex;
};

namespace
{
juce::String lockNameFor (const BrainSync::GroupId& groupId)
{
    return "OstrelBrain-" + dashedTokenString (groupId);
}
} // namespace

BrainSync::BondLock::Entry& BrainSync::BondLock::entryFor (const juce::String& name)
{
    // One entry per bond, kept for the life of the process (never destroyed): a BrainSync that
    // goes during static destruction may still need its bond's lock.
    static auto* guard = new std::mutex();
    static auto* table = new std::map<std::string, std::unique_ptr<Entry>>();

    const std::lock_guard<std::mutex> hold (*guard);
    auto& slot = (*table)[name.toStdString()];
    if (slot == nullptr)
        slot = std::make_unique<Entry>();
    return *slot;
}

BrainSync::BondLock::BondLock (const GroupId& groupId, int timeOutMs)
    : entry (entryFor (lockNameFor (groupId)))
{
    pthread_mutex_lock (&entry.mutex);
    interProcess = std::make_unique<juce::InterProcessLock> (lockNameFor (groupId));
    enteredInterProcess = interProcess->enter (std::max (timeOutMs, 0));
}

BrainSync::BondLock::~BondLock()
{
    if (enteredInterProcess)
        interProcess->exit();
    interProcess.reset();
    pthread_mutex_unlock (&entry.mutex);
}

// Service ----------------------------------------------------------------------------------------

BrainSync::BrainSync (Host* hostToUse, Clock clockToUse)
    : host (hostToUse), clock (std::move (clockToUse))
{
}

BrainSync::~BrainSync()
{
    stopTimer();
    leavePage_();
    onRejoined = nullptr;
}

std::int64_t BrainSync::now_() const
{
    return clock ? clock() : (std::int64_t) juce::Time::currentTimeMillis();
}

juce::File BrainSync::groupsFolder()
{
    if (const char* raw = std::getenv ("OSTREL_BRAIN_GROUPS_DIR"); raw != nullptr && raw[0] != 0)
        if (! juce::File::isAbsolutePath (juce::String::fromUTF8 (raw)))
            std::fprintf (stderr, "BrainBus: OSTREL_BRAIN_GROUPS_DIR is not an absolute path, ignoring: %s\n", raw);

    return ostrel::platform::bondGroupsFolder();
}

juce::File BrainSync::pageFileFor (const GroupId& groupId)
{
    // The name is formatted from the id's bytes, so it can hold nothing but hex digits and dashes.
    return groupsFolder().getChildFile (dashedTokenString (groupId) + ".bus");
}

juce::File BrainSync::stateFileFor (const GroupId& groupId, std::uint64_t revision)
{
    return groupsFolder().getChildFile (dashedTokenString (groupId) + ".state." + juce::String (revision));
}

juce::String BrainSync::fixedFieldString (const void* field, int width)
{
    if (field == nullptr || width <= 0)
        return {};
    return BondControlPage::readText (static_cast<const std::uint8_t*> (field), (std::size_t) width);
}

// Listing bonds ----------------------------------------------------------------------------------

namespace
{
/** What a listing needs of one page, read from a copy of its bytes. */
struct PageSummary
{
    BrainSync::GroupId groupId {};
    std::uint32_t layoutVersion = 0;
    juce::String name;
    juce::StringArray memberNames;
    std::array<bool, BondControlPage::slotCount> occupied {};
    std::array<std::uint64_t, BondControlPage::slotCount> heartbeat {};
};

/** Reads a page file into a copy with plain reads; false for anything that is not a whole page
    of a bond. The file is opened without following a link and without blocking (a pipe named
    like a page must not hang the message thread), and must be a regular file of exactly one
    page that reads whole. */
bool readPageSummary (const std::string& path, PageSummary& summary)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;

    struct alignas (8) PageCopy
    {
        std::uint8_t bytes[BondControlPage::pageSize];
    } copy;

    std::size_t total = 0;
    struct stat info {};
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size == (off_t) BondControlPage::pageSize)
    {
        while (total < BondControlPage::pageSize)
        {
            const auto got = ::read (fd, copy.bytes + total, BondControlPage::pageSize - total);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            total += (std::size_t) got;
        }
    }
    ::close (fd);

    if (total != BondControlPage::pageSize)
        return false;

    const BondControlPage page (copy.bytes);
    if (! page.hasMagic())
        return false;

    summary.groupId = page.groupId();
    summary.layoutVersion = page.layoutVersion();
    summary.name = page.groupName();
    summary.memberNames.clearQuick();

    for (int i = 0; i < BondControlPage::slotCount; ++i)
    {
        summary.occupied[(std::size_t) i] = page.isOccupied (i);
        summary.heartbeat[(std::size_t) i] = page.slotHeartbeat (i);
        if (page.isOccupied (i))
            if (const auto instance = page.slotInstanceName (i); instance.isNotEmpty())
                summary.memberNames.add (instance);
    }
    return true;
}

/** The paths of the folder's entries whose names end in ".bus", in path order. */
std::vector<std::string> pagePathsIn (const juce::File& folder, int maxScanned)
{
    std::vector<std::string> paths;
    const auto folderPath = folder.getFullPathName().toStdString();

    if (auto* directory = ::opendir (folderPath.c_str()))
    {
        int scanned = 0;
        while (auto* entry = ::readdir (directory))
        {
            if (++scanned > maxScanned)
                break;
            const std::string name (entry->d_name);
            if (name.size() > 4 && name.compare (name.size() - 4, 4, ".bus") == 0)
                paths.push_back (folderPath + "/" + name);
        }
        ::closedir (directory);
    }

    std::sort (paths.begin(), paths.end());
    return paths;
}
} // namespace

std::vector<BrainSync::GroupInfo> BrainSync::listGroups (int observeMs)
{
    std::vector<GroupInfo> groups;
    const auto folder = groupsFolder();
    if (! folder.isDirectory())
        return groups;

    // A file that is not a page costs one open and one stat; only whole pages count towards
    // the bound, so junk in the folder never hides the bonds behind it.
    const auto paths = pagePathsIn (folder, maxScannedEntries);
    std::vector<std::pair<std::size_t, PageSummary>> first;

    for (std::size_t i = 0; i < paths.size() && first.size() < (std::size_t) maxListedPages; ++i)
    {
        PageSummary summary;
        if (readPageSummary (paths[i], summary))
            first.emplace_back (i, std::move (summary));
    }

    observeMs = std::clamp (observeMs, 0, maxObserveMs);
    if (observeMs > 0 && ! first.empty())
        juce::Thread::sleep (observeMs);

    for (auto& [index, summary] : first)
    {
        GroupInfo info;
        info.groupId = summary.groupId;
        info.name = summary.name;
        info.layoutVersion = (int) std::min<std::uint32_t> (summary.layoutVersion, (std::uint32_t) std::numeric_limits<int>::max());
        info.joinable = summary.layoutVersion == BondControlPage::currentLayoutVersion;
        info.memberNames = summary.memberNames;

        if (observeMs == 0)
        {
            info.memberCount = (int) std::count (summary.occupied.begin(), summary.occupied.end(), true);
        }
        else
        {
            // A member counts when it held its slot over the whole wait and its heartbeat moved.
            PageSummary again;
            if (! readPageSummary (paths[index], again) || again.groupId != summary.groupId)
                continue;
            for (std::size_t slot = 0; slot < summary.occupied.size(); ++slot)
                if (summary.occupied[slot] && again.occupied[slot] && again.heartbeat[slot] != summary.heartbeat[slot])
                    ++info.memberCount;
        }

        groups.push_back (std::move (info));
    }

    return groups;
}

void BrainSync::startPolling_()
{
    if (! isTimerRunning())
        startTimer (timerIntervalMs);
}

void BrainSync::clearObservations_()
{
    observations.fill ({});
    ++livenessChangeCount;
}

void BrainSync::unmap_()
{
    // The audio thread may be inside readTransport: take the page away first, then wait for the
    // readers that already had it (a few hundred nanoseconds at most) before unmapping.
    bus.page.store (nullptr, std::memory_order_seq_cst);
    while (transportReaders.load (std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    bus.mapping.reset();
}

int BrainSync::claimWithNewToken_ (BondControlPage page, const juce::File& folder, const GroupId& groupId,
                                   std::uint8_t kind, const juce::String& instanceName, BondToken& token,
                                   std::unique_ptr<BondMemberLock>& lock)
{
    token = tokenFromUuid (juce::Uuid());
    lock = BondMemberLock::acquire (folder, groupId, token);
    if (lock == nullptr)
        return memberLockUnavailable;

    const int slot = page.claimSlot ({ token, kind, (std::int32_t) ::getpid(), instanceName, now_() },
                                     bus.staleThresholdMs, claimPause,
                                     [&folder, &groupId] (const BondToken& member) {
                                         return BondMemberLock::isHeld (folder, groupId, member);
                                     });
    if (slot < 0)
        lock.reset();
    return slot;
}

int BrainSync::openPage_ (const GroupId& groupId, std::uint8_t kind, const juce::String& instanceName,
                          const juce::String& groupName, bool create)
{
    if (bus.isConnected())
        return alreadyConnected;
    if (kind != 1 && kind != 2)
        return noSlot;

    const auto folder = groupsFolder();
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return groupsFolderUnavailable;

    const BondLock lock (groupId, lockTimeOutMs);
    if (! lock.held())
    {
        std::fprintf (stderr, "BrainSync: the bond lock of %s is held elsewhere - not joining\n",
                      dashedTokenString (groupId).toRawUTF8());
        return pageUnavailable;
    }

    const auto file = folder.getChildFile (dashedTokenString (groupId) + ".bus");
    bool wroteFile = false;

    if (! file.exists() || file.isDirectory())
    {
        if (! create)
            return noSuchGroup;
        if (! BondControlPage::createZeroPageFile (file))
            return pageUnavailable;
        wroteFile = true;
    }

    auto mapped = BondPageMapping::Result::failed;
    auto mapping = BondPageMapping::map (file, mapped);
    if (mapping == nullptr)
    {
        if (wroteFile)
            file.deleteFile();
        if (mapped == BondPageMapping::Result::missing)
            return create ? pageUnavailable : noSuchGroup;
        return mapped == BondPageMapping::Result::notAPage ? notAPage : pageUnavailable;
    }

    BondControlPage page (mapping->data());

    if (page.magicIsZero())
    {
        if (! create)
            return notAPage;
        page.writeHeader (groupId, groupName);
    }
    else if (! page.hasMagic())
    {
        return notAPage;
    }

    if (page.layoutVersion() != BondControlPage::currentLayoutVersion)
    {
        std::fprintf (stderr, "BrainBus: control page %s is layoutVersion %u, this build speaks %u - not joining\n",
                      file.getFullPathName().toRawUTF8(), (unsigned) page.layoutVersion(),
                      (unsigned) BondControlPage::currentLayoutVersion);
        return otherLayoutVersion;
    }

    const auto pageGroupId = page.groupId();
    if (isZeroToken (pageGroupId))
        page.setGroupId (groupId);
    else if (pageGroupId != groupId)
        return notAPage; // the file is named for one bond and holds another: damaged or planted

    BondToken token {};
    std::unique_ptr<BondMemberLock> memberLock;
    const int slot = claimWithNewToken_ (page, folder, groupId, kind, instanceName, token, memberLock);
    if (slot == memberLockUnavailable)
    {
        // The folder takes no file of ours: neither would it take a state file.
        if (wroteFile)
            file.deleteFile();
        return pageUnavailable;
    }
    if (slot < 0)
        return noSlot;
    if (mapping->isDamaged() || ! mapping->fileIsWhole())
        return notAPage; // cut short while it was being read: what it held is gone

    bus.groupId = groupId;
    bus.token = token;
    bus.slotIndex = slot;
    bus.memberLock = std::move (memberLock);
    bus.mapping = std::move (mapping);
    bus.pageFile = file;
    bus.page.store (page.data(), std::memory_order_seq_cst);
    heartbeatCount = 1;
    memberKind = kind;
    // Only requests posted after this member joined are acted on.
    lastRequestCount = page.requestCount();
    clearObservations_();
    return joined;
}

void BrainSync::resetStateCounters_()
{
    if (host != nullptr)
        lastHostRevision = host->contentRevision();
    knownRevision = 0;
    lastPublishAttempt = 0;
    publishedRevision = 0;
    dirty = false;
    publishRequested.store (false);
    retryRevision = 0;
    retryCount = 0;
    givenUpRevision = 0;
}

int BrainSync::start (const juce::String& groupName, int kind, const juce::String& instanceName,
                      const GroupId& groupId, std::uint64_t revision)
{
    const auto id = isZeroToken (groupId) ? tokenFromUuid (juce::Uuid()) : groupId;
    const auto pageKind = (kind >= 0 && kind <= 255) ? (std::uint8_t) kind : (std::uint8_t) 0;

    const int status = openPage_ (id, pageKind, instanceName, groupName, true);
    if (status != joined)
        return status;

    resetStateCounters_();
    publishState_ (revision);
    rejoinGroupId = {};
    startPolling_();
    return joined;
}

int BrainSync::join (const GroupId& groupId, int kind, const juce::String& instanceName,
                     std::uint64_t lastSeenRevision)
{
    if (isZeroToken (groupId))
        return noSuchGroup;

    const auto pageKind = (kind >= 0 && kind <= 255) ? (std::uint8_t) kind : (std::uint8_t) 0;
    const int status = openPage_ (groupId, pageKind, instanceName, {}, false);
    if (status != joined)
        return status;

    resetStateCounters_();

    // A state newer than the bond's (this instance published past it before a restart) goes to
    // the bond; otherwise this instance takes the bond's.
    if (bus.view().latestRevision() < lastSeenRevision)
        publishState_ (0);
    else
        adoptLatestState_();

    rejoinGroupId = {};
    startPolling_();
    return joined;
}

void BrainSync::leavePage_()
{
    if (bus.isConnected())
    {
        const BondLock lock (bus.groupId, lockTimeOutMs);
        auto page = bus.view();

        // Without the lock another process may be claiming or publishing: the slot is left to
        // the members' stale rule and the files to the bond's next last member.
        if (lock.held() && bus.ownsSlot())
            page.releaseSlot (bus.slotIndex);
        bus.memberLock.reset();

        bool othersRemain = ! lock.held();
        for (int i = 0; i < BondControlPage::slotCount; ++i)
            othersRemain = othersRemain || page.isOccupied (i);

        unmap_();

        if (! othersRemain)
        {
            // The bond ends with its last member: its page and state files go.
            const auto statePrefix = dashedTokenString (bus.groupId) + ".state.";
            bus.pageFile.deleteFile();

            for (const auto& child : bus.pageFile.getParentDirectory().findChildFiles (juce::File::findFiles, false))
                if (child.getFileName().startsWith (statePrefix))
                    child.deleteFile();
            // And what members that died left behind of their lock files.
            BondMemberLock::removeAbandonedFiles (bus.pageFile.getParentDirectory(), bus.groupId);
        }
    }

    forgetConnection_();
}

void BrainSync::forgetConnection_()
{
    bus.memberLock.reset();
    bus.mapping.reset();
    bus.groupId = {};
    bus.token = {};
    bus.slotIndex = -1;
    bus.pageFile = juce::File();
    heartbeatCount = 0;
    memberKind = 0;
    pendingGroupName.clear();
    clearObservations_();
}

bool BrainSync::pageWasLost_() const noexcept
{
    if (bus.mapping != nullptr && (bus.mapping->isDamaged() || ! bus.mapping->fileIsWhole()))
        return true;
    const auto page = bus.view();
    return ! page.hasMagic() || page.layoutVersion() != BondControlPage::currentLayoutVersion || page.groupId() != bus.groupId;
}

void BrainSync::abandonPage_()
{
    std::fprintf (stderr, "BrainSync: the control page %s was cut short or overwritten by another process - leaving the bond\n",
                  bus.pageFile.getFullPathName().toRawUTF8());

    // Nothing of the page can be trusted now: no slot is released and neither the page nor any
    // state file is deleted, as none of them may be this bond's any more. Only this member's own
    // lock goes.
    unmap_();
    forgetConnection_();
    rejoinGroupId = {};
    resetStateCounters_();
    stopTimer();
}

void BrainSync::disconnect()
{
    rejoinGroupId = {};
    leavePage_();
    resetStateCounters_();
    stopTimer();
}

void BrainSync::scheduleRejoin (const GroupId& groupId, std::uint64_t lastSeenRevision, const juce::String& instanceName,
                                int kind)
{
    if (isZeroToken (groupId))
        return;

    rejoinGroupId = groupId;
    rejoinRevision = lastSeenRevision;
    rejoinKind = (kind == 1 || kind == 2) ? (std::uint8_t) kind : rejoinKindAtConstruction;
    rejoinName = instanceName;
    nextRejoinAt = now_() + rejoinIntervalMs;
    startPolling_();
}

void BrainSync::releaseAtTermination()
{
    clearObservations_();

    if (bus.isConnected() && BondControlPage::isSlotIndex (bus.slotIndex))
    {
        const BondLock lock (bus.groupId, lockTimeOutMs);
        if (lock.held() && bus.ownsSlot())
        {
            bus.view().releaseSlot (bus.slotIndex);
            bus.memberLock.reset();
        }
    }

    if (host != nullptr)
        lastHostRevision = host->contentRevision();

    // A member whose transport comes from outside keeps polling while its page is mapped, so that
    // its review can claim a slot again should the host keep running.
    if (memberKind == 1 && bus.isConnected())
        startPolling_();
    else
        stopTimer();
}

BrainSync::Transport BrainSync::readTransport() const noexcept
{
    transportReaders.fetch_add (1, std::memory_order_seq_cst);
    Transport transport;

    if (auto* page = bus.page.load (std::memory_order_seq_cst))
        transport = BondControlPage (page).readTransport();

    transportReaders.fetch_sub (1, std::memory_order_release);
    return transport;
}

std::vector<BrainSync::Member> BrainSync::members() const
{
    std::vector<Member> list;
    if (! bus.isConnected())
        return list;

    const auto page = bus.view();
    const auto now = now_();
    const auto threshold = (std::int64_t) bus.staleThresholdMs;

    for (int i = 0; i < BondControlPage::slotCount; ++i)
    {
        if (! page.isOccupied (i))
            continue;

        Member m;
        m.slot = i;
        m.token = page.slotToken (i);
        m.kind = page.slotKind (i);
        m.role = page.slotRole (i);
        m.emitMask = page.emitMask (i);
        m.follows = (page.slotFlags (i) & BondControlPage::followsBondFlag) != 0;
        m.pid = page.slotPid (i);
        m.heartbeat = page.slotHeartbeat (i);
        m.joinTime = page.joinTime (i);
        m.lastRevision = page.slotLastRevision (i);
        m.instanceName = page.slotInstanceName (i);
        m.director = page.slotDirector (i);
        m.trackName = page.slotTrackName (i);
        m.claim = page.slotClaim (i);

        const auto& seen = observations[(std::size_t) i];

        if (i == bus.slotIndex && m.token == bus.token)
        {
            m.self = m.alive = true;
        }
        else if (seen.valid && seen.token == m.token)
        {
            m.stale = now - seen.lastChange > threshold;
            m.alive = seen.provedAlive;
            m.silent = ! m.alive && ! m.stale && seen.firstSeen != 0 && now - seen.firstSeen > 2 * threshold;
        }

        list.push_back (std::move (m));
    }

    return list;
}

void BrainSync::requestTransport (int code)
{
    if (bus.isConnected() && bus.ownsSlot())
        bus.view().postRequest ((std::int32_t) code);
}

void BrainSync::observeSlots_ (std::int64_t now)
{
    const auto page = bus.view();

    for (int i = 0; i < BondControlPage::slotCount; ++i)
    {
        if (page.ownsSlot (i, bus.token))
            continue;

        auto& seen = observations[(std::size_t) i];

        if (! page.isOccupied (i))
        {
            if (seen.valid)
                ++livenessChangeCount;
            seen = {};
            continue;
        }

        if (seen.firstSeen == 0)
            seen.firstSeen = now;

        const auto token = page.slotToken (i);
        const auto heartbeat = page.slotHeartbeat (i);

        if (! seen.valid || seen.token != token)
        {
            seen.valid = true;
            seen.token = token;
            seen.heartbeat = heartbeat;
            seen.lastChange = now;
            seen.provedAlive = false;
            ++livenessChangeCount;
        }
        else if (heartbeat != seen.heartbeat)
        {
            seen.heartbeat = heartbeat;
            seen.lastChange = now;

            if (! seen.provedAlive)
            {
                seen.provedAlive = true;
                ++livenessChangeCount;
                std::fprintf (stderr, "bond: slot %d proved alive %lld ms after we first saw it occupied\n",
                              i, (long long) (now - seen.firstSeen));
            }
        }
    }
}

void BrainSync::cleanStaleSlots_ (std::int64_t now)
{
    auto page = bus.view();
    std::array<bool, BondControlPage::slotCount> candidate {};
    bool any = false;

    for (int i = 0; i < BondControlPage::slotCount; ++i)
    {
        const auto& seen = observations[(std::size_t) i];
        candidate[(std::size_t) i] = ! page.ownsSlot (i, bus.token) && page.isOccupied (i) && seen.valid
                                     && now - seen.lastChange > (std::int64_t) bus.staleThresholdMs;
        any = any || candidate[(std::size_t) i];
    }

    if (! any)
        return;

    const BondLock lock (bus.groupId, lockTimeOutMs);
    if (! lock.held())
        return; // tried again on the next tick

    for (int i = 0; i < BondControlPage::slotCount; ++i)
    {
        auto& seen = observations[(std::size_t) i];

        // A member that beat in the meantime, or a new member in the slot, is left alone.
        if (candidate[(std::size_t) i] && page.isOccupied (i) && page.slotToken (i) == seen.token
            && page.slotHeartbeat (i) == seen.heartbeat)
        {
            page.releaseSlot (i);
            BondMemberLock::removeIfAbandoned (bus.pageFile.getParentDirectory(), bus.groupId, seen.token);
            seen = {};
            ++livenessChangeCount;
        }
    }
}

void BrainSync::actOnRequests_()
{
    const auto page = bus.view();
    const auto count = page.requestCount();

    if (count == 0 || count == lastRequestCount)
        return;

    lastRequestCount = count;
    const auto code = page.requestCode();

    if (code >= 1 && code <= 3 && host != nullptr)
        host->driveHostTransport (code);
}

bool BrainSync::rename (const juce::String& groupName)
{
    if (! bus.isConnected() || groupName.isEmpty())
        return false;

    pendingGroupName = groupName;
    storePendingName_ (lockTimeOutMs);
    return pendingGroupName.isEmpty();
}

void BrainSync::storePendingName_ (int timeOutMs)
{
    if (pendingGroupName.isEmpty() || ! bus.isConnected())
        return;

    // Renaming is a structural change of the page: only under the bond lock.
    const BondLock lock (bus.groupId, timeOutMs);
    if (! lock.held())
        return;

    bus.view().setGroupName (pendingGroupName);
    pendingGroupName.clear();
}

void BrainSync::timerCallback()
{
    const auto now = now_();

    if (! bus.isConnected())
    {
        if (! isZeroToken (rejoinGroupId) && now >= nextRejoinAt)
        {
            nextRejoinAt = now + rejoinIntervalMs;
            const auto id = rejoinGroupId;

            if (join (id, rejoinKind, rejoinName, rejoinRevision) == joined && onRejoined)
                onRejoined();
        }
        return;
    }

    if (pageWasLost_())
    {
        abandonPage_();
        if (onPageLost)
            onPageLost();
        return;
    }

    if (bus.ownsSlot())
        bus.view().setHeartbeat (bus.slotIndex, bus.token, ++heartbeatCount);

    observeSlots_ (now);
    cleanStaleSlots_ (now);
    // Tried without waiting: the tick must not stall the message thread.
    storePendingName_ (0);

    // The host may leave the bond from any of its calls; each step checks again.
    if (host == nullptr)
        return;

    adoptLatestState_();
    if (! bus.isConnected())
        return;

    detectLocalChanges_();
    if (dirty && (lastPublishAttempt == 0 || now - lastPublishAttempt >= publishIntervalMs))
        publishState_ (0);
    if (! bus.isConnected())
        return;

    host->exchangeTransport (bus);
    if (! bus.isConnected())
        return;

    host->exchangeKeys (bus);
    if (! bus.isConnected())
        return;

    actOnRequests_();
    if (! bus.isConnected())
        return;

    const int was = reviewCountdown--;
    if (was <= 1)
    {
        reviewCountdown = reviewIntervalTicks;
        host->reviewMembership();
    }
}

// State files ------------------------------------------------------------------------------------

void BrainSync::detectLocalChanges_()
{
    if (host == nullptr)
        return;

    const auto revision = host->contentRevision();
    if (revision != lastHostRevision)
    {
        lastHostRevision = revision;
        publishRequested.store (false);
        dirty = true;
    }
    else if (publishRequested.exchange (false))
    {
        dirty = true;
    }
}

void BrainSync::absorbHostRevision (std::uint64_t before, std::uint64_t after) noexcept
{
    if (! dirty && lastHostRevision == before)
        lastHostRevision = after;
}

bool BrainSync::publishState_ (std::uint64_t floorRevision)
{
    if (! bus.isConnected() || host == nullptr)
        return false;

    const auto snapshot = host->captureSnapshot();
    if (! snapshot.isValid())
        return false;

    juce::MemoryOutputStream payload;
    snapshot.writeToStream (payload);

    bool published = false;
    std::uint64_t revision = 0;

    if (bus.ownsSlot() && payload.getDataSize() <= BondStateFile::maxPayloadBytes)
    {
        const auto folder = bus.pageFile.getParentDirectory();
        const auto temporary = folder.getChildFile (dashedTokenString (bus.groupId) + "." + dashedTokenString (bus.token) + ".tmp");
        temporary.deleteFile();

        bool written = false;
        {
            juce::FileOutputStream out (temporary, 16'384);
            if (! out.failedToOpen())
            {
                auto header = BondStateFile::encode ({}, (std::uint32_t) StateTree::currentSchemaVersion);
                auto* headerBytes = static_cast<std::uint8_t*> (header.getData());
                const auto length = (std::uint32_t) payload.getDataSize();
                const auto crc = BondStateFile::crc32 (payload.getData(), payload.getDataSize());
                for (int i = 0; i < 4; ++i)
                {
                    headerBytes[12 + i] = (std::uint8_t) (length >> (8 * i));
                    headerBytes[16 + i] = (std::uint8_t) (crc >> (8 * i));
                }

                written = out.write (header.getData(), header.getSize())
                          && out.write (payload.getData(), payload.getDataSize());
                if (written)
                {
                    out.flush();
                    written = out.getStatus().wasOk();
                }
            }
        }

        if (written)
        {
            const BondLock lock (bus.groupId, lockTimeOutMs);
            auto page = bus.view();

            if (lock.held() && bus.ownsSlot())
            {
                const auto floor = floorRevision > 0 ? floorRevision - 1 : 0;
                const auto newest = std::max ({ floor, page.latestRevision(), page.slotLastRevision (bus.slotIndex) });

                if (newest < std::numeric_limits<std::uint64_t>::max())
                {
                    revision = newest + 1;
                    const auto target = stateFileFor (bus.groupId, revision);
                    target.deleteFile();

                    if (temporary.moveFileTo (target))
                    {
                        page.announceRevision (revision, bus.token);
                        page.setLastRevision (bus.slotIndex, bus.token, revision);
                        published = true;
                    }
                }
            }
        }

        if (! published)
            temporary.deleteFile();
    }

    if (published)
        pruneStateFiles_ (revision);

    lastPublishAttempt = now_();
    if (published)
    {
        dirty = false;
        publishedRevision = revision;
        knownRevision = std::max (knownRevision, revision);
        lastHostRevision = host->contentRevision();
    }
    return published;
}

void BrainSync::pruneStateFiles_ (std::uint64_t revision)
{
    if (revision < 3 || ! bus.pageFile.getParentDirectory().isDirectory())
        return;

    const auto prefix = dashedTokenString (bus.groupId) + ".state.";

    for (const auto& child : bus.pageFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, prefix + "*"))
    {
        const auto rest = child.getFileName().substring (prefix.length());
        if (rest.isEmpty() || rest.length() > 19 || ! rest.containsOnly ("0123456789"))
            continue;

        const auto value = (std::uint64_t) rest.getLargeIntValue();
        if (value > 0 && value < revision - 2)
            child.deleteFile();
    }
}

void BrainSync::noteStateFailure_ (std::uint64_t revision, const juce::String& reason)
{
    if (revision != retryRevision)
    {
        retryRevision = revision;
        retryCount = 1;
        return;
    }

    if (++retryCount >= failuresBeforeGivingUp)
    {
        givenUpRevision = revision;
        std::fprintf (stderr, "BrainSync: giving up on revision %llu after %d attempts - %s. Waiting for a newer one.\n",
                      (unsigned long long) revision, retryCount, reason.toRawUTF8());
    }
}

void BrainSync::adoptLatestState_()
{
    if (! bus.isConnected() || host == nullptr)
        return;

    auto page = bus.view();
    const auto latest = page.latestRevision();
    if (latest == 0 || knownRevision >= latest || page.latestWriter() == bus.token || latest == givenUpRevision)
        return;

    // Edits of this instance that the bond has not seen go out first: the newer revision they
    // get is what every member then takes, and nothing made here is replaced unseen. While
    // they cannot go out, nothing is taken in.
    detectLocalChanges_();
    if (dirty)
    {
        if (lastPublishAttempt == 0 || now_() - lastPublishAttempt >= publishIntervalMs)
            publishState_ (0);
        return;
    }

    auto file = BondStateFile::ReadResult {};
    if (isZeroToken (bus.groupId))
        file.status = BondStateFile::cannotOpen;
    else
        file = BondStateFile::read (stateFileFor (bus.groupId, latest));

    if (file.status != BondStateFile::readWhole)
    {
        noteStateFailure_ (latest, "sidecar unreadable (status " + juce::String (file.status) + ")");
        return;
    }

    auto tree = BondStateFile::decodeTree (file.payload);
    file.payload.reset();
    if (! tree.isValid())
    {
        noteStateFailure_ (latest, "payload is not a ValueTree");
        return;
    }

    if (file.schema != (std::uint32_t) StateTree::currentSchemaVersion)
        ostrel::upgradeState (tree);

    adopting.store (true);
    const bool accepted = host->adoptBrainSnapshot (tree);
    adopting.store (false);
    publishRequested.store (false);

    if (! bus.isConnected())
        return;

    if (accepted)
    {
        knownRevision = latest;
        bus.view().setLastRevision (bus.slotIndex, bus.token, latest);
        lastHostRevision = host->contentRevision();
        dirty = false;
        retryRevision = 0;
        retryCount = 0;
    }
    else
    {
        noteStateFailure_ (latest, "the host refused the snapshot");
    }
}

// Membership -------------------------------------------------------------------------------------

bool BrainSync::reclaimSlot (int kind, const juce::String& instanceName)
{
    if (! bus.isConnected() || (kind != 1 && kind != 2))
        return false;

    const BondLock lock (bus.groupId, lockTimeOutMs);
    if (! lock.held() || bus.ownsSlot())
        return false;

    BondToken token {};
    std::unique_ptr<BondMemberLock> memberLock;
    const int slot = claimWithNewToken_ (bus.view(), bus.pageFile.getParentDirectory(), bus.groupId, (std::uint8_t) kind,
                                         instanceName, token, memberLock);
    if (slot < 0)
        return false;

    bus.token = token;
    bus.slotIndex = slot;
    bus.memberLock = std::move (memberLock);
    heartbeatCount = 1;
    memberKind = (std::uint8_t) kind;
    clearObservations_();
    return true;
}
} // namespace Service
