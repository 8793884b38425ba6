#include "Clap/ClapBridge.h"
#include "Utility/MainThreadSlice.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <chrono>
#include <poll.h>
#include <thread>
#include <vector>

namespace juce
{
// JUCE's own dispatcher of one pending message or fd event; declared here because JUCE keeps it
// out of its public headers.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace ostrel::clapbridge
{
namespace
{
thread_local const clap::Host* hostBeingCreated = nullptr;

/** Marks the calling thread in an atomic for a scope. Thread-locals are avoided on the audio
    thread: in a library loaded with dlopen their first use on a thread allocates. */
struct ScopedThreadMark
{
    explicit ScopedThreadMark (std::atomic<std::thread::id>& m) : mark (m), previous (m.exchange (std::this_thread::get_id())) {}
    ~ScopedThreadMark() { mark.store (previous); }
    std::atomic<std::thread::id>& mark;
    std::thread::id previous;
};

bool isMarked (const std::atomic<std::thread::id>& mark) noexcept
{
    return mark.load() == std::this_thread::get_id();
}

std::atomic<int> childProcessRefusals { 0 };

/** Child processes are refused while one lives (see childProcessesRefused). Main thread. */
struct ScopedChildProcessRefusal
{
    ScopedChildProcessRefusal() noexcept { childProcessRefusals.fetch_add (1); }
    ~ScopedChildProcessRefusal() { childProcessRefusals.fetch_sub (1); }
    ScopedChildProcessRefusal (const ScopedChildProcessRefusal&) = delete;
    ScopedChildProcessRefusal& operator= (const ScopedChildProcessRefusal&) = delete;
};

constexpr std::uint32_t dispatchPeriodMs = 10;
constexpr int maxMessagesPerDispatch = 256;
/** How long one call from the host (timer, fd, main-thread callback) hands out messages. */
constexpr auto dispatchSlice = std::chrono::milliseconds (2);
constexpr std::int64_t maxStateBytes = 256 * 1024 * 1024;
// The magic word JUCE's binary form of an XML text starts with; the text's length follows it.
constexpr juce::uint32 binaryStateMagic = 0x21324356;
constexpr int midiBufferBytes = 256 * 1024;
constexpr int midiEventOverhead = 8;
constexpr int maxSysexBytes = 64 * 1024;
constexpr int gestureQueueSize = 1024;

bool isStepped (const juce::AudioProcessorParameter& p)
{
    return p.isDiscrete() || p.isBoolean();
}

const juce::RangedAudioParameter* asRanged (const juce::AudioProcessorParameter& p)
{
    return dynamic_cast<const juce::RangedAudioParameter*> (&p);
}

template <typename Ext>
const Ext* hostExtension (const clap::Host* host, const char* id)
{
    if (host == nullptr || host->getExtension == nullptr)
        return nullptr;
    return static_cast<const Ext*> (host->getExtension (host, id));
}

void copyName (char* destination, std::size_t capacity, const juce::String& text)
{
    std::memset (destination, 0, capacity);
    text.copyToUTF8 (destination, capacity);
}
} // namespace

const clap::Host* hostOfInstanceBeingCreated() noexcept
{
    return hostBeingCreated;
}

bool childProcessesRefused() noexcept
{
    return childProcessRefusals.load() > 0;
}

double plainValueOf (const juce::AudioProcessorParameter& parameter, float normalised) noexcept
{
    const auto n = juce::jlimit (0.0f, 1.0f, normalised);

    if (const auto* ranged = asRanged (parameter))
        return (double) ranged->convertFrom0to1 (n);

    return (double) n;
}

float normalisedValueOf (const juce::AudioProcessorParameter& parameter, double plain) noexcept
{
    if (const auto* ranged = asRanged (parameter))
    {
        const auto& range = ranged->getNormalisableRange();
        return range.convertTo0to1 (juce::jlimit (range.start, range.end, (float) plain));
    }

    return juce::jlimit (0.0f, 1.0f, (float) plain);
}

juce::AudioPlayHead::PositionInfo positionFromTransport (const clap::EventTransport* transport, double sampleRate) noexcept
{
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (false);

    if (transport == nullptr)
        return info;

    const auto flags = transport->flags;
    const auto beats = [] (clap::BeatTime t) { return (double) t / clap::beatTimeFactor; };

    if ((flags & clap::transportHasTempo) != 0 && std::isfinite (transport->tempo) && transport->tempo > 0.0)
        info.setBpm (transport->tempo);

    if ((flags & clap::transportHasTimeSignature) != 0 && transport->tsigNum > 0 && transport->tsigDenom > 0)
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { transport->tsigNum, transport->tsigDenom });

    if ((flags & clap::transportHasBeatsTimeline) != 0)
    {
        // Hosts differ on whether bar numbers count from 0 or 1; positions come from the beat
        // fields, the bar count is passed on only as a hint.
        info.setPpqPosition (beats (transport->songPosBeats));
        info.setPpqPositionOfLastBarStart (beats (transport->barStart));
        info.setBarCount (transport->barNumber);

        if ((flags & clap::transportIsLoopActive) != 0)
            info.setLoopPoints (juce::AudioPlayHead::LoopPoints { beats (transport->loopStartBeats),
                                                                  beats (transport->loopEndBeats) });
    }

    if ((flags & clap::transportHasSecondsTimeline) != 0)
    {
        const auto seconds = (double) transport->songPosSeconds / clap::secTimeFactor;
        info.setTimeInSeconds (seconds);

        if (sampleRate > 0.0)
            info.setTimeInSamples ((juce::int64) std::llround (seconds * sampleRate));
    }

    info.setIsPlaying ((flags & clap::transportIsPlaying) != 0);
    info.setIsRecording ((flags & clap::transportIsRecording) != 0);
    info.setIsLooping ((flags & clap::transportIsLoopActive) != 0);
    return info;
}

namespace
{
//==============================================================================
/** The play head that the processor reads during process: the transport of the current call. */
class TransportPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    void update (const clap::EventTransport* transport, double sampleRate) noexcept
    {
        position = positionFromTransport (transport, sampleRate);
    }

private:
    PositionInfo position;
};

//==============================================================================
class PluginInstance final : private juce::AudioProcessorListener,
                             private juce::ComponentListener,
                             private juce::LinuxEventLoopInternal::Listener
{
public:
    PluginInstance (const clap::PluginDescriptor* descriptor, const clap::Host* hostIn)
        : host (hostIn)
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        plugin.desc = descriptor;
        plugin.pluginData = this;
        plugin.init = [] (const clap::Plugin* p) { return self (p).init(); };
        plugin.destroy = [] (const clap::Plugin* p) { delete &self (p); };
        plugin.activate = [] (const clap::Plugin* p, double rate, std::uint32_t minFrames, std::uint32_t maxFrames)
        { return self (p).activate (rate, minFrames, maxFrames); };
        plugin.deactivate = [] (const clap::Plugin* p) { self (p).deactivate(); };
        plugin.startProcessing = [] (const clap::Plugin* p) { return self (p).startProcessing(); };
        plugin.stopProcessing = [] (const clap::Plugin*) {};
        plugin.reset = [] (const clap::Plugin* p) { self (p).reset(); };
        plugin.process = [] (const clap::Plugin* p, const clap::Process* process) { return self (p).process (process); };
        plugin.getExtension = [] (const clap::Plugin* p, const char* id) { return self (p).getExtension (id); };
        plugin.onMainThread = [] (const clap::Plugin* p) { self (p).onMainThread(); };
    }

    bool build (const ProcessorFactory& factory)
    {
        const auto previous = std::exchange (hostBeingCreated, host);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor = factory();
        hostBeingCreated = previous;

        if (processor == nullptr)
            return false;

        parameters = processor->getParameters();
        paramSlots = std::make_unique<ParamSlot[]> ((size_t) parameters.size());
        processor->addListener (this);
        return true;
    }

    ~PluginInstance() override
    {
        destroyEditor();

        if (active)
            deactivate();

        detachEventLoop();

        if (processor != nullptr)
        {
            processor->removeListener (this);
            processor.reset();
        }
    }

    const clap::Plugin* clapPlugin() const noexcept { return &plugin; }

private:
    static PluginInstance& self (const clap::Plugin* p) { return *static_cast<PluginInstance*> (p->pluginData); }

    //==============================================================================
    // Life cycle

    bool init()
    {
        hostParams = hostExtension<clap::HostParams> (host, clap::extParams);
        hostState = hostExtension<clap::HostState> (host, clap::extState);
        hostGui = hostExtension<clap::HostGui> (host, clap::extGui);
        hostTimers = hostExtension<clap::HostTimerSupport> (host, clap::extTimerSupport);
        hostFds = hostExtension<clap::HostPosixFdSupport> (host, clap::extPosixFdSupport);
        hostTrackInfo = hostExtension<clap::HostTrackInfo> (host, clap::extTrackInfo);
        if (hostTrackInfo == nullptr)
            hostTrackInfo = hostExtension<clap::HostTrackInfo> (host, clap::extTrackInfoDraft);

        attachEventLoop();
        readTrackInfo();
        return true;
    }

    bool activate (double rate, std::uint32_t, std::uint32_t maxFrames)
    {
        if (active || ! std::isfinite (rate) || rate <= 0.0 || maxFrames == 0 || maxFrames > (1u << 24))
            return false;

        sampleRate = rate;
        maxBlock = maxFrames;
        const auto channels = std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
        scratch.setSize (channels, (int) maxFrames, false, true, false);
        // The view never owns memory, so pointing it elsewhere on the audio thread frees nothing.
        view.setDataToReferTo (scratch.getArrayOfWritePointers(), channels, (int) maxFrames);
        midi.ensureSize (midiBufferBytes);
        playHead.update (nullptr, rate);

        processor->setRateAndBufferSizeDetails (rate, (int) maxFrames);
        processor->setPlayHead (&playHead);
        processor->prepareToPlay (rate, (int) maxFrames);
        active = true;
        return true;
    }

    void deactivate()
    {
        if (! active)
            return;

        // Some hosts deactivate without stopping first: nothing here depends on that call.
        active = false;
        processor->releaseResources();
        processor->setPlayHead (nullptr);
    }

    bool startProcessing()
    {
        return active;
    }

    void reset()
    {
        if (active)
            processor->reset();
    }

    //==============================================================================
    // Process

    std::int32_t process (const clap::Process* call)
    {
        if (! active || call == nullptr)
            return clap::processError;

        const auto frames = call->framesCount;

        if (frames > maxBlock)
        {
            clearHostOutputs (*call);
            return clap::processError;
        }

        const ScopedThreadMark processMark (processThread);
        playHead.update (call->transport, sampleRate);
        midi.clear();
        midiBytesUsed = 0;
        readInputEvents (call->inEvents, frames);

        if (frames > 0)
        {
            const auto channels = scratch.getNumChannels();
            copyHostInputs (*call, (int) frames);
            view.setDataToReferTo (scratch.getArrayOfWritePointers(), channels, (int) frames);

            if (processor->isSuspended())
            {
                view.clear();
                midi.clear();
            }
            else
            {
                processor->processBlock (view, midi);
            }

            copyToHostOutputs (*call, (int) frames);
        }

        writeParameterEvents (call->outEvents);
        writeMidiEvents (call->outEvents, frames);
        return clap::processContinue;
    }

    void copyHostInputs (const clap::Process& call, int frames)
    {
        const auto inputs = processor->getTotalNumInputChannels();
        int channel = 0;

        for (std::uint32_t port = 0; port < call.audioInputsCount && call.audioInputs != nullptr; ++port)
        {
            const auto& bufferIn = call.audioInputs[port];

            for (std::uint32_t c = 0; c < bufferIn.channelCount && channel < inputs; ++c, ++channel)
            {
                if (bufferIn.data32 != nullptr && bufferIn.data32[c] != nullptr)
                    scratch.copyFrom (channel, 0, bufferIn.data32[c], frames);
                else
                    scratch.clear (channel, 0, frames);
            }
        }

        for (; channel < scratch.getNumChannels(); ++channel)
            scratch.clear (channel, 0, frames);
    }

    void copyToHostOutputs (const clap::Process& call, int frames)
    {
        const auto outputs = processor->getTotalNumOutputChannels();
        int channel = 0;

        for (std::uint32_t port = 0; port < call.audioOutputsCount && call.audioOutputs != nullptr; ++port)
        {
            auto& bufferOut = call.audioOutputs[port];
            bufferOut.constantMask = 0;

            for (std::uint32_t c = 0; c < bufferOut.channelCount; ++c, ++channel)
            {
                if (bufferOut.data32 == nullptr || bufferOut.data32[c] == nullptr)
                    continue;

                if (channel < outputs)
                    std::memcpy (bufferOut.data32[c], scratch.getReadPointer (channel), sizeof (float) * (size_t) frames);
                else
                    std::memset (bufferOut.data32[c], 0, sizeof (float) * (size_t) frames);
            }
        }
    }

    static void clearHostOutputs (const clap::Process& call)
    {
        for (std::uint32_t port = 0; port < call.audioOutputsCount && call.audioOutputs != nullptr; ++port)
        {
            auto& bufferOut = call.audioOutputs[port];
            for (std::uint32_t c = 0; c < bufferOut.channelCount; ++c)
                if (bufferOut.data32 != nullptr && bufferOut.data32[c] != nullptr)
                    std::memset (bufferOut.data32[c], 0, sizeof (float) * call.framesCount);
        }
    }

    void addMidi (const juce::uint8* bytes, int size, std::uint32_t time, std::uint32_t frames)
    {
        // The buffer was sized at activation; events that would make it grow are dropped rather
        // than allocating on the audio thread.
        if (midiBytesUsed + size + midiEventOverhead > midiBufferBytes)
            return;

        midiBytesUsed += size + midiEventOverhead;
        const auto position = frames == 0 ? 0 : (int) std::min (time, frames - 1);
        midi.addEvent (bytes, size, position);
    }

    void readInputEvents (const clap::InputEvents* events, std::uint32_t frames)
    {
        if (events == nullptr || events->size == nullptr || events->get == nullptr)
            return;

        const auto count = events->size (events);

        for (std::uint32_t i = 0; i < count; ++i)
        {
            const auto* header = events->get (events, i);

            if (header == nullptr || header->spaceId != clap::coreEventSpaceId)
                continue;

            switch (header->type)
            {
                case clap::eventNoteOn:
                case clap::eventNoteOff:
                    if (header->size >= sizeof (clap::EventNote))
                        readNote (*reinterpret_cast<const clap::EventNote*> (header), frames);
                    break;

                case clap::eventMidi:
                    if (header->size >= sizeof (clap::EventMidi))
                        readMidi (*reinterpret_cast<const clap::EventMidi*> (header), frames);
                    break;

                case clap::eventMidiSysex:
                    if (header->size >= sizeof (clap::EventMidiSysex))
                        readSysex (*reinterpret_cast<const clap::EventMidiSysex*> (header), frames);
                    break;

                case clap::eventParamValue:
                    if (header->size >= sizeof (clap::EventParamValue))
                    {
                        const auto& e = *reinterpret_cast<const clap::EventParamValue*> (header);
                        applyHostValue (e.paramId, e.value);
                    }
                    break;

                case clap::eventParamGestureBegin:
                case clap::eventParamGestureEnd:
                    if (header->size >= sizeof (clap::EventParamGesture))
                    {
                        const auto& e = *reinterpret_cast<const clap::EventParamGesture*> (header);
                        queueHostGesture (e.paramId, header->type == clap::eventParamGestureBegin);
                    }
                    break;

                default:
                    break;
            }
        }
    }

    void readNote (const clap::EventNote& e, std::uint32_t frames)
    {
        // Wildcard keys and channels (-1) name no single note.
        if (e.key < 0 || e.key > 127 || e.channel < 0 || e.channel > 15)
            return;

        const auto velocity = std::isfinite (e.velocity) ? juce::jlimit (0.0, 1.0, e.velocity) : 0.0;
        const bool on = e.header.type == clap::eventNoteOn;
        auto midiVelocity = (int) std::lround (velocity * 127.0);

        if (on)
            midiVelocity = std::max (1, midiVelocity);

        const juce::uint8 bytes[3] = { (juce::uint8) ((on ? 0x90 : 0x80) | e.channel), (juce::uint8) e.key,
                                       (juce::uint8) midiVelocity };
        addMidi (bytes, 3, e.header.time, frames);
    }

    void readMidi (const clap::EventMidi& e, std::uint32_t frames)
    {
        const auto status = e.data[0];

        if (status < 0x80 || status == 0xF0 || status == 0xF7)
            return;

        const auto length = juce::MidiMessage::getMessageLengthFromFirstByte (status);

        for (int i = 1; i < length; ++i)
            if (e.data[i] >= 0x80)
                return;

        addMidi (e.data, length, e.header.time, frames);
    }

    void readSysex (const clap::EventMidiSysex& e, std::uint32_t frames)
    {
        if (e.buffer == nullptr || e.size < 2 || e.size > (std::uint32_t) maxSysexBytes || e.buffer[0] != 0xF0
            || e.buffer[e.size - 1] != 0xF7)
            return;

        for (std::uint32_t i = 1; i + 1 < e.size; ++i)
            if (e.buffer[i] >= 0x80)
                return;

        addMidi (e.buffer, (int) e.size, e.header.time, frames);
    }

    void writeMidiEvents (const clap::OutputEvents* out, std::uint32_t frames)
    {
        if (out == nullptr || out->tryPush == nullptr || frames == 0)
            return;

        std::uint32_t lastTime = 0;

        for (const auto metadata : midi)
        {
            const auto* data = metadata.data;
            const auto size = metadata.numBytes;
            auto time = (std::uint32_t) juce::jlimit (0, (int) frames - 1, metadata.samplePosition);
            time = std::max (time, lastTime);

            if (size <= 0 || data[0] < 0x80)
                continue;

            if (data[0] == 0xF0)
            {
                clap::EventMidiSysex e {};
                e.header = { sizeof (e), time, clap::coreEventSpaceId, clap::eventMidiSysex, 0 };
                e.portIndex = 0;
                e.buffer = data;
                e.size = (std::uint32_t) size;
                if (out->tryPush (out, &e.header))
                    lastTime = time;
                continue;
            }

            if (size > 3 || size != juce::MidiMessage::getMessageLengthFromFirstByte (data[0]))
                continue;

            bool valid = true;
            for (int i = 1; i < size; ++i)
                valid = valid && data[i] < 0x80;
            if (! valid)
                continue;

            clap::EventMidi e {};
            e.header = { sizeof (e), time, clap::coreEventSpaceId, clap::eventMidi, 0 };
            e.portIndex = 0;
            std::memcpy (e.data, data, (size_t) size);
            if (out->tryPush (out, &e.header))
                lastTime = time;
        }
    }

    void requestCallback()
    {
        if (host != nullptr && host->requestCallback != nullptr && ! callbackRequested.exchange (true))
            host->requestCallback (host);
    }

    //==============================================================================
    // Parameters

    struct ParamSlot
    {
        // What is waiting to be told to the host, in the order begin, value, end.
        std::atomic<std::uint32_t> toHost { 0 };
        std::atomic<float> value { 0.0f };
    };

    enum ToHostBits : std::uint32_t
    {
        pendingBegin = 1,
        pendingValue = 2,
        pendingEnd = 4,
    };

    juce::AudioProcessorParameter* parameterFor (clap::Id id) const noexcept
    {
        return id < (clap::Id) parameters.size() ? parameters.getUnchecked ((int) id) : nullptr;
    }

    void applyHostValue (clap::Id id, double plain)
    {
        auto* parameter = parameterFor (id);

        if (parameter == nullptr || ! std::isfinite (plain))
            return;

        const auto normalised = normalisedValueOf (*parameter, plain);
        const ScopedThreadMark echo (hostValueThread);
        parameter->setValue (normalised);
        parameter->sendValueChangedMessageToListeners (normalised);
    }

    void queueHostGesture (clap::Id id, bool begin)
    {
        if (parameterFor (id) == nullptr)
            return;

        if (gestureFifo.getFreeSpace() > 0)
        {
            const auto scope = gestureFifo.write (1);
            const auto slot = scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2;
            gestures[(size_t) slot] = { id, begin };
        }

        requestCallback();
    }

    void deliverHostGestures()
    {
        // Host gestures reach the processor's listeners on the message thread, as the editor's
        // own gestures do.
        while (gestureFifo.getNumReady() > 0)
        {
            HostGesture gesture;
            {
                const auto scope = gestureFifo.read (1);
                const auto slot = scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2;
                gesture = gestures[(size_t) slot];
            }

            if (auto* parameter = parameterFor (gesture.id))
            {
                const ScopedThreadMark echo (hostGestureThread);
                if (gesture.begin)
                    parameter->beginChangeGesture();
                else
                    parameter->endChangeGesture();
            }
        }
    }

    void markForHost (int index, std::uint32_t bits, float value)
    {
        // The processor's listeners hear the host's own changes too; those are not sent back. Nor
        // are the values a state load brings: the host reads them again after the load, and a
        // change reported to it would mark the session it just opened as modified.
        if (isMarked (hostValueThread) || isMarked (hostGestureThread) || isMarked (restoreThread) || index < 0
            || index >= parameters.size())
            return;

        auto& slot = paramSlots[(size_t) index];
        if ((bits & pendingValue) != 0)
            slot.value.store (value);
        slot.toHost.fetch_or (bits);
        anyPendingForHost.store (true);

        // Inside process the change goes out with this block; elsewhere the host is asked to
        // flush (never from the audio thread, where process itself carries it).
        if (! isMarked (processThread) && hostParams != nullptr && hostParams->requestFlush != nullptr)
            hostParams->requestFlush (host);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        markForHost (index, pendingValue, newValue);
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        markForHost (index, pendingBegin, 0.0f);
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        markForHost (index, pendingEnd, 0.0f);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // A change of what the state holds besides the parameters: the host is told on the main
        // thread, once for every change that arrives before it is told. A state load is not one.
        if (! details.nonParameterStateChanged || isMarked (restoreThread))
            return;
        if (! stateChangedForHost.exchange (true))
            requestCallback();
    }

    void tellHostOfStateChange()
    {
        if (valuesRescanOwed.exchange (false) && hostParams != nullptr && hostParams->rescan != nullptr)
            hostParams->rescan (host, clap::paramRescanValues);
        if (stateChangedForHost.exchange (false) && hostState != nullptr && hostState->markDirty != nullptr)
            hostState->markDirty (host);
    }

    void writeParameterEvents (const clap::OutputEvents* out)
    {
        if (out == nullptr || out->tryPush == nullptr || ! anyPendingForHost.exchange (false))
            return;

        for (int index = 0; index < parameters.size(); ++index)
        {
            auto& slot = paramSlots[(size_t) index];
            const auto bits = slot.toHost.exchange (0);

            if (bits == 0)
                continue;

            const auto id = (clap::Id) index;

            if ((bits & pendingBegin) != 0)
                pushGesture (out, id, clap::eventParamGestureBegin);

            if ((bits & pendingValue) != 0)
            {
                clap::EventParamValue e {};
                e.header = { sizeof (e), 0, clap::coreEventSpaceId, clap::eventParamValue, 0 };
                e.paramId = id;
                e.cookie = nullptr;
                e.noteId = -1;
                e.portIndex = -1;
                e.channel = -1;
                e.key = -1;
                e.value = plainValueOf (*parameters.getUnchecked (index), slot.value.load());
                out->tryPush (out, &e.header);
            }

            if ((bits & pendingEnd) != 0)
                pushGesture (out, id, clap::eventParamGestureEnd);
        }
    }

    static void pushGesture (const clap::OutputEvents* out, clap::Id id, std::uint16_t type)
    {
        clap::EventParamGesture e {};
        e.header = { sizeof (e), 0, clap::coreEventSpaceId, type, 0 };
        e.paramId = id;
        out->tryPush (out, &e.header);
    }

    std::uint32_t paramCount() const { return (std::uint32_t) parameters.size(); }

    bool paramInfo (std::uint32_t index, clap::ParamInfo* info) const
    {
        auto* parameter = parameterFor (index);

        if (parameter == nullptr || info == nullptr)
            return false;

        std::memset (info, 0, sizeof (*info));
        info->id = index;
        info->cookie = nullptr;

        if (parameter->isAutomatable())
            info->flags |= clap::paramIsAutomatable;
        if (isStepped (*parameter))
            info->flags |= clap::paramIsStepped;
        if (dynamic_cast<const juce::AudioParameterChoice*> (parameter) != nullptr)
            info->flags |= clap::paramIsEnum;

        copyName (info->name, sizeof (info->name), parameter->getName ((int) sizeof (info->name) - 1));
        info->minValue = plainValueOf (*parameter, 0.0f);
        info->maxValue = plainValueOf (*parameter, 1.0f);
        info->defaultValue = plainValueOf (*parameter, parameter->getDefaultValue());
        return true;
    }

    bool paramValue (clap::Id id, double* value) const
    {
        auto* parameter = parameterFor (id);

        if (parameter == nullptr || value == nullptr)
            return false;

        *value = plainValueOf (*parameter, parameter->getValue());
        return true;
    }

    bool valueToText (clap::Id id, double value, char* buffer, std::uint32_t capacity) const
    {
        auto* parameter = parameterFor (id);

        if (parameter == nullptr || buffer == nullptr || capacity == 0 || ! std::isfinite (value))
            return false;

        const auto text = parameter->getText (normalisedValueOf (*parameter, value), (int) capacity - 1);
        std::memset (buffer, 0, capacity);
        text.copyToUTF8 (buffer, capacity);
        return true;
    }

    bool textToValue (clap::Id id, const char* text, double* value) const
    {
        auto* parameter = parameterFor (id);

        if (parameter == nullptr || text == nullptr || value == nullptr)
            return false;

        const auto input = juce::String::fromUTF8 (text).trim();

        if (input.isEmpty())
            return false;

        const auto options = parameter->getAllValueStrings();
        const bool isOption = options.contains (input);

        // A text that names neither an option nor a number is refused rather than read as 0.
        if (! isOption && ! input.containsAnyOf ("0123456789"))
            return false;

        *value = plainValueOf (*parameter, parameter->getValueForText (input));
        return true;
    }

    void flush (const clap::InputEvents* in, const clap::OutputEvents* out)
    {
        // Outside processing there is no audio buffer; only parameter events are read.
        if (in != nullptr && in->size != nullptr && in->get != nullptr)
        {
            const auto count = in->size (in);

            for (std::uint32_t i = 0; i < count; ++i)
            {
                const auto* header = in->get (in, i);

                if (header == nullptr || header->spaceId != clap::coreEventSpaceId)
                    continue;

                if (header->type == clap::eventParamValue && header->size >= sizeof (clap::EventParamValue))
                {
                    const auto& e = *reinterpret_cast<const clap::EventParamValue*> (header);
                    applyHostValue (e.paramId, e.value);
                }
                else if ((header->type == clap::eventParamGestureBegin || header->type == clap::eventParamGestureEnd)
                         && header->size >= sizeof (clap::EventParamGesture))
                {
                    const auto& e = *reinterpret_cast<const clap::EventParamGesture*> (header);
                    queueHostGesture (e.paramId, header->type == clap::eventParamGestureBegin);
                }
            }
        }

        writeParameterEvents (out);
    }

    //==============================================================================
    // State

    bool saveState (const clap::OutputStream* stream)
    {
        if (stream == nullptr || stream->write == nullptr)
            return false;

        juce::MemoryBlock block;
        processor->getStateInformation (block);

        const auto* bytes = static_cast<const char*> (block.getData());
        std::uint64_t written = 0;
        int stalls = 0;

        while (written < block.getSize())
        {
            const auto result = stream->write (stream, bytes + written, block.getSize() - written);

            if (result < 0 || (std::uint64_t) result > block.getSize() - written)
                return false;

            if (result == 0 && ++stalls > 16)
                return false;

            written += (std::uint64_t) result;
        }

        return true;
    }

    bool loadState (const clap::InputStream* stream)
    {
        if (stream == nullptr || stream->read == nullptr)
            return false;

        // A growing stream, not a block appended to: hosts may hand the state over a few bytes at
        // a time, and exact-size reallocation per piece would make the read quadratic.
        juce::MemoryOutputStream collected;
        char chunk[16384];
        bool sized = false;

        for (;;)
        {
            const auto result = stream->read (stream, chunk, sizeof (chunk));

            if (result < 0 || result > (std::int64_t) sizeof (chunk))
                return false;

            if (result == 0)
                break;

            if ((std::int64_t) collected.getDataSize() + result > maxStateBytes)
                return false;

            collected.write (chunk, (size_t) result);

            // A block in JUCE's binary form gives its text's length after its magic word: room for
            // the whole block is made once, instead of growing (and copying) it piece by piece.
            if (! sized && collected.getDataSize() >= 8)
            {
                sized = true;
                const auto* head = static_cast<const char*> (collected.getData());
                const auto stated = (std::int64_t) juce::ByteOrder::littleEndianInt (head + 4) + 9;
                if (juce::ByteOrder::littleEndianInt (head) == binaryStateMagic && stated <= maxStateBytes)
                    collected.preallocate ((size_t) stated);
            }
        }

        if (collected.getDataSize() == 0)
            return false;

        // Read in place: a copy of a large state was a fifth of the load.
        bool loaded = true;
        {
            const ScopedThreadMark restoring (restoreThread);
            if (auto* checked = dynamic_cast<CheckedStateLoader*> (processor.get()))
                loaded = checked->loadStateChecked (collected.getData(), (int) collected.getDataSize());
            else
                processor->setStateInformation (collected.getData(), (int) collected.getDataSize());
        }

        if (! loaded)
            return false;

        // What changed before the load is no change of the state the host now holds. The host
        // reads the restored values again at the next main-thread call, not from inside the load:
        // a host that sets its own saved values right after the load would take
        // values read before that for changes the user made, and mark the session modified.
        stateChangedForHost.store (false);
        valuesRescanOwed.store (true);
        requestCallback();
        return true;
    }

    //==============================================================================
    // Ports

    std::uint32_t notePortCount (bool) const { return 1; }

    bool notePortInfo (std::uint32_t index, bool isInput, clap::NotePortInfo* info) const
    {
        if (index != 0 || info == nullptr)
            return false;

        std::memset (info, 0, sizeof (*info));
        info->id = isInput ? 0 : 1;
        // Our notes go out as MIDI: some hosts truncate the velocity of CLAP note events.
        info->supportedDialects = isInput ? (clap::noteDialectClap | clap::noteDialectMidi) : clap::noteDialectMidi;
        info->preferredDialect = clap::noteDialectMidi;
        copyName (info->name, sizeof (info->name), isInput ? "JUCE Note Input" : "JUCE Note Output");
        return true;
    }

    std::uint32_t audioPortCount (bool isInput) const { return (std::uint32_t) processor->getBusCount (isInput); }

    bool audioPortInfo (std::uint32_t index, bool isInput, clap::AudioPortInfo* info) const
    {
        auto* bus = processor->getBus (isInput, (int) index);

        if (bus == nullptr || info == nullptr)
            return false;

        std::memset (info, 0, sizeof (*info));
        info->id = index;
        copyName (info->name, sizeof (info->name), bus->getName());
        info->flags = index == 0 ? (std::uint32_t) clap::audioPortIsMain : 0u;
        info->channelCount = (std::uint32_t) bus->getNumberOfChannels();
        const auto& set = bus->getCurrentLayout();
        info->portType = set == juce::AudioChannelSet::stereo() ? clap::portStereo
                       : set == juce::AudioChannelSet::mono()   ? clap::portMono
                                                                : nullptr;
        info->inPlacePair = clap::invalidId;
        return true;
    }

    //==============================================================================
    // Track info

    void readTrackInfo()
    {
        if (hostTrackInfo == nullptr || hostTrackInfo->get == nullptr)
            return;

        clap::TrackInfo info {};
        if (! hostTrackInfo->get (host, &info))
            return;

        juce::AudioProcessor::TrackProperties properties;

        if ((info.flags & clap::trackInfoHasTrackName) != 0)
        {
            info.name[sizeof (info.name) - 1] = 0;
            properties.name = juce::String::fromUTF8 (info.name);
        }

        // A track colour is opaque whatever alpha the host sends.
        if ((info.flags & clap::trackInfoHasTrackColor) != 0)
            properties.colour = juce::Colour (info.color.red, info.color.green, info.color.blue);

        processor->updateTrackProperties (properties);
    }

    //==============================================================================
    // Editor

    bool guiCreate (const char* api, bool isFloating)
    {
        if (api == nullptr || std::strcmp (api, clap::windowApiX11) != 0 || isFloating || editor != nullptr)
            return false;

        if (! processor->hasEditor())
            return false;

        // The host's audio thread runs on while its main thread builds the editor: JUCE's
        // Desktop, which the first editor of the process brings about, is built here with child
        // processes refused, and so is the editor.
        const ScopedChildProcessRefusal noChildProcesses;
        juce::Desktop::getInstance();
        editor.reset (processor->createEditorIfNeeded());

        if (editor == nullptr)
            return false;

        editor->addComponentListener (this);
        return true;
    }

    void destroyEditor()
    {
        if (editor == nullptr)
            return;

        editor->removeComponentListener (this);
        editor.reset();
    }

    bool guiGetSize (std::uint32_t* width, std::uint32_t* height) const
    {
        if (editor == nullptr || width == nullptr || height == nullptr)
            return false;

        *width = (std::uint32_t) editor->getWidth();
        *height = (std::uint32_t) editor->getHeight();
        return true;
    }

    bool guiAdjustSize (std::uint32_t* width, std::uint32_t* height) const
    {
        if (editor == nullptr || width == nullptr || height == nullptr)
            return false;

        if (! editor->isResizable())
            return guiGetSize (width, height);

        auto bounds = juce::Rectangle<int> ((int) std::min<std::uint32_t> (*width, 1u << 15),
                                            (int) std::min<std::uint32_t> (*height, 1u << 15));
        if (auto* constrainer = editor->getConstrainer())
        {
            const auto limits = juce::Rectangle<int> (0, 0, 1 << 15, 1 << 15);
            constrainer->checkBounds (bounds, editor->getBounds(), limits, false, false, true, true);
        }

        *width = (std::uint32_t) bounds.getWidth();
        *height = (std::uint32_t) bounds.getHeight();
        return true;
    }

    bool guiSetSize (std::uint32_t width, std::uint32_t height)
    {
        if (editor == nullptr)
            return false;

        const juce::ScopedValueSetter<bool> resizing (hostResizing, true);
        editor->setSize ((int) width, (int) height);
        return true;
    }

    bool guiSetParent (const clap::Window* window)
    {
        if (editor == nullptr || window == nullptr || window->api == nullptr
            || std::strcmp (window->api, clap::windowApiX11) != 0 || window->x11 == 0)
            return false;

        editor->setVisible (false);
        editor->addToDesktop (0, reinterpret_cast<void*> (window->x11));
        editor->setVisible (true);
        return true;
    }

    bool guiShow()
    {
        if (editor == nullptr)
            return false;
        editor->setVisible (true);
        return true;
    }

    bool guiHide()
    {
        if (editor == nullptr)
            return false;
        editor->setVisible (false);
        return true;
    }

    void componentMovedOrResized (juce::Component& component, bool, bool wasResized) override
    {
        // The editor asked for a new size itself: tell the host.
        if (! wasResized || hostResizing || &component != editor.get() || hostGui == nullptr
            || hostGui->requestResize == nullptr)
            return;

        hostGui->requestResize (host, (std::uint32_t) component.getWidth(), (std::uint32_t) component.getHeight());
    }

    //==============================================================================
    // JUCE's message loop on the host's main thread

    void attachEventLoop()
    {
        const bool hostDrivesLoop = (hostTimers != nullptr && hostTimers->registerTimer != nullptr)
                                 || (hostFds != nullptr && hostFds->registerFd != nullptr);

        // A host with neither timers nor fd support is asked for a main-thread callback whenever
        // one of JUCE's event sources has something to deliver.
        if (! hostDrivesLoop)
        {
            watcher = std::thread ([this] { watchEventSources(); });
            return;
        }

        if (hostTimers != nullptr && hostTimers->registerTimer != nullptr)
            if (! hostTimers->registerTimer (host, dispatchPeriodMs, &timerId))
                timerId = clap::invalidId;

        if (hostFds != nullptr && hostFds->registerFd != nullptr)
        {
            juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
            listeningForFds = true;
            syncHostFds();
        }
    }

    void watchEventSources()
    {
        while (! stopWatching.load())
        {
            if (callbackRequested.load())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
                continue;
            }

            std::vector<pollfd> fds;
            for (auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
                fds.push_back ({ fd, POLLIN, 0 });

            if (fds.empty())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (dispatchPeriodMs));
                continue;
            }

            if (::poll (fds.data(), (nfds_t) fds.size(), (int) dispatchPeriodMs * 5) > 0)
                requestCallback();
        }
    }

    void detachEventLoop()
    {
        stopWatching.store (true);
        if (watcher.joinable())
            watcher.join();

        if (timerId != clap::invalidId && hostTimers != nullptr && hostTimers->unregisterTimer != nullptr)
            hostTimers->unregisterTimer (host, timerId);
        timerId = clap::invalidId;

        if (listeningForFds)
            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
        listeningForFds = false;

        if (hostFds != nullptr && hostFds->unregisterFd != nullptr)
            for (auto fd : registeredFds)
                hostFds->unregisterFd (host, fd);
        registeredFds.clear();
    }

    void fdCallbacksChanged() override { syncHostFds(); }

    void syncHostFds()
    {
        if (hostFds == nullptr)
            return;

        const auto wanted = juce::LinuxEventLoopInternal::getRegisteredFds();

        for (auto fd : registeredFds)
            if (std::find (wanted.begin(), wanted.end(), fd) == wanted.end() && hostFds->unregisterFd != nullptr)
                hostFds->unregisterFd (host, fd);

        std::vector<int> kept;
        for (auto fd : wanted)
        {
            const bool known = std::find (registeredFds.begin(), registeredFds.end(), fd) != registeredFds.end();
            if (known || hostFds->registerFd (host, fd, clap::posixFdRead | clap::posixFdError))
                kept.push_back (fd);
        }

        registeredFds = std::move (kept);
    }

    static void dispatchMessages()
    {
        // The host's main thread comes back within a few milliseconds whatever the audio side
        // does: messages are handed out until the call's slice is spent, and the work that can
        // wait (replayed automation, a queued pattern switch) sees the slice and leaves the rest
        // for the next call. JUCE hands out every queued message in one go, so it is the slice,
        // not the count, that keeps the call short.
        const ostrel::MainThreadSlice slice (dispatchSlice);
        for (int i = 0; i < maxMessagesPerDispatch && ! ostrel::MainThreadSlice::spent(); ++i)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                break;
    }

    void onTimer (clap::Id)
    {
        dispatchMessages();
        tellHostOfStateChange();
    }

    void onFd (int fd, std::uint32_t)
    {
        const ostrel::MainThreadSlice slice (dispatchSlice);
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
    }

    void onMainThread()
    {
        callbackRequested.store (false);
        deliverHostGestures();
        dispatchMessages();
        tellHostOfStateChange();
    }

    //==============================================================================
    // Extensions

    const void* getExtension (const char* id)
    {
        if (id == nullptr)
            return nullptr;

        const auto is = [id] (const char* name) { return std::strcmp (id, name) == 0; };

        if (is (clap::extParams))           return &paramsExtension;
        if (is (clap::extState))            return &stateExtension;
        if (is (clap::extNotePorts))        return &notePortsExtension;
        if (is (clap::extAudioPorts))       return &audioPortsExtension;
        if (is (clap::extGui))              return &guiExtension;
        if (is (clap::extTimerSupport))     return &timerExtension;
        if (is (clap::extPosixFdSupport))   return &fdExtension;
        if (is (clap::extTrackInfo) || is (clap::extTrackInfoDraft)) return &trackInfoExtension;
        return nullptr;
    }

    static const clap::PluginParams paramsExtension;
    static const clap::PluginState stateExtension;
    static const clap::PluginNotePorts notePortsExtension;
    static const clap::PluginAudioPorts audioPortsExtension;
    static const clap::PluginGui guiExtension;
    static const clap::PluginTimerSupport timerExtension;
    static const clap::PluginPosixFdSupport fdExtension;
    static const clap::PluginTrackInfo trackInfoExtension;

    //==============================================================================
    struct HostGesture
    {
        clap::Id id = clap::invalidId;
        bool begin = false;
    };

    // JUCE must be up before the processor exists and go down after it.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const clap::Host* host = nullptr;
    clap::Plugin plugin {};

    const clap::HostParams* hostParams = nullptr;
    const clap::HostState* hostState = nullptr;
    const clap::HostGui* hostGui = nullptr;
    const clap::HostTimerSupport* hostTimers = nullptr;
    const clap::HostPosixFdSupport* hostFds = nullptr;
    const clap::HostTrackInfo* hostTrackInfo = nullptr;

    std::unique_ptr<juce::AudioProcessor> processor;
    juce::Array<juce::AudioProcessorParameter*> parameters;
    std::unique_ptr<ParamSlot[]> paramSlots;
    std::atomic<bool> anyPendingForHost { false };

    juce::AbstractFifo gestureFifo { gestureQueueSize };
    std::array<HostGesture, gestureQueueSize> gestures {};
    std::atomic<bool> callbackRequested { false };
    std::atomic<bool> stateChangedForHost { false };
    /** A state load is waiting for the host to read the parameter values again. */
    std::atomic<bool> valuesRescanOwed { false };

    // Which thread is inside process, or applying a host value or gesture, if any.
    std::atomic<std::thread::id> processThread {};
    std::atomic<std::thread::id> hostValueThread {};
    std::atomic<std::thread::id> hostGestureThread {};
    std::atomic<std::thread::id> restoreThread {};

    TransportPlayHead playHead;
    juce::AudioBuffer<float> scratch;
    juce::AudioBuffer<float> view;
    juce::MidiBuffer midi;
    int midiBytesUsed = 0;

    double sampleRate = 0.0;
    std::uint32_t maxBlock = 0;
    bool active = false;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool hostResizing = false;

    clap::Id timerId = clap::invalidId;
    std::thread watcher;
    std::atomic<bool> stopWatching { false };
    bool listeningForFds = false;
    std::vector<int> registeredFds;
};
const clap::PluginParams PluginInstance::paramsExtension {
    [] (const clap::Plugin* p) { return self (p).paramCount(); },
    [] (const clap::Plugin* p, std::uint32_t i, clap::ParamInfo* info) { return self (p).paramInfo (i, info); },
    [] (const clap::Plugin* p, clap::Id id, double* v) { return self (p).paramValue (id, v); },
    [] (const clap::Plugin* p, clap::Id id, double v, char* b, std::uint32_t c) { return self (p).valueToText (id, v, b, c); },
    [] (const clap::Plugin* p, clap::Id id, const char* t, double* v) { return self (p).textToValue (id, t, v); },
    [] (const clap::Plugin* p, const clap::InputEvents* in, const clap::OutputEvents* out) { self (p).flush (in, out); },
};

const clap::PluginState PluginInstance::stateExtension {
    [] (const clap::Plugin* p, const clap::OutputStream* s) { return self (p).saveState (s); },
    [] (const clap::Plugin* p, const clap::InputStream* s) { return self (p).loadState (s); },
};

const clap::PluginNotePorts PluginInstance::notePortsExtension {
    [] (const clap::Plugin* p, bool in) { return self (p).notePortCount (in); },
    [] (const clap::Plugin* p, std::uint32_t i, bool in, clap::NotePortInfo* info) { return self (p).notePortInfo (i, in, info); },
};

const clap::PluginAudioPorts PluginInstance::audioPortsExtension {
    [] (const clap::Plugin* p, bool in) { return self (p).audioPortCount (in); },
    [] (const clap::Plugin* p, std::uint32_t i, bool in, clap::AudioPortInfo* info) { return self (p).audioPortInfo (i, in, info); },
};

const clap::PluginGui PluginInstance::guiExtension {
    [] (const clap::Plugin*, const char* api, bool floating) { return api != nullptr && ! floating && std::strcmp (api, clap::windowApiX11) == 0; },
    [] (const clap::Plugin*, const char** api, bool* floating)
    {
        if (api == nullptr || floating == nullptr)
            return false;
        *api = clap::windowApiX11;
        *floating = false;
        return true;
    },
    [] (const clap::Plugin* p, const char* api, bool floating) { return self (p).guiCreate (api, floating); },
    [] (const clap::Plugin* p) { self (p).destroyEditor(); },
    [] (const clap::Plugin*, double) { return false; },
    [] (const clap::Plugin* p, std::uint32_t* w, std::uint32_t* h) { return self (p).guiGetSize (w, h); },
    [] (const clap::Plugin* p) { return self (p).editor != nullptr && self (p).editor->isResizable(); },
    [] (const clap::Plugin* p, clap::GuiResizeHints* hints)
    {
        if (hints == nullptr || self (p).editor == nullptr)
            return false;
        const bool resizable = self (p).editor->isResizable();
        *hints = { resizable, resizable, false, 0, 0 };
        return true;
    },
    [] (const clap::Plugin* p, std::uint32_t* w, std::uint32_t* h) { return self (p).guiAdjustSize (w, h); },
    [] (const clap::Plugin* p, std::uint32_t w, std::uint32_t h) { return self (p).guiSetSize (w, h); },
    [] (const clap::Plugin* p, const clap::Window* window) { return self (p).guiSetParent (window); },
    [] (const clap::Plugin*, const clap::Window*) { return false; },
    [] (const clap::Plugin*, const char*) {},
    [] (const clap::Plugin* p) { return self (p).guiShow(); },
    [] (const clap::Plugin* p) { return self (p).guiHide(); },
};

const clap::PluginTimerSupport PluginInstance::timerExtension {
    [] (const clap::Plugin* p, clap::Id id) { self (p).onTimer (id); },
};

const clap::PluginPosixFdSupport PluginInstance::fdExtension {
    [] (const clap::Plugin* p, int fd, std::uint32_t flags) { self (p).onFd (fd, flags); },
};

const clap::PluginTrackInfo PluginInstance::trackInfoExtension {
    [] (const clap::Plugin* p) { self (p).readTrackInfo(); },
};
} // namespace

const clap::Plugin* createPluginInstance (const clap::PluginDescriptor* descriptor,
                                          const clap::Host* host,
                                          const ProcessorFactory& factory)
{
    auto instance = std::make_unique<PluginInstance> (descriptor, host);

    if (! instance->build (factory))
        return nullptr;

    return instance.release()->clapPlugin();
}
} // namespace ostrel::clapbridge
