#include "NotesTestSupport.h"

#include <optional>
#include <thread>

using namespace notestest;
using Service::VisualKeyEvent;
using Service::VisualKeyFrom;

namespace
{
struct Applied
{
    bool on;
    int channel, note;
    bool operator== (const Applied& o) const { return on == o.on && channel == o.channel && note == o.note; }
};

std::ostream& operator<< (std::ostream& os, const Applied& a)
{
    return os << (a.on ? "on " : "off ") << a.channel << "/" << a.note;
}

struct Recorder : juce::MidiKeyboardState::Listener
{
    std::vector<Applied> applied;
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float) override { applied.push_back ({ true, channel, note }); }
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float) override { applied.push_back ({ false, channel, note }); }
};

struct VisualRig
{
    MessageThreadScope messageThread;
    FakeHooks hooks;
    Service::VisualKeyboard visual { hooks };
    Recorder recorder;

    VisualRig() { visual.getKeyboardState().addListener (&recorder); }
    ~VisualRig() { visual.getKeyboardState().removeListener (&recorder); }

    bool post (std::uint8_t kind, int channelOrDevice, const juce::MidiMessage& m, VisualKeyFrom from, std::int64_t tag = 0)
    {
        return visual.post (kind, channelOrDevice, m, from, tag);
    }
};

juce::MidiMessage on (int channel, int note) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100); }
juce::MidiMessage off (int channel, int note) { return juce::MidiMessage::noteOff (channel, note); }
} // namespace

TEST (VisualKeys, DisplayChannelFollowsTheKindOfTheEvent)
{
    struct Case { std::uint8_t kind; int channelOrDevice; int channelA, channelB; int midiChannel, note; Applied expected; };
    const Case cases[] = {
        { VisualKeyEvent::channelNote, 16, 16, 0, 16, 60, { true, 1, 60 } }, // host notes while channelA is 16
        { VisualKeyEvent::channelNote, 5, 1, 5, 5, 61, { true, 2, 61 } },
        { VisualKeyEvent::channelNote, 7, 1, 5, 7, 62, { true, 16, 62 } },
        { VisualKeyEvent::channelNote, 0, 0, 0, 1, 63, { true, 16, 63 } },   // channels switched off never match
        { VisualKeyEvent::melodicNote, 0, 0, 0, 9, 64, { true, 1, 64 } },
        { VisualKeyEvent::melodicNote, 1, 0, 0, 9, 65, { true, 2, 65 } },
        { VisualKeyEvent::melodicNote, 7, 0, 0, 9, 66, { true, 16, 66 } },
        { VisualKeyEvent::rhythmNote, 0, 0, 0, 10, 36, { true, 13, 12 } },
        { VisualKeyEvent::rhythmNote, 0, 0, 0, 10, 20, { true, 13, 0 } },
        { VisualKeyEvent::chordNote, 0, 0, 0, 3, 67, { true, 14, 67 } },
    };

    for (const auto& c : cases)
    {
        VisualRig rig;
        rig.hooks.a = c.channelA;
        rig.hooks.b = c.channelB;
        ASSERT_TRUE (rig.post (c.kind, c.channelOrDevice, on (c.midiChannel, c.note), VisualKeyFrom::audioThread));
        rig.visual.drain();
        EXPECT_EQ (rig.recorder.applied, (std::vector<Applied> { c.expected })) << "kind " << (int) c.kind << " note " << c.note;
    }
}

TEST (VisualKeys, RhythmHitColoursItsKeyByStepThenVoice)
{
    VisualRig rig;
    rig.hooks.stepHues[{ 3, 5 }] = 200;
    rig.hooks.voiceHueValue = -30;

    rig.post (VisualKeyEvent::rhythmNote, 0, on (10, 36), VisualKeyFrom::audioThread, Service::makeRhythmVisualTag (3, 5));
    rig.post (VisualKeyEvent::rhythmNote, 0, on (10, 40), VisualKeyFrom::audioThread, Service::makeRhythmVisualTag (3, 6));
    rig.post (VisualKeyEvent::rhythmNote, 0, on (10, 41), VisualKeyFrom::audioThread, 0);
    rig.visual.drain();

    EXPECT_TRUE (rig.visual.getKeyboardState().isNoteOn (13, 12));
    const juce::Colour stepColour (rig.visual.getKeyColour (12));
    EXPECT_NEAR (stepColour.getHue() * 360.0f, 200.0f, 1.0f);
    EXPECT_NEAR (stepColour.getBrightness(), 0.5f, 0.01f);
    EXPECT_EQ (stepColour.getAlpha(), 255);

    const juce::Colour voiceColour (rig.visual.getKeyColour (16)); // step 6 has no hue of its own
    EXPECT_NEAR (voiceColour.getHue() * 360.0f, 330.0f, 1.0f);
    EXPECT_EQ (rig.visual.getKeyColour (17), 0u);                    // no tag, no colour

    // A note-on with velocity 0 is a note-off: the key goes dark.
    rig.post (VisualKeyEvent::rhythmNote, 0, juce::MidiMessage (0x99, 36, 0), VisualKeyFrom::audioThread,
              Service::makeRhythmVisualTag (3, 5));
    rig.visual.drain();
    EXPECT_FALSE (rig.visual.getKeyboardState().isNoteOn (13, 12));
    EXPECT_EQ (rig.visual.getKeyColour (12), 0u);
}

TEST (VisualKeys, OnlyNotesAndAllNotesOffArePosted)
{
    VisualRig rig;
    EXPECT_FALSE (rig.post (0, 1, juce::MidiMessage::programChange (1, 5), VisualKeyFrom::audioThread));
    EXPECT_FALSE (rig.post (0, 1, juce::MidiMessage::pitchWheel (1, 9000), VisualKeyFrom::audioThread));
    EXPECT_FALSE (rig.post (0, 1, juce::MidiMessage::controllerEvent (1, 7, 100), VisualKeyFrom::audioThread));
    EXPECT_EQ (rig.visual.fifoFor (VisualKeyFrom::audioThread).getNumReady(), 0);

    rig.post (VisualKeyEvent::chordNote, 0, on (1, 60), VisualKeyFrom::audioThread);
    rig.post (VisualKeyEvent::chordNote, 0, on (1, 64), VisualKeyFrom::audioThread);
    EXPECT_TRUE (rig.post (VisualKeyEvent::chordNote, 0, juce::MidiMessage::allNotesOff (1), VisualKeyFrom::audioThread));
    rig.visual.drain();
    EXPECT_FALSE (rig.visual.getKeyboardState().isNoteOnForChannels (0xffff, 60));
    EXPECT_FALSE (rig.visual.getKeyboardState().isNoteOnForChannels (0xffff, 64));
}

TEST (VisualKeys, DrainAppliesBothQueuesInPostingOrder)
{
    VisualRig rig;
    rig.post (VisualKeyEvent::melodicNote, 0, on (1, 60), VisualKeyFrom::audioThread);
    rig.post (VisualKeyEvent::melodicNote, 1, on (1, 61), VisualKeyFrom::otherThread);
    rig.post (VisualKeyEvent::melodicNote, 1, on (1, 62), VisualKeyFrom::otherThread);
    rig.post (VisualKeyEvent::melodicNote, 0, off (1, 60), VisualKeyFrom::audioThread);
    rig.post (VisualKeyEvent::melodicNote, 0, on (1, 63), static_cast<VisualKeyFrom> (7)); // unknown source: FIFO A
    rig.post (VisualKeyEvent::melodicNote, 1, off (1, 61), VisualKeyFrom::otherThread);
    EXPECT_EQ (rig.visual.fifoFor (VisualKeyFrom::audioThread).getNumReady(), 3);

    rig.visual.drain();
    const std::vector<Applied> expected { { true, 1, 60 }, { true, 2, 61 }, { true, 2, 62 },
                                          { false, 1, 60 }, { true, 1, 63 }, { false, 2, 61 } };
    EXPECT_EQ (rig.recorder.applied, expected);
    EXPECT_EQ (rig.visual.fifoFor (VisualKeyFrom::audioThread).getNumReady(), 0);
    EXPECT_EQ (rig.visual.fifoFor (VisualKeyFrom::otherThread).getNumReady(), 0);
}

TEST (VisualKeys, MessageThreadEventIsShownAfterEverythingQueued)
{
    VisualRig rig;
    rig.post (VisualKeyEvent::channelNote, 16, on (16, 50), VisualKeyFrom::audioThread);
    rig.post (VisualKeyEvent::channelNote, 16, on (16, 51), VisualKeyFrom::otherThread);
    EXPECT_TRUE (rig.post (VisualKeyEvent::channelNote, 16, off (16, 50), VisualKeyFrom::messageThread));

    // No drain: the message-thread post drained first, then applied its own event.
    const std::vector<Applied> expected { { true, 16, 50 }, { true, 16, 51 }, { false, 16, 50 } };
    EXPECT_EQ (rig.recorder.applied, expected);
}

TEST (VisualKeys, MessageThreadSourceOffTheMessageThreadIsQueuedInFifoB)
{
    VisualRig rig;
    std::thread worker ([&] { rig.post (VisualKeyEvent::channelNote, 16, on (16, 50), VisualKeyFrom::messageThread); });
    worker.join();
    EXPECT_TRUE (rig.recorder.applied.empty());
    EXPECT_EQ (rig.visual.fifoFor (VisualKeyFrom::otherThread).getNumReady(), 1);
    rig.visual.drain();
    EXPECT_EQ (rig.recorder.applied, (std::vector<Applied> { { true, 16, 50 } }));

    // And a drain off the message thread does nothing.
    rig.post (VisualKeyEvent::channelNote, 16, off (16, 50), VisualKeyFrom::audioThread);
    std::thread drainer ([&] { rig.visual.drain(); });
    drainer.join();
    EXPECT_EQ (rig.visual.fifoFor (VisualKeyFrom::audioThread).getNumReady(), 1);
}

TEST (VisualKeys, FullQueueDropsTheEventAndTheNextDrainResynchronises)
{
    VisualRig rig;
    rig.hooks.input.noteOn (3, 64, 1.0f); // the player still holds this key

    int queued = 0;
    bool lastAccepted = true;
    for (int i = 0; i < Service::VisualKeyFifo::capacity; ++i)
    {
        lastAccepted = rig.post (VisualKeyEvent::rhythmNote, 0, on (10, 24 + i % 100), VisualKeyFrom::audioThread,
                                 Service::makeRhythmVisualTag (0, 0));
        queued += lastAccepted ? 1 : 0;
    }
    EXPECT_EQ (queued, 4095);
    EXPECT_FALSE (lastAccepted);

    rig.visual.drain();
    auto& keys = rig.visual.getKeyboardState();
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (keys.isNoteOnForChannels (0xffff, note), note == 64) << note;
    EXPECT_TRUE (keys.isNoteOn (16, 64));
    EXPECT_EQ (rig.visual.getKeyColour (5), 0u);

    // The overflow is reported once.
    rig.recorder.applied.clear();
    rig.visual.drain();
    EXPECT_TRUE (rig.recorder.applied.empty());
}

TEST (VisualKeys, CountdownKeepsASlotInReserveButStillSendsTheNoteOff)
{
    Rig rig;
    rig.arm ({ .channel = 1, .key = 60, .offset = 0, .length = 10, .velocity = 100 }); // one event queued
    auto& fifo = rig.visual.fifoFor (VisualKeyFrom::audioThread);
    while (fifo.getFreeSpace() > 1)
        rig.visual.post (VisualKeyEvent::chordNote, 0, on (1, 70), VisualKeyFrom::audioThread, 0);

    const auto events = rig.block (512);
    EXPECT_EQ (events.back(), (Ev { 10, 0x80, 60, 0 }));
    EXPECT_EQ (fifo.getFreeSpace(), 1); // the visual note-off was dropped

    rig.visual.drain(); // and the drop is made good by the resynchronisation
    EXPECT_FALSE (rig.visual.getKeyboardState().isNoteOnForChannels (0xffff, 60));
    EXPECT_FALSE (rig.visual.getKeyboardState().isNoteOnForChannels (0xffff, 70));
}

TEST (VisualKeys, ABatchPublishesItsEventsTogetherNumberedInPostingOrder)
{
    VisualRig rig;
    auto& fifoA = rig.visual.fifoFor (VisualKeyFrom::audioThread);
    auto& fifoB = rig.visual.fifoFor (VisualKeyFrom::otherThread);

    rig.post (VisualKeyEvent::channelNote, 16, on (16, 40), VisualKeyFrom::otherThread); // before the batch
    {
        const Service::VisualKeyboard::AudioBatch batch (rig.visual);
        rig.post (VisualKeyEvent::channelNote, 16, on (16, 50), VisualKeyFrom::audioThread);
        rig.visual.postAudioNote (VisualKeyEvent::chordNote, 1, 0x90, 51, 90, 0);
        rig.post (VisualKeyEvent::channelNote, 16, on (16, 41), VisualKeyFrom::otherThread); // while it is open
        {
            const Service::VisualKeyboard::AudioBatch inner (rig.visual); // a nested batch publishes nothing
        }
        rig.visual.postAudioNote (VisualKeyEvent::chordNote, 1, 0x80, 51, 0, 0, 2);

        EXPECT_EQ (fifoA.getNumReady(), 0);
        EXPECT_EQ (fifoA.getNumStaged(), 3);
        EXPECT_EQ (fifoA.getFreeSpace(), Service::VisualKeyFifo::capacity - 1 - 3); // staged events hold their slots
        EXPECT_EQ (fifoB.getNumReady(), 2); // the other queue is not held back
    }
    rig.post (VisualKeyEvent::channelNote, 16, on (16, 42), VisualKeyFrom::otherThread); // after it

    ASSERT_EQ (fifoA.getNumReady(), 3);
    ASSERT_EQ (fifoB.getNumReady(), 3);
    // B's events were numbered 1 and 2 when posted; the batch reserved 3..5 as it closed; 6 came last.
    EXPECT_EQ (fifoB.peek (0).sequence, 1u);
    EXPECT_EQ (fifoB.peek (1).sequence, 2u);
    EXPECT_EQ (fifoA.peek (0).sequence, 3u);
    EXPECT_EQ (fifoA.peek (1).sequence, 4u);
    EXPECT_EQ (fifoA.peek (2).sequence, 5u);
    EXPECT_EQ (fifoB.peek (2).sequence, 6u);
    EXPECT_EQ (fifoA.peek (1).kind, VisualKeyEvent::chordNote);
    EXPECT_EQ (fifoA.peek (1).channelOrDevice, 1);

    rig.visual.drain();
    const std::vector<Applied> expected { { true, 16, 40 }, { true, 16, 41 }, { true, 16, 50 },
                                          { true, 14, 51 }, { false, 14, 51 }, { true, 16, 42 } };
    EXPECT_EQ (rig.recorder.applied, expected);
}

TEST (VisualKeys, ABatchDropsAndFlagsExactlyWhatPostingOneByOneWould)
{
    // Of capacity posts needing one free slot, capacity - 1 fit; then a post needing two finds
    // none, and once a slot is freed, a post needing two still finds only one.
    struct Case { bool batched; };
    for (const auto c : { Case { false }, Case { true } })
    {
        VisualRig rig;
        auto& fifoA = rig.visual.fifoFor (VisualKeyFrom::audioThread);
        int accepted = 0;
        bool needingTwo = true, afterRead = true;
        {
            std::optional<Service::VisualKeyboard::AudioBatch> batch;
            if (c.batched)
                batch.emplace (rig.visual);

            for (int i = 0; i < Service::VisualKeyFifo::capacity; ++i)
                accepted += rig.visual.postAudioNote (VisualKeyEvent::chordNote, 1, 0x90, (std::uint8_t) (i % 128), 90, 0) ? 1 : 0;
            needingTwo = rig.visual.postAudioNote (VisualKeyEvent::chordNote, 1, 0x80, 5, 0, 0, 2);
        }
        EXPECT_EQ (accepted, Service::VisualKeyFifo::capacity - 1) << c.batched;
        EXPECT_FALSE (needingTwo) << c.batched;

        fifoA.finishedRead (1); // the message thread takes one event
        {
            std::optional<Service::VisualKeyboard::AudioBatch> batch;
            if (c.batched)
                batch.emplace (rig.visual);
            afterRead = rig.visual.postAudioNote (VisualKeyEvent::chordNote, 1, 0x80, 6, 0, 0, 2);
            EXPECT_TRUE (rig.visual.postAudioNote (VisualKeyEvent::chordNote, 1, 0x80, 7, 0, 0, 1)) << c.batched;
        }
        EXPECT_FALSE (afterRead) << c.batched;
        EXPECT_EQ (fifoA.getNumReady(), Service::VisualKeyFifo::capacity - 1) << c.batched;
        EXPECT_EQ (fifoA.peek (Service::VisualKeyFifo::capacity - 2).data1, 7) << c.batched;
        EXPECT_TRUE (fifoA.takeOverflow()) << c.batched;
    }
}
