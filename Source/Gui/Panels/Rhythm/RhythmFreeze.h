#pragma once

// "Freeze melodic here" and "Freeze chord here" of the rhythm voice menu: the melodic or chord
// part rendered offline and written as the steps of one rhythm voice, as one undo step, reported
// as a toast with the adjustments in the history. Nothing here is a component, so it runs
// without a window.
//
// Threads: message thread only.

#include "Ostrel.h"
#include "Service/Export/MidiClip.h"

#include <vector>

namespace Gui
{
/** What a freeze posts as its toast: kind 1 clean, 2 with adjustments, 3 failed. */
struct FreezeOutcome
{
    int kind = 0;
    juce::String title;
    juce::String text;
};

/** The outcome of a freeze that wrote its line, with the number of adjustment notes. */
FreezeOutcome describeFreeze (const juce::String& source, const juce::String& voiceName, int notes);

/** The voice's label, or "L" and its number from 1 when it has none. */
juce::String rhythmVoiceDisplayName (OstrelEngine& engine, int voice);

/** Renders the melodic part (side 0 device A, 1 device B, 2 A then B) into rhythm voice 0..20 as
    the step "melodic-freeze-to-voice"; posts the outcome as a toast and returns it. */
FreezeOutcome freezeMelodicIntoVoice (OstrelEngine& engine, int voice, int side);

/** Renders the chord part into rhythm voice 0..20 as the step "chord-freeze-to-voice"; posts the
    outcome as a toast and returns it. A refusal writes nothing and opens no undo step. */
FreezeOutcome freezeChordIntoVoice (OstrelEngine& engine, int voice);

/** Quarter notes of one rhythm step for a rhythm speed index 0..6 (others: one sixteenth). */
double rhythmStepQuarters (int speedIndex) noexcept;
/** Quarter notes of one chord step for a chord speed index 0..9 (others: four). */
double chordStepQuarters (int speedIndex) noexcept;

/** The chord clip as a frozen line of rhythm steps rq quarter notes long: the notes starting
    together at a step become the step's note and chord. The line's length is the clip's, at most
    128 steps; a clip shorter than 128 steps adds a note about its loop. */
std::vector<OstrelEngine::FrozenStep> chordLineFromClip (const Service::MidiClip& clip, double rq,
                                                         juce::StringArray& notes);

/** Puts the lines into the label of the newest undo step; nothing when that step holds no action
    or its name is not an encoded label. */
void attachHistoryNotes (OstrelEngine::GestureUndoManager& undo, const juce::StringArray& lines);
} // namespace Gui
