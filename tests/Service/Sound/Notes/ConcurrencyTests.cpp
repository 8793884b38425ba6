#include "support/AllocationCounter.h"
#include "NotesTestSupport.h"

#include <atomic>
#include <thread>

using namespace notestest;
using Service::NoteState;
using Service::VisualKeyEvent;
using Service::VisualKeyFrom;

TEST (NotesRealTime, AudioThreadCallsNeitherAllocateNorFree)
{
    Rig rig;
    const juce::MidiMessage ignored = juce::MidiMessage::programChange (1, 3);

    allocationCounter::arm();
    for (int block = 0; block < 50; ++block)
    {
        for (int key = 0; key < 40; ++key)
            Service::armNote (rig.table, rig.chord, rig.midi, rig.visual,
                              { .channel = 1 + key % 16, .key = 30 + key, .offset = key, .length = 300 + 37 * key,
                                .velocity = 90, .keyTag = key % 4, .restrikeOffset = 100, .restrikeVelocity = 80,
                                .visualTag = Service::makeRhythmVisualTag (key % 21, block) });
        Service::processScheduledNoteStates (rig.table, rig.chord, rig.midi, 256, rig.visual);
        rig.visual.post (VisualKeyEvent::channelNote, 16, ignored, VisualKeyFrom::audioThread, 0);
        rig.midi.clear();
    }
    Service::releaseAllDueMidiNotesNow (rig.table, rig.chord, &rig.midi, -1, VisualKeyFrom::audioThread, rig.visual);
    Service::flushNotesBypassed (rig.table, rig.chord, rig.midi, rig.visual);
    EXPECT_EQ (allocationCounter::disarm(), 0);

    // The counter itself sees what it is meant to see.
    allocationCounter::arm();
    ::operator delete (::operator new (16));
    EXPECT_EQ (allocationCounter::disarm(), 2);
}

TEST (NotesRealTime, FifoPassesEveryEventInOrderBetweenTwoThreads)
{
    auto fifo = std::make_unique<Service::VisualKeyFifo>();
    constexpr std::uint32_t total = 300000;

    std::thread producer ([&] {
        for (std::uint32_t i = 1; i <= total;)
        {
            VisualKeyEvent e;
            e.sequence = i;
            e.data1 = (std::uint8_t) (i & 0x7f);
            e.tag = (std::int64_t) i * 3;
            if (fifo->write (e))
                ++i;
            else
                std::this_thread::yield();
        }
    });

    std::uint32_t expected = 1;
    bool intact = true;
    while (expected <= total && intact)
    {
        const int ready = fifo->getNumReady();
        for (int i = 0; i < ready; ++i)
        {
            const auto& e = fifo->peek (i);
            intact = intact && e.sequence == expected && e.data1 == (expected & 0x7f) && e.tag == (std::int64_t) expected * 3;
            ++expected;
        }
        fifo->finishedRead (ready);
    }
    producer.join();
    EXPECT_TRUE (intact) << "broken at " << expected;
    EXPECT_EQ (fifo->getNumReady(), 0);
}

TEST (NotesRealTime, TwoProducersAndADrainingMessageThread)
{
    MessageThreadScope messageThread;
    FakeHooks hooks;
    Service::VisualKeyboard visual { hooks };

    struct Counter : juce::MidiKeyboardState::Listener
    {
        int lastA = -1, lastB = -1, countA = 0, countB = 0;
        bool ordered = true;
        void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float) override
        {
            auto& last = channel == 1 ? lastA : lastB;
            ordered = ordered && (last < 0 || note == (last + 1) % 128);
            last = note;
            ++(channel == 1 ? countA : countB);
        }
        void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override {}
    } counter;
    visual.getKeyboardState().addListener (&counter);

    constexpr int perProducer = 100000;
    std::atomic<int> running { 2 };

    auto produce = [&] (VisualKeyFrom from, int device) {
        for (int i = 0; i < perProducer; ++i)
        {
            // Wait for room rather than drop, so that every event must come through.
            while (visual.fifoFor (from).getFreeSpace() < 1)
                std::this_thread::yield();
            const std::uint8_t bytes[3] = { 0x90, (std::uint8_t) (i % 128), 100 };
            visual.post (VisualKeyEvent::melodicNote, device, bytes, 3, from, 0);
        }
        --running;
    };

    std::thread audio (produce, VisualKeyFrom::audioThread, 0);
    std::thread other (produce, VisualKeyFrom::otherThread, 1);
    while (running.load() > 0)
        visual.drain();
    audio.join();
    other.join();
    visual.drain();
    visual.getKeyboardState().removeListener (&counter);

    EXPECT_TRUE (counter.ordered);
    EXPECT_EQ (counter.countA, perProducer);
    EXPECT_EQ (counter.countB, perProducer);
}
