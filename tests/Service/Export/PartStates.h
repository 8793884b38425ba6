#pragma once

// A processor's state with one part replaced, restored as a host restores a project.

#include "OstrelProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace partstates
{
/** Replaces the state's child of the part's type with partXml and sets the root properties. */
inline void loadPart (OstrelProcessor& processor, const juce::String& partXml,
                      const std::map<juce::String, juce::var>& rootProperties = {})
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    auto tree = juce::ValueTree::fromXml (*xml);
    const auto part = juce::ValueTree::fromXml (partXml);
    ASSERT_TRUE (part.isValid()) << partXml;
    tree.removeChild (tree.getChildWithName (part.getType()), nullptr);
    tree.appendChild (part, nullptr);
    for (const auto& [name, value] : rootProperties)
        tree.setProperty (juce::Identifier (name), value, nullptr);
    juce::MemoryBlock loaded;
    juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), loaded);
    processor.setStateInformation (loaded.getData(), (int) loaded.getSize());
}
} // namespace partstates
