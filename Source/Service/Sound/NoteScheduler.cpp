#include "Service/Sound/NoteScheduler.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace Service
{
void HostMidiOut::addPlaced (const std::uint8_t* bytes, int size, int sample) const noexcept
{
    if (cursor == nullptr || size != 3 || ! isThreeByteChannelMessage (bytes[0]))
    {
        buffer.addEvent (bytes, size, sample);
        return;
    }

    // Someone else wrote to the buffer (or it is another one): find where its events end, once.
    if (cursor->buffer != &buffer || cursor->knownSize != buffer.data.size())
    {
        int last = std::numeric_limits<int>::min();
        for (const auto metadata : buffer)
            last = metadata.samplePosition;
        cursor->buffer = &buffer;
        cursor->lastSample = last;
        cursor->insertEnd = -1;
    }

    auto write = [&] (int offset)
    {
        buffer.data.insertMultiple (offset, 0, recordHeaderSize + size);
        auto* d = buffer.data.begin() + offset;
        juce::writeUnaligned<juce::int32> (d, sample);
        d += sizeof (juce::int32);
        juce::writeUnaligned<juce::uint16> (d, (juce::uint16) size);
        d += sizeof (juce::uint16);
        std::memcpy (d, bytes, (size_t) size);
    };

    if (sample >= cursor->lastSample)
    {
        // The layout addEvent writes: the time, the size, the bytes.
        write (buffer.data.size());
        cursor->lastSample = sample;
    }
    else
    {
        // After every event at or before the sample, as addEvent places it; the events before
        // the last such insert are known to lie no later than it.
        const bool fromLastInsert = cursor->insertEnd >= 0 && sample >= cursor->insertSample;
        int offset = fromLastInsert ? cursor->insertEnd : 0;
        const int end = buffer.data.size();
        const auto* data = buffer.data.begin();
        while (offset < end && juce::readUnaligned<juce::int32> (data + offset) <= sample)
            offset += recordHeaderSize + (int) juce::readUnaligned<juce::uint16> (data + offset + sizeof (juce::int32));

        write (offset);
        cursor->insertSample = sample;
        cursor->insertEnd = offset + recordHeaderSize + size;
    }

    cursor->knownSize = buffer.data.size();
}

namespace
{
// The countdown keeps one slot in reserve beyond the ring's own free slot.
constexpr int countdownFreeSlots = 2;

std::uint8_t statusFor (int type, int channelIndex) noexcept
{
    return (std::uint8_t) (type | juce::jlimit (0, 15, channelIndex));
}

void addNoteOff (HostMidiOut buffer, int channelIndex, int key, int sample) noexcept
{
    const std::uint8_t bytes[3] = { statusFor (0x80, channelIndex), (std::uint8_t) key, 0 };
    buffer.add (bytes, 3, sample);
}

void addNoteOn (HostMidiOut buffer, int channelIndex, int key, int velocity, int sample) noexcept
{
    const std::uint8_t bytes[3] = { statusFor (0x90, channelIndex), (std::uint8_t) key,
                                    (std::uint8_t) juce::jlimit (0, 127, velocity) };
    buffer.add (bytes, 3, sample);
}

std::uint8_t visualKindFor (int keyTag) noexcept
{
    return keyTag == NoteState::chord    ? VisualKeyEvent::chordNote
         : keyTag == NoteState::rhythm   ? VisualKeyEvent::rhythmNote
                                         : VisualKeyEvent::melodicNote;
}

int visualChannelOrDeviceFor (int keyTag) noexcept
{
    return visualKindFor (keyTag) == VisualKeyEvent::melodicNote ? keyTag : 0;
}

/** Frees a record that a note-off (or a release) has just ended, with its chord flag. */
void endRecord (NoteState& state, ChordSoundingFlags& chordFlags, int channelIndex, int key) noexcept
{
    if (state.keyTag == NoteState::chord)
        chordFlags.clear (channelIndex, key);

    state.free();
}
} // namespace

//==============================================================================
void postVisualNoteOff (VisualKeyboard& visual, int channelIndex, int key, int keyTag, VisualKeyFrom from) noexcept
{
    if (from == VisualKeyFrom::audioThread)
    {
        visual.postAudioNote (visualKindFor (keyTag), visualChannelOrDeviceFor (keyTag), statusFor (0x80, channelIndex),
                              (std::uint8_t) key, 0, 0, countdownFreeSlots);
        return;
    }

    const std::uint8_t bytes[3] = { statusFor (0x80, channelIndex), (std::uint8_t) key, 0 };
    visual.post (visualKindFor (keyTag), visualChannelOrDeviceFor (keyTag), bytes, 3, from, 0, 1);
}

bool armNote (NoteStateTable& table, ChordSoundingFlags& chordFlags, HostMidiOut hostBuffer,
              VisualKeyboard& visual, const NoteArm& note) noexcept
{
    if (! juce::isPositiveAndBelow (note.key, midiKeyCount) || note.velocity < 1)
        return false;

    const int channel = juce::jlimit (1, midiChannelCount, note.channel);
    const int channelIndex = channel - 1;
    int offset = juce::jmax (0, note.offset);
    const int end = offset + juce::jmax (1, note.length);
    auto& state = table[channelIndex][note.key];

    if (state.isSounding())
    {
        // One key holds one note: the old one ends just before the new one starts. When another
        // part started the old one in this block at or after the new one's sample, a note-off
        // one sample before would come ahead of the old note-on and leave the key held in the
        // host: the old note then ends right after its own note-on, and the new one starts there.
        int offAt = juce::jmax (offset - 1, 0);
        if (state.toHost && table.wasStartedThisBlock (channelIndex, note.key) && state.startOffset > offAt)
        {
            offAt = state.startOffset;
            offset = juce::jmax (offset, state.startOffset);
        }

        if (state.toHost)
            addNoteOff (hostBuffer, channelIndex, note.key, offAt);

        postVisualNoteOff (visual, channelIndex, note.key, state.keyTag, VisualKeyFrom::audioThread);
        endRecord (state, chordFlags, channelIndex, note.key);
    }

    const int velocity = juce::jmin (127, note.velocity);

    if (note.sendToHost)
        addNoteOn (hostBuffer, channelIndex, note.key, velocity, offset);

    visual.postAudioNote (visualKindFor (note.keyTag), visualChannelOrDeviceFor (note.keyTag), statusFor (0x90, channelIndex),
                          (std::uint8_t) note.key, (std::uint8_t) velocity,
                          note.keyTag == NoteState::rhythm ? note.visualTag : 0);

    // A note moved later by the collision above drops a second strike that would now come
    // before or with its note-on.
    const bool moved = offset > juce::jmax (0, note.offset);
    const bool restrike = note.restrikeOffset >= 0 && note.restrikeVelocity >= 1
                       && (! moved || note.restrikeOffset > offset);

    state.startOffset = offset;
    state.offCountdown = juce::jmax (end, offset + 1);
    state.velocity = restrike ? note.restrikeVelocity : velocity;
    state.keyTag = note.keyTag;
    state.restrikeCountdown = restrike ? note.restrikeOffset : -1;
    state.channel = channel;
    state.toHost = note.sendToHost;
    table.markSounding (channelIndex, note.key);
    return true;
}

void processScheduledNoteStates (NoteStateTable& table, ChordSoundingFlags& chordFlags,
                                 HostMidiOut hostBuffer, int numSamples, VisualKeyboard& visual) noexcept
{
    const int n = juce::jmax (1, numSamples);

    // Words and bits in ascending order visit the keys channel by channel, key by key, so events
    // that share a sample come out in the same order as from a walk over every record.
    for (int w = 0; w < NoteStateTable::indexWords; ++w)
    {
        auto& word = table.soundingIndex[w];
        const int c = w / NoteStateTable::wordsPerChannel;
        const int firstKey = (w % NoteStateTable::wordsPerChannel) * 64;

        for (auto bits = word; bits != 0; bits &= bits - 1)
        {
            const int bit = std::countr_zero (bits);
            const int k = firstKey + bit;
            auto& s = table[c][k];

            if (s.restrikeCountdown >= 0 && s.restrikeCountdown < s.offCountdown)
            {
                const int r = s.restrikeCountdown;

                if (r - n >= 0)
                {
                    s.restrikeCountdown = r - n;
                }
                else
                {
                    s.restrikeCountdown = -1;

                    if (s.velocity >= 1 && s.velocity <= 127 && s.toHost)
                    {
                        // Released one sample before the point and struck again one after it.
                        addNoteOff (hostBuffer, c, k, juce::jmax (r, 1) - 1);
                        addNoteOn (hostBuffer, c, k, s.velocity, juce::jmin (r + 1, n - 1));
                    }
                }
            }

            if (s.offCountdown >= 0)
            {
                const int o = s.offCountdown;

                if (o - n >= 0)
                {
                    s.offCountdown = o - n;
                    continue;
                }

                if (s.toHost)
                    addNoteOff (hostBuffer, c, k, o);

                postVisualNoteOff (visual, c, k, s.keyTag, VisualKeyFrom::audioThread);
                endRecord (s, chordFlags, c, k);
            }

            // Ended here, or already ended by a part since it was indexed.
            word &= ~(std::uint64_t { 1 } << bit);
        }
    }

    // The next block's strikes are its own.
    std::fill (std::begin (table.startedThisBlock), std::end (table.startedThisBlock), std::uint64_t { 0 });
}

void releaseAllDueMidiNotesNow (NoteStateTable& table, ChordSoundingFlags& chordFlags,
                                juce::MidiBuffer* hostBuffer, int sampleLimit, VisualKeyFrom from,
                                VisualKeyboard& visual) noexcept
{
    for (int c = 0; c < midiChannelCount; ++c)
    {
        for (int k = 0; k < midiKeyCount; ++k)
        {
            auto& s = table[c][k];

            if (s.offCountdown < 0 || (std::uint32_t) s.offCountdown > (std::uint32_t) sampleLimit)
                continue;

            // The host's instrument still holds the note; a release must end it there too.
            if (hostBuffer != nullptr && s.toHost)
                addNoteOff (*hostBuffer, c, k, 0);

            postVisualNoteOff (visual, c, k, s.keyTag, from);
            endRecord (s, chordFlags, c, k);
        }
    }

    table.reindex();
}

void flushNotesBypassed (NoteStateTable& table, ChordSoundingFlags& chordFlags,
                         juce::MidiBuffer& hostBuffer, VisualKeyboard& visual) noexcept
{
    for (int c = 0; c < midiChannelCount; ++c)
    {
        for (int k = 0; k < midiKeyCount; ++k)
        {
            auto& s = table[c][k];

            if (s.offCountdown >= 0)
            {
                if (s.toHost)
                    addNoteOff (hostBuffer, c, k, 0);

                postVisualNoteOff (visual, c, k, s.keyTag, VisualKeyFrom::audioThread);
                endRecord (s, chordFlags, c, k);
            }
            else if (s.restrikeCountdown >= 0)
            {
                s.free();
            }
        }
    }

    std::fill (std::begin (table.soundingIndex), std::end (table.soundingIndex), std::uint64_t { 0 });
}
} // namespace Service
