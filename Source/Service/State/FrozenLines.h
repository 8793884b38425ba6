#pragma once

// Pure pieces of writing a line (a rendering of the melodic or chord part, or a model's melody)
// into a rhythm voice: the chord-interval text of a step, the generator names of the "origin"
// property, and the placing of a model's pitch in the current key and scale.
//
// Threads: any; no state.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace FrozenLines
{
/** The generator names of origins 1 to 4; empty for any other. */
juce::String originName (int origin);

/** The positive intervals among the first `count` (0 to 7), each once in first-seen order, as
    comma-separated text; empty when there is none. */
juce::String intervalText (const std::array<std::int8_t, 7>& intervals, int count);

/** Where the melodic model's pitch sounds under the current key, scale and transposition, moved
    by whole octaves into 0..127. scaleRow is the scale's 12 entries, or null for no scale. */
int monoLineNote (int pitch, int noteRootKey, int patternRootKey, int scaleMode, int scaleKey, int noteTranspose,
                  const std::array<int, 12>* scaleRow);
} // namespace FrozenLines
