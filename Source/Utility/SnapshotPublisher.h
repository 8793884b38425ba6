#pragma once

// Lock-free hand-over of EngineSnapshot records from the message thread to the audio and MIDI
// input threads.
//
// Threads:
//  - message thread: construction, destruction, publish, publishIfDirty, takeAdoption, and the
//    direct reads of the published record (getPublishedSnapshot);
//  - any thread: markDirty, adoptPending;
//  - reading threads (audio, MIDI input): a SnapshotReadScope around each callback, pin inside it
//    and pinnedSnapshot from any accessor. Readers never lock, allocate or wait, and the writer
//    never waits for them.
//
// Six records: at most five are in use at once (three reader slots, the published and the
// pending record), so the writer always finds a free one.

#include "Sequencer/EngineSnapshot.h"
#include "Sequencer/SnapshotFill.h"

#include <atomic>
#include <thread>
#include <cstdint>
#include <memory>
#include <utility>

namespace ostrel
{
class SnapshotPublisher;

/** Which reader slot of which publisher the calling thread holds, and the record it pinned. */
struct SnapshotReaderRecord
{
    int slotIndex = -1;
    const SnapshotPublisher* engine = nullptr;
    const EngineSnapshot* snapshot = nullptr;
};

/** The calling thread's reader record while it is inside a SnapshotReadScope, else null (the
    thread then reads live values). Allocation-free and lock-free on every thread. */
SnapshotReaderRecord* currentSnapshotReader() noexcept;

class SnapshotPublisher
{
public:
    static constexpr int recordCount = 6;
    static constexpr int readerSlotCount = 3;
    static constexpr int maxPublishedReads = 17; // a first read of the published pointer and 16 re-reads

    /** Reader slot words: 0 is free, 1 claimed by a thread that holds no record, any other value
        the address of the record the claiming thread reads. */
    static constexpr std::uint64_t freeSlot = 0;
    static constexpr std::uint64_t claimedSlot = 1;

    /** Allocates the six records and marks the publisher dirty, so that the first
        publishIfDirty publishes. Message thread. */
    SnapshotPublisher();
    ~SnapshotPublisher();

    //==============================================================================
    // Message thread

    /** Takes a free record, stamps the next sequence number into its generation, lets fill write
        the rest and publishes it: at once, or deferred until the next adoption (at once after
        all when the record it was to replace was adopted during the fill). Returns false,
        re-arming the dirty flag, only if no record was free. */
    template <typename Fill>
    bool publish (bool deferred, Fill&& fill)
    {
        return publish_ (deferred ? Timing::deferred : Timing::atOnce, std::forward<Fill> (fill));
    }

    /** Fills a record from the engine's live values and publishes it. */
    bool publish (const SnapshotLiveValues& live, bool deferred, VoiceSoundFamilies* soundFamilies = nullptr);

    /** When a real-time value changed since the last publication, publishes one record: deferred
        while an older record still waits for its step boundary, which it then replaces; at once
        when that record was adopted while this one was filled. Returns whether it published. */
    bool publishIfDirty (const SnapshotLiveValues& live, VoiceSoundFamilies* soundFamilies = nullptr);

    /** True once after a pending record became the published one (or was superseded by a
        publication made at once); the caller runs the follow-ups of the switch. */
    bool takeAdoption() noexcept { return snapshotAdopted.exchange (false); }

    /** Safe to read on the message thread without pinning: the writer runs there and never
        overwrites the published record. */
    const EngineSnapshot* getPublishedSnapshot() const noexcept { return publishedSnapshot.load(); }
    const EngineSnapshot* getPendingSnapshot() const noexcept { return pendingSnapshot.load(); }

    /** Forgets the record that waits for a step boundary without publishing anything in its
        place: the values it holds belong to a state that was replaced. */
    void dropPending() noexcept { pendingSnapshot.store (nullptr); }
    std::uint64_t getSequence() const noexcept { return snapshotSequence; }

    //==============================================================================
    // Any thread

    void markDirty() noexcept { snapshotDirty.store (true); }
    bool isDirty() const noexcept { return snapshotDirty.load(); }

    /** Makes a record that waits for a step boundary the published one. The audio thread calls it
        at a step boundary with repin = true, so that it reads the adopted record from then on;
        the message thread calls it while the transport stands still. Returns whether a record
        was waiting. */
    bool adoptPending (bool repin) noexcept;

    //==============================================================================
    // Reading threads

    /** Pins the published record for the calling thread, which must be inside a
        SnapshotReadScope of this publisher; claims a reader slot first when the thread holds none
        of this publisher. Leaves the thread's record pointing at null when it must read live
        values: before the first publication, with all slots taken, or when the published pointer
        kept changing. */
    void pin() noexcept;

    /** The record the calling thread has pinned from this publisher, or null: read live values. */
    const EngineSnapshot* pinnedSnapshot() const noexcept;

    //==============================================================================
    // Inspection
    const EngineSnapshot& recordAt (int index) const noexcept { return snapshots[(size_t) index]; }
    std::uint64_t readerSlotValue (int slot) const noexcept { return readerSlots[(size_t) slot].load(); }
    int getNextSnapshotIndex() const noexcept { return nextSnapshotIndex; }

private:
    friend class SnapshotReadScope;

    /** Held by the writer while it chooses and commits a record, and by an adoption while it
        moves the pending record to published, so that a record in the middle of an adoption is
        never taken for a free one. The audio thread only ever tries it, and adopts at the next
        boundary when the writer holds it; the writer holds it for a few instructions. */
    std::atomic<bool> exchanging { false };

    struct WriterGuard
    {
        explicit WriterGuard (SnapshotPublisher& p) noexcept : publisher (p)
        {
            while (publisher.exchanging.exchange (true))
                std::this_thread::yield();
        }
        ~WriterGuard() { publisher.exchanging.store (false); }
        SnapshotPublisher& publisher;
    };

    /** When a record is published: at once; deferred until the next adoption; or deferred only
        while an older record waits for its step boundary, which it then replaces. */
    enum class Timing
    {
        atOnce,
        deferred,
        behindWaiting
    };

    template <typename Fill>
    bool publish_ (Timing timing, Fill&& fill)
    {
        EngineSnapshot* record = nullptr;
        EngineSnapshot* waiting = nullptr;
        {
            const WriterGuard guard (*this);
            record = chooseFreeRecord_ (waiting);
        }
        if (record == nullptr)
            return false;

        // Nobody else can see the chosen record until it is committed.
        fill (*record);

        const bool deferred = timing == Timing::deferred || (timing == Timing::behindWaiting && waiting != nullptr);
        const WriterGuard guard (*this);
        commit_ (*record, deferred, waiting);
        return true;
    }

    /** Also gives the pending record it saw, the one a deferred commit expects to replace. */
    EngineSnapshot* chooseFreeRecord_ (EngineSnapshot*& waiting) noexcept;
    void commit_ (EngineSnapshot& record, bool deferred, EngineSnapshot* waiting) noexcept;
    void publishNow_ (EngineSnapshot* record) noexcept;
    void releaseSlot_ (int slotIndex) noexcept { readerSlots[(size_t) slotIndex].store (freeSlot); }

    std::unique_ptr<EngineSnapshot[]> snapshots;
    std::atomic<EngineSnapshot*> publishedSnapshot { nullptr };
    std::atomic<EngineSnapshot*> pendingSnapshot { nullptr };
    std::array<std::atomic<std::uint64_t>, readerSlotCount> readerSlots {};
    int nextSnapshotIndex = 0;
    std::uint64_t snapshotSequence = 0;
    std::atomic<bool> snapshotDirty { true };
    std::atomic<bool> snapshotAdopted { false };

    JUCE_DECLARE_NON_COPYABLE (SnapshotPublisher)
};

/** Brackets one reading callback (an audio block, a MIDI input message): saves the thread's
    reader record, starts from an empty one and pins; on every exit releases the slot it claimed
    and restores the saved record, so one engine's callback may run inside another's on the same
    thread. */
class SnapshotReadScope
{
public:
    explicit SnapshotReadScope (SnapshotPublisher& publisher) noexcept;
    ~SnapshotReadScope();

    /** The record pinned when the scope began; after adoptPending (true) ask the publisher. */
    const EngineSnapshot* snapshot() const noexcept { return pinned; }

private:
    SnapshotPublisher& publisher;
    int entryIndex = -1;
    SnapshotReaderRecord saved;
    const EngineSnapshot* pinned = nullptr;

    JUCE_DECLARE_NON_COPYABLE (SnapshotReadScope)
};
} // namespace ostrel
