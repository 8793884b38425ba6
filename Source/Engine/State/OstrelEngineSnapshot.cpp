// Publication of the engine's snapshot records and the 60 Hz tick that drives it, the macro
// values, and what the variant manager asks of the engine.
//
// Threads: message thread, except effectiveParameter and macroModulated, which any thread may call.

#include "Ostrel.h"
#include "Utility/MainThreadSlice.h"
#include "Utility/MessageThread.h"

#include "OstrelProcessor.h"
#include "Service/Bindings/MacroModulation.h"
#include "Service/State/RhythmTree.h"
#include "Sequencer/LaneFiring.h"
#include "Service/Bindings/ChordBindings.h"
#include "Service/State/OutputRouting.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/Bindings/StateBindings.h"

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

void OstrelEngine::LiveValues::deriveTables (ostrel::EngineSnapshot& record) const
{
    // The audio thread's lane context modulates through effectiveParameter over the record it
    // pinned; here the same modulation reads the record being filled, so the tables hold what
    // that context would work out at every step.
    struct Over
    {
        const OstrelEngine* engine;
        const ostrel::EngineSnapshot* record;
    } over { &engine, &record };

    ostrel::PassLaneContext context;
    context.snapshot = &record;
    context.snapshotPinned = true;
    context.names = &engine.passLaneNames;
    context.partLaneIds = &engine.partLaneIds;
    context.effective = { [] (const void* user, const char* parameterId, float stored)
                          {
                              const auto& o = *static_cast<const Over*> (user);
                              return o.engine->effectiveParameterOver_ (parameterId, stored, o.record);
                          },
                          &over };
    ostrel::fillPlaybackTables (record, context);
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
    // Positions run -1 to 1 and a repaired node stores these bounds; a node that lost them reads
    // the same, never a span a hundred times the macro's range.
    bindFloat (bound.min, "min", -1.0f);
    bindFloat (bound.max, "max", 1.0f);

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

void OstrelEngine::prepareParameterLookups_()
{
    ostrel::fillParameterRanges (parameterRanges, parameterDefs);
    ostrel::fillParameterSlots (parameterSlots, parameterDefs);

    static constexpr std::array<const char*, 6> fixedIds { "NOTE:LENGTH",  "NOTE:VELOCITY", ostrel::stepsZoomParameterId,
                                                           "RHYTHM:SWING", "CHORD:LENGTH",  "CHORD:VELOCITY" };
    for (size_t i = 0; i < fixedIds.size(); ++i)
        ostrel::resolveParameterHandle (fixedParameterHandles[i], fixedIds[i], parameterSlots, parameterRanges);

    macroMaskSlotCount = (int) parameterSlots.size();
    macroMaskBySlot = std::make_unique<std::uint32_t[]> ((size_t) macroMaskSlotCount);
}

void OstrelEngine::resolveLaneHandles_()
{
    const auto& rhythmIds = ostrel::rhythmLaneParameterIds();
    size_t next = 0;
    for (auto& voice : rhythmLaneHandles)
        for (auto& lane : voice)
            for (auto& handle : lane)
                ostrel::resolveParameterHandle (handle, rhythmIds[next++].c_str(), parameterSlots, parameterRanges);

    for (int lane = 0; lane < ostrel::passLaneCount; ++lane)
        for (int field = 0; field < ostrel::passLaneParameterCount; ++field)
            ostrel::resolveParameterHandle (passLaneHandles[(size_t) lane][(size_t) field],
                                            passLaneParamIds[(size_t) lane][(size_t) field].data(), parameterSlots,
                                            parameterRanges);

    const auto& chordIds = ostrel::chordLaneParameterIds();
    next = 0;
    for (auto& lane : chordLaneHandles)
        for (auto& handle : lane)
            ostrel::resolveParameterHandle (handle, chordIds[next++].c_str(), parameterSlots, parameterRanges);
}

void OstrelEngine::refreshMacroMasks()
{
    if (macroMaskBySlot == nullptr)
        return;

    std::fill (macroMaskBySlot.get(), macroMaskBySlot.get() + macroMaskSlotCount, 0u);

    for (int macro = 0; macro < ostrel::macroCount; ++macro)
    {
        const auto target = macroValues[(size_t) macro].target.get();
        if (target.isEmpty())
            continue;

        // Targets compare ignoring case, so that the default upper-case targets reach their lanes.
        auto found = parameterSlots.find (std::string_view (target.toRawUTF8(), target.getNumBytesAsUTF8()));
        if (found == parameterSlots.end())
            found = std::find_if (parameterSlots.begin(), parameterSlots.end(), [&target] (const auto& entry)
            {
                return target.equalsIgnoreCase (juce::String::fromUTF8 (entry.first.data(), (int) entry.first.size()));
            });

        if (found != parameterSlots.end() && found->second < (std::uint64_t) macroMaskSlotCount)
            macroMaskBySlot[(size_t) found->second] |= (1u << macro);
    }
    snapshotDirty.store (true);
}

const ostrel::ParameterHandle* OstrelEngine::handleForIdBuffer_ (const char* id) const noexcept
{
    // The real-time code passes the engine's own pre-formatted id buffers: their position names
    // the handle, without hashing the text.
    const std::less<const char*> before;
    const auto within = [&before, id] (const auto& table)
    {
        const auto* first = reinterpret_cast<const char*> (&table);
        return ! before (id, first) && before (id, first + sizeof (table));
    };
    constexpr auto bufferBytes = sizeof (ostrel::ParameterIdBuffer);

    if (id == ostrel::stepsZoomParameterId)
        return &fixedParameterHandles[patternZoomHandle];

    if (within (partLaneIds.rhythm))
    {
        const auto index = (size_t) (id - reinterpret_cast<const char*> (&partLaneIds.rhythm)) / bufferBytes;
        const auto field = index % ostrel::rhythmLaneFieldCount;
        const auto lane = (index / ostrel::rhythmLaneFieldCount) % ostrel::rhythmLaneCount;
        const auto voice = index / (ostrel::rhythmLaneFieldCount * ostrel::rhythmLaneCount);
        return &rhythmLaneHandles[voice][lane][field];
    }

    if (within (passLaneParamIds))
    {
        const auto index = (size_t) (id - reinterpret_cast<const char*> (&passLaneParamIds)) / bufferBytes;
        return &passLaneHandles[index / ostrel::passLaneParameterCount][index % ostrel::passLaneParameterCount];
    }

    if (within (partLaneIds.chord))
    {
        // The chord lanes' handles leave out PULSES, which the chord part does not use.
        static constexpr std::array<int, ostrel::PartLaneParameterIds::fieldCount> chordField { 0, 1, 2, 3, -1, 4 };
        const auto index = (size_t) (id - reinterpret_cast<const char*> (&partLaneIds.chord)) / bufferBytes;
        const auto field = chordField[index % ostrel::PartLaneParameterIds::fieldCount];
        return field >= 0 ? &chordLaneHandles[index / ostrel::PartLaneParameterIds::fieldCount][(size_t) field] : nullptr;
    }

    return nullptr;
}

float OstrelEngine::macroModulated (const ostrel::ParameterHandle& handle, float base) const noexcept
{
    return macroModulatedOver_ (handle, base, readersSnapshot_());
}

const ostrel::EngineSnapshot* OstrelEngine::readersSnapshot_() const noexcept
{
    const auto* snapshot = snapshots.pinnedSnapshot();
    return snapshot != nullptr ? snapshot : snapshots.getPublishedSnapshot();
}

float OstrelEngine::macroModulatedOver_ (const ostrel::ParameterHandle& handle, float base,
                                         const ostrel::EngineSnapshot* snapshot) const noexcept
{
    ostrel::MacroTargetRef target;
    target.id = handle.id;
    target.index = handle.hasSlot ? (int) handle.slot : 0;
    target.indexKnown = handle.hasSlot;
    target.rangeLow = handle.minValue;
    target.rangeHigh = handle.maxValue;
    target.rangeKnown = handle.hasRange;
    return ostrel::macroModulated (target, base, snapshot, nullptr);
}

float OstrelEngine::effectiveParameter (const char* parameterId, float fallback) const noexcept
{
    return effectiveParameterOver_ (parameterId, fallback, readersSnapshot_());
}

float OstrelEngine::effectiveParameterOver_ (const char* parameterId, float fallback,
                                             const ostrel::EngineSnapshot* snapshot) const noexcept
{
    if (parameterId == nullptr)
        return fallback;

    if (const auto* handle = handleForIdBuffer_ (parameterId))
        return macroModulatedOver_ (*handle, fallback, snapshot);

    // Any other id: found by its text; the tables only read, and neither lookup allocates.
    ostrel::ParameterHandle handle;
    handle.id = parameterId;
    const std::string_view text (parameterId);

    if (const auto slot = parameterSlots.find (text); slot != parameterSlots.end())
    {
        handle.slot = slot->second;
        handle.hasSlot = true;
    }
    if (const auto range = parameterRanges.find (text); range != parameterRanges.end())
    {
        handle.minValue = range->second.first;
        handle.maxValue = range->second.second;
        handle.hasRange = true;
    }
    return macroModulatedOver_ (handle, fallback, snapshot);
}

//==============================================================================
bool OstrelEngine::publishEngineSnapshot_ (bool deferred)
{
    if (! bindingsReady)
        return false;
    return snapshots.publish (liveValues, deferred, &voiceSoundFamily);
}

void OstrelEngine::publishRestoredState()
{
    // The publisher writes on the message thread only.
    if (! ostrel::onMessageThread() || ! bindingsReady)
        return;

    // What the restore marked dirty is carried by this publication.
    snapshotDirty.store (false);
    if (! publishEngineSnapshot_ (false))
        snapshotDirty.store (true);
}

void OstrelEngine::EngineSnapshotTimer::timerCallback()
{
    engine.tick_();
}

void OstrelEngine::tick_()
{
    applyDeferredParameterChanges_();

    // The host's automation writes its values into whatever transaction is open, and the history
    // never trims the open one: from a host that plays faster than real time it would grow
    // without end. Past a bound it is closed, and the history's own limits then hold those writes
    // too. A knob held by the user keeps its transaction.
    if (knobGestureDepth == 0 && ! undoManager.isPerformingUndoRedo()
        && undoManager.getNumActionsInCurrentTransaction() > maxActionsInOpenTransaction)
        undoManager.beginNewTransaction();
    visualKeyboard.drain();
    runMidiActions_();

    if (snapshotDirty.exchange (false))
        snapshots.markDirty();

    // Once the host's call has no time left the record stays dirty for the next tick: under
    // unpaced automation every instance's publication in every tick would otherwise keep the
    // call busy for as long as the timers keep coming.
    if (bindingsReady && ! ostrel::MainThreadSlice::spent())
        snapshots.publishIfDirty (liveValues, &voiceSoundFamily);

    // With the transport standing still no step boundary comes to adopt a deferred record.
    if (! running.load() && snapshots.getPendingSnapshot() != nullptr)
        snapshots.adoptPending (false);

    if (snapshots.takeAdoption() && variants != nullptr)
        variants->pendingSnapshotAdopted();

    // A switch replaces the whole state: it waits for a call of the host's whose share of the
    // main thread is not spent yet (the latest pattern asked for is the one it carries out).
    if (variants != nullptr && ! ostrel::MainThreadSlice::spent())
        variants->tick();

    {
        // What the host reports follows the host: no change of the session to tell it of.
        const juce::ScopedValueSetter<bool> hostReport (writingHostReport_, true);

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
    }

    if (passChangedOnAudio.exchange (false))
        updateCurrentPass (false, 0);

    // Joining or leaving a bond, or a new role, changes which parts play and whose clock the
    // audio thread follows.
    if (brainSyncService != nullptr)
        refreshBondOutput_();

    // A start or stop changes what the editor's transport controls show.
    if (transportControlsRefresh.exchange (false))
        viewListeners.call ([] (ViewListener& listener) { listener.transportControlsChanged(); });

    tellHostOfStateChanges_();
}

void OstrelEngine::tellHostOfStateChanges_()
{
    const auto changes = savedStateChanges.load();
    if (changes == hostToldOfChanges_)
        return;
    hostToldOfChanges_ = changes;
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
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
    return engine.stepClock.msToPassEnd();
}

void OstrelEngine::VariantHooks::refreshRouting()
{
    engine.refreshRouting();
}

void OstrelEngine::VariantHooks::clearVisualKeyboard()
{
    // What was queued belongs to the pattern that played before: shown first, then cleared with
    // the rest, so no key of the old variant stays lit. Only the keys the player holds remain.
    engine.visualKeyboard.drain();
    engine.visualKeyboard.showOnlyHeldInputKeys();
}

void OstrelEngine::VariantHooks::variantApplyActive (bool active)
{
    engine.variantSwapActive = active;
}
