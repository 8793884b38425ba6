#pragma once

// A host for the repair pass that records every call, does the lane and melodic work in the
// simplest way that leaves a valid tree, and can be pointed at a live tree.

#include "LogCapture.h"
#include "support/InertProcessor.h"
#include "Service/State/ParameterRepair.h"
#include "Service/State/StateTree.h"
#include "Utility/Log.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace repairtest
{
using logcapture::captureLog;
using logcapture::LogCapture;
using logcapture::logLines;

struct FakeHost : Service::ParameterRepairHost
{
    // What the engine would answer.
    juce::ValueTree liveTree;
    int stepCount = 16;
    int target = 2;
    bool globalMacros = true;
    bool adopting = false;
    juce::String phraseManagerName;

    /** Steps each rebuilt deviation lane gets: enough for four passes of 16 steps. */
    int syncedLaneSteps = 64;

    // What the repair asked for.
    std::vector<std::string> calls;
    std::vector<std::pair<juce::String, std::uint64_t>> syncedLanes;
    std::vector<std::pair<int, bool>> emptied;
    std::vector<juce::String> trainedSides;
    std::optional<int> channelA, channelB;
    bool channelsSet = false;
    std::vector<int> queuedSlots;
    std::vector<juce::String> storedVariants;
    std::vector<juce::String> phraseNames;
    Service::MacroControllerWords macroWords {};
    int bulkDepth = 0, deepestBulk = 0;

    bool calledAny (std::initializer_list<const char*> names) const
    {
        for (const auto& call : calls)
            for (auto* name : names)
                if (call == name)
                    return true;
        return false;
    }

    bool isLiveState (const juce::ValueTree& tree) const override { return liveTree.isValid() && tree == liveTree; }
    int melodicStepCount() const override { return stepCount; }
    int patternTarget() const override { return target; }
    bool macrosAreGlobal() const override { return globalMacros; }
    bool adoptingBondState() const override { return adopting; }

    void writeDeviceSettings (juce::ValueTree&, bool) override { calls.push_back ("writeDeviceSettings"); }

    // Any seed that is never 0 and depends on the text serves the repair.
    std::uint64_t seedFromText (const juce::String& text) const override
    {
        return 1000u + (std::uint64_t) text.toLowerCase().hashCode64();
    }

    void syncLaneSteps (juce::ValueTree& tree, const juce::String& laneId, std::uint64_t seed) override
    {
        calls.push_back ("syncLaneSteps");
        syncedLanes.emplace_back (laneId, seed);

        const auto parentType = laneId.startsWithIgnoreCase ("automat") ? StateTree::ids::automations
                                                                       : StateTree::ids::melodic;
        auto parent = tree.getOrCreateChildWithName (parentType, nullptr);
        auto lane = parent.getOrCreateChildWithName ("deviation:" + laneId.toLowerCase(), nullptr);
        lane.removeAllChildren (nullptr);
        lane.setProperty (StateTree::ids::seed, (juce::int64) seed, nullptr);

        for (int i = 0; i < syncedLaneSteps; ++i)
        {
            juce::ValueTree step (StateTree::ids::step);
            step.setProperty (StateTree::ids::value, 50, nullptr);
            lane.appendChild (step, nullptr);
        }
    }

    void readGlobalMacros (juce::ValueTree&) override { calls.push_back ("readGlobalMacros"); }

    void emptyMelodicPattern (juce::ValueTree& tree, int steps, bool asTransaction) override
    {
        calls.push_back ("emptyMelodicPattern");
        emptied.emplace_back (steps, asTransaction);

        auto melodic = tree.getOrCreateChildWithName (StateTree::ids::melodic, nullptr);

        for (auto* sideName : { "pattern", "antiPattern" })
        {
            auto side = melodic.getOrCreateChildWithName (sideName, nullptr);
            side.removeAllChildren (nullptr);
            side.removeAllProperties (nullptr);
            side.setProperty ("init", "1", nullptr);

            for (int i = 0; i < steps; ++i)
                side.appendChild (juce::ValueTree (StateTree::ids::step), nullptr);
        }
    }

    void generateMelodicTrained (juce::ValueTree& tree, const juce::String& side) override
    {
        calls.push_back ("generateMelodicTrained");
        trainedSides.push_back (side);

        if (! modelAvailable)
            return;

        // As the generator does: both sides for the empty text, else the side named.
        for (auto* name : { "pattern", "antiPattern" })
        {
            if (side.isNotEmpty() && side != name)
                continue;

            auto written = tree.getOrCreateChildWithName (StateTree::ids::melodic, nullptr).getOrCreateChildWithName (name, nullptr);
            written.removeAllChildren (nullptr);
            written.removeAllProperties (nullptr);
            written.setProperty ("training", "A", nullptr);

            for (int i = 0; i < 16; ++i)
                written.appendChild (juce::ValueTree (StateTree::ids::step).setProperty ("key", i % 12, nullptr), nullptr);
        }
    }

    /** False: the model writes nothing, as without a model file. */
    bool modelAvailable = true;

    void setDeviceChannels (std::optional<int> a, std::optional<int> b) override
    {
        calls.push_back ("setDeviceChannels");
        channelsSet = true;
        channelA = a;
        channelB = b;
    }

    void beginBulkApply() override
    {
        calls.push_back ("beginBulkApply");
        deepestBulk = std::max (deepestBulk, ++bulkDepth);
    }

    void endBulkApply() override
    {
        calls.push_back ("endBulkApply");
        --bulkDepth;
    }

    void writeGlobalMacros (juce::ValueTree&) override { calls.push_back ("writeGlobalMacros"); }
    juce::String currentPhraseName() override { return phraseManagerName; }

    void setCurrentPhraseName (const juce::String& name) override
    {
        calls.push_back ("setCurrentPhraseName");
        phraseNames.push_back (name);
        phraseManagerName = name;
    }

    void refreshOpenEditor() override { calls.push_back ("refreshOpenEditor"); }

    void queueVariantSwitch (int slot) override
    {
        calls.push_back ("queueVariantSwitch");
        queuedSlots.push_back (slot);
    }

    void storeLiveVariant (const juce::String& label) override
    {
        calls.push_back ("storeLiveVariant");
        storedVariants.push_back (label);
    }

    void connectValues() override { calls.push_back ("connectValues"); }

    void updateRealtimeTables (const Service::MacroControllerWords& words) override
    {
        calls.push_back ("updateRealtimeTables");
        macroWords = words;
    }

    void updateCurrentPass() override { calls.push_back ("updateCurrentPass"); }
};

/** Calls that only the live state may cause: none of them may follow the repair of a detached tree. */
inline constexpr std::initializer_list<const char*> liveOnlyCalls {
    "setDeviceChannels", "beginBulkApply", "endBulkApply", "writeGlobalMacros", "setCurrentPhraseName",
    "refreshOpenEditor", "queueVariantSwitch", "storeLiveVariant", "connectValues", "updateRealtimeTables",
    "updateCurrentPass", "generateMelodicTrained"
};

//==============================================================================
inline juce::ValueTree param (const juce::String& id, const juce::var& value)
{
    juce::ValueTree node (StateTree::ids::param);
    node.setProperty (StateTree::ids::id, id, nullptr);

    if (! value.isVoid())
        node.setProperty (StateTree::ids::value, value, nullptr);

    return node;
}

inline int countParams (const juce::ValueTree& root, const juce::String& id)
{
    int n = 0;

    for (const auto& child : root)
        if (child.hasType (StateTree::ids::param) && child[StateTree::ids::id].toString() == id)
            ++n;

    return n;
}

inline juce::var valueOf (const juce::ValueTree& root, const juce::String& id)
{
    return StateTree::findParam (root, id)[StateTree::ids::value];
}

/** A melodic side of n steps; "init" set when given. */
inline juce::ValueTree side (const char* type, int steps, const juce::var& init = {})
{
    juce::ValueTree s (type);

    if (! init.isVoid())
        s.setProperty ("init", init, nullptr);

    for (int i = 0; i < steps; ++i)
        s.appendChild (juce::ValueTree (StateTree::ids::step).setProperty ("key", i % 12, nullptr), nullptr);

    return s;
}

inline juce::String xmlOf (const juce::ValueTree& tree)
{
    return tree.toXmlString();
}

using DummyProcessor = ostrel::tests::InertProcessor;

/** A processor with the engine's 900 host parameters in a value-tree state of type "Ostrel". */
struct LiveParameters
{
    LiveParameters()
        : apvts (processor, nullptr, "Ostrel", ostrel::createParameterLayout (ostrel::makeParameterDefs(), index))
    {
    }

    /** The parameter's value in its own units. */
    float valueOf (const juce::String& id)
    {
        auto* p = apvts.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    DummyProcessor processor;
    ostrel::ParameterIndex index;
    juce::AudioProcessorValueTreeState apvts;
};
} // namespace repairtest
