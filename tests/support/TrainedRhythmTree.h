#pragma once

// A rhythm tree of the default layout (21 voices, the default instrument codes, one "pattern"
// of empty steps each), the shape a trained rhythm generation writes into.

#include "Service/State/InstrumentCodes.h"
#include "Service/State/RhythmTree.h"

namespace trainedrhythm
{
inline juce::ValueTree defaultLayout (int steps)
{
    juce::ValueTree rhythm ("rhythm");
    rhythm.setProperty ("steps", steps, nullptr);
    for (int v = 0; v < RhythmTree::voiceCount; ++v)
    {
        juce::ValueTree voice ("voice");
        voice.setProperty ("index", v, nullptr);
        if (auto* code = RhythmTree::defaultInstrumentCodes[(size_t) v])
            voice.setProperty ("instrument", code, nullptr);
        juce::ValueTree pattern ("pattern");
        for (int s = 0; s < steps; ++s)
            pattern.appendChild (juce::ValueTree ("step"), nullptr);
        voice.appendChild (pattern, nullptr);
        rhythm.appendChild (voice, nullptr);
    }
    return rhythm;
}
} // namespace trainedrhythm
