// Publication of the engine's snapshot records and the 60 Hz tick that drives it, the macro
// values, and what the variant manager asks of the engine.
//
// Threads: message thread, except macroModulatedById, which any thread may call.

#include "Ostrel.h"

#include "OstrelProcessor.h"
#include "Service/MacroModulation.h"
#include "Service/RhythmTree.h"
#include "Sequencer/LaneFiring.h"
#include "Service/ChordBindings.h"
#include "Service/OutputRouting.h"
#include "Service/RhythmBindings.h"
#include "Service/StateBindings.h"

//==============================================================================
// What a publication copies: the bound values of the state, the rhythm and the chord part, the
// macros and the engine's own device words.

void OstrelEngine::LiveValues::readSettings (ostrel::SnapshotLiveSettings& settings) const
{
    engine.stateBindings->readSettings (settings);
    engine.rhythmBindings->readRhythmSettings (settings);
    engine.chordBindings->readChordSettings (settings);
    if (engine.routing != nullptr)
    {
        settings.deviceOwnedA = engine.routing->deviceOwned (0);
        settings.deviceOwnedB = engine.routing->deviceOwned (1);
    }

    settings.channelMask = engine.channelMask.load();
}

void OstrelEngine::LiveValues::readMelodicStep (int side, int step, ostrel::MelodicStepRow& row) const
{
    engine.stateBindings->readMelodicStep (side, step, row);
}

void OstrelEngine::LiveValues::readLaneParams (int lane, ostrel::LaneParams& params) const
{
    engine.stateBindings->readLaneParams (lane, params);
}

void OstrelEngine::LiveValues::readLaneSteps (int lane, ostrel::LaneSteps& steps) const
{
    engine.stateBindings->readLaneSteps (lane, steps);
}

void OstrelEngine::LiveValues::readVoice (int voice, ostrel::SnapshotLiveVoice& settings) const
{
    engine.rhythmBindings->readVoice (voice, settings);
    settings.instrument = RhythmTree::voiceInstrument (engine.state.getChildWithName (ostrel::ids::rhythm), voice);
}

void OstrelEngine::LiveValues::readRhythmStep (int voice, int step, ostrel::RhythmStepRecord& record) const
{
    engine.rhythmBindings->readRhythmStep (voice, step, record);
}

void OstrelEngine::LiveValues::readRhythmLane (int voice, int lane, ostrel::RhythmDeviationLane& record) const
{
    engine.rhythmBindings->readRhythmLane (voice, lane, record);
}

void OstrelEngine::LiveValues::readChordLane (int lane, ostrel::ChordDeviationLane& record) const
{
    engine.chordBindings->readChordLane (lane, record);
}

void OstrelEngine::LiveValues::readChordStep (int step, ostrel::ChordStepRecord& record) const
{
    engine.chordBindings->readChordStep (step, record);
}

void OstrelEngine::LiveValues::readAutomationLane (int lane, ostrel::AutomationLaneRecord& record,
                                                   std::array<std::int32_t, ostrel::automationStepCount>& gates) const
{
    engine.stateBindings->readAutomationLane (lane, record, gates);
}

void OstrelEngine::LiveValues::readMacro (int macro, ostrel::SnapshotLiveMacro& values) const
{
    if (macro < 0 || macro >= ostrel::macroCount)
    {
        values = {};
        return;
    }

    const auto& bound = engine.macroValues[(size_t) macro];
    values.position = ostrel::loadCached (bound.value);
    values.min = ostrel::loadCached (bound.min);
    values.max = ostrel::loadCached (bound.max);
    values.target = bound.target.get();
}

int OstrelEngine::LiveValues::macroMaskCount() const
{
    return engine.macroMaskSlotCount;
}

std::uint32_t OstrelEngine::LiveValues::macroMask (int slot) const
{
    return slot >= 0 && slot < engine.macroMaskSlotCount ? engine.macroMaskBySlot[(size_t) slot] : 0u;
}

//==============================================================================
void OstrelEngine::connectMacroValues_ (int slot)
{
    if (slot < 0 || slot >= ostrel::macroCount)
        return;

    const auto id = "MACRO:" + juce::String (slot + 1);
    auto node = paramNodeFor_ (id);
    auto& bound = macroValues[(size_t) slot];

    const auto* def = ostrel::findParameterDef (parameterDefs, id);
    const float defaultValue = def != nullptr ? def->defaultValue : 0.0f;

    auto bindFloat = [&] (ostrel::CachedFloat& cached, const char* property, float fallback)
    {
        cached.referTo (node, property, &undoManager, AtomicWrapper<float> (fallback));
    };
    bindFloat (bound.value, "value", defaultValue);
    bindFloat (bound.min, "min", -100.0f);
    bindFloat (bound.max, "max", 100.0f);

    static const char* const defaultTargets[] = { "PATTERN:THRESHOLD", "MUTE:THRESHOLD", "DEVICE:THRESHOLD",
                                                  "ACCENT:THRESHOLD", "SLIDE:THRESHOLD", "LENGTH:THRESHOLD",
                                                  "OCTAVE:THRESHOLD", "ENTROPY:THRESHOLD" };
    const juce::String defaultTarget = slot < 8 ? defaultTargets[slot] : "";
    bound.target.referTo (node, "target", &undoManager, defaultTarget);
    bound.label.referTo (node, "label", &undoManager, juce::String());
}

juce::ValueTree OstrelEngine::paramNodeFor_ (const juce::String& id)
{
    if (stateBindings != nullptr)
        return stateBindings->paramNodeFor_ (id);

    for (auto child : state)
        if (child.hasType (ostrel::ids::param) && child[ostrel::ids::id].toString() == id)
            return child;
    return {};
}

void OstrelEngine::rebuildMacroTargetMasks_()
{
    // For every parameter slot, which of the sixteen macros aim at it (targets compare ignoring
    // case, so the default upper-case targets reach their lanes).
    macroMaskBySlot.fill (0);
    macroMaskSlotCount = std::min ((int) parameterDefs.size(), ostrel::macroMaskCapacity);

    for (int macro = 0; macro < ostrel::macroCount; ++macro)
    {
        const auto target = macroValues[(size_t) macro].target.get();
        if (target.isEmpty())
            continue;

        for (int slot = 0; slot < macroMaskSlotCount; ++slot)
            if (parameterDefs[(size_t) slot].parameterID.getParamID().equalsIgnoreCase (target))
                macroMaskBySlot[(size_t) slot] |= (1u << macro);
    }
    snapshotDirty.store (true);
}

float OstrelEngine::macroModulatedById (const char* parameterId, float stored) const noexcept
{
    ostrel::MacroTargetRef target;
    target.id = parameterId;

    const auto found = parameterIndex.find (parameterId);
    if (found != parameterIndex.end())
    {
        target.index = found->second;
        target.indexKnown = true;
    }

    const auto* snapshot = snapshots.pinnedSnapshot();
    if (snapshot == nullptr)
        snapshot = snapshots.getPublishedSnapshot();
    return ostrel::macroModulated (target, stored, snapshot, nullptr);
}

//==============================================================================
bool OstrelEngine::publishEngineSnapshot_ (bool deferred)
{
    if (! bindingsReady)
        return false;
    return snapshots.publish (liveValues, deferred, &voiceSoundFamilies);
}

void OstrelEngine::EngineSnapshotTimer::timerCallback()
{
    engine.tick_();
}

void OstrelEngine::tick_()
{
    applyDeferredParameterChanges_();
    visualKeyboard.drain();

    if (snapshotDirty.exchange (false))
        snapshots.markDirty();

    if (bindingsReady)
        snapshots.publishIfDirty (liveValues, &voiceSoundFamilies);

    // With the transport standing still no step boundary comes to adopt a deferred record.
    if (! running.load() && snapshots.getPendingSnapshot() != nullptr)
        snapshots.adoptPending (false);

    if (snapshots.takeAdoption() && variants != nullptr)
        variants->pendingSnapshotAdopted();

    if (variants != nullptr)
        variants->tick();

    // The tempo the audio thread noted goes into the state, where the editor shows it.
    if (stateBindings != nullptr)
    {
        const auto noted = notedTempo.load();
        if (std::abs ((double) ostrel::loadCached (stateBindings->bpm_) - noted) > 1e-6
            && processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
            stateBindings->bpm_.setValue (AtomicWrapper<float> ((float) noted), nullptr);
    }

    // A time signature the host reported.
    const auto pendingNumerator = pendingTimeSigNumerator.exchange (0);
    const auto pendingDenominator = pendingTimeSigDenominator.exchange (0);
    if (pendingNumerator > 0 && pendingDenominator > 0)
    {
        state.setProperty ("timeSigNumerator", pendingNumerator, nullptr);
        state.setProperty ("timeSigDenominator", pendingDenominator, nullptr);
    }

    if (userScaleRestoreRequested.load() && ! running.load())
    {
        // Nothing is playing, so no block reads the keys while they are put back.
        const juce::ScopedLock lock (processor.getCallbackLock());
        if (userScaleRestoreRequested.exchange (false) && temporaryScaleActive)
        {
            userScaleKeysInEffect = savedUserScaleKeys;
            temporaryScaleActive = false;
        }
    }

    if (passChangedOnAudio.exchange (false))
        updateCurrentPass (false, 0);
}

//==============================================================================
// The variant manager's view of the engine.

void OstrelEngine::VariantHooks::publishSnapshot (bool deferred)
{
    engine.publishEngineSnapshot_ (deferred);
}

void OstrelEngine::VariantHooks::dropPendingSnapshot()
{
    // A pending record that is replaced before its boundary is superseded by the next
    // publication; the simplest sound way to forget one is to adopt it while nothing plays, or
    // to publish the live state at once over it.
    engine.publishEngineSnapshot_ (false);
}

bool OstrelEngine::VariantHooks::transportRunning()
{
    return engine.running.load();
}

double OstrelEngine::VariantHooks::msLeftInPass()
{
    const auto* snapshot = engine.snapshots.getPublishedSnapshot();
    const double tempo = engine.currentTempo.load();
    if (snapshot == nullptr || ! (tempo > 0.0))
        return -1.0;

    const int step = engine.stepClock.currentStep();
    const int played = engine.stepClock.globalContext().played;
    if (step < 0 || played < 1)
        return -1.0;

    const auto duration = ostrel::stepDuration (tempo, snapshot->speed);
    const double stepMs = duration.milliseconds;
    if (! (stepMs > 0.0))
        return -1.0;

    const int skipped = engine.stepClock.globalContext().skipped;
    const int index = step - skipped;
    const int stepsLeft = std::max (0, played - index - 1);
    return stepsLeft * stepMs + stepMs; // the step in progress counts at most one step
}

void OstrelEngine::VariantHooks::refreshRouting()
{
    engine.refreshRouting();
}

void OstrelEngine::VariantHooks::clearVisualKeyboard()
{
    engine.visualKeyboard.drain();
}

void OstrelEngine::VariantHooks::variantApplyActive (bool active)
{
    engine.variantSwapActive = active;
}
