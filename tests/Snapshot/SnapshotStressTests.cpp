// Readers pin and read while the writer publishes as fast as it can, at once and deferred, and
// an audio-like reader adopts waiting records at its "step boundaries". Every field the writer
// stamps carries the record's generation, so a record written over while pinned, or read before
// it was complete, shows fields that disagree. Run under ThreadSanitizer as well.

#include "Utility/SnapshotPublisher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace ostrel;

namespace
{
#if defined(__SANITIZE_THREAD__)
constexpr int publications = 4000;
#else
constexpr int publications = 20000;
#endif

void stamp (EngineSnapshot& record)
{
    const auto g = (std::int32_t) record.generation;
    record.stepsZoom = g;
    record.pattern.steps[0][0] = g;
    record.antiPattern.steps[127][melodicColumn::micro] = g;
    record.laneSteps[0].values[0] = g;
    record.laneSteps[42].values[2047] = g;
    record.voices[0].steps[0].trig = g;
    record.voices[20].deviation[3].values[2047] = g;
    record.chordSteps[64].couple = g;
    record.automation[31].values[127] = (float) g;
    record.macros[15].target[0] = (char) ('a' + g % 26);
    record.macroMasks[1279] = (std::uint32_t) g;
    record.trigSeed = g;
}

/** Returns the generation the record holds if every stamped field agrees with it, else -1. */
std::int64_t checkedGeneration (const EngineSnapshot& record)
{
    const auto g = (std::int32_t) record.generation;
    const bool agree = record.stepsZoom == g && record.pattern.steps[0][0] == g
                       && record.antiPattern.steps[127][melodicColumn::micro] == g && record.laneSteps[0].values[0] == g
                       && record.laneSteps[42].values[2047] == g && record.voices[0].steps[0].trig == g
                       && record.voices[20].deviation[3].values[2047] == g && record.chordSteps[64].couple == g
                       && record.automation[31].values[127] == (float) g
                       && record.macros[15].target[0] == (char) ('a' + g % 26)
                       && record.macroMasks[1279] == (std::uint32_t) g && record.trigSeed == g;
    return agree ? (std::int64_t) record.generation : -1;
}

std::atomic<std::int64_t> allPinnedReads { 0 };

struct ReaderTally
{
    std::int64_t pinnedReads = 0;
    std::int64_t liveReads = 0;
    std::int64_t adoptions = 0;
    std::int64_t inconsistent = 0;
    std::int64_t wentBackwards = 0;
    std::int64_t changedWhilePinned = 0;
};

void readUntil (SnapshotPublisher& publisher, const std::atomic<bool>& stop, bool adoptsAtBoundaries, ReaderTally& tally)
{
    std::int64_t lastSeen = 0;
    std::uint32_t boundary = 0;

    const auto readPinned = [&]
    {
        const auto* record = publisher.pinnedSnapshot();
        if (record == nullptr)
        {
            ++tally.liveReads;
            return;
        }

        const auto generation = checkedGeneration (*record);
        if (generation < 0)
        {
            ++tally.inconsistent;
            return;
        }
        ++tally.pinnedReads;
        allPinnedReads.fetch_add (1, std::memory_order_relaxed);
        if (generation < lastSeen)
            ++tally.wentBackwards;
        lastSeen = generation;

        // Hold the record a little while the writer goes on; it must not change under us.
        for (int spin = 0; spin < 50; ++spin)
            std::atomic_signal_fence (std::memory_order_seq_cst);
        if (checkedGeneration (*record) != generation)
            ++tally.changedWhilePinned;
    };

    while (! stop.load())
    {
        SnapshotReadScope scope (publisher);
        readPinned();

        if (adoptsAtBoundaries && (++boundary % 3) == 0 && publisher.adoptPending (true))
        {
            ++tally.adoptions;
            readPinned();
        }
    }
}
} // namespace

TEST (SnapshotStress, ReadersAlwaysSeeWholeRecordsWhileTheWriterPublishes)
{
    SnapshotPublisher publisher;
    std::atomic<bool> stop { false };

    // Two readers as the audio and MIDI threads; two more compete for the three slots, so
    // sometimes one of the four finds none and reads live values.
    std::vector<ReaderTally> tallies (4);
    std::vector<std::thread> readers;
    readers.emplace_back ([&] { readUntil (publisher, stop, true, tallies[0]); });
    readers.emplace_back ([&] { readUntil (publisher, stop, false, tallies[1]); });
    readers.emplace_back ([&] { readUntil (publisher, stop, false, tallies[2]); });
    readers.emplace_back ([&] { readUntil (publisher, stop, true, tallies[3]); });

    int failedPublications = 0;
    int inconsistentOnWriterThread = 0;
    int published = 0;
    const auto startMs = juce::Time::getMillisecondCounter();
    allPinnedReads.store (0);

    // On a machine with few cores the readers may hardly run while the writer does: go on
    // publishing (for ten seconds at most) until they have read a fair number of records.
    for (int i = 0; i < publications || (allPinnedReads.load() < 2000 && juce::Time::getMillisecondCounter() - startMs < 10000); ++i)
    {
        // Mostly at once, sometimes deferred, sometimes a deferred one replacing a waiting one.
        const bool deferred = (i % 5) >= 3;
        if (! publisher.publish (deferred, stamp))
            ++failedPublications;
        ++published;

        // The message thread reads the published record directly; the writer never touches it.
        if (const auto* current = publisher.getPublishedSnapshot(); current != nullptr && checkedGeneration (*current) < 0)
            ++inconsistentOnWriterThread;

        if (i % 64 == 0)
            std::this_thread::yield();
    }

    stop.store (true);
    for (auto& reader : readers)
        reader.join();

    EXPECT_EQ (failedPublications, 0);
    EXPECT_EQ (inconsistentOnWriterThread, 0);

    // No publication is lost: once the last waiting record is adopted, the newest one is published.
    publisher.adoptPending (false);
    ASSERT_NE (publisher.getPublishedSnapshot(), nullptr);
    EXPECT_EQ (publisher.getPublishedSnapshot()->generation, publisher.getSequence());
    EXPECT_EQ (publisher.getSequence(), (std::uint64_t) published);

    std::int64_t pinnedReads = 0;
    for (size_t r = 0; r < tallies.size(); ++r)
    {
        SCOPED_TRACE ("reader " + std::to_string (r));
        EXPECT_EQ (tallies[r].inconsistent, 0);
        EXPECT_EQ (tallies[r].changedWhilePinned, 0);
        EXPECT_EQ (tallies[r].wentBackwards, 0);
        pinnedReads += tallies[r].pinnedReads;
    }
    EXPECT_GT (pinnedReads, 0);

    for (int slot = 0; slot < SnapshotPublisher::readerSlotCount; ++slot)
        EXPECT_EQ (publisher.readerSlotValue (slot), SnapshotPublisher::freeSlot);
}
