#include "Service/Bond/BrainSync.h"

#include "Platform/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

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

BrainSync::BondLock::BondLock (const GroupId& groupId)
    : entry (entryFor (lockNameFor (groupId)))
{
    pthread_mutex_lock (&entry.mutex);
    interProcess = std::make_unique<juce::InterProcessLock> (lockNameFor (groupId));
    // A lock that cannot be had within the time-out is not an error: the work goes on.
    enteredInterProcess = interProcess->enter (interProcessTimeOutMs);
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

juce::String BrainSync::fixedFieldString (const void* field, int width)
{
    if (field == nullptr || width <= 0)
        return {};
    return BondControlPage::readText (static_cast<const std::uint8_t*> (field), (std::size_t) width);
}

void BrainSync::startPolling_()
{
    if (! isTimerRunning())
        startTimer (timerIntervalMs);
}

void BrainSync::clearObservations_()
{
    observations.fill ({});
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

    const BondLock lock (groupId);
    const auto file = folder.getChildFile (dashedTokenString (groupId) + ".bus");
    bool wroteFile = false;

    if (file.exists() && ! file.isDirectory())
    {
        if (! BondControlPage::isPageSizedRegularFile (file))
            return notAPage;
    }
    else
    {
        if (! create)
            return noSuchGroup;
        if (! BondControlPage::createZeroPageFile (file))
            return pageUnavailable;
        wroteFile = true;
    }

    auto mapping = std::make_unique<juce::MemoryMappedFile> (file, juce::MemoryMappedFile::readWrite, false);
    if (mapping->getData() == nullptr || mapping->getSize() < BondControlPage::pageSize)
    {
        mapping.reset();
        if (wroteFile)
            file.deleteFile();
        return pageUnavailable;
    }

    BondControlPage page (static_cast<std::uint8_t*> (mapping->getData()));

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

    const auto token = tokenFromUuid (juce::Uuid());
    const int slot = page.claimSlot ({ token, kind, (std::int32_t) ::getpid(), instanceName, now_() },
                                     bus.staleThresholdMs, nullptr);
    if (slot < 0)
        return noSlot;

    bus.groupId = groupId;
    bus.token = token;
    bus.slotIndex = slot;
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

void BrainSync::resetAfterJoin_()
{
    if (host != nullptr)
        lastHostRevision = host->contentRevision();
    knownRevision = 0;
    publishRequested.store (false);
}

int BrainSync::createGroup (const juce::String& groupName, int kind, const juce::String& instanceName,
                            const GroupId& groupId, [[maybe_unused]] std::uint64_t lastSeenRevision)
{
    const auto id = isZeroToken (groupId) ? tokenFromUuid (juce::Uuid()) : groupId;
    const auto pageKind = (kind >= 0 && kind <= 255) ? (std::uint8_t) kind : (std::uint8_t) 0;

    const int status = openPage_ (id, pageKind, instanceName, groupName, true);
    if (status != joined)
        return status;

    resetAfterJoin_();
    rejoinGroupId = {};
    startPolling_();
    return joined;
}

int BrainSync::joinGroup (const GroupId& groupId, int kind, const juce::String& instanceName,
                          [[maybe_unused]] std::uint64_t lastSeenRevision)
{
    if (isZeroToken (groupId))
        return noSuchGroup;

    const auto pageKind = (kind >= 0 && kind <= 255) ? (std::uint8_t) kind : (std::uint8_t) 0;
    const int status = openPage_ (groupId, pageKind, instanceName, {}, false);
    if (status != joined)
        return status;

    resetAfterJoin_();
    rejoinGroupId = {};
    startPolling_();
    return joined;
}

void BrainSync::leavePage_()
{
    if (bus.isConnected())
    {
        const BondLock lock (bus.groupId);
        auto page = bus.view();

        if (bus.ownsSlot())
            page.releaseSlot (bus.slotIndex);

        bool othersRemain = false;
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
        }
    }

    bus.mapping.reset();
    bus.groupId = {};
    bus.token = {};
    bus.slotIndex = -1;
    bus.pageFile = juce::File();
    heartbeatCount = 0;
    memberKind = 0;
    clearObservations_();
}

void BrainSync::disconnect()
{
    rejoinGroupId = {};
    leavePage_();
    if (host != nullptr)
        lastHostRevision = host->contentRevision();
    knownRevision = 0;
    publishRequested.store (false);
    stopTimer();
}

void BrainSync::scheduleRejoin (const GroupId& groupId, std::uint64_t lastSeenRevision, const juce::String& instanceName)
{
    if (isZeroToken (groupId))
        return;

    rejoinGroupId = groupId;
    rejoinRevision = lastSeenRevision;
    rejoinKind = rejoinKindAtConstruction;
    rejoinName = instanceName;
    nextRejoinAt = now_() + rejoinIntervalMs;
    startPolling_();
}

void BrainSync::releaseAtTermination()
{
    clearObservations_();

    if (bus.isConnected() && BondControlPage::isSlotIndex (bus.slotIndex))
    {
        const BondLock lock (bus.groupId);
        if (bus.ownsSlot())
            bus.view().releaseSlot (bus.slotIndex);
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
        }
        else if (heartbeat != seen.heartbeat)
        {
            seen.heartbeat = heartbeat;
            seen.lastChange = now;

            if (! seen.provedAlive)
            {
                seen.provedAlive = true;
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

    const BondLock lock (bus.groupId);

    for (int i = 0; i < BondControlPage::slotCount; ++i)
    {
        auto& seen = observations[(std::size_t) i];

        // A member that beat in the meantime, or a new member in the slot, is left alone.
        if (candidate[(std::size_t) i] && page.isOccupied (i) && page.slotToken (i) == seen.token
            && page.slotHeartbeat (i) == seen.heartbeat)
        {
            page.releaseSlot (i);
            seen = {};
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

void BrainSync::timerCallback()
{
    const auto now = now_();

    if (! bus.isConnected())
    {
        if (! isZeroToken (rejoinGroupId) && now >= nextRejoinAt)
        {
            nextRejoinAt = now + rejoinIntervalMs;
            const auto id = rejoinGroupId;

            if (joinGroup (id, rejoinKind, rejoinName, rejoinRevision) == joined && onRejoined)
                onRejoined();
        }
        return;
    }

    if (bus.ownsSlot())
        bus.view().setHeartbeat (bus.slotIndex, bus.token, ++heartbeatCount);

    observeSlots_ (now);
    cleanStaleSlots_ (now);

    // The host may leave the bond from any of its calls; each step checks again.
    if (host == nullptr)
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
} // namespace Service
