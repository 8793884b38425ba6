#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{
/** Number of variant slots: eight banks "A" to "H" of sixteen. */
inline constexpr int variantSlotCount = 128;
inline constexpr int variantSlotsPerBank = 16;

/** The label of a variant slot: "A01" for slot 0 up to "H16" for slot 127; an empty text for
    any other slot (negative ones included). Any thread. */
juce::String patternLabel (int slot);

/** The slot named by a label ("A01" .. "H16"), or by the single letter "A" .. "L" of older
    states (slots 0 .. 11); -1 for anything else. Blanks around the text and lower case are
    accepted. Any thread. */
int patternIndexForLabel (const juce::String& label);

/** The children of "variants" that store a slot's pattern are named this and the slot's label. */
inline const juce::String storedVariantPrefix { "variant:" };
} // namespace ostrel
