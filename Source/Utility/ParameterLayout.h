#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

/*  The schema of the engine's state: one descriptor record for every host parameter and for
    every other id the engine checks (lane trees, root children, generator settings).

    Threads: the records are made and the layout is built once, on the thread that constructs
    the engine, before any other thread can reach it. Afterwards the list and the index are
    only read, so readers take no lock.
*/
namespace ostrel
{
struct ParameterDef
{
    /** Stored as the plain numbers below; a record may carry a number outside them, which
        the builder passes over. */
    enum Kind : std::int32_t
    {
        intParameter = 0,
        floatParameter = 1,
        choiceParameter = 2,
        deviationLane = 3,
        automationLane = 4,
        stateChild = 5,
        generatorSetting = 6
    };

    juce::ParameterID parameterID;
    juce::String name;
    Kind kind = intParameter;
    float minValue = 0.0f;
    float maxValue = 0.0f;
    float defaultValue = 0.0f;
    juce::StringArray choices;
    bool exposed = true;
};

//==============================================================================
// Lanes

inline constexpr int numMelodicPassLanes = 11;
inline constexpr int numAutomationLanes = 32;
inline constexpr int numPassLanes = numMelodicPassLanes + numAutomationLanes;

/** Upper-case lane ids, by lane number: the first word of every lane parameter id. */
inline constexpr std::array<const char*, numPassLanes> passLaneIds {
    "MUTE", "DEVICE", "ACCENT", "SLIDE", "RATCHET", "LENGTH", "OCTAVE", "PATTERN", "KEY", "VELOCITY", "ENTROPY",
    "AUTOMAT1", "AUTOMAT2", "AUTOMAT3", "AUTOMAT4", "AUTOMAT5", "AUTOMAT6", "AUTOMAT7", "AUTOMAT8",
    "AUTOMAT9", "AUTOMAT10", "AUTOMAT11", "AUTOMAT12", "AUTOMAT13", "AUTOMAT14", "AUTOMAT15", "AUTOMAT16",
    "AUTOMAT17", "AUTOMAT18", "AUTOMAT19", "AUTOMAT20", "AUTOMAT21", "AUTOMAT22", "AUTOMAT23", "AUTOMAT24",
    "AUTOMAT25", "AUTOMAT26", "AUTOMAT27", "AUTOMAT28", "AUTOMAT29", "AUTOMAT30", "AUTOMAT31", "AUTOMAT32"
};

/** Lower-case lane names, by lane number: the names used in the state's lane trees. */
inline constexpr std::array<const char*, numPassLanes> passLaneNames {
    "mute", "device", "accent", "slide", "ratchet", "length", "octave", "pattern", "key", "velocity", "entropy",
    "automat1", "automat2", "automat3", "automat4", "automat5", "automat6", "automat7", "automat8",
    "automat9", "automat10", "automat11", "automat12", "automat13", "automat14", "automat15", "automat16",
    "automat17", "automat18", "automat19", "automat20", "automat21", "automat22", "automat23", "automat24",
    "automat25", "automat26", "automat27", "automat28", "automat29", "automat30", "automat31", "automat32"
};

/** Display words, by lane number. The pattern lane is shown as "Phrase". */
inline constexpr std::array<const char*, numPassLanes> passLaneTitles {
    "Mute", "Device", "Accent", "Slide", "Ratchet", "Length", "Octave", "Phrase", "Key", "Velocity", "Entropy",
    "Automation 1", "Automation 2", "Automation 3", "Automation 4",
    "Automation 5", "Automation 6", "Automation 7", "Automation 8",
    "Automation 9", "Automation 10", "Automation 11", "Automation 12",
    "Automation 13", "Automation 14", "Automation 15", "Automation 16",
    "Automation 17", "Automation 18", "Automation 19", "Automation 20",
    "Automation 21", "Automation 22", "Automation 23", "Automation 24",
    "Automation 25", "Automation 26", "Automation 27", "Automation 28",
    "Automation 29", "Automation 30", "Automation 31", "Automation 32"
};

/** The 38 scale names in scale order ("Chromatic" first, "Custom / External Chords" last), and
    the twelve note names from "C"; built once, shared by every instance. */
const juce::StringArray& scaleNames();
const juce::StringArray& noteNames();

inline constexpr std::array<const char*, 21> rhythmLaneNames {
    "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10", "L11",
    "L12", "L13", "L14", "L15", "L16", "L17", "L18", "L19", "L20", "L21"
};

/** The deviation aspects of a rhythm voice, in parameter order. */
inline constexpr std::array<const char*, 4> rhythmLaneAspects { "trigger", "accent", "ratchet", "humanize" };

/** The chord part's deviation aspects, in parameter order. */
inline constexpr std::array<const char*, 6> chordLaneAspects { "bright", "add7", "drop5", "invert", "octave", "retrig" };

/** One pass-lane field: the id suffix, its display word and its integer bounds and default. */
struct PassLaneField
{
    const char* suffix;
    const char* displayWord;
    int minimum;
    int maximum;
    int defaultValue;
};

inline constexpr std::array<PassLaneField, 6> passLaneFields { {
    { "ITERATIONS", "Passes",    1,    16, 4 },
    { "REPEATS",    "Repeats",   1,    16, 1 },
    { "IMPACT",     "Impact",    0,    15, 15 },
    { "THRESHOLD",  "Threshold", 0,    100, 0 },
    { "PULSES",     "Pulses",    0,    100, 0 },
    { "ROTATION",   "Rotation", -100,  100, 0 },
} };

/** The bounds every "Passes" parameter must declare; the builder reports a record that
    disagrees, since playback and the lane panels assume these. */
namespace ParameterDefaults
{
    inline constexpr int iterationsMinimum = 1;
    inline constexpr int iterationsMaximum = 16;
    inline constexpr int iterationsDefault = 4;
} // namespace ParameterDefaults

//==============================================================================
// Records and builder

inline constexpr int numLiteralParameterDefs = 450;
inline constexpr int numGeneratedParameterDefs = 541;
inline constexpr int numParameterDefs = numLiteralParameterDefs + numGeneratedParameterDefs;
inline constexpr int numHostParameters = 900;

/** Orders ids by their UTF-8 bytes. */
struct Utf8ByteLess
{
    // Transparent, so that real-time code can look an id up by its C string without building a
    // juce::String (which would allocate).
    using is_transparent = void;

    bool operator() (const juce::String& a, const juce::String& b) const noexcept
    {
        return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0;
    }
    bool operator() (const juce::String& a, const char* b) const noexcept { return std::strcmp (a.toRawUTF8(), b) < 0; }
    bool operator() (const char* a, const juce::String& b) const noexcept { return std::strcmp (a, b.toRawUTF8()) < 0; }
};

/** Parameter id -> the parameter's host position (its place among the created parameters). */
using ParameterIndex = std::map<juce::String, int, Utf8ByteLess>;

/** The 450 records the engine writes itself, in host order (with the non-parameter records
    standing where they belong). */
std::vector<ParameterDef> makeLiteralParameterDefs();

/** Appends the 541 pass-lane records of the rhythm voices and the chord part, and the
    humanise amount. */
void appendGeneratedParameterDefs (std::vector<ParameterDef>& defs);

/** The complete list of 991 records: the literal ones, then the generated ones. */
std::vector<ParameterDef> makeParameterDefs();

/** Reports every ":ITERATIONS" record that disagrees with ParameterDefaults through
    Utility::log, then creates one host parameter for each exposed integer, float or choice
    record, in list order. parameterIndex receives each created parameter's host position
    under its id. With makeParameterDefs() this creates 900 parameters. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const std::vector<ParameterDef>& defs,
                                                                          ParameterIndex& parameterIndex);

/** The first record whose id is exactly this text (case counts), or nullptr. Pass the whole
    list: generated records and descriptor records are found like any other. */
const ParameterDef* findParameterDef (const std::vector<ParameterDef>& defs, juce::StringRef id) noexcept;

} // namespace ostrel

namespace Utility
{
/** Milliseconds since 1970 at which the program's own executable file was last modified,
    falling back to the compile date. Worked out once per process, on first use. */
std::int64_t buildTimestampMs();

/** The rule behind buildTimestampMs, for a given file: the compile date when the path is
    empty, names nothing or names a directory; 0 when its status cannot be read; otherwise
    its modification time in milliseconds. */
std::int64_t buildTimestampMsOf (const juce::String& executablePath);
} // namespace Utility
