#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

/** The rhythm grammar: interprets a rhythm style's pipeline into one drum track per role, with
    a report of what was drawn, skipped and repaired.

    Threads: every function here is a pure function of its arguments; generate() keeps no state
    between calls and takes no lock, so independent calls may run on any threads at once (the
    style fingerprint runs it on a background pool while the message thread generates). The
    style document must not be changed while a call reads it.

    The random function, the value readers, the form lookups, the groove feel, the bias engine
    and the condition language are shared with the melodic grammar. */
namespace Service::RhythmGrammar
{
/** Every per-step array of a track holds this many steps. */
constexpr int maximumSteps = 128;

/** The request. */
struct Params
{
    int steps = 16;
    std::uint64_t seed = 0;
    /** Dial value 0..100 by macro name, without a part prefix ("accent", not "rhythm.accent"). */
    std::map<juce::String, int> dials;
    juce::String flavour;
    bool fillCondition = false;
    /** A state of the style's form, "auto", or empty. */
    juce::String section;
};

/** One role's output. Only `placed` tracks that are not `dropped` reach the pattern. */
struct Track
{
    template <typename T>
    using Steps = std::array<T, maximumSteps>;

    juce::String name;
    juce::StringArray instruments;
    bool skeleton = false;
    bool placed = false;
    int laneSteps = 0;
    int swing = 50;
    double nudgeMs = 0.0;
    double spreadMs = 0.0;
    Steps<std::uint8_t> trig {};
    Steps<int> velocity {};
    Steps<int> probability {};
    Steps<int> condition {};
    Steps<int> ratioA {};
    Steps<int> ratioB {};
    Steps<std::uint8_t> ratioNot {};
    Steps<std::uint8_t> accent {};
    Steps<std::uint8_t> ratchet {};
    /** 0 none, 1 fill, 2 notfill; takes the step's condition slot when the pattern is written. */
    Steps<int> fillMark {};
    /** Instrument code whose note the step plays; empty = the lane's own note. */
    Steps<juce::String> noteCode {};
    Steps<int> noteOffset {};
    bool dropped = false;
    juce::String timingGroup;
    Steps<double> microMs {};
    Steps<double> microWrittenMs {};
};

/** One evaluated gate metric. */
struct GateRecord
{
    juce::String gate;
    juce::String metric;
    juce::String role;
    juce::String op;
    double value = 0.0;
    double threshold = 0.0;
    bool valueKnown = false;
    bool holds = false;
    bool failed = false;
    int round = 0;
    juce::String repairStage;
};

struct Report
{
    int barSteps = 16;
    int bars = 1;
    juce::StringArray skipped;
    /** Story lines; " -> " in a line reads as " drew ". */
    juce::StringArray draws;
    int repairs = 0;
    std::vector<GateRecord> gates;
    juce::String section;
    juce::String error;
};

/** What a stage hands to its draws when it anchors its roles. */
struct Anchor
{
    std::array<bool, maximumSteps> mask {};
    bool maskFlag = false;
    std::vector<double> weights;
};

/** The trig condition values a placement writes into a step. */
struct TrigSpec
{
    int condition = 0;
    int ratioA = 0;
    int ratioB = 0;
    bool ratioNot = false;
};

/** Pattern length, one bar, and the number of bars. */
struct Shape
{
    int barLen = 16;
    int bars = 1;
    int steps = 16;
};

using StepFlags = std::vector<std::uint8_t>;
using Curve = std::vector<double>;
using NamedRule = std::pair<juce::String, juce::var>;

/** The working state of one generation. */
struct Context
{
    /** Deep-copies the style's "rules" and "roles"; everything else starts empty. */
    Context (const juce::var& style, const Params& params, Report& report, std::vector<Track>& tracks);

    const juce::var& style;
    juce::var rules;
    juce::var roles;
    /** A copy of the request whose steps is the length of one bar. */
    Params params;
    Report& report;
    int beatsPerBar = 4;
    std::map<juce::String, juce::String> drawnOptions;
    std::map<juce::String, StepFlags> orientations;
    std::map<juce::String, Curve> followCache;
    std::map<juce::String, int> trackIndex;
    std::vector<Track>& tracks;
    int round = 0;
    GateRecord* currentGate = nullptr;
    bool tripletGrid = false, edits = false, micro = false, oddCycle = false, jam = false, throws = false, percOrch = false;
    std::vector<NamedRule> contours;
    std::vector<NamedRule> nudges;

    /** Rule runs so far: nested "follow" options can branch, so their total is bounded. */
    int ruleRuns = 0;
};

//==============================================================================
// Entry

/** Generates the tracks and the report; false (with report.error) when the document has no
    rhythm pipeline, no stages or no present role. */
bool generate (const juce::var& style, const Params& params, std::vector<Track>& tracks, Report& report);

/** Back to a new track, keeping name, instruments, skeleton, dropped, swing, nudge, spread and
    timing group. */
void resetTrack (Track& track);

/** Copies the first bar over the rest of the pattern. */
void tileBar (std::vector<Track>& tracks, int barLen, int steps);

void applyAccentMacro (Context& context, int steps);

//==============================================================================
// Values and positions

/** The one random function of both grammars: a pure hash of the seed and three integers, in [0, 1). */
double unitHash (std::uint64_t seed, int a, int b, int c) noexcept;

/** The expected value of a number spec: a number, weighted "options", or a "lo"/"hi" range. */
double expectedNumber (const juce::var& spec, double fallback);

/** A position in the bar as a fraction in [0, 1), or -1: "3/4", "0.5", "2&", "4a", "1++". */
double parsePosition (const juce::String& text, int beatsPerBar);

/** The trig condition code 0..10 of a condition name. */
int conditionCode (const juce::String& name);

/** An "A:B" or "!A:B" trig ratio; A and B are written only when the text has a colon after its first character. */
bool parseRatio (const juce::String& text, int& a, int& b, bool& inverted);

/** The rule's "role", then the elements of its "roles". */
juce::StringArray ruleRoles (const juce::var& rule);

/** Runs every stage of the pipeline's "stages" array in order. */
void runRoleRules (const juce::var& stages, Context& context);

/** How far the request's dial moves a macro from the style's value: 1 without a dial, at most 3. */
double macroFactor (const Context& context, const juce::String& path);

//==============================================================================
// Form, sections and layers

/** The form rule named by entry.form, or null. Points into the style. */
const juce::var* formRule (const juce::var& style);
juce::StringArray formStates (const juce::var& form);
juce::String homeState (const juce::var& style);
juce::String stateForSection (const juce::var& style, const juce::String& section, std::uint64_t seed, juce::String* note = nullptr);
std::map<juce::String, int> stateMacros (const juce::var& style, const juce::String& state);

void applyLayers (Context& context, Shape shape);
void applySectionEvents (Context& context, const juce::var& state, Shape shape, const std::map<juce::String, int>& entries);

//==============================================================================
// Enablers, constraints, groove feel

void applyEnablers (Context& context);
void applyConstraints (Context& context);

/** Draws a feel from rules["groove.feel"] with u and writes its timing defaults into the roles;
    returns the feel's name, empty when none or not a template. */
juce::String applyGrooveFeel (juce::var& rules, juce::var& roles, juce::StringArray& draws, double u);
void applyGridEnablers (Context& context, int barSteps);

//==============================================================================
// Timing

void humaniseTiming (Context& context, int barSteps, int steps);
void applyNudges (Context& context, int barSteps, int steps);
void applySwingValue (Context& context, const juce::var& optionValue, juce::StringArray roles, int salt, int depth);
juce::StringArray selectRoles (const Context& context, const juce::var& spec, bool excludeSkeleton);

/** The velocity term of a timing object, in ms; shared with the melodic grammar. */
double velocityTimingOffset (const juce::var& spec, int velocity);

//==============================================================================
// Phrase operations, fills, contours

void applyPhraseOps (Context& context, int barSteps, int bars);
void applyFills (Context& context, int barSteps, int bars);
void applyContourAndEdits (Context& context, Shape shape);

//==============================================================================
// Macro biases

using MacroLookup = std::function<int (const juce::String&)>;

void applyBiases (Context& context);
void applyMacroBiases (const juce::var& document, juce::var& rules, juce::var& roles, const juce::String& prefix, const MacroLookup& lookup);
void applyBiasTarget (juce::var& object, const juce::var& target, double value);

/** The value at a dotted path inside value, or null; an empty path gives value itself. */
juce::var* resolvePath (juce::var& value, const juce::String& path);
void combineBiasValue (double value, juce::var& target, const juce::String& mode);
int rhythmMacroValue (const Context& context, const juce::String& macro);

//==============================================================================
// Conditions, metrics, field curves

bool evaluateCondition (const Context& context, const juce::var& condition);
double conditionalNumber (const Context& context, const juce::var& value);
StepFlags positionsMask (const Context& context, const juce::var& positions);
bool namesOtherSequencer (const Context& context, const juce::var& gate);

struct MetricClosure
{
    juce::String gateId;
    Context& context;
    juce::String repairStage;
    std::vector<GateRecord>& records;
};

/** 1 holds, 0 does not hold, 2 cannot be measured. */
int metricValue (MetricClosure& closure, const juce::var& metric);
bool compareMetric (double value, const juce::var& metric, Context& context);

Curve fieldCurve (Context& context, const juce::String& name);

//==============================================================================
// Role rules, draws, steps

void runStage (Context& context, const juce::var& stage, int position);
StepFlags onsetsOf (Context& context, const juce::String& name, int depth);
void anchorWeights (Context& context, const juce::String& target, Anchor& anchor, bool& anchorSet, bool against);

void runDraw (Context& context, const juce::String& name, const juce::StringArray& roles, const Anchor* anchor, int salt, int depth);
double optionWeight (const Anchor* anchor, const Context& context, const juce::var& value);
void applyPitches (Context& context, Track& track, const juce::var& pitches);

/** Places one hit. override and probRange may be null; trig null writes no condition. */
void placeHit (Context& context, Track& track, const juce::var& definition, int step, const juce::var* override,
               const juce::var* probRange, double scale, int salt, int trackIndex, const TrigSpec* trig);
std::pair<int, int> velocityRange (const juce::var& definition, const juce::var& override);
int integerOption (const Context& context, const juce::var& spec, int fallback, int a, int b);
void applyOption (Context& context, const juce::String& ruleName, const juce::var& rule, const juce::String& optionName,
                  const juce::var& optionValue, const juce::StringArray& roles, const Anchor* anchor, int salt, int depth);
} // namespace Service::RhythmGrammar
