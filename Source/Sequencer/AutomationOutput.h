#pragma once

// The 32 automation lanes as MIDI channel messages. Both producers (the audio callback, once per
// melodic step, and clip rendering) send a value only when it differs from what was last sent on
// that channel and controller, and send program changes in a sweep of their own before anything
// else of the step, so that a receiving instrument changes its sound before it hears the values
// meant for the new sound.
//
// Threads: emitAutomationLanes runs on the audio thread only and writes its cache cells with
// plain atomic stores (the controller surface reads them on other threads). appendAutomationMessage
// runs on whichever thread renders a clip, with a cache of its own.

#include "Sequencer/PassLanes.h"
#include "Service/Sound/NoteScheduler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace ostrel
{
/** Message kinds of an automation lane's "type". */
enum AutomationKind : int
{
    automationNone = 0,
    automationCC = 1,
    automationCCHighRes = 2,
    automationNRPN = 3,
    automationProgramChange = 4,
    automationAftertouch = 5,
    automationPitchbend = 6,
    automationPluginParameter = 7
};

/** "sequencer" of a lane: 127 free, 16..31 rhythm voice, 32..47 chord part, else melodic. */
inline constexpr int unassignedSequencer = 127;

/** The last value sent per channel (index channel - 1) and controller, program, pressure and bend;
    -1 = nothing sent yet. Used by clip rendering, filled with -1 before each clip. */
struct AutomationSendCache
{
    std::int32_t controllers[16][128];
    std::int32_t program[16];
    std::int32_t pressure[16];
    std::int32_t bend[16];

    void reset() noexcept;
};

/** The real-time cache: cells the engine owns. Column 0 of channelValues is the program, 1 the
    pressure, 2 the bend. */
struct AutomationCacheCells
{
    std::array<std::array<std::atomic<std::int32_t>, 128>, 16>& controllers;
    std::array<std::array<std::atomic<std::int32_t>, 3>, 16>& channelValues;
};

/** The melodic step that automation is sent for (the fields of the melodic step context that the
    lanes read). */
struct AutomationStep
{
    int pass = 0;
    int firstStep = 0;
    int stepCount = 1;
    int step = 0;
    std::int64_t passStep = -1;  // transport step at `step`, -1 when none
    bool deviceUnrouted = false; // the step's device has no MIDI channel
    int noteChannel = 1;
};

/** What one call of emitAutomationLanes reads besides the snapshot and lane context. */
struct AutomationEmitInputs
{
    float melodicMute = 0.0f; // raw "MELODIC:MUTE", "CHORD:MUTE", "RHYTHM:MUTE"
    float chordMute = 0.0f;
    float rhythmMute = 0.0f;
    std::uint64_t emitMask = (std::uint64_t { 1 } << 48) - 1;
    bool inputGateOpen = true;
};

/** The percent a lane sends at a step: the step value mapped into the lane's range when the lane
    fires and the step has a value, else the lane's baseline. */
float automationLanePercent (const PassLaneContext& context, int laneIndex, bool fires, int position) noexcept;

/** The lane's raw value for a percent, within the lane's min..max as the kind limits them. */
int automationRawValue (const AutomationLaneRecord& lane, float percent) noexcept;

/** Audio thread: the messages of every automation lane for one melodic step, at `sample` of the
    host buffer. transportStepCount places melodic lanes (negative: the step itself). */
void emitAutomationLanes (const PassLaneContext& context, const AutomationEmitInputs& inputs, const AutomationStep& step,
                          Service::HostMidiOut out, int sample, std::int64_t transportStepCount, int fallbackChannel,
                          bool boundOnly, AutomationCacheCells cache) noexcept;

/** Clip rendering: the message(s) of one 7-bit lane value, honouring and updating the cache. */
void appendAutomationMessage (int kind, bool programSweep, int channel, int number, int value,
                              juce::MidiMessageSequence& sequence, double time, AutomationSendCache& cache);
} // namespace ostrel
