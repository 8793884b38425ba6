#pragma once

#include "Service/Sound/NoteState.h"
#include "Service/Sound/VisualKeyboard.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace Service
{
/** One flag per channel and key for each chord note the chord part started, and how many are set.
    Audio thread only. */
struct ChordSoundingFlags
{
    std::uint8_t flags[midiChannelCount][midiKeyCount] {};
    int count = 0;

    // Inline: the chord part's release walks hundreds of keys per block with these.
    bool isSet (int channelIndex, int key) const noexcept
    {
        return validIndex (channelIndex, key) && flags[channelIndex][key] != 0;
    }

    void set (int channelIndex, int key) noexcept
    {
        if (validIndex (channelIndex, key) && flags[channelIndex][key] == 0)
        {
            flags[channelIndex][key] = 1;
            ++count;
        }
    }

    void clear (int channelIndex, int key) noexcept
    {
        if (validIndex (channelIndex, key) && flags[channelIndex][key] != 0)
        {
            flags[channelIndex][key] = 0;
            count = count > 0 ? count - 1 : 0;
        }
    }

private:
    static bool validIndex (int channelIndex, int key) noexcept
    {
        return (unsigned) channelIndex < (unsigned) midiChannelCount && (unsigned) key < (unsigned) midiKeyCount;
    }
};

/** Where a host buffer's events end, while only the audio callback adds to it. JUCE finds the
    place of every added event by walking the buffer from its start, so a block that adds
    hundreds of events in time order would cost the square of their number; with a cursor an
    event at or after the last one is appended directly. A buffer that grew behind the cursor's
    back is walked again; one that was emptied and refilled to the same size is not noticed, so
    the owner resets the cursor whenever it empties the buffer or gets a new one (the engine
    does at the start of every block). Audio thread only. */
struct MidiAppendCursor
{
    const juce::MidiBuffer* buffer = nullptr;
    int knownSize = -1;
    int lastSample = 0;
    /** Where the last event earlier than lastSample went: every event before byte insertEnd lies
        at or before insertSample. A part that ends its old notes one sample before its new ones
        writes runs of such events; each is placed from here instead of from the buffer's start.
        -1: none. */
    int insertSample = 0;
    int insertEnd = -1;
};

/** The host buffer the note code writes to, with the cursor that speeds up writing in time
    order (none: every event is placed by the buffer itself). */
struct HostMidiOut
{
    HostMidiOut (juce::MidiBuffer& bufferToUse, MidiAppendCursor* cursorToUse = nullptr) noexcept
        : buffer (bufferToUse), cursor (cursorToUse) {}

    /** Adds one event exactly where juce::MidiBuffer::addEvent would put it. */
    void add (const std::uint8_t* bytes, int size, int sample) const noexcept
    {
        // Most events of a block come in time order: those are appended here, inline, with the
        // layout addEvent writes (the time, the size, the bytes).
        if (cursor != nullptr && size == 3 && isThreeByteChannelMessage (bytes[0]) && cursor->buffer == &buffer
            && cursor->knownSize == buffer.data.size() && sample >= cursor->lastSample)
        {
            std::uint8_t record[recordHeaderSize + 3];
            juce::writeUnaligned<juce::int32> (record, sample);
            juce::writeUnaligned<juce::uint16> (record + sizeof (juce::int32), (juce::uint16) 3);
            record[recordHeaderSize] = bytes[0];
            record[recordHeaderSize + 1] = bytes[1];
            record[recordHeaderSize + 2] = bytes[2];
            buffer.data.addArray (static_cast<const std::uint8_t*> (record), (int) sizeof (record));
            cursor->lastSample = sample;
            cursor->knownSize = buffer.data.size();
            return;
        }

        addPlaced (bytes, size, sample);
    }

    juce::MidiBuffer& buffer;
    MidiAppendCursor* cursor;

private:
    static constexpr int recordHeaderSize = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

    /** Only three-byte channel messages take the direct paths: their length is what JUCE would
        store, so the bytes come out the same. (Program change and channel pressure, 0xc0 and
        0xd0, are two bytes long.) */
    static bool isThreeByteChannelMessage (std::uint8_t status) noexcept
    {
        return status >= 0x80 && status < 0xf0 && (status & 0xe0) != 0xc0;
    }

    /** Every other case: an event earlier than the last, a buffer written behind the cursor's
        back, no cursor, another kind of message. */
    void addPlaced (const std::uint8_t* bytes, int size, int sample) const noexcept;
};

/** A note-on that a part places in the host buffer, with what its record needs. */
struct NoteArm
{
    int channel = 1;             // 1..16
    int key = 0;                 // 0..127
    int offset = 0;              // block offset of the note-on
    int length = 1;              // samples to the note-off, at least 1
    int velocity = 100;          // 1..127
    int keyTag = NoteState::melodicA;
    int restrikeOffset = -1;     // block offset of a second strike, -1 for none
    int restrikeVelocity = 0;    // 1..127, or the strike is not armed
    bool sendToHost = true;      // false when the part's output is withheld
    std::int64_t visualTag = 0;  // the rhythm voice and step, see makeRhythmVisualTag
};

/** Audio thread. Ends a note still sounding on the key one sample before the new one, places the
    note-on (unless withheld), shows it on the keyboard, fills the record and indexes its key. Returns false, and
    does nothing, for a key outside 0..127 or a velocity below 1. */
bool armNote (NoteStateTable& table, ChordSoundingFlags& chordFlags, HostMidiOut hostBuffer,
              VisualKeyboard& visual, const NoteArm& note) noexcept;

/** Audio thread, once per block after every part has placed its notes: counts every sounding
    record down by numSamples and writes the note-offs and second strikes that fall inside the
    block at their sample. Only the keys in the table's index are visited (a record that does not
    sound has nothing to count); the keys that end leave the index. */
void processScheduledNoteStates (NoteStateTable& table, ChordSoundingFlags& chordFlags,
                                 HostMidiOut hostBuffer, int numSamples, VisualKeyboard& visual) noexcept;

/** Ends every sounding note whose off countdown, as an unsigned number, is at most sampleLimit
    (-1: all): a note-off at sample 0 into hostBuffer for each note that went to the host (none when
    hostBuffer is null), a visual note-off through the queue of `from`, and the record freed along
    with its chord flag. Every record is visited, so a note is ended even if it was never indexed;
    the index is then built again. Call it where the table belongs, on the audio thread. */
void releaseAllDueMidiNotesNow (NoteStateTable& table, ChordSoundingFlags& chordFlags,
                                juce::MidiBuffer* hostBuffer, int sampleLimit, VisualKeyFrom from,
                                VisualKeyboard& visual) noexcept;

/** Audio thread, for a bypassed block: every sounding note ends at sample 0 and every record,
    including one holding only a second strike, is freed. */
void flushNotesBypassed (NoteStateTable& table, ChordSoundingFlags& chordFlags,
                         juce::MidiBuffer& hostBuffer, VisualKeyboard& visual) noexcept;

/** Posts the visual note-off of a record's note from the audio thread (the kind follows its key
    tag); dropped with the overflow flag raised when fewer than two slots are free. */
void postVisualNoteOff (VisualKeyboard& visual, int channelIndex, int key, int keyTag, VisualKeyFrom from) noexcept;
} // namespace Service
