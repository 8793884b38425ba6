#pragma once

// Where a rhythm voice's instrument code and MIDI note come from: the six drum maps (the code of
// every voice after the layout of a familiar drum machine), the four note maps (the note of every
// code) and the default note of a code. Pure tables and lookups; the engine reads the settings
// that choose among them.
//
// Threads: any; nothing here changes after start-up.

#include "Service/State/RhythmTree.h"

#include <array>

namespace VoiceMaps
{
inline constexpr int noteMapCount = 4;
inline constexpr int drumMapCount = 6;

/** One drum map. Null labels or fixed notes mean the map sets none; a voice count of -1 uses
    all 21 voices. */
struct DrumMap
{
    const char* name;
    RhythmTree::InstrumentCodeTable codes;
    int noteMap;
    const std::array<const char*, RhythmTree::voiceCount>* labels;
    const RhythmTree::NoteTable* fixedNotes;
    int voiceCount;
};

/** The drum map index whose "Analog Rytm" layout carries fixed notes. */
inline constexpr int fixedNoteMap = 5;

/** The six maps, in the order whose index the "rhythm/map" lookup returns. */
const std::array<DrumMap, drumMapCount>& drumMaps();

/** The map whose name equals `name` exactly, or -1. */
int drumMapIndex (const juce::String& name);

/** The note of `code` under note map 0..3 (other map numbers are clamped into it); -1 for a
    code the note maps leave out. */
int noteMapNote (int noteMap, const char* code);
int noteMapNote (int noteMap, const juce::String& code);

/** A code's default note; 38 for any code outside the list, -1 for the empty code. */
int instrumentDefaultNote (const juce::String& code);

/** The note a voice of `code` is given: the note map's note, else the code's default note. */
int voiceNoteFor (int noteMap, const juce::String& code);

/** The fixed note of voice v under note map k, when every voice 0..20 of the tree carries
    exactly the fixed-note map's code (see the engine's fixedMapNote); else -1. */
int fixedMapNote (const juce::ValueTree& rhythm, int noteMap, int voice, const juce::String& code);

/** A code entry as text; a null entry is the empty code. */
inline juce::String codeText (const char* code) { return code != nullptr ? juce::String (code) : juce::String(); }
} // namespace VoiceMaps
