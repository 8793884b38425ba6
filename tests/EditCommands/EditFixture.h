#pragma once

// An engine built headlessly, with its settings file under the test's own home, and the few
// readers the edit command tests share: the saved state as text, the newest transaction's name
// and detail, and a voice's live step cell.

#include "Engine/EngineFixture.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Service/Bindings/StateBindings.h"

struct EditFixture : EngineFixture
{
    EditFixture() { clearVoiceSettings(); }
    ~EditFixture() override { clearVoiceSettings(); }

    juce::PropertySet& settings() { return *engine.globalSettings.getUserSettings(); }

    /** Settings other tests may have left: drum map, note map, channel, velocity ranges. */
    void clearVoiceSettings()
    {
        auto& s = settings();
        for (const auto* key : { "rhythm/map", "rhythm/notemap", "rhythm/channel" })
            s.removeValue (key);
        for (int v = 0; v < 32; ++v)
        {
            s.removeValue ("rhythm/vlo/" + juce::String (v));
            s.removeValue ("rhythm/vhi/" + juce::String (v));
        }
    }

    juce::String stateText() const { return engine.state.toXmlString(); }

    juce::ValueTree rhythm() { return engine.state.getChildWithName ("rhythm"); }

    /** Name and detail of the transaction an undo would take back. */
    std::pair<juce::String, juce::String> lastTransaction()
    {
        const auto label = ostrel::decodeTransactionName (engine.undoManager.getUndoDescription());
        return { label.name, label.detail };
    }

    int transactions() { return engine.undoManager.getUndoDescriptions().size(); }

    Service::RhythmBindings::RhythmStepRecord& liveStep (int voice, int step)
    {
        return engine.rhythmBindings->rhythmVoices_[(size_t) voice].steps[(size_t) step];
    }

    Service::RhythmBindings::RhythmVoiceRecord& liveVoice (int voice)
    {
        return engine.rhythmBindings->rhythmVoices_[(size_t) voice];
    }

    /** The steps of a voice that hold a hit. */
    static juce::Array<int> hits (const juce::ValueTree& rhythm, int voice)
    {
        juce::Array<int> result;
        for (int s = 0; s < RhythmTree::numSteps (rhythm); ++s)
            if (RhythmTree::stepTrig (rhythm, voice, s))
                result.add (s);
        return result;
    }

    /** Drops the rhythm part from the state, without undo, as an older state would lack it. */
    void removeRhythm()
    {
        engine.state.removeChild (rhythm(), nullptr);
        engine.undoManager.clearUndoHistory();
    }

    /** A complete rhythm tree of n steps, with no undo history behind it. */
    juce::ValueTree freshRhythm (int steps)
    {
        removeRhythm();
        engine.generatorSteps = steps;
        auto tree = engine.ensureRhythmVoices();
        engine.undoManager.clearUndoHistory();
        return tree;
    }
};
