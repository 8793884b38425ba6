#pragma once

// Root properties of the state grouped by what they mean to the engine: view settings of the
// editor, the instance's setup (devices, tempo, rig), the host-facing device values, and the
// "written by" marks of the generators. Loading a state, the tree listener and the attribution
// of edits all consult the same lists.

#include <juce_data_structures/juce_data_structures.h>

#include "Utility/TextBytes.h"

#include <algorithm>
#include <iterator>

namespace ostrel::rootProperties
{
inline const char* const view[] = {
    "showEditor", "showAutomation", "showRhythm", "showChord", "showGutter", "showAspects", "showDeviation",
    "showKeyboard", "showMacros", "showPrivate", "showPlugins", "showLibrary", "showHardware",
    "showAlgorithmicGenerator", "showClips", "showOrigin", "showHistory", "showManual", "showFlowStrip",
    "focusLane", "shownAutomationLane", "monoLane", "currentRhythmVoice", "currentRhythmDeviation",
    "currentChordDeviation", "windowWidth", "windowHeight",
};

/** The running instance's setup, which a loaded state never replaces. */
inline const char* const setup[] = {
    "virtualMidi", "midiClock", "midiInput", "midiOutput", "midiControlInput", "midiControlOutput",
    "midiPellionInput", "midiPellionOutput", "bpm", "currentRig", "timeSigNumerator", "timeSigDenominator",
};

/** Device values the host keeps as part of its project, though they are no parameters. */
inline const char* const hostState[] = {
    "channelA", "channelB", "distributeA", "distributeB", "inputMode", "outputMode", "channelInputNotes", "baseAccent",
};

inline const char* const writtenBy[] = {
    "rhythmStyleId", "rhythmFlavour", "rhythmWrittenByStyle", "rhythmWrittenByEngine",
    "melodicStyleId", "melodicFlavour", "melodicWrittenByStyle", "melodicWrittenByEngine",
    "chordStyleId", "chordFlavour", "chordWrittenByStyle", "chordWrittenByEngine",
};

inline const char* const seeds[] = { "trigSeed" };

template <size_t n>
bool contains (const char* const (&list)[n], const juce::Identifier& name)
{
    const auto* text = textbytes::of (name);
    return std::any_of (std::begin (list), std::end (list), [text] (const char* entry) { return textbytes::equal (text, entry); });
}
} // namespace ostrel::rootProperties
