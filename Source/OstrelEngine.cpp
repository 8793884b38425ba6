#include "Ostrel.h"

#include "OstrelProcessor.h"
#include "Service/Generation/GeneratedPhrases.h"
#include "Service/Bindings/ChordBindings.h"
#include "Service/State/MelodicEditing.h"
#include "Service/State/OutputRouting.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/Bindings/StateBindings.h"
#include "Platform/Paths.h"
#include "Service/State/InstrumentCodes.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Service/State/WrapperProfile.h"
#include "Utility/Log.h"
#include "Utility/MainThreadSlice.h"
#include "Gui/IconCaches.h"
#include "Platform/TerminationNotices.h"
#include "Service/Presets/PresetManager.h"
#include "Service/Presets/CloudFolderSync.h"
#include "Service/Presets/iCloudSync.h"

namespace
{
constexpr int maxStoredUndoUnits = 400000;
constexpr int minStoredTransactions = 200;
constexpr int snapshotTimerHz = 60;
/** The most of the main thread one tick spends replaying parameter changes from the audio side. */
constexpr auto deferredParameterBudget = std::chrono::microseconds (1500);
} // namespace

OstrelEngine::OstrelEngine (OstrelProcessor& owner)
    : processor (owner),
      parameterDefs (ostrel::makeParameterDefs()),
      apvts (owner, &undoManager, ostrel::ids::root, ostrel::createParameterLayout (parameterDefs, parameterIndex)),
      state (apvts.state)
{
    ostrel::detail::checkRecordedEngineLayouts();
    // Undo history and the variant name every transaction label carries.
    undoManager.setMaxNumberOfStoredUnits (maxStoredUndoUnits, minStoredTransactions);
    // Declared before the undo manager, the worker outlives every step.
    undoManager.releaseWorker = &replacedStateRelease;
    undoManager.currentVariantName = [this]
    {
        const auto variantsTree = state.getChildWithName (ostrel::ids::variants);
        return variantsTree.isValid() ? variantsTree[ostrel::ids::current].toString() : juce::String();
    };
    stepClock.resetForPlay();

    viewPropertyIds.reserve ((size_t) viewPropertyNames.size());
    for (const auto& name : viewPropertyNames)
        viewPropertyIds.emplace_back (name);

    // Everything the real-time code looks parameters up with is prepared here, once.
    prepareParameterLookups_();

    // The real-time code reads everything through published snapshots; start publishing.
    snapshotTimer.startTimerHz (snapshotTimerHz);

    terminationCallbackId = ostrel::platform::registerTerminationCallback ([weak = juce::WeakReference<OstrelEngine> (this)]
    {
        if (auto* engine = weak.get())
            engine->prepareForTermination_();
    });

    clockOutPorts = ostrel::readClockOutPorts (globalSettings.getUserSettings());
    deviceChangeCoalescer.knownMidiDevices = currentMidiDeviceNames();

    deviceListConnection = ostrel::platform::MidiDeviceListConnection::make ([this]
    {
        deviceChangeCoalescer.noteChange (currentMidiDeviceNames(), juce::Time::currentTimeMillis());
        // A chosen device that has come (back) is opened.
        if (midiDevices != nullptr)
            refreshMidiDevices_();
    });

    resetControllerCaches_();

    state.addListener (this);
    processor.addListener (&knobGestureListener);

    resolveLaneHandles_();

    state.setProperty (ostrel::ids::presetName, juce::String(), nullptr);
    state.setProperty (ostrel::ids::version, ostrel::productVersion, nullptr);
    state.setProperty (ostrel::ids::schemaVersion, ostrel::schemaVersion, nullptr);

    // Managers and the services that work on the state.
    presetManager = std::make_unique<Service::PresetManager> (*this, Service::PresetManager::presets);
    patternManager = std::make_unique<Service::PresetManager> (*this, Service::PresetManager::patterns);
    Service::CloudFolderSync::attachAtStartUp (*this);
    macroSettings = std::make_unique<ostrel::MacroSettings> (parameterDefs, [this] (const juce::String& id)
    {
        auto* parameter = apvts.getParameter (id);
        return parameter != nullptr ? &parameter->getNormalisableRange() : nullptr;
    });
    createBindings_();
    createMelodicEditing_();
    createCopyPaste_();
    connectTrainedModels_();
    variants = std::make_unique<Service::VariantManager> (*this, variantHooks);

    loadStyleLibrary_();
    {
        // Confirming the chosen styles of a new state is no edit of their provenance records.
        const juce::ScopedValueSetter<bool> reflecting (reflectingStyles_, true);
        reflectChordStyle();
        reflectRhythmStyle();
        reflectMelodicStyle();
    }

    // The transport starts stopped.
    stepClock.resetForPlay();
    currentPass.store (-1);
    keyStepCursor.store (-99);
    playing.store (false);
    viewRefreshRequested.store (true);
    changeReason = {};
    changeCount = 0;
    updateCurrentPass (false, 0);

    {
        const juce::ScopedValueSetter<bool> bookkeeping (applyingWholeState, true);
        connectValues();
        state.setProperty (ostrel::ids::virgin, 1, nullptr);
    }

    juce::ignoreUnused (Utility::buildTimestampMs());

    deferredParameterCount = (int) parameterDefs.size();
    deferredParameterFlags = std::make_unique<std::atomic<bool>[]> ((size_t) deferredParameterCount);
    deferredParameterCosts = std::make_unique<std::chrono::steady_clock::duration[]> ((size_t) deferredParameterCount);
    parameterIndexById.max_load_factor (1.0f);
    parameterIndexById.reserve ((size_t) deferredParameterCount);
    for (int i = 0; i < deferredParameterCount; ++i)
        parameterIndexById.emplace (parameterDefs[(size_t) i].parameterID.getParamID(), i);

    for (const auto& def : parameterDefs)
        if (apvts.getParameter (def.parameterID.getParamID()) != nullptr)
            apvts.addParameterListener (def.parameterID.getParamID(), this);

    readStartupSettings_();

    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        refreshRouting();

    {
        const juce::ScopedValueSetter<bool> bookkeeping (applyingWholeState, true);
        ensureParameters (state, true, true, false, true);
    }

    if (! state.hasProperty (ostrel::ids::schemaVersion))
        state.setProperty (ostrel::ids::schemaVersion, ostrel::schemaVersion, nullptr);

    // The real-time code finds the mute parameters once, by name, and keeps their value cells.
    chordMuteValue = apvts.getRawParameterValue ("CHORD:MUTE");
    melodicMuteValue = apvts.getRawParameterValue ("MELODIC:MUTE");
    rhythmMuteValue = apvts.getRawParameterValue ("RHYTHM:MUTE");
    chordVelocityValue = apvts.getRawParameterValue ("CHORD:VELOCITY");
    chordLengthValue = apvts.getRawParameterValue ("CHORD:LENGTH");
    for (size_t row = 0; row < scaleRows.size(); ++row)
        for (size_t column = 0; column < 12; ++column)
            scaleRows[row][column] = Service::ChordBindings::scaleMaps_[row][column];
    for (int macro = 0; macro < ostrel::macroCount; ++macro)
        macroParameters[(size_t) macro] = apvts.getParameter ("MACRO:" + juce::String (macro + 1));
    rootKeyParameter = apvts.getParameter ("NOTE:ROOTKEY");
    transposeParameter = apvts.getParameter ("NOTE:TRANSPOSE");
    userSettingsAvailable.store (globalSettings.getUserSettings() != nullptr);
    refreshChannelMask (-1);

    // Publish at once, so that the first audio block already reads a consistent record.
    publishEngineSnapshot_ (false);

    refreshMidiDevices_();
}

OstrelEngine::~OstrelEngine()
{
    if (terminationCallbackId != 0)
    {
        ostrel::platform::removeTerminationCallback (terminationCallbackId);
        terminationCallbackId = 0;
    }

    snapshotTimer.stopTimer();

    finishPhrasesBeforeGoing_();

    brainSyncForReaders.store (nullptr);
    brainSyncService.reset();
    brainHost.reset();

    processor.removeListener (&knobGestureListener);

    // No device-list change may reach the engine from here on.
    deviceListConnection.reset();
    deviceChangeCoalescer.stopTimer();

    midiDeviceRefresh.cancelPendingUpdate();
    clockInput.store (nullptr);
    midiDevices.reset();
    controlInputA.store (nullptr);
    controlInputB.store (nullptr);
    controlPortA.store (nullptr);
    controlPortB.store (nullptr);

    for (const auto& def : parameterDefs)
        if (apvts.getParameter (def.parameterID.getParamID()) != nullptr)
            apvts.removeParameterListener (def.parameterID.getParamID(), this);

    state.removeListener (this);

    // Calls posted earlier find the engine gone before any member goes.
    masterReference.clear();
    globalSettings.saveIfNeeded();
}

void OstrelEngine::prepareForTermination_()
{
    // Graphics objects must go while the toolkit still runs; a quitting host may never destroy
    // its plug-ins.
    Gui::clearIconCaches();

    // A host that saves its project while quitting stores the membership with it: stored while
    // the bond is still reachable, before the slot goes.
    auto local = unifiedLocalTree();
    storeBondMembership (local);

    if (brainSyncService != nullptr)
        brainSyncService->releaseAtTermination();

    refreshBondOutput_();

}

void OstrelEngine::resetControllerCaches_() noexcept
{
    for (size_t channel = 0; channel < controllers.sent.size(); ++channel)
    {
        for (size_t controller = 0; controller < controllers.sent[channel].size(); ++controller)
        {
            controllers.sent[channel][controller].exchange (-1);
            controllers.table[channel][controller].store (-1);
        }
        for (auto& value : controllers.channelValues[channel])
            value.exchange (-1);
    }
}

void OstrelEngine::mirrorLaneController_ (const juce::String& parameterID, float newValue)
{
    // Lanes 0 to 15 have a row in the controller table, so that a device's control surface
    // shows what the knobs set.
    if (! controlPortOpen_())
        return;

    const auto laneText = parameterID.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    const int lane = ostrel::laneIndexOf (passLaneNames, laneText.toRawUTF8());
    if (lane < 0 || lane >= 16)
        return;

    const auto whole = (int) std::trunc (newValue);
    const auto suffix = parameterID.fromLastOccurrenceOf (":", true, false);

    if (suffix == ":ITERATIONS")
        writeControllerColumn_ (lane, 2, whole - 1, true);
    else if (suffix == ":REPEATS")
        writeControllerColumn_ (lane, 3, whole - 1, true);
    else if (suffix == ":IMPACT")
        writeControllerColumn_ (lane, 4, whole, true);
    else if (suffix == ":THRESHOLD")
        writeControllerColumn_ (lane, 6, (int) std::nearbyint ((float) (whole + 100) * 0.635f), true);
    else if (suffix == ":PULSES")
        writeControllerColumn_ (lane, 7, whole, true);
    else if (suffix == ":ROTATION")
        writeControllerColumn_ (lane, 8, whole, true);
}

bool OstrelEngine::controlPortOpen_() const noexcept
{
    return controlPortA.load() != nullptr || controlPortB.load() != nullptr;
}

void OstrelEngine::writeControllerColumn_ (int row, int column, int value, bool onlyWhenDifferent) noexcept
{
    if (row < 0 || row >= 16 || column < 0 || column >= 128)
        return;
    auto& cell = controllers.table[(size_t) row][(size_t) column];
    if (! onlyWhenDifferent || cell.load() != value)
        cell.store (value);
}

//==============================================================================
void OstrelEngine::loadStyleLibrary_()
{
    styleLoader = std::make_unique<Service::StyleLoader> (ostrel::platform::resourcesFolder().getChildFile ("styles"),
                                                          ostrel::platform::userStylesFolder());
    styleLoader->reload();

    juce::String report;
    {
        const juce::ScopedReadLock lock (styleLoader->getLock());
        report = styleLoader->getStatus();
    }
    Utility::log ("%s", ("StyleLoader: " + report).toRawUTF8());
}

void OstrelEngine::readStartupSettings_()
{
    ostrel::StartupSettings values;
    values.generatorTemperature = generatorTemperature;
    values.trainingIndex = trainingIndex;
    values.chordGenreIndex = chordGenreIndex;
    values.chordCouple = chordCouple;
    values.generatorSteps = generatorSteps;
    values.patternTarget = patternTarget;
    values.globalMacros = globalMacros.load();
    values.globalSettings = globalSettingsEnabled.load();
    values.demoSoundOn = demoSoundOn.load();

    const auto standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    const ostrel::StartupContext context { processor.getTotalNumOutputChannels() > 0, standalone,
                                           wrapperProfileFor ((int) processor.wrapperType).keepsEditorInBackground() };

    if (! ostrel::readStartupSettings (globalSettings.getUserSettings(), context, values))
        return;

    generatorTemperature = values.generatorTemperature;
    trainingIndex = values.trainingIndex;
    chordGenreIndex = values.chordGenreIndex;
    chordCouple = values.chordCouple;
    generatorSteps = values.generatorSteps;
    patternTarget = values.patternTarget;
    globalMacros.store (values.globalMacros);
    globalSettingsEnabled.store (values.globalSettings);
    demoSoundOn.store (values.demoSoundOn);

    if (standalone)
    {
        {
            const std::lock_guard<std::mutex> lock (timeSignatureLock);
            standaloneBarLength = ostrel::standaloneBarLength (values.timeSigNumerator, values.timeSigDenominator);
        }
        standaloneNumerator = values.timeSigNumerator;
        standaloneDenominator = values.timeSigDenominator;
    }

    inputMode.store (values.device.inputMode);
    outputMode.store (values.device.outputMode);
    channelInputNotes.store (values.device.channelInputNotes);
    channelA.store (values.device.channelA);
    distributeA.store (values.device.distributeA);
    channelB.store (values.device.channelB);
    distributeB.store (values.device.distributeB);
    baseAccent.store (values.device.baseAccent);
}

juce::String OstrelEngine::versionLine() const
{
    return ostrel::versionLine (processor.wrapperType);
}

//==============================================================================
void OstrelEngine::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto firstOutput = processor.getBusCount (true) > 0 ? processor.getChannelCountOfBus (true, 0) : 0;
    const auto totalOutputs = std::min (processor.getTotalNumOutputChannels(), buffer.getNumChannels());

    if (! buffer.hasBeenCleared())
        for (int channel = firstOutput; channel < totalOutputs; ++channel)
            buffer.clear (channel, 0, buffer.getNumSamples());

    releaseAllRequested.store (false);
    Service::flushNotesBypassed (scheduledNotes, chordSoundingFlags, midi, visualKeyboard);
}

int OstrelEngine::VisualKeyHooks::stepHue (int voice, int step)
{
    return RhythmTree::stepHue (engine.state.getChildWithName (ostrel::ids::rhythm), voice, step);
}

int OstrelEngine::VisualKeyHooks::voiceHue (int voice)
{
    const auto rhythm = engine.state.getChildWithName (ostrel::ids::rhythm);
    const auto stored = RhythmTree::voiceHue (rhythm, voice);
    return stored >= 0 ? stored : RhythmTree::instrumentHue (RhythmTree::voiceInstrument (rhythm, voice));
}

//==============================================================================
void OstrelEngine::parameterChanged (const juce::String& parameterID, float newValue)
{
    snapshotDirty.store (true);

    // The bond shares the transpose and the root key by itself; any other change is local
    // state for the bond's next publication.
    if (auto* bond = brainSyncForReaders.load();
        bond != nullptr && ! bond->isAdopting() && parameterID != "NOTE:TRANSPOSE" && parameterID != "NOTE:ROOTKEY")
        bond->markLocalChange();

    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    const bool onMessageThread = messageManager != nullptr && messageManager->isThisTheMessageThread();

    if (! onMessageThread)
    {
        // Real-time threads only flag the change; the 60 Hz tick replays it with the value of
        // that moment, so changes in between collapse into one.
        const auto found = parameterIndexById.find (parameterID);

        if (found != parameterIndexById.end() && found->second < deferredParameterCount && deferredParameterFlags != nullptr)
        {
            deferredParameterFlags[(size_t) found->second].store (true);
            deferredParametersPending.store (true);
            return;
        }

        juce::WeakReference<OstrelEngine> weak (this);
        juce::MessageManager::callAsync ([weak, parameterID, newValue]
        {
            if (auto* engine = weak.get())
                engine->parameterChanged (parameterID, newValue);
        });
        return;
    }

    const bool knobEdit = settingParameter || knobGestureDepth > 0
                       || (knobGestureSerial != 0 && knobGestureSerial == undoManager.transactionSerial.load());
    const juce::ScopedValueSetter<bool> notAttributed (applyingWholeState, knobEdit ? applyingWholeState : true);

    if (bulkChangeDepth.load() > 0)
        return;

    // The value-tree state copies parameter values into their PARAM nodes from a slow timer of
    // its own (up to half a second); playback reads the nodes' bound values, so the value goes
    // into its node now, as that copy would write it, and the next publication carries it.
    if (auto* parameter = apvts.getParameter (parameterID))
    {
        // Only a finite value that differs from the node's is written: the write comes back here
        // through the value-tree state, and a value that never compares equal (NaN) would loop.
        auto node = paramNodeFor_ (parameterID);
        const auto plain = parameter->convertFrom0to1 (parameter->getValue());
        const auto stored = node[ostrel::ids::value];
        const bool same = (stored.isDouble() || stored.isInt() || stored.isInt64())
                       && (float) static_cast<double> (stored) == plain;
        if (node.isValid() && std::isfinite (plain) && ! same)
        {
            // A lane's passes changed from the parameter's side (a host, a controller), outside
            // any operation of the engine's own: the change and the lane fit it brings are an edit
            // of their own, which must not join the transaction the user made before.
            if (parameterID.endsWith (":ITERATIONS") && ! settingParameter && editSource.isEmpty()
                && ! undoManager.isPerformingUndoRedo())
                beginParameterTransaction_ (parameterID);
            node.setProperty (ostrel::ids::value, plain, undoManager.isPerformingUndoRedo() ? nullptr : &undoManager);
            if (knobEdit)
                relabelParameterTransaction_ (parameterID);
        }
    }

    if (parameterID == "CHORD:CHANNEL")
    {
        refreshRouting();
        refreshChannelMask ((int) newValue);
    }

    if (parameterID == "PATTERN" && variants != nullptr)
        variants->patternParameterChanged (newValue);

    if (parameterID.startsWith ("MACRO:"))
    {
        if (globalMacros.load())
            macroSettings->storeChangedMacro (globalSettings.getUserSettings(), state, parameterID, newValue);

        const int macro = parameterID.substring (6, 8).getIntValue();
        if (macro >= 1 && macro <= ostrel::macroCount && controlPortOpen_())
        {
            // The device control inputs combine the two seven-bit halves of a 14-bit value.
            const auto scaled = (int) std::nearbyint (newValue * 8191.0f + 8191.0f);
            writeControllerColumn_ (macro - 1, 1, (scaled >> 7) & 0x7f, false);
            writeControllerColumn_ (macro - 1, 33, scaled & 0x7f, false);
        }

        if (macro >= 1 && macro <= ostrel::macroCount)
        {
            const auto target = macroValues[(size_t) macro - 1].target.get();
            if (target.endsWith (":ITERATIONS") || target.endsWith (":REPEATS"))
                updateCurrentPass (false, 100);
        }
        return;
    }

    mirrorLaneController_ (parameterID, newValue);

    if (parameterID.endsWith (":ITERATIONS"))
        passLaneIterationsChanged_ (parameterID);
    else if (parameterID.endsWith (":REPEATS"))
        updateCurrentPass (false, 100);

    if (parameterID == "SCALE:MODE" || parameterID == "SCALE:KEY")
        viewRefreshRequested.store (true);
}

void OstrelEngine::passLaneIterationsChanged_ (const juce::String& parameterID)
{
    // The passes set the lane's length. The lane is fitted here, in the transaction that holds
    // the parameter's change, whoever changed it (a command, the host, a paste), so that undoing
    // the change gives back the steps fewer passes cut; undo and redo put the lane back
    // themselves.
    if (parameterID.startsWith ("RHYTHM:"))
    {
        // A rhythm voice lane ("RHYTHM:L<voice>:<aspect>:ITERATIONS"), whose parameter's bound
        // value the voice's lane records already hold.
        if (rhythmBindings != nullptr && ! undoManager.isPerformingUndoRedo())
        {
            rhythmBindings->fitLanesToPattern (state, &undoManager);
            snapshotDirty.store (true);
        }
    }
    else if (parameterID.startsWith ("CHORD:"))
    {
        // A chord lane ("CHORD:<lane>:ITERATIONS"), whose record holds the bound value already.
        fitChordLanes_();
    }
    else
    {
        const auto laneText = parameterID.upToFirstOccurrenceOf (":", false, false).toLowerCase();
        fitPassLane_ (ostrel::laneIndexOf (passLaneNames, laneText.toRawUTF8()));
    }

    updateCurrentPass (false, 100);
}

void OstrelEngine::applyDeferredParameterChanges_()
{
    if (! deferredParametersPending.exchange (false))
        return;

    // Automation from a host that processes faster than real time flags changes faster than a
    // tick may replay them. Every instance in the process ticks in the same host call and shares
    // its time: a replay begins only when the time it took last (a lane fit takes milliseconds)
    // is still left, and what is not replayed stays flagged with its latest value for the next
    // tick, which carries on from the same record. A replay longer than a whole call's share
    // runs at the start of a call, alone; a tick the others kept waiting too long replays one.
    using ostrel::MainThreadSlice;
    const auto deadline = MainThreadSlice::deadlineWithin (deferredParameterBudget);
    const bool overdue = deferredTicksPassedOver >= maxDeferredTicksPassedOver;
    auto now = MainThreadSlice::now();
    bool replayedAny = false;
    int firstLeft = -1;

    for (int visited = 0, i = deferredParameterCursor; visited < deferredParameterCount;
         ++visited, i = (i + 1) % deferredParameterCount)
    {
        if (! deferredParameterFlags[(size_t) i].load())
            continue;

        auto& cost = deferredParameterCosts[(size_t) i];
        const bool fits = now < deadline && cost <= deadline - now;

        if (! fits && (replayedAny || ! (overdue || MainThreadSlice::halfLeft())))
        {
            // Left for a later tick, which starts from here; a quicker one further on may
            // still fit in what is left.
            if (firstLeft < 0)
                firstLeft = i;
            if (now >= deadline)
                break;
            continue;
        }

        deferredParameterFlags[(size_t) i].store (false);

        const auto& id = parameterDefs[(size_t) i].parameterID.getParamID();
        if (auto* value = apvts.getRawParameterValue (id))
            parameterChanged (id, value->load());

        const auto after = MainThreadSlice::now();
        cost = after - now;
        now = after;
        replayedAny = true;
    }

    const bool leftAny = firstLeft >= 0;
    if (leftAny)
    {
        deferredParameterCursor = firstLeft;
        deferredParametersPending.store (true);
    }
    deferredTicksPassedOver = leftAny && ! replayedAny ? deferredTicksPassedOver + 1 : 0;
}

void OstrelEngine::DeviceChangeCoalescer::noteChange (const juce::StringArray& currentNames, std::int64_t nowMs)
{
    for (const auto& name : currentNames)
        if (! knownMidiDevices.contains (name))
            midiDeviceChanges.add (name);

    for (const auto& name : knownMidiDevices)
        if (! currentNames.contains (name))
            midiDeviceChanges.add (name);

    knownMidiDevices = currentNames;

    if (pending)
    {
        ++eventCount;
    }
    else
    {
        pending = true;
        firstEventMs = nowMs;
        eventCount = 1;
    }

    lastEventMs = nowMs;
    startTimer (intervalMs);
}

void OstrelEngine::DeviceChangeCoalescer::flush (std::int64_t nowMs)
{
    if (! pending)
    {
        stopTimer();
        return;
    }

    if (nowMs - lastEventMs < quietGapMs && nowMs - firstEventMs < longestBurstMs)
        return;

    stopTimer();
    pending = false;
    const auto count = std::exchange (eventCount, 0);
    const auto changes = std::exchange (midiDeviceChanges, {});

    juce::StringArray names;
    for (const auto& name : changes)
        names.addIfNotAlreadyThere (name);

    if (names.isEmpty())
        return;

    const juce::String line = "MIDI devices changed (" + juce::String (count) + (count == 1 ? " event" : " events coalesced")
                            + "): " + names.joinIntoString (", ");
    Utility::log ("%s", line.toRawUTF8());
}

void OstrelEngine::DeviceChangeCoalescer::timerCallback()
{
    flush (juce::Time::currentTimeMillis());
}

void OstrelEngine::KnobGestureListener::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* processor,
                                                                               int parameterIndex)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    // A gesture is a step of its own, named after its parameter: otherwise its writes would join
    // whatever step the user made before. A step that its caller has just named keeps its name.
    auto& undo = engine.undoManager;
    if (engine.knobGestureDepth == 0 && processor != nullptr && ! undo.isPerformingUndoRedo()
        && ! undo.namedTransactionPending())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[parameterIndex]))
            engine.beginParameterTransaction_ (ranged->getParameterID());

    ++engine.knobGestureDepth;
    engine.knobGestureSerial = engine.undoManager.transactionSerial.load();
}

void OstrelEngine::KnobGestureListener::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    if (engine.knobGestureDepth > 0)
        --engine.knobGestureDepth;
    engine.knobGestureSerial = engine.undoManager.transactionSerial.load();
}

//==============================================================================
void OstrelEngine::postToast (int kind, const juce::String& title, const juce::String& text,
                              const juce::String& actionLabel, std::function<void()> action)
{
    toastQueue.post (kind, title, text, actionLabel, std::move (action));
}

//==============================================================================
OstrelEngine::EditFlags OstrelEngine::editFlags() const
{
    EditFlags flags;
    flags.applyingWholeState = applyingWholeState;
    flags.settingParameter = settingParameter;
    flags.knobGestureDepth = knobGestureDepth;
    flags.knobGestureSerial = knobGestureSerial;
    flags.variantSwapActive = variantSwapActive;
    return flags;
}

void OstrelEngine::editRecordUserEdit (std::int64_t timeMs)
{
    userEdited = true;
    lastUserEditMs = timeMs;
}

juce::String OstrelEngine::editStateRootText (const juce::Identifier& property) const
{
    return state[property].toString();
}

void OstrelEngine::editRecordOrigin (std::int64_t serial, ostrel::OriginKind kind, const juce::String& text, bool replace)
{
    originLedger.record (serial, (int) kind, text, replace);
}

void OstrelEngine::editRefreshAfterWholeTree()
{
    currentPass.store (-1);
    originLedger.loadFromState (state);
}

void OstrelEngine::editRefreshAfterUndoRedo (bool shapeChanged, bool shapeOutsideMelodic, bool shapeOutsideRhythm)
{
    // Undo may have put back tree objects the values are no longer attached to. A step that only
    // set properties left every node where it was, so the bound values still follow them.
    if (shapeChanged && (! shapeOutsideMelodic || ! shapeOutsideRhythm) && stateBindings != nullptr)
    {
        {
            const juce::ScopedValueSetter<bool> bookkeeping (applyingWholeState, true);
            if (! shapeOutsideMelodic)
                connectMelodic();
            else
                connectRhythm();
        }
        if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
            refreshRouting();
        refreshChannelMask (-1);
    }
    else if (shapeChanged)
    {
        rebindAfterWholeTree_();
    }
    else if (stateBindings != nullptr)
    {
        if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
            refreshRouting();
        refreshChannelMask (-1);
    }
    // What a swap kept serves the rebind that follows it, never a later one.
    keptForRebind = nullptr;
    snapshotDirty.store (true);
}
