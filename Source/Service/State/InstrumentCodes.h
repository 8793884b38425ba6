#pragma once

// Instrument codes of the rhythm voices, their default hues, the generator kinds a hit's
// "origin" names, the freezing of a voice, and the chord label of a rhythm step that plays a
// chord. Part of the RhythmTree family: message thread only, like the rest of it.

#include "Service/State/RhythmTree.h"

#include <array>
#include <cstdint>
#include <functional>

namespace RhythmTree
{
/** The instrument code of each voice index when the engine builds the voices; the last four
    are spare voices without a code. */
inline constexpr InstrumentCodeTable defaultInstrumentCodes {
    "BD", "SD", "CH", "OH", "CP", "RS", "LT", "MT", "HT", "CY", "CB",
    "CL", "MA", "LC", "MC", "HC", "EK", nullptr, nullptr, nullptr, nullptr
};

struct InstrumentHue
{
    const char* code;
    int hue;
};

/** Default hues of the codes that have a colour of their own, searched in this order. */
inline constexpr std::array<InstrumentHue, 17> instrumentHues { {
    { "BD", 78 },  { "EK", 78 },  { "SD", 96 },  { "RS", 96 },  { "CP", 96 },  { "CL", 96 },
    { "LT", 112 }, { "MT", 112 }, { "HT", 112 }, { "LC", 140 }, { "MC", 140 }, { "HC", 140 },
    { "MA", 140 }, { "CB", 140 }, { "CH", 158 }, { "OH", 158 }, { "CY", 174 },
} };

/** The hue of every code outside the table. */
inline constexpr int otherInstrumentHue = 125;

/** Codes the system knows beyond those with a hue of their own. */
inline constexpr std::array<const char*, 9> otherInstrumentCodes {
    "CR", "RD", "AUX1", "AUX2", "AUX3", "AUX4", "AC", "MONO", "POLY"
};

/** Model kinds of a hit's "origin" ("melodic-a" .. "chord-algo"); they are also the colour
    families of the engine's family hue. 0 is any other origin. */
inline constexpr std::array<const char*, 4> modelOrigins { "melodic-a", "melodic-b", "chord-trained", "chord-algo" };

/** The hue of family 3: the chord colour, ARGB FF A5 63 F0. */
inline constexpr juce::uint32 chordFamilyColour = 0xffa563f0;

/** The default hue of an instrument code, found after trimming and upper-casing it; 125 for any
    other code, the empty one included. */
int instrumentHue (const juce::String& code);

/** True for a spare voice's code: empty, or beginning with "AUX". */
bool isSpareInstrumentCode (const juce::String& code);

/** The model kind of an origin text, found after trimming and lower-casing it; 0 for any other. */
int modelKind (const juce::String& origin);

/** The hue of family 3 (268): the chord colour's hue, in whole degrees. */
int chordFamilyHue();

//==============================================================================
// Freezing. A voice's "frozen" is its freeze level 0 .. 3; a frozen voice carries its freeze
// hue in "hue", the hits whose writer has another hue carry theirs in their own "hue", and
// "freezeHue" = 1 marks hues that freezing gave.

/** The engine's colour-family hue: family -> 0 .. 359, or -1 for no hue. */
using FamilyHueFunction = std::function<int (int family)>;

/** The voice's freeze level: "frozen" clamped to 0 .. 3; 0 when missing. */
int voiceFrozen (const juce::ValueTree& rhythm, int voice);

/** A level above 0 stores min (level, 3) and leaves the hues to refreshFreezeHue. Level 0 or
    less thaws: a frozen voice loses its "hue" and its freeze hues; "frozen" is removed in every
    case, and a voice that was not frozen keeps its "hue". */
void setVoiceFrozen (juce::ValueTree rhythm, int voice, int level, juce::UndoManager* undo);

/** "freezeHue" is present and not 0; false when the voice is missing. */
bool voiceHasFreezeHue (const juce::ValueTree& rhythm, int voice);

/** Removes the voice's "freezeHue" and the "hue" of every step of its pattern; the voice's own
    "hue" stays. */
void clearFreezeHues (juce::ValueTree voiceTree, juce::UndoManager* undo);

/** Gives a frozen voice and its hits their freeze hues: at level 1 or 2 the voice takes the hue
    of that family, at level 3 the hue of the first hit whose writer has one (the chord family's
    hue when none has); each hit whose writer's hue differs from the voice's carries its own,
    every other step none; then "freezeHue" is set. A voice that is not frozen is left alone. */
void refreshFreezeHue (juce::ValueTree rhythm, int voice, juce::UndoManager* undo, const FamilyHueFunction& familyHue);

//==============================================================================
// Chord intervals of a rhythm step.

/** Up to seven chord intervals in semitones. */
struct Intervals
{
    std::int32_t count = 0;
    std::array<std::int8_t, 7> values {};
};

/** The intervals of the packed form: 7-bit groups from bit 0 up, ending at the first 0 group. */
Intervals unpackIntervals (std::uint64_t packed) noexcept;

/** The notes of a chord on a root: (root mod 12) + 24, then that note plus each positive
    interval, leaving out notes of 128 or more. */
juce::Array<int> chordNotes (unsigned int root, const Intervals& intervals);

/** Names a chord from its notes, in order (the input-chord chip's recogniser). */
using ChordNamer = std::function<juce::String (const int* notes, int count)>;

/** The name `namer` gives to chordNotes (root, intervals); empty without a namer. */
juce::String chordLabel (unsigned int root, const Intervals& intervals, const ChordNamer& namer);
} // namespace RhythmTree
