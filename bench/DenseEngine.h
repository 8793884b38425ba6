#pragma once

// The benchmarks' one instance holding the densest state a user can make, loaded once through
// setStateInformation as a host restores a project, and the message pump they share.

#include "OstrelProcessor.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateBindings.h"
#include "DenseState.h"
#include "SavedStates.h"

#include <benchmark/benchmark.h>

namespace densebench
{
using savedstates::blockOf;
using savedstates::pumpMessages;
using savedstates::savedTree;

inline constexpr double rate = 48000.0;
inline constexpr int patternSteps = 128;
inline constexpr int densePasses = 16;

//==============================================================================
// The dense state

inline void makeDense (juce::ValueTree& root)
{
    densestate::makeDense (root, patternSteps, densePasses);
}

/** The number of lane steps that the loaded dense state holds, to check that the load fitted
    every lane. */
inline int laneSteps (const juce::ValueTree& state)
{
    int count = 0;
    for (const auto& part : { state.getChildWithName ("melodic"), state.getChildWithName ("automations") })
        for (const auto& lane : part)
            if (lane.getType().toString().startsWith ("deviation:"))
                count += lane.getNumChildren();

    for (const auto& voice : state.getChildWithName ("rhythm"))
        for (const auto& lane : voice)
            if (lane.getType().toString().startsWith ("deviation:"))
                count += lane.getNumChildren();
    return count;
}

inline constexpr int expectedLaneSteps = (RhythmTree::voiceCount * 4 + ostrel::numPassLanes) * patternSteps * densePasses;

/** Adds to the dense state a chord part whose every step strikes a new eight-note chord, and 32
    automation lanes of every message kind, following the melodic part, rhythm voices and the
    chord part, each with a value at every step; all three parts step in 32nd notes. */
inline void addAllParts (juce::ValueTree& root)
{
    root.removeChild (root.getChildWithName ("chord"), nullptr);
    juce::ValueTree chord ("chord");
    juce::ValueTree pattern ("pattern");
    pattern.setProperty ("steps", patternSteps, nullptr);
    for (int s = 0; s < patternSteps; ++s)
    {
        juce::ValueTree step ("step");
        step.setProperty ("key", s % 12, nullptr);
        step.setProperty ("octave", 2 + s % 3, nullptr);
        step.setProperty ("intervals", "2,4,5,7,9,11,14", nullptr);
        step.setProperty ("couple", 1 + s % 2, nullptr);
        pattern.appendChild (step, nullptr);
    }
    chord.appendChild (pattern, nullptr);
    root.appendChild (chord, nullptr);
    densestate::setParam (root, "CHORD:SPEED", 8);
    densestate::setParam (root, "CHORD:CHANNEL", 3);

    auto automations = root.getChildWithName ("automations");
    constexpr int kinds[] { 1, 2, 3, 6, 5, 4 };
    for (int lane = 0; lane < ostrel::numAutomationLanes; ++lane)
    {
        juce::ValueTree tree ("automation:" + juce::String (ostrel::passLaneNames[(size_t) (ostrel::numMelodicPassLanes + lane)]));
        const int kind = kinds[lane % 6];
        tree.setProperty ("type", kind, nullptr);
        tree.setProperty ("number", kind == 1 ? lane : 300 + lane, nullptr);
        tree.setProperty ("channel", 1 + lane % 16, nullptr);
        tree.setProperty ("min", 0, nullptr);
        tree.setProperty ("max", kind == 1 || kind == 4 || kind == 5 ? 127 : 16383, nullptr);
        tree.setProperty ("rangeMin", 0, nullptr);
        tree.setProperty ("rangeMax", 100, nullptr);
        tree.setProperty ("sequencer", lane < 16 ? 0 : lane < 24 ? 16 + (lane - 16) : 32, nullptr);
        for (int s = 0; s < patternSteps; ++s)
            tree.appendChild (juce::ValueTree ("step").setProperty ("value", (s * 37 + lane * 11) % 101, nullptr)
                                                       .setProperty ("gate", 1, nullptr),
                              nullptr);
        automations.appendChild (tree, nullptr);
    }
}

/** One instance holding the dense state, built on first use and kept for the whole run. */
struct DenseEngine
{
    explicit DenseEngine (bool allParts = false)
    {
        auto tree = savedTree (processor);
        makeDense (tree);
        if (allParts)
            addAllParts (tree);
        block = blockOf (tree);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        pumpMessages();

        // The state block as the instance writes it back, fitted lanes included.
        lanesFitted = laneSteps (engine.state);
        processor.getStateInformation (block);
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
            lanesSaved = laneSteps (juce::ValueTree::fromXml (*xml));
    }

    bool usable (benchmark::State& state) const
    {
        if (lanesFitted == expectedLaneSteps && lanesSaved == expectedLaneSteps)
            return true;
        state.SkipWithError (("the dense state holds " + std::to_string (lanesFitted) + " lane steps and saves "
                              + std::to_string (lanesSaved) + ", not " + std::to_string (expectedLaneSteps)).c_str());
        return false;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;
    juce::MemoryBlock block;
    int lanesFitted = 0, lanesSaved = 0;
};

inline DenseEngine& dense()
{
    static DenseEngine engine;
    return engine;
}

inline DenseEngine& denseAllParts()
{
    static DenseEngine engine (true);
    return engine;
}
} // namespace densebench
