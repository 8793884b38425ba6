#pragma once

// The bond sync service: connects one instance to one bond through the bond's control page,
// claims and beats a member slot, watches the other members' heartbeats, frees the slots of
// members that died, and rejoins a bond by itself after a restart.
//
// Threads: everything runs on the message thread (its timer included), except readTransport,
// isConnected, markLocalChange and isAdopting, which any thread may call without blocking (the
// audio thread reads the bond's transport; the parameter listener raises the local-change flag).

#include "Service/Bond/BondControlPage.h"
#include "Service/Bond/BondMemberLock.h"
#include "Service/Bond/BondPageMapping.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Service
{
class BrainSync : private juce::Timer
{
public:
    using GroupId = BondToken;
    using Transport = BondTransportRecord;
    /** Wall-clock milliseconds since the Unix epoch. */
    using Clock = std::function<std::int64_t()>;

    static constexpr int defaultStaleThresholdMs = 10'000;
    static constexpr int rejoinIntervalMs = 2'000;
    static constexpr int timerIntervalMs = 16;
    static constexpr int reviewIntervalTicks = 30;
    static constexpr std::uint8_t rejoinKindAtConstruction = 2;

    static constexpr int publishIntervalMs = 100;
    static constexpr int failuresBeforeGivingUp = 10;

    /** Statuses of start and join. */
    enum Status
    {
        joined = 0,
        alreadyConnected = 1,
        groupsFolderUnavailable = 2,
        pageUnavailable = 3,
        notAPage = 4,
        otherLayoutVersion = 5,
        noSuchGroup = 6,
        noSlot = 7 // kind 0, or the bond is full
    };

    /** The connection to a bond. Connected means the page pointer is not null. */
    struct Bus
    {
        GroupId groupId {};
        BondToken token {};
        int slotIndex = -1;
        int staleThresholdMs = defaultStaleThresholdMs;
        std::unique_ptr<BondPageMapping> mapping;
        juce::File pageFile;
        /** Held while this member owns a slot: what proves it alive to the others. */
        std::unique_ptr<BondMemberLock> memberLock;
        /** Read by the audio thread; cleared before the mapping goes. */
        std::atomic<std::uint8_t*> page { nullptr };

        BondControlPage view() const noexcept { return BondControlPage (page.load (std::memory_order_acquire)); }
        bool isConnected() const noexcept { return page.load (std::memory_order_acquire) != nullptr; }
        /** This member still owns its slot (occupied and carrying its token). */
        bool ownsSlot() const noexcept { return view().ownsSlot (slotIndex, token); }
    };

    /** The engine side of the bond. */
    class Host
    {
    public:
        virtual ~Host() = default;
        /** The engine's tree change counter. */
        virtual std::uint64_t contentRevision() = 0;
        /** The tree to publish to the bond; invalid when there is none. */
        virtual juce::ValueTree captureSnapshot() = 0;
        /** Takes a peer's snapshot into the engine; false when refused. */
        virtual bool adoptBrainSnapshot (const juce::ValueTree& snapshot) = 0;
        /** Every tick: write or follow the shared transport. */
        virtual void exchangeTransport (Bus& bus) = 0;
        /** Every tick: write or follow transpose, root key and activity. */
        virtual void exchangeKeys (Bus& bus) = 0;
        /** For each new transport request of the page (codes 1, 2 and 3). */
        virtual bool driveHostTransport (int requestCode) = 0;
        /** Every 30 ticks. */
        virtual void reviewMembership() = 0;
    };

    /** One occupied slot as the member list reports it. */
    struct Member
    {
        int slot = -1;
        BondToken token {};
        std::uint8_t kind = 0;
        std::uint8_t role = 0;
        std::uint64_t emitMask = 0;
        bool follows = false;
        std::int32_t pid = 0;
        std::uint64_t heartbeat = 0;
        std::int64_t joinTime = 0;
        std::uint64_t lastRevision = 0;
        juce::String instanceName;
        bool director = false;
        juce::String trackName;
        std::int64_t claim = 0;
        bool stale = false;
        bool alive = false;
        bool silent = false;
        bool self = false;
    };

    /** One bond found in the groups folder. */
    struct GroupInfo
    {
        GroupId groupId {};
        juce::String name;
        int layoutVersion = 0;
        /** The page has the layout this build speaks. */
        bool joinable = false;
        int memberCount = 0;
        /** The non-empty instance names of the occupied slots, in slot order. */
        juce::StringArray memberNames;
    };

    /** The bond lock: a process-wide recursive mutex per bond, then an inter-process lock of the
        bond's name for up to 2,000 ms. Structural changes of the page (claims, releases, page
        creation and deletion, the choice of a revision) go ahead only when held() is true: a
        time-out means another process is inside, and changing the page then could hand one slot
        or one revision to two members. */
    class BondLock
    {
    public:
        explicit BondLock (const GroupId& groupId, int timeOutMs = interProcessTimeOutMs);
        bool held() const noexcept { return enteredInterProcess; }
        ~BondLock();
        BondLock (const BondLock&) = delete;
        BondLock& operator= (const BondLock&) = delete;

        static constexpr int interProcessTimeOutMs = 2'000;

    private:
        struct Entry;
        static Entry& entryFor (const juce::String& name);
        Entry& entry;
        std::unique_ptr<juce::InterProcessLock> interProcess;
        bool enteredInterProcess = false;
    };

    /** host may be null; clock defaults to the wall clock. */
    explicit BrainSync (Host* host, Clock clock = {});
    ~BrainSync() override;

    BrainSync (const BrainSync&) = delete;
    BrainSync& operator= (const BrainSync&) = delete;

    /** Run after the timer rejoined a bond by itself. */
    std::function<void()> onRejoined;
    /** Run after the timer left a bond whose page another process cut short or overwrote. */
    std::function<void()> onPageLost;

    /** Creates the control page of a bond under groupId (a new random version-4 id when it is all
        zero), joins it with the kind (1 transport from outside, 2 free-running standalone), and
        publishes this instance's state with revision as the floor of its number. */
    int start (const juce::String& groupName, int kind, const juce::String& instanceName,
               const GroupId& groupId, std::uint64_t revision);
    /** Joins an existing bond; publishes this instance's state when the bond's newest revision is
        below lastSeenRevision, else adopts the bond's newest state. */
    int join (const GroupId& groupId, int kind, const juce::String& instanceName,
              std::uint64_t lastSeenRevision);
    /** Leaves the bond; the last member to leave deletes the bond's files. */
    void disconnect();

    /** Retry joinGroup (kind 2) from the timer every 2,000 ms, the first time 2,000 ms from now,
        while not connected; runs onRejoined when a retry succeeds. Starts the timer. */
    void scheduleRejoin (const GroupId& groupId, std::uint64_t lastSeenRevision, const juce::String& instanceName,
                         int kind = rejoinKindAtConstruction);
    bool isRejoinPending() const noexcept { return ! isZeroToken (rejoinGroupId); }

    /** For an application that quits: frees this member's slot when it still owns it, without
        unmapping the page. */
    void releaseAtTermination();

    /** The page is mapped. Any thread. */
    bool isConnected() const noexcept { return bus.isConnected(); }
    Bus& connection() noexcept { return bus; }
    const Bus& connection() const noexcept { return bus; }

    /** The transport record; not valid while not connected or while it is being written. Any
        thread, the audio thread included: never blocks, never allocates. */
    Transport readTransport() const noexcept;

    /** The Director's input note counts as it last published them (first accepted, second on
        channels it does not listen to); not valid while not connected or while being written.
        Message thread: the page is unmapped only there. */
    BondPairRecord directorInputCounts() const noexcept
    {
        return bus.isConnected() ? bus.view().readActivity() : BondPairRecord {};
    }

    /** The occupied slots in slot order; empty while not connected. */
    std::vector<Member> members() const;
    /** Moves whenever another member is first seen in a slot, proves alive or leaves it: what
        reads the lead from the member list reads it again when this moves. */
    std::uint64_t livenessChanges() const noexcept { return livenessChangeCount; }

    /** Gives the bond another name (the page keeps its first 32 bytes), under the bond lock.
        While another process holds the lock past the time-out the name waits, and the timer
        stores it as soon as the lock comes free; a later name replaces a waiting one, leaving
        the bond drops it. True when the name was stored at once. */
    bool rename (const juce::String& groupName);
    /** The name that waits for the bond lock; empty when none does. */
    const juce::String& renamePending() const noexcept { return pendingGroupName; }

    /** When this member owns its slot: posts a transport request (1 start, 2 stop, 3 stop). */
    void requestTransport (int code);

    /** The local-change flag: the engine's parameter listener raises it (any thread). */
    void markLocalChange() noexcept { publishRequested.store (true, std::memory_order_release); }
    bool hasLocalChange() const noexcept { return publishRequested.load (std::memory_order_acquire); }
    /** True while a shared state is being handed to the host. Any thread. */
    bool isAdopting() const noexcept { return adopting.load (std::memory_order_acquire); }

    /** Newest revision this member published or adopted; 0 after every join. */
    std::uint64_t lastKnownRevision() const noexcept { return knownRevision; }
    /** The revision of this member's last successful publication; 0 when none since joining. */
    std::uint64_t lastPublishedRevision() const noexcept { return publishedRevision; }
    /** The engine state changed and is not yet published. */
    bool isDirty() const noexcept { return dirty; }
    std::uint64_t givenUpRevisionNumber() const noexcept { return givenUpRevision; }

    /** A change the host made on the bond's behalf (a key taken from the lead) moved its content
        revision from before to after: when nothing else was waiting to be published, the new
        revision counts as in step, so the echo is not published back as a whole snapshot. */
    void absorbHostRevision (std::uint64_t before, std::uint64_t after) noexcept;

    /** Under the bond lock, and only while this member no longer owns its slot: a new token and a
        new slot with the kind and name (heartbeat from 1). True on success. */
    bool reclaimSlot (int kind, const juce::String& instanceName);

    /** Tests and tools: the inter-process lock's time-out, and what a claim on a full bond does
        for its pause (sleeping by default). */
    void setLockTimeOut (int milliseconds) noexcept { lockTimeOutMs = milliseconds; }
    void setClaimPause (std::function<void (int)> pause) { claimPause = std::move (pause); }
    bool isPolling() const noexcept { return isTimerRunning(); }

    /** The bonds whose pages lie in the groups folder, in path order. With observeMs 0 a bond's
        member count is its occupied slots; otherwise this waits observeMs (at most
        maxObserveMs) on the calling thread, reads every page again and counts the slots
        occupied in both reads whose heartbeat moved. Pages are read with plain file reads, so a
        file that another process cuts short or replaces is only skipped; anything that is not a
        regular file of exactly one page with the page's magic is left out, and at most
        maxListedPages pages (the first whole ones in path order) are listed. */
    static std::vector<GroupInfo> listGroups (int observeMs);
    static constexpr int maxObserveMs = 2'000;
    static constexpr int maxListedPages = 256;
    /** Folder entries looked at before the listing stops looking: a folder flooded with files
        costs a bounded time. */
    static constexpr int maxScannedEntries = 65'536;

    /** The groups folder: $OSTREL_BRAIN_GROUPS_DIR when it is an absolute path (or starts with
        "~"), else the data folder's Lumtak/Ostrel/Groups. */
    static juce::File groupsFolder();
    /** The page file of a bond: its id as a dashed hex string plus ".bus". */
    static juce::File pageFileFor (const GroupId& groupId);
    /** The state file of a revision: groupId + ".state." + the revision in decimal. */
    static juce::File stateFileFor (const GroupId& groupId, std::uint64_t revision);
    /** A text field of the page: the bytes up to the first zero or the width. */
    static juce::String fixedFieldString (const void* field, int width);

    /** The 60 Hz tick; public so that tests can drive it by hand. */
    void timerCallback() override;

private:
    struct Observation
    {
        BondToken token {};
        std::uint64_t heartbeat = 0;
        std::int64_t lastChange = 0;
        bool valid = false;
        bool provedAlive = false;
        std::int64_t firstSeen = 0;
    };

    /** Claims a slot under a new token whose member lock is held first; -1 when the bond is
        full, memberLockUnavailable when the lock cannot be made. Under the bond lock. */
    static constexpr int memberLockUnavailable = -2;
    int claimWithNewToken_ (BondControlPage page, const juce::File& folder, const GroupId& groupId, std::uint8_t kind,
                            const juce::String& instanceName, BondToken& token, std::unique_ptr<BondMemberLock>& lock);
    int openPage_ (const GroupId& groupId, std::uint8_t kind, const juce::String& instanceName,
                   const juce::String& groupName, bool create);
    void unmap_();
    void leavePage_();
    /** Drops the member lock and the mapping and clears the connection's fields. */
    void forgetConnection_();
    /** The page is damaged, or no longer holds this bond's header. */
    bool pageWasLost_() const noexcept;
    void abandonPage_();
    void clearObservations_();
    void observeSlots_ (std::int64_t now);
    void cleanStaleSlots_ (std::int64_t now);
    void actOnRequests_();
    /** Stores the waiting name when the bond lock is taken within timeOutMs. */
    void storePendingName_ (int timeOutMs);
    bool publishState_ (std::uint64_t floorRevision);
    void adoptLatestState_();
    void noteStateFailure_ (std::uint64_t revision, const juce::String& reason);
    void pruneStateFiles_ (std::uint64_t revision);
    /** Change detection: a new content revision, or a raised local-change flag, makes the state
        dirty. */
    void detectLocalChanges_();
    void resetStateCounters_();
    void startPolling_();
    std::int64_t now_() const;

    Host* host = nullptr;
    Clock clock;
    Bus bus;
    mutable std::atomic<int> transportReaders { 0 };
    std::array<Observation, BondControlPage::slotCount> observations {};
    std::uint64_t heartbeatCount = 0;
    std::uint64_t livenessChangeCount = 0;
    std::uint8_t memberKind = 0;
    GroupId rejoinGroupId {};
    std::uint64_t rejoinRevision = 0;
    std::uint8_t rejoinKind = rejoinKindAtConstruction;
    juce::String rejoinName;
    std::int64_t nextRejoinAt = 0;
    std::uint64_t lastHostRevision = 0;
    std::uint64_t knownRevision = 0;
    std::uint64_t lastRequestCount = 0;
    int reviewCountdown = 0;
    std::int64_t lastPublishAttempt = 0;
    std::uint64_t publishedRevision = 0;
    bool dirty = false;
    std::uint64_t retryRevision = 0;
    int retryCount = 0;
    std::uint64_t givenUpRevision = 0;
    int lockTimeOutMs = BondLock::interProcessTimeOutMs;
    juce::String pendingGroupName;
    std::function<void (int)> claimPause;
    std::atomic<bool> publishRequested { false };
    std::atomic<bool> adopting { false };
};
} // namespace Service
