#pragma once

// One consistent picture of every value that playback reads, copied on the message thread and
// read by the audio and MIDI input threads while they hold it pinned (Utility/SnapshotPublisher.h).
// The record is flat and fixed-size: no pointers, nothing that allocates, so it can be overwritten
// in place and read without a lock.

#include "Sequencer/ChordIntervals.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace ostrel
{
inline constexpr int patternStepCapacity = 128;
/** Emit masks: bits 0-15 chord part, 16-31 melodic part, 32-47 rhythm part; all 48 set = no
    restriction. */
inline constexpr std::uint64_t allEmitBits = (std::uint64_t { 1 } << 48) - 1;
inline constexpr int passLaneCount = 43;       // lanes 0 to 10 sequence the melody, 11 to 42 automate
inline constexpr int sequencerLaneCount = 11;
inline constexpr int firstAutomationLane = 11;
/** True for the pass lanes 11 to 42, the automation lanes 1 to 32. */
constexpr bool isAutomationLane (int lane) noexcept
{
    return lane >= firstAutomationLane && lane < passLaneCount;
}
inline constexpr int automationLaneCount = 32;
inline constexpr int automationStepCount = 128;
inline constexpr int laneTableSize = 2048;     // 128 steps times at most 16 iterations
inline constexpr int melodicStepColumns = 49;
inline constexpr int rhythmVoiceCount = 21;
inline constexpr int rhythmLaneCount = 4;      // trigger, accent, ratchet, humanize
inline constexpr int chordLaneCount = 6;       // bright, add7, drop5, invert, octave, retrig
inline constexpr int userScaleKeyCount = 12;
inline constexpr int macroCount = 16;
inline constexpr int macroTargetBytes = 64;
inline constexpr int macroMaskCapacity = 1280;

/** Columns of a melodic step row after the 43 lane columns. */
namespace melodicColumn
{
inline constexpr int prob = 43;
inline constexpr int cnd = 44;
inline constexpr int ratA = 45;
inline constexpr int ratB = 46;
inline constexpr int ratNot = 47; // 0 or 1
inline constexpr int micro = 48;  // -192 to 191
} // namespace melodicColumn

inline constexpr int minMelodicMicro = -192;
inline constexpr int maxMelodicMicro = 191;

/** One melodic step: columns 0 to 42 hold the step's value of pass lanes 0 to 42 (or, for an
    automation lane that follows the rhythm or chord part, that lane's gate of the step), then the
    columns of melodicColumn. */
using MelodicStepRow = std::array<std::int32_t, melodicStepColumns>;

/** A deviation lane's table of step values. */
using LaneValues = std::array<std::int32_t, laneTableSize>;

/** The six pass parameters of a lane, in the order the parameters are named. */
struct PassParams
{
    std::int32_t iterations = 0;
    std::int32_t repeats = 0;
    std::int32_t impact = 0;
    std::int32_t threshold = 0;
    std::int32_t pulses = 0;
    std::int32_t rotation = 0;
};

/** A pass lane's parameters: the six pass parameters and BASELINE. */
struct LaneParams
{
    PassParams pass;
    std::int32_t baseline = 0;
};

/** A pass lane's tree: its "seed", its "iteration" and the "value" of its steps. */
struct LaneSteps
{
    std::uint64_t seed = 0;
    std::int32_t iteration = 0;
    /** The writer's mark of the live values `values` were copied from (0: none): a record that
        comes round again with the same mark is not copied over. Readers ignore it. */
    std::uint64_t valuesStamp = 0;
    LaneValues values {};
};

struct MelodicPattern
{
    std::int32_t stepCount = 0; // 0 to 128
    std::int32_t rootKey = 0;
    std::array<MelodicStepRow, patternStepCapacity> steps {};
};

/** The fields of one rhythm step; the live cells hold the same fields. */
struct RhythmStepRecord
{
    std::int32_t trig = 0;     // 0 or 1
    std::int32_t accent = 0;   // 0 or 1
    std::int32_t ratchet = 0;  // 0 or 1
    std::int32_t humanize = 0;
    std::int32_t micro = 0;
    std::int32_t prob = 100;
    std::int32_t cnd = 0;
    std::int32_t ratA = 1;
    std::int32_t ratB = 1;
    std::int32_t ratNot = 0;   // 0 or 1
    std::int32_t note = -1;    // -1: the voice's note
    std::int32_t vel = 0;      // 0: unset
    std::int32_t len = 0;      // 0: unset
    std::uint64_t chord = 0;   // up to 7 distinct positive intervals, 7 bits each, first lowest
    std::int32_t origin = 0;   // 0, 1 "melodic-a", 2 "melodic-b", 3 "chord-trained", 4 "chord-algo"
};

struct RhythmDeviationLane
{
    PassParams pass;
    std::int32_t baseline = 0;
    /** The writer's mark of the live values `values` were copied from (0: none): a record that
        comes round again with the same mark is not copied over. Readers ignore it. */
    std::uint64_t valuesStamp = 0;
    LaneValues values {};
};

struct VoiceRecord
{
    std::int32_t note = -1; // -1: none
    std::int32_t channel = 0; // 0: the rhythm channel
    std::int32_t velocityLow = 0;
    std::int32_t velocityHigh = 0;
    std::int32_t hidden = 0;
    std::int32_t muted = 0;
    std::int32_t deviceOwned = 0;
    std::int32_t frozen = 0;    // 0 to 3
    std::int32_t stepCount = 0; // the voice's own length, at most the rhythm length
    std::int32_t swing = 0;
    std::int32_t nudge = 0;
    std::uint64_t genSeed = 0;
    std::array<RhythmStepRecord, patternStepCapacity> steps {};
    std::array<RhythmDeviationLane, rhythmLaneCount> deviation {};
};

struct ChordDeviationLane
{
    PassParams pass;
    LaneValues values {};
};

struct ChordStepRecord
{
    std::int32_t key = 0;
    std::int32_t octave = 0;
    std::int32_t inversion = 0;
    std::int32_t hold = 0;
    std::int32_t mute = 0;
    std::int32_t accent = 0;
    std::int32_t slide = 0;
    ChordIntervals intervals;
    std::array<std::int32_t, chordLaneCount> deviation {}; // "dev:bright" ... "dev:retrig"
    std::int32_t couple = 0;
};

/** Where a chord step stands among held steps: the step whose chord it plays (itself when not
    held; the step that starts its run of held steps; -1 when that step is muted or every step
    is held), how many held, unmuted steps follow it before its chord ends, whether it is held
    itself, and the slide of the step before it and of the last step of its run. */
struct ChordStepPlan
{
    static constexpr std::uint8_t held = 1, slideBefore = 2, slideAtEnd = 4;

    std::int16_t head = -1;
    std::uint8_t heldAfter = 0;
    std::uint8_t flags = 0;

    bool operator== (const ChordStepPlan&) const = default;
};

struct AutomationLaneRecord
{
    std::int32_t type = 0;
    std::int32_t number = 0;
    std::int32_t channel = 0;
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::int32_t defaultValue = 0;
    std::int32_t rangeMin = 0;
    std::int32_t rangeMax = 0;
    std::int32_t sequencer = 0; // 16 to 31 follow rhythm voice sequencer - 16, 32 to 47 the chord part
    std::int32_t parameterCcMsb = 0;
    std::int32_t parameterCcLsb = 0;
    std::int32_t parameterCcMinValue = 0;
    std::int32_t parameterCcMaxValue = 0;
    std::int32_t parameterCcDefaultValue = 0;
    std::int32_t parameterNrpnMsb = 0;
    std::int32_t parameterNrpnLsb = 0;
    std::int32_t parameterNrpnMinValue = 0;
    std::int32_t parameterNrpnMaxValue = 0;
    std::int32_t parameterNrpnDefaultValue = 0;
    std::array<float, automationStepCount> values {}; // percent; -1024 or less: no value
};

inline constexpr float noAutomationValue = -1024.0f;

struct MacroRecord
{
    float position = 0.0f; // -1 to 1
    float min = 0.0f;
    float max = 0.0f;
    std::array<char, macroTargetBytes> target {}; // UTF-8, always ends in a zero byte
};

/** A melodic or automation pass lane's macro-modulated parameters, limited as the lane evaluator
    limits them. Rotation and pulses stay unrounded: the evaluator rounds the rotation only for
    lanes with more than two levels, and tests the pulses for a number. */
struct PassLaneParameters
{
    std::int32_t iterations = 0; // 1 to 16
    std::int32_t repeats = 0;    // 1 to 16
    std::int32_t threshold = 0;  // -100 to 100
    std::int32_t split = 0;      // 0 to 127, from "deviceSplit" (read by the device lane only)
    float rotation = 0.0f;       // -100 to 100, not a number read as 0
    float pulses = 0.0f;
    float baseline = 0.0f;       // read by the automation lanes only
};

/** What the snapshot fill works out once, from the rest of the record, so that the audio thread
    need not per voice and lane at every step: the macro-modulated "PATTERN:ZOOM", every rhythm
    voice lane's macro-modulated pass parameters, rounded as the evaluators round them (in
    PassParams' order), the melodic and automation pass lanes' (passLanes, by pass lane), and
    each rhythm voice's length side by side. The engine's publication fills it
    (fillPlaybackTables); a record whose present is 0 (any other writer) is evaluated from its
    stored values and the context's modulation, as before. */
struct PlaybackTables
{
    /** A zoomed window of steps: how many play, and how many are left out before them. */
    struct Window
    {
        std::int32_t played = 1;
        std::int32_t skipped = 0;
    };

    std::int32_t present = 0; // 1 once the fill has worked the rest out
    std::int32_t zoom = 0;    // round (modulated "PATTERN:ZOOM"), -100 to 100
    /** Under that zoom, for the record's rhythm step count: the rhythm pattern's window and each
        voice's own (its step count when that lies within the pattern's). */
    Window rhythmWindow;
    std::array<Window, rhythmVoiceCount> rhythmVoiceWindows {};
    std::array<std::array<PassParams, rhythmLaneCount>, rhythmVoiceCount> rhythmLanes {};
    std::array<PassLaneParameters, passLaneCount> passLanes {};
    /** rhythmVoiceLength of the record's own fields, so that a block reads the 21 lengths from
        two cache lines instead of one line in each voice record. They follow from the record
        alone, not from the modulation: any reader of the record may use them. */
    std::array<std::int32_t, rhythmVoiceCount> rhythmVoiceLengths {};

    /** Each chord step's place in its run of held steps (chordStepPlanOf), so that a chord step
        reads one small entry instead of the step records before and after it. Like the lengths
        they follow from the record alone. */
    std::array<ChordStepPlan, patternStepCapacity> chordPlans {};
};

struct EngineSnapshot
{
    std::uint64_t generation = 0; // the publication counter after the increment of this publication

    // Melodic part
    std::int32_t stepsZoom = 0; // "PATTERN:ZOOM"
    MelodicPattern pattern;
    MelodicPattern antiPattern;

    // Pass lanes 0 to 42: the sequencer lanes' and the automation lanes' parameters and trees
    std::array<LaneParams, passLaneCount> laneParams {};
    std::array<LaneSteps, passLaneCount> laneSteps {};

    std::array<std::int32_t, sequencerLaneCount> laneHidden {}; // 0 or 1
    std::int32_t deviceSplit = 0;
    std::int32_t scaleMode = 0;
    std::int32_t scaleKey = 0;
    std::int32_t scaleSource = 0;
    std::array<std::int32_t, userScaleKeyCount> userScaleKeys {};
    std::int32_t noteLength = 0;
    std::int32_t noteVelocity = 0;
    std::int32_t noteRootKey = 0;
    std::int32_t noteTranspose = 0;
    std::int32_t deviceOwnedA = 0;
    std::int32_t deviceOwnedB = 0;

    // Rhythm part
    std::int32_t rhythmStepCount = 0; // 0 to 128
    std::int32_t rhythmSpeed = 0;
    float rhythmSwing = 0.0f; // percent
    std::int32_t rhythmSwingGrid = 0;
    std::int32_t rhythmChannel = 0;
    std::uint16_t channelMask = 0; // bit c - 1: MIDI channel c in use
    std::array<VoiceRecord, rhythmVoiceCount> voices {};

    // Chord part
    std::int32_t chordStepCount = 0; // 0 to 128
    std::array<ChordDeviationLane, chordLaneCount> chordDeviation {};
    std::uint8_t chordDevPresentMask = 0; // bit n: some chord step has a non-zero value of lane n
    std::uint8_t chordDevHiddenMask = 0;  // bit n: lane n is hidden
    std::int32_t chordRootKey = 0;        // 0 to 11
    std::int32_t chordGenScale = 0;
    std::int32_t chordSpeed = 0;
    std::int32_t chordChannel = 0;
    std::array<ChordStepRecord, patternStepCapacity> chordSteps {};

    // Automation lanes 1 to 32 (pass lanes 11 to 42)
    std::array<AutomationLaneRecord, automationLaneCount> automation {};

    // Macros
    std::array<MacroRecord, macroCount> macros {};
    std::int32_t macroMaskCount = 0; // 0 to macroMaskCapacity
    std::array<std::uint32_t, macroMaskCapacity> macroMasks {}; // bit m: macro m targets the slot

    // Global values
    float speed = 0.0f; // readers truncate it to a speed index 0 to 6
    std::int32_t channelA = 0;
    std::int32_t distributeA = 0;
    std::int32_t channelB = 0;
    std::int32_t distributeB = 0;
    std::int32_t baseAccent = 0;
    std::int32_t inputMode = 0;
    std::int32_t outputMode = 0;
    std::int32_t syncType = 0;
    std::int32_t timeSigNumerator = 0;
    std::int32_t timeSigDenominator = 0;
    float bpm = 0.0f;
    std::int32_t virtualMidi = 0;
    float swing = 0.0f; // percent
    std::int32_t swingGrid = 0;
    std::int32_t humanizeAmount = 0;
    std::int32_t trigSeed = 0;

    // Derived by the fill from the fields above (last, as it reads them)
    PlaybackTables playbackTables {};
};

static_assert (std::is_trivially_copyable_v<EngineSnapshot>);
static_assert (std::is_standard_layout_v<EngineSnapshot>);
} // namespace ostrel
