#pragma once

// The automation lanes of a rhythm voice, the chord part or the melodic line, written into a clip's step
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
/** A melodic step that the melodic stage plays: it evaluates (not muted) and its device is
    routed. noteChannel is the channel of its note, the channel of lanes that name none. */
struct MelodicClipLaneStep
{
    int pass = 0;
    int firstStep = 0;
    int stepCount = 1;
    int step = 0;               // in the played window
    std::int64_t clipStep = 0;  // the melodic step's place in the clip, from 0
    int noteChannel = 1;
};

/** Appends the messages of every melodic lane ("sequencer" outside 16..47) at a played melodic
    step, stamped with `time`. melodicMute: the raw "MELODIC:MUTE". */
void renderMelodicAutomationForClip (const PassLaneContext& context, float melodicMute, const MelodicClipLaneStep& step,
                                     juce::MidiMessageSequence& sequence, AutomationSendCache& cache, double time);
} // namespace ostrel
