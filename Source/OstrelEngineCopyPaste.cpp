// What copy and paste ask of the engine, and the engine's copy-paste manager over the system
// clipboard.
//
// Threads: message thread only.

#include "Ostrel.h"

#include "OstrelProcessor.h"
#include "Service/CopyPaste.h"
#include "Service/InstrumentCodes.h"
#include "Service/RhythmTree.h"
#include "Utility/UndoTransactions.h"

namespace
{
/** The default note of each voice's instrument code (spare voices without a code: none). */
RhythmTree::NoteTable defaultVoiceNotes()
{
    struct CodeNote
    {
        const char* code;
        int note;
    };
    static constexpr CodeNote notes[] = {
        { "BD", 36 }, { "EK", 60 }, { "SD", 38 }, { "RS", 37 }, { "CP", 39 }, { "LC", 64 }, { "MC", 63 },
        { "HC", 62 }, { "LT", 41 }, { "MT", 45 }, { "HT", 48 }, { "CH", 42 }, { "OH", 46 }, { "CY", 49 },
        { "CL", 75 }, { "MA", 70 }, { "CB", 56 },
    };

    RhythmTree::NoteTable table {};
    for (int voice = 0; voice < RhythmTree::voiceCount; ++voice)
    {
        const char* code = RhythmTree::defaultInstrumentCodes[(size_t) voice];
        table[(size_t) voice] = -1;
        if (code == nullptr)
            continue;
        table[(size_t) voice] = 38;
        for (const auto& entry : notes)
            if (std::strcmp (entry.code, code) == 0)
                table[(size_t) voice] = entry.note;
    }
    return table;
}
} // namespace

juce::ValueTree OstrelEngine::CopyPasteHooks::liveState() { return engine.state; }
juce::ValueTree OstrelEngine::CopyPasteHooks::copyLiveState() { return engine.apvts.copyState(); }
juce::UndoManager& OstrelEngine::CopyPasteHooks::undoManager() { return engine.undoManager; }

void OstrelEngine::CopyPasteHooks::beginTransaction (const juce::String& name, const juce::String& description)
{
    engine.undoManager.beginNamedTransaction (name, description);
}

juce::CriticalSection& OstrelEngine::CopyPasteHooks::editLock() { return engine.parameterLock; }
juce::CriticalSection& OstrelEngine::CopyPasteHooks::stateLock() { return engine.stateApplyLock; }

void OstrelEngine::CopyPasteHooks::repairState (juce::ValueTree& tree, const Service::RepairFlags& flags)
{
    const juce::ScopedLock lock (engine.parameterLock);
    Service::ensureParameters (tree, flags, engine.repairHost);
}

void OstrelEngine::CopyPasteHooks::compactAutomationLanes (juce::ValueTree&)
{
    // Automation lanes are fitted to what their pattern uses whenever the engine binds them, so
    // a pasted state needs no trimming beforehand.
}

Service::CopyPasteManager::EngineHooks::Stores OstrelEngine::CopyPasteHooks::stores()
{
    return { engine.rigStore, engine.pluginStates };
}

void OstrelEngine::CopyPasteHooks::setStores (const Stores& stores)
{
    engine.rigStore = stores.rigs;
    engine.pluginStates = stores.pluginStates;
}

void OstrelEngine::CopyPasteHooks::runAsEditSource (const juce::String& source, const juce::String& label,
                                                    const std::function<void()>& body)
{
    const ostrel::EditSourceScope scope (engine, source, label);
    body();
}

void OstrelEngine::CopyPasteHooks::markWholeTree (bool closing)
{
    engine.undoManager.perform (new ostrel::WholeTreeMark (engine, closing));
}

void OstrelEngine::CopyPasteHooks::applyWholeState (juce::ValueTree& tree, const juce::String& label)
{
    engine.applyWholeState (tree, false, false, false, label, true, false);
}

juce::ValueTree OstrelEngine::CopyPasteHooks::ensureRhythmVoices()
{
    auto rhythm = engine.state.getOrCreateChildWithName (ostrel::ids::rhythm, &engine.undoManager);
    const int steps = std::max (1, RhythmTree::numSteps (rhythm) > 0 ? RhythmTree::numSteps (rhythm) : engine.generatorSteps);
    const auto lanes = RhythmTree::standardLaneNames();
    RhythmTree::normaliseVoices (rhythm, juce::jlimit (1, RhythmTree::maxSteps, steps), defaultVoiceNotes(),
                                 &engine.undoManager, &lanes, &RhythmTree::defaultInstrumentCodes);
    return rhythm;
}

void OstrelEngine::CopyPasteHooks::setParameterValue (const juce::String& parameterId, float value)
{
    auto node = engine.paramNodeFor_ (parameterId);
    if (! node.isValid() || engine.apvts.getParameter (parameterId) == nullptr || ! std::isfinite (value))
        return;
    node.setProperty (ostrel::ids::value, value, &engine.undoManager);
}

juce::PropertySet* OstrelEngine::CopyPasteHooks::userSettings()
{
    return engine.globalSettings.getUserSettings();
}

void OstrelEngine::CopyPasteHooks::applyPlayingVariant (const juce::String& label)
{
    if (engine.variants == nullptr)
        return;
    auto text = label;
    engine.variants->ensureVariant (text, false, true);
}

void OstrelEngine::CopyPasteHooks::refreshVariantSlots()
{
    if (engine.variants != nullptr)
        engine.variants->refreshSlots();
}

void OstrelEngine::CopyPasteHooks::connectValues() { engine.connectValues(); }
void OstrelEngine::CopyPasteHooks::connectRhythm() { engine.connectRhythm(); }
void OstrelEngine::CopyPasteHooks::connectChord() { engine.connectChord(); }
void OstrelEngine::CopyPasteHooks::refreshRouting() { engine.refreshRouting(); }

void OstrelEngine::CopyPasteHooks::announceChange (const juce::String& kind)
{
    if (kind.isNotEmpty())
    {
        engine.changeReason = kind;
        ++engine.changeCount;
    }
    engine.sendChangeMessage();
}

void OstrelEngine::CopyPasteHooks::notifyPresetEdited (const juce::String&)
{
    engine.notifyPresetEdited_();
}

void OstrelEngine::createCopyPaste_()
{
    clipboard = std::make_unique<Service::SystemTextClipboard>();
    copyPaste = std::make_unique<Service::CopyPasteManager> (copyPasteHooks, *clipboard);
}
