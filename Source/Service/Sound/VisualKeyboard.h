#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace Service
{
/** Who posts a visual-key event; it decides the queue the event goes through. Values outside the
    three named ones are treated as audioThread. */
enum class VisualKeyFrom : int
{
    audioThread = 0,
    otherThread = 1,
    messageThread = 2
};

/** One change of the on-screen keyboard, as posted by a producer. */
struct VisualKeyEvent
{
    enum Kind : std::uint8_t
    {
        channelNote = 0, // a note on a MIDI channel; channelOrDevice is the channel 1..16
        melodicNote = 1, // a melodic note; channelOrDevice is the device, 0 = A, 1 = B
        rhythmNote = 2,  // a rhythm hit; tag carries voice and step
        chordNote = 3
    };

    std::uint32_t sequence = 0; // global posting order; 0 for an event applied at once
    std::uint8_t status = 0, data1 = 0, data2 = 0;
    std::uint8_t kind = 0;
    std::int32_t channelOrDevice = 0;
    std::int64_t tag = 0; // rhythm: bits 24..31 voice + 1, bits 16..23 step + 1 (0 = no step)
};

/** The tag of a rhythm event for a voice (0..20) and a step (0..127, or -1 for none). */
std::int64_t makeRhythmVisualTag (int voice, int step) noexcept;

/** A ring of visual-key events with one producer thread and one consumer thread (the message
    thread). One slot always stays free, so it holds at most capacity - 1 events.

    The producer may stage several events and publish them together: the consumer sees none of
    them until publish(), then all at once, in the order they were staged. A staged event holds
    its slot from the moment it is staged, so the free space the producer sees is the same as if
    each had been published at once. */
class VisualKeyFifo
{
public:
    static constexpr int capacity = 4096;

    VisualKeyFifo();

    // Producer
    int getFreeSpace() const noexcept;
    /** Whether at least `slots` slots are free. It trusts the read position it last saw until that
        leaves too little room, and only then looks again, so a check that passes costs no read of
        the consumer's cache line. */
    bool hasFreeSlots (int slots) noexcept
    {
        if (freeAfter (knownReadPosition) >= slots)
            return true;
        knownReadPosition = readPosition.load (std::memory_order_acquire);
        return freeAfter (knownReadPosition) >= slots;
    }
    /** Stores the event and publishes it, with any staged before it; false when no slot is free
        (nothing is stored). */
    bool write (const VisualKeyEvent& event) noexcept;
    /** Stores the event without publishing it; false, with nothing stored, when fewer than
        `slotsRequired` slots (at least one) are free. */
    bool stage (const VisualKeyEvent& event, int slotsRequired = 1) noexcept
    {
        if (! hasFreeSlots (slotsRequired > 1 ? slotsRequired : 1))
            return false;
        ring[(size_t) stagedPosition] = event;
        stagedPosition = (stagedPosition + 1) & (capacity - 1);
        return true;
    }
    /** The events staged and not yet published, oldest first: the producer may still change them. */
    int getNumStaged() const noexcept;
    VisualKeyEvent& getStaged (int index) noexcept;
    /** Makes every staged event visible to the consumer. */
    void publish() noexcept;
    void raiseOverflow() noexcept { overflow.store (true, std::memory_order_relaxed); }

    // Consumer
    int getNumReady() const noexcept;
    /** The index-th ready event from the read position; index < getNumReady(). */
    const VisualKeyEvent& peek (int index) const noexcept;
    void finishedRead (int count) noexcept;
    bool takeOverflow() noexcept { return overflow.exchange (false); }

private:
    static_assert ((capacity & (capacity - 1)) == 0, "positions wrap with a mask");

    int freeAfter (int read) const noexcept { return capacity - 1 - ((stagedPosition - read) & (capacity - 1)); }

    std::array<VisualKeyEvent, capacity> ring;
    std::atomic<int> readPosition { 0 }, writePosition { 0 };
    std::atomic<bool> overflow { false };
    // The producer's own: where the next event is staged, and the read position it last saw
    // (never ahead of the real one, so the free space it gives is never too large).
    int stagedPosition = 0, knownReadPosition = 0;
};

/** The on-screen keyboard and the queues that feed it.

    post() may be called on any thread: the audio thread posts with audioThread (FIFO A), other
    real-time threads with otherThread (FIFO B); posting never allocates or locks. The keyboard
    state and the key colours change only on the message thread, in drain() and apply(), and in
    post() when a messageThread event really is posted from the message thread.

    While an AudioBatch is open (on the audio thread, around a whole block), FIFO A's events are
    staged and reach the queue together when it closes: one reservation of their sequence
    numbers and one publication instead of one of each per event. */
class VisualKeyboard
{
public:
    /** What applying an event needs from the engine; called on the message thread only. */
    struct Hooks
    {
        virtual ~Hooks() = default;
        virtual int channelA() = 0; // "channelA", 0 when off
        virtual int channelB() = 0;
        virtual int stepHue (int voice, int step) = 0; // -1 when the step has no hue
        virtual int voiceHue (int voice) = 0;
        /** The keys held on the input (host and device MIDI) on any channel: bit k of word
            k / 64 set while key k is held. */
        virtual std::array<std::uint64_t, 2> heldInputKeys() = 0;
    };

    static constexpr int displayChannelA = 1, displayChannelB = 2, displayChannelRhythm = 13,
                         displayChannelChord = 14, displayChannelOther = 16;
    static constexpr int rhythmDisplayShift = 24;

    explicit VisualKeyboard (Hooks& hooks);

    /** Queues (or, for messageThread on the message thread, applies) a note-on, note-off or
        all-notes-off; other messages are ignored. When the chosen queue has fewer than
        minimumFreeSlots free slots the event is dropped and the queue's overflow flag raised.
        Returns whether the event was queued or applied. */
    bool post (std::uint8_t kind, int channelOrDevice, const juce::MidiMessage& message,
               VisualKeyFrom from, std::int64_t tag, int minimumFreeSlots = 1) noexcept;
    bool post (std::uint8_t kind, int channelOrDevice, const std::uint8_t* bytes, int numBytes,
               VisualKeyFrom from, std::int64_t tag, int minimumFreeSlots = 1) noexcept;

    /** Audio thread: post() of a note-on or note-off (status 0x80..0x9f) from the audio thread,
        without its checks of the message: the parts' notes go through here. */
    bool postAudioNote (std::uint8_t kind, int channelOrDevice, std::uint8_t status, std::uint8_t key,
                        std::uint8_t velocity, std::int64_t tag, int minimumFreeSlots = 1) noexcept
    {
        jassert ((status & 0xe0) == 0x80);

        if (audioBatchDepth == 0)
        {
            const std::uint8_t bytes[3] { status, key, velocity };
            return post (kind, channelOrDevice, bytes, 3, VisualKeyFrom::audioThread, tag, minimumFreeSlots);
        }

        if (fifoA.stage ({ .status = status, .data1 = key, .data2 = velocity, .kind = kind,
                           .channelOrDevice = channelOrDevice, .tag = tag },
                         minimumFreeSlots))
            return true;

        fifoA.raiseOverflow();
        return false;
    }

    /** Audio thread: FIFO A's events posted while it lives are published together when it ends,
        numbered in posting order. Batches may nest; the outermost one publishes. */
    class AudioBatch
    {
    public:
        explicit AudioBatch (VisualKeyboard& keyboardToUse) noexcept : owner (keyboardToUse) { ++owner.audioBatchDepth; }
        ~AudioBatch() { if (--owner.audioBatchDepth == 0) owner.publishAudioBatch(); }

    private:
        VisualKeyboard& owner;
        JUCE_DECLARE_NON_COPYABLE (AudioBatch)
    };

    /** Message thread: applies every queued event in posting order and, after an overflow,
        resynchronises the keyboard with the input keyboard. Does nothing on other threads. */
    void drain();

    /** Message thread: turns every key off on every channel, clears the key colours and lights
        again, on channel 16, the keys the player holds on the input. Does nothing on other
        threads. */
    void showOnlyHeldInputKeys();

    /** Message thread: shows one event on the keyboard. */
    void apply (const VisualKeyEvent& event);

    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboard; }
    /** ARGB colour of a key lit by a rhythm hit, 0 when none. Message thread. */
    std::uint32_t getKeyColour (int key) const noexcept;
    void clearKeyColours() noexcept { keyColours.fill (0); }

    VisualKeyFifo& fifoFor (VisualKeyFrom from) noexcept;

private:
    static bool onMessageThread() noexcept;
    /** Numbers FIFO A's staged events and publishes them. */
    void publishAudioBatch() noexcept;

    Hooks& hooks;
    juce::MidiKeyboardState keyboard;
    std::array<std::uint32_t, 128> keyColours {};
    VisualKeyFifo fifoA, fifoB;
    std::atomic<std::uint32_t> sequenceCounter { 1 };
    int audioBatchDepth = 0; // the audio thread's own

    JUCE_DECLARE_NON_COPYABLE (VisualKeyboard)
};
} // namespace Service
