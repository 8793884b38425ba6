// The engine's part in the parameter repair: what the repair may ask of the engine while it
// brings a state into shape, and the repair runs at start-up and after every whole state.
//
// Threads: message thread only.

#include "Ostrel.h"

#include "OstrelProcessor.h"
#include "Service/Presets/iCloudSync.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/PhraseStore.h"
#include "Service/State/OutputRouting.h"
#include "Service/State/ParameterRepair.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/StateTree.h"
#include "Utility/TreeRelease.h"

namespace
{
const juce::Identifier seedId { "seed" };
} // namespace


//==============================================================================
OstrelEngine::RepairHost::RepairHost (OstrelEngine& e)
    : engine (e),
      lanes ([&e] (std::vector<juce::ValueTree>&& trees) { Utility::releaseTreesInBackground (std::move (trees), &e.replacedStateRelease); })
{
}

bool OstrelEngine::RepairHost::isLiveState (const juce::ValueTree& tree) const
{
    return tree == engine.state;
}

int OstrelEngine::RepairHost::melodicStepCount() const
{
    if (const auto* pinned = engine.snapshots.pinnedSnapshot())
        return pinned->pattern.stepCount;
    return engine.stateBindings != nullptr ? (int) engine.stateBindings->liveMelodicStepCount_.load() : 0;
}

int OstrelEngine::RepairHost::patternTarget() const
{
    return engine.patternTarget;
}

bool OstrelEngine::RepairHost::macrosAreGlobal() const
{
    return engine.globalMacros.load();
}

bool OstrelEngine::RepairHost::adoptingBondState() const
{
    return engine.adoptingBondState.load();
}

void OstrelEngine::RepairHost::writeDeviceSettings (juce::ValueTree& tree, bool forceVirtualMidi)
{
    ostrel::DeviceValues values;
    values.inputMode = engine.inputMode.load();
    values.outputMode = engine.outputMode.load();
    values.virtualMidi = engine.virtualMidi.load();
    values.channelInputNotes = engine.channelInputNotes.load();
    values.channelA = engine.channelA.load();
    values.channelB = engine.channelB.load();
    values.distributeA = engine.distributeA.load();
    values.distributeB = engine.distributeB.load();
    values.baseAccent = engine.baseAccent.load();
    ostrel::writeDeviceSettings (tree, values, forceVirtualMidi);
}

std::uint64_t OstrelEngine::RepairHost::seedFromText (const juce::String& text) const
{
    return ostrel::seedFromText (text);
}

void OstrelEngine::RepairHost::syncLaneSteps (juce::ValueTree& tree, const juce::String& laneId, std::uint64_t seed)
{
    Service::MelodicEditing::syncLaneSteps (tree, laneId, seed, nullptr);
}

void OstrelEngine::RepairHost::readGlobalMacros (juce::ValueTree& tree)
{
    engine.macroSettings->storeGlobalMacros (engine.globalSettings.getUserSettings(), tree, false, 0, 0.0f);
}

void OstrelEngine::RepairHost::writeGlobalMacros (juce::ValueTree& tree)
{
    engine.macroSettings->storeGlobalMacros (engine.globalSettings.getUserSettings(), tree, true, 0, 0.0f);
}

void OstrelEngine::RepairHost::emptyMelodicPattern (juce::ValueTree& tree, int steps, bool asTransaction)
{
    // Inside a variant switch or a described whole-state apply the reset belongs to that one
    // undoable step; a transaction of its own would split it.
    const bool insideOtherStep = engine.variantSwapActive || engine.wholeStateTransactionOpen;
    engine.emptyMelodicPattern (tree, steps, asTransaction && tree == engine.state && ! insideOtherStep);
}

void OstrelEngine::RepairHost::generateMelodicTrained (juce::ValueTree& tree, const juce::String& side)
{
    engine.generateMelodicTrained (tree, engine.trainingIndex, engine.generatorSteps, side, engine.generatorTemperature);
}

void OstrelEngine::RepairHost::setDeviceChannels (std::optional<int> channelA, std::optional<int> channelB)
{
    if (channelA.has_value())
        engine.channelA.store (juce::jlimit (0, 16, *channelA));
    if (channelB.has_value())
        engine.channelB.store (juce::jlimit (0, 16, *channelB));
}

void OstrelEngine::RepairHost::beginBulkApply()
{
    ++engine.bulkChangeDepth;
}

void OstrelEngine::RepairHost::endBulkApply()
{
    --engine.bulkChangeDepth;
}

juce::String OstrelEngine::RepairHost::currentPhraseName()
{
    return engine.currentPhraseName;
}

void OstrelEngine::RepairHost::setCurrentPhraseName (const juce::String& name)
{
    engine.currentPhraseName = name;
}

void OstrelEngine::RepairHost::refreshOpenEditor()
{
    engine.viewRefreshRequested.store (true);
}

void OstrelEngine::RepairHost::queueVariantSwitch (int slot)
{
    if (engine.variants != nullptr)
        engine.variants->queueSlot (slot);
}

void OstrelEngine::RepairHost::storeLiveVariant (const juce::String& label)
{
    if (engine.variants == nullptr)
        return;
    engine.variants->leaveLiveSlotToParts (label);
}

void OstrelEngine::RepairHost::connectValues()
{
    engine.connectValues();
}

void OstrelEngine::RepairHost::connectRepairedValues (std::vector<ostrel::KeptLaneValues>& lanesRead)
{
    if (engine.stateBindings == nullptr || lanesRead.empty())
    {
        engine.connectValues();
        return;
    }

    // Each lane the repair read goes to the pass lane whose tree it is; between the repair and
    // this pass nothing writes a lane's steps, so the pass need not read them again.
    auto kept = std::make_unique<Service::StateBindings::KeptPassLanes>();
    const auto melodic = engine.state.getChildWithName (StateTree::ids::melodic);
    const auto automations = engine.state.getChildWithName (StateTree::ids::automations);

    for (int lane = 0; lane < ostrel::passLaneCount; ++lane)
    {
        const auto tree = Service::StateBindings::passLaneTree (melodic, automations, lane);
        if (! tree.isValid())
            continue;

        for (auto& read : lanesRead)
            if (read.lane == tree)
            {
                (*kept)[(size_t) lane] = std::move (read);
                break;
            }
    }

    engine.stateBindings->setKeptPassLanes (kept.get());
    engine.connectValues();
    engine.stateBindings->setKeptPassLanes (nullptr);
}

void OstrelEngine::RepairHost::updateRealtimeTables (const Service::MacroControllerWords& macroWords)
{
    // While a device's control port is open, its surface shows the repaired macro positions:
    // the table keeps the seven-bit halves the device sends back.
    if (engine.controlPortOpen_())
        for (size_t macro = 0; macro < macroWords.size(); ++macro)
        {
            engine.writeControllerColumn_ ((int) macro, 1, macroWords[macro].high & 0x7f, false);
            engine.writeControllerColumn_ ((int) macro, 33, macroWords[macro].low & 0x7f, false);
        }

    // The user scale keys go into the keys in effect (and the saved copy while a temporary scale
    // holds them) through the audio thread's own request word, so no block sees half a scale.
    if (engine.stateBindings == nullptr)
        return;

    std::uint64_t word = std::uint64_t (1) << 63;
    for (int key = 0; key < ostrel::userScaleKeyCount; ++key)
    {
        const int value = juce::jlimit (-1, 11, ostrel::loadCached (engine.stateBindings->userScaleKeys_[(size_t) key]));
        word |= (std::uint64_t) (value + 1) << (4 * key);
    }
    engine.userScaleRequest.store (word);
}

void OstrelEngine::RepairHost::updateCurrentPass()
{
    engine.updateCurrentPass (false, 0);
}

//==============================================================================
void OstrelEngine::ensureParameters (juce::ValueTree& tree, bool repairLanes, bool forceVirtualMidi,
                                     bool macrosToSettings, bool allowTrainedMelodic)
{
    Service::RepairFlags flags;
    flags.repairLanes = repairLanes;
    flags.forceVirtualMidi = forceVirtualMidi;
    flags.macrosToSettings = macrosToSettings;
    flags.allowTrainedMelodic = allowTrainedMelodic;

    const ScopedEditLocks locks (*this);
    if (tree == state && stateBindings != nullptr)
        stateBindings->clearParamNodeCache();
    Service::ensureParameters (tree, flags, repairHost);
}

void OstrelEngine::emptyMelodicPattern (juce::ValueTree& tree, int steps, bool asTransaction)
{
    // The melodic edits take the parameter lock themselves; the state lock goes first.
    const juce::ScopedLock order (stateApplyLock);
    melodicEditing->emptyMelodicPattern (tree, steps, asTransaction);
}

void OstrelEngine::setMelodicLength (int steps)
{
    const juce::ScopedLock order (stateApplyLock);
    melodicEditing->setMelodicLength (steps);
}

juce::String OstrelEngine::storePattern (const juce::ValueTree& tree, int which)
{
    const auto result = ostrel::storePhrase (tree, which, ostrel::phraseFolder(),
                                             ostrel::phraseAuthorFrom (globalSettings.getUserSettings()),
                                             juce::Time::getCurrentTime());
    // A file that could not be written is no stored phrase, whatever name it would have had.
    if (! result.written)
        return {};

    if (cloudSync != nullptr)
        cloudSync->pushFile (result.file);

    return result.name;
}

bool OstrelEngine::loadPattern (const juce::ValueTree& phrase, const juce::String& name)
{
    const juce::ScopedLock order (stateApplyLock);
    return melodicEditing->loadPattern (phrase, name, patternTarget);
}

void OstrelEngine::createMelodicEditing_()
{
    Service::MelodicEditing::Hooks hooks;
    hooks.connectValues = [this] { connectValues(); };
    hooks.connectMelodic = [this] { connectMelodic(); };
    hooks.reflectPatternSetup = [this] { reflectPatternSetup(); };
    hooks.markSnapshotDirty = [this] { snapshotDirty.store (true); };
    hooks.storeMelodicStepCount = [this] (int count)
    {
        if (stateBindings != nullptr)
            stateBindings->liveMelodicStepCount_.exchange (count);
    };
    hooks.clearCurrentNames = [this] { currentPhraseName = {}; };
    hooks.announceChange = [this] (const juce::String& kind) { copyPasteHooks.announceChange (kind); };
    hooks.setCurrentPhraseName = [this] (const juce::String& name) { currentPhraseName = name; };
    hooks.phraseLoaded = [this]
    {
        viewRefreshRequested.store (true);
        notifyPresetEdited_();
    };
    hooks.knownLaneSteps = [this] (int lane, const juce::ValueTree& tree)
    {
        return stateBindings != nullptr ? stateBindings->knownLaneSteps (lane, tree) : -1;
    };
    melodicEditing = std::make_unique<Service::MelodicEditing> (state, undoManager, parameterLock, std::move (hooks));
}

//==============================================================================
int OstrelEngine::laneStepValue (int step, int lane, bool sideB) const noexcept
{
    if (stateBindings == nullptr)
        return 0;
    return ostrel::laneEdit::laneStepValue (stateBindings->automationTargets_, stateBindings->melodicStepBindings_, step,
                                            lane, sideB);
}

bool OstrelEngine::setLaneStepValue (int step, int lane, int value, bool sideB)
{
    if (stateBindings == nullptr)
        return false;
    const bool written = ostrel::laneEdit::setLaneStepValue (state, stateBindings->automationTargets_,
                                                             stateBindings->melodicStepBindings_, step, lane, value,
                                                             sideB, &undoManager);
    if (written)
        snapshotDirty.store (true);
    return written;
}

void OstrelEngine::setLaneProperty (const juce::String& laneId, const juce::Identifier& property, const juce::var& value)
{
    ostrel::laneEdit::setLaneProperty (state, laneId, property, value, &undoManager);

    // A lane created by the call, or gate steps it appended, are bound at once.
    const int lane = ostrel::laneEdit::passLaneIndex (laneId);
    if (stateBindings != nullptr && lane >= ostrel::firstAutomationLane)
        stateBindings->connectAutomationTarget_ (stateBindings->automationTargets_[(size_t) (lane - ostrel::firstAutomationLane)],
                                                 passLaneNames.laneIds[(size_t) lane]);
    snapshotDirty.store (true);
}

bool OstrelEngine::reseedLaneSteps (const juce::String& laneId, std::uint64_t seed)
{
    const ScopedEditLocks locks (*this);

    const int lane = ostrel::laneEdit::passLaneIndex (laneId);
    const auto* published = snapshots.getPublishedSnapshot();
    const bool follows = published != nullptr && lane >= ostrel::firstAutomationLane
                      && ostrel::laneFollowsSequencer (*published, lane);
    const int followed = follows ? ostrel::laneLength (*published, lane) : 0;
    const int melodic = stateBindings != nullptr ? (int) stateBindings->liveMelodicStepCount_.load() : 0;

    const int count = ostrel::laneEdit::reseedStepCount (state, follows, followed, melodic);
    if (! ostrel::laneEdit::reseedLaneSteps (state, laneId, &undoManager, seed, count))
        return false;

    connectValues();
    return true;
}
