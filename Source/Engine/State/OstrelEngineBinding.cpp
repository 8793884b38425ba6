// Binding the engine's real-time values to the state tree, and the output routing that follows
// from it.
//
// Threads: message thread, except armRoutingRefresh_, which any thread may call.

#include "Ostrel.h"

#include "OstrelProcessor.h"
#include "Service/Bindings/ChordBindings.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/OutputRouting.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Service/Bindings/StateBindings.h"
#include "Sequencer/LaneFiring.h"
#include "Utility/Log.h"
#include "Utility/TreeRelease.h"

void OstrelEngine::createBindings_()
{
    stateBindings = std::make_unique<Service::StateBindings>();

    Service::RhythmBindings::Hooks rhythmHooks;
    rhythmHooks.refreshDeviceOwned = [this] { refreshDeviceOwned_(); };
    rhythmHooks.markOrdersStale = [this]
    {
        rhythmLaneCacheDirty.store (true);
        rhythmDeviationCacheDirty.store (true);
    };
    rhythmHooks.reflectStyles = [this]
    {
        reflectRhythmStyle();
        reflectMelodicStyle();
    };
    rhythmHooks.melodicStepCount = [this]
    {
        if (const auto* pinned = snapshots.pinnedSnapshot())
            return (int) pinned->pattern.stepCount;
        return stateBindings != nullptr ? (int) stateBindings->liveMelodicStepCount_.load() : 0;
    };
    rhythmHooks.refreshChannelMask = [this] { refreshChannelMask (-1); };
    rhythmHooks.rebuildRequested = [this] { armRhythmRebind_(); };
    rhythmHooks.releaseTree = [this] (juce::ValueTree&& tree) { Utility::releaseTreeInBackground (std::move (tree), replacedStateRelease); };
    rhythmBindings = std::make_unique<Service::RhythmBindings> (std::move (rhythmHooks));

    Service::ChordBindings::Hooks chordHooks;
    chordHooks.reflectChordStyle = [this] { reflectChordStyle(); };
    chordHooks.markLaneOrderStale = [this] { chordDeviationCacheDirty.store (true); };
    chordHooks.refreshChannelMask = [this] { refreshChannelMask (-1); };
    chordBindings = std::make_unique<Service::ChordBindings> (std::move (chordHooks));

    melodicSequencer.bindings.values = stateBindings.get();
    rhythmSequencer.bindings.values = rhythmBindings.get();
    chordSequencer.bindings.values = chordBindings.get();

    routing = std::make_unique<Service::OutputRouting>();
}

Service::ParameterLookup OstrelEngine::parameterLookup_()
{
    Service::ParameterLookup lookup;
    lookup.paramNode = [this] (const juce::String& id) { return paramNodeFor_ (id); };
    lookup.parameterDefault = [this] (const juce::String& id) { return stateBindings->parameterDefault_ (id); };
    return lookup;
}

void OstrelEngine::connectValues()
{
    bindPass_ (false);
}

void OstrelEngine::connectMelodic()
{
    // Rhythm lanes of a rhythm part without steps take the melodic length, so they bind again too.
    bindPass_ (RhythmTree::numSteps (state.getChildWithName (ostrel::ids::rhythm)) >= 1);
}

void OstrelEngine::bindPass_ (bool melodicOnly)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    Service::StateBindings::BindContext context (state, &undoManager, parameterDefs);
    context.globalSettings = [this] { return globalSettings.getUserSettings(); };
    context.device.inputMode = inputMode.load();
    context.device.outputMode = outputMode.load();
    context.device.virtualMidi = virtualMidi.load();
    context.device.channelInputNotes = channelInputNotes.load();
    context.device.channelA = channelA.load();
    context.device.channelB = channelB.load();
    context.device.distributeA = distributeA.load();
    context.device.distributeB = distributeB.load();
    context.device.seedA = seedA.load();
    context.device.seedB = seedB.load();
    context.device.trigSeed = trigSeed.load();
    context.device.baseAccent = baseAccent.load();
    context.standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;

    context.markLaneOrdersStale = [this]
    {
        rhythmLaneCacheDirty.store (true);
        rhythmDeviationCacheDirty.store (true);
        melodicDeviationCacheDirty.store (true);
    };
    context.keepStandaloneSyncType = [this] { keepStandaloneSyncType_(); };
    context.connectRhythmLaneParams = [this] { rhythmBindings->connectRhythmLaneParams_ (parameterLookup_(), &undoManager); };
    context.connectChordLaneParams = [this] { chordBindings->connectChordLaneParams (parameterLookup_(), &undoManager); };
    context.connectMacroValues = [this] (int slot) { connectMacroValues_ (slot); };
    context.refreshVariantSlots = [this]
    {
        if (variants != nullptr)
            variants->refreshSlots();
    };
    context.connectChord = [this] { connectChord(); };
    context.connectRhythm = [this] { connectRhythm(); };
    context.rebuildMacroTargetMasks = [this] { refreshMacroMasks(); };

    if (melodicOnly)
        stateBindings->connectMelodic (context);
    else
        stateBindings->connectValues (context);

    // A lane out of size is a writer that changed a step count without fitting the lanes in its
    // own transaction; the pass binds the lane as it is and says so.
    if (const int outOfSize = stateBindings->passLanesOutOfSize(); outOfSize > 0)
        Utility::log ("rebind: %d pass lanes do not hold the steps their passes ask for", outOfSize);

    bindingsReady = true;
    snapshotDirty.store (true);
}

void OstrelEngine::connectRhythm()
{
    // This rebind covers every shape change so far; a coalesced one still pending would repeat it.
    rhythmConnectCoalescer.cancelPendingUpdate();
    rhythmBindings->connectRhythm (state, &undoManager);
    snapshotDirty.store (true);

    if (const int outOfSize = rhythmBindings->lanesOutOfSize(); outOfSize > 0)
        Utility::log ("rebind: %d rhythm lanes do not hold the steps their passes ask for", outOfSize);
}

void OstrelEngine::connectChord()
{
    chordBindings->connectChord (state, &undoManager);
    snapshotDirty.store (true);

    // A lane out of size is a writer that changed the chord step count or a lane's passes
    // without fitting the lanes in its own transaction; the rebind binds it as it is.
    if (const int outOfSize = chordBindings->lanesOutOfSize(); outOfSize > 0)
        Utility::log ("rebind: %d chord lanes do not hold the steps their passes ask for", outOfSize);
}

void OstrelEngine::fitChordLanes_()
{
    if (chordBindings == nullptr || undoManager.isPerformingUndoRedo())
        return;

    chordBindings->fitLanesToPattern (state, &undoManager);
    snapshotDirty.store (true);
}

void OstrelEngine::armRhythmRebind_()
{
    // Any number of shape changes of the rhythm tree within one message cycle rebind once.
    rhythmConnectCoalescer.triggerAsyncUpdate();
}

//==============================================================================
void OstrelEngine::refreshRouting()
{
    if (routing == nullptr)
        return;

    Service::OutputRouting::Inputs inputs;
    inputs.rhythmChannel = Service::OutputRouting::rhythmChannelOf (state.getChildWithName (ostrel::ids::rhythm),
                                                                   globalSettings.getUserSettings());
    inputs.channelA = channelA.load();
    inputs.channelB = channelB.load();
    inputs.chordChannel = stateBindings != nullptr ? ostrel::loadCached (stateBindings->chordChannel_) : 3;
    routing->refresh (state, inputs);
    snapshotDirty.store (true);
}

void OstrelEngine::armRoutingRefresh_()
{
    if (routing == nullptr || ! routing->claimRefreshRequest())
        return;

    juce::WeakReference<OstrelEngine> weak (this);
    if (! juce::MessageManager::callAsync ([weak]
        {
            if (auto* engine = weak.get())
            {
                engine->routing->releaseRefreshRequest();
                engine->refreshRouting();
            }
        }))
        routing->releaseRefreshRequest();
}

void OstrelEngine::refreshChannelMask (int channel)
{
    if (routing == nullptr || rhythmBindings == nullptr)
        return;

    Service::OutputRouting::ChannelUse use {};
    for (int voice = 0; voice < ostrel::rhythmVoiceCount; ++voice)
    {
        const auto& record = rhythmBindings->rhythmVoices_[(size_t) voice];
        auto& entry = use.voices[(size_t) voice];
        entry.channel = record.channel.load();
        entry.muted = record.muted.load() != 0;
        entry.frozen = record.frozen.load();
        entry.stepCount = record.ownStepCount.load();
    }
    use.rhythmStepCount = rhythmBindings->liveRhythmStepCount_.load();
    use.rhythmChannel = rhythmBindings->liveRhythmChannel_.load();
    use.channelA = channelA.load();
    use.distributeA = distributeA.load();
    use.channelB = channelB.load();
    use.distributeB = distributeB.load();
    use.chordChannel = stateBindings != nullptr ? ostrel::loadCached (stateBindings->chordChannel_) : 0;
    use.chordStepCount = chordBindings != nullptr ? chordBindings->liveChordStepCount_.load() : 0;

    const int chordChannel = channel >= 0 ? channel : use.chordChannel;
    const auto* rhythm = rhythmBindings.get();
    if (routing->refreshChannelMask (use, chordChannel, [rhythm] (int voice, int step)
        {
            return rhythm->rhythmVoices_[(size_t) voice].steps[(size_t) step].trig.load() != 0;
        }))
        armRoutingRefresh_();

    channelMask.store (routing->channelsInUse());
}
