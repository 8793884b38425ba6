#pragma once

// The chord part's real-time values: the chord pattern's root key and generator scale, the
// properties of every chord step and the six chord deviation lanes, each bound to its place in
// the state's "chord" tree; the constant scale table and the current scale's pitch classes.
//
// Threads: binding (connectChord, connectChordLaneParams) and the readers named "read..." belong
// to the message thread (the snapshot writer runs there). Every number is a cached value over an
// atomic, so the audio thread may load the bound numbers without locks; currentScaleNotes takes
// no lock and allocates nothing. The interval texts are read on the message thread only.

#include "Sequencer/EngineSnapshot.h"
#include "Sequencer/SnapshotFill.h"
#include "Utility/AtomicWrapper.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <functional>

namespace Service
{
/** What binding needs to know about the engine's parameters. */
struct ParameterLookup
{
    /** The state's "PARAM" node of a parameter id, or an invalid tree. */
    std::function<juce::ValueTree (const juce::String& parameterId)> paramNode;
    /** The parameter's default value; 0 for an id that is no parameter. */
    std::function<float (const juce::String& parameterId)> parameterDefault;
};

/** Refers a cached number to a property, with the undo manager and default given. A value that
    already refers to exactly that property with that undo manager and default is left as it is,
    so binding again costs nothing and never adds a second tree listener. */
void bindCached (ostrel::CachedInt& value, const juce::ValueTree& tree, const juce::Identifier& property,
                 juce::UndoManager* undo, int defaultValue);
void bindCached (ostrel::CachedText& value, const juce::ValueTree& tree, const juce::Identifier& property,
                 juce::UndoManager* undo, const juce::String& defaultValue);

/** Gives a value that is not bound yet its default, as its default and as its current value,
    without touching any tree (and without allocating). */
void presetUnbound (ostrel::CachedInt& value, int defaultValue) noexcept;

/** Binds a pass parameter to the "value" of its PARAM node: an invalid tree when the node is
    missing (the value then reads its default), the parameter's default truncated toward zero. */
void bindParameterInt (ostrel::CachedInt& value, const juce::String& parameterId, const ParameterLookup& lookup,
                       juce::UndoManager* undo);

/** An interval list as comma-separated text: up to seven non-empty items, each read as a decimal
    integer from its start and clamped to -128..127; sorted ascending, then only the distinct
    positive values are kept. */
ostrel::ChordIntervals parseIntervalText (const juce::String& text);

//==============================================================================
inline constexpr int scaleCount = 38;
inline constexpr int scaleDegreeCount = 12;
using ScaleRow = std::array<int, scaleDegreeCount>;
using ScaleTable = std::array<ScaleRow, scaleCount>;

/** The pitch classes of a scale relative to its key, ascending and distinct. */
struct ScaleNotes
{
    int count = 0; // 1..12
    std::array<int, scaleDegreeCount> pitchClasses {};
};

/** The pitch classes of row `scale` (clamped to 0..37) of the scale table. */
ScaleNotes scalePitchClasses (int scale) noexcept;

//==============================================================================
/** The chord part's bound values. About a megabyte: the engine holds it on the heap. */
class ChordBindings
{
public:
    static constexpr int stepCapacity = ostrel::patternStepCapacity;
    static constexpr int laneCount = ostrel::chordLaneCount;
    static constexpr int laneStepCapacity = ostrel::laneTableSize;

    /** The lane names, in lane order: "deviation:" + name under "chord", "dev:" + name on a step,
        "CHORD:" + the name in upper case + ":" + a pass parameter for the parameters. */
    static constexpr std::array<const char*, laneCount> laneNames { "bright", "add7", "drop5",
                                                                   "invert", "octave", "retrig" };

    /** The scale table. Row s maps each chromatic degree 0..11 to the note of scale s
        (semitones above the key) that it plays; a scale's pitch classes are the distinct
        entries of its row. */
    static constexpr ScaleTable scaleMaps_ { {
        { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, // Chromatic
        { 0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11 },  // Major
        { 0, 0, 2, 3, 3, 5, 5, 7, 8, 8, 10, 10 }, // Minor
        { 0, 0, 2, 3, 3, 5, 5, 7, 8, 8, 11, 11 }, // Minor Harmonic
        { 0, 0, 2, 3, 3, 5, 5, 7, 7, 9, 9, 11 },  // Melodic Minor (Ascending)
        { 0, 0, 2, 3, 3, 5, 5, 7, 8, 8, 10, 10 }, // Melodic Minor (Descending)
        { 0, 0, 2, 2, 4, 5, 5, 7, 8, 8, 8, 11 },  // Major Harmonic
        { 0, 0, 2, 3, 3, 5, 5, 7, 7, 9, 10, 10 }, // Dorian
        { 0, 0, 2, 3, 3, 6, 6, 7, 7, 9, 10, 10 }, // Dorian #4
        { 0, 1, 1, 3, 3, 5, 5, 7, 8, 8, 10, 10 }, // Phrygian
        { 0, 1, 1, 4, 4, 5, 5, 7, 8, 8, 10, 10 }, // Phrygian Dominant
        { 0, 0, 2, 2, 4, 6, 6, 7, 7, 9, 9, 11 },  // Lydian
        { 0, 0, 2, 2, 4, 6, 6, 8, 8, 9, 9, 11 },  // Lydian Augmented
        { 0, 0, 2, 2, 4, 6, 6, 7, 7, 9, 10, 10 }, // Lydian Dominant: the Lydian fourth with a flat seventh
        { 0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 10, 10 }, // Mixolydian
        { 0, 1, 1, 3, 3, 5, 6, 6, 8, 8, 10, 10 }, // Locrian
        { 0, 1, 1, 3, 4, 4, 6, 6, 8, 8, 10, 10 }, // Locrian Super
        { 0, 0, 2, 2, 4, 4, 4, 7, 7, 9, 9, 9 },   // Major Pentatonic
        { 0, 0, 0, 3, 3, 5, 5, 7, 7, 7, 10, 10 }, // Minor Pentatonic
        { 0, 0, 0, 3, 3, 5, 6, 7, 7, 7, 10, 10 }, // Minor Blues
        { 0, 0, 2, 3, 3, 6, 6, 7, 8, 8, 11, 11 }, // Minor Hungarian
        { 0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10 }, // Whole Tone
        { 0, 1, 1, 3, 4, 4, 6, 7, 7, 9, 10, 10 }, // Half-Whole Diminished: all eight notes of the scale
        { 0, 0, 2, 3, 3, 5, 6, 6, 8, 9, 9, 11 },  // Whole-Half Diminished
        { 0, 1, 1, 3, 4, 5, 6, 6, 8, 8, 10, 10 }, // 8-Tone Spanish
        { 0, 1, 1, 4, 4, 5, 5, 7, 8, 8, 11, 11 }, // Bhairav
        { 0, 0, 2, 3, 3, 3, 7, 7, 8, 8, 8, 8 },   // Hirajoshi
        { 0, 1, 1, 1, 5, 5, 5, 7, 7, 7, 10, 10 }, // Insen
        { 0, 1, 1, 1, 5, 5, 6, 6, 6, 10, 10, 10 }, // Iwato
        { 0, 0, 2, 3, 3, 3, 7, 7, 7, 9, 9, 9 },   // Kumoi
        { 0, 1, 1, 3, 3, 3, 7, 7, 8, 8, 8, 8 },   // Pelog Selisir
        { 0, 1, 1, 1, 5, 5, 5, 7, 8, 8, 8, 8 },   // Pelog Tembung
        { 0, 0, 2, 3, 4, 4, 6, 7, 8, 8, 10, 11 }, // Messiaen 3
        { 0, 1, 2, 2, 5, 5, 6, 7, 8, 8, 11, 11 }, // Messiaen 4
        { 0, 1, 1, 1, 5, 5, 6, 7, 7, 7, 11, 11 }, // Messiaen 5
        { 0, 0, 2, 2, 4, 5, 6, 6, 8, 8, 10, 11 }, // Messiaen 6
        { 0, 1, 2, 3, 3, 5, 6, 7, 8, 9, 9, 11 },  // Messiaen 7
        { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, // Custom / External Chords
    } };

    /** What connectChord asks of the engine, each optional; message thread. */
    struct Hooks
    {
        /** Reflects the chord style (the catalogue's chord genre follows the state). */
        std::function<void()> reflectChordStyle;
        /** Marks the cached chord deviation-lane order stale. */
        std::function<void()> markLaneOrderStale;
        /** Clears the audio thread's input-chord replacement and restores a record it saved,
            under the processor's callback lock. */
        std::function<void()> resetInputChord;
        /** Recomputes the mask of MIDI channels in use from the stored channel. */
        std::function<void()> refreshChannelMask;
    };

    /** One chord step's values, bound to the step tree's properties. */
    struct ChordStepBinding
    {
        ostrel::CachedInt key, octave, inversion, hold, mute, accent, slide, lock;
        ostrel::CachedText intervals; // message thread only
        ostrel::CachedInt couple;
        std::array<ostrel::CachedInt, laneCount> deviation; // "dev:" + lane name
    };

    /** One chord deviation lane: its pass parameters, "hidden" and its step values. */
    struct ChordLaneRecord
    {
        ostrel::CachedInt iterations, repeats, impact, threshold, pulses, rotation;
        ostrel::CachedInt hidden;
        std::array<ostrel::CachedInt, laneStepCapacity> values;
    };

    explicit ChordBindings (Hooks hooks = {});
    ~ChordBindings();

    /** Binds the root key, the generator scale, the steps and the lanes to the state's "chord"
        tree, then runs the hooks. It writes nothing to the tree: a lane that does not hold the
        pattern's step count times its passes, or is missing, is bound as it is and counted
        (lanesOutOfSize). Bindings are made with `undo`, so writes through them join the current
        transaction. */
    void connectChord (const juce::ValueTree& state, juce::UndoManager* undo);

    /** Creates the lane trees a pattern with steps needs and fits every lane to the pattern's
        step count times its passes, recorded with `undo`: every edit that changes the chord step
        count or a chord lane's passes calls this inside its own transaction, so undoing the edit
        gives back the lanes as they were. */
    void fitLanesToPattern (const juce::ValueTree& state, juce::UndoManager* undo);

    /** How many chord lanes the last connectChord found missing or holding other than the
        pattern's step count times their passes. Message thread. */
    int lanesOutOfSize() const noexcept { return lanesOutOfSize_; }

    /** Binds the six pass parameters of the six lanes to their PARAM nodes. */
    void connectChordLaneParams (const ParameterLookup& lookup, juce::UndoManager* undo);

    //==============================================================================
    // Readers for the snapshot writer (message thread). Every value is clamped to its range, so
    // a state from outside can never hand playback an out-of-range number.

    /** The chord fields of the settings: step count, lane hidden flags, root key and generator
        scale; the other fields are left as they are. */
    void readChordSettings (ostrel::SnapshotLiveSettings& settings) const;
    void readChordLane (int lane, ostrel::ChordDeviationLane& record) const;
    /** Steps at or beyond the step count read as the defaults, whatever they were bound to. */
    void readChordStep (int step, ostrel::ChordStepRecord& record) const;

    /** Any thread, no lock: the current key (0..11), the scale index (0..37) and the scale's
        pitch classes. The pattern's "genScale" when it names a scale, else `scaleModeValue` (the
        "SCALE:MODE" parameter) clamped to the table. */
    ScaleNotes currentScaleNotes (int scaleModeValue, int& key, int& scale) const noexcept;

    //==============================================================================
    ostrel::CachedInt chordRootKey_;  // the pattern's "rootKey", default 0
    ostrel::CachedInt chordGenScale_; // the pattern's "genScale", default -1 (no scale of its own)
    std::atomic<int> liveChordStepCount_ { 0 };
    std::array<ChordStepBinding, stepCapacity> chordSteps_;
    std::array<ChordLaneRecord, laneCount> chordLanes_;

private:
    static int laneStepsFor (const ChordLaneRecord& record, int patternSteps) noexcept;

    Hooks hooks;
    int lanesOutOfSize_ = 0;

    JUCE_DECLARE_NON_COPYABLE (ChordBindings)
};
} // namespace Service
