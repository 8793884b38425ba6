#pragma once

// The rhythm part's stage of the audio callback: finds every rhythm step whose (swung, shifted)
// start falls inside the block, asks the lanes which of the 21 voices fire, works out each hit's
// notes, velocity, sample offset and length, sends the note-ons into the host buffer and arms the
// note states that end them; then serves the editor's one-voice audition.
//
// Threads: process() runs on the audio thread only. requestAudition() and resetForTransport()
// may be called from any thread (the editor, a transport start or stop on the message or MIDI
// input thread) while a block is in progress: everything they touch is a single atomic word.
// currentStep() is read by the editor.

#include "Sequencer/EngineSnapshot.h"
#include "Sequencer/LaneFiring.h"
#include "Sequencer/PassLanes.h"
#include "Sequencer/RhythmCacheReader.h"
#include "Sequencer/SnapshotFill.h"
#include "Sequencer/StepContext.h"
#include "Sequencer/TrigConditions.h"
#include "Service/Sound/DemoSound.h"
#include "Service/Sound/NoteScheduler.h"
#include "Service/Sound/NoteState.h"
#include "Service/Sound/VisualKeyboard.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace ostrel
{
/** Where the engine's routing sends a rhythm voice for the current rig. */
struct RhythmVoiceRouting
{
    int routedChannel = 0; // 1..16; 0 = no routing, the voice's own channel is used
    int routedNote = -1;   // -1 = none
    int routedOctave = 0;
};

/** Everything one block of the rhythm stage reads and writes besides the stage's own memory.
    The lane context must read the same snapshot record and, on the playback thread, point its
    trig tables at `trigs`, so that a trigger whose condition fails in this pass stays silent. */
struct RhythmStageInputs
{
    // The block's tables and destinations
    const EngineSnapshot& snapshot;
    const PassLaneContext& lanes;
    const std::array<RhythmVoiceRouting, rhythmVoiceCount>& routing;
    /** The published order of the visible rhythm voices; entries outside 0..20 are skipped. */
    const std::array<int, rhythmVoiceCount>& visibleOrder;
    TrigConditionState& trigs;
    Service::NoteStateTable& notes;
    Service::ChordSoundingFlags& chordFlags;
    juce::MidiBuffer& midi;
    Service::VisualKeyboard& visual;
    /** Note-ons of the rhythm part, read by the flow strip. */
    std::atomic<int>& noteCounter;

    // The block's values
    StepContext context;              // the rhythm clock's; may be invalid
    std::int64_t sampleCounter = 0;   // at the start of the block
    int numSamples = 0;
    double sampleRate = 0.0;
    float rhythmMute = 0.0f;          // raw "RHYTHM:MUTE"; 0.5 or more silences the part
    std::uint64_t emitMask = allEmitBits;
    int visibleCount = 0;             // 0 = no order published: voices 0..20 in turn
    TrigPassInputs trigInputs;        // the rhythm step counter, fill and last
    bool bondClocked = false;         // the demo sound then hears every note, whatever the mask
    bool demoOn = false;              // "sound/demo"
    DemoSound* demo = nullptr;
    /** The demo sound's drum model of each voice; null = derived from the hit's note. */
    const VoiceSoundFamilies* drumModels = nullptr;
    /** Where the host buffer's events end; null: every note is placed by the buffer itself. */
    Service::MidiAppendCursor* midiCursor = nullptr;
};

class RhythmStage
{
public:
    static constexpr int noAudition = -1;
    static constexpr int maxHitsPerCandidate = 2 * rhythmVoiceCount;
    static constexpr int maxNotesPerHit = 8;
    /** Candidates run from three steps before to three steps after the block's step. */
    static constexpr int candidateReach = 3;
    static constexpr int candidateCount = 2 * candidateReach + 1;
    /** The fire-once mark of a voice that has not fired since the transport started or stopped. */
    static constexpr std::int64_t noStep = std::numeric_limits<std::int64_t>::min();

    RhythmStage() noexcept;

    /** Audio thread: plays the rhythm part's hits of the block (unless muted, stopped or without
        steps), then serves a pending audition. */
    void process (const RhythmStageInputs& inputs) noexcept;

    /** Any thread: asks the next block to audition voice 0..20. */
    void requestAudition (int voice) noexcept;

    /** Any thread: what a transport start or stop resets, the fire-once marks of every voice. */
    void resetForTransport() noexcept;

    /** The voice's own step index of its last hit, -1 when none; any thread. */
    int currentStep (int voice) const noexcept;

    /** The absolute rhythm step of the voice's last first hit, noStep when none. */
    std::int64_t lastStep (int voice) const noexcept;

private:
    /** A hit whose notes are ready to be armed. */
    struct PlannedHit
    {
        int offset = 0;
        int length = 1;
        int voice = 0;
        int stepIndex = 0;
        int velocity = 1;
        int statusChannel = 1; // the routed channel: the note-on's status and the note-state row
        int voiceChannel = 1;  // the voice's own channel, kept in the note-state record
        int drumModel = 0;
        bool sendToHost = true;
        bool queueDemo = false;
        int noteCount = 0;
        std::array<std::uint8_t, maxNotesPerHit> notes {};
    };

    struct Frame;
    struct StepPlace;
    struct VoiceTiming;
    struct Hit;

    /** What the lanes said about one voice at one absolute rhythm step: whether it fires, its
        note, velocity before the step's own, second hit and humanize. The lanes are asked once
        per voice and step; a block that only nears the step reads this instead. */
    struct PlannedStep
    {
        std::int64_t step = noStep; // the absolute rhythm step; noStep = empty
        bool triggered = false;     // the trigger fires, with or without a note (the look-ahead's test)
        bool fires = false;         // triggered, with a note
        bool ratchet = false;
        int note = -1;
        int velocity = 0;
        HumanizeAmount humanize;
    };
    /** Slots per voice, by absolute step: the seven candidates a block looks at lie next to each
        other, so each keeps its own slot from block to block. */
    static constexpr int plannedStepSlots = 8;
    static_assert (plannedStepSlots >= candidateCount && (plannedStepSlots & (plannedStepSlots - 1)) == 0);

    /** The lanes' answers stay valid while the block reads the same published record (with its
        derived tables) and the same trig tables. */
    struct PlannedStepKey
    {
        const EngineSnapshot* snapshot = nullptr;
        std::uint64_t generation = 0;
        std::uint64_t trigTables = 0;

        bool operator== (const PlannedStepKey&) const noexcept = default;
    };

    bool partPlays (const RhythmStageInputs& inputs) const noexcept;
    void refreshTrigTables (const RhythmStageInputs& inputs) noexcept;
    static Frame makeFrame (const RhythmStageInputs& inputs) noexcept;
    static StepPlace placeStep (const Frame& frame, std::int64_t k) noexcept;
    static VoiceTiming voiceTiming (const RhythmStageInputs& inputs, const Frame& frame, const StepPlace& place,
                                    int voice) noexcept;
    static std::int64_t humanizeDelay (const RhythmStageInputs& inputs, const Frame& frame, const StepPlace& place,
                                       int voice, const HumanizeAmount& humanize) noexcept;
    VoiceTiming keptVoiceTiming (const RhythmStageInputs& inputs, const Frame& frame, const StepPlace& place,
                                 int voice) noexcept;
    void keepOrForgetPlannedSteps (const RhythmStageInputs& inputs) noexcept;
    const PlannedStep& plannedStep (const RhythmStageInputs& inputs, RhythmCacheReader& reader,
                                    const StepPlace& place, int voice) noexcept;
    void planCandidate (const RhythmStageInputs& inputs, const Frame& frame, std::int64_t k) noexcept;
    /** The lanes' answers at a step a hit's length looks ahead to: kept with the planned steps
        while the step lies within the block's slots, else worked out afresh. */
    PlannedStep lookAheadStep (const RhythmStageInputs& inputs, const Frame& frame, const StepPlace& next,
                               int voice) noexcept;
    /** Works out ahead of the hit's own block what its length will look ahead to. */
    void planLookAhead (const RhythmStageInputs& inputs, const Frame& frame, const StepPlace& place, int voice,
                        const VoiceTiming& timing) noexcept;
    void planHit (const RhythmStageInputs& inputs, const Frame& frame, const StepPlace& place, const Hit& hit) noexcept;
    int noteLength (const RhythmStageInputs& inputs, const Frame& frame, const StepPlace& place, const Hit& hit,
                    const RhythmStepRecord& step, std::int64_t offset, std::int64_t shift) noexcept;
    void sortPlannedHits() noexcept;
    void armPlannedHits (const RhythmStageInputs& inputs) noexcept;
    void serveAudition (const RhythmStageInputs& inputs) noexcept;

    std::array<std::atomic<std::int64_t>, rhythmVoiceCount> lastSteps;
    std::array<std::atomic<std::int32_t>, rhythmVoiceCount> currentSteps;
    std::atomic<int> auditionRequest { noAudition };

    std::array<PlannedHit, candidateCount * maxHitsPerCandidate> planned {};
    int plannedCount = 0;

    /** The keys struck by the run of hits at the current sample, laid out as the note table's
        index: two strikes of one key at one sample become one note. Empty between blocks. */
    std::array<std::uint64_t, Service::NoteStateTable::indexWords> struckKeys {};
    /** Clears the marks of the planned hits firstHit to endHit - 1. */
    void forgetStrikes (int firstHit, int endHit) noexcept;
    /** The block offset at which this block's hits struck the key (the latest), -1 when none. */
    int strikeOffset (int channelIndex, int key) const noexcept;

    /** What the last block's trig evaluation read: the same snapshot publication, passes,
        carried results, fill, last flag and voice order give the same tables, so the 21 voices'
        conditions are evaluated again only when one of these moves. */
    struct TrigEvaluationKey
    {
        const EngineSnapshot* snapshot = nullptr;
        const TrigConditionState* trigs = nullptr;
        std::uint64_t generation = 0;
        bool beforeStart = false, fill = false, last = false;
        int rows = 0;
        std::array<int, rhythmVoiceCount> order {}, length {}, pass {};
        std::array<bool, rhythmVoiceCount> pre {};

        bool operator== (const TrigEvaluationKey&) const noexcept = default;
    };
    TrigEvaluationKey lastTrigEvaluation;
    bool trigEvaluationKnown = false;
    /** Counts the evaluations of the trig tables: a planned step read from older tables is stale. */
    std::uint64_t trigTablesSerial = 0;

    std::array<std::array<PlannedStep, plannedStepSlots>, rhythmVoiceCount> plannedSteps {};
    /** A voice's timing at one absolute step, for the step length and window it was worked out
        with; kept and thrown away with the planned steps. */
    struct KeptTiming
    {
        std::int64_t step = noStep;
        std::int64_t samplesPerStep = 0;
        std::int64_t index = 0;
        int stepIndex = -1;
        std::int64_t move = 0;
    };
    std::array<std::array<KeptTiming, plannedStepSlots>, rhythmVoiceCount> keptTimings {};
    PlannedStepKey plannedStepKey;
    /** False while the lanes' parameters are modulated live (no derived tables): nothing is kept. */
    bool plannedStepsKept = false;

    JUCE_DECLARE_NON_COPYABLE (RhythmStage)
};
} // namespace ostrel
