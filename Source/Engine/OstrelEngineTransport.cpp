// Transport requests, the start and stop preparation, the pass label, the tempo the host reports
// and the standalone time signature.
//
// Threads: requestPlay, requestStop, togglePlay, applyStandaloneTimeSignature_ and
// setStandaloneTimeSignature belong to the message thread; preparePlay, prepareStop,
// updateCurrentPass and updateBpm may also run on the audio thread (host transport edges, host
// tempo) or the MIDI input thread, where they only store atomics and raise flags that the 60 Hz
// tick serves, never posting a message or allocating.

#include "Ostrel.h"

#include "OstrelProcessor.h"
#include "Service/Bindings/StateBindings.h"
#include "Utility/MessageThread.h"
#include "Utility/SnapshotPublisher.h"

#include <cmath>
#include <utility>

namespace
{
using ostrel::onMessageThread;
} // namespace

bool OstrelEngine::transportFollowsBond() const noexcept
{
    bool bondPlaying = false;
    std::int64_t bondPosition = -1;
    return followBondTransport (bondPlaying, bondPosition);
}

void OstrelEngine::requestBondTransport_ (bool play)
{
    constexpr int playRequest = 1, stopRequest = 2;
    brainSync().requestTransport (play ? playRequest : stopRequest);
    bondWantedPlaying.store (play);
    bondRequestTimeMs.store (juce::Time::currentTimeMillis());
    bondTransportRequested.store (true);
}

void OstrelEngine::requestPlay()
{
    // A follower's own clock runs only as the bond runs: the request goes to the members whose
    // hosts can start.
    if (transportFollowsBond())
    {
        requestBondTransport_ (true);
        return;
    }

    // No Link session exists on this platform: sync type 1 runs from the internal clock too.
    const int sync = loadSyncType_();
    if (sync == 0 || sync == 1)
    {
        internalClock.restartRequest.store (true);
        internalClock.playing.store (true);
        preparePlay();
    }
}

void OstrelEngine::requestStop()
{
    if (transportFollowsBond())
    {
        requestBondTransport_ (false);
        return;
    }

    const int sync = loadSyncType_();
    if (sync == 0 || sync == 1)
    {
        internalClock.playing.store (false);
        prepareStop();
    }
}

void OstrelEngine::togglePlay()
{
    bool bondPlaying = false;
    std::int64_t bondPosition = -1;
    if (followBondTransport (bondPlaying, bondPosition))
    {
        // A position of -1 marks a record that did not read as valid: the bond has no transport
        // to go by, and this engine's own running state decides.
        const bool validRecord = bondPosition >= 0;
        if (validRecord ? bondPlaying : running.load())
            requestStop();
        else
            requestPlay();
        return;
    }

    const bool standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    const int sync = loadSyncType_();

    if (! standalone || sync < 0 || sync > 1)
        return;

    if (internalClock.playing.load())
        requestStop();
    else
        requestPlay();
}

int OstrelEngine::loadSyncType_() const noexcept
{
    return stateBindings != nullptr ? ostrel::loadCached (stateBindings->syncType_) : 0;
}

void OstrelEngine::resetFireOnceMarks_() noexcept
{
    rhythmStage.resetForTransport();
}

void OstrelEngine::preparePlay()
{
    stepClock.resetForPlay();
    keyStepCursor.store (-1);

    for (auto* marker : { &stepStartMarker, &stepEndMarker })
    {
        marker->valid.store (false);
        marker->position.store (-1);
    }

    running.store (true);
    playing.store (true);
    passLabelRefresh.store (true);

    trigConditions.resetForStart();
    resetFireOnceMarks_();
    resetPartStages_();

    chordSounding.store (false);
    chordSoundingCount.store (0);
    restoreUserScaleKeys();

    updateCurrentPass (false, 0);
    transportControlsRefresh.store (true);
}

void OstrelEngine::prepareStop()
{
    stepClock.resetForStop();
    for (Sequencer* view : { (Sequencer*) &melodicSequencer, (Sequencer*) &rhythmSequencer, (Sequencer*) &chordSequencer })
    {
        view->runningStep.store (-1);
        view->lastStep.store (-1);
    }

    for (auto* marker : { &stepStartMarker, &stepEndMarker })
    {
        marker->valid.store (false);
        marker->position.store (-1);
    }

    restoreUserScaleKeys();
    resetPartStages_();

    keyStepCursor.store (-1);
    running.store (false);
    playing.store (false);
    passLabelRefresh.store (true);

    resetFireOnceMarks_();
    chordSounding.store (false);
    chordSoundingCount.store (0);
    restoreUserScaleKeys();

    updateCurrentPass (false, 0);
    transportControlsRefresh.store (true);
}

void OstrelEngine::reflectPatternSetup()
{
    // The reflection reads the pattern as it is when it runs: one posted call is enough for
    // every load, switch or edit made before it, however many the host packs into one call.
    if (patternSetupReflectionPosted_.exchange (true))
        return;

    if (! juce::MessageManager::callAsync ([weak = juce::WeakReference<OstrelEngine> (this)]
        {
            if (auto* engine = weak.get())
            {
                engine->patternSetupReflectionPosted_.store (false);
                engine->runPatternSetupReflection_();
            }
        }))
        patternSetupReflectionPosted_.store (false);
}

void OstrelEngine::runPatternSetupReflection_()
{
    // The generators draw as many steps as the pattern now has, and the next instance starts
    // with that count.
    const int steps = stateBindings != nullptr ? (int) stateBindings->liveMelodicStepCount_.load() : 0;
    if (steps != 0)
    {
        if (auto* settings = globalSettings.getUserSettings())
            settings->setValue (ostrel::settings::generatorSteps.name, steps);
        generatorSteps = steps;
    }

    // An open window's next roll starts from the temperature the pattern was drawn at; a pattern
    // that carries none (or one out of range) reads as the most conservative.
    if (! viewListeners.isEmpty())
    {
        const auto stored = state.getChildWithName ("melodic").getChildWithName ("pattern").getProperty ("temperature");
        auto temperature = (double) stored;
        if (! std::isfinite (temperature) || temperature < 1.0 || temperature > 5.0)
            temperature = 1.0;
        if (auto* settings = globalSettings.getUserSettings())
            settings->setValue (ostrel::settings::generatorTemperature.name, temperature);
        generatorTemperature = (float) temperature;
        viewListeners.call ([] (ViewListener& listener) { listener.generatorTemperatureChanged(); });
    }
    viewRefreshRequested.store (true);
}

void OstrelEngine::resetPartStages_() noexcept
{
    melodicStage.resetForTransport();
    // The chord stage belongs to the audio thread: a start or stop seen elsewhere is served by
    // the next block.
    if (isInAudioCallback())
        chordStage.resetForTransport (userScale);
    else
        chordResetRequested.store (true);
}

void OstrelEngine::restoreUserScaleKeys() noexcept
{
    // A temporary scale of the chord part keeps the user's own keys aside; ending it puts them
    // back. Only the audio thread changes the keys in effect, so another thread leaves a request.
    if (isInAudioCallback())
    {
        chordStage.restoreUserScaleKeys (userScale);
        return;
    }

    userScaleRestoreRequested.store (true);
}

void OstrelEngine::updateCurrentPass (bool flash, int delayMs)
{
    if (delayMs != 0)
    {
        if (! onMessageThread())
        {
            passLabelRefresh.store (true);
            return;
        }

        // The engine's own one-shot timer: it dies with the engine (a free-standing delayed call
        // would outlive an engine destroyed first, and leak when the message loop ends before
        // it fires). Calls within the delay run the update once.
        passUpdateTimer.flash = passUpdateTimer.flash || flash;
        passUpdateTimer.startTimer (delayMs);
        return;
    }

    passLabelRefresh.store (true);

    const auto pass = stepClock.pass();
    currentPass.store (pass);

    if (onMessageThread() && flash)
        passLabelFlash.store (true);
}

void OstrelEngine::updateBpm (double bpm)
{
    if (! std::isfinite (bpm))
        return;

    if (isInAudioCallback())
    {
        if (std::abs (notedTempo.load() - bpm) >= 1e-9)
        {
            notedTempo.store (bpm);
            currentTempo.store (bpm);
        }
        return;
    }

    if (auto* bindings = stateBindings.get())
    {
        const auto stored = ostrel::loadCached (bindings->bpm_);
        if (stored != (float) bpm || ! state.hasProperty (ostrel::ids::bpm))
        {
            bindings->bpm_.setValue (AtomicWrapper<float> ((float) bpm), nullptr);
        }
    }
    currentTempo.store (bpm);
}

void OstrelEngine::applyStandaloneTimeSignature_ (int numerator, int denominator)
{
    standaloneNumerator = numerator;
    standaloneDenominator = denominator;
    {
        const std::lock_guard<std::mutex> lock (timeSignatureLock);
        standaloneBarLength = ostrel::standaloneBarLength (numerator, denominator);
    }
    standaloneNumeratorCopy.store (numerator);
    standaloneDenominatorCopy.store (denominator);

    if (auto* bindings = stateBindings.get())
    {
        // The undoable action that calls this carries the undo itself (it re-applies the old pair),
        // so the tree is written without recording a second, nested undo step.
        auto setCell = [this] (ostrel::CachedInt& cell, const juce::Identifier& property, int value)
        {
            if (ostrel::loadCached (cell) != value || ! state.hasProperty (property))
                state.setProperty (property, value, nullptr);
        };
        setCell (bindings->timeSigNumerator_, "timeSigNumerator", numerator);
        setCell (bindings->timeSigDenominator_, "timeSigDenominator", denominator);
    }

    if (auto* settings = globalSettings.getUserSettings())
    {
        settings->setValue ("settings/timeSig/numerator", numerator);
        settings->setValue ("settings/timeSig/denominator", denominator);
    }
}

void OstrelEngine::setStandaloneTimeSignature (int numerator, int denominator)
{
    struct TimeSignatureAction : juce::UndoableAction
    {
        TimeSignatureAction (OstrelEngine& e, int n, int d, int oldN, int oldD)
            : engine (e), newNumerator (n), newDenominator (d), oldNumerator (oldN), oldDenominator (oldD) {}

        bool perform() override
        {
            engine.applyStandaloneTimeSignature_ (newNumerator, newDenominator);
            return true;
        }
        bool undo() override
        {
            engine.applyStandaloneTimeSignature_ (oldNumerator, oldDenominator);
            return true;
        }
        int getSizeInUnits() override { return 4; }

        OstrelEngine& engine;
        int newNumerator, newDenominator, oldNumerator, oldDenominator;
    };

    // Choosing the signature in use adds no step.
    if (numerator == standaloneNumerator && denominator == standaloneDenominator)
        return;

    undoManager.beginNamedTransaction ("tempo-time-signature", juce::String (numerator) + "/" + juce::String (denominator));
    undoManager.perform (new TimeSignatureAction (*this, numerator, denominator, standaloneNumerator,
                                                  standaloneDenominator));
}

//==============================================================================
void OstrelEngine::notifyPresetEdited_()
{
    viewListeners.call ([] (ViewListener& listener) { listener.presetEdited(); });
}

void OstrelEngine::PassUpdateTimer::timerCallback()
{
    stopTimer();
    const bool wasFlash = std::exchange (flash, false);
    engine.updateCurrentPass (wasFlash, 0);
}
