// The whole audio callback, as a host drives it, never touches the heap: the densest state plays
// for more than a pass at 120 bpm (transport start, step boundaries, ratchets, chords, lanes,
// trig conditions, note-offs, a pass boundary that adopts a deferred record, a stop and a restart,
// a jump back as a host loop makes, notes and controllers from the host) on an audio thread of its
// own, while the message thread publishes records and runs the engine's 60 Hz tick beside it.

#include "EngineRealtimeSupport.h"

#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <random>
#include <thread>

using namespace enginert;

namespace
{
struct BlockPlan
{
    const char* name;
    int blockLength; // 0: lengths that change from block to block, up to maxBlock
};

constexpr int maxBlock = 2048;
constexpr int passSamples = 128 * 3000; // 128 steps of a 32nd note at 120 bpm

/** What a host's keyboard and pedal send now and then: notes above the variant keys, the sustain
    pedal and an all-notes-off. */
void addHostInput (juce::MidiBuffer& midi, long block)
{
    const int key = 60 + (int) (block % 12);
    midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, block % 2 == 0 ? 127 : 0), 1);
    midi.addEvent (juce::MidiMessage::noteOff (1, key), 2);
    if (block % 7 == 0)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 3);
}
} // namespace

// The proof below is only as good as the counter: JUCE's heap blocks, arrays and MIDI buffers
// grow through the C allocator, not through operator new.
TEST (AllocationCounter, SeesEveryEntryOfTheCAllocatorAndOfOperatorNew)
{
    // Called through volatile pointers, so that the compiler cannot elide a pair of calls.
    void* (*volatile mallocCall) (std::size_t) = std::malloc;
    void* (*volatile callocCall) (std::size_t, std::size_t) = std::calloc;
    void* (*volatile reallocCall) (void*, std::size_t) = std::realloc;
    [[maybe_unused]] void* (*volatile alignedCall) (std::size_t, std::size_t) = std::aligned_alloc;
    [[maybe_unused]] void* (*volatile memalignCall) (std::size_t, std::size_t) = ::memalign;
    [[maybe_unused]] int (*volatile posixMemalignCall) (void**, std::size_t, std::size_t) = ::posix_memalign;
    void (*volatile freeCall) (void*) = std::free;

    juce::HeapBlock<char> block;

    struct Case
    {
        const char* name;
        std::function<void*()> allocate;
        std::function<void (void*)> release;
    };

    const std::vector<Case> cases {
        { "malloc", [&] { return mallocCall (48); }, [&] (void* p) { freeCall (p); } },
        { "calloc", [&] { return callocCall (6, 8); }, [&] (void* p) { freeCall (p); } },
        { "realloc of nothing", [&] { return reallocCall (nullptr, 48); }, [&] (void* p) { freeCall (p); } },
#if ! defined(OSTREL_THREAD_SANITIZED) // ThreadSanitizer's aligned entries run no allocation hooks
        { "aligned_alloc", [&] { return alignedCall (64, 128); }, [&] (void* p) { freeCall (p); } },
        { "memalign", [&] { return memalignCall (64, 100); }, [&] (void* p) { freeCall (p); } },
        { "posix_memalign", [&] { void* p = nullptr; return posixMemalignCall (&p, 64, 100) == 0 ? p : nullptr; },
          [&] (void* p) { freeCall (p); } },
#endif
        { "HeapBlock", [&] { block.malloc (200); return (void*) block.get(); }, [&] (void*) { block.free(); } },
        { "new", [] { return (void*) new int (3); }, [] (void* p) { delete (int*) p; } },
#if ! defined(OSTREL_THREAD_SANITIZED)
        { "aligned new", [] { return (void*) new (std::align_val_t (64)) int (3); },
          [] (void* p) { ::operator delete ((int*) p, std::align_val_t (64)); } },
#endif
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        allocationCounter::arm();
        void* pointer = c.allocate();
        const auto allocated = allocationCounter::disarmCounts();
        ASSERT_NE (pointer, nullptr);
        EXPECT_EQ (allocated.allocations, 1u);
        EXPECT_EQ (allocated.releases, 0u);

        allocationCounter::arm();
        c.release (pointer);
        const auto released = allocationCounter::disarmCounts();
        EXPECT_EQ (released.allocations, 0u);
        EXPECT_EQ (released.releases, 1u);
    }

    // A block that grows in place or moves: an allocation either way.
    void* grown = mallocCall (16);
    allocationCounter::arm();
    grown = reallocCall (grown, 1 << 20);
    EXPECT_GE (allocationCounter::disarmCounts().allocations, 1u);
    freeCall (grown);

    // A MIDI buffer that outgrows its storage.
    juce::MidiBuffer midi;
    allocationCounter::arm();
    for (int i = 0; i < 64; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), i);
    EXPECT_GT (allocationCounter::disarm(), 0);
}

TEST (EngineRealtimeAllocation, ADensePlayingStateNeitherAllocatesNorFreesInTheAudioCallback)
{
    DensePlayRig rig ({ .steps = 128, .passes = 16, .maxBlock = maxBlock });
    ASSERT_TRUE (rig.restored);
    auto& engine = rig.engine;
    auto& head = rig.head;

    for (const auto plan : { BlockPlan { "64", 64 }, BlockPlan { "512", 512 }, BlockPlan { "varying", 0 } })
    {
        SCOPED_TRACE (plan.name);
        rig.prepare();

        // A stopped block that also releases what the plan before left sounding, so that every
        // plan starts the transport and its note bookkeeping afresh.
        engine.releaseAllRequested.store (true);
        head.locate (0.0);
        head.playing = false;
        rig.beginBlock (maxBlock);
        rig.processor->processBlock (rig.buffer, rig.midi);
        rig.midi.clear();
        head.playing = true;

        std::atomic<bool> finished { false };
        long allocations = 0;
        long blocks = 0;
        rig.checker = {};
        rig.played = 0;

        std::thread audio ([&]
        {
            std::mt19937 random (1234);
            auto& played = rig.played;
            bool stopped = false, jumped = false;
            int stoppedBlocks = 0;

            while (played < passSamples + passSamples / 2)
            {
                const int n = plan.blockLength > 0 ? plan.blockLength
                                                   : std::uniform_int_distribution<int> (1, maxBlock) (random);
                rig.beginBlock (n);
                if (blocks % 50 == 25)
                    addHostInput (rig.midi, blocks);

                // Halfway through the pass the host stops for a few blocks; later it jumps back
                // three and a third quarters, as a loop does.
                if (! stopped && played >= passSamples / 2)
                {
                    stopped = true;
                    head.playing = false;
                }
                if (! head.playing && ++stoppedBlocks > 4)
                    head.playing = true;
                if (! jumped && played >= passSamples * 3 / 4)
                {
                    jumped = true;
                    head.startQuarters -= 10.0 / 3.0;
                }

                allocationCounter::arm();
                rig.processor->processBlock (rig.buffer, rig.midi);
                allocations += allocationCounter::disarm();

                rig.endBlock (n);
                if (head.playing)
                    head.sample += n;
                played += n;
                ++blocks;
            }
            finished.store (true);
        });

        // The message thread meanwhile: publications, immediate and deferred, and the tick.
        for (int round = 0; ! finished.load(); ++round)
        {
            engine.publishEngineSnapshot_ (round % 3 == 0);
            engine.snapshotTimer.timerCallback();
            pumpMessages();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        audio.join();

        const auto& checker = rig.checker;
        EXPECT_EQ (allocations, 0) << "over " << blocks << " blocks";
        EXPECT_GT (checker.noteOns, 10000) << "the dense state really played";
        EXPECT_EQ (checker.problemCount, 0) << describe (checker);
        EXPECT_GE (engine.currentPass.load(), 1) << "a pass boundary was crossed";
        EXPECT_GT (engine.acceptedInputNotes.load(), 0) << "the host's notes were read";
    }
}
