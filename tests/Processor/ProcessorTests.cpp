#include "OstrelProcessor.h"
#include "ProcessorKinds.h"
#include "Service/State/WrapperProfile.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
struct ProcessorTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
};


int countNoteOffsAtZero (const juce::MidiBuffer& midi)
{
    int count = 0;
    for (const auto m : midi)
        if (m.getMessage().isNoteOff() && m.samplePosition == 0)
            ++count;
    return count;
}
} // namespace

TEST_F (ProcessorTest, FixedAnswers)
{
    OstrelProcessor p;
    EXPECT_EQ (p.getName(), "Ostrel");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (5), "Ostrel");
    p.setCurrentProgram (3);
    p.changeProgramName (0, "Other");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Ostrel");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_TRUE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
}

TEST_F (ProcessorTest, AudioBusesDependOnTheHostKind)
{
    using H = juce::PluginHostType;
    for (auto type : { H::AbletonLive6, H::AbletonLive7, H::AbletonLive8, H::AbletonLive9, H::AbletonLive10,
                       H::AbletonLive11, H::AbletonLiveGeneric, H::BitwigStudio, H::FruityLoops })
        EXPECT_TRUE (OstrelProcessor::hostGetsAudioBuses (type)) << (int) type;

    for (auto type : { H::UnknownHost, H::Reaper, H::SteinbergCubase10, H::AppleLogic, H::Ardour })
        EXPECT_FALSE (OstrelProcessor::hostGetsAudioBuses (type)) << (int) type;

    // The test executable is a host JUCE does not recognise.
    OstrelProcessor unknownHost;
    EXPECT_EQ (unknownHost.getBusCount (true), 0);
    EXPECT_EQ (unknownHost.getBusCount (false), 0);

    // Our standalone app hears the demo sound and takes no audio in, whatever host JUCE names;
    // a plug-in in a host of a known kind keeps stereo in and out.
    using W = juce::AudioProcessor::WrapperType;
    const struct
    {
        W wrapper;
        H::HostType host;
        std::vector<std::pair<const char*, int>> inputs, outputs;
    } cases[] = {
        { W::wrapperType_Standalone, H::UnknownHost, {}, { { "Output", 2 } } },
        { W::wrapperType_Standalone, H::BitwigStudio, {}, { { "Output", 2 } } },
        { W::wrapperType_Undefined, H::BitwigStudio, { { "Input", 2 } }, { { "Output", 2 } } },
        { W::wrapperType_Undefined, H::AbletonLive11, { { "Input", 2 } }, { { "Output", 2 } } },
        { W::wrapperType_Undefined, H::Reaper, {}, {} },
        { W::wrapperType_Undefined, H::UnknownHost, {}, {} },
    };
    for (const auto& c : cases)
    {
        OstrelProcessor p (OstrelProcessor::busesFor (c.wrapper, c.host));
        for (const bool isInput : { true, false })
        {
            const auto& expected = isInput ? c.inputs : c.outputs;
            ASSERT_EQ (p.getBusCount (isInput), (int) expected.size()) << (int) c.wrapper << " " << (int) c.host << " " << isInput;
            for (int bus = 0; bus < (int) expected.size(); ++bus)
            {
                EXPECT_EQ (p.getBus (isInput, bus)->getName(), expected[(size_t) bus].first);
                EXPECT_EQ (p.getChannelCountOfBus (isInput, bus), expected[(size_t) bus].second);
            }
        }
    }

    // The processor built as the standalone app builds it.
    auto standalone = processorkinds::makeStandaloneProcessor();
    EXPECT_EQ (standalone->getBusCount (true), 0);
    EXPECT_EQ (standalone->getTotalNumInputChannels(), 0);
    ASSERT_EQ (standalone->getBusCount (false), 1);
    EXPECT_EQ (standalone->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (standalone->getTotalNumOutputChannels(), 2);
}

TEST_F (ProcessorTest, PrepareToPlayKeepsTheRawRateButPreparesTheDemoSoundSafely)
{
    OstrelProcessor p;
    p.prepareToPlay (0.0, 512);
    EXPECT_EQ (p.engine.sampleRate, 0.0);
    EXPECT_TRUE (std::isinf (p.engine.sampleRateReciprocal));
    EXPECT_TRUE (p.engine.demoSound.isReady());
    EXPECT_EQ (p.engine.demoSound.getRate(), 48000.0);
    EXPECT_EQ (p.engine.demoSound.getWorkBufferSize(), 4096);

    p.prepareToPlay (96000.0, 64);
    EXPECT_EQ (p.engine.sampleRate, 96000.0);
    EXPECT_DOUBLE_EQ (p.engine.sampleRateReciprocal, 1.0 / 96000.0);
    EXPECT_EQ (p.engine.demoSound.getRate(), 96000.0);
    EXPECT_EQ (p.engine.keyStepCursor.load(), -99);
    EXPECT_TRUE (p.engine.viewRefreshRequested.load());
    EXPECT_EQ (p.engine.stepClock.currentStep(), -1);
    EXPECT_EQ (p.engine.stepClock.absoluteStep(), -1);
}

TEST_F (ProcessorTest, DemoSoundStripsAndDelaysFollowTheTable)
{
    OstrelProcessor p;
    p.prepareToPlay (44100.0, 256);
    const auto& sound = p.engine.demoSound;

    // A centred strip has unit gain on both sides; channel 6 (pan -0.7) leans left.
    EXPECT_NEAR (sound.strip (0).leftGain, 1.0f, 1e-6f);
    EXPECT_NEAR (sound.strip (0).rightGain, 1.0f, 1e-6f);
    const double t = (-0.7 + 1.0) * juce::MathConstants<double>::pi / 4.0;
    EXPECT_NEAR (sound.strip (5).leftGain, std::cos (t) * std::sqrt (2.0), 1e-6);
    EXPECT_NEAR (sound.strip (5).rightGain, std::sin (t) * std::sqrt (2.0), 1e-6);
    EXPECT_TRUE (sound.strip (10).flag);
    EXPECT_TRUE (sound.strip (13).flag);
    EXPECT_FALSE (sound.strip (12).flag);
    EXPECT_FLOAT_EQ (sound.strip (14).frequency, 450.0f);
    EXPECT_FLOAT_EQ (sound.strip (14).time, 0.13f);
    EXPECT_NEAR (sound.strip (3).smoothing, std::exp (-1.0 / (0.012 * 44100.0)), 1e-7);

    EXPECT_DOUBLE_EQ (sound.delay (0).delaySamples, 0.375 * 44100.0);
    EXPECT_EQ (sound.delay (0).left.size(), (size_t) std::ceil (2.25 * 44100.0) + 4);
    EXPECT_TRUE (sound.delay (0).flag);
    EXPECT_FALSE (sound.delay (1).flag);
    EXPECT_FLOAT_EQ (sound.delay (1).dampingFrequency, 1800.0f);

    EXPECT_FLOAT_EQ (sound.reverbParameters (0).roomSize, 0.38f);
    EXPECT_FLOAT_EQ (sound.reverbParameters (1).roomSize, 0.72f);
    EXPECT_FLOAT_EQ (sound.reverbParameters (1).wetLevel, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (sound.reverbParameters (1).dryLevel, 0.0f);
}

TEST_F (ProcessorTest, PreparingTwiceEqualsPreparingOnce)
{
    OstrelProcessor once, twice;
    once.prepareToPlay (48000.0, 128);
    twice.prepareToPlay (48000.0, 4096);
    twice.prepareToPlay (48000.0, 128);

    for (int i = 0; i < DemoSound::channelStripCount; ++i)
    {
        EXPECT_EQ (once.engine.demoSound.strip (i).leftGain, twice.engine.demoSound.strip (i).leftGain);
        EXPECT_EQ (once.engine.demoSound.strip (i).smoothing, twice.engine.demoSound.strip (i).smoothing);
    }
    EXPECT_EQ (once.engine.demoSound.delay (1).left.size(), twice.engine.demoSound.delay (1).left.size());
    EXPECT_EQ (once.engine.keyStepCursor.load(), twice.engine.keyStepCursor.load());
}

TEST_F (ProcessorTest, PrepareHandsOverAPendingInputChord)
{
    OstrelProcessor p;
    p.engine.pendingInputChord = { 60, 64, 67, -1, -1, -1, -1, -1 };
    p.engine.inputChordPending = true;
    p.engine.inputChordPendingCounter = 3;
    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ (p.engine.currentInputChord[2], 67);
    EXPECT_FALSE (p.engine.inputChordPending);
    EXPECT_EQ (p.engine.inputChordPendingCounter, 0);
}

TEST_F (ProcessorTest, BypassReleasesHeldNotesOnceAndPassesInputThrough)
{
    auto p = processorkinds::makeAudioHostProcessor();
    p->prepareToPlay (48000.0, 64);
    for (auto* note : { &p->engine.scheduledNotes[0][60], &p->engine.scheduledNotes[9][36], &p->engine.scheduledNotes[3][50] })
    {
        note->offCountdown = 100;
        note->toHost = true;
    }
    p->engine.scheduledNotes[3][50].toHost = false; // withheld from the host: nothing to release there
    p->engine.releaseAllRequested = true;

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.applyGain (0.0f);
    buffer.setSample (0, 10, 0.5f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (2, 50, (juce::uint8) 90), 5);

    p->processBlockBypassed (buffer, midi);
    EXPECT_EQ (countNoteOffsAtZero (midi), 2);
    EXPECT_EQ (midi.getNumEvents(), 3) << "the host's own event passes through";
    EXPECT_FALSE (p->engine.releaseAllRequested.load()) << "a pending release-all is withdrawn";
    EXPECT_EQ (buffer.getSample (0, 10), 0.5f) << "channels that carry the input pass it through";

    juce::MidiBuffer next;
    p->processBlockBypassed (buffer, next);
    EXPECT_EQ (next.getNumEvents(), 0) << "a second bypassed block releases nothing";
}

TEST_F (ProcessorTest, TrackProperties)
{
    OstrelProcessor p;
    EXPECT_FALSE (p.trackProperties.name.has_value()) << "a fresh plug-in has no track name";

    p.applyTrackProperties ({ juce::String ("Drums"), juce::Colour (0xff336699) });
    EXPECT_EQ (*p.engine.trackName.load(), "Drums");
    EXPECT_EQ (p.engine.trackColour.load(), 0xff336699u);
    EXPECT_TRUE (p.engine.trackColourSet.load());

    p.applyTrackProperties ({});
    EXPECT_EQ (*p.engine.trackName.load(), "");
    EXPECT_EQ (p.engine.trackColour.load(), 0u);
    EXPECT_FALSE (p.engine.trackColourSet.load());

    // JUCE's own callback reports absence as an empty name and transparent black.
    p.updateTrackProperties ({ "Bass", juce::Colour() });
    EXPECT_EQ (*p.trackProperties.name, "Bass");
    EXPECT_FALSE (p.trackProperties.colour.has_value());
}

TEST_F (ProcessorTest, HostTransportControlWithoutAHostIsEmpty)
{
    OstrelProcessor p;
    const auto transport = p.hostTransportControl();
    EXPECT_EQ (transport.host, nullptr);
    EXPECT_EQ (transport.requestStart, nullptr);
    EXPECT_EQ (transport.requestPause, nullptr);
}

TEST_F (ProcessorTest, EditorConstructionRestoresTheBulkDepth)
{
    OstrelProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (p.engine.bulkChangeDepth.load(), 0);
}

TEST_F (ProcessorTest, StateRoundTripAndRefusal)
{
    OstrelProcessor p;
    juce::MemoryBlock first, second;
    p.getStateInformation (first);
    ASSERT_GT (first.getSize(), 8u);
    EXPECT_TRUE (p.loadStateChecked (first.getData(), (int) first.getSize()));
    p.getStateInformation (second);
    EXPECT_EQ (first, second);

    const char junk[] = "definitely not a state";
    EXPECT_FALSE (p.loadStateChecked (junk, (int) sizeof (junk)));
    EXPECT_FALSE (p.loadStateChecked (nullptr, 0));

    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("NotOstrel"), foreign);
    EXPECT_FALSE (p.loadStateChecked (foreign.getData(), (int) foreign.getSize()));

    juce::MemoryBlock third;
    p.getStateInformation (third);
    EXPECT_EQ (first, third) << "a refused block leaves the state untouched";
}

TEST (WrapperProfiles, StandaloneHasItsOwnAndEveryOtherWrapperSharesOne)
{
    EXPECT_EQ (&wrapperProfileFor (6), &wrapperProfileFor (6));
    EXPECT_EQ (&wrapperProfileFor (0), &wrapperProfileFor (99));
    EXPECT_EQ (&wrapperProfileFor (-4), &wrapperProfileFor (3));
    EXPECT_NE (&wrapperProfileFor (6), &wrapperProfileFor (0));
    EXPECT_TRUE (wrapperProfileFor (6).trackName.isEmpty());
    EXPECT_FALSE (wrapperProfileFor (0).hasColour);
}
