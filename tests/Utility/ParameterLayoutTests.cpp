#include "support/InertProcessor.h"
#include "LogCapture.h"
#include "Utility/ParameterLayout.h"
#include "Utility/Log.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

namespace
{
using ostrel::ParameterDef;
using Kind = ParameterDef::Kind;

constexpr int noHostPosition = -1;

using DummyProcessor = ostrel::tests::InertProcessor;

/** A processor whose value-tree state was made from a record list, as the engine does. */
struct BuiltState
{
    explicit BuiltState (const std::vector<ParameterDef>& defs)
        : state (processor, nullptr, "Ostrel", ostrel::createParameterLayout (defs, index))
    {
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    DummyProcessor processor;
    ostrel::ParameterIndex index;
    juce::AudioProcessorValueTreeState state;
};



const std::vector<ParameterDef>& allDefs()
{
    static const auto defs = ostrel::makeParameterDefs();
    return defs;
}

bool isHostKind (Kind kind)
{
    return kind == ParameterDef::intParameter || kind == ParameterDef::floatParameter
        || kind == ParameterDef::choiceParameter;
}

ParameterDef record (const juce::String& id, Kind kind, float minValue, float maxValue, float defaultValue,
                     bool exposed = true)
{
    return { juce::ParameterID { id, 1 }, id, kind, minValue, maxValue, defaultValue, {}, exposed };
}

//==============================================================================
TEST (ParameterDefs, CountsPerKind)
{
    const auto literal = ostrel::makeLiteralParameterDefs();
    const auto& defs = allDefs();

    ASSERT_EQ (literal.size(), 450u);
    ASSERT_EQ (defs.size(), 991u);

    std::map<int, int> literalCounts, generatedCounts;

    for (size_t i = 0; i < defs.size(); ++i)
        ++(i < 450 ? literalCounts : generatedCounts)[(int) defs[i].kind];

    const std::map<int, int> expectedLiteral { { 0, 290 }, { 1, 50 }, { 2, 19 }, { 3, 43 }, { 4, 32 }, { 5, 13 }, { 6, 3 } };
    const std::map<int, int> expectedGenerated { { 0, 541 } };

    EXPECT_EQ (literalCounts, expectedLiteral);
    EXPECT_EQ (generatedCounts, expectedGenerated);

    // The full list starts with exactly the literal records.
    for (size_t i = 0; i < literal.size(); ++i)
        EXPECT_EQ (literal[i].parameterID.getParamID(), defs[i].parameterID.getParamID()) << i;

    auto withGenerated = literal;
    ostrel::appendGeneratedParameterDefs (withGenerated);
    EXPECT_EQ (withGenerated.size(), 991u);
}

TEST (ParameterDefs, EveryRecordIsWellFormed)
{
    std::set<juce::String> ids;

    for (const auto& def : allDefs())
    {
        const auto id = def.parameterID.getParamID();
        SCOPED_TRACE (id);

        EXPECT_TRUE (ids.insert (id).second) << "repeated id";
        EXPECT_EQ (def.parameterID.getVersionHint(), 1);
        EXPECT_TRUE (def.exposed);
        EXPECT_FALSE (def.name.isEmpty());
        EXPECT_LE (def.minValue, def.defaultValue);
        EXPECT_LE (def.defaultValue, def.maxValue);

        if (def.kind == ParameterDef::choiceParameter)
        {
            EXPECT_EQ (def.minValue, 0.0f);
            EXPECT_EQ (def.maxValue, (float) (def.choices.size() - 1));
        }
        else if (id != "GENERATOR:TRAINING")
        {
            EXPECT_TRUE (def.choices.isEmpty());
        }

        if (def.kind == ParameterDef::deviationLane || def.kind == ParameterDef::automationLane
            || def.kind == ParameterDef::stateChild)
        {
            EXPECT_EQ (def.minValue, 0.0f);
            EXPECT_EQ (def.maxValue, 0.0f);
            EXPECT_EQ (def.defaultValue, 0.0f);
        }
    }
}

//==============================================================================
struct RecordRow
{
    const char* id;
    int listPosition;
    int hostPosition;
    const char* name;
    Kind kind;
    float minValue;
    float maxValue;
    float defaultValue;
};

const RecordRow recordRows[] = {
    { "MACRO:1",                      0,   0,   "Macro A",                 ParameterDef::floatParameter,   -1,   1,   0 },
    { "MACRO:8",                      7,   7,   "Macro H",                 ParameterDef::floatParameter,   -1,   1,   0 },
    { "MACRO:9",                      8,   8,   "Macro 9",                 ParameterDef::floatParameter,   -1,   1,   0 },
    { "MACRO:16",                     15,  15,  "Macro 16",                ParameterDef::floatParameter,   -1,   1,   0 },
    { "GENERATOR:TRAINING",           16,  noHostPosition, "Training",     ParameterDef::generatorSetting, 0,    0,   0 },
    { "GENERATOR:STEPS",              17,  noHostPosition, "Steps",        ParameterDef::generatorSetting, 1,    128, 16 },
    { "GENERATOR:TEMPERATURE",        18,  noHostPosition, "Temperature",  ParameterDef::generatorSetting, 1,    5,   1 },
    { "PATTERN",                      19,  16,  "Pattern",                 ParameterDef::choiceParameter,  0,    127, 0 },
    { "SPEED",                        20,  17,  "Speed",                   ParameterDef::choiceParameter,  0,    6,   4 },
    { "SWING",                        21,  18,  "Swing",                   ParameterDef::floatParameter,   25,   75,  50 },
    { "MELODIC:MUTE",                 22,  19,  "Melodic Mute",            ParameterDef::choiceParameter,  0,    1,   0 },
    { "RHYTHM:MUTE",                  23,  20,  "Rhythm Mute",             ParameterDef::choiceParameter,  0,    1,   0 },
    { "CHORD:MUTE",                   24,  21,  "Chord Mute",              ParameterDef::choiceParameter,  0,    1,   0 },
    { "SWING:GRID",                   25,  22,  "Swing Grid",              ParameterDef::choiceParameter,  0,    1,   1 },
    { "RHYTHM:SPEED",                 26,  23,  "Rhythm Speed",            ParameterDef::choiceParameter,  0,    6,   4 },
    { "RHYTHM:SWING",                 27,  24,  "Rhythm Swing",            ParameterDef::floatParameter,   25,   75,  50 },
    { "RHYTHM:SWING:GRID",            28,  25,  "Rhythm Swing Grid",       ParameterDef::choiceParameter,  0,    1,   1 },
    { "SCALE:MODE",                   29,  26,  "Scale",                   ParameterDef::choiceParameter,  0,    37,  0 },
    { "SCALE:KEY",                    30,  27,  "Key",                     ParameterDef::choiceParameter,  0,    11,  11 },
    { "PATTERN:ZOOM",                 31,  28,  "Phrase Zoom",             ParameterDef::intParameter,     -100, 100, 0 },
    { "DEVICE:SPLIT",                 32,  29,  "Device Split",            ParameterDef::intParameter,     0,    127, 127 },
    { "NOTE:LENGTH",                  33,  30,  "Note Length",             ParameterDef::intParameter,     0,    100, 50 },
    { "NOTE:VELOCITY",                34,  31,  "Note Velocity",           ParameterDef::intParameter,     0,    100, 80 },
    { "NOTE:ROOTKEY",                 35,  32,  "Note Root Key",           ParameterDef::choiceParameter,  0,    12,  11 },
    { "NOTE:TRANSPOSE",               36,  33,  "Note Transpose",          ParameterDef::choiceParameter,  0,    60,  36 },

    { "MUTE:ITERATIONS",              37,  34,  "Mute Passes",             ParameterDef::intParameter,     1,    16,  4 },
    { "MUTE:THRESHOLD",               40,  37,  "Mute Threshold",          ParameterDef::intParameter,     0,    100, 0 },
    { "DEVICE:ITERATIONS",            43,  40,  "Device Passes",           ParameterDef::intParameter,     1,    16,  4 },
    { "VELOCITY:ITERATIONS",          61,  58,  "Velocity Passes",         ParameterDef::intParameter,     1,    16,  4 },
    { "RATCHET:REPEATS",              68,  65,  "Ratchet Repeats",         ParameterDef::intParameter,     1,    16,  1 },
    { "OCTAVE:THRESHOLD",             82,  79,  "Octave Threshold",        ParameterDef::intParameter,     -100, 100, 0 },
    { "KEY:THRESHOLD",                88,  85,  "Key Threshold",           ParameterDef::intParameter,     -100, 100, 0 },
    { "ENTROPY:IMPACT",               93,  90,  "Entropy Impact",          ParameterDef::intParameter,     0,    15,  15 },
    { "PATTERN:ITERATIONS",           97,  94,  "Phrase Passes",           ParameterDef::intParameter,     1,    16,  4 },
    { "PATTERN:THRESHOLD",            100, 97,  "Phrase Threshold",        ParameterDef::intParameter,     0,    100, 0 },
    { "PATTERN:ROTATION",             102, 99,  "Phrase Rotation",         ParameterDef::intParameter,     -100, 100, 0 },
    { "AUTOMAT1:ITERATIONS",          103, 100, "Automation 1 Passes",     ParameterDef::intParameter,     1,    16,  4 },
    { "AUTOMAT1:IMPACT",              105, 102, "Automation 1 Impact",     ParameterDef::intParameter,     0,    15,  15 },
    { "AUTOMAT1:THRESHOLD",           106, 103, "Automation 1 Threshold",  ParameterDef::intParameter,     0,    100, 0 },
    { "AUTOMAT1:BASELINE",            109, 106, "Automation 1 Baseline",   ParameterDef::floatParameter,   0,    100, 0 },
    { "AUTOMAT8:BASELINE",            158, 155, "Automation 8 Baseline",   ParameterDef::floatParameter,   0,    100, 0 },
    { "deviation:mute",               159, noHostPosition, "mute",         ParameterDef::deviationLane,    0,    0,   0 },
    { "deviation:velocity",           163, noHostPosition, "velocity",     ParameterDef::deviationLane,    0,    0,   0 },
    { "deviation:pattern",            168, noHostPosition, "pattern",      ParameterDef::deviationLane,    0,    0,   0 },
    { "deviation:entropy",            169, noHostPosition, "entropy",      ParameterDef::deviationLane,    0,    0,   0 },
    { "deviation:automat1",           170, noHostPosition, "automat1",     ParameterDef::deviationLane,    0,    0,   0 },
    { "deviation:automat8",           177, noHostPosition, "automat8",     ParameterDef::deviationLane,    0,    0,   0 },
    { "automation:automat1",          178, noHostPosition, "Automation Lane 1", ParameterDef::automationLane, 0, 0,   0 },
    { "automation:automat5",          182, noHostPosition, "Automation Lane 5", ParameterDef::automationLane, 0, 0,   0 },
    { "antiPattern",                  186, noHostPosition, "AntiPattern",  ParameterDef::stateChild,       0,    0,   0 },
    { "variants",                     188, noHostPosition, "Patterns",     ParameterDef::stateChild,       0,    0,   0 },
    { "melodicRouting",               192, noHostPosition, "MelodicRouting", ParameterDef::stateChild,     0,    0,   0 },
    { "unifiedLocal",                 198, noHostPosition, "UnifiedLocal", ParameterDef::stateChild,       0,    0,   0 },
    { "DEVIATION:STEPS",              199, 156, "Melodic Deviation Steps", ParameterDef::intParameter,     1,    128, 16 },
    { "AUTOMAT9:ITERATIONS",          200, 157, "Automation 9 Passes",     ParameterDef::intParameter,     1,    16,  4 },
    { "AUTOMAT10:BASELINE",           213, 170, "Automation 10 Baseline",  ParameterDef::floatParameter,   0,    100, 0 },
    { "AUTOMAT12:PULSES",             225, 182, "Automation 12 Pulses",    ParameterDef::intParameter,     0,    100, 0 },
    { "AUTOMAT32:ROTATION",           366, 323, "Automation 32 Rotation",  ParameterDef::intParameter,     -100, 100, 0 },
    { "AUTOMAT32:BASELINE",           367, 324, "Automation 32 Baseline",  ParameterDef::floatParameter,   0,    100, 0 },
    { "deviation:automat9",           368, noHostPosition, "automat9",     ParameterDef::deviationLane,    0,    0,   0 },
    { "deviation:automat32",          391, noHostPosition, "automat32",    ParameterDef::deviationLane,    0,    0,   0 },
    { "automation:automat9",          392, noHostPosition, "Automation Lane 9", ParameterDef::automationLane, 0, 0,   0 },
    { "automation:automat32",         415, noHostPosition, "Automation Lane 32", ParameterDef::automationLane, 0, 0,  0 },

    { "CHORD:SPEED",                  416, 325, "Chord Speed",             ParameterDef::choiceParameter,  0,    9,   3 },
    { "CHORD:CHANNEL",                417, 326, "Chord Channel",           ParameterDef::intParameter,     0,    16,  3 },
    { "CHORD:LENGTH",                 418, 327, "Chord Length",            ParameterDef::intParameter,     0,    100, 50 },
    { "CHORD:VELOCITY",               419, 328, "Chord Velocity",          ParameterDef::intParameter,     0,    100, 80 },
    { "CHORD:SCALE",                  420, 329, "Chord Scale",             ParameterDef::choiceParameter,  0,    37,  1 },
    { "CHORD:KEY",                    421, 330, "Chord Key",               ParameterDef::choiceParameter,  0,    11,  0 },
    { "SCALE:SOURCE",                 422, 331, "Scale Source",            ParameterDef::choiceParameter,  0,    2,   0 },
    { "CHORD:SOURCE",                 423, 332, "Chord Source",            ParameterDef::choiceParameter,  0,    1,   0 },
    { "RHYTHM:SOURCE",                424, 333, "Rhythm Source",           ParameterDef::choiceParameter,  0,    1,   1 },
    { "MELODIC:SOURCE",               425, 334, "Melodic Source",          ParameterDef::choiceParameter,  0,    1,   1 },
    { "CHORD:GEN:FLOW",               426, 335, "Chord Flow",              ParameterDef::intParameter,     0,    100, 55 },
    { "CHORD:GEN:SURPRISE",           427, 336, "Chord Surprise",          ParameterDef::intParameter,     0,    100, 10 },
    { "CHORD:GEN:RICHNESS",           428, 337, "Chord Richness",          ParameterDef::intParameter,     0,    100, 25 },
    { "CHORD:GEN:SMOOTHNESS",         431, 340, "Chord Smoothness",        ParameterDef::intParameter,     0,    100, 50 },
    { "CHORD:GEN:NATURAL",            432, 341, "Chord Natural",           ParameterDef::intParameter,     0,    100, 60 },
    { "RHYTHM:GEN:DENSITY",           433, 342, "Rhythm Density",          ParameterDef::intParameter,     0,    100, 50 },
    { "RHYTHM:GEN:FILL",              440, 349, "Rhythm Fill",             ParameterDef::intParameter,     0,    100, 50 },
    { "MELODIC:GEN:DENSITY",          441, 350, "Melodic Density",         ParameterDef::intParameter,     0,    100, 50 },
    { "MELODIC:GEN:GLIDE",            448, 357, "Melodic Glide",           ParameterDef::intParameter,     0,    100, 50 },
    { "CHORD:GEN:REGISTER",           449, 358, "Chord Register",          ParameterDef::intParameter,     -3,   3,   0 },

    { "RHYTHM:L1:TRIGGER:ITERATIONS", 450, 359, "L1 Trigger Passes",       ParameterDef::intParameter,     1,    16,  4 },
    { "RHYTHM:L1:ACCENT:REPEATS",     457, 366, "L1 Accent Repeats",       ParameterDef::intParameter,     1,    16,  1 },
    { "RHYTHM:L2:TRIGGER:ITERATIONS", 474, 383, "L2 Trigger Passes",       ParameterDef::intParameter,     1,    16,  4 },
    { "RHYTHM:L10:RATCHET:IMPACT",    680, 589, "L10 Ratchet Impact",      ParameterDef::intParameter,     0,    15,  15 },
    { "RHYTHM:L21:HUMANIZE:ROTATION", 953, 862, "L21 Humanize Rotation",   ParameterDef::intParameter,     -100, 100, 0 },
    { "CHORD:BRIGHT:ITERATIONS",      954, 863, "Chord Bright Passes",     ParameterDef::intParameter,     1,    16,  4 },
    { "CHORD:ADD7:THRESHOLD",         963, 872, "Chord Add7 Threshold",    ParameterDef::intParameter,     0,    100, 0 },
    { "CHORD:OCTAVE:THRESHOLD",       981, 890, "Chord Octave Threshold",  ParameterDef::intParameter,     0,    100, 0 },
    { "CHORD:RETRIG:ROTATION",        989, 898, "Chord Retrig Rotation",   ParameterDef::intParameter,     -100, 100, 0 },
    { "RHYTHM:HUMANIZEAMOUNT",        990, 899, "Humanise",                ParameterDef::intParameter,     0,    100, 0 },
};

TEST (ParameterDefs, RecordsMatchTheTables)
{
    const auto& defs = allDefs();
    ostrel::ParameterIndex index;
    [[maybe_unused]] auto layout = ostrel::createParameterLayout (defs, index);

    for (const auto& row : recordRows)
    {
        SCOPED_TRACE (row.id);
        const auto* def = ostrel::findParameterDef (defs, row.id);
        ASSERT_NE (def, nullptr);

        EXPECT_EQ (def - defs.data(), row.listPosition);
        EXPECT_EQ (def->name, juce::String (row.name));
        EXPECT_EQ (def->kind, row.kind);
        EXPECT_EQ (def->minValue, row.minValue);
        EXPECT_EQ (def->maxValue, row.maxValue);
        EXPECT_EQ (def->defaultValue, row.defaultValue);

        const auto found = index.find (row.id);

        if (row.hostPosition == noHostPosition)
        {
            EXPECT_EQ (found, index.end());
        }
        else
        {
            ASSERT_NE (found, index.end());
            EXPECT_EQ (found->second, row.hostPosition);
        }
    }
}

//==============================================================================
struct OptionRow
{
    const char* id;
    std::vector<std::string> options;
};

const std::vector<std::string> scaleNames {
    "Chromatic", "Major", "Minor", "Minor Harmonic", "Melodic Minor (Ascending)", "Melodic Minor (Descending)",
    "Major Harmonic", "Dorian", "Dorian #4", "Phrygian", "Phrygian Dominant", "Lydian", "Lydian Augmented",
    "Lydian Dominant", "Mixolydian", "Locrian", "Locrian Super", "Major Pentatonic", "Minor Pentatonic",
    "Minor Blues", "Minor Hungarian", "Whole Tone", "Half-Whole Diminished", "Whole-Half Diminished",
    "8-Tone Spanish", "Bhairav", "Hirajoshi", "Insen", "Iwato", "Kumoi", "Pelog Selisir", "Pelog Tembung",
    "Messiaen 3", "Messiaen 4", "Messiaen 5", "Messiaen 6", "Messiaen 7", "Custom / External Chords"
};

TEST (ParameterDefs, OptionListsMatchTheTables)
{
    const std::vector<std::string> speeds { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" };
    const std::vector<std::string> playMute { "Play", "Mute" };
    const std::vector<std::string> grids { "1/8", "1/16" };
    const std::vector<std::string> sources { "Algorithmic", "Trained" };

    const OptionRow rows[] = {
        { "GENERATOR:TRAINING", { "Any", "A", "B", "C", "D", "E", "F", "G", "I", "J", "L", "M", "P", "R", "S", "T",
                                  "W", "K", "X", "Y", "Z" } },
        { "SPEED", speeds },
        { "RHYTHM:SPEED", speeds },
        { "MELODIC:MUTE", playMute },
        { "RHYTHM:MUTE", playMute },
        { "CHORD:MUTE", playMute },
        { "SWING:GRID", grids },
        { "RHYTHM:SWING:GRID", grids },
        { "SCALE:MODE", scaleNames },
        { "CHORD:SCALE", scaleNames },
        { "SCALE:KEY", { "B", "A#", "A", "G#", "G", "F#", "F", "E", "D#", "D", "C#", "C" } },
        { "NOTE:ROOTKEY", { "B", "A#", "A", "G#", "G", "F#", "F", "E", "D#", "D", "C#", "C", "None" } },
        { "CHORD:KEY", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" } },
        { "CHORD:SPEED", { "8/1", "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" } },
        { "SCALE:SOURCE", { "Local", "Chord", "Chord Loose" } },
        { "CHORD:SOURCE", sources },
        { "RHYTHM:SOURCE", sources },
        { "MELODIC:SOURCE", sources },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        const auto* def = ostrel::findParameterDef (allDefs(), row.id);
        ASSERT_NE (def, nullptr);

        std::vector<std::string> actual;
        for (const auto& option : def->choices)
            actual.push_back (option.toStdString());

        EXPECT_EQ (actual, row.options);
    }
}

TEST (ParameterDefs, GeneratedOptionLists)
{
    const auto* pattern = ostrel::findParameterDef (allDefs(), "PATTERN");
    const auto* transpose = ostrel::findParameterDef (allDefs(), "NOTE:TRANSPOSE");
    ASSERT_NE (pattern, nullptr);
    ASSERT_NE (transpose, nullptr);

    ASSERT_EQ (pattern->choices.size(), 128);
    const std::pair<int, const char*> labels[] = { { 0, "A01" }, { 9, "A10" }, { 15, "A16" }, { 16, "B01" },
                                                   { 17, "B02" }, { 63, "D16" }, { 64, "E01" }, { 127, "H16" } };
    for (const auto& [option, text] : labels)
        EXPECT_EQ (pattern->choices[option], juce::String (text)) << option;

    ASSERT_EQ (transpose->choices.size(), 61);
    const std::pair<int, const char*> steps[] = { { 0, "+36" }, { 26, "+10" }, { 35, "+1" }, { 36, "0" },
                                                  { 37, "-1" }, { 46, "-10" }, { 60, "-24" } };
    for (const auto& [option, text] : steps)
        EXPECT_EQ (transpose->choices[option], juce::String (text)) << option;
}

//==============================================================================
TEST (ParameterDefs, LaneTables)
{
    const char* melodicIds[] = { "MUTE", "DEVICE", "ACCENT", "SLIDE", "RATCHET", "LENGTH",
                                 "OCTAVE", "PATTERN", "KEY", "VELOCITY", "ENTROPY" };
    const char* melodicTitles[] = { "Mute", "Device", "Accent", "Slide", "Ratchet", "Length",
                                    "Octave", "Phrase", "Key", "Velocity", "Entropy" };

    for (int lane = 0; lane < ostrel::numPassLanes; ++lane)
    {
        SCOPED_TRACE (lane);
        const auto n = lane - 10;
        const juce::String id = lane < 11 ? juce::String (melodicIds[lane]) : "AUTOMAT" + juce::String (n);
        const juce::String title = lane < 11 ? juce::String (melodicTitles[lane]) : "Automation " + juce::String (n);

        EXPECT_EQ (juce::String (ostrel::passLaneIds[(size_t) lane]), id);
        EXPECT_EQ (juce::String (ostrel::passLaneNames[(size_t) lane]), id.toLowerCase());
        EXPECT_EQ (juce::String (ostrel::passLaneTitles[(size_t) lane]), title);
    }

    EXPECT_STREQ (ostrel::rhythmLaneNames.front(), "L1");
    EXPECT_STREQ (ostrel::rhythmLaneNames[9], "L10");
    EXPECT_STREQ (ostrel::rhythmLaneNames.back(), "L21");

    struct FieldRow { const char* suffix; const char* word; int minimum, maximum, defaultValue; };
    const FieldRow fields[] = { { "ITERATIONS", "Passes", 1, 16, 4 },     { "REPEATS", "Repeats", 1, 16, 1 },
                                { "IMPACT", "Impact", 0, 15, 15 },        { "THRESHOLD", "Threshold", 0, 100, 0 },
                                { "PULSES", "Pulses", 0, 100, 0 },        { "ROTATION", "Rotation", -100, 100, 0 } };

    for (size_t i = 0; i < std::size (fields); ++i)
    {
        EXPECT_STREQ (ostrel::passLaneFields[i].suffix, fields[i].suffix);
        EXPECT_STREQ (ostrel::passLaneFields[i].displayWord, fields[i].word);
        EXPECT_EQ (ostrel::passLaneFields[i].minimum, fields[i].minimum);
        EXPECT_EQ (ostrel::passLaneFields[i].maximum, fields[i].maximum);
        EXPECT_EQ (ostrel::passLaneFields[i].defaultValue, fields[i].defaultValue);
    }

    EXPECT_EQ (ostrel::ParameterDefaults::iterationsMinimum, 1);
    EXPECT_EQ (ostrel::ParameterDefaults::iterationsMaximum, 16);
    EXPECT_EQ (ostrel::ParameterDefaults::iterationsDefault, 4);
}

// The lane block as the lane rules lay it out, ids and names, written out independently.
TEST (ParameterDefs, LaneBlockOrder)
{
    const std::vector<std::pair<juce::String, juce::String>> melodicInParameterOrder {
        { "MUTE", "Mute" }, { "DEVICE", "Device" }, { "ACCENT", "Accent" }, { "SLIDE", "Slide" },
        { "VELOCITY", "Velocity" }, { "RATCHET", "Ratchet" }, { "LENGTH", "Length" }, { "OCTAVE", "Octave" },
        { "KEY", "Key" }, { "ENTROPY", "Entropy" }, { "PATTERN", "Phrase" }
    };
    const std::vector<std::pair<juce::String, juce::String>> fields {
        { "ITERATIONS", "Passes" }, { "REPEATS", "Repeats" }, { "IMPACT", "Impact" },
        { "THRESHOLD", "Threshold" }, { "PULSES", "Pulses" }, { "ROTATION", "Rotation" }
    };

    std::vector<std::pair<juce::String, juce::String>> expected; // id, name

    const auto addAutomationParameters = [&] (int first, int last)
    {
        for (int n = first; n <= last; ++n)
        {
            for (const auto& [suffix, word] : fields)
                expected.emplace_back ("AUTOMAT" + juce::String (n) + ":" + suffix, "Automation " + juce::String (n) + " " + word);
            expected.emplace_back ("AUTOMAT" + juce::String (n) + ":BASELINE", "Automation " + juce::String (n) + " Baseline");
        }
    };
    const auto addAutomationTrees = [&] (int first, int last)
    {
        for (int n = first; n <= last; ++n)
            expected.emplace_back ("deviation:automat" + juce::String (n), "automat" + juce::String (n));
        for (int n = first; n <= last; ++n)
            expected.emplace_back ("automation:automat" + juce::String (n), "Automation Lane " + juce::String (n));
    };

    for (const auto& [lane, title] : melodicInParameterOrder)
        for (const auto& [suffix, word] : fields)
            expected.emplace_back (lane + ":" + suffix, title + " " + word);

    addAutomationParameters (1, 8);

    for (const char* name : { "mute", "device", "accent", "slide", "velocity", "ratchet", "length", "octave", "key",
                              "pattern", "entropy", "automat1", "automat2", "automat3", "automat4", "automat5",
                              "automat6", "automat7", "automat8" })
        expected.emplace_back ("deviation:" + juce::String (name), name);

    for (int n = 1; n <= 8; ++n)
        expected.emplace_back ("automation:automat" + juce::String (n), "Automation Lane " + juce::String (n));

    for (const char* child : { "antiPattern", "pattern", "variants", "rhythm", "melodic", "automations",
                               "melodicRouting", "chord", "ledger", "styleOrigin", "sounds", "sheets", "unifiedLocal" })
        expected.emplace_back (child, "");

    expected.emplace_back ("DEVIATION:STEPS", "Melodic Deviation Steps");
    addAutomationParameters (9, 32);
    addAutomationTrees (9, 32);

    ASSERT_EQ (expected.size(), 379u);

    const auto& defs = allDefs();
    EXPECT_EQ (defs[36].parameterID.getParamID(), "NOTE:TRANSPOSE");
    EXPECT_EQ (defs[416].parameterID.getParamID(), "CHORD:SPEED");

    int hostParameters = 0;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& def = defs[37 + i];
        SCOPED_TRACE (expected[i].first);
        EXPECT_EQ (def.parameterID.getParamID(), expected[i].first);

        if (def.kind != ParameterDef::stateChild)
        {
            EXPECT_EQ (def.name, expected[i].second);
        }

        hostParameters += isHostKind (def.kind) ? 1 : 0;
    }

    EXPECT_EQ (hostParameters, 291);
}

TEST (ParameterDefs, LaneParameterRanges)
{
    for (int lane = 0; lane < ostrel::numPassLanes; ++lane)
    {
        const juce::String laneId (ostrel::passLaneIds[(size_t) lane]);
        const auto signedThreshold = laneId == "OCTAVE" || laneId == "KEY";

        struct Expected { const char* suffix; Kind kind; float minValue, maxValue, defaultValue; };
        const Expected rows[] = {
            { "ITERATIONS", ParameterDef::intParameter, 1, 16, 4 },
            { "REPEATS", ParameterDef::intParameter, 1, 16, 1 },
            { "IMPACT", ParameterDef::intParameter, 0, 15, 15 },
            { "THRESHOLD", ParameterDef::intParameter, signedThreshold ? -100.0f : 0.0f, 100, 0 },
            { "PULSES", ParameterDef::intParameter, 0, 100, 0 },
            { "ROTATION", ParameterDef::intParameter, -100, 100, 0 },
            { "BASELINE", ParameterDef::floatParameter, 0, 100, 0 },
        };

        for (const auto& row : rows)
        {
            const auto id = laneId + ":" + row.suffix;
            SCOPED_TRACE (id);
            const auto* def = ostrel::findParameterDef (allDefs(), id);

            if (lane < 11 && juce::String (row.suffix) == "BASELINE")
            {
                EXPECT_EQ (def, nullptr);
                continue;
            }

            ASSERT_NE (def, nullptr);
            EXPECT_EQ (def->kind, row.kind);
            EXPECT_EQ (def->minValue, row.minValue);
            EXPECT_EQ (def->maxValue, row.maxValue);
            EXPECT_EQ (def->defaultValue, row.defaultValue);
        }

        const auto* split = ostrel::findParameterDef (allDefs(), laneId + ":SPLIT");
        EXPECT_EQ (split != nullptr, laneId == "DEVICE") << laneId;
    }
}

// Positions 450 to 990, formed from the voice, aspect and field rules.
TEST (ParameterDefs, GeneratedBlock)
{
    struct Field { const char* suffix; const char* word; float minValue, maxValue, defaultValue; };
    const Field fields[] = { { "ITERATIONS", "Passes", 1, 16, 4 }, { "REPEATS", "Repeats", 1, 16, 1 },
                             { "IMPACT", "Impact", 0, 15, 15 },    { "THRESHOLD", "Threshold", 0, 100, 0 },
                             { "PULSES", "Pulses", 0, 100, 0 },    { "ROTATION", "Rotation", -100, 100, 0 } };

    struct Expected { juce::String id, name; float minValue, maxValue, defaultValue; };
    std::vector<Expected> expected;

    const std::pair<const char*, const char*> rhythmAspects[] = {
        { "TRIGGER", "Trigger" }, { "ACCENT", "Accent" }, { "RATCHET", "Ratchet" }, { "HUMANIZE", "Humanize" }
    };
    const std::pair<const char*, const char*> chordAspects[] = {
        { "BRIGHT", "Bright" }, { "ADD7", "Add7" }, { "DROP5", "Drop5" },
        { "INVERT", "Invert" }, { "OCTAVE", "Octave" }, { "RETRIG", "Retrig" }
    };

    for (int voice = 1; voice <= 21; ++voice)
        for (const auto& [upper, capital] : rhythmAspects)
            for (const auto& f : fields)
                expected.push_back ({ "RHYTHM:L" + juce::String (voice) + ":" + upper + ":" + f.suffix,
                                      "L" + juce::String (voice) + " " + capital + " " + f.word,
                                      f.minValue, f.maxValue, f.defaultValue });

    for (const auto& [upper, capital] : chordAspects)
        for (const auto& f : fields)
            expected.push_back ({ "CHORD:" + juce::String (upper) + ":" + f.suffix,
                                  "Chord " + juce::String (capital) + " " + f.word,
                                  f.minValue, f.maxValue, f.defaultValue });

    expected.push_back ({ "RHYTHM:HUMANIZEAMOUNT", "Humanise", 0, 100, 0 });
    ASSERT_EQ (expected.size(), 541u);

    const auto& defs = allDefs();

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& def = defs[450 + i];
        SCOPED_TRACE (expected[i].id);
        EXPECT_EQ (def.parameterID.getParamID(), expected[i].id);
        EXPECT_EQ (def.name, expected[i].name);
        EXPECT_EQ (def.kind, ParameterDef::intParameter);
        EXPECT_EQ (def.minValue, expected[i].minValue);
        EXPECT_EQ (def.maxValue, expected[i].maxValue);
        EXPECT_EQ (def.defaultValue, expected[i].defaultValue);
        EXPECT_TRUE (def.choices.isEmpty());
    }
}

//==============================================================================
TEST (ParameterDefs, LookupCoversEveryRecordAndOnlyExactIds)
{
    const auto& defs = allDefs();

    for (size_t i = 0; i < defs.size(); ++i)
        EXPECT_EQ (ostrel::findParameterDef (defs, defs[i].parameterID.getParamID()), &defs[i]) << i;

    // A different buffer holding the same text finds the record too.
    const std::string copied ("RHYTHM:L21:HUMANIZE:ROTATION");
    EXPECT_EQ (ostrel::findParameterDef (defs, copied.c_str()), &defs[953]);

    for (const char* missing : { "", "mute:iterations", "Mute:Iterations", "MUTE:BASELINE", "PATTERN:BASELINE",
                                 "MUTE:SPLIT", "AUTOMAT33:ITERATIONS", "RHYTHM:L22:TRIGGER:ITERATIONS",
                                 "RHYTHM:L0:TRIGGER:ITERATIONS", "RHYTHM:L1:TRIGGER:BASELINE",
                                 "CHORD:BRIGHT:BASELINE", "deviation:automat33", "deviation:Mute", "MACRO:17",
                                 "PATTERN " })
        EXPECT_EQ (ostrel::findParameterDef (defs, missing), nullptr) << missing;

    const auto* split = ostrel::findParameterDef (defs, "DEVICE:SPLIT");
    ASSERT_NE (split, nullptr);
    EXPECT_EQ (split->kind, ParameterDef::intParameter);
    EXPECT_EQ (split->maxValue, 127.0f);
    EXPECT_EQ (split->defaultValue, 127.0f);
}

//==============================================================================
TEST (ParameterLayout, HostSeesNineHundredParametersInListOrder)
{
    logcapture::LogCapture log;
    const auto& defs = allDefs();
    BuiltState built (defs);

    EXPECT_TRUE (logcapture::logLines().empty()) << logcapture::logLines().front();

    const auto& parameters = built.processor.getParameters();
    ASSERT_EQ (parameters.size(), 900);
    ASSERT_EQ (built.index.size(), 900u);
    EXPECT_EQ (built.state.state.getType().toString(), "Ostrel");

    int position = 0, ints = 0, floats = 0, choices = 0;

    for (const auto& def : defs)
    {
        if (! isHostKind (def.kind))
            continue;

        const auto id = def.parameterID.getParamID();
        SCOPED_TRACE (id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[position]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), id);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getName (100), def.name);
        EXPECT_EQ (built.index[id], position);
        EXPECT_EQ (built.state.getParameter (id), parameter);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, def.minValue);
        EXPECT_EQ (range.end, def.maxValue);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (parameter->getDefaultValue()), def.defaultValue);

        switch (def.kind)
        {
            case ParameterDef::intParameter:
                ++ints;
                EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (parameter), nullptr);
                EXPECT_EQ (range.interval, 1.0f);
                break;
            case ParameterDef::floatParameter:
                ++floats;
                EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);
                EXPECT_FLOAT_EQ (range.interval, 0.01f);
                EXPECT_EQ (range.skew, 1.0f);
                break;
            case ParameterDef::choiceParameter:
            {
                ++choices;
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);
                ASSERT_NE (choice, nullptr);
                EXPECT_EQ (choice->choices, def.choices);
                EXPECT_EQ (choice->getIndex(), (int) def.defaultValue);
                break;
            }
            default:
                break;
        }

        ++position;
    }

    EXPECT_EQ (ints, 831);
    EXPECT_EQ (floats, 50);
    EXPECT_EQ (choices, 19);

    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (parameters.getFirst())->getParameterID(), "MACRO:1");
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (parameters.getLast())->getParameterID(), "RHYTHM:HUMANIZEAMOUNT");
}

TEST (ParameterLayout, StateTreeHoldsPlainDefaults)
{
    BuiltState built (allDefs());
    const auto tree = built.state.copyState();

    EXPECT_EQ (tree.getType().toString(), "Ostrel");
    EXPECT_EQ (tree.getNumChildren(), 900);

    const std::pair<const char*, double> defaults[] = {
        { "MACRO:1", 0.0 },          { "SWING", 50.0 },           { "SCALE:KEY", 11.0 },
        { "NOTE:TRANSPOSE", 36.0 },  { "SPEED", 4.0 },            { "DEVICE:SPLIT", 127.0 },
        { "CHORD:CHANNEL", 3.0 },    { "CHORD:GEN:FLOW", 55.0 },  { "KEY:IMPACT", 15.0 },
        { "DEVIATION:STEPS", 16.0 }, { "RHYTHM:L5:ACCENT:ITERATIONS", 4.0 },
    };

    for (const auto& [id, value] : defaults)
    {
        const auto child = tree.getChildWithProperty ("id", juce::String (id));
        ASSERT_TRUE (child.isValid()) << id;
        EXPECT_EQ (child.getType().toString(), "PARAM");
        EXPECT_DOUBLE_EQ ((double) child["value"], value) << id;
    }

    for (const char* id : { "GENERATOR:TRAINING", "deviation:mute", "automation:automat1", "variants" })
        EXPECT_FALSE (tree.getChildWithProperty ("id", juce::String (id)).isValid()) << id;

    // A float shows as many decimals as its step needs.
    EXPECT_EQ (built.state.getParameter ("SWING")->getCurrentValueAsText(), "50.00");
}

//==============================================================================
struct DriftCase
{
    const char* id;
    float minValue, maxValue, defaultValue;
    const char* expectedLine; // nullptr: no line
};

TEST (ParameterLayout, IterationsDriftIsReportedButKept)
{
    const DriftCase cases[] = {
        { "MUTE:ITERATIONS", 1, 16, 2, "ParameterDefaults drift: MUTE:ITERATIONS declared 1..16/2 here, 1..16/4 in ParameterDefaults" },
        { "X:ITERATIONS", 0, 16, 4, "ParameterDefaults drift: X:ITERATIONS declared 0..16/4 here, 1..16/4 in ParameterDefaults" },
        { "X:ITERATIONS", -1.5f, 16, 4, "ParameterDefaults drift: X:ITERATIONS declared -1..16/4 here, 1..16/4 in ParameterDefaults" },
        { "X:ITERATIONS", 1, 32, 4, "ParameterDefaults drift: X:ITERATIONS declared 1..32/4 here, 1..16/4 in ParameterDefaults" },
        { "X:ITERATIONS", 1, 16, 4, nullptr },
        { "X:ITERATIONS", 1.9f, 16.7f, 4.2f, nullptr }, // truncated to 1, 16, 4
        { "ITERATIONS", 0, 16, 4, nullptr },             // no ":" before the suffix
        { "X:ITERATIONSX", 0, 16, 4, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " " + std::to_string (c.minValue));
        logcapture::LogCapture log;
        const std::vector<ParameterDef> defs { record (c.id, ParameterDef::intParameter, c.minValue, c.maxValue, c.defaultValue) };
        BuiltState built (defs);

        if (c.expectedLine == nullptr)
        {
            EXPECT_TRUE (logcapture::logLines().empty());
        }
        else
        {
            ASSERT_EQ (logcapture::logLines().size(), 1u);
            EXPECT_EQ (logcapture::logLines().front(), c.expectedLine);
        }

        auto* parameter = dynamic_cast<juce::AudioParameterInt*> (built.state.getParameter (c.id));
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getRange().getStart(), (int) c.minValue);
        EXPECT_EQ (parameter->getRange().getEnd(), (int) c.maxValue);
        EXPECT_EQ (parameter->get(), (int) c.defaultValue);
    }
}

TEST (ParameterLayout, RecordsWithoutHostParameterAreSkippedButStayFindable)
{
    auto hidden = record ("HIDDEN", ParameterDef::intParameter, 0, 10, 5, false);
    auto odd = record ("ODD", ParameterDef::intParameter, 0, 10, 5);
    odd.kind = static_cast<Kind> (9);

    const std::vector<ParameterDef> defs {
        record ("FIRST", ParameterDef::intParameter, 0, 10, 5),
        hidden,
        record ("lane:tree", ParameterDef::deviationLane, 0, 0, 0),
        odd,
        record ("GENERATOR:X", ParameterDef::generatorSetting, 1, 5, 1),
        record ("SECOND", ParameterDef::floatParameter, 0, 10, 5),
    };

    BuiltState built (defs);

    ASSERT_EQ (built.processor.getParameters().size(), 2);
    const ostrel::ParameterIndex expectedIndex { { "FIRST", 0 }, { "SECOND", 1 } };
    EXPECT_EQ (built.index, expectedIndex);
    EXPECT_EQ (built.state.getParameter ("SECOND"), built.processor.getParameters()[1]);

    for (const char* id : { "HIDDEN", "lane:tree", "ODD", "GENERATOR:X" })
    {
        EXPECT_EQ (built.state.getParameter (id), nullptr) << id;
        EXPECT_NE (ostrel::findParameterDef (defs, id), nullptr) << id;
    }
}

TEST (ParameterLayout, FloatStepFollowsRangeAndMacroPrefix)
{
    struct StepCase { const char* id; float minValue, maxValue; float interval; };
    const StepCase cases[] = {
        { "UNIT", 0, 1, 0.001f },
        { "MACRO:X", 0, 1, 0.01f },
        { "CENTRED", -0.5f, 0.5f, 0.001f },
        { "MACRO:1", -1, 1, 0.01f },
        { "WIDE", 0, 1.5f, 0.01f },
        { "PERCENT", 0, 100, 0.01f },
        { "XMACRO:1", 0, 1, 0.001f }, // the prefix must start the id
    };

    std::vector<ParameterDef> defs;
    for (const auto& c : cases)
        defs.push_back (record (c.id, ParameterDef::floatParameter, c.minValue, c.maxValue, c.minValue));

    BuiltState built (defs);

    for (const auto& c : cases)
    {
        auto* parameter = built.state.getParameter (c.id);
        ASSERT_NE (parameter, nullptr) << c.id;
        EXPECT_FLOAT_EQ (parameter->getNormalisableRange().interval, c.interval) << c.id;
    }
}

//==============================================================================
TEST (BuildTimestamp, ExecutableFileDirectoryAndMissingPath)
{
    const auto compiled = juce::Time::getCompilationDate().toMilliseconds();
    const auto folder = juce::File::createTempFile ("ostrel-stamp");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("Ostrel.clap");
    ASSERT_TRUE (file.replaceWithText ("binary"));

    const struct timespec times[2] = { { 1700000000, 0 }, { 1700000000, 987654321 } };
    ASSERT_EQ (::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);

    EXPECT_EQ (Utility::buildTimestampMsOf (file.getFullPathName()), 1700000000987LL);
    EXPECT_EQ (Utility::buildTimestampMsOf (folder.getFullPathName()), compiled);
    EXPECT_EQ (Utility::buildTimestampMsOf (folder.getChildFile ("missing").getFullPathName()), compiled);
    EXPECT_EQ (Utility::buildTimestampMsOf ({}), compiled);

    folder.deleteRecursively();

    const auto stamp = Utility::buildTimestampMs();
    EXPECT_GT (stamp, 0);
    EXPECT_EQ (Utility::buildTimestampMs(), stamp);
    EXPECT_EQ (stamp, Utility::buildTimestampMsOf (
                          juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName()));
}
} // namespace
