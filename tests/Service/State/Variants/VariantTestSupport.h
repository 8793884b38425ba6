#pragma once

// A real processor, a variant manager over its engine and hooks that record what the manager
// asked of the engine.

#include "LogCapture.h"
#include "OstrelProcessor.h"
#include "Service/State/VariantManager.h"
#include "Utility/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace varianttest
{
using logcapture::captureLog;
using logcapture::logLines;

struct RecordingHooks : Service::VariantManager::EngineHooks
{
    std::vector<bool> publishes; // the deferred flag of each publication
    int dropped = 0;
    int routingRefreshes = 0;
    int keyboardClears = 0;
    int applyFlagRaises = 0;
    bool running = false;
    double msLeft = std::numeric_limits<double>::quiet_NaN();

    void publishSnapshot (bool deferred) override { publishes.push_back (deferred); }
    void dropPendingSnapshot() override { ++dropped; }
    bool transportRunning() override { return running; }
    double msLeftInPass() override { return msLeft; }
    void refreshRouting() override { ++routingRefreshes; }
    void clearVisualKeyboard() override { ++keyboardClears; }
    void variantApplyActive (bool on) override { applyFlagRaises += on ? 1 : 0; }
};

struct VariantTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;
    juce::ValueTree& state = engine.state;
    RecordingHooks hooks;
    Service::VariantManager variants { engine, hooks };
    Utility::LogSink previousSink = nullptr;

    void SetUp() override
    {
        // These tests drive their own manager with recording hooks; the engine's own manager
        // would otherwise answer the same PATTERN changes and switch the same state.
        engine.variants.reset();
        pump();
        // Start from a state that stores no variants yet (the engine's repair stores the live one).
        state.removeChild (state.getChildWithName ("variants"), nullptr);
        logLines().clear();
        previousSink = Utility::setLogSink (&captureLog);
        engine.undoManager.clearHistory();
    }

    void TearDown() override { Utility::setLogSink (previousSink); }

    /** Runs the messages posted so far (the asynchronous apply among them). */
    static void pump()
    {
        for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    /** A marker of the live pattern's contents: the rhythm part's name. */
    static juce::String tagOf (const juce::ValueTree& root)
    {
        return root.getChildWithName ("rhythm")["name"].toString();
    }

    void setLiveTag (const juce::String& tag)
    {
        state.getOrCreateChildWithName ("rhythm", nullptr).setProperty ("name", tag, nullptr);
    }

    juce::ValueTree liveVariants() const { return state.getChildWithName ("variants"); }

    /** A slot's pattern as every reader of a slot reads it (the playing slot may stand for the
        live parts, and is filled from them first). */
    juce::ValueTree stored (const juce::String& label) const
    {
        const int slot = ostrel::patternIndexForLabel (label);
        return slot < 0 ? liveVariants().getChildWithName ("variant:" + label)
                        : Service::VariantManager::storedSlot (liveVariants(), slot);
    }

    juce::String current() const { return liveVariants()["current"].toString(); }

    int livePatternValue() const
    {
        for (const auto& child : state)
            if (child.hasType ("PARAM") && child["id"].toString() == "PATTERN")
                return (int) child["value"];
        return -1;
    }

    /** Stores a pattern tagged `tag` into `label` without touching the live one. */
    void storeTagged (const juce::String& label, const juce::String& tag)
    {
        auto variantsTree = state.getOrCreateChildWithName ("variants", nullptr);
        auto slot = variantsTree.getOrCreateChildWithName ("variant:" + label, nullptr);
        slot.removeAllChildren (nullptr);
        juce::ValueTree rhythm ("rhythm");
        rhythm.setProperty ("name", tag, nullptr);
        slot.appendChild (rhythm, nullptr);
        juce::ValueTree melodic ("melodic");
        slot.appendChild (melodic, nullptr);
    }

    void switchTo (const juce::String& label, bool create)
    {
        auto text = label;
        variants.switchTo (text, create);
        pump();
    }

    bool logged (const std::string& line) const
    {
        for (const auto& l : logLines())
            if (l == line)
                return true;
        return false;
    }
};
} // namespace varianttest
