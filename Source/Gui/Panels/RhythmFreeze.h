#pragma once

// "Freeze melodic here" of the rhythm voice menu: the melodic part rendered offline and written
// as the steps of one rhythm voice, as one undo step, reported as a toast with the adjustments
// in the history. The menu's action calls freezeMelodicIntoVoice; nothing here is a component,
// so it runs without a window.
//
// Threads: message thread only.

#include <juce_core/juce_core.h>

class OstrelEngine;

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
} // namespace Gui
