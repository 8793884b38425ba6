#pragma once

// The harmony a melodic line follows, as the state's chord part gives it: the chord sounding at
// each step. The grammar request and the style fingerprint's preview read it the same way.
//
// Threads: message thread (it reads the state tree).

#include "Service/Grammar/MelodicGrammar.h"

#include <juce_data_structures/juce_data_structures.h>

namespace ostrel
{
/** The chord sounding at each of the first `steps` steps of the harmony (at most its 128), read
    from the state's chord pattern, which repeats over them: a held step belongs to the chord
    before it. Every other step, and every step when there is no chord pattern or it has no
    steps, keeps the key's root and no chord; hasChords says whether any step got one. The key
    must already be set. */
void readChordHarmony (const juce::ValueTree& root, Service::MelodicGrammar::Harmony& harmony, int steps);
} // namespace ostrel
