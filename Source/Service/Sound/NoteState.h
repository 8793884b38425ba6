#pragma once

#include <cstdint>

namespace Service
{
/** The state of one key on one MIDI channel: a note sent and not yet ended, with its pending
    note-off and any pending second strike. Audio thread only.

    A free record has its first five fields at -1; channel and toHost keep their last values and
    mean nothing while the record is free. Aligned to 32 bytes, so that in the table no record
    straddles two cache lines. */
struct alignas (32) NoteState
{
    /** Block offset at which the note-on was placed, in the block that armed it. */
    std::int32_t startOffset = -1;
    /** Samples from the start of the current block to the note-off; -1 while nothing sounds. */
    std::int32_t offCountdown = -1;
    /** 1-127; a pending second strike is sent with it. */
    std::int32_t velocity = -1;
    /** The part for the on-screen keyboard: see the KeyTag values. */
    std::int32_t keyTag = -1;
    /** Samples from the start of the current block to a second strike of the key; -1 when none. */
    std::int32_t restrikeCountdown = -1;
    /** The MIDI channel (1-16) the note went out on. */
    std::int32_t channel = 0;
    /** The note-on went into the host buffer, so its note-off and second strike go there too. */
    bool toHost = false;

    enum KeyTag : std::int32_t
    {
        melodicA = 0,
        melodicB = 1,
        rhythm = 2,
        chord = 3
    };

    bool isSounding() const noexcept { return offCountdown >= 0; }

    void free() noexcept { startOffset = offCountdown = velocity = keyTag = restrikeCountdown = -1; }
};

inline constexpr int midiChannelCount = 16;
inline constexpr int midiKeyCount = 128;

/** The note memory of one destination: a record per channel index and key, read and written as
    table[channelIndex][key], and an index of the keys that may be sounding.

    The per-block countdown visits only the indexed keys, so an idle key costs nothing and a block
    with a few notes does not walk all 2,048 records. The index may hold keys whose notes have
    already ended (the countdown drops them when it finds them free); it must never miss a
    sounding one, or that note would never end. So whoever turns a free record into a sounding
    one marks its key (armNote does); changing a record that already sounds needs no mark.

    Audio thread only, like the records. */
struct NoteStateTable
{
    using Row = NoteState[midiKeyCount];

    static constexpr int wordsPerChannel = midiKeyCount / 64;
    static constexpr int indexWords = midiChannelCount * wordsPerChannel;

    /** Where a channel and key sit in a set of indexWords words (the index below, or any other
        set of keys laid out the same way): the word, and the bit in it. */
    static constexpr int keyWord (int channelIndex, int key) noexcept { return channelIndex * wordsPerChannel + key / 64; }
    static constexpr std::uint64_t keyBit (int key) noexcept { return std::uint64_t { 1 } << (key % 64); }

    /** Aligned so that no record straddles two cache lines: a strike reads and writes one line. */
    alignas (64) NoteState records[midiChannelCount][midiKeyCount];
    static_assert (64 % sizeof (NoteState) == 0);
    /** Bit k % 64 of word channelIndex * 2 + k / 64: the key may be sounding. */
    std::uint64_t soundingIndex[indexWords] {};
    /** The same layout: the key's note was started in the current block, so its record's start
        offset is a sample of this block. The countdown clears it at the end of every block. */
    std::uint64_t startedThisBlock[indexWords] {};

    Row& operator[] (int channelIndex) noexcept { return records[channelIndex]; }
    const Row& operator[] (int channelIndex) const noexcept { return records[channelIndex]; }

    Row* begin() noexcept { return records; }
    Row* end() noexcept { return records + midiChannelCount; }
    const Row* begin() const noexcept { return records; }
    const Row* end() const noexcept { return records + midiChannelCount; }

    /** Puts the key into the index, started in this block: call it when a record starts
        sounding. Indexes outside the table are ignored. */
    void markSounding (int channelIndex, int key) noexcept
    {
        if (channelIndex >= 0 && channelIndex < midiChannelCount && key >= 0 && key < midiKeyCount)
        {
            const auto bit = keyBit (key);
            soundingIndex[keyWord (channelIndex, key)] |= bit;
            startedThisBlock[keyWord (channelIndex, key)] |= bit;
        }
    }

    bool wasStartedThisBlock (int channelIndex, int key) const noexcept
    {
        return channelIndex >= 0 && channelIndex < midiChannelCount && key >= 0 && key < midiKeyCount
            && (startedThisBlock[keyWord (channelIndex, key)] & keyBit (key)) != 0;
    }

    bool isIndexed (int channelIndex, int key) const noexcept
    {
        return channelIndex >= 0 && channelIndex < midiChannelCount && key >= 0 && key < midiKeyCount
            && (soundingIndex[keyWord (channelIndex, key)] & keyBit (key)) != 0;
    }

    /** Builds the index again from the records themselves, after a walk over every record. */
    void reindex() noexcept
    {
        for (int c = 0; c < midiChannelCount; ++c)
        {
            for (int w = 0; w < wordsPerChannel; ++w)
            {
                std::uint64_t bits = 0;
                for (int b = 0; b < 64; ++b)
                    if (records[c][w * 64 + b].isSounding())
                        bits |= std::uint64_t { 1 } << b;
                soundingIndex[c * wordsPerChannel + w] = bits;
            }
        }
    }
};
} // namespace Service
