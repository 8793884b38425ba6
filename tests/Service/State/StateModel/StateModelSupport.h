#pragma once

#include "Service/State/InstrumentCodes.h"
#include "Service/State/RhythmTree.h"

#include <juce_data_structures/juce_data_structures.h>

namespace statemodel
{
/** Notes 36, 37, ... 56 for voices 0 .. 20: easy to tell apart. */
inline RhythmTree::NoteTable testNotes()
{
    RhythmTree::NoteTable notes {};

    for (int v = 0; v < RhythmTree::voiceCount; ++v)
        notes[static_cast<size_t> (v)] = 36 + v;

    return notes;
}

/** A rhythm tree normalised to n steps with the four lanes and the default instrument table. */
inline juce::ValueTree normalisedRhythm (int n = 16)
{
    juce::ValueTree rhythm ("rhythm");
    const auto lanes = RhythmTree::standardLaneNames();
    RhythmTree::normaliseVoices (rhythm, n, testNotes(), nullptr, &lanes, &RhythmTree::defaultInstrumentCodes);
    return rhythm;
}

inline juce::String xmlOf (const juce::ValueTree& tree)
{
    return tree.toXmlString();
}

/** The colour families as the engine maps them. */
inline int engineFamilyHue (int family)
{
    switch (family)
    {
        case 1: return 0;
        case 2: return 240;
        case 3: return 268;
        case 4: return 305;
        default: return -1;
    }
}
} // namespace statemodel
