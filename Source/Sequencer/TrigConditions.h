#pragma once

// Trig conditions: per step a probability, a condition kind, an A:B ratio and an invert flag.
// Once per pass the conditions of all steps of a part are evaluated together into a table of
// suppressed steps that playback consults; a "previous result" carries from one pass to the next.
//
// Threads: evaluateTrigConditions is a pure function for any thread. The state below lives in the
// engine: the audio thread writes the playback tables and the carried state once per block, the
// message thread writes the preview tables (panels) and reads everything; fill is written by the
// MIDI input and message threads. Every shared field is an atomic, read and written relaxed: a
// reader may see a table one pass behind, never a torn byte.

#include "Sequencer/EngineSnapshot.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ostrel
{
inline constexpr int trigStepCapacity = patternStepCapacity;

/** The salt of the melodic part; a rhythm voice uses its index 0 to 20. */
inline constexpr int melodicTrigSalt = 32;

/** Condition kinds, the stored "cnd" values; any other value counts as none. */
enum TrigConditionKind : int
{
    trigNone = 0,
    trigFill = 1,
    trigNotFill = 2,
    trigPrevious = 3,
    trigNotPrevious = 4,
    trigNeighbour = 5,
    trigNotNeighbour = 6,
    trigFirst = 7,
    trigNotFirst = 8,
    trigLast = 9,
    trigNotLast = 10
};

/** One entry of the condition menu: the kind, its label and its group (0 plain, 1 previous
    result, 2 neighbour). */
struct TrigConditionMenuEntry
{
    int kind;
    const char* label;
    int group;
};

inline constexpr std::array<TrigConditionMenuEntry, 11> trigConditionMenu { {
    { trigNone, "None", 0 },
    { trigFill, "FILL", 0 },
    { trigNotFill, "not FILL", 0 },
    { trigFirst, "1ST", 0 },
    { trigNotFirst, "not 1ST", 0 },
    { trigLast, "LST", 0 },
    { trigNotLast, "not LST", 0 },
    { trigPrevious, "PRE", 1 },
    { trigNotPrevious, "not PRE", 1 },
    { trigNeighbour, "NEI", 2 },
    { trigNotNeighbour, "not NEI", 2 },
} };

/** A step's condition fields, with the defaults of a step that has none. */
struct TrigStep
{
    int prob = 100;
    int cnd = 0;
    int ratA = 1;
    int ratB = 1;
    bool ratNot = false;
};

using TrigStepList = std::array<TrigStep, trigStepCapacity>;
using TrigFlags = std::array<std::uint8_t, trigStepCapacity>;

/** Evaluates the first count steps (count is brought into 1..128) for one pass. suppressed[i]
    becomes 1 for a step that must not fire; results, when given, receives the previous-result
    state after each step (what a neighbour reads); steps from count on are cleared in both.
    Returns the previous-result state after the last step. */
bool evaluateTrigConditions (const TrigStepList& steps, int count, std::uint32_t seed, int pass, int salt,
                             bool fill, bool pre, TrigFlags& suppressed, const TrigFlags* neighbour,
                             bool neighbourValid, TrigFlags* results, bool last) noexcept;

/** The condition fields of the melodic "pattern" side's steps 0..count-1 (count clamped to
    0..128), defaults beyond. */
void collectMelodicTrigSteps (const EngineSnapshot& snapshot, int count, TrigStepList& steps) noexcept;

/** The condition fields of a rhythm voice's steps 0..count-1, defaults beyond. */
void collectRhythmTrigSteps (const EngineSnapshot& snapshot, int voice, int count, TrigStepList& steps) noexcept;

//==============================================================================
/** 128 flags shared between threads. */
struct TrigTable
{
    TrigTable() noexcept { clear(); }

    void clear() noexcept;
    void store (const TrigFlags& flags) noexcept;
    void load (TrigFlags& flags) const noexcept;

    /** False for an index outside 0..127. */
    bool isSet (std::int64_t index) const noexcept;

    std::array<std::atomic<std::uint8_t>, trigStepCapacity> flags;
};

/** The suppression tables of a pass and of the passes on either side of it, so that every step
    is looked up in its own pass: a pass's first step that an early timing moves into the pass
    before it, and a step's neighbours across the window's ends, belong to the passes beside it. */
struct TrigPassTables
{
    int pass = -1;
    TrigFlags previous {}, current {}, next {};

    /** Step index `index` of pass `ownPass`; a pass further away reads the current table. */
    bool suppresses (std::int64_t ownPass, std::int64_t index) const noexcept;
};

struct MelodicTrigState
{
    std::atomic<int> lastPass { -1 };
    std::atomic<bool> pre { false };
    TrigTable playback;          // the pass lastPass
    TrigTable previousPlayback;  // the pass before it, clear when none played
    TrigTable nextPlayback;      // the pass after it, from the result this one carries
    TrigTable preview;

    /** The playback table of the step's own pass (audio thread). */
    bool playbackSuppresses (std::int64_t ownPass, std::int64_t index) const noexcept;

    /** What the playback table was last evaluated from; the playback writer's own (the audio
        thread's), never read by another thread. A published record with the same counter, steps
        window, pass, fill, carried result and last flag gives the same table, so a block within a
        pass evaluates nothing. A record that was never published (generation 0) is evaluated
        every time: its writer may change it in place. */
    struct PlaybackKey
    {
        const EngineSnapshot* snapshot = nullptr;
        std::uint64_t generation = 0;
        int count = 0, pass = -1;
        bool fill = false, pre = false, last = false;

        bool operator== (const PlaybackKey&) const noexcept = default;
    };
    PlaybackKey playbackKey;
    bool playbackKeyKnown = false;
};

struct RhythmVoiceTrigState
{
    std::atomic<int> lastPass { -1 };
    std::atomic<bool> pre { false };
    std::atomic<bool> hasConditions { false };
    TrigTable playback;
    TrigTable playbackResults;
    std::atomic<bool> previewHasConditions { false };
    TrigTable preview;
    TrigTable previewResults;
};

/** Everything the engine keeps for trig conditions. */
struct TrigConditionState
{
    /** One engine-wide flag: on from a controller above 63 or the editor's toggle. */
    std::atomic<bool> fill { false };
    MelodicTrigState melodic;
    std::array<RhythmVoiceTrigState, rhythmVoiceCount> voices;

    /** What a transport start does: fill off, every previous result false and every last
        evaluated pass -1. */
    void resetForStart() noexcept;
};

//==============================================================================
/** What a part's pass evaluation needs besides the snapshot. transportStep is the part's step
    counter (negative while stopped); last is true while a variant switch is queued. */
struct TrigPassInputs
{
    std::int64_t transportStep = -1;
    bool fill = false;
    bool last = false;
};

/** The melodic playback tables for this block: carries the previous result into a new pass and
    evaluates the current pass and the one after it (window = the played melodic steps); the
    pass before is the one just left. Clears the tables while the transport step is negative.
    Audio thread. */
void refreshMelodicTrigs (MelodicTrigState& state, const EngineSnapshot& snapshot, int window,
                          const TrigPassInputs& inputs) noexcept;

/** The melodic preview table: the current pass from the carried previous result while playing,
    cleared otherwise. Message thread (the melodic panel). */
void refreshMelodicTrigPreview (MelodicTrigState& state, const EngineSnapshot& snapshot, int window,
                                const TrigPassInputs& inputs, bool playing) noexcept;

/** Carries a voice's previous result to the pass of inputs.transportStep. */
void advanceRhythmTrigPass (RhythmVoiceTrigState& state, const EngineSnapshot& snapshot, int voice,
                            int voiceLength, const TrigPassInputs& inputs) noexcept;

/** Fills a voice's playback tables for the current pass; neighbourVoice outside 0..20 means no
    neighbour. Voices must be refreshed in lane order so that a neighbour's results are this
    block's. */
void evaluateRhythmVoiceTrigs (std::array<RhythmVoiceTrigState, rhythmVoiceCount>& voices,
                               const EngineSnapshot& snapshot, int voice, int voiceLength, int neighbourVoice,
                               const TrigPassInputs& inputs) noexcept;

/** The same into the preview tables, only while playing; cleared otherwise. */
void refreshRhythmTrigPreview (std::array<RhythmVoiceTrigState, rhythmVoiceCount>& voices,
                               const EngineSnapshot& snapshot, int voice, int voiceLength, int neighbourVoice,
                               const TrigPassInputs& inputs, bool playing) noexcept;
} // namespace ostrel
