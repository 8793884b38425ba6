#pragma once

// The benchmarks' one instance holding the densest state a user can make, loaded once through
// setStateInformation as a host restores a project, and the message pump they share.

#include "OstrelProcessor.h"
#include "Service/State/RhythmTree.h"
#include "Service/Bindings/StateBindings.h"
#include "DenseState.h"
#include "SavedStates.h"

#include <benchmark/benchmark.h>

#include <initializer_list>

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

/** The dense state with a dense chord part and automation at every step. */
inline void addAllParts (juce::ValueTree& root)
{
    densestate::addAllParts (root, patternSteps);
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

        // The load clears the undo history shortly after; were that to fall inside a benchmark,
        // its undo would find nothing and every later iteration would time a command that
        // changes nothing.
        const auto giveUp = juce::Time::getMillisecondCounter() + 5000;
        while (engine.delayedClearUndoHistory.isPending() && juce::Time::getMillisecondCounter() < giveUp)
        {
            juce::Thread::sleep (5);
            pumpMessages();
        }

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

/** The dense instance settled for an editor at 1140 x 520: no first-open filling waits, and the
    named views are shown. */
inline OstrelEngine& denseSettled (benchmark::State& state, std::initializer_list<const char*> shownViews)
{
    auto& instance = dense();
    if (! instance.usable (state))
        return instance.engine;
    auto& engine = instance.engine;
    engine.state.removeProperty ("virgin", nullptr);
    for (const auto* flag : shownViews)
        engine.state.setProperty (flag, 1, nullptr);
    engine.state.setProperty ("windowWidth", 1140, nullptr);
    engine.state.setProperty ("windowHeight", 520, nullptr);
    return engine;
}
} // namespace densebench
