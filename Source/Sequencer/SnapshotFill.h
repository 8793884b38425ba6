#pragma once

// Filling an EngineSnapshot from the engine's live values. The engine implements
// SnapshotLiveValues over its cached values and atomics; fillEngineSnapshot copies every field,
// applies the record's reductions and clamps and derives the masks and overrides, so the rules
// of the record live in one place.
//
// Threads: message thread only (the snapshot writer). The live side may allocate here (texts).

#include "Sequencer/EngineSnapshot.h"
#include "Utility/BindingBlocks.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace ostrel
{
/** The single values that a publication copies, as the engine holds them now. Fields the record
    clamps or reduces are handed over raw. */
struct SnapshotLiveSettings
{
    // Melodic part; index 0 is the side "pattern", 1 the side "antiPattern".
    std::array<int, 2> melodicStepCount {}; // number of "step" children
    std::array<int, 2> melodicRootKey {};   // "rootKey"
    int stepsZoom = 0;                      // "PATTERN:ZOOM"
    std::array<bool, sequencerLaneCount> laneHidden {};
    int deviceSplit = 0; // "DEVICE:SPLIT"
    int scaleMode = 0;   // "SCALE:MODE"
    int scaleKey = 0;    // "SCALE:KEY"
    int scaleSource = 0; // "SCALE:SOURCE"
    std::array<int, userScaleKeyCount> userScaleKeys {}; // "userScaleKey" 1 to 12
    int noteLength = 0;    // "NOTE:LENGTH"
    int noteVelocity = 0;  // "NOTE:VELOCITY"
    int noteRootKey = 0;   // "NOTE:ROOTKEY"
    int noteTranspose = 0; // "NOTE:TRANSPOSE"
    bool deviceOwnedA = false;
    bool deviceOwnedB = false;

    // Rhythm part
    int rhythmLength = 0;      // the rhythm tree's "steps"
    int rhythmSpeed = 0;       // "RHYTHM:SPEED"
    float rhythmSwing = 0.0f;  // "RHYTHM:SWING"
    int rhythmSwingGrid = 0;   // "RHYTHM:SWING:GRID"
    int rhythmChannel = 0;     // "rhythmChannel"
    std::uint16_t channelMask = 0;

    // Chord part
    int chordStepCount = 0;
    std::array<bool, chordLaneCount> chordLaneHidden {};
    int chordRootKey = 0;  // "rootKey"
    int chordGenScale = 0; // "genScale"
    int chordSpeed = 0;    // "CHORD:SPEED"
    int chordChannel = 0;  // "CHORD:CHANNEL"

    // Global values
    float speed = 0.0f; // "SPEED"
    int channelA = 0, distributeA = 0, channelB = 0, distributeB = 0;
    int baseAccent = 0, inputMode = 0, outputMode = 0, syncType = 0;
    int timeSigNumerator = 0, timeSigDenominator = 0;
    float bpm = 0.0f;
    int virtualMidi = 0;
    float swing = 0.0f; // "SWING"
    int swingGrid = 0;  // "SWING:GRID"
    int humanizeAmount = 0; // "RHYTHM:HUMANIZEAMOUNT"
    int trigSeed = 0;
};

/** A rhythm voice's settings as the engine holds them. */
struct SnapshotLiveVoice
{
    int note = -1;
    int channel = 0;      // "voiceChannel"
    int velocityLow = 0;  // "velLow"
    int velocityHigh = 0; // "velHigh"
    bool hidden = false;
    bool muted = false;
    bool deviceOwned = false;
    int frozen = 0;
    int voiceSteps = 0; // "voiceSteps"; 0 or less: the rhythm length
    int swing = 0;      // "voiceSwing"
    int nudge = 0;      // "voiceNudge"
    std::uint64_t genSeed = 0;
    juce::String instrument; // the voice's instrument code, may be empty
};

struct SnapshotLiveMacro
{
    float position = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    juce::String target; // parameter id
};

/** What a publication reads from the engine. Each read fills every field of its destination. */
class SnapshotLiveValues
{
public:
    virtual ~SnapshotLiveValues() = default;

    virtual void readSettings (SnapshotLiveSettings& settings) const = 0;

    /** side 0 "pattern" or 1 "antiPattern", step 0 to 127: the 43 lane values, "prob", "cnd",
        "ratA", "ratB", "ratNot" and "micro", raw. */
    virtual void readMelodicStep (int side, int step, MelodicStepRow& row) const = 0;

    /** Pass lane 0 to 42. */
    virtual void readLaneParams (int lane, LaneParams& params) const = 0;
    virtual void readLaneSteps (int lane, LaneSteps& steps) const = 0;

    /** Rhythm voice 0 to 20; lane 0 "trigger", 1 "accent", 2 "ratchet", 3 "humanize". */
    virtual void readVoice (int voice, SnapshotLiveVoice& settings) const = 0;
    virtual void readRhythmStep (int voice, int step, RhythmStepRecord& record) const = 0;
    virtual void readRhythmLane (int voice, int lane, RhythmDeviationLane& record) const = 0;

    /** Chord lane 0 to 5 in the order bright, add7, drop5, invert, octave, retrig. */
    virtual void readChordLane (int lane, ChordDeviationLane& record) const = 0;
    /** The step's intervals are its "intervals" text parsed afresh. */
    virtual void readChordStep (int step, ChordStepRecord& record) const = 0;

    /** Automation lane 0 to 31: its target description and step values, and its step gates. */
    virtual void readAutomationLane (int lane, AutomationLaneRecord& record,
                                     std::array<std::int32_t, automationStepCount>& gates) const = 0;

    virtual void readMacro (int macro, SnapshotLiveMacro& macroValues) const = 0;

    /** Length of the per-slot macro mask table (0 when there is none) and its entries. */
    virtual int macroMaskCount() const = 0;
    virtual std::uint32_t macroMask (int slot) const = 0;

    /** Called last, with every other field of the record written: works out the record's derived
        tables from it (EngineSnapshot::playbackTables, through fillPlaybackTables with this
        engine's macro modulation over the record itself). The default leaves them absent. */
    virtual void deriveTables (EngineSnapshot&) const {}
};

/** The demo sound's family of each rhythm voice, refreshed by every publication. */
using VoiceSoundFamilies = std::array<std::atomic<std::int32_t>, rhythmVoiceCount>;

/** Copies everything but the generation from the live values into the record. */
void fillEngineSnapshot (EngineSnapshot& record, const SnapshotLiveValues& live,
                         VoiceSoundFamilies* soundFamilies = nullptr);

/** The demo sound's family (0 to 14) of a voice, from its instrument code (any case), or from
    its note when the code is empty or unknown. */
int soundFamilyForVoice (const juce::String& instrumentCode, int note) noexcept;

/** Writes text as UTF-8 into the buffer, cut at a character boundary so that a zero byte always
    ends it, and zeroes the rest of the buffer. */
void copyMacroTarget (const juce::String& text, std::array<char, macroTargetBytes>& destination) noexcept;

// Reads from the engine's binding blocks, for implementations of SnapshotLiveValues.
void readLaneParams (const LanePassBindings& bindings, LaneParams& params) noexcept;
/** Copies the step values only when the record did not copy them under their present mark;
    returns whether it copied them. The seed and iteration are always read. */
bool readLaneSteps (const LaneValueBindings& bindings, LaneSteps& steps) noexcept;
void readAutomationLane (const AutomationTargetBindings& bindings, AutomationLaneRecord& record,
                         std::array<std::int32_t, automationStepCount>& gates) noexcept;
} // namespace ostrel
