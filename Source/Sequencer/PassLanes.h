#pragma once

// Pass lanes: 43 lanes (eleven that shape the melodic steps, 32 that gate automation lanes), each
// a deviation table walked page by page as the pattern repeats. evaluatePassLane is the one
// routine every caller uses; it is a pure function of the context it is given.
//
// Threads: any. PassLaneNames and PartLaneParameterIds are filled once at engine construction and
// only read afterwards. A PassLaneContext is built on the caller's stack per block or per query;
// the evaluators allocate nothing, lock nothing and recurse at most two levels.

#include "Sequencer/EngineSnapshot.h"
#include "Sequencer/TrigConditions.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

class OstrelEngine;

namespace ostrel
{
/** Lanes 0 to 10; lanes 11 to 42 are automation lanes 1 to 32. */
enum PassLane : int
{
    muteLane = 0,
    deviceLane = 1,
    accentLane = 2,
    slideLane = 3,
    ratchetLane = 4,
    lengthLane = 5,
    octaveLane = 6,
    patternLane = 7, // which side a step is read from: 1 = "antiPattern"
    keyLane = 8,
    velocityLane = 9,
    entropyLane = 10
};

/** The octave lane's values run from -2 (a note as low as key + 0) up to its level count - 1
    (+3 with the 4 levels its readers ask for); every other value lane starts at 0. */
inline constexpr int lowestOctave = -2;

/** The zoom parameter's id, one array for the whole program: the engine knows it by its address
    and finds its handle without hashing the text. */
inline constexpr char stepsZoomParameterId[] = "PATTERN:ZOOM";

/** The pre-formatted parameter ids of a pass lane, in this order. */
enum PassLaneParameter : int
{
    iterationsParameter = 0,
    repeatsParameter,
    rotationParameter,
    thresholdParameter,
    splitParameter,
    baselineParameter,
    pulsesParameter,
    passLaneParameterCount
};

inline constexpr int parameterIdBytes = 64;
using ParameterIdBuffer = std::array<char, parameterIdBytes>;

/** Lane ids, parameter prefixes, every lane parameter id formatted once, and display names, so
    that real-time code looks parameters up without building strings. */
struct PassLaneNames
{
    PassLaneNames();

    const char* parameterId (int lane, PassLaneParameter parameter) const noexcept;

    std::array<const char*, passLaneCount> laneIds {};
    std::array<const char*, passLaneCount> prefixes {};
    std::array<std::array<ParameterIdBuffer, passLaneParameterCount>, passLaneCount> parameterIds {};
    juce::StringArray displayNames;
    OstrelEngine* engine = nullptr;
};

/** The six pass-parameter ids of every rhythm voice lane ("RHYTHM:L1:TRIGGER:ITERATIONS" ...) and
    chord lane ("CHORD:BRIGHT:ITERATIONS" ...), in the order of PassParams. */
struct PartLaneParameterIds
{
    PartLaneParameterIds();

    static constexpr int fieldCount = 6;
    using LaneIds = std::array<ParameterIdBuffer, fieldCount>;

    std::array<std::array<LaneIds, rhythmLaneCount>, rhythmVoiceCount> rhythm {};
    std::array<LaneIds, chordLaneCount> chord {};
};

/** The engine's effective value of a parameter: the stored value moved by the macros aimed at
    it. With no function the stored value is used as it is. */
struct ParameterModulation
{
    using Function = float (*) (const void* user, const char* parameterId, float stored);

    Function function = nullptr;
    const void* user = nullptr;

    /** A result that is not a finite number counts as absent: the stored value. */
    float operator() (const char* parameterId, float stored) const noexcept;
};

/** The pitch of a stored key value on one side of the melodic pattern (the engine's
    transposePitch with wrap false and applyScale true). With no function the key itself. */
struct PitchTransposition
{
    using Function = int (*) (const void* user, int key, bool antiPatternSide);

    Function function = nullptr;
    const void* user = nullptr;

    int operator() (int key, bool antiPatternSide) const noexcept;
};

/** What every lane evaluator reads. The snapshot is the calling thread's pinned record, or, for a
    thread without one, the record the engine hands it (the published one on the message
    thread). Fields after the callables are engine values that the record does not carry. */
struct PassLaneContext
{
    const EngineSnapshot* snapshot = nullptr;
    bool snapshotPinned = true;
    const PassLaneNames* names = nullptr;
    const PartLaneParameterIds* partLaneIds = nullptr;
    ParameterModulation effective;
    PitchTransposition transposePitch;

    /** The engine's current pass counter. */
    int currentPass = 0;
    /** The transport runs. */
    bool playing = false;
    /** The engine's step counter: the published absolute melodic step, -1 when stopped. */
    std::int64_t stepCounter = -1;
    /** The bond's transport step while the transport follows the bond and its shared record was
        read consistently, valid and playing; -1 otherwise. */
    std::int64_t bondStep = -1;
    /** The rhythm and chord sequencers' running steps, -1 while they do not run. */
    std::int64_t rhythmRunningStep = -1;
    std::int64_t chordRunningStep = -1;
    /** The calling thread is the audio callback's (trig conditions then mute steps). */
    bool onPlaybackThread = false;
    /** The trig tables that mute steps on the playback thread; may be null. */
    const TrigConditionState* trigs = nullptr;
    /** An offline render's own suppression tables around the melodic pass it is rendering; when
        set they decide the trig mutes in place of the engine's tables. */
    const TrigPassTables* renderTrigs = nullptr;
    /** The record's derived tables (EngineSnapshot::playbackTables), when present, were worked
        out with this context's modulation: the evaluators read them instead of modulating again.
        Only a context whose effective function is the engine's over this very record sets it (the
        audio thread's, over its pinned record). */
    bool snapshotTables = false;
};

/** The record's derived tables when the context may read them, else null. */
inline const PlaybackTables* playbackTablesOf (const PassLaneContext& context) noexcept
{
    return context.snapshotTables && context.snapshot != nullptr && context.snapshot->playbackTables.present != 0
             ? &context.snapshot->playbackTables
             : nullptr;
}

/** A window of played steps: played at least 1 unless the count was 0 and no zoom applied. */
struct StepWindow
{
    int played = 0;
    int skipped = 0;
};

/** The played window of count steps under a zoom percent: above 0 leaves steps out at the start,
    below 0 at the end. */
StepWindow zoomStepWindow (int count, int zoomPercent) noexcept;

/** round(macro-modulated "PATTERN:ZOOM"), within -100..100. */
int effectiveStepsZoom (const PassLaneContext& context) noexcept;

/** A pass lane's macro-modulated parameters as the lane evaluator reads them: from the record's
    derived tables when the context may, else modulated now. */
PassLaneParameters passLaneParameters (const PassLaneContext& context, int lane) noexcept;

/** The lane's macro-modulated BASELINE, unrounded: from the derived tables when the context may. */
float passLaneBaseline (const PassLaneContext& context, int lane) noexcept;

/** A step count of the record, within 0..128. */
int recordStepCount (std::int32_t count) noexcept;

//==============================================================================
/** The lane's value at a step: 0/1 for levels 2 (a semitone shift -12..12 for the entropy lane),
    else a level 0..levels-1 (lowestOctave..levels-1 for the octave lane). pass negative = the current pass; absoluteStep = the transport step
    at which the step plays, or -1. deviation and inActiveQuarter are optional outputs. */
int evaluatePassLane (const PassLaneContext& context, int lane, int pass, int step, int offset, int length,
                      float* deviation, int levels, bool* inActiveQuarter, std::int64_t absoluteStep) noexcept;

/** evaluatePassLane for callers outside the melodic evaluator: automation lanes that follow the
    rhythm or chord part take that part's pass, and on the playback thread a melodic step whose
    trig condition fails reads as muted through lane 0. */
int laneValue (const PassLaneContext& context, int lane, int pass, int step, int offset, int length,
               float* deviation, int levels, bool* inActiveQuarter, std::int64_t absoluteStep) noexcept;

/** Whether the trig condition of melodic step `step` mutes it, looked up in the step's own pass
    (a step past either end of the window offset..offset+length-1 of pass `pass` lies in the pass
    beside it): from the render's own tables when the context has them, else on the playback
    thread from the playback tables (absoluteStep 0 or more) or, while the transport plays, the
    preview table. */
bool melodicTrigSuppressed (const PassLaneContext& context, int pass, int step, int offset, int length,
                            std::int64_t absoluteStep) noexcept;

/** The same lookup on any thread whose context holds trig tables: the melodic step evaluator's,
    so that a panel drawing the line mutes, while the transport plays, what the preview skips. */
bool melodicTrigMutes (const PassLaneContext& context, int pass, int step, int offset, int length,
                       std::int64_t absoluteStep) noexcept;

/** The side (1 = "antiPattern") that evaluatePassLane reads a lane's step value from, for every
    lane but the pattern lane and the lanes that follow the rhythm or chord part: the same for all
    lanes evaluated with these arguments, so a caller evaluating many of them works it out once. */
int passLaneSide (const PassLaneContext& context, int pass, int step, int offset, int length,
                  std::int64_t absoluteStep) noexcept;

/** evaluatePassLane (no optional outputs) with the side passLaneSide gave for the same pass,
    step, offset, length and absolute step. */
int evaluatePassLaneOnSide (const PassLaneContext& context, int lane, int pass, int step, int offset, int length,
                            int levels, std::int64_t absoluteStep, int side) noexcept;

/** Lane 7 at the step wrapped into the window: true = the step comes from "antiPattern". */
bool usesAntiPattern (const PassLaneContext& context, int step, int offset, int length, int pass,
                      std::int64_t absoluteStep) noexcept;

/** The number of melodic steps played; skipped receives the steps left out at the start. */
int melodicStepWindow (const PassLaneContext& context, bool applyZoom, int* skipped = nullptr) noexcept;

/** The pass a negative pass argument stands for, at least 0. */
int resolvePass (const PassLaneContext& context, int pass) noexcept;

/** The lane whose id equals text, ignoring case, or -1. */
int laneIndexOf (const PassLaneNames& names, const char* text) noexcept;

/** True for an automation lane that follows a rhythm voice (sequencer 16..31) or the chord part
    (32..47). */
bool laneFollowsSequencer (const EngineSnapshot& snapshot, int lane) noexcept;

/** The number of steps the lane walks: the followed part's, else the melodic step count; at least
    1. */
int laneLength (const EngineSnapshot& snapshot, int lane) noexcept;

/** Passes after which all lanes of the chord part, or of rhythm voice 0..20, repeat together
    (1..256). */
int chordPassCycle (const PassLaneContext& context) noexcept;
int rhythmPassCycle (const PassLaneContext& context, int voice) noexcept;
/** Passes after which the melodic lanes and the automation lanes that follow the melodic part
    (a message kind set, sequencer 0..15) repeat together (1..256). */
int melodicPassCycle (const PassLaneContext& context) noexcept;
/** Pass lane 0..42's own cycle (1..256) when the melodic fold counts it: a melodic lane, or an
    automation lane with a message kind that follows the melodic part; else 0. */
int melodicFoldLaneCycle (const PassLaneContext& context, int lane) noexcept;
} // namespace ostrel
