#pragma once

// Names of state properties and trees that several parts of the engine read and write. One
// definition each, so that every reader spells them the same way.

#include <juce_data_structures/juce_data_structures.h>

namespace ostrel::stateIds
{
inline const juce::Identifier rhythmStyleIdProperty { "rhythmStyleId" };
inline const juce::Identifier rhythmFlavourProperty { "rhythmFlavour" };
inline const juce::Identifier melodicStyleIdProperty { "melodicStyleId" };
inline const juce::Identifier melodicFlavourProperty { "melodicFlavour" };
inline const juce::Identifier sourceProperty { "source" };
inline const juce::Identifier hiddenId { "hidden" };
inline const juce::Identifier melodicId { "melodic" };
} // namespace ostrel::stateIds
