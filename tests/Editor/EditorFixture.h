#pragma once

// What the editor tests share: a GUI runtime, an instance whose clipboard is in memory, the real
// editor built on it, and readers of the undo history's names and details.

#include "GuiTestRuntime.h"
#include "OstrelEditor.h"
#include "OstrelProcessor.h"
#include "Sequencer/LaneFiring.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/CopyPaste.h"
#include "Utility/TransactionLabels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>

namespace editortest
{
using guitest::pumpAll;

/** A press and release of the left button on the target's centre, sent through its window as the
    windowing system sends them. */
inline void clickThroughWindow (juce::Component& target)
{
    auto* peer = target.getPeer();
    if (peer == nullptr)
        return;
    const auto at = peer->getComponent().getLocalPoint (&target, target.getLocalBounds().getCentre().toFloat());
    const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
    const auto time = juce::Time::currentTimeMillis();
    juce::ModifierKeys::currentModifiers = down;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, down, 0.0f, 0.0f, time);
    juce::ModifierKeys::currentModifiers = {};
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, 0.0f, 0.0f, time + 30);
}

/** Where the pointer was last seen over a component and its children. Once the component has
    seen the pointer at a place it was just moved to, its window has had every event the X server
    sent it before: the keys pressed until then have done all they will do. */
struct PointerSeen : juce::MouseListener
{
    juce::Point<int> at;
    void mouseMove (const juce::MouseEvent& e) override { at = e.getScreenPosition(); }
    void mouseEnter (const juce::MouseEvent& e) override { at = e.getScreenPosition(); }
};

/** An instance whose clipboard is held in memory, with the real editor on it. */
struct EditorTest : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor;
    OstrelEngine& engine = processor->engine;
    Service::MemoryClipboard* clipboard = nullptr;
    std::unique_ptr<OstrelEditor> editor;

    /** Builds the processor; called once the GUI runtime is up, as a host builds it. */
    using ProcessorMaker = std::unique_ptr<OstrelProcessor> (*)();
    static std::unique_ptr<OstrelProcessor> makePlugInProcessor() { return std::make_unique<OstrelProcessor>(); }

    EditorTest() : EditorTest (makePlugInProcessor) {}

    /** The same on a processor built as another host builds it (processorkinds). */
    explicit EditorTest (ProcessorMaker make) : processor (make())
    {
        engine.copyPaste.reset();
        auto memory = std::make_unique<Service::MemoryClipboard>();
        clipboard = memory.get();
        engine.clipboard = std::move (memory);
        engine.copyPaste = std::make_unique<Service::CopyPasteManager> (engine.copyPasteHooks, *engine.clipboard);

        // Every editor saves its size and its shown part; each test starts from the default size
        // in the melodic view, with no deviation or automation lanes, unless it sets them. The tour that a first open starts by itself is
        // the tour tests' business alone.
        if (auto* file = engine.globalSettings.getUserSettings())
        {
            for (auto* key : { "window/width", "window/height", "show/chord", "show/rhythm", "show/automation",
                               "show/deviation" })
                file->removeValue (key);
            for (auto* view : { "showChord", "showRhythm", "showAutomation", "showDeviation" })
                if ((int) engine.state[view] != 0)
                    engine.state.setProperty (view, 0, nullptr);
            file->setValue ("show/tutorial", true);
        }
    }

    ~EditorTest() override
    {
        editor.reset();
        pumpAll();
    }

    /** Builds the editor; a state that is not fresh skips the first-open generation. */
    OstrelEditor& open (bool fresh = false)
    {
        if (! fresh)
            engine.state.removeProperty ("virgin", nullptr);
        editor = std::make_unique<OstrelEditor> (engine);
        pumpAll();
        return *editor;
    }

    /** For tests that read the editor's pixels: no sound status sentence may lie over them, nor
        a banner such as the missing MIDI sequencer's, which comes whenever the device check runs. */
    void clearOverlays()
    {
        editor->receivingVeil.reset();
        editor->toastLayer.setVisible (false);
    }

    /** Pumps the message loop until the condition holds, as the engine's timer publishes; false
        after ten seconds. Generous: a loaded machine may be slow to run the timer. */
    bool waitUntil (std::function<bool()> published)
    {
        for (int tries = 0; tries < 1000; ++tries)
        {
            if (published())
                return true;
            pumpAll();
            juce::Thread::sleep (10);
        }
        return false;
    }

    /** Waits until the published snapshot plays the rhythm voice over 16 steps with hits at
        exactly those steps. */
    bool waitForRhythmHits (int voice, std::initializer_list<int> hits)
    {
        return waitUntil ([&] {
            const auto context = engine.messageThreadLaneContext_();
            if (ostrel::rhythmVoiceStepWindow (context, voice) != 16)
                return false;
            for (int s = 0; s < 16; ++s)
                if ((ostrel::rhythmStepKindInPass (context, voice, s) != 0) != (std::find (hits.begin(), hits.end(), s) != hits.end()))
                    return false;
            return true;
        });
    }

    Service::StateBindings& views() { return *engine.stateBindings; }
    static int value (const ostrel::CachedInt& flag) { return ostrel::loadCached (flag); }

    juce::ApplicationCommandInfo info (int commandId)
    {
        juce::ApplicationCommandInfo result (commandId);
        editor->getCommandInfo (commandId, result);
        return result;
    }

    bool perform (int commandId)
    {
        return editor->perform (juce::ApplicationCommandTarget::InvocationInfo (commandId));
    }

    /** The name and detail of the transaction an undo would take back. */
    std::pair<juce::String, juce::String> newestTransaction()
    {
        engine.undoManager.sealPendingTransaction();
        const auto label = ostrel::decodeTransactionName (engine.undoManager.getUndoDescription());
        return { label.name, label.detail };
    }

    static std::pair<juce::String, juce::String> named (const juce::String& name, const juce::String& detail)
    {
        return { name, detail };
    }

    int undoSteps() const { return engine.undoManager.getUndoDescriptions().size(); }

    /** Sends a mouse event at a point of the target through the editor's window, as the
        windowing system does: with the left button held when down, else a move or a release.
        The editor must be on the desktop. */
    void mouseAt (juce::Component& target, juce::Point<float> local, bool down)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto inPeer = peer->getComponent().getLocalPoint (&target, local);
        const auto mods = down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }

    juce::PropertySet& settings() { return *engine.globalSettings.getUserSettings(); }

    /** Prepares the processor to play on a host's play head, at 48 kHz in blocks of 512. */
    void prepareOnHost (juce::AudioPlayHead& head)
    {
        processor->setPlayHead (&head);
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
        engine.publishEngineSnapshot_ (false);
    }
};

/** A state as text, for comparing trees before and after. */
inline juce::String textOf (const juce::ValueTree& tree)
{
    const auto xml = tree.createXml();
    return xml != nullptr ? xml->toString() : juce::String();
}

/** The first line where two texts differ, both ways, for a readable failure; empty when equal. */
inline juce::String firstDifference (const juce::String& a, const juce::String& b)
{
    const auto left = juce::StringArray::fromLines (a), right = juce::StringArray::fromLines (b);
    for (int i = 0; i < juce::jmax (left.size(), right.size()); ++i)
        if (left[i] != right[i])
            return "line " + juce::String (i + 1) + ":\n  " + left[i].trim() + "\n  " + right[i].trim();
    return {};
}
} // namespace editortest
