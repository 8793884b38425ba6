#include "Utility/SnapshotPublisher.h"

#include <algorithm>
#include <array>

namespace ostrel
{
namespace
{
//==============================================================================
// The per-thread reader records live in one fixed table keyed by thread, not in thread_local
// storage: inside a plug-in loaded with dlopen, the first touch of a thread_local on a thread
// may allocate that thread's block of the library's TLS, and the audio thread must never
// allocate. An entry belongs to a thread only while it is inside a read scope, so the table
// needs as many entries as threads read at the same moment; a thread that finds none free reads
// live values for that callback.

constexpr int readerTableSize = 64;
constexpr std::uintptr_t noThread = 0;

struct alignas (64) ReaderEntry
{
    std::atomic<std::uintptr_t> owner { noThread };
    int depth = 0; // nested scopes of the owning thread
    SnapshotReaderRecord record;
};

constinit std::array<ReaderEntry, readerTableSize> readerTable {};
constinit std::atomic<int> occupiedEntries { 0 };

std::uintptr_t currentThreadKey() noexcept
{
    return reinterpret_cast<std::uintptr_t> (juce::Thread::getCurrentThreadId());
}

int homeIndexOf (std::uintptr_t key) noexcept
{
    // Thread handles are aligned addresses: mix the bits before taking the top six.
    return (int) (((std::uint64_t) key * 0x9E3779B97F4A7C15ull) >> 58);
}

int findEntry (std::uintptr_t key) noexcept
{
    // Only the owning thread writes its own key, so a relaxed load suffices to recognise it.
    if (occupiedEntries.load (std::memory_order_relaxed) == 0)
        return -1;

    const auto home = homeIndexOf (key);
    for (int i = 0; i < readerTableSize; ++i)
    {
        const auto index = (home + i) % readerTableSize;
        if (readerTable[(size_t) index].owner.load (std::memory_order_relaxed) == key)
            return index;
    }
    return -1;
}

int acquireEntry() noexcept
{
    const auto key = currentThreadKey();
    if (const auto index = findEntry (key); index >= 0)
    {
        ++readerTable[(size_t) index].depth;
        return index;
    }

    const auto home = homeIndexOf (key);
    for (int i = 0; i < readerTableSize; ++i)
    {
        const auto index = (home + i) % readerTableSize;
        auto& entry = readerTable[(size_t) index];
        auto expected = noThread;
        if (entry.owner.load (std::memory_order_relaxed) == noThread
            && entry.owner.compare_exchange_strong (expected, key, std::memory_order_acq_rel))
        {
            occupiedEntries.fetch_add (1, std::memory_order_relaxed);
            entry.depth = 1;
            entry.record = {};
            return index;
        }
    }
    return -1;
}

void releaseEntry (int index) noexcept
{
    auto& entry = readerTable[(size_t) index];
    if (--entry.depth > 0)
        return;

    entry.record = {};
    occupiedEntries.fetch_sub (1, std::memory_order_relaxed);
    entry.owner.store (noThread, std::memory_order_release);
}

std::uint64_t slotWordFor (const EngineSnapshot* record) noexcept
{
    // A null published pointer must not read as a free slot: the thread still holds it.
    return record != nullptr ? (std::uint64_t) reinterpret_cast<std::uintptr_t> (record)
                             : SnapshotPublisher::claimedSlot;
}

const EngineSnapshot* recordInSlotWord (std::uint64_t word) noexcept
{
    return word > SnapshotPublisher::claimedSlot ? reinterpret_cast<const EngineSnapshot*> ((std::uintptr_t) word)
                                                 : nullptr;
}
} // namespace

SnapshotReaderRecord* currentSnapshotReader() noexcept
{
    const auto index = findEntry (currentThreadKey());
    return index >= 0 ? &readerTable[(size_t) index].record : nullptr;
}

//==============================================================================
SnapshotPublisher::SnapshotPublisher()
    : snapshots (std::make_unique<EngineSnapshot[]> ((size_t) recordCount))
{
}

SnapshotPublisher::~SnapshotPublisher() = default;

EngineSnapshot* SnapshotPublisher::chooseFreeRecord_ (EngineSnapshot*& waiting) noexcept
{
    waiting = nullptr;
    if (snapshots == nullptr)
        return nullptr;

    // One read of every pointer that may be in use. Records can only leave use meanwhile: the
    // published and pending pointers change only here or by adopting the pending record, and a
    // reader pins nothing but the published record.
    std::array<const EngineSnapshot*, readerSlotCount + 2> inUse {};
    for (int slot = 0; slot < readerSlotCount; ++slot)
        inUse[(size_t) slot] = recordInSlotWord (readerSlots[(size_t) slot].load());
    waiting = pendingSnapshot.load();
    inUse[readerSlotCount] = waiting;
    inUse[readerSlotCount + 1] = publishedSnapshot.load();

    for (int attempt = 0; attempt < recordCount; ++attempt)
    {
        const auto index = (nextSnapshotIndex + attempt) % recordCount;
        auto* candidate = &snapshots[(size_t) index];
        if (std::find (inUse.begin(), inUse.end(), candidate) != inUse.end())
            continue;

        nextSnapshotIndex = (index + 1) % recordCount;
        candidate->generation = ++snapshotSequence;
        return candidate;
    }

    // Cannot happen with five records in use at most; try again at the next tick.
    nextSnapshotIndex = (nextSnapshotIndex + 1) % recordCount;
    snapshotDirty.store (true);
    return nullptr;
}

void SnapshotPublisher::publishNow_ (EngineSnapshot* record) noexcept
{
    // A publication made at once carries newer values than a record still waiting for its step
    // boundary; adopting that one later would play older values again. It is dropped, and the
    // follow-ups of its switch run as for an adoption.
    if (pendingSnapshot.exchange (nullptr) != nullptr)
        snapshotAdopted.store (true);

    publishedSnapshot.store (record);
}

void SnapshotPublisher::commit_ (EngineSnapshot& record, bool deferred, EngineSnapshot* waiting) noexcept
{
    if (! deferred)
    {
        publishNow_ (&record);
        return;
    }

    // Only this thread makes the pending pointer non-null, so one that was empty when the record
    // was chosen is empty still.
    if (waiting == nullptr)
    {
        pendingSnapshot.store (&record);
        return;
    }

    // A newer record replaces one still waiting; the older one is free again from the next choice.
    // The audio thread may have adopted the waiting record while this one was filled: its step
    // boundary has passed then, and this record, newer still, is published at once rather than
    // wait a whole pass for the next one. The adoption has already announced the switch.
    auto expected = waiting;
    if (! pendingSnapshot.compare_exchange_strong (expected, &record))
        publishedSnapshot.store (&record);
}

bool SnapshotPublisher::publish (const SnapshotLiveValues& live, bool deferred, VoiceSoundFamilies* soundFamilies)
{
    return publish (deferred, [&] (EngineSnapshot& record) { fillEngineSnapshot (record, live, soundFamilies); });
}

bool SnapshotPublisher::publishIfDirty (const SnapshotLiveValues& live, VoiceSoundFamilies* soundFamilies)
{
    if (! snapshotDirty.exchange (false))
        return false;

    // Whether a record waits is judged from the same read that the commit expects to replace,
    // taken when the record is chosen.
    return publish_ (Timing::behindWaiting,
                     [&] (EngineSnapshot& record) { fillEngineSnapshot (record, live, soundFamilies); });
}

bool SnapshotPublisher::adoptPending (bool repin) noexcept
{
    // Never waits: while the writer chooses or commits a record, the adoption waits for the next
    // boundary instead.
    bool busy = false;
    if (! exchanging.compare_exchange_strong (busy, true))
        return false;

    auto* adopted = pendingSnapshot.exchange (nullptr);
    if (adopted != nullptr)
        publishedSnapshot.store (adopted);

    exchanging.store (false);

    if (adopted == nullptr)
        return false;

    snapshotAdopted.store (true);

    if (repin)
        if (auto* reader = currentSnapshotReader(); reader != nullptr && reader->engine == this && reader->slotIndex >= 0)
            pin();

    return true;
}

//==============================================================================
void SnapshotPublisher::pin() noexcept
{
    auto* reader = currentSnapshotReader();
    if (reader == nullptr)
        return;

    if (reader->slotIndex < 0 || reader->engine != this)
    {
        reader->slotIndex = -1;
        reader->engine = nullptr;

        for (int slot = 0; slot < readerSlotCount; ++slot)
        {
            auto expected = freeSlot;
            if (readerSlots[(size_t) slot].compare_exchange_strong (expected, claimedSlot))
            {
                reader->slotIndex = slot;
                reader->engine = this;
                break;
            }
        }

        if (reader->slotIndex < 0)
        {
            reader->snapshot = nullptr;
            return;
        }
    }

    // Announce the record in the slot before confirming that it is still published: the writer
    // reads the slots after it stopped publishing a record, so from then on it sees the
    // announcement and leaves the record alone. Both sides use sequentially consistent
    // operations, which is what orders this store before the confirming load.
    auto& slot = readerSlots[(size_t) reader->slotIndex];
    auto* announced = publishedSnapshot.load();
    slot.store (slotWordFor (announced));

    for (int read = 1; read < maxPublishedReads; ++read)
    {
        auto* current = publishedSnapshot.load();
        if (current == announced)
        {
            reader->snapshot = current;
            return;
        }

        announced = current;
        slot.store (slotWordFor (announced));
    }

    slot.store (claimedSlot);
    reader->snapshot = nullptr;
}

const EngineSnapshot* SnapshotPublisher::pinnedSnapshot() const noexcept
{
    const auto* reader = currentSnapshotReader();
    return reader != nullptr && reader->engine == this ? reader->snapshot : nullptr;
}

//==============================================================================
SnapshotReadScope::SnapshotReadScope (SnapshotPublisher& publisherToRead) noexcept
    : publisher (publisherToRead), entryIndex (acquireEntry())
{
    if (entryIndex < 0)
        return; // more threads read at once than the table holds: this one reads live values

    auto& record = readerTable[(size_t) entryIndex].record;
    saved = record;
    record = {};
    publisher.pin();
    pinned = record.snapshot;
}

SnapshotReadScope::~SnapshotReadScope()
{
    if (entryIndex < 0)
        return;

    auto& record = readerTable[(size_t) entryIndex].record;
    record.snapshot = nullptr;
    if (record.engine == &publisher && record.slotIndex >= 0 && record.slotIndex < SnapshotPublisher::readerSlotCount)
        publisher.releaseSlot_ (record.slotIndex);

    record = saved;
    releaseEntry (entryIndex);
}
} // namespace ostrel
