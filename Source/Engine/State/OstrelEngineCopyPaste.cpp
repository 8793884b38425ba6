// What copy and paste ask of the engine, and the engine's copy-paste manager over the system
// clipboard.
//
// Threads: message thread only, but for the change announcement, which any thread may make.

#include "Ostrel.h"

#include "OstrelProcessor.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/CopyPaste.h"
#include "Service/State/InstrumentCodes.h"
#include "Service/State/LaneTrees.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Utility/InstrumentIndex.h"
#include "Utility/SavedStateView.h"
#include "Utility/UndoTransactions.h"

juce::ValueTree OstrelEngine::CopyPasteHooks::liveState() { return engine.state; }
juce::ValueTree OstrelEngine::CopyPasteHooks::copyLiveState()
{
    // The copy takes the parameters' latest values; their live nodes wait for the engine's tick,
    // which writes them as edits of their own, never into the user's open transaction.
    auto copy = engine.state.createCopy();
    ostrel::storeParameterValues (engine.apvts, copy);
    return copy;
}
juce::UndoManager& OstrelEngine::CopyPasteHooks::undoManager() { return engine.undoManager; }

void OstrelEngine::CopyPasteHooks::beginTransaction (const juce::String& name, const juce::String& description)
{
    engine.undoManager.beginNamedTransaction (name, description);
}

juce::CriticalSection& OstrelEngine::CopyPasteHooks::editLock() { return engine.parameterLock; }
juce::CriticalSection& OstrelEngine::CopyPasteHooks::stateLock() { return engine.stateApplyLock; }

void OstrelEngine::CopyPasteHooks::repairState (juce::ValueTree& tree, const Service::RepairFlags& flags)
{
    const ScopedEditLocks locks (engine);
    Service::ensureParameters (tree, flags, engine.repairHost);
}

namespace
{
int childCountOfType (const juce::ValueTree& tree, const juce::Identifier& type)
{
    int count = 0;
    for (const auto& child : tree)
        count += child.hasType (type) ? 1 : 0;
    return count;
}

/** How many steps an automation lane uses: the rhythm voice's or the chord part's length when it
    follows one through its "sequencer", else the melodic pattern's; 0 when that is unknown. */
int usedAutomationSteps (const juce::ValueTree& state, int sequencer)
{
    const juce::Identifier stepId ("step"), patternId ("pattern");
    if (sequencer >= 16 && sequencer <= 31)
    {
        const auto rhythm = state.getChildWithName (ostrel::ids::rhythm);
        const int length = RhythmTree::numSteps (rhythm);
        const int own = RhythmTree::voiceSteps (rhythm, sequencer - 16);
        return own > 0 && own < length ? own : length;
    }
    if (sequencer >= 32 && sequencer <= 47)
        return childCountOfType (state.getChildWithName ("chord").getChildWithName (patternId), stepId);
    return childCountOfType (state.getChildWithName ("melodic").getChildWithName (patternId), stepId);
}

void compactLanesOf (juce::ValueTree state)
{
    const juce::Identifier stepId ("step");
    auto automations = state.getChildWithName ("automations");
    for (auto lane : automations)
    {
        if (! lane.getType().toString().startsWith ("automation:"))
            continue;
        const int sequencer = StateTree::readInt (lane["sequencer"], 127);
        const int used = std::min (usedAutomationSteps (state, sequencer), ostrel::automationStepCount);
        if (used < 1)
            continue;

        int seen = 0;
        for (int i = 0; i < lane.getNumChildren(); ++i)
        {
            if (! lane.getChild (i).hasType (stepId))
                continue;
            if (++seen > used)
                lane.removeChild (i--, nullptr);
        }
    }
}
} // namespace

void OstrelEngine::CopyPasteHooks::compactAutomationLanes (juce::ValueTree& tree)
{
    // A copied document carries only the automation steps its patterns play, in the state and
    // in every stored variant: none for a lane no part uses.
    ostrel::compactAutomationLanes (tree);
    compactLanesOf (tree);
    for (auto child : tree.getChildWithName (ostrel::ids::variants))
        if (child.getType().toString().startsWith ("variant:"))
            compactLanesOf (child);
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
    return engine.ensureRhythmVoices();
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
void OstrelEngine::CopyPasteHooks::connectRhythm()
{
    // A pasted voice brings its own lanes and passes: fitted inside the paste's own step.
    if (! engine.undoManager.isPerformingUndoRedo())
        engine.rhythmBindings->fitLanesToPattern (engine.state, &engine.undoManager);
    engine.connectRhythm();
}
void OstrelEngine::CopyPasteHooks::connectChord()
{
    // A pasted lane brings its own steps and passes: fitted inside the paste's own step.
    engine.fitChordLanes_();
    engine.connectChord();
}
void OstrelEngine::CopyPasteHooks::applyMelodicPhrase (const juce::ValueTree& source, int toSide, const juce::String& name)
{
    engine.melodicEditing->applyMelodicPattern (source, toSide == 1, name);
    Service::MelodicEditing::deriveMelodicRootKey (engine.state, &engine.undoManager, 0);
    Service::MelodicEditing::deriveMelodicRootKey (engine.state, &engine.undoManager, 1);
    engine.connectValues();

    // Keeps every side's count and refits the lanes, inside the paste's own step: one Undo
    // takes the whole paste back.
    const ostrel::GestureUndoManager::ScopedHold hold (engine.undoManager);
    engine.setMelodicLength (0);
}
void OstrelEngine::CopyPasteHooks::refreshRouting() { engine.refreshRouting(); }

void OstrelEngine::CopyPasteHooks::announceChange (const juce::String& kind)
{
    // The editor reads the word and the count on the message thread; a load that a host runs
    // on another thread leaves the writing to the message thread, when there is one.
    const auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && ! messages->isThisTheMessageThread())
    {
        juce::MessageManager::callAsync ([weak = juce::WeakReference<OstrelEngine> (&engine), kind]
        {
            if (auto* alive = weak.get())
                alive->copyPasteHooks.announceChange (kind);
        });
        return;
    }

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
