#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace Utility
{
/** The MIDI note a rhythm voice plays for its instrument code when nothing else sets its note:
    the code's own note (exact, case-sensitive match), 38 for any other non-empty code, -1 for
    the empty code. Pure; any thread. */
int instrumentIndex (const juce::String& code) noexcept;

/** The note of each of the 21 rhythm voices' default instrument codes (-1 for the spare voices
    without a code), for building voices. */
std::array<int, 21> defaultVoiceNotes();
} // namespace Utility
