#pragma once

// The automation lanes that follow a rhythm voice or the chord part, written into a clip's step
// sequence by the same value rule as the audio callback's automation output.
//
// Threads: whichever thread renders a clip, with its own cache and sequence.

#include "Sequencer/AutomationOutput.h"

namespace ostrel
{
/** Raw values of the part mutes ("RHYTHM:MUTE", "CHORD:MUTE"), 0.5 or more = muted. */
struct ClipAutomationMutes
{
    float rhythmMute = 0.0f;
    float chordMute = 0.0f;
};

/** Appends the messages of every lane whose "sequencer" equals target (16 + v for rhythm voice v,
    32 for the chord part) at clip step `step`, stamped with `time`. */
void renderAutomationForClip (const PassLaneContext& context, const ClipAutomationMutes& mutes, int target,
                              std::int64_t step, juce::MidiMessageSequence& sequence, AutomationSendCache& cache,
                              double time);
} // namespace ostrel
