#pragma once

// The layout of the engine's state tree: the names of the root's properties and children, the
// lookups every reader shares, and the readers that turn stored values into numbers.
//
// Threads: the tree is read and written on the message thread only. The value readers are pure
// and may run anywhere.

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>

namespace StateTree
{
namespace ids
{
// The root and its bookkeeping.
inline const juce::Identifier root { "Ostrel" };
inline const juce::Identifier schemaVersion { "schemaVersion" };
inline const juce::Identifier version { "version" };
inline const juce::Identifier virgin { "virgin" };
inline const juce::Identifier patternName { "patternName" };
inline const juce::Identifier presetName { "presetName" };

// Device and channel settings.
inline const juce::Identifier channelInputNotes { "channelInputNotes" };
inline const juce::Identifier channelA { "channelA" };
inline const juce::Identifier distributeA { "distributeA" };
inline const juce::Identifier seedA { "seedA" };
inline const juce::Identifier channelB { "channelB" };
inline const juce::Identifier distributeB { "distributeB" };
inline const juce::Identifier seedB { "seedB" };
inline const juce::Identifier trigSeed { "trigSeed" };
inline const juce::Identifier inputMode { "inputMode" };
inline const juce::Identifier outputMode { "outputMode" };
inline const juce::Identifier baseAccent { "baseAccent" };
inline const juce::Identifier virtualMidi { "virtualMidi" };

// MIDI devices.
inline const juce::Identifier midiClock { "midiClock" };
inline const juce::Identifier midiControlInput { "midiControlInput" };
inline const juce::Identifier midiControlOutput { "midiControlOutput" };
inline const juce::Identifier midiInput { "midiInput" };
inline const juce::Identifier midiOutput { "midiOutput" };
inline const juce::Identifier midiPellionInput { "midiPellionInput" };
inline const juce::Identifier midiPellionOutput { "midiPellionOutput" };

// Tempo and metre.
inline const juce::Identifier bpm { "bpm" };
inline const juce::Identifier timeSigNumerator { "timeSigNumerator" };
inline const juce::Identifier timeSigDenominator { "timeSigDenominator" };
inline const juce::Identifier syncType { "syncType" };

// View flags.
inline const juce::Identifier showEditor { "showEditor" };
inline const juce::Identifier showAutomation { "showAutomation" };
inline const juce::Identifier showRhythm { "showRhythm" };
inline const juce::Identifier showChord { "showChord" };
inline const juce::Identifier showGutter { "showGutter" };
inline const juce::Identifier showAspects { "showAspects" };
inline const juce::Identifier showDeviation { "showDeviation" };
inline const juce::Identifier showKeyboard { "showKeyboard" };
inline const juce::Identifier showMacros { "showMacros" };
inline const juce::Identifier showPrivate { "showPrivate" };
inline const juce::Identifier showPlugins { "showPlugins" };
inline const juce::Identifier showLibrary { "showLibrary" };
inline const juce::Identifier showHardware { "showHardware" };
inline const juce::Identifier showAlgorithmicGenerator { "showAlgorithmicGenerator" };
inline const juce::Identifier showClips { "showClips" };
inline const juce::Identifier showOrigin { "showOrigin" };
inline const juce::Identifier showHistory { "showHistory" };
inline const juce::Identifier showManual { "showManual" };
inline const juce::Identifier showFlowStrip { "showFlowStrip" };

// Lane selection.
inline const juce::Identifier monoLane { "monoLane" };
inline const juce::Identifier focusLane { "focusLane" };
inline const juce::Identifier shownAutomationLane { "shownAutomationLane" };
inline const juce::Identifier currentRhythmVoice { "currentRhythmVoice" };
inline const juce::Identifier currentRhythmDeviation { "currentRhythmDeviation" };
inline const juce::Identifier currentChordDeviation { "currentChordDeviation" };

// Window and rigs.
inline const juce::Identifier windowWidth { "windowWidth" };
inline const juce::Identifier windowHeight { "windowHeight" };
inline const juce::Identifier currentRig { "currentRig" };

// Styles and who wrote each part.
inline const juce::Identifier rhythmStyleId { "rhythmStyleId" };
inline const juce::Identifier rhythmFlavour { "rhythmFlavour" };
inline const juce::Identifier rhythmWrittenByStyle { "rhythmWrittenByStyle" };
inline const juce::Identifier rhythmWrittenByEngine { "rhythmWrittenByEngine" };
inline const juce::Identifier melodicStyleId { "melodicStyleId" };
inline const juce::Identifier melodicFlavour { "melodicFlavour" };
inline const juce::Identifier melodicWrittenByStyle { "melodicWrittenByStyle" };
inline const juce::Identifier melodicWrittenByEngine { "melodicWrittenByEngine" };
inline const juce::Identifier chordStyleId { "chordStyleId" };
inline const juce::Identifier chordFlavour { "chordFlavour" };
inline const juce::Identifier chordWrittenByStyle { "chordWrittenByStyle" };
inline const juce::Identifier chordWrittenByEngine { "chordWrittenByEngine" };

// Children of the root.
inline const juce::Identifier param { "PARAM" };
inline const juce::Identifier rhythm { "rhythm" };
inline const juce::Identifier melodic { "melodic" };
inline const juce::Identifier chord { "chord" };
inline const juce::Identifier automations { "automations" };
inline const juce::Identifier melodicRouting { "melodicRouting" };
inline const juce::Identifier variants { "variants" };
inline const juce::Identifier ledger { "ledger" };
inline const juce::Identifier styleOrigin { "styleOrigin" };
inline const juce::Identifier unifiedLocal { "unifiedLocal" };
inline const juce::Identifier sounds { "sounds" };
inline const juce::Identifier sheets { "sheets" };
inline const juce::Identifier pattern { "pattern" };
inline const juce::Identifier antiPattern { "antiPattern" };
inline const juce::Identifier rigs { "rigs" };
inline const juce::Identifier pluginStates { "pluginStates" };

// Inside a "PARAM" node.
inline const juce::Identifier id { "id" };
inline const juce::Identifier value { "value" };
inline const juce::Identifier min { "min" };
inline const juce::Identifier max { "max" };
inline const juce::Identifier target { "target" };
inline const juce::Identifier label { "label" };

// Inside "variants".
inline const juce::Identifier current { "current" };
inline const juce::Identifier future { "future" };

// Inside every lane tree.
inline const juce::Identifier seed { "seed" };
inline const juce::Identifier step { "step" };

// A melodic side and its steps.
inline const juce::Identifier aiNotes { "aiNotes" };
inline const juce::Identifier init { "init" };
inline const juce::Identifier training { "training" };
inline const juce::Identifier generated { "generated" };
inline const juce::Identifier source { "source" };
inline const juce::Identifier rootKey { "rootKey" };
inline const juce::Identifier name { "name" };
inline const juce::Identifier key { "key" };
inline const juce::Identifier octave { "octave" };
inline const juce::Identifier accent { "accent" };
inline const juce::Identifier slide { "slide" };
inline const juce::Identifier mute { "mute" };
inline const juce::Identifier micro { "micro" };
inline const juce::Identifier prob { "prob" };
inline const juce::Identifier sequencer { "sequencer" };
} // namespace ids

/** The schema version of the layout described here. */
inline constexpr int currentSchemaVersion = 19;

/** Prefixes of the lane trees' types: a pass lane is "deviation:" + lane id, an automation lane
    "automation:" + lane id. */
inline constexpr const char* deviationPrefix = "deviation:";
inline constexpr const char* automationPrefix = "automation:";

/** The root children that are known by their type alone (a "PARAM" node counts by its "id",
    a lane tree by its lane id). */
inline constexpr std::array<const char*, 13> namedRootChildTypes {
    "antiPattern", "pattern", "variants", "rhythm", "melodic", "automations", "melodicRouting",
    "chord", "ledger", "styleOrigin", "sounds", "sheets", "unifiedLocal"
};

bool isNamedRootChildType (const juce::String& type);

//==============================================================================
// Stored values. Numbers are read with the conversions juce::var applies, so a value read back
// from XML as text reads as its number; but every conversion saturates instead of overflowing,
// and a value that is not a finite number reads as absent.

/** The value as a 32-bit integer: `fallback` when it is void or a non-finite double; a double
    is truncated towards zero; a text is read like juce::String::getIntValue (leading blanks,
    an optional '-', then digits); every result is saturated into the int range. */
int readInt (const juce::var& value, int fallback) noexcept;

/** True when the text (without surrounding blanks) is a complete decimal number, as a stored
    number reads back from XML: [+-] digits, then (unless wholeOnly) [. digits] [e [+-] digits],
    with at least one digit before the exponent. */
bool isDecimalNumberText (const juce::String& text, bool wholeOnly = false);

/** As readInt, in 64 bits. */
std::int64_t readInt64 (const juce::var& value, std::int64_t fallback) noexcept;

/** A flag: true when the value reads as an integer other than 0; `fallback` when absent. */
bool readFlag (const juce::var& value, bool fallback) noexcept;

/** A property read with readInt; `fallback` when the tree lacks it. */
int intProperty (const juce::ValueTree& tree, const juce::Identifier& name, int fallback);
std::int64_t int64Property (const juce::ValueTree& tree, const juce::Identifier& name, std::int64_t fallback);
bool flagProperty (const juce::ValueTree& tree, const juce::Identifier& name, bool fallback = false);

/** The integer clamped into [low, high]; `fallback` (unclamped) when the tree lacks it. */
int clampedIntProperty (const juce::ValueTree& tree, const juce::Identifier& name, int fallback, int low, int high);

//==============================================================================
// Lookups. The first match wins.

/** The root's "PARAM" node whose "id" is `parameterId`; an invalid tree when there is none.
    Only children of type "PARAM" are considered, so another child that happens to carry an
    "id" never stands in for a parameter. */
juce::ValueTree findParam (const juce::ValueTree& root, const juce::String& parameterId);

/** The root's "rhythm" child, looked up afresh; an invalid tree when there is none. */
juce::ValueTree rhythmTree (const juce::ValueTree& root);

/** The same child through a cache: `cache` is answered while it is valid and still a child of
    `root`; otherwise the child is looked up again and stored in `cache`. Pass no cache from a
    thread that must not write one; the lookup is then made afresh. */
juce::ValueTree rhythmTree (const juce::ValueTree& root, juce::ValueTree* cache);
} // namespace StateTree
