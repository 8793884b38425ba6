#include "Service/Sound/VisualKeyboard.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace Service
{
namespace
{
constexpr int rhythmVoiceCount = 21;
constexpr int stepCount = 128;

bool isAcceptedMessage (const std::uint8_t* bytes, int numBytes) noexcept
{
    if (bytes == nullptr || numBytes != 3)
        return false;

    const auto type = bytes[0] & 0xf0;
    return type == 0x90 || type == 0x80 || (type == 0xb0 && bytes[1] == 123);
}

int displayChannelFor (const VisualKeyEvent& event, VisualKeyboard::Hooks& hooks)
{
    switch (event.kind)
    {
        case VisualKeyEvent::channelNote:
        {
            const auto a = hooks.channelA(), b = hooks.channelB();
            if (a > 0 && event.channelOrDevice == a) return VisualKeyboard::displayChannelA;
            if (b > 0 && event.channelOrDevice == b) return VisualKeyboard::displayChannelB;
            return VisualKeyboard::displayChannelOther;
        }
        case VisualKeyEvent::melodicNote:
            return event.channelOrDevice == 0 ? VisualKeyboard::displayChannelA
                 : event.channelOrDevice == 1 ? VisualKeyboard::displayChannelB
                                              : VisualKeyboard::displayChannelOther;
        case VisualKeyEvent::rhythmNote: return VisualKeyboard::displayChannelRhythm;
        case VisualKeyEvent::chordNote:  return VisualKeyboard::displayChannelChord;
        default:                         return 0;
    }
}
} // namespace

std::int64_t makeRhythmVisualTag (int voice, int step) noexcept
{
    if (voice < 0 || voice >= rhythmVoiceCount)
        return 0;

    const std::int64_t stepField = (step >= 0 && step < stepCount) ? step + 1 : 0;
    return ((std::int64_t) (voice + 1) << 24) | (stepField << 16);
}

//==============================================================================
VisualKeyFifo::VisualKeyFifo() = default;

int VisualKeyFifo::getNumReady() const noexcept
{
    const auto write = writePosition.load (std::memory_order_acquire);
    const auto read = readPosition.load (std::memory_order_acquire);
    return (write - read) & (capacity - 1);
}

int VisualKeyFifo::getFreeSpace() const noexcept
{
    return freeAfter (readPosition.load (std::memory_order_acquire));
}

bool VisualKeyFifo::write (const VisualKeyEvent& event) noexcept
{
    if (! stage (event))
        return false;

    publish();
    return true;
}

int VisualKeyFifo::getNumStaged() const noexcept
{
    return (stagedPosition - writePosition.load (std::memory_order_relaxed)) & (capacity - 1);
}

VisualKeyEvent& VisualKeyFifo::getStaged (int index) noexcept
{
    return ring[(size_t) ((writePosition.load (std::memory_order_relaxed) + index) & (capacity - 1))];
}

void VisualKeyFifo::publish() noexcept
{
    // The slots are filled before the position that covers them becomes visible to the reader.
    writePosition.store (stagedPosition, std::memory_order_release);
}

const VisualKeyEvent& VisualKeyFifo::peek (int index) const noexcept
{
    const auto position = (readPosition.load (std::memory_order_relaxed) + index) & (capacity - 1);
    return ring[(size_t) position];
}

void VisualKeyFifo::finishedRead (int count) noexcept
{
    if (count <= 0)
        return;

    const auto position = readPosition.load (std::memory_order_relaxed);
    readPosition.store ((position + juce::jmin (count, getNumReady())) & (capacity - 1), std::memory_order_release);
}

//==============================================================================
VisualKeyboard::VisualKeyboard (Hooks& h) : hooks (h) {}

bool VisualKeyboard::onMessageThread() noexcept
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

VisualKeyFifo& VisualKeyboard::fifoFor (VisualKeyFrom from) noexcept
{
    return (from == VisualKeyFrom::otherThread || from == VisualKeyFrom::messageThread) ? fifoB : fifoA;
}

bool VisualKeyboard::post (std::uint8_t kind, int channelOrDevice, const juce::MidiMessage& message,
                           VisualKeyFrom from, std::int64_t tag, int minimumFreeSlots) noexcept
{
    return post (kind, channelOrDevice, message.getRawData(), message.getRawDataSize(), from, tag, minimumFreeSlots);
}

bool VisualKeyboard::post (std::uint8_t kind, int channelOrDevice, const std::uint8_t* bytes, int numBytes,
                           VisualKeyFrom from, std::int64_t tag, int minimumFreeSlots) noexcept
{
    if (! isAcceptedMessage (bytes, numBytes))
        return false;

    VisualKeyEvent event;
    event.status = bytes[0];
    event.data1 = bytes[1];
    event.data2 = bytes[2];
    event.kind = kind;
    event.channelOrDevice = channelOrDevice;
    event.tag = tag;

    if (from == VisualKeyFrom::messageThread && onMessageThread())
    {
        // What was queued before happened before this event.
        drain();
        apply (event);
        return true;
    }

    auto& fifo = fifoFor (from);

    if (! fifo.hasFreeSlots (juce::jmax (1, minimumFreeSlots)))
    {
        fifo.raiseOverflow();
        return false;
    }

    // A batch numbers its events when it publishes them.
    if (&fifo == &fifoA && audioBatchDepth > 0)
        return fifo.stage (event);

    event.sequence = sequenceCounter.fetch_add (1);
    return fifo.write (event);
}

void VisualKeyboard::publishAudioBatch() noexcept
{
    const int count = fifoA.getNumStaged();
    if (count == 0)
        return;

    // One reservation for the whole batch, numbered in posting order; an event that another
    // producer posted while the batch was open drains before the batch's.
    const auto first = sequenceCounter.fetch_add ((std::uint32_t) count);
    for (int i = 0; i < count; ++i)
        fifoA.getStaged (i).sequence = first + (std::uint32_t) i;
    fifoA.publish();
}

void VisualKeyboard::drain()
{
    if (! onMessageThread())
        return;

    const bool overflowA = fifoA.takeOverflow();
    const bool overflowB = fifoB.takeOverflow();

    const int readyA = fifoA.getNumReady();
    const int readyB = fifoB.getNumReady();
    int takenA = 0, takenB = 0;

    while (takenA < readyA && takenB < readyB)
    {
        const auto& a = fifoA.peek (takenA);
        const auto& b = fifoB.peek (takenB);

        // Signed difference, so the order survives the counter wrapping round.
        if ((std::int32_t) (a.sequence - b.sequence) >= 0)
            apply (fifoB.peek (takenB++));
        else
            apply (fifoA.peek (takenA++));
    }

    while (takenA < readyA)
        apply (fifoA.peek (takenA++));
    while (takenB < readyB)
        apply (fifoB.peek (takenB++));

    fifoA.finishedRead (takenA);
    fifoB.finishedRead (takenB);

    // Events were lost, so the keyboard may show keys that have ended: start again from what the
    // player really holds.
    if (overflowA || overflowB)
        showOnlyHeldInputKeys();
}

void VisualKeyboard::showOnlyHeldInputKeys()
{
    if (! onMessageThread())
        return;

    keyboard.allNotesOff (0);
    clearKeyColours();

    const auto held = hooks.heldInputKeys();
    for (int note = 0; note < 128; ++note)
        if ((held[(size_t) (note / 64)] >> (note % 64)) & 1u)
            keyboard.noteOn (displayChannelOther, note, 0.8f);
}

void VisualKeyboard::apply (const VisualKeyEvent& event)
{
    std::uint8_t status = event.status, data1 = event.data1 & 0x7f, data2 = event.data2 & 0x7f;
    const auto type = status & 0xf0;
    const bool isNote = type == 0x90 || type == 0x80;

    if (event.kind == VisualKeyEvent::rhythmNote && isNote)
    {
        const bool on = type == 0x90 && data2 > 0;
        status = (std::uint8_t) ((on ? 0x90 : 0x80) | (status & 0x0f));
        data1 = (std::uint8_t) juce::jmax (0, (int) data1 - rhythmDisplayShift);

        std::uint32_t colour = 0;
        const auto voice = (int) ((event.tag >> 24) & 0xff) - 1;
        const auto step = (int) ((event.tag >> 16) & 0xff) - 1;

        if (on && voice >= 0 && voice < rhythmVoiceCount)
        {
            int hue = (step >= 0 && step < stepCount) ? hooks.stepHue (voice, step) : -1;
            if (hue < 0)
                hue = hooks.voiceHue (voice);

            hue = ((hue % 360) + 360) % 360;
            colour = juce::Colour::fromHSV ((float) hue / 360.0f, 1.0f, 0.5f, 1.0f).getARGB();
        }

        keyColours[data1] = colour;
    }

    if (const auto display = displayChannelFor (event, hooks); display > 0)
        status = (std::uint8_t) ((status & 0xf0) | (display - 1));

    keyboard.processNextMidiEvent (juce::MidiMessage (status, data1, data2));
}

std::uint32_t VisualKeyboard::getKeyColour (int key) const noexcept
{
    return juce::isPositiveAndBelow (key, 128) ? keyColours[(size_t) key] : 0;
}
} // namespace Service
