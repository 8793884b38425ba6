#pragma once

// A live state with an undo manager, an edit lock and hooks that record what the editing asked
// the engine to do, plus small builders of sides, steps and lanes.

#include "LogCapture.h"
#include "Service/State/MelodicEditing.h"
#include "Utility/Log.h"
#include "Utility/TransactionLabels.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace melodictest
{
using logcapture::captureLog;
using logcapture::LogCapture;
using logcapture::logLines;

/** A step with a key (void: no "key") and a mute flag. */
struct StepSpec
{
    juce::var key;
    int mute = 0;
};

inline juce::ValueTree makeStep (const juce::var& key, int mute = 0)
{
    juce::ValueTree step ("step");
    if (! key.isVoid())
        step.setProperty ("key", key, nullptr);
    step.setProperty ("mute", mute, nullptr);
    return step;
}

/** A side ("pattern" or "antiPattern") whose step i has key i % 12 and no mute. */
inline juce::ValueTree makeSide (const char* type, int steps)
{
    juce::ValueTree side (type);
    for (int i = 0; i < steps; ++i)
        side.appendChild (makeStep (i % 12), nullptr);
    return side;
}

inline juce::ValueTree melodicOf (juce::ValueTree& state)
{
    return state.getOrCreateChildWithName ("melodic", nullptr);
}

/** A "PARAM" node of the root. */
inline void addParam (juce::ValueTree& state, const char* id, const juce::var& value)
{
    juce::ValueTree node ("PARAM");
    node.setProperty ("id", id, nullptr);
    node.setProperty ("value", value, nullptr);
    state.appendChild (node, nullptr);
}

/** A lane tree of `type` with `steps` steps whose value is 50 + i. */
inline juce::ValueTree makeLane (const juce::String& type, int steps, juce::int64 seed)
{
    juce::ValueTree lane { juce::Identifier (type) };
    if (seed != 0)
        lane.setProperty ("seed", seed, nullptr);
    for (int i = 0; i < steps; ++i)
    {
        juce::ValueTree step ("step");
        step.setProperty ("value", 50 + i % 50, nullptr);
        lane.appendChild (step, nullptr);
    }
    return lane;
}

inline std::vector<int> intsOf (const juce::ValueTree& tree, const juce::Identifier& property)
{
    std::vector<int> values;
    for (const auto& child : tree)
        values.push_back (static_cast<int> (child.getProperty (property, -999)));
    return values;
}

/** The name and detail of the transaction that undo would take back next. */
inline ostrel::TransactionLabel newestTransaction (const ostrel::GestureUndoManager& undo)
{
    return ostrel::decodeTransactionName (undo.getUndoDescription());
}

struct EditingTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::ValueTree state { "Ostrel" };
    ostrel::GestureUndoManager undo;
    juce::CriticalSection lock;
    std::vector<std::string> calls;
    LogCapture logs;
    std::unique_ptr<Service::MelodicEditing> editing;

    void SetUp() override
    {
        Service::MelodicEditing::Hooks hooks;
        hooks.connectValues = [this] { calls.push_back ("connectValues"); };
        hooks.reflectPatternSetup = [this] { calls.push_back ("reflectPatternSetup"); };
        hooks.markSnapshotDirty = [this] { calls.push_back ("markSnapshotDirty"); };
        hooks.storeMelodicStepCount = [this] (int count) { calls.push_back ("store " + std::to_string (count)); };
        hooks.clearCurrentNames = [this] { calls.push_back ("clearCurrentNames"); };
        hooks.announceChange = [this] (const juce::String& kind) { calls.push_back ("announce " + kind.toStdString()); };
        hooks.setCurrentPhraseName = [this] (const juce::String& name) { calls.push_back ("phrase " + name.toStdString()); };
        hooks.phraseLoaded = [this] { calls.push_back ("phraseLoaded"); };
        editing = std::make_unique<Service::MelodicEditing> (state, undo, lock, std::move (hooks));
    }

    /** A transaction of the user's that an edit must not join. */
    void userEdit()
    {
        undo.beginNamedTransaction ("user-edit", {});
        state.setProperty ("userTouched", 1, &undo);
    }

    juce::String xml() const { return state.toXmlString(); }
    int undoSteps() const { return undo.getUndoDescriptions().size(); }
    juce::ValueTree sideA() const { return ostrel::melodicPatternTree (state, false); }
    juce::ValueTree sideB() const { return ostrel::melodicPatternTree (state, true); }
};
} // namespace melodictest
