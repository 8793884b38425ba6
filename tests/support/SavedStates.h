#pragma once

// What the whole-engine tests and the benchmarks share around a processor's state: the message
// pump that lets an engine finish what a restore posted, the state a processor saves as a tree,
// a tree as the block a host hands to setStateInformation, and a restore as a host makes it.

#include "OstrelProcessor.h"

namespace juce
{
// JUCE's dispatcher of one pending message; it keeps the declaration to itself.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace savedstates
{
/** Runs every message posted so far (the engine's deferred rebinds and routing refreshes). */
inline void pumpMessages()
{
    for (int i = 0; i < 100000 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
}

inline juce::ValueTree savedTree (OstrelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

inline juce::MemoryBlock blockOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

/** Restores a whole state as a host does, then lets the engine finish what it posted. */
inline bool restore (OstrelProcessor& processor, const juce::ValueTree& tree)
{
    const auto block = savedstates::blockOf (tree);
    const bool loaded = processor.loadStateChecked (block.getData(), (int) block.getSize());
    pumpMessages();
    return loaded;
}
} // namespace savedstates
