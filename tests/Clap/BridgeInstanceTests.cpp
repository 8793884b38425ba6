// The bridge driven in-process, around a probe processor that records what reaches it, so that
// each way a host and a processor talk through CLAP can be checked from both ends.

#include "Clap/ClapBridge.h"
#include "OstrelEditor.h"
#include "OstrelProcessor.h"
#include "Utility/MainThreadSlice.h"
#include "Utility/VariantLabels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <malloc.h>
#include <poll.h>
#include <random>
#include <thread>
#include <cstring>
#include <vector>

namespace
{
//==============================================================================
struct FakeHost
{
    clap::Host host {};
    clap::TrackInfo track {};
    bool offersTrackInfo = true;
    const clap::HostTransportControl* transport2 = nullptr;
    const clap::HostTransportControl* transport1 = nullptr;
    // A plug-in may ask for a flush or a main-thread callback from any thread: the audio
    // thread, the message thread and the plug-in's own timers all do.
    std::atomic<int> flushRequests { 0 };
    std::atomic<int> callbackRequests { 0 };
    /** The plug-in's "clap.state" mark_dirty calls, and its "clap.params" value rescans. */
    std::atomic<int> dirtyMarks { 0 };
    std::atomic<int> valueRescans { 0 };
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> dirtyMarksOffTheMainThread { 0 };
    /** Offered as the host's "clap.gui" when set; the sizes the plug-in asked for, in order. */
    const clap::HostGui* gui = nullptr;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizeRequests;
    /** Offered as the host's "clap.timer-support" and "clap.posix-fd-support" when set: a host
        that drives the plug-in's message loop from its own. */
    const clap::HostTimerSupport* timers = nullptr;
    const clap::HostPosixFdSupport* fds = nullptr;

    clap::HostParams params {
        [] (const clap::Host* h, std::uint32_t flags)
        {
            if ((flags & clap::paramRescanValues) != 0)
                self (h).valueRescans++;
        },
        [] (const clap::Host*, clap::Id, std::uint32_t) {},
        [] (const clap::Host* h) { self (h).flushRequests++; },
    };
    clap::HostState state {
        [] (const clap::Host* h)
        {
            self (h).dirtyMarks++;
            if (std::this_thread::get_id() != self (h).mainThread)
                self (h).dirtyMarksOffTheMainThread++;
        },
    };
    clap::HostTrackInfo trackInfo {
        [] (const clap::Host* h, clap::TrackInfo* info)
        {
            *info = self (h).track;
            return true;
        },
    };

    FakeHost()
    {
        host.clapVersion = clap::abiVersion;
        host.hostData = this;
        host.name = "Fake";
        host.vendor = "Tests";
        host.url = "";
        host.version = "1";
        host.getExtension = [] (const clap::Host* h, const char* id) -> const void*
        {
            auto& s = self (h);
            if (std::strcmp (id, clap::extParams) == 0) return &s.params;
            if (std::strcmp (id, clap::extState) == 0) return &s.state;
            if (std::strcmp (id, clap::extTrackInfo) == 0 && s.offersTrackInfo) return &s.trackInfo;
            if (std::strcmp (id, clap::extTransportControl2) == 0) return s.transport2;
            if (std::strcmp (id, clap::extTransportControl1) == 0) return s.transport1;
            if (std::strcmp (id, clap::extGui) == 0) return s.gui;
            if (std::strcmp (id, clap::extTimerSupport) == 0) return s.timers;
            if (std::strcmp (id, clap::extPosixFdSupport) == 0) return s.fds;
            return nullptr;
        };
        host.requestRestart = [] (const clap::Host*) {};
        host.requestProcess = [] (const clap::Host*) {};
        host.requestCallback = [] (const clap::Host* h) { self (h).callbackRequests++; };
    }

    static FakeHost& self (const clap::Host* h) { return *static_cast<FakeHost*> (h->hostData); }
};

struct InputList
{
    std::vector<std::vector<std::uint8_t>> events;
    clap::InputEvents list { this, &size, &get };

    template <typename Event>
    void add (const Event& e)
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*> (&e);
        events.emplace_back (bytes, bytes + sizeof (e));
    }

    static std::uint32_t size (const clap::InputEvents* l) { return (std::uint32_t) static_cast<InputList*> (l->ctx)->events.size(); }
    static const clap::EventHeader* get (const clap::InputEvents* l, std::uint32_t i)
    {
        return reinterpret_cast<const clap::EventHeader*> (static_cast<InputList*> (l->ctx)->events[i].data());
    }
};

struct OutputList
{
    std::vector<std::vector<std::uint8_t>> events;
    clap::OutputEvents list { this, &push };

    static bool push (const clap::OutputEvents* l, const clap::EventHeader* e)
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*> (e);
        static_cast<OutputList*> (l->ctx)->events.emplace_back (bytes, bytes + e->size);
        return true;
    }

    const clap::EventHeader& header (size_t i) const { return *reinterpret_cast<const clap::EventHeader*> (events[i].data()); }
    template <typename Event>
    const Event& as (size_t i) const { return *reinterpret_cast<const Event*> (events[i].data()); }
};

//==============================================================================
/** Records what the bridge hands it, and can be told what to play. */
class ProbeProcessor final : public juce::AudioProcessor,
                             public ostrel::clapbridge::CheckedStateLoader,
                             private juce::AudioProcessorListener
{
public:
    ProbeProcessor() : juce::AudioProcessor (BusesProperties())
    {
        addParameter (level = new juce::AudioParameterFloat ({ "LEVEL", 1 }, "Level", 0.0f, 10.0f, 5.0f));
        addParameter (steps = new juce::AudioParameterInt ({ "STEPS", 1 }, "Steps", 1, 128, 16));
        addListener (this);
    }
    ~ProbeProcessor() override { removeListener (this); }

    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        blockSizes.push_back (buffer.getNumSamples());
        received.clear();
        for (const auto m : midi)
            received.push_back (m.getMessage());
        midi.clear();

        for (const auto& [bytes, time] : toPlay)
            midi.addEvent (bytes.data(), (int) bytes.size(), time);

        if (changeLevelWhileProcessing)
            level->setValueNotifyingHost (0.25f);
        if (changeStateWhileProcessing)
            updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    }
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& block) override { block.append ("probe", 5); }
    void setStateInformation (const void*, int) override {}
    bool loadStateChecked (const void* data, int size) override
    {
        if (size != 5 || std::memcmp (data, "probe", 5) != 0)
            return false;
        // A restore changes parameters and the rest of the state alike.
        level->setValueNotifyingHost (0.9f);
        updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
        return true;
    }
    void updateTrackProperties (const TrackProperties& properties) override { track = properties; ++trackUpdates; }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        gestures.push_back ({ index, true, juce::MessageManager::getInstance()->isThisTheMessageThread() });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        gestures.push_back ({ index, false, juce::MessageManager::getInstance()->isThisTheMessageThread() });
    }

    struct Gesture
    {
        int index;
        bool begin;
        bool onMessageThread;
    };

    juce::AudioParameterFloat* level = nullptr;
    juce::AudioParameterInt* steps = nullptr;
    std::vector<std::pair<std::vector<juce::uint8>, int>> toPlay;
    std::vector<juce::MidiMessage> received;
    std::vector<int> blockSizes;
    std::vector<Gesture> gestures;
    bool changeLevelWhileProcessing = false;
    bool changeStateWhileProcessing = false;
    TrackProperties track;
    int trackUpdates = 0;
};

//==============================================================================
/** A plug-in instance that the fake host started processing, destroyed after the test. */
struct StartedPlugin : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    FakeHost fake;
    const clap::Plugin* plugin = nullptr;

    void start (const clap::Plugin* made)
    {
        plugin = made;
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->init (plugin));
        ASSERT_TRUE (plugin->activate (plugin, 48000.0, 1, 512));
        ASSERT_TRUE (plugin->startProcessing (plugin));
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->destroy (plugin); // without stop or deactivate, as some hosts do
    }
};

struct BridgeTest : StartedPlugin
{
    ProbeProcessor* probe = nullptr;
    clap::PluginDescriptor descriptor { clap::abiVersion, "test.probe", "Probe", "Tests", "", "", "", "1", "", nullptr };

    void SetUp() override
    {
        fake.track.flags = clap::trackInfoHasTrackName | clap::trackInfoHasTrackColor;
        std::strcpy (fake.track.name, "Lead Synth");
        fake.track.color = { 0, 10, 20, 30 };

        start (ostrel::clapbridge::createPluginInstance (&descriptor, &fake.host, [this]
        {
            auto p = std::make_unique<ProbeProcessor>();
            probe = p.get();
            return std::unique_ptr<juce::AudioProcessor> (std::move (p));
        }));
    }

    std::int32_t process (InputList& in, OutputList& out, std::uint32_t frames = 64)
    {
        clap::Process call {};
        call.steadyTime = -1;
        call.framesCount = frames;
        call.inEvents = &in.list;
        call.outEvents = &out.list;
        return plugin->process (plugin, &call);
    }

    const clap::PluginParams& params() const
    {
        return *static_cast<const clap::PluginParams*> (plugin->getExtension (plugin, clap::extParams));
    }
};

clap::EventNote note (std::uint16_t type, int key, int channel, double velocity, std::uint32_t time)
{
    clap::EventNote e {};
    e.header = { sizeof (e), time, clap::coreEventSpaceId, type, 0 };
    e.noteId = -1;
    e.portIndex = 0;
    e.channel = (std::int16_t) channel;
    e.key = (std::int16_t) key;
    e.velocity = velocity;
    return e;
}

clap::EventParamValue paramValue (clap::Id id, double value, std::uint16_t space = clap::coreEventSpaceId)
{
    clap::EventParamValue e {};
    e.header = { sizeof (e), 0, space, clap::eventParamValue, 0 };
    e.paramId = id;
    e.noteId = -1;
    e.portIndex = e.channel = e.key = -1;
    e.value = value;
    return e;
}
/** A host's state stream over bytes, handing out at most `piece` bytes per read. */
struct StreamReader
{
    std::string data;
    std::uint64_t piece = 1u << 20;
    size_t at = 0;
    clap::InputStream stream { this, [] (const clap::InputStream* s, void* buffer, std::uint64_t size) -> std::int64_t
    {
        auto& r = *static_cast<StreamReader*> (s->ctx);
        const auto n = std::min<std::uint64_t> ({ size, r.piece, r.data.size() - r.at });
        std::memcpy (buffer, r.data.data() + r.at, n);
        r.at += n;
        return (std::int64_t) n;
    } };
};

/** A plug-in instance around a whole Ostrel processor, which processor then points at. */
const clap::Plugin* createOstrelPlugin (const clap::PluginDescriptor& descriptor, FakeHost& fake, OstrelProcessor*& processor)
{
    return ostrel::clapbridge::createPluginInstance (&descriptor, &fake.host, [&processor]
    {
        auto p = std::make_unique<OstrelProcessor>();
        processor = p.get();
        return std::unique_ptr<juce::AudioProcessor> (std::move (p));
    });
}
} // namespace

TEST_F (BridgeTest, TrackInfoReachesTheProcessorAtInitAndOnChange)
{
    EXPECT_EQ (probe->trackUpdates, 1);
    EXPECT_EQ (probe->track.name, "Lead Synth");
    EXPECT_EQ (probe->track.colour, juce::Colour (10, 20, 30)) << "a track colour is opaque";

    fake.track.flags = 0;
    const auto* ext = static_cast<const clap::PluginTrackInfo*> (plugin->getExtension (plugin, clap::extTrackInfo));
    ASSERT_NE (ext, nullptr);
    ext->changed (plugin);
    EXPECT_EQ (probe->trackUpdates, 2);
    EXPECT_TRUE (probe->track.name.isEmpty());
    EXPECT_EQ (probe->track.colour, juce::Colour());
}

TEST_F (BridgeTest, NotesAndMidiInBecomeAMidiBuffer)
{
    InputList in;
    in.add (note (clap::eventNoteOn, 60, 0, 1.0, 3));
    in.add (note (clap::eventNoteOn, 62, 15, 0.0, 4));  // a silent note-on still sounds
    in.add (note (clap::eventNoteOff, 60, 0, 0.5, 9));
    in.add (note (clap::eventNoteOn, -1, 0, 1.0, 10));  // wildcard key: no single note
    in.add (note (clap::eventNoteOn, 64, -1, 1.0, 10)); // wildcard channel
    in.add (note (clap::eventNoteOn, 64, 0, 1.0, 500)); // beyond the block: clamped into it
    clap::EventMidi programChange {};
    programChange.header = { sizeof (programChange), 12, clap::coreEventSpaceId, clap::eventMidi, 0 };
    programChange.data[0] = 0xC3;
    programChange.data[1] = 7;
    in.add (programChange);
    clap::EventMidi broken = programChange;
    broken.data[0] = 0x45; // running status is not a thing between events
    in.add (broken);
    auto foreign = note (clap::eventNoteOn, 70, 0, 1.0, 1);
    foreign.header.spaceId = 77;
    in.add (foreign);

    OutputList out;
    ASSERT_EQ (process (in, out), clap::processContinue);

    ASSERT_EQ (probe->received.size(), 5u);
    EXPECT_TRUE (probe->received[0].isNoteOn());
    EXPECT_EQ (probe->received[0].getVelocity(), 127);
    EXPECT_EQ (probe->received[0].getTimeStamp(), 3.0);
    EXPECT_EQ (probe->received[1].getVelocity(), 1);
    EXPECT_EQ (probe->received[1].getChannel(), 16);
    EXPECT_TRUE (probe->received[2].isNoteOff());
    EXPECT_EQ (probe->received[2].getVelocity(), 64);
    EXPECT_TRUE (probe->received[3].isProgramChange());
    EXPECT_EQ (probe->received[3].getProgramChangeNumber(), 7);
    EXPECT_EQ (probe->received[4].getNoteNumber(), 64);
    EXPECT_EQ (probe->received[4].getTimeStamp(), 63.0);
}

TEST_F (BridgeTest, MidiOutIsOrderedInsideTheBlockAndNeverMalformed)
{
    probe->toPlay = {
        { { 0x90, 60, 100 }, 5 },
        { { 0xF0, 0x7D, 0x01, 0xF7 }, 7 },
        { { 0x80, 60, 0 }, 63 },
        { { 0x90, 200, 100 }, 8 },  // data byte out of range: dropped
        { { 0x90, 61 }, 9 },        // too short for its status: dropped
        { { 0x90, 62, 90 }, 1000 }, // beyond the block: clamped to its last sample
    };

    InputList in;
    OutputList out;
    ASSERT_EQ (process (in, out), clap::processContinue);
    ASSERT_EQ (out.events.size(), 4u);

    EXPECT_EQ (out.header (0).type, clap::eventMidi);
    EXPECT_EQ (out.header (0).time, 5u);
    EXPECT_EQ (out.as<clap::EventMidi> (0).data[1], 60);
    EXPECT_EQ (out.header (1).type, clap::eventMidiSysex);
    EXPECT_EQ (out.as<clap::EventMidiSysex> (1).size, 4u);
    EXPECT_EQ (out.header (2).time, 63u);
    EXPECT_EQ (out.header (3).time, 63u);
    EXPECT_EQ (out.as<clap::EventMidi> (3).data[1], 62);
}

TEST_F (BridgeTest, HostAutomationChangesTheParameterWithoutEcho)
{
    InputList in;
    in.add (paramValue (0, 7.5));
    in.add (paramValue (1, 1000.0));                   // clamped to the range
    in.add (paramValue (0, 1.0, 42));                  // another namespace: ignored
    in.add (paramValue (99, 1.0));                     // no such parameter
    in.add (paramValue (1, std::nan ("")));            // not a number: ignored
    OutputList out;
    process (in, out);

    double value = 0.0;
    ASSERT_TRUE (params().getValue (plugin, 0, &value));
    EXPECT_NEAR (value, 7.5, 1e-5);
    ASSERT_TRUE (params().getValue (plugin, 1, &value));
    EXPECT_EQ (value, 128.0);
    EXPECT_TRUE (out.events.empty()) << "the host's own changes are not sent back";
}

TEST_F (BridgeTest, ChangesOnTheAudioThreadGoOutWithTheBlock)
{
    probe->changeLevelWhileProcessing = true;
    probe->toPlay = { { { 0x90, 60, 100 }, 0 } };
    InputList in;
    OutputList out;
    process (in, out);

    ASSERT_EQ (out.events.size(), 2u);
    EXPECT_EQ (out.header (0).type, clap::eventParamValue) << "parameter events come first at time 0";
    EXPECT_EQ (out.as<clap::EventParamValue> (0).paramId, 0u);
    EXPECT_NEAR (out.as<clap::EventParamValue> (0).value, 2.5, 1e-5);
    EXPECT_EQ (out.header (1).type, clap::eventMidi);
    EXPECT_EQ (fake.flushRequests.load(), 0) << "never asked from inside process";
}

TEST_F (BridgeTest, ChangesOnTheMainThreadAskTheHostToFlush)
{
    probe->steps->beginChangeGesture();
    *probe->steps = 32;
    probe->steps->endChangeGesture();
    EXPECT_GT (fake.flushRequests.load(), 0);

    InputList in;
    OutputList out;
    plugin->stopProcessing (plugin);
    params().flush (plugin, &in.list, &out.list);
    ASSERT_EQ (out.events.size(), 3u);
    EXPECT_EQ (out.header (0).type, clap::eventParamGestureBegin);
    EXPECT_EQ (out.header (1).type, clap::eventParamValue);
    EXPECT_EQ (out.as<clap::EventParamValue> (1).value, 32.0);
    EXPECT_EQ (out.header (2).type, clap::eventParamGestureEnd);

    OutputList again;
    params().flush (plugin, &in.list, &again.list);
    EXPECT_TRUE (again.events.empty());
}

TEST_F (BridgeTest, HostGesturesReachTheMessageThreadNotTheAudioThread)
{
    InputList in;
    clap::EventParamGesture begin {};
    begin.header = { sizeof (begin), 0, clap::coreEventSpaceId, clap::eventParamGestureBegin, 0 };
    begin.paramId = 1;
    auto end = begin;
    end.header.type = clap::eventParamGestureEnd;
    in.add (begin);
    in.add (end);

    OutputList out;
    process (in, out);
    EXPECT_TRUE (probe->gestures.empty()) << "nothing is delivered from the audio thread";
    EXPECT_EQ (fake.callbackRequests.load(), 1);

    plugin->onMainThread (plugin);
    ASSERT_EQ (probe->gestures.size(), 2u);
    EXPECT_TRUE (probe->gestures[0].begin);
    EXPECT_FALSE (probe->gestures[1].begin);
    EXPECT_EQ (probe->gestures[0].index, 1);
    EXPECT_TRUE (probe->gestures[0].onMessageThread);

    OutputList echo;
    process (in = {}, echo);
    EXPECT_TRUE (echo.events.empty()) << "the host's gestures are not sent back to it";
}

TEST_F (BridgeTest, ParameterTextRefusesNonsense)
{
    char text[64] {};
    ASSERT_TRUE (params().valueToText (plugin, 1, 42.0, text, sizeof (text)));
    double value = 0.0;
    ASSERT_TRUE (params().textToValue (plugin, 1, text, &value));
    EXPECT_EQ (value, 42.0);
    EXPECT_FALSE (params().textToValue (plugin, 1, "banana", &value));
    EXPECT_FALSE (params().textToValue (plugin, 1, "", &value));
    EXPECT_FALSE (params().textToValue (plugin, 7, "3", &value));
    EXPECT_FALSE (params().valueToText (plugin, 0, 1.0, text, 0));
}

TEST_F (BridgeTest, StateLoadReportsWhetherTheProcessorAcceptedIt)
{
    const auto* state = static_cast<const clap::PluginState*> (plugin->getExtension (plugin, clap::extState));
    StreamReader good { "probe", 2 };
    EXPECT_TRUE (state->load (plugin, &good.stream));
    StreamReader bad { "other", 2 };
    EXPECT_FALSE (state->load (plugin, &bad.stream));
    StreamReader empty { "", 2 };
    EXPECT_FALSE (state->load (plugin, &empty.stream));
}

TEST_F (BridgeTest, AChangeOfTheStateMarksTheSessionDirtyOnceOnTheMainThread)
{
    // Three changes before the host's main thread comes round are one mark.
    for (int i = 0; i < 3; ++i)
        probe->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    probe->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
    EXPECT_EQ (fake.dirtyMarks.load(), 0) << "only on the main thread";
    EXPECT_GT (fake.callbackRequests.load(), 0);
    plugin->onMainThread (plugin);
    EXPECT_EQ (fake.dirtyMarks.load(), 1);
    plugin->onMainThread (plugin);
    EXPECT_EQ (fake.dirtyMarks.load(), 1) << "nothing changed since";

    // A change made while processing is told on the main thread too.
    probe->changeStateWhileProcessing = true;
    InputList in;
    OutputList out;
    process (in, out);
    probe->changeStateWhileProcessing = false;
    EXPECT_EQ (fake.dirtyMarks.load(), 1);
    plugin->onMainThread (plugin);
    EXPECT_EQ (fake.dirtyMarks.load(), 2);
    EXPECT_EQ (fake.dirtyMarksOffTheMainThread.load(), 0);
}

TEST_F (BridgeTest, AStateLoadReportsNoChangeAndHasTheHostReadTheValuesAgain)
{
    const auto* state = static_cast<const clap::PluginState*> (plugin->getExtension (plugin, clap::extState));
    StreamReader saved { "probe" };
    ASSERT_TRUE (state->load (plugin, &saved.stream));
    EXPECT_EQ (fake.valueRescans.load(), 0) << "not from inside the load, where the host may still set its own values";
    plugin->onMainThread (plugin);

    EXPECT_EQ (fake.dirtyMarks.load(), 0);
    EXPECT_EQ (fake.flushRequests.load(), 0);
    EXPECT_EQ (fake.valueRescans.load(), 1);
    InputList in;
    OutputList out;
    process (in, out);
    EXPECT_TRUE (out.events.empty()) << "the restored values are not reported as changes";
    double value = 0.0;
    ASSERT_TRUE (params().getValue (plugin, 0, &value));
    EXPECT_NEAR (value, 9.0, 1e-5) << "the host reads the restored value";
}

TEST_F (BridgeTest, BlocksLargerThanPromisedAreRefused)
{
    InputList in;
    OutputList out;
    EXPECT_EQ (process (in, out, 513), clap::processError);
    EXPECT_EQ (process (in, out, 512), clap::processContinue);
    EXPECT_EQ (probe->blockSizes.back(), 512);
}

//==============================================================================
TEST (HostTransportControl, AsksForVersionTwoThenOne)
{
    juce::ScopedJuceInitialiser_GUI juce;
    static int starts1 = 0, starts2 = 0;
    static const clap::HostTransportControl v1 { [] (const clap::Host*) { ++starts1; }, nullptr, nullptr, nullptr };
    static const clap::HostTransportControl v2 { [] (const clap::Host*) { ++starts2; }, nullptr, nullptr, nullptr };

    for (const bool offerTwo : { false, true })
    {
        FakeHost fake;
        fake.transport1 = &v1;
        fake.transport2 = offerTwo ? &v2 : nullptr;
        OstrelProcessor* processor = nullptr;
        clap::PluginDescriptor descriptor { clap::abiVersion, "x", "x", "x", "", "", "", "1", "", nullptr };
        const auto* plugin = createOstrelPlugin (descriptor, fake, processor);
        ASSERT_NE (plugin, nullptr);

        const auto transport = processor->hostTransportControl();
        EXPECT_EQ (transport.host, &fake.host);
        ASSERT_NE (transport.requestStart, nullptr);
        transport.requestStart (transport.host);
        EXPECT_EQ (starts2, offerTwo ? 1 : 0);
        EXPECT_EQ (starts1, 1);
        plugin->destroy (plugin);
    }
}

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** A whole Ostrel processor in the bridge, processing. */
struct BridgeEngine : StartedPlugin
{
    OstrelProcessor* processor = nullptr;
    clap::PluginDescriptor descriptor { clap::abiVersion, "x", "x", "x", "", "", "", "1", "", nullptr };

    void SetUp() override { start (createOstrelPlugin (descriptor, fake, processor)); }
};

TEST_F (BridgeEngine, AKnobTurnedByTheHostIsOneGestureInTheEngine)
{
    auto& engine = processor->engine;

    // The CLAP id of the density dial.
    const auto& params = *static_cast<const clap::PluginParams*> (plugin->getExtension (plugin, clap::extParams));
    const auto* density = engine.apvts.getParameter ("RHYTHM:GEN:DENSITY");
    ASSERT_NE (density, nullptr);
    clap::ParamInfo info {};
    ASSERT_TRUE (params.getInfo (plugin, (std::uint32_t) density->getParameterIndex(), &info));

    const auto runMainThread = [this]
    {
        plugin->onMainThread (plugin);
        for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    };
    const auto processEvents = [this] (InputList& in)
    {
        OutputList out;
        clap::Process call {};
        call.steadyTime = -1;
        call.framesCount = 64;
        call.inEvents = &in.list;
        call.outEvents = &out.list;
        return plugin->process (plugin, &call);
    };
    runMainThread();
    const auto stepsBefore = engine.undoManager.getUndoDescriptions().size();

    // The host holds the knob across several blocks, moving it in each.
    clap::EventParamGesture begin {};
    begin.header = { sizeof (begin), 0, clap::coreEventSpaceId, clap::eventParamGestureBegin, 0 };
    begin.paramId = info.id;
    auto end = begin;
    end.header.type = clap::eventParamGestureEnd;

    InputList first;
    first.add (begin);
    first.add (paramValue (info.id, 20.0));
    ASSERT_EQ (processEvents (first), clap::processContinue);
    runMainThread();
    EXPECT_EQ (engine.knobGestureDepth, 1) << "the host's gesture is open on the message thread";
    EXPECT_EQ (engine.knobGestureSerial, engine.undoManager.transactionSerial.load());

    for (const double value : { 30.0, 40.0, 55.0 })
    {
        InputList move;
        move.add (paramValue (info.id, value));
        ASSERT_EQ (processEvents (move), clap::processContinue);
        runMainThread();
    }
    InputList last;
    last.add (end);
    ASSERT_EQ (processEvents (last), clap::processContinue);
    runMainThread();

    EXPECT_EQ (engine.knobGestureDepth, 0);
    EXPECT_FLOAT_EQ (density->convertFrom0to1 (density->getValue()), 55.0f);
    EXPECT_EQ (engine.knobGestureDepth, 0) << "every block's moves stayed inside the one gesture";
    EXPECT_EQ (engine.knobGestureSerial, engine.undoManager.transactionSerial.load())
        << "the changes right after the release still belong to the knob";
    EXPECT_LE (engine.undoManager.getUndoDescriptions().size(), stepsBefore + 1);
}

TEST (BridgeEditor, SizesTheEditorChoosesReachTheHostAsResizeRequests)
{
    juce::ScopedJuceInitialiser_GUI juce;
    FakeHost fake;
    static constexpr clap::HostGui hostGui {
        [] (const clap::Host*) {},
        [] (const clap::Host* h, std::uint32_t width, std::uint32_t height)
        {
            FakeHost::self (h).resizeRequests.emplace_back (width, height);
            return true;
        },
        [] (const clap::Host*) { return true; },
        [] (const clap::Host*) { return true; },
        [] (const clap::Host*, bool) {},
    };
    fake.gui = &hostGui;

    OstrelProcessor* processor = nullptr;
    clap::PluginDescriptor descriptor { clap::abiVersion, "x", "x", "x", "", "", "", "1", "", nullptr };
    const auto* plugin = createOstrelPlugin (descriptor, fake, processor);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->init (plugin));
    processor->engine.state.removeProperty ("virgin", nullptr);

    const auto& gui = *static_cast<const clap::PluginGui*> (plugin->getExtension (plugin, clap::extGui));
    ASSERT_TRUE (gui.create (plugin, clap::windowApiX11, false));
    auto* editor = dynamic_cast<OstrelEditor*> (processor->getActiveEditor());
    ASSERT_NE (editor, nullptr);
    editor->stopTimer();

    // A size the host sets is not asked back of it.
    fake.resizeRequests.clear();
    ASSERT_TRUE (gui.setSize (plugin, 900, 500));
    EXPECT_TRUE (fake.resizeRequests.empty());

    // The editor grows its own window (as for the keyboard row): the host is asked for that size.
    editor->growWindow (80, 1);
    ASSERT_NE (editor->getHeight(), 500) << "the window did not grow";
    ASSERT_FALSE (fake.resizeRequests.empty());
    EXPECT_EQ (fake.resizeRequests.back(), std::make_pair ((std::uint32_t) editor->getWidth(), (std::uint32_t) editor->getHeight()));

    gui.destroy (plugin);
    plugin->destroy (plugin);
}

TEST_F (BridgeEngine, EditsMarkTheSessionDirtyARestoreAndTheHostsOwnValuesDoNot)
{
    auto& engine = processor->engine;

    // The host's main thread: the plug-in's requested callbacks, which run JUCE's loop (and with
    // it the engine's 60 Hz tick).
    const auto runMainThreadFor = [this] (std::chrono::milliseconds duration)
    {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end)
        {
            plugin->onMainThread (plugin);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    };
    const auto runMainThreadUntil = [this] (const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (! done() && std::chrono::steady_clock::now() < end)
        {
            plugin->onMainThread (plugin);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return done();
    };

    // A session saved by another instance, with a pattern name and a view flag of its own.
    juce::MemoryBlock saved;
    {
        OstrelProcessor other;
        other.engine.state.setProperty ("patternName", "Intro", nullptr);
        other.engine.state.setProperty ("showKeyboard", 1, nullptr);
        other.getStateInformation (saved);
    }

    // The host opens the session: the restore is the session as saved, nothing modified.
    const auto* state = static_cast<const clap::PluginState*> (plugin->getExtension (plugin, clap::extState));
    StreamReader reader { std::string (static_cast<const char*> (saved.getData()), saved.getSize()) };
    ASSERT_TRUE (state->load (plugin, &reader.stream));
    runMainThreadFor (std::chrono::milliseconds (600)); // past the restore's own follow-ups
    EXPECT_EQ (fake.dirtyMarks.load(), 0) << "a restore is no change the user made";
    EXPECT_EQ (fake.flushRequests.load(), 0) << "nor are the restored parameter values reported";
    EXPECT_EQ (fake.valueRescans.load(), 1);

    // An undoable edit of two values: one mark, however many ticks pass.
    engine.undoManager.beginNamedTransaction ("pattern-rename", "patternName");
    engine.state.setProperty ("patternName", "Verse", &engine.undoManager);
    engine.state.setProperty ("presetName", "Verse", &engine.undoManager);
    EXPECT_TRUE (runMainThreadUntil ([&] { return fake.dirtyMarks.load() > 0; }));
    runMainThreadFor (std::chrono::milliseconds (100));
    EXPECT_EQ (fake.dirtyMarks.load(), 1);

    // Its undo, and a view flag kept in the state, are changes too.
    engine.undoManager.undo();
    EXPECT_TRUE (runMainThreadUntil ([&] { return fake.dirtyMarks.load() == 2; }));
    engine.state.setProperty ("showKeyboard", 0, nullptr);
    EXPECT_TRUE (runMainThreadUntil ([&] { return fake.dirtyMarks.load() == 3; }));

    // A value the host sets is its own: it knows of it.
    const auto* density = engine.apvts.getParameter ("RHYTHM:GEN:DENSITY");
    ASSERT_NE (density, nullptr);
    const auto& params = *static_cast<const clap::PluginParams*> (plugin->getExtension (plugin, clap::extParams));
    InputList in;
    in.add (paramValue ((clap::Id) density->getParameterIndex(), 37.0));
    OutputList out;
    params.flush (plugin, &in.list, &out.list);
    runMainThreadFor (std::chrono::milliseconds (200));
    EXPECT_FLOAT_EQ (density->convertFrom0to1 (density->getValue()), 37.0f);
    EXPECT_EQ (fake.dirtyMarks.load(), 3);
    EXPECT_EQ (fake.dirtyMarksOffTheMainThread.load(), 0);
}

//==============================================================================
// The host's main thread under automation from instances that process faster than real time:
// one call of the host's does a bounded share of what the audio side left, and later calls do
// the rest. The budgets read a clock that moves on by one step at every reading, so that a
// budget counts the pieces of work checked against it rather than the time this machine took.

#if defined(OSTREL_SANITIZED)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{
/** The bytes the process holds allocated now. */
std::int64_t liveHeapBytes()
{
#if defined(OSTREL_SANITIZED)
    return (std::int64_t) __sanitizer_get_current_allocated_bytes();
#else
    return (std::int64_t) mallinfo2().uordblks;
#endif
}

constexpr auto workStep = std::chrono::microseconds (100);
/** The share of the main thread one host call opens, as the bridge does: 20 readings. */
constexpr auto hostCallSlice = std::chrono::milliseconds (2);
constexpr int readingsPerSlice = (int) (hostCallSlice / workStep);

std::int64_t workClockReadings = 0;

ostrel::MainThreadSlice::Clock::time_point workClock() noexcept
{
    return ostrel::MainThreadSlice::Clock::time_point (workStep * ++workClockReadings);
}

struct WorkClock
{
    WorkClock() { ostrel::MainThreadSlice::useClock (&workClock); }
    ~WorkClock() { ostrel::MainThreadSlice::useClock (nullptr); }
};

/** Counts the writes of parameter values into their nodes. */
struct ParamNodeWrites final : juce::ValueTree::Listener
{
    explicit ParamNodeWrites (juce::ValueTree root) : tree (root) { tree.addListener (this); }
    ~ParamNodeWrites() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override
    {
        if (node.hasType ("PARAM") && property == juce::Identifier ("value"))
            ++count;
    }

    juce::ValueTree tree;
    int count = 0;
};

int flaggedParameters (const OstrelEngine& engine)
{
    int flagged = 0;
    for (int i = 0; i < engine.deferredParameterCount; ++i)
        flagged += engine.deferredParameterFlags[(size_t) i].load() ? 1 : 0;
    return flagged;
}

/** Several whole Ostrel processors in the bridge, in one process, each processing. */
struct ProcessingInstances
{
    struct Instance
    {
        FakeHost fake;
        OstrelProcessor* processor = nullptr;
        const clap::Plugin* plugin = nullptr;
        /** Every parameter but the pattern (pattern switches have a test of their own). */
        std::vector<clap::ParamInfo> automated;
    };

    explicit ProcessingInstances (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            auto& instance = *all.emplace_back (std::make_unique<Instance>());
            instance.plugin = createOstrelPlugin (descriptor, instance.fake, instance.processor);
            if (instance.plugin == nullptr || ! instance.plugin->init (instance.plugin)
                || ! instance.plugin->activate (instance.plugin, 48000.0, 1, 512) || ! instance.plugin->startProcessing (instance.plugin))
                return;

            // The ticks come from the test's host calls only, one per instance in each.
            instance.processor->engine.snapshotTimer.stopTimer();

            const auto* plugin = instance.plugin;
            const auto& params = *static_cast<const clap::PluginParams*> (plugin->getExtension (plugin, clap::extParams));
            const auto& parameters = instance.processor->getParameters();
            for (std::uint32_t p = 0; p < params.count (plugin); ++p)
            {
                clap::ParamInfo info {};
                const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameters[(int) p]);
                if (params.getInfo (plugin, p, &info) && withId != nullptr && withId->paramID != "PATTERN")
                    instance.automated.push_back (info);
            }
        }
        started = true;
    }

    ~ProcessingInstances()
    {
        for (auto& instance : all)
            if (instance->plugin != nullptr)
                instance->plugin->destroy (instance->plugin);
    }

    /** One block of the audio side, with the given parameter values. */
    static void process (const Instance& instance, InputList& in)
    {
        OutputList out;
        clap::Process call {};
        call.steadyTime = -1;
        call.framesCount = 64;
        call.inEvents = &in.list;
        call.outEvents = &out.list;
        instance.plugin->process (instance.plugin, &call);
    }

    /** One host call: every instance's tick runs in it, as JUCE's timer message runs them all,
        then what was posted to the message queue. */
    void hostCall()
    {
        const ostrel::MainThreadSlice slice (hostCallSlice);
        for (auto& instance : all)
            instance->processor->engine.snapshotTimer.timerCallback();
        for (int i = 0; i < 64 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    clap::PluginDescriptor descriptor { clap::abiVersion, "x", "x", "x", "", "", "", "1", "", nullptr };
    std::vector<std::unique_ptr<Instance>> all;
    bool started = false;
};
} // namespace

TEST (MainThreadShare, OneHostCallReplaysABoundedShareOfTheAutomationAndLaterCallsTheRest)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const WorkClock clock;
    constexpr int instances = 8;
    ProcessingInstances load (instances);
    ASSERT_TRUE (load.started);
    auto& all = load.all;

    // The audio side moves every parameter in one block per instance: each engine is left with
    // every record flagged.
    std::thread ([&]
    {
        for (auto& instance : all)
        {
            InputList in;
            for (const auto& info : instance->automated)
                in.add (paramValue (info.id, info.defaultValue == info.maxValue ? info.minValue : info.maxValue));
            ProcessingInstances::process (*instance, in);
        }
    }).join();

    std::vector<std::unique_ptr<ParamNodeWrites>> writes;
    int flagged = 0;
    for (auto& instance : all)
    {
        writes.push_back (std::make_unique<ParamNodeWrites> (instance->processor->engine.state));
        flagged += flaggedParameters (instance->processor->engine);
    }
    ASSERT_GT (flagged, instances * 100) << "the block flagged every parameter's record";

    const auto nodeWrites = [&]
    {
        int total = 0;
        for (const auto& w : writes)
            total += w->count;
        return total;
    };

    // The value-tree state's own timer copies nothing into the nodes: were it to, it would write
    // every flagged value at once, outside any budget. (Its timer is reached through its base,
    // as JUCE's timer thread reaches it.)
    for (auto& instance : all)
        ((juce::Timer&) instance->processor->engine.apvts).timerCallback();
    EXPECT_EQ (nodeWrites(), 0);

    // Every call replays one at the least, so as many calls as records are the most it takes.
    const int mostCalls = flagged;
    int calls = 0, mostInOneCall = 0;
    while (flagged > 0 && calls < mostCalls)
    {
        const int writesBefore = nodeWrites();
        load.hostCall();
        ++calls;

        int left = 0;
        for (auto& instance : all)
            left += flaggedParameters (instance->processor->engine);
        ASSERT_LT (left, flagged) << "call " << calls << " replayed nothing";
        mostInOneCall = std::max (mostInOneCall, flagged - left);
        // Each replay reads the clock once, so a call has no more replays than its slice has
        // readings, and one more per instance (a tick that the others kept waiting too long
        // replays one, so that none waits for ever); a replay writes one node at most.
        EXPECT_LE (flagged - left, readingsPerSlice + instances) << "call " << calls;
        EXPECT_LE (nodeWrites() - writesBefore, flagged - left) << "call " << calls;
        flagged = left;
    }

    EXPECT_EQ (flagged, 0) << "after " << calls << " calls";
    EXPECT_GT (mostInOneCall, instances) << "a call with time left replays more than one per instance";

    // What the calls replayed is each parameter's latest value, in the node the engine reads.
    for (auto& instance : all)
    {
        auto& engine = instance->processor->engine;
        for (const auto& info : instance->automated)
        {
            const auto* parameter = engine.apvts.getParameter (dynamic_cast<const juce::AudioProcessorParameterWithID&> (
                *instance->processor->getParameters()[(int) info.id]).paramID);
            ASSERT_NE (parameter, nullptr);
            const auto id = parameter->getParameterID();
            EXPECT_FLOAT_EQ ((float) engine.paramNodeFor_ (id)["value"], parameter->convertFrom0to1 (parameter->getValue())) << id;
        }
    }
}

TEST_F (BridgeEngine, APatternSwitchWaitsForAHostCallWithTimeLeft)
{
    const WorkClock clock;
    auto& engine = processor->engine;
    auto& variants = *engine.variants;

    // A second pattern to switch to, and the switch asked for, staged and posted.
    auto label = ostrel::patternLabel (1);
    variants.ensureVariant (label, true, false);
    variants.pendingSlot.store (1);
    variants.switchNow.store (true);
    variants.tick();
    ASSERT_EQ (variants.stagedSlot.load(), 1);

    // A host call whose share is spent hands out the posted apply: it waits.
    {
        const ostrel::MainThreadSlice spent (std::chrono::milliseconds (0));
        for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }
    EXPECT_EQ (variants.stagedSlot.load(), 1) << "the whole-state apply ran in a call with no time left";

    // The next call with time left applies it from the tick.
    {
        const ostrel::MainThreadSlice slice (hostCallSlice);
        engine.snapshotTimer.timerCallback();
    }
    EXPECT_EQ (variants.stagedSlot.load(), -1);
    EXPECT_EQ (engine.state.getChildWithName ("variants")["current"].toString(), label);
}

TEST (MainThreadShare, WhatTheAudioSideLeavesStaysBoundedOverALongUnpacedRun)
{
    // Two instances, each processing 32 blocks with a random parameter value in every block for
    // every call of the host's: the main thread replays fewer changes than the audio side makes,
    // round after round. What waits for it is one flag per parameter, the automation's undo
    // steps stay within the history's limits, and the process's heap levels off.
    juce::ScopedJuceInitialiser_GUI juce;
    const WorkClock clock;
    constexpr int instances = 2, rounds = 600, blocksPerRound = 32, warmUpRounds = 150;
    ProcessingInstances load (instances);
    ASSERT_TRUE (load.started);
    auto& all = load.all;

    std::mt19937 random (20261216);
    const auto processRound = [&]
    {
        std::thread ([&]
        {
            for (auto& instance : all)
            {
                for (int block = 0; block < blocksPerRound; ++block)
                {
                    const auto& info = instance->automated[random() % instance->automated.size()];
                    InputList in;
                    in.add (paramValue (info.id, std::uniform_real_distribution<double> (info.minValue, info.maxValue) (random)));
                    ProcessingInstances::process (*instance, in);
                }
            }
        }).join();
    };

    std::int64_t settledBytes = 0, peakBytes = 0;
    int largestOpenTransaction = 0, mostFlagged = 0;
    for (int round = 1; round <= rounds; ++round)
    {
        processRound();
        load.hostCall();

        for (auto& instance : all)
        {
            auto& engine = instance->processor->engine;
            largestOpenTransaction = std::max (largestOpenTransaction, engine.undoManager.getNumActionsInCurrentTransaction());
            mostFlagged = std::max (mostFlagged, flaggedParameters (engine));
        }

        if (round == warmUpRounds)
            settledBytes = liveHeapBytes();
        if (round > warmUpRounds)
            peakBytes = std::max (peakBytes, liveHeapBytes());
    }

    ::testing::Test::RecordProperty ("largestOpenTransaction", largestOpenTransaction);
    ::testing::Test::RecordProperty ("heapGrowthKiB", (int) ((peakBytes - settledBytes) / 1024));

    // The tick closes an open transaction past 128 actions; one call adds at most a slice's
    // replays and one per instance before the next tick closes it.
    EXPECT_LE (largestOpenTransaction, OstrelEngine::maxActionsInOpenTransaction + readingsPerSlice + instances);
    EXPECT_LE (mostFlagged, (int) all.front()->automated.size());
    // The rest of the run adds undo steps within the history's limits and nothing else: 450
    // rounds of at most 22 replayed values, each a small undo action.
    EXPECT_LE (peakBytes - settledBytes, std::int64_t (8) << 20)
        << "the heap grew from " << settledBytes / 1024 << " KiB to " << peakBytes / 1024 << " KiB";
}

namespace
{
/** Makes the replay of one parameter as slow as a lane fit: each write of its value into its
    node moves the work clock on by the given time, as that much work would. */
struct SlowReplay final : juce::ValueTree::Listener
{
    SlowReplay (juce::ValueTree root, juce::String parameterId, std::chrono::microseconds costToUse)
        : tree (root), id (std::move (parameterId)), cost (costToUse)
    {
        tree.addListener (this);
    }
    ~SlowReplay() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override
    {
        if (node.hasType ("PARAM") && property == juce::Identifier ("value") && node["id"].toString() == id)
        {
            workClockReadings += cost / workStep;
            ++replays;
        }
    }

    juce::ValueTree tree;
    const juce::String id;
    const std::chrono::microseconds cost;
    int replays = 0;
};
} // namespace

TEST (MainThreadShare, ACallWithNoTimeLeftReplaysNothingAndASlowReplayWaitsForTheTimeItTook)
{
    // Eight instances tick in one host call: were each to replay one change whatever the time,
    // eight lane fits of milliseconds would hold the host's main thread in one call. A call
    // whose share is spent replays nothing (the flagged values wait, each with its latest
    // value), and a replay that took longer than the time now left waits for a call that has it.
    juce::ScopedJuceInitialiser_GUI juce;
    const WorkClock clock;
    ProcessingInstances load (1);
    ASSERT_TRUE (load.started);
    auto& instance = *load.all.front();
    auto& engine = instance.processor->engine;

    const auto idOf = [&] (const clap::ParamInfo& info)
    {
        return dynamic_cast<const juce::AudioProcessorParameterWithID&> (*instance.processor->getParameters()[(int) info.id]).paramID;
    };
    const auto flagged = [&] (const clap::ParamInfo& info)
    {
        return engine.deferredParameterFlags[(size_t) engine.parameterIndexById.at (idOf (info))].load();
    };
    const auto move = [&] (std::initializer_list<const clap::ParamInfo*> infos, bool toMax)
    {
        std::thread ([&]
        {
            InputList in;
            for (const auto* info : infos)
                in.add (paramValue (info->id, toMax ? info->maxValue : info->minValue));
            ProcessingInstances::process (instance, in);
        }).join();
    };
    const auto tickWithin = [&] (std::chrono::microseconds slice, std::chrono::microseconds alreadySpent)
    {
        const ostrel::MainThreadSlice share (slice);
        workClockReadings += alreadySpent / workStep;
        engine.snapshotTimer.timerCallback();
    };

    // Two parameters whose ends both differ from their defaults; the first replays as slowly as a lane fit (3 ms,
    // more than a whole call's share).
    std::vector<const clap::ParamInfo*> ranged;
    for (const auto& info : instance.automated)
        if (info.defaultValue > info.minValue && info.defaultValue < info.maxValue && ranged.size() < 2)
            ranged.push_back (&info);
    ASSERT_EQ (ranged.size(), 2u);
    const auto& slow = *ranged[0];
    const auto& cheap = *ranged[1];
    SlowReplay slowReplay (engine.state, idOf (slow), std::chrono::milliseconds (3));

    // A call with no time left replays nothing, cheap or not.
    move ({ &slow, &cheap }, true);
    ASSERT_TRUE (flagged (slow) && flagged (cheap));
    tickWithin (hostCallSlice, hostCallSlice);
    EXPECT_TRUE (flagged (slow)) << "replayed in a call with no time left";
    EXPECT_TRUE (flagged (cheap)) << "replayed in a call with no time left";

    // Calls with their whole share replay both; the slow one's time is noted.
    tickWithin (hostCallSlice, {});
    tickWithin (hostCallSlice, {});
    EXPECT_FALSE (flagged (slow));
    EXPECT_FALSE (flagged (cheap));
    EXPECT_EQ (slowReplay.replays, 1);

    // Moved again: with a millisecond left the cheap one is replayed and the slow one, which took
    // three, waits.
    move ({ &slow, &cheap }, false);
    tickWithin (hostCallSlice, std::chrono::milliseconds (1));
    EXPECT_TRUE (flagged (slow)) << "a replay that took 3 ms began with 1 ms left";
    EXPECT_FALSE (flagged (cheap));
    EXPECT_EQ (slowReplay.replays, 1);

    // A call that has its whole share carries it out, once, with its latest value.
    tickWithin (hostCallSlice, {});
    EXPECT_FALSE (flagged (slow));
    EXPECT_EQ (slowReplay.replays, 2);
    const auto* parameter = engine.apvts.getParameter (idOf (slow));
    EXPECT_FLOAT_EQ ((float) engine.paramNodeFor_ (idOf (slow))["value"], (float) slow.minValue);
    EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getValue()), (float) slow.minValue);
}

//==============================================================================
namespace
{
/** The main thread's clock stands still while the plug-in works; each of the test's work
    items moves it on by a known time, so that a call's slice counts work items. */
std::chrono::microseconds sliceClockNow { 0 };

ostrel::MainThreadSlice::Clock::time_point sliceClock() noexcept
{
    return ostrel::MainThreadSlice::Clock::time_point (sliceClockNow);
}

std::vector<int> hostFds;

const clap::HostTimerSupport loopTimers {
    [] (const clap::Host*, std::uint32_t, clap::Id* id)
    {
        *id = 7;
        return true;
    },
    [] (const clap::Host*, clap::Id) { return true; },
};

const clap::HostPosixFdSupport loopFds {
    [] (const clap::Host*, int fd, std::uint32_t)
    {
        hostFds.push_back (fd);
        return true;
    },
    [] (const clap::Host*, int, std::uint32_t) { return true; },
    [] (const clap::Host*, int fd)
    {
        hostFds.erase (std::remove (hostFds.begin(), hostFds.end(), fd), hostFds.end());
        return true;
    },
};

/** A probe plug-in in a host that drives its message loop by timer and fds, as most Linux
    hosts do. */
struct HostDrivenLoop : StartedPlugin
{
    clap::PluginDescriptor descriptor { clap::abiVersion, "test.probe", "Probe", "Tests", "", "", "", "1", "", nullptr };

    static constexpr auto workItem = std::chrono::microseconds (500);
    int ran = 0, leftForLater = 0;
    std::vector<int> readableBeforePosting;

    void SetUp() override
    {
        hostFds.clear();
        fake.timers = &loopTimers;
        fake.fds = &loopFds;
        start (ostrel::clapbridge::createPluginInstance (&descriptor, &fake.host, []
                                                         { return std::unique_ptr<juce::AudioProcessor> (new ProbeProcessor()); }));
        ostrel::MainThreadSlice::useClock (&sliceClock);
    }

    void TearDown() override
    {
        ostrel::MainThreadSlice::useClock (nullptr);
        StartedPlugin::TearDown();
    }

    static void drainMessages()
    {
        for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    /** Posts work that can wait, as the engine's own does: each item that finds the call's
        slice spent leaves its work; one that finds time left does it, taking half a
        millisecond. */
    void postWork (int items)
    {
        for (int i = 0; i < items; ++i)
            juce::MessageManager::callAsync ([this]
            {
                if (ostrel::MainThreadSlice::spent())
                {
                    ++leftForLater;
                    return;
                }
                sliceClockNow += workItem;
                ++ran;
            });
    }

    /** The registered fds that have something to read. */
    static std::vector<int> readableFds()
    {
        std::vector<int> readable;
        for (const int fd : hostFds)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, 0) > 0 && (p.revents & POLLIN) != 0)
                readable.push_back (fd);
        }
        return readable;
    }
};
} // namespace

// A call from the host gives the plug-in 2 ms of its main thread: four work items of half a
// millisecond each. The call's own slice bounds it, not one a test opens around it. JUCE hands
// out every queued message in one go, whatever the call, so it is the work that can wait that
// sees the slice spent and leaves the rest; each call opens a slice of its own.
TEST_F (HostDrivenLoop, EachHostCallGivesItsWorkOneSliceOfTwoMilliseconds)
{
    const auto* timer = static_cast<const clap::PluginTimerSupport*> (plugin->getExtension (plugin, clap::extTimerSupport));
    const auto* fd = static_cast<const clap::PluginPosixFdSupport*> (plugin->getExtension (plugin, clap::extPosixFdSupport));
    ASSERT_NE (timer, nullptr);
    ASSERT_NE (fd, nullptr);
    ASSERT_FALSE (hostFds.empty()) << "the message queue's fd reaches the host";

    const struct
    {
        const char* call;
        std::function<void()> run;
    } calls[] = {
        { "timer", [&] { timer->onTimer (plugin, 7); } },
        { "main-thread callback", [&] { plugin->onMainThread (plugin); } },
        { "ready fd", [&]
          {
              // The fd that the posted work made ready: the message queue's.
              int ready = -1;
              for (const int candidate : readableFds())
                  if (std::find (readableBeforePosting.begin(), readableBeforePosting.end(), candidate) == readableBeforePosting.end())
                      ready = candidate;
              ASSERT_GE (ready, 0);
              fd->onFd (plugin, ready, clap::posixFdRead);
          } },
    };
    for (const auto& c : calls)
    {
        SCOPED_TRACE (c.call);
        for (int round = 1; round <= 2; ++round)
        {
            drainMessages();
            ran = leftForLater = 0;
            readableBeforePosting = readableFds();
            postWork (10);
            c.run();
            EXPECT_EQ (ran, 4) << "call " << round;
            EXPECT_EQ (leftForLater, 6) << "call " << round;
        }
    }
    drainMessages();
}
