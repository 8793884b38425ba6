#pragma once

// A small engine for the clipboard service: a real state tree and undo manager, hooks that do
// the engine's part in the simplest faithful way and record what was asked, and builders of
// live states and clipboard documents.

#include "LogCapture.h"
#include "Service/State/CopyPaste.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Utility/Log.h"
#include "Utility/UndoTransactions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace pastetest
{
using logcapture::captureLog;
using logcapture::logLines;

//==============================================================================
/** Tree builders. */
inline juce::ValueTree param (const juce::String& id, const juce::var& value)
{
    juce::ValueTree node ("PARAM");
    node.setProperty ("id", id, nullptr);
    if (! value.isVoid())
        node.setProperty ("value", value, nullptr);
    return node;
}

/** A tree of this type with `count` "step" children; `fill` may set each step's properties. */
inline juce::ValueTree withSteps (const juce::String& type, int count,
                                  const std::function<void (juce::ValueTree&, int)>& fill = {})
{
    juce::ValueTree tree { juce::Identifier (type) };
    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree step ("step");
        if (fill)
            fill (step, i);
        tree.appendChild (step, nullptr);
    }
    return tree;
}

/** A rhythm voice with a pattern of `steps` steps (trig on every fourth, "s" = the step number)
    and its four lanes of 64 steps. */
inline juce::ValueTree voice (int index, int steps)
{
    juce::ValueTree v ("voice");
    v.setProperty ("index", index, nullptr);
    v.appendChild (withSteps ("pattern", steps, [] (juce::ValueTree& s, int i)
    {
        s.setProperty ("trig", i % 4 == 0 ? 1 : 0, nullptr);
        s.setProperty ("s", i, nullptr);
    }), nullptr);

    for (auto* lane : { "trigger", "accent", "ratchet", "humanize" })
        v.appendChild (withSteps (juce::String ("deviation:") + lane, 64, [] (juce::ValueTree& s, int i)
        {
            s.setProperty ("value", 1 + i, nullptr);
        }), nullptr);

    return v;
}

inline juce::ValueTree rhythm (int steps, const juce::String& name)
{
    juce::ValueTree r ("rhythm");
    r.setProperty ("steps", steps, nullptr);
    r.setProperty ("name", name, nullptr);
    for (int i = 0; i < 21; ++i)
        r.appendChild (voice (i, steps), nullptr);
    return r;
}

/** A live state: parameters, the three parts, automations, variants, a ledger and the
    instance's own "unifiedLocal". `tag` names the rhythm part so that states can be told apart. */
inline juce::ValueTree makeLiveState (const juce::String& tag = "live", int rhythmSteps = 16)
{
    juce::ValueTree root ("Ostrel");
    root.setProperty ("schemaVersion", 19, nullptr);
    root.setProperty ("presetName", "Live Preset", nullptr);
    root.setProperty ("virgin", 1, nullptr);

    root.appendChild (param ("PATTERN", 0), nullptr);
    for (int n = 1; n <= 16; ++n)
    {
        auto macro = param ("MACRO:" + juce::String (n), 0.1 * n / 2);
        macro.setProperty ("min", -1.0, nullptr);
        macro.setProperty ("max", 1.0, nullptr);
        macro.setProperty ("target", n <= 8 ? "PATTERN:THRESHOLD" : "", nullptr);
        macro.setProperty ("label", n <= 8 ? "Phrase Threshold" : "", nullptr);
        root.appendChild (macro, nullptr);
    }

    // Every pass-lane parameter a test pastes into, away from its default.
    const auto addLaneParams = [&root] (const juce::String& prefix, bool baseline)
    {
        for (auto* suffix : { ":ITERATIONS", ":REPEATS", ":IMPACT", ":THRESHOLD", ":PULSES", ":ROTATION" })
            root.appendChild (param (prefix + suffix, 2), nullptr);
        if (baseline)
            root.appendChild (param (prefix + ":BASELINE", 7.0), nullptr);
    };
    for (auto* lane : { "TRIGGER", "ACCENT", "RATCHET", "HUMANIZE" })
        addLaneParams (juce::String ("RHYTHM:L3:") + lane, false);
    addLaneParams ("AUTOMAT5", true);
    addLaneParams ("ACCENT", false);
    addLaneParams ("SLIDE", false);
    addLaneParams ("CHORD:RETRIG", false);

    root.appendChild (rhythm (rhythmSteps, tag), nullptr);

    juce::ValueTree melodic ("melodic");
    melodic.appendChild (withSteps ("pattern", 16), nullptr);
    auto accentLane = withSteps ("deviation:accent", 64, [] (juce::ValueTree& s, int) { s.setProperty ("value", 50, nullptr); });
    accentLane.setProperty ("seed", 99, nullptr);
    accentLane.setProperty ("order", 3, nullptr);
    accentLane.setProperty ("hidden", 0, nullptr);
    accentLane.setProperty ("iteration", 2, nullptr);
    accentLane.setProperty ("liveOnly", "x", nullptr);
    melodic.appendChild (accentLane, nullptr);
    root.appendChild (melodic, nullptr);

    juce::ValueTree chord ("chord");
    chord.appendChild (withSteps ("pattern", 16), nullptr);
    chord.appendChild (withSteps ("deviation:retrig", 32), nullptr);
    root.appendChild (chord, nullptr);

    juce::ValueTree automations ("automations");
    auto lane5 = withSteps ("automation:automat5", 16);
    lane5.setProperty ("sequencer", 0, nullptr);
    lane5.setProperty ("name", "Live Lane", nullptr);
    automations.appendChild (lane5, nullptr);
    automations.appendChild (withSteps ("deviation:automat5", 64), nullptr);
    root.appendChild (automations, nullptr);

    juce::ValueTree variants ("variants");
    variants.setProperty ("current", "A01", nullptr);
    root.appendChild (variants, nullptr);

    root.appendChild (juce::ValueTree ("ledger").setProperty ("hand", 3, nullptr), nullptr);
    root.appendChild (juce::ValueTree ("unifiedLocal").setProperty ("demoSound", 1, nullptr), nullptr);
    return root;
}

/** The text a copy would put on the clipboard for this state. */
inline juce::String documentOf (const juce::ValueTree& state)
{
    return state.createXml()->toString();
}

inline juce::String xmlOf (const juce::ValueTree& tree)
{
    return tree.isValid() ? tree.toXmlString() : juce::String ("<invalid/>");
}

/** The same tree up to the order of properties, which an undo may change. */
inline ::testing::AssertionResult sameTree (const juce::ValueTree& actual, const juce::ValueTree& expected)
{
    if (actual.isEquivalentTo (expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got\n" << xmlOf (actual).toStdString() << "\nexpected\n" << xmlOf (expected).toStdString();
}

inline juce::ValueTree findParam (const juce::ValueTree& root, const juce::String& id)
{
    return StateTree::findParam (root, id);
}

inline int countSteps (const juce::ValueTree& tree)
{
    int n = 0;
    for (const auto& child : tree)
        n += child.hasType ("step") ? 1 : 0;
    return n;
}

//==============================================================================
/** The engine's side, done plainly over a real tree and undo manager. */
struct FixtureHooks : Service::CopyPasteManager::EngineHooks
{
    juce::ValueTree state = makeLiveState();
    // Before the undo manager: its steps hand what they let go of to the worker.
    ostrel::BackgroundWorker worker;
    ostrel::GestureUndoManager undo;
    juce::CriticalSection edit, staging;

    // What was asked.
    std::vector<std::pair<juce::String, juce::String>> transactions;
    std::vector<std::string> calls;
    std::vector<Service::RepairFlags> repairFlags;
    int repairsOfLiveTree = 0;
    int compactions = 0;
    std::vector<std::pair<juce::String, float>> parameterWrites;
    juce::StringArray appliedLabels;
    std::vector<std::pair<juce::String, juce::String>> sourcesDuringApply;
    juce::StringArray playingApplied;
    int slotRefreshes = 0;
    juce::StringArray changeKinds;
    juce::StringArray presetEdits;
    int wholeTreeReloads = 0;
    std::vector<juce::ValueTree> phraseSources;
    bool editLockHeldAtTransaction = false;
    bool stateLockHeldAtTransaction = false;

    Stores storesNow;
    juce::String editSource, editLabel;
    juce::PropertySet settings;
    bool settingsOpen = true;

    FixtureHooks() { undo.releaseWorker = &worker; }

    juce::ValueTree liveState() override { return state; }
    juce::ValueTree copyLiveState() override { return state.createCopy(); }
    juce::UndoManager& undoManager() override { return undo; }

    /** True when this thread holds the lock: another thread cannot take it then. */
    static bool heldHere (juce::CriticalSection& lock)
    {
        bool free = false;
        std::thread probe ([&] { free = lock.tryEnter(); if (free) lock.exit(); });
        probe.join();
        return ! free;
    }

    void beginTransaction (const juce::String& name, const juce::String& description) override
    {
        editLockHeldAtTransaction = heldHere (edit);
        stateLockHeldAtTransaction = heldHere (staging);

        transactions.emplace_back (name, description);
        undo.beginNewTransaction (name);
    }

    juce::CriticalSection& editLock() override { return edit; }
    juce::CriticalSection& stateLock() override { return staging; }

    void repairState (juce::ValueTree& tree, const Service::RepairFlags& flags) override
    {
        repairFlags.push_back (flags);
        repairsOfLiveTree += tree == state ? 1 : 0;
    }

    void compactAutomationLanes (juce::ValueTree&) override { ++compactions; }

    Stores stores() override { return storesNow; }
    void setStores (const Stores& s) override { storesNow = s; }

    void runAsEditSource (const juce::String& source, const juce::String& label, const std::function<void()>& body) override
    {
        const bool outer = editSource.isEmpty();
        if (outer)
        {
            editSource = source;
            editLabel = label;
        }
        body();
        if (outer)
        {
            editSource = {};
            editLabel = {};
        }
    }

    void markWholeTree (bool closing) override
    {
        auto performed = std::make_shared<bool> (false);
        undo.perform (new ostrel::CallbackAction (
            [this, closing, performed]
            {
                if (closing && *performed)
                    ++wholeTreeReloads;
                *performed = true;
            },
            [this, closing]
            {
                if (! closing)
                    ++wholeTreeReloads;
            }));
    }

    void applyWholeState (juce::ValueTree& tree, const juce::String& label) override
    {
        appliedLabels.add (label);
        sourcesDuringApply.emplace_back (editSource, editLabel);

        auto copy = tree.createCopy();
        copy.removeChild (copy.getChildWithName ("unifiedLocal"), nullptr);
        if (const auto local = state.getChildWithName ("unifiedLocal"); local.isValid())
            copy.appendChild (local.createCopy(), nullptr);

        state.copyPropertiesAndChildrenFrom (copy, &undo);
    }

    juce::ValueTree ensureRhythmVoices() override
    {
        calls.push_back ("ensureRhythmVoices");
        return state.getChildWithName ("rhythm");
    }

    void setParameterValue (const juce::String& id, float value) override
    {
        parameterWrites.emplace_back (id, value);
        auto node = findParam (state, id);
        if (node.isValid())
            node.setProperty ("value", (double) value, &undo);
    }

    juce::PropertySet* userSettings() override { return settingsOpen ? &settings : nullptr; }

    void applyPlayingVariant (const juce::String& label) override
    {
        playingApplied.add (label);

        const auto stored = state.getChildWithName ("variants").getChildWithName ("variant:" + label);
        for (int i = state.getNumChildren(); --i >= 0;)
        {
            const auto child = state.getChild (i);
            if (! child.hasType ("variants") && ! child.hasType ("ledger") && ! child.hasType ("sounds")
                && ! child.hasType ("unifiedLocal"))
                state.removeChild (i, &undo);
        }
        for (const auto& child : stored)
            state.appendChild (child.createCopy(), &undo);
    }

    void refreshVariantSlots() override { ++slotRefreshes; }
    void connectValues() override { calls.push_back ("connectValues"); }
    void connectRhythm() override { calls.push_back ("connectRhythm"); }
    void connectChord() override { calls.push_back ("connectChord"); }
    void applyMelodicPhrase (const juce::ValueTree& source, int toSide, const juce::String& name) override
    {
        calls.push_back ("applyMelodicPhrase " + std::to_string (toSide) + " " + name.toStdString());
        phraseSources.push_back (source.createCopy());

        auto melodic = state.getChildWithName ("melodic");
        const juce::Identifier type (toSide == 1 ? "antiPattern" : "pattern");
        auto side = melodic.getChildWithName (type);
        if (! side.isValid())
        {
            side = juce::ValueTree (type);
            melodic.appendChild (side, &undo);
        }
        side.copyPropertiesAndChildrenFrom (source, &undo);
    }
    void refreshRouting() override { calls.push_back ("refreshRouting"); }
    void announceChange (const juce::String& kind) override { changeKinds.add (kind); }
    void notifyPresetEdited (const juce::String& name) override { presetEdits.add (name); }
};

//==============================================================================
struct PasteTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    FixtureHooks hooks;
    Service::MemoryClipboard clipboard;
    Service::CopyPasteManager manager { hooks, clipboard };
    Utility::LogSink previousSink = nullptr;

    void SetUp() override
    {
        logLines().clear();
        previousSink = Utility::setLogSink (&captureLog);
    }

    void TearDown() override { Utility::setLogSink (previousSink); }

    /** Runs posted messages until done() or the time is up; false on time-out. */
    static bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
        return true;
    }

    /** Runs posted messages for a while. */
    static void pumpFor (int ms)
    {
        pumpUntil ([] { return false; }, ms);
    }

    /** Puts a state on the clipboard and parses it as the menus would. */
    juce::ValueTree onClipboard (const juce::ValueTree& state)
    {
        clipboard.text = documentOf (state);
        return manager.clipboardState();
    }

    bool nothingHappened (const juce::String& xmlBefore) const
    {
        return xmlOf (hooks.state) == xmlBefore && hooks.transactions.empty() && ! hooks.undo.canUndo();
    }
};
} // namespace pastetest
