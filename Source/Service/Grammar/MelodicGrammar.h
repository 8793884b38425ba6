#pragma once

#include "Service/Grammar/RhythmGrammar.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

/** The melodic grammar: interprets a bass or lead pipeline of a style into a melodic line that
    follows the harmony and the drums.

    Threads: every function here is a pure function of its arguments and the constant scale
    table; nothing keeps state between calls or takes a lock, so calls may run on any threads at
    once (the style fingerprint runs generations on background jobs while the message thread
    generates). The style document must not be changed while a call reads it.

    The random function, the value readers, the form lookups, the groove feel and the bias
    engine are the rhythm grammar's; the condition language, the timing stage and the field
    curves share their workers with it. */
namespace Service::MelodicGrammar
{
/** A line has at most this many steps; per-step flags are fixed arrays of this size. */
constexpr int maximumSteps = 128;

/** The pitch of a note whose pitch is still to be drawn. */
constexpr int unpitched = -1000;

/** The request. */
struct Params
{
    /** Pattern length, 1..128. */
    int steps = 16;
    std::uint64_t seed = 0;
    /** "bass" or "lead": the pipeline of entry to run and the melodic role to use. */
    juce::String role;
    /** Dial value 0..100 by macro name, without a part prefix. */
    std::map<juce::String, int> macros;
    juce::String flavour;
    /** A state of the style's form, "auto", or empty. */
    juce::String section;
};

/** One step's chord: intervals above the chord root; count 0 = no chord. */
struct ChordTones
{
    int count = 0;
    std::array<std::uint8_t, 8> intervals {};
};

/** The harmony the line follows. A zero-filled record is valid: key C, no scale, no chords. */
struct Harmony
{
    /** Key root pitch class 0..11. */
    int key = 0;
    /** Valid entries of scale, 0..12. */
    int scaleSize = 0;
    /** The scale's pitch classes relative to key, ascending, distinct. */
    std::array<std::uint8_t, 12> scale {};
    bool hasChords = false;
    /** Per step, the chord root; only its value modulo 12 is used. */
    std::array<int, maximumSteps> chordRoot {};
    std::array<ChordTones, maximumSteps> chordTones {};
};

/** What the line can couple to. */
struct Drums
{
    bool present = false;
    /** Per rhythm role id of the style, the steps where the drum voice playing it hits. */
    std::map<juce::String, std::vector<bool>> hits;
    /** Per step, the sum over the sounding drum voices of velocity / 127. */
    std::vector<double> energy;
};

/** One step of a line. The default value is the empty step (a rest). */
struct Step
{
    bool on = false;
    /** MIDI note 0..127, or unpitched. */
    int pitch = 0;
    bool accent = false;
    bool slide = false;
    bool outsideKey = false;
    bool tie = false;
    bool anchored = false;
    int velocity = 100;
    int prob = 100;
    int cnd = 0;
    int ratA = 1;
    int ratB = 1;
    bool ratNot = false;
    /** Timing offset as drawn, spread included. */
    double microMs = 0.0;
    /** Timing offset written to the pattern. */
    double microWrittenMs = 0.0;

    bool operator== (const Step&) const = default;
};

/** The result: the line and the second line derived from it. */
struct Out
{
    std::vector<Step> a;
    std::vector<Step> b;
};

struct Report
{
    int barSteps = 16;
    int bars = 1;
    /** The id of the style's melodic role entry in use. */
    juce::String role;
    int registerLo = 0, registerHi = 0;
    juce::StringArray skipped;
    juce::StringArray draws;
    int repairs = 0;
    std::vector<RhythmGrammar::GateRecord> gates;
    double coincidence = 0.0;
    double thirdShare = 0.0;
    int attacks = 0;
    int motifBars = 0;
    int transforms = 0;
    juce::String section;
    int articulated = 0;
    double microMean = 0.0;
    double microSpread = 0.0;
    juce::String error;
};

using Curve = std::vector<double>;
using Line = std::vector<Step>;
template <typename T>
using PerStep = std::array<T, maximumSteps>;

/** The rules one stage found for its pitches and ornaments; made empty by every stage. */
struct RuleSlots
{
    juce::var pitchRule;
    juce::String pitchRuleName;
    juce::var markovRule;
    juce::String markovRuleName;
    juce::var previousNoteRule;
    /** Notes the previous-note rule moves; -1 = unset. */
    int jumpCount = -1;
    /** Probability of an octave jump per note; -1 = unset. */
    double jumpP = -1.0;
    juce::var approachRule;
    juce::String approachRuleName;
    juce::var directionRule;
    juce::String directionRuleName;
    juce::var slideRule;
    juce::String slideRuleName;
    juce::var colourRule;
    juce::String colourRuleName;
    /** Probability of a chord tone on a beat step of a lead line; -1 = unset. */
    double chordToneOnStrongStep = -1.0;
};

/** The trig condition a drawing rule writes into the notes it places. */
struct StepTrig
{
    int prob = 100;
    int cnd = 0;
    int ratA = 1;
    int ratB = 1;
    bool ratNot = false;
};

/** The generation context that every melodic stage receives. It owns its copies, maps and
    line, and refers to the style, the drums and the report. */
struct Context
{
    /** Deep-copies the style's "rules" and "roles", copies the request (steps clamped to
        1..128) and the harmony; every other field starts as a run starts. */
    Context (const juce::var& style, const Params& params, const Harmony& harmony, const Drums& drums, Report& report);

    const juce::var& style;
    juce::var rules;
    juce::var roles;
    Params params;
    Harmony harmony;
    const Drums& drums;
    Report& report;
    int beatsPerBar = 4, stepsPerBar = 16, bars = 1;
    juce::String roleId;
    juce::var roleDef;
    int registerLo = 28, registerHi = 52;
    Line line;
    std::map<juce::String, juce::String> drew;
    std::map<juce::String, Curve> fields;
    juce::String followChoice;
    juce::StringArray followNotes;
    juce::String followGate;
    juce::String follow;
    juce::String followRule;
    bool ownsTheOne = false;
    int depth = 0;
    /** Stages applied and rules run in this generation: nested pipelines and long lists from
        outside are bounded by them. */
    int stageRuns = 0, ruleRuns = 0;
    double gateFraction = 0.5;
    bool answerBars = false;
    PerStep<std::uint8_t> pitchAnchored {};
    int approachTargetBar = -1;
    int bar = 0, barStart = 0, barLength = 0, drawStream = 0;
    int noteBudget = -1;
    PerStep<std::uint8_t> avoidMask {};
    std::vector<double> weights;
    int lastPitch = unpitched, markovState = 0;
    juce::var activeRule;
    juce::String activeRuleName;
    bool markovLine = false;
    int repairRound = 0, repairFrom = 0;
    bool isLead = false;
    int motifBars = 0, motifNotes = -1;
    juce::var opsRule;
    juce::String opsRuleName;
    double anticipateP = 0.0;
    Line motif;
    std::map<int, Line> motifVariants;
    int heldNotes = 0, glides = 0, scoops = 0, octaveJumps = 0, answerBarCount = 0, rerolledBars = 0, budgetCappedBars = 0,
        transforms = 0, returnsToMotif = 0, anticipations = 0, blueNotes = 0;
    juce::var articulationRule;
    juce::String articulationRuleName;
    PerStep<double> velocityAt;
    double rerollBarP = -1.0, transformP = -1.0, returnToOriginalP = -1.0;
    std::map<juce::String, int> stateMacros;
    PerStep<std::uint8_t> atFixed {};
    juce::var formState;
};

//==============================================================================
// Entry

/** Builds the line and its second line; false (with report.error, both lines empty) when the
    document has no pipeline, no stages or no melodic role for the request's role. */
bool generate (const juce::var& style, const Params& params, const Harmony& harmony, const Drums& drums, Out& out, Report& report);

/** Rebuilds the context's line from the pipeline's stages, bar by bar. */
void runStages (Context& context, const juce::var& stages);

/** Holds the pitched note at index until end (exclusive): the steps between become its ties;
    an attack on the way ends the hold. */
void holdNote (Line& line, int lineSteps, int index, int end);

//==============================================================================
// Role rules, note drawing, choices

/** Applies one stage to the current bar: anchors, draws, moves, pitches and ornaments. */
void applyRoleRule (Context& context, const juce::var& stage, int index);

/** The weight of an option of a choice rule, never below 0. */
double optionWeight (const Context& context, const juce::var& value);

/** Interprets one named rule for the current bar. */
void runDraw (Context& context, const juce::String& name, RuleSlots& slots, int salt, bool barHasPitches, bool isDrawRule);

StepTrig readTrig (const juce::var& rule);

/** The [lo, hi] array under key, clamped to 1..127 with hi not below lo; the defaults otherwise. */
std::pair<int, int> velocityRange (const juce::var& object, const juce::String& key, int defaultLo, int defaultHi);

/** One option name of rule."options" drawn by weight among the allowed names (all when the list
    is empty); empty when nothing can be drawn. */
juce::String chooseOption (const Context& context, const juce::var& rule, const juce::StringArray& allowed, int salt, int a, int b);

/** Applies a drawn option that asks the line to follow something. */
void applyFollowChoice (Context& context, const juce::String& ruleName, const juce::String& option, const juce::var& optionValue);

//==============================================================================
// Pitch assignment and ornaments

/** Among p + 12k inside the register, the one nearest reference (the lower on a tie); p when none fits. */
int nearestOctave (const Context& context, int p, int reference);

void assignPitches (Context& context, const RuleSlots& slots, int salt);
void assignMarkovPitches (Context& context, const RuleSlots& slots, int salt);
void applyColour (Context& context, const RuleSlots& slots, int salt);
void applyJumps (Context& context, const RuleSlots& slots, int salt);
void applyApproach (Context& context, const RuleSlots& slots, int salt);
void applyGlides (Context& context, const RuleSlots& slots, int salt);

//==============================================================================
// Motif operations and the second line

/** The motif as repeat `repeat` plays it: itself, or changed by one operation of the ops rule. */
Line applyMotifOps (Context& context, int repeat, int salt, bool forPassing, bool record);

/** The pitch moved by `steps` scale steps (semitones without a scale), kept inside 0..127. */
int diatonicStep (int pitch, int steps, const Harmony& harmony);

/** Writes the second line, a variation of the context's line, into b. */
void buildSecondLine (Context& context, Line& b);

//==============================================================================
// Scales

struct ScaleRow
{
    const char* name;
    std::array<int, 12> entries;
};

/** The 38 scales of the program, in the order of its scale index. */
extern const std::array<ScaleRow, 38> scaleTable;

struct PitchClasses
{
    int count = 0;
    std::array<std::uint8_t, 12> classes {};
};

/** The distinct entries of a row modulo 12, ascending. */
PitchClasses scalePitchClasses (const std::array<int, 12>& row);

/** The row of a scale name (exact text), or null. */
const ScaleRow* findScale (const juce::String& name);

//==============================================================================
// Entry helpers and measurements

/** "bass" when the style has a bass pipeline, else "lead" when it has a lead one, else empty. */
juce::String pipelineRole (const juce::var& style);
bool hasPipeline (const juce::var& style, const juce::String& role);

/** The key of the first "roles" entry with "sequencer" "melodic" and the given "role". */
juce::String melodicRoleId (const juce::var& style, const juce::String& role);

/** A macro's value 0..100: the form state's, then the request's, then the style's "macros"."melodic"; 50 otherwise. */
int macro (const Context& context, const juce::String& name);

/** The form step: the form state, its macros and the report's section. */
void applyForm (Context& context);

/** Share of the line's attacks that fall on the named drum selection; 0 without attacks. */
double drumCoincidence (const Context& context, const juce::String& name);

/** Share of the pitched attacks that sound the chord's third; 0 without pitched attacks. */
double thirdShare (const Context& context);

/** True when object holds an object with a (non-method) property key. */
bool hasKey (const juce::var& object, const juce::String& key);

/** value.<name> when it is a text, else the fallback. */
juce::String stringOption (const juce::var& value, const juce::String& name, const juce::String& fallback);

//==============================================================================
// Draws and drum hits

/** unitHash of (seed, stream * 10007 + salt, a, b), the sum wrapping in 32 bits. */
double drawUnit (std::uint64_t seed, int stream, int salt, int a, int b = 0) noexcept;

/** The hits registered under the name, else under the part before its first "."; null for none. */
const std::vector<bool>* drumHits (const Context& context, const juce::String& name);

//==============================================================================
// Pitches and line repair

/** A pitch of class pitchClass (+ offset) in the register, snapped to the scale unless noSnap. */
int placePitch (const Context& context, int step, int pitchClass, int offset, bool noSnap);
bool isChordTone (const Harmony& harmony, int step, int pitch);

/** Gives unpitched notes a pitch and removes ties and slides that lead nowhere. */
void fillPitchesAndRepairTies (Context& context);

//==============================================================================
// Layers and timing

void applyLayers (Context& context);
void humaniseTiming (Context& context);
double velocityTimingOffset (const juce::var& spec, int velocity);

//==============================================================================
// Conditions, metrics, field curves, options

bool evaluateCondition (const Context& context, const juce::var& condition);
double conditionalNumber (const Context& context, const juce::var& value);
bool rolesMatch (const Context& context, const juce::var& gate);

struct MetricClosure
{
    juce::String gateId;
    Context& context;
    juce::String repairStage;
    std::vector<RhythmGrammar::GateRecord>& records;
};

/** 1 holds, 0 does not hold, 2 cannot be measured; appends one record. */
int metricValue (MetricClosure& closure, const juce::var& metric);
bool compareMetric (double value, const juce::var& metric, RhythmGrammar::GateRecord& record);

/** One value per step of the line; cached in the context's fields. */
Curve fieldCurve (Context& context, const juce::String& name);

/** The rhythm grammar's integerOption with the draw stream folded into its first key. */
int integerOption (const Context& context, const juce::var& spec, int fallback, int a, int b);
} // namespace Service::MelodicGrammar
