#pragma once

// One melodic step written into a MIDI message sequence as the melodic stage would play it, on a
// grid of 24 render ticks a step, for clips and other offline renders. It evaluates the step with
// the playback's own step evaluation, note span and gate, so a clip holds what plays.
//
// Threads: any thread that owns the environment it is handed (normally a clip render working on
// a copied snapshot record); it keeps no state.

#include "Sequencer/MelodicSteps.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace ostrel
{
inline constexpr int offlineTicksPerStep = 24;

struct MelodicOfflineStep
{
    const MelodicEnvironment* environment = nullptr;
    int pass = 1;
    int step = 0;      // firstStep + the step's position in the render cycle
    int firstStep = 0; // the played window
    int stepCount = 1;
    int passes = 1;    // the render cycle is passes x stepCount positions
    int pickA = -1;    // channel picks of the distribution, -1: as playback distributes
    int pickB = -1;
    bool applyTiming = false; // swing and micro correct the note lengths
};

/** Appends the step's note events at 24 x its position in the render cycle. Returns the note
    channel of a step the melodic stage plays (not muted, its device routed; a rest included), the
    channel its automation lanes fall back to, or 0 for a step that plays nothing. */
int renderMelodicOffline (const MelodicOfflineStep& request, juce::MidiMessageSequence& sequence);
} // namespace ostrel
