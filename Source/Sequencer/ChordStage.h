#pragma once

// The chord part on the audio thread: plays every chord step whose start falls inside the block,
// re-voices the sounding step when the held input chord changes, echoes held keys as a live
// chord while the transport stands, and releases the part's notes when the transport runs
// without a chord clock. After every played step it sets how the melodic line follows the
// harmony (the chord follow and the temporary scale of row 37).
//
// Threads: process() and everything it calls run on the audio thread only. The chord follow's
// fields that the editor shows (active, shift, mode, shift-active, stamp) and the activity
// counter are atomics; everything else is private to the audio thread. resetForTransport() is
// called by the audio callback (the transport edges are served there).

#include "Sequencer/EngineSnapshot.h"
#include "Sequencer/PassLanes.h"
#include "Sequencer/StepContext.h"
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
inline constexpr int scaleRowCount = 38;
inline constexpr int userScaleRow = 37;
using ScaleTableRows = std::array<std::array<int, 12>, scaleRowCount>;

/** Row 37 of the scale table and what a temporary scale keeps aside. Audio thread: the one
    writer of the keys in effect. */
struct UserScaleKeys
{
    std::array<int, 12> inEffect { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    std::array<int, 12> saved { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    bool temporary = false;
};

/** The user-scale request word: bits 4i..4i+3 carry key i + 1 (0 for -1, 1..12 for 0..11), bit 62
    says the keys are the stored user scale, bit 63 that the word carries keys. */
inline constexpr std::uint64_t userScaleStoredFlag = std::uint64_t { 1 } << 62;
inline constexpr std::uint64_t userScalePresentFlag = std::uint64_t { 1 } << 63;

/** Bits 0..47 of a request word: each key below -1 as -1, above 11 as 11. */
std::uint64_t packKeyMap (const std::array<int, 12>& keys) noexcept;

/** Audio thread: applies a request word taken from the request cell (nothing without bit 63).
    Keys held now go into the keys in effect, and into the saved copy while a temporary scale is
    in force; the stored user scale goes into the saved copy while a temporary scale is in force,
    else into the keys in effect. */
void takeUserScaleRequest (UserScaleKeys& scale, std::uint64_t word) noexcept;

/** The plan of chord step p (0 <= p < the record's chord step count) worked out from the record's
    steps. The fill keeps one per step in the record's tables; a record without them is read
    through this. */
ChordStepPlan chordStepPlanOf (const EngineSnapshot& record, int p) noexcept;

/** Step p's plan from the record's tables when they are there, else from its steps. */
ChordStepPlan chordStepPlanFor (const EngineSnapshot& record, int p) noexcept;

/** How the melodic line follows the chord part. */
struct ChordFollowState
{
    std::atomic<bool> active { false };
    std::atomic<int> shift { 0 };
    std::atomic<bool> shiftActive { false };
    std::atomic<int> mode { 0 }; // 0 none, 1 chord tones, 2 with the scale, 3 with the chord's key scale
    std::atomic<std::uint32_t> stamp { 0 };
};

/** The chord follow as plain values: what the stage publishes after a step, and what an offline
    render carries from one chord step to the next. */
struct ChordFollowValues
{
    bool active = false;
    int shift = 0;
    bool shiftActive = false;
    int mode = 0;
    std::uint32_t stamp = 0;
};

/** The held input chord as the stage reads it. */
struct HeldInputChord
{
    int count = 0;
    std::array<int, 8> notes {};
    bool latched = false; // a single note counts as a chord

    bool usable() const noexcept { return count >= 2 || (count == 1 && latched); }
};

struct ChordStageInputs
{
    const EngineSnapshot* snapshot = nullptr; // null: no chord steps, no input follow
    const PassLaneContext* lanes = nullptr;
    const ScaleTableRows* scaleRows = nullptr; // rows 0..36 (row 37 is the user scale keys)
    Service::NoteStateTable* notes = nullptr;
    Service::ChordSoundingFlags* chordFlags = nullptr;
    juce::MidiBuffer* midi = nullptr;
    Service::MidiAppendCursor* midiCursor = nullptr;
    Service::VisualKeyboard* visual = nullptr;
    UserScaleKeys* scale = nullptr;

    StepContext context;              // the chord clock's
    std::int64_t sampleCounter = 0;
    int numSamples = 0;
    float chordMute = 0.0f;           // raw "CHORD:MUTE"
    bool running = false;
    int routedChannel = 1;            // the routed chord channel (clamped here)
    HeldInputChord inputChord;
    bool sustain = false;
    /** Keys 24..83 held on any channel of the input keyboard, lowest first. */
    int heldKeyCount = 0;
    std::array<int, 8> heldKeys {};
    /** Macro-modulated "CHORD:VELOCITY" and "CHORD:LENGTH"; not finite when the parameter is
        missing. */
    float velocityPercent = std::numeric_limits<float>::quiet_NaN();
    float lengthPercent = std::numeric_limits<float>::quiet_NaN();
    int fallbackVelocity = 80;        // the live "NOTE:VELOCITY"
    std::uint64_t emitMask = (std::uint64_t { 1 } << 48) - 1;
    bool bondClocked = false;
    bool demoOn = false;
    DemoSound* demo = nullptr;
    /** Raised by one for every chord note-on sent to the host; null counts nothing. */
    std::atomic<int>* sentNoteCounter = nullptr;
};

/** What decides the follow after one played chord step. */
struct ChordFollowStep
{
    const EngineSnapshot* snapshot = nullptr;
    const ScaleTableRows* scaleRows = nullptr;   // null: couples 2 and 6 fall back as without rows
    const HeldInputChord* inputChord = nullptr;  // null: no held input chord
    const int* liveNotes = nullptr;              // the chord sounding after the step
    int liveCount = 0;
    int head = -1;                               // the step whose chord sounds, -1 for none
    int transposeSemitones = 0;
};

/** Any thread, no allocation: how the follow and the user scale keys change after a played chord
    step. The chord stage calls it after every step; an offline render calls it once per chord
    step in order, with a scale record of its own. */
void advanceChordFollow (const ChordFollowStep& step, UserScaleKeys& scale, ChordFollowValues& follow) noexcept;

/** Any thread: ends a temporary scale (the follow's stamp goes to 0). */
void restoreFollowKeys (UserScaleKeys& scale, ChordFollowValues& follow) noexcept;

class ChordStage
{
public:
    static constexpr std::int64_t noStep = std::numeric_limits<std::int64_t>::min() / 2;

    /** Audio thread: the stage for one block. */
    void process (const ChordStageInputs& inputs) noexcept;

    /** Audio thread: one chord step (see the class comment). */
    void processChordStep (const ChordStageInputs& inputs, std::int64_t step, int startSample, int samplesPerStep,
                           bool revoice, int elapsedSamples) noexcept;

    /** Audio thread: what a transport start or stop resets; ends the temporary scale. */
    void resetForTransport (UserScaleKeys& scale) noexcept;

    /** Audio thread: ends a temporary scale. */
    void restoreUserScaleKeys (UserScaleKeys& scale) noexcept;

    const ChordFollowState& follow() const noexcept { return chordFollow; }
    int liveChordCount() const noexcept { return liveCount; }
    int liveChordNote (int index) const noexcept { return liveNotes[(size_t) index]; }
    int activityCount() const noexcept { return activity.load(); }

private:
    struct NoteContext
    {
        bool chordOff = false;
        int startSample = 0;
        int channel = 1;
        int displayChannel = 1;
        int velocity = 1;
        int offCountdown = 1;
    };

    void startChordNote (const ChordStageInputs& inputs, int key, const NoteContext& note, bool now) noexcept;
    void releaseChordNotesExcept (const ChordStageInputs& inputs, const std::array<bool, 128>& keep,
                                  int keptChannelIndex, int sample) noexcept;
    void followInputChord (const ChordStageInputs& inputs) noexcept;
    void playLiveChord (const ChordStageInputs& inputs) noexcept;
    void releaseSounding (const ChordStageInputs& inputs) noexcept;
    void playSteps (const ChordStageInputs& inputs) noexcept;
    void updateFollow (const ChordStageInputs& inputs, int head, int transposeSemitones) noexcept;
    int latchChannel (const ChordStageInputs& inputs) noexcept;
    bool emitAllows (const ChordStageInputs& inputs, int channel) const noexcept;

    std::int64_t lastChordStep = noStep;
    int inputClass = 0;
    std::array<int, 8> inputNotes {};

    // The chord now sounding (also the stopped engine's live chord).
    int liveCount = 0;
    std::array<int, 8> liveNotes {};
    int lastChordChannel = 0;
    bool liveStarted = false;
    int liveChannel = 1;

    ChordFollowState chordFollow;
    std::atomic<int> activity { 0 };
};
} // namespace ostrel
