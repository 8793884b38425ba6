// The audio callback: the engine's entry on the host's audio thread. It runs its stages in one
// fixed order (snapshot pin, input, clock, parts, scheduled note-offs, demo sound) so that events
// sharing a sample always come out chord, melodic, rhythm, then note-offs.
//
// Threads: audio thread only. Nothing here allocates, locks (beyond the input keyboard state's own
// lock inside juce::MidiKeyboardState), logs or waits.

#include "Ostrel.h"

#include "OstrelProcessor.h"
#include "Service/State/OutputRouting.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Sequencer/LaneFiring.h"

#include <optional>

#if JUCE_INTEL
 #include <xmmintrin.h>
#endif

namespace
{
using ostrel::allEmitBits;

/** Flush-to-zero and denormals-are-zero for the sequencing stages, restored before the demo sound
    renders with the host's own mode. */
class SequencingFloatMode
{
public:
    SequencingFloatMode() noexcept
    {
       #if JUCE_INTEL
        saved = _mm_getcsr();
        _mm_setcsr (saved | 0x8040u);
       #endif
    }

    ~SequencingFloatMode() { restore(); }

    void restore() noexcept
    {
       #if JUCE_INTEL
        if (active)
            _mm_setcsr (saved);
       #endif
        active = false;
    }

private:
    unsigned int saved = 0;
    bool active = true;
};

/** The calling thread runs this engine's audio callback; restored on every exit. */
class InCallbackMark
{
public:
    explicit InCallbackMark (std::atomic<std::thread::id>& markToSet) noexcept
        : mark (markToSet), previous (markToSet.exchange (std::this_thread::get_id()))
    {
    }
    ~InCallbackMark() { mark.store (previous); }

private:
    std::atomic<std::thread::id>& mark;
    std::thread::id previous;
};

bool emitAllows (std::uint64_t mask, int partBit, int channel) noexcept
{
    if ((mask & allEmitBits) == allEmitBits)
        return true;
    if (channel < 1 || channel > 16)
        return false;
    return (mask >> (partBit + channel - 1)) & 1u;
}
} // namespace

//==============================================================================
bool OstrelEngine::isInAudioCallback() const noexcept
{
    return audioCallbackThread.load() == std::this_thread::get_id();
}

std::uint16_t OstrelEngine::inputMaskFor_ (const ostrel::EngineSnapshot* snapshot) const noexcept
{
    if (bondReceiving_.load())
        return 0;

    const int channel = channelInputNotes.load();
    if (channel == -1)
        return 0;
    if (channel >= 1 && channel <= 16)
        return (std::uint16_t) (1u << (channel - 1));

    const int chordChannel = snapshot != nullptr ? snapshot->chordChannel : 0;
    if (chordChannel >= 1 && chordChannel <= 16)
        return (std::uint16_t) (0xffffu & ~(1u << (chordChannel - 1)));
    return 0xffff;
}

void OstrelEngine::feedInputNote_ (const juce::MidiMessage& message)
{
    inputKeyboard.processNextMidiEvent (message);
    visualKeyboard.post (Service::VisualKeyEvent::channelNote, 16, message, Service::VisualKeyFrom::audioThread,
                         0, 2);
}

void OstrelEngine::queueVariantFromAudio_ (int slot) noexcept
{
    if (variants == nullptr || slot < 0 || slot >= Service::VariantManager::slotCount)
        return;
    if (slot == (int) variants->currentSlot.load() || variants->slotSizes[(size_t) slot].load() <= 0)
        return;
    if (slot == (int) variants->pendingSlot.load())
        return;
    variants->queueFromAudio (slot);
}

void OstrelEngine::takeHostMidi_ (juce::MidiBuffer& midi, const ostrel::EngineSnapshot* snapshot)
{
    // Input channel mask: channels that left it release their held keys.
    const auto newMask = inputMaskFor_ (snapshot);
    if (newMask != inputChannelMask)
    {
        const auto left = (std::uint16_t) (inputChannelMask & ~newMask);
        inputChannelMask = newMask;

        for (int channel = 1; channel <= 16; ++channel)
        {
            if ((left & (1u << (channel - 1))) == 0)
                continue;
            for (int key = 0; key < 128; ++key)
                if (inputKeyboard.isNoteOn (channel, key))
                    feedInputNote_ (juce::MidiMessage::noteOff (channel, key, (juce::uint8) 0));
        }
    }

    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        const int size = metadata.numBytes;
        if (size < 1 || data == nullptr)
            continue;

        const int status = data[0] & 0xf0;
        const int channel = (data[0] & 0x0f) + 1;
        const bool inMask = (inputChannelMask & (1u << (channel - 1))) != 0;

        if (status == 0xc0 && size >= 2)
        {
            if (inMask)
                queueVariantFromAudio_ (data[1] & 0x7f);
        }
        else if (status == 0xb0 && size >= 3)
        {
            const int controller = data[1] & 0x7f;
            if (controller == 64)
                sustain = data[2] >= 64;
            else if (controller == 123 || controller == 120)
                inputKeyboard.allNotesOff (channel);
        }
        else if ((status == 0x90 || status == 0x80) && size >= 3)
        {
            const int key = data[1] & 0x7f;
            const bool noteOn = status == 0x90 && data[2] > 0;
            const auto message = noteOn ? juce::MidiMessage::noteOn (channel, key, (juce::uint8) data[2])
                                        : juce::MidiMessage::noteOff (channel, key, (juce::uint8) (data[2] & 0x7f));
            if (inMask)
            {
                if (noteOn)
                {
                    acceptedInputNotes.fetch_add (1);
                    if (inputKeyboard.isNoteOn (channel, key))
                        feedInputNote_ (juce::MidiMessage::noteOff (channel, key, (juce::uint8) 0));
                }
                feedInputNote_ (message);
            }
            else if (noteOn)
            {
                ignoredInputNotes.fetch_add (1);
            }
            else if (inputKeyboard.isNoteOn (channel, key))
            {
                feedInputNote_ (message);
            }
        }
    }

    midi.clear();

    // The lowest held key 0-15 on any channel picks a slot of the current bank.
    for (int key = 0; key < 16; ++key)
    {
        if (! inputKeyboard.isNoteOnForChannels (0xffff, key))
            continue;
        const int current = variants != nullptr ? (int) variants->currentSlot.load() : -1;
        const int bank = current >= 0 ? current / 16 : 0;
        queueVariantFromAudio_ (16 * bank + key);
        break;
    }
}

void OstrelEngine::takeUserScaleRequest_() noexcept
{
    // Restores asked for by other threads are served here, so that this thread stays the one
    // writer of the keys in effect.
    if (userScaleRestoreRequested.exchange (false))
        chordStage.restoreUserScaleKeys (userScale);
    if (chordResetRequested.exchange (false))
        chordStage.resetForTransport (userScale);

    ostrel::takeUserScaleRequest (userScale, userScaleRequest.exchange (0));
}

//==============================================================================
void OstrelEngine::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const InCallbackMark inCallback (audioCallbackThread);
    // The block's on-screen keyboard events reach the message thread together, at its end.
    const Service::VisualKeyboard::AudioBatch visualBatch (visualKeyboard);
    midiCursor = {};
    const ostrel::SnapshotReadScope readScope (snapshots);
    const int numSamples = buffer.getNumSamples();

    const bool standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    const auto* pinned = snapshots.pinnedSnapshot();
    const int storedSync = pinned != nullptr ? pinned->syncType : 0;
    const bool gateOpen = ! standalone || (storedSync >= 0 && storedSync <= 2);

    if (gateOpen)
    {
        SequencingFloatMode floatMode;

        const auto totalInputs = processor.getTotalNumInputChannels();
        const auto clearUpTo = std::min (buffer.getNumChannels(), processor.getTotalNumOutputChannels());
        if (! buffer.hasBeenCleared())
            for (int channel = totalInputs; channel < clearUpTo; ++channel)
                buffer.clear (channel, 0, numSamples);

        takeHostMidi_ (midi, pinned);
        runMidiUIstate_();
        takeUserScaleRequest_();

        if (releaseAllRequested.exchange (false))
        {
            demoSound.requestReset();
            Service::releaseAllDueMidiNotesNow (scheduledNotes, chordSoundingFlags, &midi, -1,
                                                Service::VisualKeyFrom::audioThread, visualKeyboard);
        }

        runClock_ (numSamples);

        // The step advance may have adopted a deferred record at a pass boundary.
        pinned = snapshots.pinnedSnapshot();

        if (pinned != nullptr)
            runChordAndMelodicStages_ (*pinned, midi, numSamples);
        ++generationCounter;

        if (pinned != nullptr)
            runRhythmStage_ (*pinned, midi, numSamples);

        Service::processScheduledNoteStates (scheduledNotes, chordSoundingFlags, { midi, &midiCursor }, numSamples,
                                             visualKeyboard);

        sampleCounter += numSamples;
        floatMode.restore();
    }
    else
    {
        midi.clear();
    }

    if (buffer.getNumChannels() >= 1 && numSamples >= 1)
        renderDemoSound_ (buffer);

    if (bondClocked.load())
        midi.clear();
}

void OstrelEngine::renderDemoSound_ (juce::AudioBuffer<float>& buffer)
{
    DemoSound::RenderContext context;
    context.tempo = transport.tempo > 0.0 ? transport.tempo : 120.0;
    context.soundOn = demoSoundOn.load();
    demoSound.renderBlock (buffer, context);
}

bool OstrelEngine::rhythmEmitAllows (int channel) const noexcept
{
    return emitAllows (bondEmitCache_.load(), 32, channel);
}

//==============================================================================
namespace
{
float modulateParameter (const void* user, const char* parameterId, float stored)
{
    return static_cast<const OstrelEngine*> (user)->effectiveParameter (parameterId, stored);
}
} // namespace

void OstrelEngine::PassChangeReceiver::passChanged (int, int) noexcept
{
    // The only points where a record published with deferral and a queued variant take effect.
    engine.snapshots.adoptPending (true);
    if (engine.variants != nullptr)
        engine.variants->passChanged();
    engine.currentPass.store (engine.stepClock.pass());
    engine.passChangedOnAudio.store (true);
}

ostrel::PassLaneContext OstrelEngine::makeLaneContext_ (const ostrel::EngineSnapshot& snapshot) const noexcept
{
    ostrel::PassLaneContext context;
    context.snapshot = &snapshot;
    context.snapshotPinned = true;
    context.names = &passLaneNames;
    context.partLaneIds = &partLaneIds;
    context.effective = { &modulateParameter, this };
    context.currentPass = std::max (0, stepClock.pass());
    context.playing = running.load();
    context.stepCounter = stepClock.absoluteStep();
    context.rhythmRunningStep = stepClock.rhythmValid() ? stepClock.rhythmAbsoluteStep() : -1;
    context.chordRunningStep = stepClock.chordValid() ? stepClock.chordAbsoluteStep() : -1;
    context.onPlaybackThread = true;
    context.trigs = &trigConditions;
    // The pinned record's tables were worked out with this same modulation over that record.
    context.snapshotTables = true;
    return context;
}

void OstrelEngine::runClock_ (int numSamples)
{
    const bool standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    const auto* snapshot = snapshots.pinnedSnapshot();
    std::optional<double> blockStartPosition;

    if (! standalone)
    {
        juce::Optional<juce::AudioPlayHead::PositionInfo> position;
        if (auto* playHead = processor.getPlayHead())
            position = playHead->getPosition();

        const int storedNumerator = snapshot != nullptr ? snapshot->timeSigNumerator : 4;
        const int storedDenominator = snapshot != nullptr ? snapshot->timeSigDenominator : 4;
        const auto result = ostrel::readHostClock (position, notedTempo.load(), storedNumerator, storedDenominator,
                                                   transport);
        if (result.tempoChanged)
            updateBpm (transport.tempo);
        if (result.timeSignatureChanged)
        {
            pendingTimeSigNumerator.store (transport.numerator);
            pendingTimeSigDenominator.store (transport.denominator);
        }
        if (result.positionRead)
        {
            switch (ostrel::hostTransportEdge (transport.playing, running.load()))
            {
                case ostrel::TransportEdge::preparePlay: preparePlay(); break;
                case ostrel::TransportEdge::prepareStop: prepareStop(); break;
                case ostrel::TransportEdge::none: break;
            }
        }
    }
    else
    {
        const int sync = snapshot != nullptr ? snapshot->syncType : 0;
        const int numerator = standaloneNumeratorCopy.load();
        const int denominator = standaloneDenominatorCopy.load();
        switch (ostrel::standaloneClockFor (sync, bondClocked.load()))
        {
            case ostrel::StandaloneClock::internal:
                internalClock.readBlock (snapshot != nullptr ? snapshot->bpm : 110.0, sampleRate, numSamples, numerator,
                                         denominator, transport);
                // The internal clock reports where the block ends; the boundaries of this block
                // are placed from where it begins, as with a host's position, or every step
                // (the first one after a start among them) would land a block off its place.
                if (transport.playing && sampleRate > 0.0 && std::isfinite (transport.tempo))
                    blockStartPosition = std::max (0.0, transport.position - transport.tempo * (numSamples / sampleRate) / 60.0);
                break;
            case ostrel::StandaloneClock::bond:
                // The bond's page gives whether it plays and its tempo; this instance keeps its
                // own position at that tempo.
                if (const auto* bond = brainSyncForReaders.load())
                {
                    const auto record = bond->readTransport();
                    bondTransportCells.playing.store (record.valid && record.playing);
                    if (record.valid && record.tempo > 0.0)
                        bondTransportCells.tempo.store (record.tempo);
                }
                bondClock.readBlock (bondTransportCells, snapshot != nullptr ? snapshot->speed : 4.0f,
                                     snapshot != nullptr ? snapshot->bpm : 110.0, numerator, denominator, sampleRate,
                                     numSamples, transport);
                break;
            case ostrel::StandaloneClock::midiClock:
                ostrel::readMidiClock (midiClockReceiver.inputs (ostrel::MidiClockReceiver::nowMs()), sampleRate,
                                       numerator, denominator, internalClock.elapsed, transport);
                break;
            case ostrel::StandaloneClock::none:
                break;
        }
    }

    if (snapshot == nullptr)
    {
        stepClock.updatePartSteps (sampleCounter);
        return;
    }

    ostrel::StepAdvanceInputs inputs;
    inputs.transport = transport;
    if (blockStartPosition.has_value())
        inputs.transport.position = *blockStartPosition;
    inputs.sampleRate = sampleRate;
    inputs.blockLength = numSamples;
    inputs.sampleCounter = sampleCounter;
    inputs.patternSteps = snapshot->pattern.stepCount;
    // The record's tables hold the macro-modulated zoom, rounded as the clock rounds it: the block
    // need not modulate it again.
    const auto& tables = snapshot->playbackTables;
    inputs.zoom = tables.present != 0 ? (float) tables.zoom
                                      : macroModulated (fixedParameterHandles[patternZoomHandle], (float) snapshot->stepsZoom);
    inputs.speed = snapshot->speed;
    inputs.rhythmSpeed = (float) snapshot->rhythmSpeed;
    inputs.chordSpeed = (float) snapshot->chordSpeed;
    inputs.syncType = standalone ? snapshot->syncType : ostrel::noSyncType;
    inputs.midiClockTicks = midiClockReceiver.ticks();
    stepClock.advance (inputs, passChangeReceiver);
    publishedSampleCounter.store (sampleCounter);

    melodicSequencer.runningStep.store (stepClock.absoluteStep());
    melodicSequencer.lastStep.store (stepClock.currentStep());
    rhythmSequencer.runningStep.store (stepClock.rhythmAbsoluteStep());
    chordSequencer.runningStep.store (stepClock.chordAbsoluteStep());
}

void OstrelEngine::runRhythmStage_ (const ostrel::EngineSnapshot& snapshot, juce::MidiBuffer& midi, int numSamples)
{
    for (int voice = 0; voice < ostrel::rhythmVoiceCount; ++voice)
    {
        const auto route = routing != nullptr ? routing->voiceRoute (voice) : Service::VoiceRoute {};
        auto& entry = blockRoutes[(size_t) voice];
        entry.routedChannel = route.routedChannel;
        entry.routedNote = route.routedNote;
        entry.routedOctave = route.routedOctave;
    }

    int visibleCount = 0;
    if (rhythmBindings != nullptr)
    {
        visibleCount = juce::jlimit (0, ostrel::rhythmVoiceCount, (int) rhythmBindings->visibleRhythmVoiceCount_.load());
        for (int row = 0; row < ostrel::rhythmVoiceCount; ++row)
            visibleOrder[(size_t) row] = rhythmBindings->visibleRhythmVoices_[(size_t) row].load();
    }

    const auto lanes = makeLaneContext_ (snapshot);

    ostrel::RhythmStageInputs inputs { snapshot, lanes, blockRoutes, visibleOrder, trigConditions, scheduledNotes,
                                       chordSoundingFlags, midi, visualKeyboard, rhythmNoteCount };
    inputs.context = stepClock.rhythmContext();
    inputs.sampleCounter = sampleCounter;
    inputs.numSamples = numSamples;
    inputs.sampleRate = sampleRate;
    inputs.rhythmMute = rhythmMuteValue != nullptr ? rhythmMuteValue->load() : 0.0f;
    inputs.emitMask = bondEmitCache_.load();
    inputs.visibleCount = visibleCount;
    inputs.midiCursor = &midiCursor;
    inputs.trigInputs.transportStep = stepClock.rhythmValid() ? stepClock.rhythmAbsoluteStep() : -1;
    inputs.trigInputs.fill = trigConditions.fill.load();
    inputs.trigInputs.last = variants != nullptr && variants->pendingSlot.load() >= 0;
    inputs.bondClocked = bondClocked.load();
    inputs.demoOn = demoSoundOn.load();
    inputs.demo = &demoSound;
    inputs.drumModels = &voiceSoundFamily;
    rhythmStage.process (inputs);
}
