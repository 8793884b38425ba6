#pragma once

// The processor as each kind of host builds it.

#include "OstrelProcessor.h"

#include <memory>

namespace processorkinds
{
/** Builds the processor as our standalone app does: the host that gets a stereo output alone. */
inline std::unique_ptr<OstrelProcessor> makeStandaloneProcessor()
{
    const auto previous = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<OstrelProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous;
    return processor;
}

/** Builds the processor as a host that gets stereo input and output buses does. */
inline std::unique_ptr<OstrelProcessor> makeAudioHostProcessor()
{
    return std::make_unique<OstrelProcessor> (OstrelProcessor::busesFor (juce::AudioProcessor::wrapperType_Undefined,
                                                                         juce::PluginHostType::BitwigStudio));
}
} // namespace processorkinds
