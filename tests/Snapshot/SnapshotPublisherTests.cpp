#include "FakeLiveValues.h"
#include "Utility/SnapshotPublisher.h"

#include <gtest/gtest.h>

#include <semaphore>
#include <thread>

using namespace ostrel;

namespace
{
std::uint64_t wordOf (const EngineSnapshot& record) { return (std::uint64_t) reinterpret_cast<std::uintptr_t> (&record); }

bool publishEmpty (SnapshotPublisher& publisher, bool deferred)
{
    return publisher.publish (deferred, [] (EngineSnapshot&) {});
}

/** A reading thread that pins inside a read scope and holds its record until finished. */
class HeldReader
{
public:
    explicit HeldReader (SnapshotPublisher& publisher)
        : thread ([this, &publisher]
                  {
                      SnapshotReadScope scope (publisher);
                      pinned = scope.snapshot();
                      generationAtPin = pinned != nullptr ? pinned->generation : 0;
                      slotIndex = currentSnapshotReader()->slotIndex;
                      pinnedReady.release();
                      mayFinish.acquire();
                      generationAtEnd = pinned != nullptr ? pinned->generation : 0;
                  })
    {
        pinnedReady.acquire();
    }

    ~HeldReader() { finish(); }

    void finish()
    {
        if (thread.joinable())
        {
            mayFinish.release();
            thread.join();
        }
    }

    const EngineSnapshot* pinned = nullptr;
    std::uint64_t generationAtPin = 0, generationAtEnd = 0;
    int slotIndex = -2;

private:
    std::binary_semaphore pinnedReady { 0 }, mayFinish { 0 };
    std::thread thread; // last: starts once the semaphores exist
};
} // namespace

TEST (SnapshotPublisher, ReadersRunOnLiveValuesBeforeTheFirstPublication)
{
    SnapshotPublisher publisher;
    EXPECT_TRUE (publisher.isDirty());
    EXPECT_EQ (publisher.getPublishedSnapshot(), nullptr);

    {
        SnapshotReadScope scope (publisher);
        EXPECT_EQ (scope.snapshot(), nullptr);
        EXPECT_EQ (publisher.pinnedSnapshot(), nullptr);
        // The slot stays claimed though no record is published: zero would let another thread
        // take it while this one still releases it at the end.
        EXPECT_EQ (publisher.readerSlotValue (0), SnapshotPublisher::claimedSlot);
    }
    EXPECT_EQ (publisher.readerSlotValue (0), SnapshotPublisher::freeSlot);
    EXPECT_EQ (currentSnapshotReader(), nullptr);
}

TEST (SnapshotPublisher, PublishesOnceForEachTickThatFollowsAChange)
{
    snapshottests::FakeLiveValues live;
    live.settings.trigSeed = 5;
    SnapshotPublisher publisher;

    ASSERT_TRUE (publisher.publishIfDirty (live));
    const auto* first = publisher.getPublishedSnapshot();
    ASSERT_EQ (first, &publisher.recordAt (0));
    EXPECT_EQ (first->generation, 1u);
    EXPECT_EQ (first->trigSeed, 5);

    EXPECT_FALSE (publisher.publishIfDirty (live));
    EXPECT_EQ (publisher.getPublishedSnapshot(), first);

    live.settings.trigSeed = 6;
    publisher.markDirty();
    publisher.markDirty();
    ASSERT_TRUE (publisher.publishIfDirty (live));
    EXPECT_FALSE (publisher.publishIfDirty (live));

    const auto* second = publisher.getPublishedSnapshot();
    ASSERT_EQ (second, &publisher.recordAt (1));
    EXPECT_EQ (second->generation, first->generation + 1);
    EXPECT_EQ (second->trigSeed, 6);
    EXPECT_EQ (first->trigSeed, 5); // the earlier record was not written over
    EXPECT_EQ (publisher.getSequence(), 2u);
}

TEST (SnapshotPublisher, WriterSkipsEveryRecordInUseAndNeverTouchesAPinnedOne)
{
    SnapshotPublisher publisher;
    for (int i = 0; i < SnapshotPublisher::recordCount; ++i)
        ASSERT_TRUE (publishEmpty (publisher, false)); // records 0 to 5, the next candidate is 0 again

    ASSERT_TRUE (publishEmpty (publisher, false)); // record 0, generation 7
    HeldReader first (publisher);
    ASSERT_TRUE (publishEmpty (publisher, false)); // record 1, generation 8
    HeldReader second (publisher);
    ASSERT_TRUE (publishEmpty (publisher, false)); // record 2, generation 9
    HeldReader third (publisher);

    EXPECT_EQ (first.pinned, &publisher.recordAt (0));
    EXPECT_EQ (second.pinned, &publisher.recordAt (1));
    EXPECT_EQ (third.pinned, &publisher.recordAt (2));
    EXPECT_EQ (first.slotIndex, 0);
    EXPECT_EQ (second.slotIndex, 1);
    EXPECT_EQ (third.slotIndex, 2);

    ASSERT_TRUE (publishEmpty (publisher, false)); // record 3, published
    ASSERT_TRUE (publishEmpty (publisher, true));  // record 4, pending
    ASSERT_TRUE (publishEmpty (publisher, true));  // record 5 replaces record 4
    EXPECT_EQ (publisher.getPendingSnapshot(), &publisher.recordAt (5));

    // Five records in use (three slots, published 3, pending 5) and the next candidate is 0:
    // the writer passes over 0, 1, 2 and 3 and takes 4, the one the replacement freed.
    ASSERT_TRUE (publishEmpty (publisher, true));
    EXPECT_EQ (publisher.getPendingSnapshot(), &publisher.recordAt (4));
    EXPECT_EQ (publisher.getPendingSnapshot()->generation, 13u);
    EXPECT_EQ (publisher.getPublishedSnapshot(), &publisher.recordAt (3));
    EXPECT_EQ (publisher.getNextSnapshotIndex(), 5);
    EXPECT_EQ (publisher.readerSlotValue (0), wordOf (publisher.recordAt (0)));
    EXPECT_EQ (publisher.readerSlotValue (1), wordOf (publisher.recordAt (1)));
    EXPECT_EQ (publisher.readerSlotValue (2), wordOf (publisher.recordAt (2)));

    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE (publishEmpty (publisher, true)); // alternates between records 5 and 4

    first.finish();
    second.finish();
    third.finish();
    EXPECT_EQ (first.generationAtPin, 7u);
    EXPECT_EQ (second.generationAtPin, 8u);
    EXPECT_EQ (third.generationAtPin, 9u);
    EXPECT_EQ (first.generationAtEnd, 7u);
    EXPECT_EQ (second.generationAtEnd, 8u);
    EXPECT_EQ (third.generationAtEnd, 9u);
    for (int slot = 0; slot < SnapshotPublisher::readerSlotCount; ++slot)
        EXPECT_EQ (publisher.readerSlotValue (slot), SnapshotPublisher::freeSlot);
}

TEST (SnapshotPublisher, DeferredPublicationReachesReadersOnlyWhenAdopted)
{
    snapshottests::FakeLiveValues live;
    SnapshotPublisher publisher;
    ASSERT_TRUE (publishEmpty (publisher, false)); // record 0, generation 1
    ASSERT_TRUE (publishEmpty (publisher, true));  // record 1, generation 2, waits

    {
        HeldReader reader (publisher);
        EXPECT_EQ (reader.generationAtPin, 1u);
    }

    // A change while a record waits replaces the waiting one, which is never published.
    publisher.markDirty();
    ASSERT_TRUE (publisher.publishIfDirty (live)); // record 2, generation 3
    EXPECT_EQ (publisher.getPublishedSnapshot(), &publisher.recordAt (0));
    EXPECT_EQ (publisher.getPendingSnapshot(), &publisher.recordAt (2));
    EXPECT_FALSE (publisher.takeAdoption());

    ASSERT_TRUE (publisher.adoptPending (false));
    EXPECT_EQ (publisher.getPublishedSnapshot(), &publisher.recordAt (2));
    EXPECT_EQ (publisher.getPendingSnapshot(), nullptr);
    EXPECT_TRUE (publisher.takeAdoption());
    EXPECT_FALSE (publisher.takeAdoption());
    EXPECT_FALSE (publisher.adoptPending (false));

    HeldReader reader (publisher);
    EXPECT_EQ (reader.generationAtPin, 3u);
}

TEST (SnapshotPublisher, PublicationMadeAtOnceSupersedesAWaitingRecord)
{
    SnapshotPublisher publisher;
    ASSERT_TRUE (publishEmpty (publisher, false)); // record 0
    ASSERT_TRUE (publishEmpty (publisher, true));  // record 1 waits
    ASSERT_TRUE (publishEmpty (publisher, false)); // record 2, newer than the waiting one

    EXPECT_EQ (publisher.getPublishedSnapshot(), &publisher.recordAt (2));
    EXPECT_EQ (publisher.getPendingSnapshot(), nullptr);
    EXPECT_TRUE (publisher.takeAdoption()); // the waiting switch's follow-ups still run

    // A later step boundary must not bring the older values back.
    EXPECT_FALSE (publisher.adoptPending (true));
    EXPECT_EQ (publisher.getPublishedSnapshot(), &publisher.recordAt (2));
}

TEST (SnapshotPublisher, ADeferredRecordWhoseWaitingOneIsAdoptedDuringTheFillIsPublishedAtOnce)
{
    // A switch's record waits for the pass to end; the audio thread reaches the boundary and
    // adopts it while the message thread fills a newer record meant to replace it. That boundary
    // has passed, so the newer record must not wait for the next pass.
    snapshottests::FakeLiveValues live;
    SnapshotPublisher publisher;
    int fills = 0;
    bool adopted = false;
    live.whileFilling = [&]
    {
        if (fills++ > 0)
            return;
        std::thread audio ([&]
        {
            SnapshotReadScope block (publisher);
            adopted = publisher.adoptPending (true);
        });
        audio.join();
    };

    struct Case
    {
        const char* name;
        std::function<bool()> publishNewer;
    };
    const Case cases[] = {
        { "an edit published at the next tick", [&] { publisher.markDirty(); return publisher.publishIfDirty (live); } },
        { "a deferred publication", [&] { return publisher.publish (live, true); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fills = 0;
        adopted = false;
        ASSERT_TRUE (publishEmpty (publisher, false));
        ASSERT_TRUE (publishEmpty (publisher, true));
        const auto* waiting = publisher.getPendingSnapshot();
        ASSERT_NE (waiting, nullptr);
        live.settings.trigSeed = (int) waiting->generation + 1;

        ASSERT_TRUE (c.publishNewer());
        EXPECT_TRUE (adopted);
        ASSERT_NE (publisher.getPublishedSnapshot(), nullptr);
        EXPECT_NE (publisher.getPublishedSnapshot(), waiting);
        EXPECT_EQ (publisher.getPublishedSnapshot()->generation, waiting->generation + 1);
        EXPECT_EQ (publisher.getPublishedSnapshot()->trigSeed, live.settings.trigSeed);
        EXPECT_EQ (publisher.getPendingSnapshot(), nullptr) << "nothing is left for the next boundary";
        EXPECT_TRUE (publisher.takeAdoption()) << "the switch's follow-ups run";
        EXPECT_FALSE (publisher.adoptPending (true));
    }
}

TEST (SnapshotPublisher, AFourthConcurrentReaderReadsLiveValuesAndReleasesNothing)
{
    SnapshotPublisher publisher;
    ASSERT_TRUE (publishEmpty (publisher, false));
    const auto recordWord = wordOf (publisher.recordAt (0));

    HeldReader a (publisher), b (publisher), c (publisher);
    {
        SnapshotReadScope scope (publisher);
        EXPECT_EQ (scope.snapshot(), nullptr);
        EXPECT_EQ (publisher.pinnedSnapshot(), nullptr);
        ASSERT_NE (currentSnapshotReader(), nullptr);
        EXPECT_EQ (currentSnapshotReader()->slotIndex, -1);
    }
    for (int slot = 0; slot < SnapshotPublisher::readerSlotCount; ++slot)
        EXPECT_EQ (publisher.readerSlotValue (slot), recordWord) << "slot " << slot;
}

TEST (SnapshotPublisher, NestedScopesKeepEachEnginesOwnSlotAndRecord)
{
    SnapshotPublisher engineA, engineB;
    ASSERT_TRUE (publishEmpty (engineA, false));
    ASSERT_TRUE (publishEmpty (engineB, false));
    const auto* recordA = engineA.getPublishedSnapshot();
    const auto* recordB = engineB.getPublishedSnapshot();

    {
        SnapshotReadScope outer (engineA);
        EXPECT_EQ (engineA.pinnedSnapshot(), recordA);
        {
            SnapshotReadScope inner (engineB);
            EXPECT_EQ (engineB.pinnedSnapshot(), recordB);
            EXPECT_EQ (engineA.pinnedSnapshot(), nullptr); // the inner callback reads only its own engine's record
            EXPECT_EQ (engineB.readerSlotValue (0), wordOf (*recordB));
            {
                SnapshotReadScope again (engineA); // the same engine once more: it needs a slot of its own
                EXPECT_EQ (engineA.pinnedSnapshot(), recordA);
                EXPECT_EQ (engineA.readerSlotValue (1), wordOf (*recordA));
            }
            EXPECT_EQ (engineA.readerSlotValue (1), SnapshotPublisher::freeSlot);
        }
        EXPECT_EQ (engineB.readerSlotValue (0), SnapshotPublisher::freeSlot);
        EXPECT_EQ (engineA.pinnedSnapshot(), recordA);
        EXPECT_EQ (engineA.readerSlotValue (0), wordOf (*recordA));
    }
    EXPECT_EQ (engineA.readerSlotValue (0), SnapshotPublisher::freeSlot);
    EXPECT_EQ (currentSnapshotReader(), nullptr);
}

TEST (SnapshotPublisher, AdoptionAtAStepBoundaryRepinsTheAudioThread)
{
    SnapshotPublisher publisher;
    ASSERT_TRUE (publishEmpty (publisher, false));
    const auto* before = publisher.getPublishedSnapshot();

    SnapshotReadScope scope (publisher);
    ASSERT_EQ (publisher.pinnedSnapshot(), before);
    ASSERT_TRUE (publishEmpty (publisher, true));
    const auto* waiting = publisher.getPendingSnapshot();

    ASSERT_TRUE (publisher.adoptPending (true));
    EXPECT_EQ (publisher.pinnedSnapshot(), waiting);
    EXPECT_EQ (publisher.readerSlotValue (0), wordOf (*waiting));
    EXPECT_EQ (publisher.getPublishedSnapshot(), waiting);
    EXPECT_TRUE (publisher.takeAdoption());
}

TEST (SnapshotPublisher, PinningOutsideAReadScopeHoldsNothing)
{
    SnapshotPublisher publisher;
    ASSERT_TRUE (publishEmpty (publisher, false));
    publisher.pin();
    EXPECT_EQ (publisher.pinnedSnapshot(), nullptr);
    for (int slot = 0; slot < SnapshotPublisher::readerSlotCount; ++slot)
        EXPECT_EQ (publisher.readerSlotValue (slot), SnapshotPublisher::freeSlot);
}
