#pragma once

// Writing what a trained model drew into the state: a melodic side from melodic model records,
// and the marks a trained rhythm part carries. The driver holds the pattern lock and opens the
// named transaction around these. Message thread.

#include "Service/Generation/CharacterModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace Service
{
/** Who wrote a trained part: the user's name and e-mail address, stamped only when known. */
struct AuthorStamp
{
    bool available = false;
    juce::String user, email;
};

/** The author stamp from the global settings; not available without a settings file. */
AuthorStamp authorStampFrom (juce::PropertySet* settings);

/** The time stamp a generated part carries: local time in ISO 8601 with milliseconds. */
juce::String generatedStamp();

/** Empties a melodic side for a new generation through the undo manager: every child and every
    property goes, a non-empty "aiNotes" is put back. Returns, for each old "step" child in
    order, its properties other than the generation-owned "key", "octave", "mute", "accent",
    "slide" and "micro", to be carried over to the new step of the same index. */
std::vector<juce::NamedValueSet> clearSideForGeneration (juce::ValueTree side, juce::UndoManager* undo);

/** Rewrites one melodic side ("pattern" or "antiPattern" tree) from model records: every other
    property of the side goes, "aiNotes" stays when it is not empty, the side is stamped with the
    model, temperature, seed, time and author, and each new step keeps the properties of the old
    step at its index except the generation-owned "key", "octave", "mute", "accent", "slide" and
    "micro". */
void writeTrainedMelodicSide (juce::ValueTree side, const std::vector<MelodicModelStep>& records, const juce::String& modelName,
                              float temperature, std::int64_t seed, const AuthorStamp& author, juce::UndoManager* undo);

/** The rhythm tree's marks of a trained generation: "training", "temperature", "generated" and
    "source". */
void markTrainedRhythm (juce::ValueTree rhythm, const juce::String& style, float temperature, juce::UndoManager* undo);

/** The temperature as the marks store it: two decimals. */
juce::String temperatureText (float temperature);
} // namespace Service
