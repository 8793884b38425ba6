#pragma once

// The rhythm voices' four lanes ("trigger", "accent", "ratchet", "humanize") and the chord part's
// six ("bright", "add7", "drop5", "invert", "octave", "retrig"): one generic evaluator over two
// small accessors, the rhythm and chord wrappers, the voice windows, the deviation indices the
// panels draw, the step duration and the melodic step timing.
//
// Threads: any; everything here only reads the context it is given (see PassLanes.h), allocates
// nothing and locks nothing.

#include "Sequencer/PassLanes.h"

#include <cstdint>
#include <type_traits>

namespace ostrel
{
/** A borrowed callable index -> value, built on the stack for one evaluation. The callable must
    outlive the accessor. */
class LaneAccessor
{
public:
    LaneAccessor() noexcept = default;

    template <typename Callable,
              std::enable_if_t<! std::is_same_v<std::decay_t<Callable>, LaneAccessor>, int> = 0>
    LaneAccessor (const Callable& callable) noexcept // NOLINT: implicit by design
        : object (&callable),
          call ([] (const void* target, int index) { return (int) (*static_cast<const Callable*> (target)) (index); })
    {
    }

    explicit operator bool() const noexcept { return call != nullptr; }
    int operator() (int index) const noexcept { return call (object, index); }

private:
    const void* object = nullptr;
    int (*call) (const void*, int) = nullptr;
};

/** The input of the generic evaluator: six pass parameters, already rounded, and the two
    accessors. A missing deviation accessor reads 1, a missing step accessor 0. */
struct LaneSource
{
    int iterations = 4;
    int repeats = 1;
    int impact = 15;
    int threshold = 0;
    int pulses = 0;
    int rotation = 0;
    LaneAccessor deviation;
    LaneAccessor step;
};

/** The rhythm lanes. */
enum RhythmLane : int
{
    triggerLane = 0,
    rhythmAccentLane = 1,
    rhythmRatchetLane = 2,
    humanizeLane = 3
};

/** laneKind: 2 for firing lanes, 8 for a key-like lane (walks the circle of fifths), 9 for the
    humanize lane. */
inline constexpr int firingLaneKind = 2;
inline constexpr int keyLaneKind = 8;
inline constexpr int humanizeLaneKind = 9;

/** Levels 2: 0/1; other levels: a value 0..levels-1. */
int evaluateLane (const LaneSource& source, int laneKind, int pass, int step, int length, float* deviation,
                  int levels, bool* inActiveQuarter) noexcept;

//==============================================================================
/** Whether a rhythm voice's lane 0..3 fires (0/1). With absoluteStep >= 0 the step and pass come
    from it and the zoomed rhythm length, and on the playback thread a trigger whose trig
    condition fails does not fire. */
int rhythmLaneFires (const PassLaneContext& context, int voice, int lane, int step, int length, int pass,
                     bool* inActiveQuarter, std::int64_t absoluteStep, bool applyZoom, int sourceStep) noexcept;

struct HumanizeAmount
{
    bool fires = false;
    double amount = 0.0; // 0 to 2
};

/** The humanize lane of a voice at a step. */
HumanizeAmount rhythmLaneValue (const PassLaneContext& context, int voice, int step, int length, int pass,
                                std::int64_t absoluteStep) noexcept;

/** Whether chord lane 0..5 applies at a step in a pass; reads the lanes' stored parameters (no
    macros). marked: whether some step carries a value in the lane; -1 reads the record's mask. */
bool chordLaneFires (const PassLaneContext& context, int lane, int step, int pass, int marked = -1) noexcept;

/** The same in the current chord pass. */
bool chordLaneFiresNow (const PassLaneContext& context, int lane, int step) noexcept;

/** A part's step counter: the bond position scaled from the global to the part's speed factor
    when the bond drives, else the part's running step when it runs, else the engine's step
    counter. */
std::int64_t partStepCounter (const PassLaneContext& context, double partFactor, std::int64_t runningStep) noexcept;

/** The chord part's step counter (partStepCounter at the chord speed). */
std::int64_t chordStepCounter (const PassLaneContext& context) noexcept;

/** The rhythm part's step counter (partStepCounter at the rhythm speed), the transport step of
    the rhythm trig conditions. */
std::int64_t rhythmStepCounter (const PassLaneContext& context) noexcept;

int currentRhythmPass (const PassLaneContext& context) noexcept;

/** The melodic part's pass for the panels: the bond position over the zoomed melodic length while
    the bond drives, else the engine's current pass; at least 0. */
int currentMelodicPass (const PassLaneContext& context) noexcept;

/** Drawing wrappers. */
int rhythmLaneFiresAtStep (const PassLaneContext& context, int voice, int lane, int step) noexcept;
int rhythmLaneFiresInPass (const PassLaneContext& context, int voice, int lane, int step, int sourceStep) noexcept;

/** 0 no hit, 1 hit, 2 accented hit, 5 ratchet. */
int rhythmStepKindInPass (const PassLaneContext& context, int voice, int step) noexcept;

/** The deviation index (0..2047) the evaluator uses at a step in the current pass: the rhythm
    lanes' with the macros, the chord lanes' with the stored values, as each plays. */
int rhythmDeviationIndex (const PassLaneContext& context, int voice, int lane, int step) noexcept;
int chordDeviationIndex (const PassLaneContext& context, int lane, int step) noexcept;

/** A voice's own length within the rhythm length, at least 1. */
int rhythmVoiceLength (const EngineSnapshot& snapshot, int voice) noexcept;

/** rhythmVoiceLength with the zoom applied. */
int rhythmVoiceStepWindow (const PassLaneContext& context, int voice, int* skipped = nullptr) noexcept;

/** The zoom of "PATTERN:ZOOM" applied to a count. */
int applyStepsMacro (const PassLaneContext& context, int count, int* skipped = nullptr) noexcept;

/** The voice's own step index for a running step, -1 on bad input. */
int rhythmVoiceStepIndex (const PassLaneContext& context, int voice, std::int64_t runningStep, int length) noexcept;

/** Works out the record's derived tables (EngineSnapshot::playbackTables) with the context, whose
    snapshot must be the record itself and whose effective function is the one the readers of the
    record will use; marks them present. Message thread, as the last step of a snapshot fill. */
void fillPlaybackTables (EngineSnapshot& record, const PassLaneContext& context) noexcept;

//==============================================================================
/** Factors of the "SPEED" and "RHYTHM:SPEED" indices 0..6 (1 otherwise) and of the "CHORD:SPEED"
    indices 0..9 (1/16 otherwise); 1 means sixteenth-note steps. */
double speedFactor (int index) noexcept;
double chordSpeedFactor (int index) noexcept;

/** The "SPEED" value truncated to an index; not-a-number gives -1. */
int speedIndex (float speed) noexcept;

struct StepDuration
{
    double milliseconds = 0.0; // per step
    double tempo = 0.0;        // the effective tempo: factor x bpm
};

StepDuration stepDuration (double bpm, float speed) noexcept;

/** The step's timing offset in steps: the swing of "SWING" and "SWING:GRID" plus the step's micro
    offset (of the side lane 7 picks for it). */
double melodicStepTiming (const PassLaneContext& context, int step, int offset, int length, int pass,
                          std::int64_t absoluteStep) noexcept;

/** A swing percent as a move in steps: -0.5 below 25, else min(swing, 75) x 2 / 100 - 1. */
double swingMove (double swingPercent) noexcept;
} // namespace ostrel
