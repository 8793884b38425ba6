#pragma once

#include <juce_core/juce_core.h>

namespace editortest
{
/** A Standard MIDI file of one track with one middle C, byte by byte: format 0, 480 ticks to
    the quarter, note on at 0, note off a quarter later (delta 480 = 0x83 0x60), end of track. */
inline juce::MemoryBlock oneNoteMidiFile()
{
    const unsigned char bytes[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                                    'M', 'T', 'r', 'k', 0, 0, 0, 13,
                                    0x00, 0x90, 0x3C, 0x64,
                                    0x83, 0x60, 0x80, 0x3C, 0x00,
                                    0x00, 0xFF, 0x2F, 0x00 };
    return { bytes, sizeof (bytes) };
}
} // namespace editortest
