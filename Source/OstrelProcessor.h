#pragma once

#include "Clap/ClapAbi.h"
#include "Clap/ClapBridge.h"
#include "Ostrel.h"

#include <optional>

/** The plug-in instance that the host sees. Its only state of its own is the host's track
    properties; everything else lives in the engine, which it holds by value.

    Threads: the host's main thread constructs it and calls createEditor, the state calls and
    updateTrackProperties; processBlock and processBlockBypassed run on the audio thread. */
class OstrelProcessor : public juce::AudioProcessor,
                        public ostrel::clapbridge::CheckedStateLoader
{
public:
    /** What the host's transport-control extension offers; every pointer is null without one. */
    struct HostTransport
    {
        const clap::Host* host = nullptr;
        void (*requestStart) (const clap::Host*) = nullptr;
        void (*requestStop) (const clap::Host*) = nullptr;
        void (*requestContinue) (const clap::Host*) = nullptr;
        void (*requestPause) (const clap::Host*) = nullptr;
    };

    /** The last track name and colour the host reported; either may be absent. */
    struct TrackProperties
    {
        std::optional<juce::String> name;
        std::optional<juce::Colour> colour;
    };

    /** The processor with the buses that the running host gets (busesFor). */
    OstrelProcessor();
    /** The processor with the buses given, as a host of a known kind builds it. */
    explicit OstrelProcessor (const BusesProperties& buses);
    ~OstrelProcessor() override;

    const juce::String getName() const override { return ostrel::productName; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return ostrel::productName; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const juce::AudioProcessor::TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }

    bool loadStateChecked (const void* data, int sizeInBytes) override;

    /** Records the host's track name and colour and hands them to the engine. */
    void applyTrackProperties (const TrackProperties& properties);

    /** Asks the host for its transport-control extension, newest version first. */
    HostTransport hostTransportControl() const;

    /** Tells a CLAP host that offers "clap.gui" that the editor's size constraints changed;
        false when there was nobody to tell. */
    bool notifyResizeHintsChanged() const;

    /** True for the host kinds that get a stereo input and output bus. */
    static bool hostGetsAudioBuses (juce::PluginHostType::HostType type) noexcept;

    /** The buses under this wrapper in a host of this kind: our standalone app gets only the
        stereo output, so its demo sound is heard and no audio input is opened; the hosts that
        hostGetsAudioBuses names get stereo in and out; every other host none. */
    static BusesProperties busesFor (WrapperType wrapper, juce::PluginHostType::HostType host);

    /** The first word of a project state block ("VC2!"). */
    static constexpr juce::uint32 stateMagic = 0x21324356;

    OstrelEngine engine;
    TrackProperties trackProperties;

private:

    const clap::Host* registeredHost = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelProcessor)
};
