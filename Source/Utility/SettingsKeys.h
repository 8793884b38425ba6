#pragma once

#include <juce_core/juce_core.h>

#include <limits>

/*  Every key of the global settings file, with the default its readers pass.

    Keys are slash paths; a few families join a prefix, a number or an id and a suffix. An
    integer key carries the range its readers clamp to, a double key the range outside which
    its readers take the default: the file is outside input and any program may have written it.
    Keys without a default of their own are plain names; their readers pass their own default.
*/
namespace ostrel::settings
{
struct IntKey
{
    const char* name;
    int defaultValue;
    int minimum = std::numeric_limits<int>::min();
    int maximum = std::numeric_limits<int>::max();
};

struct DoubleKey
{
    const char* name;
    double defaultValue;
    double minimum = std::numeric_limits<double>::lowest();
    double maximum = std::numeric_limits<double>::max();
};

struct BoolKey
{
    const char* name;
    bool defaultValue;
};

struct TextKey
{
    const char* name;
    const char* defaultValue = "";
};

//==============================================================================
// Keys the engine itself reads or writes

// A window edge outside these pixels cannot be meant; the editor applies its own limits.
inline constexpr IntKey windowWidth { "window/width", 1140, 1, 16384 };
inline constexpr IntKey windowHeight { "window/height", 520, 1, 16384 };

// The trained generators' temperature runs from 1 to 5; anything else reads as the default.
inline constexpr DoubleKey generatorTemperature { "generator/temperature", 1.0, 1.0, 5.0 };
// 21 trainings, 12 chord genres, 7 couple choices, 1 to 128 steps.
inline constexpr IntKey generatorTraining { "generator/training", 0, 0, 20 };
inline constexpr IntKey generatorChordGenre { "generator/chordGenre", 2, 0, 11 };
inline constexpr IntKey generatorChordCouple { "generator/chordCouple", 0, 0, 6 };
inline constexpr IntKey generatorSteps { "generator/steps", 16, 1, 128 };
/** 0 side A, 1 side B, 2 both. */
inline constexpr IntKey patternTarget { "pattern/target", 2, 0, 2 };

inline constexpr BoolKey globalMacros { "settings/global/macros", true };
inline constexpr BoolKey globalSettings { "settings/global/settings", true };
/** Read with this default only when the key is present; see readStartupSettings. */
inline constexpr BoolKey soundDemo { "sound/demo", false };

/** One MIDI output name a line. */
inline constexpr TextKey clockOutPorts { "rig/clockOutPorts" };
inline constexpr TextKey activeRig { "rig/active" };

// 0 is kept as stored (the bar length treats it as 1 and 4); larger values cannot be meant.
inline constexpr IntKey timeSigNumerator { "settings/timeSig/numerator", 4, 0, 64 };
inline constexpr IntKey timeSigDenominator { "settings/timeSig/denominator", 4, 0, 64 };

/** 0 "Ignore", 1 "Transpose", 2 "Add Start", 3 "Add End". */
inline constexpr IntKey inputMode { "settings/input/mode", 0, 0, 3 };
/** 0 "Independent", 1 "w/ Input". */
inline constexpr IntKey outputMode { "settings/output/mode", 0, 0, 1 };
/** -1 none, 0 omni, 1 to 16 a channel. */
inline constexpr IntKey inputNotesChannel { "settings/input/notes/channel", 0, -1, 16 };
/** 0 leaves the device unrouted, 1 to 16 is its channel. */
inline constexpr IntKey deviceAChannel { "settings/device/A/channel", 1, 0, 16 };
inline constexpr IntKey deviceBChannel { "settings/device/B/channel", 2, 0, 16 };
/** 0 none; 1..15 in turn, 16..30 and 31..45 at random over at most 16 channels. */
inline constexpr IntKey deviceADistribute { "settings/device/A/distribute", 0, 0, 45 };
inline constexpr IntKey deviceBDistribute { "settings/device/B/distribute", 0, 0, 45 };
/** A note velocity; 0 would be a note-off. */
inline constexpr IntKey accentVelocity { "settings/accent/velocity", 100, 1, 127 };

//==============================================================================
// The macro family: "macro:" + n + suffix, n from 1 to 16 in decimal

inline constexpr const char* macroPrefix = "macro:";
inline constexpr const char* macroValueSuffix = "/value";
inline constexpr const char* macroMinSuffix = "/min";
inline constexpr const char* macroMaxSuffix = "/max";
inline constexpr const char* macroTargetSuffix = "/target";
inline constexpr const char* macroLabelSuffix = "/label";

inline juce::String macroKey (int macroNumber, const char* suffix)
{
    return macroPrefix + juce::String (macroNumber) + suffix;
}

//==============================================================================
// Keys that other parts of the program use

inline constexpr IntKey showEditor { "show/editor", 0, 0, 1 };
inline constexpr IntKey showAutomation { "show/automation", 0, 0, 1 };
inline constexpr IntKey showRhythm { "show/rhythm", 0, 0, 1 };
inline constexpr IntKey showChord { "show/chord", 0, 0, 1 };
inline constexpr IntKey showDeviation { "show/deviation", 0, 0, 1 };
inline constexpr IntKey showKeyboard { "show/keyboard", 0, 0, 1 };
inline constexpr IntKey showGutter { "show/gutter", 1, 0, 1 };
inline constexpr IntKey showAspects { "show/aspects", 1, 0, 2 };
inline constexpr IntKey showMacros { "show/macros", 1, 0, 1 };
inline constexpr IntKey showDebug { "show/debug", 0, 0, 1 };
inline constexpr BoolKey showTutorial { "show/tutorial", false };
inline constexpr BoolKey showDieThrown { "show/dieThrown", false };
inline constexpr BoolKey hoverBubbles { "ui/hoverBubbles", true };

inline constexpr IntKey macroPanelHeight { "layout/macroPanelHeight", 130, 0, 16384 };
/** Below 0 means unset. */
inline constexpr DoubleKey privatePanelRatio { "layout/privatePanelRatio", -0.25 };
inline constexpr TextKey sidePanelsHeights { "layout/sidePanelsHeights" };
inline constexpr IntKey pageSteps { "view/pageSteps", 16, 1, 128 };

inline constexpr const char* stepsPanelMonoLane = "stepsPanel/monoLane";
inline constexpr const char* stepsPanelFocusLane = "stepsPanel/focusLane";
inline constexpr const char* stepsPanelShownAutomationLane = "stepsPanel/shownAutomationLane";
inline constexpr const char* currentRhythmVoice = "currentRhythmVoice";
inline constexpr const char* currentRhythmDeviation = "currentRhythmDeviation";
inline constexpr const char* currentChordDeviation = "currentChordDeviation";

inline constexpr IntKey generatorMode { "generator/mode", 0 };
inline constexpr IntKey generatorRhythmMode { "generator/rhythm-mode", 0 };
inline constexpr BoolKey generatorRhythmFillCondition { "generator/rhythm-fill-condition", false };

inline constexpr IntKey rhythmChannel { "rhythm/channel", 16, 1, 16 };
inline constexpr IntKey rhythmNoteMap { "rhythm/notemap", 0 };
inline constexpr TextKey rhythmMap { "rhythm/map" };
inline constexpr TextKey rhythmStyle { "rhythm/style", "all" };
inline constexpr TextKey rhythmTrainset { "rhythm/trainset", "X" };

/** A rhythm voice's velocity range: "rhythm/vlo/" or "rhythm/vhi/" + the voice number. */
inline constexpr int rhythmVelocityLowDefault = 80;
inline constexpr int rhythmVelocityHighDefault = 110;
inline juce::String rhythmVelocityLowKey (int voice) { return "rhythm/vlo/" + juce::String (voice); }
inline juce::String rhythmVelocityHighKey (int voice) { return "rhythm/vhi/" + juce::String (voice); }

inline constexpr BoolKey noteSectionExpanded { "settings/note/section/expanded", true };
inline constexpr BoolKey chordSectionExpanded { "settings/chord/section/expanded", true };
inline constexpr BoolKey rhythmGlobalsSectionExpanded { "settings/rhythm/globals/section/expanded", true };
inline constexpr BoolKey rhythmVoiceSectionExpanded { "settings/rhythm/voice/section/expanded", true };
inline constexpr BoolKey deviceSectionExpanded { "settings/device/section/expanded", false };
inline constexpr BoolKey ioSectionExpanded { "settings/io/section/expanded", false };

inline constexpr IntKey fingerprintFigures { "fingerprint/figures", 511 };
inline constexpr IntKey fingerprintChordFigures { "fingerprint/chord-figures", 255 };
inline constexpr IntKey fingerprintTriangleHue { "fingerprint/triangle-hue", 1 };
inline constexpr IntKey fingerprintChordRibbonHue { "fingerprint/chord-ribbon-hue", 0 };
/** Read with the view's current value as default. */
inline constexpr const char* fingerprintSeeds = "fingerprint/seeds";

inline constexpr IntKey clipsBars { "clips/bars", 0 };
inline constexpr IntKey clipsTranspose { "clips/transpose", 0 };
inline constexpr BoolKey clipsCombineMelodic { "clips/combineMelodic", false };
inline constexpr BoolKey clipsCombineRhythm { "clips/combineRhythm", false };
/** "clips/include/" + a clip id; a clip is included unless the key says otherwise. */
inline constexpr bool clipIncludeDefault = true;
inline juce::String clipIncludeKey (const juce::String& clipId) { return "clips/include/" + clipId; }

inline constexpr TextKey playbackBpm { "playback/bpm" };
inline constexpr TextKey cloudFingerprint { "iCloudSync:cloudFP" };

/** Stamped as the author into saved presets, phrases and trained-model output. */
inline constexpr TextKey authorName { "author/name" };
inline constexpr TextKey authorEmail { "author/email" };
} // namespace ostrel::settings
