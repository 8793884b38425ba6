#include "Utility/ParameterLayout.h"

#include "Utility/Log.h"

#include <climits>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel
{
namespace
{
// Hosts use the version hint to order parameters; all of ours share the first one.
constexpr int parameterVersionHint = 1;

using Kind = ParameterDef::Kind;

// Lane numbers of the melodic lanes, as the tables above number them.
enum MelodicLane
{
    muteLane = 0,
    deviceLane,
    accentLane,
    slideLane,
    ratchetLane,
    lengthLane,
    octaveLane,
    patternLane,
    keyLane,
    velocityLane,
    entropyLane
};

ParameterDef makeDef (const juce::String& id, const juce::String& name, Kind kind,
                      float minValue, float maxValue, float defaultValue, juce::StringArray choices = {})
{
    return { juce::ParameterID { id, parameterVersionHint }, name, kind, minValue, maxValue, defaultValue,
             std::move (choices), true };
}

ParameterDef intDef (const juce::String& id, const juce::String& name, int minValue, int maxValue, int defaultValue)
{
    return makeDef (id, name, ParameterDef::intParameter,
                    (float) minValue, (float) maxValue, (float) defaultValue);
}

ParameterDef floatDef (const juce::String& id, const juce::String& name, float minValue, float maxValue, float defaultValue)
{
    return makeDef (id, name, ParameterDef::floatParameter, minValue, maxValue, defaultValue);
}

// A choice's range is fixed by its option list.
ParameterDef choiceDef (const juce::String& id, const juce::String& name, juce::StringArray options, int defaultIndex)
{
    const auto lastIndex = (float) (options.size() - 1);
    return makeDef (id, name, ParameterDef::choiceParameter, 0.0f, lastIndex, (float) defaultIndex, std::move (options));
}

// Records that name a tree or a setting rather than a host parameter carry no range.
ParameterDef descriptorDef (Kind kind, const juce::String& id, const juce::String& name)
{
    return makeDef (id, name, kind, 0.0f, 0.0f, 0.0f);
}

//==============================================================================
// Option lists

juce::StringArray speedOptions()     { return { "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" }; }
juce::StringArray muteOptions()      { return { "Play", "Mute" }; }
juce::StringArray swingGridOptions() { return { "1/8", "1/16" }; }
juce::StringArray sourceOptions()    { return { "Algorithmic", "Trained" }; }

// The melodic key lists run downwards, from "B" to "C".
juce::StringArray descendingKeyOptions()
{
    return { "B", "A#", "A", "G#", "G", "F#", "F", "E", "D#", "D", "C#", "C" };
}

juce::StringArray rootKeyOptions()
{
    auto options = descendingKeyOptions();
    options.add ("None");
    return options;
}

juce::StringArray ascendingKeyOptions()
{
    return { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
}

// Option i is the variant slot i: bank letter, then the slot's number in its bank from 01.
juce::StringArray variantLabelOptions()
{
    constexpr int slotsPerBank = 16, numSlots = 128;
    juce::StringArray options;

    for (int slot = 0; slot < numSlots; ++slot)
        options.add (juce::String::charToString ((juce::juce_wchar) ('A' + slot / slotsPerBank))
                     + juce::String (slot % slotsPerBank + 1).paddedLeft ('0', 2));

    return options;
}

// Option i transposes by 36 - i semitones, from +36 down to -24.
juce::StringArray transposeOptions()
{
    constexpr int highest = 36, lowest = -24;
    juce::StringArray options;

    for (int semitones = highest; semitones >= lowest; --semitones)
        options.add (semitones > 0 ? "+" + juce::String (semitones) : juce::String (semitones));

    return options;
}

juce::StringArray trainingOptions()
{
    return { "Any", "A", "B", "C", "D", "E", "F", "G", "I", "J", "L",
             "M", "P", "R", "S", "T", "W", "K", "X", "Y", "Z" };
}

//==============================================================================
// The literal records

void appendLeadingRecords (std::vector<ParameterDef>& defs)
{
    static constexpr std::array<const char*, 8> macroLetters { "A", "B", "C", "D", "E", "F", "G", "H" };
    constexpr int numMacros = 16;

    for (int macro = 1; macro <= numMacros; ++macro)
    {
        const auto suffix = macro <= (int) macroLetters.size() ? juce::String (macroLetters[(size_t) macro - 1])
                                                               : juce::String (macro);
        defs.push_back (floatDef ("MACRO:" + juce::String (macro), "Macro " + suffix, -1.0f, 1.0f, 0.0f));
    }

    defs.push_back (makeDef ("GENERATOR:TRAINING", "Training", ParameterDef::generatorSetting, 0.0f, 0.0f, 0.0f, trainingOptions()));
    defs.push_back (makeDef ("GENERATOR:STEPS", "Steps", ParameterDef::generatorSetting, 1.0f, 128.0f, 16.0f));
    defs.push_back (makeDef ("GENERATOR:TEMPERATURE", "Temperature", ParameterDef::generatorSetting, 1.0f, 5.0f, 1.0f));

    defs.push_back (choiceDef ("PATTERN", "Pattern", variantLabelOptions(), 0));
    defs.push_back (choiceDef ("SPEED", "Speed", speedOptions(), 4));
    defs.push_back (floatDef ("SWING", "Swing", 25.0f, 75.0f, 50.0f));
    defs.push_back (choiceDef ("MELODIC:MUTE", "Melodic Mute", muteOptions(), 0));
    defs.push_back (choiceDef ("RHYTHM:MUTE", "Rhythm Mute", muteOptions(), 0));
    defs.push_back (choiceDef ("CHORD:MUTE", "Chord Mute", muteOptions(), 0));
    defs.push_back (choiceDef ("SWING:GRID", "Swing Grid", swingGridOptions(), 1));
    defs.push_back (choiceDef ("RHYTHM:SPEED", "Rhythm Speed", speedOptions(), 4));
    defs.push_back (floatDef ("RHYTHM:SWING", "Rhythm Swing", 25.0f, 75.0f, 50.0f));
    defs.push_back (choiceDef ("RHYTHM:SWING:GRID", "Rhythm Swing Grid", swingGridOptions(), 1));
    defs.push_back (choiceDef ("SCALE:MODE", "Scale", scaleNames(), 0));
    defs.push_back (choiceDef ("SCALE:KEY", "Key", descendingKeyOptions(), 11));
    defs.push_back (intDef ("PATTERN:ZOOM", "Phrase Zoom", -100, 100, 0));
    defs.push_back (intDef ("DEVICE:SPLIT", "Device Split", 0, 127, 127));
    defs.push_back (intDef ("NOTE:LENGTH", "Note Length", 0, 100, 50));
    defs.push_back (intDef ("NOTE:VELOCITY", "Note Velocity", 0, 100, 80));
    defs.push_back (choiceDef ("NOTE:ROOTKEY", "Note Root Key", rootKeyOptions(), 11));
    defs.push_back (choiceDef ("NOTE:TRANSPOSE", "Note Transpose", transposeOptions(), 36));
}

// The host parameters of one pass lane: its six fields, and a baseline for an automation lane.
void appendLaneParameters (std::vector<ParameterDef>& defs, int lane)
{
    const juce::String laneId (passLaneIds[(size_t) lane]);
    const juce::String laneTitle (passLaneTitles[(size_t) lane]);

    for (const auto& field : passLaneFields)
    {
        auto minimum = field.minimum;

        // Only the octave and key lanes take a negative threshold.
        if (std::strcmp (field.suffix, "THRESHOLD") == 0 && (lane == octaveLane || lane == keyLane))
            minimum = -100;

        defs.push_back (intDef (laneId + ":" + field.suffix, laneTitle + " " + field.displayWord,
                                minimum, field.maximum, field.defaultValue));
    }

    if (lane >= numMelodicPassLanes)
        defs.push_back (floatDef (laneId + ":BASELINE", laneTitle + " Baseline", 0.0f, 100.0f, 0.0f));
}

void appendDeviationLaneRecord (std::vector<ParameterDef>& defs, int lane)
{
    const juce::String laneName (passLaneNames[(size_t) lane]);
    defs.push_back (descriptorDef (ParameterDef::deviationLane, "deviation:" + laneName, laneName));
}

void appendAutomationLaneRecord (std::vector<ParameterDef>& defs, int automation)
{
    const juce::String number (automation);
    defs.push_back (descriptorDef (ParameterDef::automationLane, "automation:automat" + number, "Automation Lane " + number));
}

int automationLane (int automation) { return numMelodicPassLanes + automation - 1; }

void appendLaneRecords (std::vector<ParameterDef>& defs)
{
    constexpr int firstBlockAutomations = 8;

    static constexpr std::array<int, numMelodicPassLanes> melodicParameterOrder {
        muteLane, deviceLane, accentLane, slideLane, velocityLane, ratchetLane,
        lengthLane, octaveLane, keyLane, entropyLane, patternLane
    };

    static constexpr std::array<int, numMelodicPassLanes> melodicDeviationOrder {
        muteLane, deviceLane, accentLane, slideLane, velocityLane, ratchetLane,
        lengthLane, octaveLane, keyLane, patternLane, entropyLane
    };

    for (auto lane : melodicParameterOrder)
        appendLaneParameters (defs, lane);

    for (int automation = 1; automation <= firstBlockAutomations; ++automation)
        appendLaneParameters (defs, automationLane (automation));

    for (auto lane : melodicDeviationOrder)
        appendDeviationLaneRecord (defs, lane);

    for (int automation = 1; automation <= firstBlockAutomations; ++automation)
        appendDeviationLaneRecord (defs, automationLane (automation));

    for (int automation = 1; automation <= firstBlockAutomations; ++automation)
        appendAutomationLaneRecord (defs, automation);

    static constexpr std::array<std::pair<const char*, const char*>, 13> stateChildren { {
        { "antiPattern",    "AntiPattern" },
        { "pattern",        "Pattern" },
        { "variants",       "Patterns" },
        { "rhythm",         "Rhythm" },
        { "melodic",        "Melodic" },
        { "automations",    "Automations" },
        { "melodicRouting", "MelodicRouting" },
        { "chord",          "Chord" },
        { "ledger",         "Ledger" },
        { "styleOrigin",    "StyleOrigin" },
        { "sounds",         "Sounds" },
        { "sheets",         "Sheets" },
        { "unifiedLocal",   "UnifiedLocal" },
    } };

    for (const auto& [id, name] : stateChildren)
        defs.push_back (descriptorDef (ParameterDef::stateChild, id, name));

    defs.push_back (intDef ("DEVIATION:STEPS", "Melodic Deviation Steps", 1, 128, 16));

    for (int automation = firstBlockAutomations + 1; automation <= numAutomationLanes; ++automation)
        appendLaneParameters (defs, automationLane (automation));

    for (int automation = firstBlockAutomations + 1; automation <= numAutomationLanes; ++automation)
        appendDeviationLaneRecord (defs, automationLane (automation));

    for (int automation = firstBlockAutomations + 1; automation <= numAutomationLanes; ++automation)
        appendAutomationLaneRecord (defs, automation);
}

void appendTrailingRecords (std::vector<ParameterDef>& defs)
{
    defs.push_back (choiceDef ("CHORD:SPEED", "Chord Speed",
                               { "8/1", "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" }, 3));
    defs.push_back (intDef ("CHORD:CHANNEL", "Chord Channel", 0, 16, 3));
    defs.push_back (intDef ("CHORD:LENGTH", "Chord Length", 0, 100, 50));
    defs.push_back (intDef ("CHORD:VELOCITY", "Chord Velocity", 0, 100, 80));
    defs.push_back (choiceDef ("CHORD:SCALE", "Chord Scale", scaleNames(), 1));
    defs.push_back (choiceDef ("CHORD:KEY", "Chord Key", ascendingKeyOptions(), 0));
    defs.push_back (choiceDef ("SCALE:SOURCE", "Scale Source", { "Local", "Chord", "Chord Loose" }, 0));
    defs.push_back (choiceDef ("CHORD:SOURCE", "Chord Source", sourceOptions(), 0));
    defs.push_back (choiceDef ("RHYTHM:SOURCE", "Rhythm Source", sourceOptions(), 1));
    defs.push_back (choiceDef ("MELODIC:SOURCE", "Melodic Source", sourceOptions(), 1));

    struct PercentRow { const char* id; const char* name; int defaultValue; };

    static constexpr std::array<PercentRow, 23> generatorDials { {
        { "CHORD:GEN:FLOW",          "Chord Flow",          55 },
        { "CHORD:GEN:SURPRISE",      "Chord Surprise",      10 },
        { "CHORD:GEN:RICHNESS",      "Chord Richness",      25 },
        { "CHORD:GEN:SPARSENESS",    "Chord Sparseness",    10 },
        { "CHORD:GEN:SUSPENSION",    "Chord Suspension",    10 },
        { "CHORD:GEN:SMOOTHNESS",    "Chord Smoothness",    50 },
        { "CHORD:GEN:NATURAL",       "Chord Natural",       60 },
        { "RHYTHM:GEN:DENSITY",      "Rhythm Density",      50 },
        { "RHYTHM:GEN:SYNCOPATION",  "Rhythm Syncopation",  50 },
        { "RHYTHM:GEN:SURFACE",      "Rhythm Surface",      50 },
        { "RHYTHM:GEN:ACCENT",       "Rhythm Accent",       50 },
        { "RHYTHM:GEN:LOOSENESS",    "Rhythm Looseness",    50 },
        { "RHYTHM:GEN:POLYMETER",    "Rhythm Polymeter",    50 },
        { "RHYTHM:GEN:MUTATION",     "Rhythm Mutation",     50 },
        { "RHYTHM:GEN:FILL",         "Rhythm Fill",         50 },
        { "MELODIC:GEN:DENSITY",     "Melodic Density",     50 },
        { "MELODIC:GEN:SYNCOPATION", "Melodic Syncopation", 50 },
        { "MELODIC:GEN:RANGE",       "Melodic Range",       50 },
        { "MELODIC:GEN:MOTION",      "Melodic Motion",      50 },
        { "MELODIC:GEN:REPETITION",  "Melodic Repetition",  50 },
        { "MELODIC:GEN:SURPRISE",    "Melodic Surprise",    50 },
        { "MELODIC:GEN:COUPLING",    "Melodic Coupling",    50 },
        { "MELODIC:GEN:GLIDE",       "Melodic Glide",       50 },
    } };

    for (const auto& dial : generatorDials)
        defs.push_back (intDef (dial.id, dial.name, 0, 100, dial.defaultValue));

    defs.push_back (intDef ("CHORD:GEN:REGISTER", "Chord Register", -3, 3, 0));
}

//==============================================================================
// The builder

// "humanize" -> "HUMANIZE" and "Humanize".
juce::String upperCased (const char* aspect) { return juce::String (aspect).toUpperCase(); }

juce::String capitalised (const char* aspect)
{
    const juce::String text (aspect);
    return text.substring (0, 1).toUpperCase() + text.substring (1);
}

void appendPassLaneFields (std::vector<ParameterDef>& defs, const juce::String& idPrefix, const juce::String& namePrefix)
{
    for (const auto& field : passLaneFields)
        defs.push_back (intDef (idPrefix + field.suffix, namePrefix + field.displayWord,
                                field.minimum, field.maximum, field.defaultValue));
}

// Toward zero, as a cast would, but without undefined behaviour for values no int can hold.
int truncatedToInt (float value) noexcept
{
    if (std::isnan (value))
        return 0;

    if (value >= (float) INT_MAX)
        return INT_MAX;

    if (value <= (float) INT_MIN)
        return INT_MIN;

    return (int) value;
}

void reportIterationDrift (const std::vector<ParameterDef>& defs)
{
    for (const auto& def : defs)
    {
        const auto id = def.parameterID.getParamID();

        if (! id.endsWith (":ITERATIONS"))
            continue;

        const auto minimum = truncatedToInt (def.minValue);
        const auto maximum = truncatedToInt (def.maxValue);
        const auto defaultValue = truncatedToInt (def.defaultValue);

        if (minimum == ParameterDefaults::iterationsMinimum
            && maximum == ParameterDefaults::iterationsMaximum
            && defaultValue == ParameterDefaults::iterationsDefault)
            continue;

        Utility::log ("ParameterDefaults drift: %s declared %d..%d/%d here, %d..%d/%d in ParameterDefaults",
                      id.toRawUTF8(), minimum, maximum, defaultValue,
                      ParameterDefaults::iterationsMinimum, ParameterDefaults::iterationsMaximum,
                      ParameterDefaults::iterationsDefault);
    }
}

float floatInterval (const ParameterDef& def)
{
    constexpr float fine = 0.001f, coarse = 0.01f;

    // Macros keep hundredths even though their range spans only two units.
    if (def.parameterID.getParamID().startsWith ("MACRO:"))
        return coarse;

    return def.maxValue - def.minValue <= 1.0f ? fine : coarse;
}

std::unique_ptr<juce::RangedAudioParameter> createParameter (const ParameterDef& def)
{
    switch (def.kind)
    {
        case ParameterDef::intParameter:
            return std::make_unique<juce::AudioParameterInt> (def.parameterID, def.name,
                                                              truncatedToInt (def.minValue),
                                                              truncatedToInt (def.maxValue),
                                                              truncatedToInt (def.defaultValue));

        case ParameterDef::floatParameter:
            return std::make_unique<juce::AudioParameterFloat> (def.parameterID, def.name,
                                                                juce::NormalisableRange<float> (def.minValue, def.maxValue,
                                                                                                floatInterval (def), 1.0f, false),
                                                                def.defaultValue);

        case ParameterDef::choiceParameter:
            return std::make_unique<juce::AudioParameterChoice> (def.parameterID, def.name, def.choices,
                                                                 truncatedToInt (def.defaultValue));

        case ParameterDef::deviationLane:
        case ParameterDef::automationLane:
        case ParameterDef::stateChild:
        case ParameterDef::generatorSetting:
        default:
            return nullptr;
    }
}
} // namespace

//==============================================================================
const juce::StringArray& scaleNames()
{
    static const juce::StringArray names {
        "Chromatic", "Major", "Minor", "Minor Harmonic",
        "Melodic Minor (Ascending)", "Melodic Minor (Descending)", "Major Harmonic",
        "Dorian", "Dorian #4", "Phrygian", "Phrygian Dominant",
        "Lydian", "Lydian Augmented", "Lydian Dominant", "Mixolydian",
        "Locrian", "Locrian Super", "Major Pentatonic", "Minor Pentatonic",
        "Minor Blues", "Minor Hungarian", "Whole Tone",
        "Half-Whole Diminished", "Whole-Half Diminished", "8-Tone Spanish",
        "Bhairav", "Hirajoshi", "Insen", "Iwato", "Kumoi",
        "Pelog Selisir", "Pelog Tembung",
        "Messiaen 3", "Messiaen 4", "Messiaen 5", "Messiaen 6", "Messiaen 7",
        "Custom / External Chords"
    };
    return names;
}

const juce::StringArray& noteNames()
{
    static const juce::StringArray names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names;
}

std::vector<ParameterDef> makeLiteralParameterDefs()
{
    std::vector<ParameterDef> defs;
    defs.reserve ((size_t) numParameterDefs);

    appendLeadingRecords (defs);
    appendLaneRecords (defs);
    appendTrailingRecords (defs);

    jassert ((int) defs.size() == numLiteralParameterDefs);
    return defs;
}

void appendGeneratedParameterDefs (std::vector<ParameterDef>& defs)
{
    for (const auto* voice : rhythmLaneNames)
        for (const auto* aspect : rhythmLaneAspects)
            appendPassLaneFields (defs,
                                  "RHYTHM:" + juce::String (voice) + ":" + upperCased (aspect) + ":",
                                  juce::String (voice) + " " + capitalised (aspect) + " ");

    for (const auto* aspect : chordLaneAspects)
        appendPassLaneFields (defs, "CHORD:" + upperCased (aspect) + ":", "Chord " + capitalised (aspect) + " ");

    // Shown as "Humanise"; the id keeps the "Z" spelling.
    defs.push_back (intDef ("RHYTHM:HUMANIZEAMOUNT", "Humanise", 0, 100, 0));
}

std::vector<ParameterDef> makeParameterDefs()
{
    auto defs = makeLiteralParameterDefs();
    appendGeneratedParameterDefs (defs);
    jassert ((int) defs.size() == numParameterDefs);
    return defs;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const std::vector<ParameterDef>& defs,
                                                                          ParameterIndex& parameterIndex)
{
    reportIterationDrift (defs);

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> created;
    created.reserve (defs.size());

    for (const auto& def : defs)
    {
        if (! def.exposed)
            continue;

        if (auto parameter = createParameter (def))
        {
            created.push_back (std::move (parameter));
            parameterIndex[def.parameterID.getParamID()] = (int) created.size() - 1;
        }
    }

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (created.begin(), created.end());
    return layout;
}

const ParameterDef* findParameterDef (const std::vector<ParameterDef>& defs, juce::StringRef id) noexcept
{
    for (const auto& def : defs)
        if (def.parameterID.getParamID() == id)
            return &def;

    return nullptr;
}
} // namespace ostrel

//==============================================================================
namespace Utility
{
std::int64_t buildTimestampMsOf (const juce::String& executablePath)
{
    const auto compiledAt = juce::Time::getCompilationDate().toMilliseconds();

    if (executablePath.isEmpty())
        return compiledAt;

    const auto* path = executablePath.toRawUTF8();

    if (::access (path, F_OK) != 0)
        return compiledAt;

    struct stat status {};

    if (::stat (path, &status) == 0 && S_ISDIR (status.st_mode))
        return compiledAt;

    if (::stat (path, &status) != 0)
        return 0;

    constexpr std::int64_t msPerSecond = 1000, nsPerMs = 1000000;
    return (std::int64_t) status.st_mtim.tv_sec * msPerSecond + (std::int64_t) status.st_mtim.tv_nsec / nsPerMs;
}

std::int64_t buildTimestampMs()
{
    static const std::int64_t stamp = buildTimestampMsOf (
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    return stamp;
}
} // namespace Utility
