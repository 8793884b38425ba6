#pragma once

// The rhythm part of the state: one "rhythm" tree holding the pattern length and 21 drum voices,
// each with a step pattern and four deviation lanes. Every other part of the program reads and
// writes that tree through these free functions.
//
// Nothing is cached: each call finds the voice again in the tree and the step again in the
// voice's pattern. A missing voice, pattern, step or lane makes a getter answer its property's
// missing-value and a setter do nothing; no accessor ever creates a voice, pattern or step.
// Values out of range are clamped where the property's rule says, on writing or on reading.
//
// Every function that changes the tree passes its undo manager (which may be null) to every
// change it makes, except that lane step values never use one.
//
// Threads: message thread only; the audio thread reads the tables the engine builds from here.

#include "Service/State/ChildPropertyBatch.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace RhythmTree
{
inline constexpr int voiceCount = 21;
inline constexpr int maxVoiceIndex = voiceCount - 1;

constexpr bool isVoiceIndex (int voice) noexcept { return voice >= 0 && voice <= maxVoiceIndex; }

/** The longest pattern: step counts handed to the structural operations are limited to it. */
inline constexpr int maxSteps = 128;

/** The most steps a deviation lane holds, and the size of the lane value table. */
inline constexpr int maxLaneSteps = 2048;

/** Bounds of a new deviation lane seed. */
inline constexpr int maxLaneSeed = 1073741823;

namespace ids
{
inline const juce::Identifier rhythm { "rhythm" };
inline const juce::Identifier voice { "voice" };
inline const juce::Identifier pattern { "pattern" };
inline const juce::Identifier step { "step" };

// The rhythm tree.
inline const juce::Identifier steps { "steps" };
inline const juce::Identifier name { "name" };
inline const juce::Identifier rhythmChannel { "rhythmChannel" };

// A voice.
inline const juce::Identifier index { "index" };
inline const juce::Identifier note { "note" };
inline const juce::Identifier noteSet { "noteSet" };
inline const juce::Identifier instrument { "instrument" };
inline const juce::Identifier label { "label" };
inline const juce::Identifier order { "order" };
inline const juce::Identifier hidden { "hidden" };
inline const juce::Identifier muted { "muted" };
inline const juce::Identifier deviceOwned { "deviceOwned" };
inline const juce::Identifier hue { "hue" };
inline const juce::Identifier frozen { "frozen" };
inline const juce::Identifier freezeHue { "freezeHue" };
inline const juce::Identifier genSeed { "genSeed" };
inline const juce::Identifier velLow { "velLow" };
inline const juce::Identifier velHigh { "velHigh" };
inline const juce::Identifier voiceSteps { "voiceSteps" };
inline const juce::Identifier voiceSwing { "voiceSwing" };
inline const juce::Identifier voiceNudge { "voiceNudge" };
inline const juce::Identifier voiceChannel { "voiceChannel" };

// A step ("hue" and "note" as for a voice).
inline const juce::Identifier trig { "trig" };
inline const juce::Identifier accent { "accent" };
inline const juce::Identifier ratchet { "ratchet" };
inline const juce::Identifier humanize { "humanize" };
inline const juce::Identifier micro { "micro" };
inline const juce::Identifier prob { "prob" };
inline const juce::Identifier cnd { "cnd" };
inline const juce::Identifier ratA { "ratA" };
inline const juce::Identifier ratB { "ratB" };
inline const juce::Identifier ratNot { "ratNot" };
inline const juce::Identifier vel { "vel" };
inline const juce::Identifier len { "len" };
inline const juce::Identifier chord { "chord" };
inline const juce::Identifier iv { "iv" };
inline const juce::Identifier origin { "origin" };
inline const juce::Identifier hit { "hit" };

// A deviation lane.
inline const juce::Identifier seed { "seed" };
inline const juce::Identifier iteration { "iteration" };
inline const juce::Identifier iterations { "iterations" };
inline const juce::Identifier repeats { "repeats" };
inline const juce::Identifier impact { "impact" };
inline const juce::Identifier threshold { "threshold" };
inline const juce::Identifier pulses { "pulses" };
inline const juce::Identifier rotation { "rotation" };
inline const juce::Identifier baseline { "baseline" };
inline const juce::Identifier value { "value" };
} // namespace ids

/** The prefix of a deviation lane's type: "deviation:" + lane name. */
inline constexpr const char* deviationPrefix = "deviation:";

/** The four lanes of every voice, in order. */
inline constexpr std::array<const char*, 4> voiceLaneNames { "trigger", "accent", "ratchet", "humanize" };

/** The same names as a table for normaliseVoices. */
juce::StringArray standardLaneNames();

/** The note of each voice index. */
using NoteTable = std::array<int, voiceCount>;

/** The instrument code of each voice index; a null entry is a missing code and counts as empty. */
using InstrumentCodeTable = std::array<const char*, voiceCount>;

//==============================================================================
// Steps. Voice v, step s: the s-th "step" child of the first "pattern" child of the voice.

bool stepTrig (const juce::ValueTree& rhythm, int voice, int step);
bool stepAccent (const juce::ValueTree& rhythm, int voice, int step);
bool stepRatchet (const juce::ValueTree& rhythm, int voice, int step);
int stepHumanize (const juce::ValueTree& rhythm, int voice, int step);          // 0 .. 100, missing 0
int stepMicro (const juce::ValueTree& rhythm, int voice, int step);             // -192 .. 191, missing 0
int stepHue (const juce::ValueTree& rhythm, int voice, int step);               // 0 .. 359, missing -1
int stepProbability (const juce::ValueTree& rhythm, int voice, int step);       // 0 .. 100, missing 100
int stepCondition (const juce::ValueTree& rhythm, int voice, int step);         // 0 or more, missing 0
int stepRatioA (const juce::ValueTree& rhythm, int voice, int step);            // 1 .. 8, missing 1
int stepRatioB (const juce::ValueTree& rhythm, int voice, int step);            // 1 .. 8, missing 1
bool stepRatioNot (const juce::ValueTree& rhythm, int voice, int step);
int stepNote (const juce::ValueTree& rhythm, int voice, int step);              // 0 .. 127, else -1
int stepVelocity (const juce::ValueTree& rhythm, int voice, int step);          // 0 .. 127, missing 0
int stepLength (const juce::ValueTree& rhythm, int voice, int step);            // 0 .. 12800, missing 0
juce::String stepChord (const juce::ValueTree& rhythm, int voice, int step);    // trimmed

void setStepTrig (juce::ValueTree rhythm, int voice, int step, bool on, juce::UndoManager* undo);
void setStepAccent (juce::ValueTree rhythm, int voice, int step, bool on, juce::UndoManager* undo);
void setStepRatchet (juce::ValueTree rhythm, int voice, int step, bool on, juce::UndoManager* undo);
void setStepHumanize (juce::ValueTree rhythm, int voice, int step, int amount, juce::UndoManager* undo);
/** 0 removes; otherwise clamped to -192 .. 191. */
void setStepMicro (juce::ValueTree rhythm, int voice, int step, int offset, juce::UndoManager* undo);
/** A negative hue removes; otherwise stored modulo 360. */
void setStepHue (juce::ValueTree rhythm, int voice, int step, int hue, juce::UndoManager* undo);
/** 100 or more removes; a negative value stores 0. */
void setStepProbability (juce::ValueTree rhythm, int voice, int step, int percent, juce::UndoManager* undo);
/** 0 or less removes. */
void setStepCondition (juce::ValueTree rhythm, int voice, int step, int kind, juce::UndoManager* undo);
/** b of 1 or less removes "ratA", "ratB" and "ratNot"; otherwise "ratB" = min (b, 8) and
    "ratA" = min (a, that B) for a of 1 or more, else 1; "ratNot" is then left alone. */
void setStepRatio (juce::ValueTree rhythm, int voice, int step, int a, int b, juce::UndoManager* undo);
/** true stores 1, false removes. */
void setStepRatioNot (juce::ValueTree rhythm, int voice, int step, bool inverted, juce::UndoManager* undo);
/** A negative note removes; otherwise min (note, 127). */
void setStepNote (juce::ValueTree rhythm, int voice, int step, int note, juce::UndoManager* undo);
/** 0 or less removes; otherwise min (velocity, 127). */
void setStepVelocity (juce::ValueTree rhythm, int voice, int step, int velocity, juce::UndoManager* undo);
/** 0 or less removes; otherwise min (length, 12800). */
void setStepLength (juce::ValueTree rhythm, int voice, int step, int length, juce::UndoManager* undo);

//==============================================================================
// Voices. Voice v: the first child of type "voice" whose "index" equals v.

/** The voice tree, or an invalid tree. */
juce::ValueTree findVoice (const juce::ValueTree& rhythm, int voice);

/** findVoice for every voice 0 to 20, found in one pass over the children rather than one each. */
std::array<juce::ValueTree, voiceCount> voicesByIndex (const juce::ValueTree& rhythm);

int voiceNote (const juce::ValueTree& rhythm, int voice);                  // 0 .. 127, else -1
bool voiceNoteSet (const juce::ValueTree& rhythm, int voice);
juce::String voiceInstrument (const juce::ValueTree& rhythm, int voice);
juce::String voiceLabel (const juce::ValueTree& rhythm, int voice);
int voiceOrder (const juce::ValueTree& rhythm, int voice);                 // missing: the voice's index
bool voiceHidden (const juce::ValueTree& rhythm, int voice);
int voiceHue (const juce::ValueTree& rhythm, int voice);                   // 0 .. 359, missing -1
std::int64_t voiceGenSeed (const juce::ValueTree& rhythm, int voice);
int voiceVelocityLow (const juce::ValueTree& rhythm, int voice);           // 1 .. 127, missing 80
int voiceVelocityHigh (const juce::ValueTree& rhythm, int voice);          // 1 .. 127, missing 110
int voiceSteps (const juce::ValueTree& rhythm, int voice);                 // 0 or more
int voiceSwing (const juce::ValueTree& rhythm, int voice);                 // 0, or 25 .. 75
int voiceNudge (const juce::ValueTree& rhythm, int voice);                 // -16 .. 16
int voiceChannel (const juce::ValueTree& rhythm, int voice);               // 1 .. 16, else 0

void setVoiceNote (juce::ValueTree rhythm, int voice, int note, juce::UndoManager* undo);
/** true stores 1, false removes. */
void setVoiceNoteSet (juce::ValueTree rhythm, int voice, bool set, juce::UndoManager* undo);
void setVoiceInstrument (juce::ValueTree rhythm, int voice, const juce::String& code, juce::UndoManager* undo);
/** An empty label removes. */
void setVoiceLabel (juce::ValueTree rhythm, int voice, const juce::String& label, juce::UndoManager* undo);
void setVoiceOrder (juce::ValueTree rhythm, int voice, int order, juce::UndoManager* undo);
void setVoiceHidden (juce::ValueTree rhythm, int voice, bool hidden, juce::UndoManager* undo);
void setVoiceMuted (juce::ValueTree rhythm, int voice, bool muted, juce::UndoManager* undo);
void setVoiceGenSeed (juce::ValueTree rhythm, int voice, std::int64_t seed, juce::UndoManager* undo);
void setVoiceVelocityLow (juce::ValueTree rhythm, int voice, int velocity, juce::UndoManager* undo);
void setVoiceVelocityHigh (juce::ValueTree rhythm, int voice, int velocity, juce::UndoManager* undo);
/** Stores max (steps, 0). */
void setVoiceSteps (juce::ValueTree rhythm, int voice, int steps, juce::UndoManager* undo);
/** 0 or less removes; otherwise clamped to 25 .. 75. */
void setVoiceSwing (juce::ValueTree rhythm, int voice, int swing, juce::UndoManager* undo);
/** 0 removes; otherwise clamped to -16 .. 16. */
void setVoiceNudge (juce::ValueTree rhythm, int voice, int nudge, juce::UndoManager* undo);
/** 1 .. 16 is stored; anything else removes. */
void setVoiceChannel (juce::ValueTree rhythm, int voice, int channel, juce::UndoManager* undo);

//==============================================================================
// The rhythm tree as a whole.

/** "steps", 0 when missing, limited to 0 .. maxSteps. */
int numSteps (const juce::ValueTree& rhythm);

/** Sets "steps" to n (limited to maxSteps) and resizes every voice's pattern to it. Steps that
    are added come from `stash` (a copy of the rhythm tree taken before a length gesture, or an
    invalid tree): step c of a voice is a copy of the stash voice's step c modulo its count, so a
    gesture that shortens and then lengthens gets the cut steps back. Without stash steps,
    default steps are added. Deviation lanes are left alone. n below 1 changes nothing. */
void setNumSteps (juce::ValueTree rhythm, int n, const juce::ValueTree& stash, juce::UndoManager* undo);

/** The steps a length gesture brings back, element i for the rhythm tree's child i. */
using KeptSteps = std::vector<std::vector<juce::ValueTree>>;

/** The step nodes of every child of the rhythm tree, held rather than copied: a step cut by the
    gesture leaves the tree unchanged, so it can be copied back later, and a gesture that cuts
    nothing copies nothing. */
KeptSteps keptSteps (const juce::ValueTree& rhythm);

/** setNumSteps with the added steps copied from `kept` as from a stash's voices. */
void setNumStepsFrom (juce::ValueTree rhythm, int n, const KeptSteps& kept, juce::UndoManager* undo);

/** Brings the tree into shape for n steps (limited to maxSteps): "steps" and "name", voices 0 to
    20 with their "note", "instrument", "order" (and "hidden" and "label" for spare voices),
    patterns of exactly n steps, old "hit" steps converted, old steps directly under a voice moved
    into its pattern, voices above index 20 removed and, when lane names are given, the first four
    lanes of every voice created, seeded and fitted. Never changes a property that is present,
    apart from "steps", the "accent" and "ratchet" of a converted "hit" step, and the lane values
    of a lane that needed a new seed. n below 1 changes nothing. A lane is fitted to the length
    `laneLengths` gives for it, else to its own "iterations" times n; the fit is recorded with
    `undo` like every other change, so undoing gives back the lane steps it cut. */
using LaneLengths = std::function<int (int voice, int lane, int n)>;
void normaliseVoices (juce::ValueTree rhythm, int n, const NoteTable& notes, juce::UndoManager* undo,
                      const juce::StringArray* laneNames = nullptr,
                      const InstrumentCodeTable* instrumentCodes = nullptr,
                      const LaneLengths& laneLengths = {});

/** The voice's first "pattern" child; a new empty one is appended when it has none. */
juce::ValueTree patternOf (juce::ValueTree voiceTree, juce::UndoManager* undo);

/** Makes the voice's pattern hold exactly n steps (0 .. maxSteps), cutting from the end and
    appending default steps. */
void fitPattern (juce::ValueTree voiceTree, int n, juce::UndoManager* undo);

/** Step s of the voice's pattern, or an invalid tree. */
juce::ValueTree voiceStep (const juce::ValueTree& voiceTree, int step);

/** The "step" children of the first "pattern" child of a voice, in order: one walk for work on
    every step (step s of the voice is element s). */
std::vector<juce::ValueTree> patternSteps (const juce::ValueTree& voiceLike);

/** The "step" children of a pattern or a deviation lane, in order, to edit as one batch: step
    s is edit (s). Edit with no undo manager, then commit with one. */
ostrel::ChildPropertyBatch stepBatch (const juce::ValueTree& stepParent);

/** The step accessors on a step tree found once (an invalid tree reads as a default step and
    takes no write), for work that visits every step of a voice. */
bool stepTrig (const juce::ValueTree& step);
int stepVelocity (const juce::ValueTree& step);
void setStepTrig (juce::ValueTree step, bool on, juce::UndoManager* undo);
void setStepAccent (juce::ValueTree step, bool on, juce::UndoManager* undo);
void setStepRatchet (juce::ValueTree step, bool on, juce::UndoManager* undo);
void setStepMicro (juce::ValueTree step, int offset, juce::UndoManager* undo);
void setStepProbability (juce::ValueTree step, int percent, juce::UndoManager* undo);
void setStepCondition (juce::ValueTree step, int kind, juce::UndoManager* undo);
void setStepRatio (juce::ValueTree step, int a, int b, juce::UndoManager* undo);
void setStepRatioNot (juce::ValueTree step, bool inverted, juce::UndoManager* undo);
void setStepNote (juce::ValueTree step, int note, juce::UndoManager* undo);
void setStepVelocity (juce::ValueTree step, int velocity, juce::UndoManager* undo);
void setStepHumanize (juce::ValueTree step, int amount, juce::UndoManager* undo);
void setStepLength (juce::ValueTree step, int length, juce::UndoManager* undo);

/** The number of "step" children of the voice's first pattern; 0 without a pattern. */
int stepCount (const juce::ValueTree& voiceTree);

/** The indices 0 to 20 of the voices present, in display order: by "order", ties in child order.
    A voice index appears once, for the voice the accessors find. */
juce::Array<int> orderedVoices (const juce::ValueTree& rhythm);

/** "rhythmChannel" limited to 0 .. 16 (an absent one reads `fallback`, also limited); without a
    rhythm tree, `fallback` as given. */
int rhythmChannel (const juce::ValueTree& rhythm, int fallback);

/** The voice's own channel when it has one, else rhythmChannel (rhythm, fallback). */
int effectiveVoiceChannel (const juce::ValueTree& rhythm, int voice, int fallback);

//==============================================================================
// Deviation lanes: the voice's child of type "deviation:" + lane name.

juce::ValueTree deviationLane (const juce::ValueTree& rhythm, int voice, const juce::String& lane);

/** The lane's property as an integer, not clamped; defaults "iterations" 4, "repeats" 1,
    "impact" 15, anything else 0, also when the lane is missing. */
int deviationParam (const juce::ValueTree& rhythm, int voice, const juce::String& lane, const juce::Identifier& parameter);

/** Stores the value unchanged; nothing when the lane is missing. */
void setDeviationParam (juce::ValueTree rhythm, int voice, const juce::String& lane, const juce::Identifier& parameter,
                        int value, juce::UndoManager* undo);

/** Lane step k (0 .. 2047), or an invalid tree. */
juce::ValueTree deviationStep (const juce::ValueTree& rhythm, int voice, const juce::String& lane, int k);

/** Makes the lane hold exactly n steps (limited to 0 .. maxLaneSteps): surplus steps are removed
    from the end; new steps take the lane values of their position drawn from the lane's "seed";
    existing steps keep theirs. With an undo manager the whole fit is one action of its current
    transaction, and undoing it gives back the very steps it cut. `knownSteps`, when not
    negative, is the number of "step" children the caller already knows the lane holds. */
void fitDeviationSteps (juce::ValueTree lane, int n, juce::UndoManager* undo = nullptr, int knownSteps = -1);

/** Told of each change a lane fit makes (its first time, its undo and its redo), so that tables
    mirroring the lane follow the steps that came or went instead of reading the lane again. The
    fit takes the lane out of its parent after laneFitStarts and puts it back at the same place
    before laneFitEnds; in between, only the lane's step children from `firstChangedStep` on
    change. A voice's pattern fitted by setNumStepsFrom is told of the same way. */
class LaneFitWatcher
{
public:
    /** The steps a fit put into the lane from its first changed step on, as the fit holds them:
        step `firstChangedStep + i` is `at (i)` for i below `count()`; the steps after them are read
        from the lane. A watcher reading them here spares looking each up in the lane again (a
        pair of atomic count changes on every one of thousands of steps). */
    struct StepsPutBack
    {
        const std::vector<juce::ValueTree>* held = nullptr;
        bool lastFirst = false;

        int count() const noexcept { return held != nullptr ? static_cast<int> (held->size()) : 0; }
        const juce::ValueTree& at (int i) const noexcept
        {
            return (*held)[static_cast<size_t> (lastFirst ? count() - 1 - i : i)];
        }
    };

    virtual ~LaneFitWatcher() = default;
    virtual void laneFitStarts (const juce::ValueTree& lane) = 0;
    virtual void laneFitEnds (const juce::ValueTree& lane, int firstChangedStep, const StepsPutBack& putBack) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (LaneFitWatcher)
};

/** fitDeviationSteps that tells `watcher` (while it exists) of every change the fit makes. */
void fitDeviationSteps (juce::ValueTree lane, int n, juce::UndoManager* undo, int knownSteps,
                        juce::WeakReference<LaneFitWatcher> watcher);

/** setNumStepsFrom that tells `watcher` (while it exists) of each fit of a pattern of steps only,
    as a lane fit does: the pattern is taken out of its voice and put back, with only its steps
    from `firstChangedStep` on changed. */
void setNumStepsFrom (juce::ValueTree rhythm, int n, const KeptSteps& kept, juce::UndoManager* undo,
                      juce::WeakReference<LaneFitWatcher> watcher);

/** The lane values of a seed: value[k] = 1 .. 100, the k-th draw of the seed's sequence. */
using LaneValues = std::array<int, maxLaneSteps>;
void drawLaneValues (std::int64_t seed, LaneValues& values) noexcept;
} // namespace RhythmTree
