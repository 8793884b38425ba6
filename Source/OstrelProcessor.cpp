#include "OstrelProcessor.h"

#include "OstrelEditor.h"
#include "Service/State/StateTree.h"
#include "Service/State/WrapperProfile.h"
#include "Utility/Log.h"
#include "Utility/TreeXmlReader.h"

bool OstrelProcessor::hostGetsAudioBuses (juce::PluginHostType::HostType type) noexcept
{
    using H = juce::PluginHostType;

    switch (type)
    {
        case H::AbletonLive6:
        case H::AbletonLive7:
        case H::AbletonLive8:
        case H::AbletonLive9:
        case H::AbletonLive10:
        case H::AbletonLive11:
        case H::AbletonLiveGeneric:
        case H::BitwigStudio:
        case H::FruityLoops:
            return true;
        default:
            return false;
    }
}

juce::AudioProcessor::BusesProperties OstrelProcessor::busesFor (WrapperType wrapper, juce::PluginHostType::HostType host)
{
    // Our own standalone app is a host too: its demo sound must be heard, and a MIDI generator
    // takes no audio in.
    if (wrapper == wrapperType_Standalone)
        return BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);

    if (! hostGetsAudioBuses (host))
        return BusesProperties();

    return BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                            .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

OstrelProcessor::OstrelProcessor()
    : OstrelProcessor (busesFor (juce::PluginHostType::getPluginLoadedAs(), juce::PluginHostType().type))
{
}

OstrelProcessor::OstrelProcessor (const BusesProperties& buses)
    : juce::AudioProcessor (buses),
      engine (*this),
      registeredHost (ostrel::clapbridge::hostOfInstanceBeingCreated())
{
    // A wrapper may carry a name and colour of its own; a plug-in's come from the host alone.
    const auto& profile = wrapperProfileFor ((int) wrapperType);

    if (profile.trackName.isNotEmpty() || profile.hasColour)
    {
        TrackProperties properties;
        if (profile.trackName.isNotEmpty())
            properties.name = profile.trackName;
        if (profile.hasColour)
            properties.colour = juce::Colour (profile.colour);
        applyTrackProperties (properties);
    }

    // What the instance set up while it was made is the state the host starts from (a session
    // that holds no state of ours opens with it), not a change to tell the host of.
    engine.takeStateAsHostsOwn();
}

OstrelProcessor::~OstrelProcessor() = default;

void OstrelProcessor::prepareToPlay (double sampleRate, int)
{
    engine.sampleRate = sampleRate;
    engine.sampleRateReciprocal = 1.0 / sampleRate;

    engine.demoSound.prepare (sampleRate);

    // The step clock starts from no step: the transport step and the last processed step.
    engine.stepClock.resetForPlay();
    for (auto* marker : { &engine.stepStartMarker, &engine.stepEndMarker })
    {
        marker->valid.store (false);
        marker->position.store (-1);
    }
    engine.chordSounding.store (false);
    engine.chordHeld.store (false);
    engine.chordSoundingCount.store (0);

    {
        const juce::ScopedLock lock (getCallbackLock());

        if (engine.inputChordPending)
        {
            engine.currentInputChord = engine.pendingInputChord;
            engine.inputChordPending = false;
            engine.inputChordPendingCounter = 0;
        }
    }

    engine.keyStepCursor.store (-99);
    engine.viewRefreshRequested.store (true);
    engine.updateCurrentPass (false, 0);
}

void OstrelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    engine.processBlock (buffer, midi);
}

void OstrelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    engine.processBlockBypassed (buffer, midi);
}

juce::AudioProcessorEditor* OstrelProcessor::createEditor()
{
    // Building the editor touches the tree and parameters; treat that like a bulk apply.
    ++engine.bulkChangeDepth;
    const struct DepthRestore
    {
        std::atomic<int>& depth;
        ~DepthRestore() { --depth; }
    } restore { engine.bulkChangeDepth };

    return new OstrelEditor (engine);
}

void OstrelProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    engine.writeState (destination);
}

void OstrelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    loadStateChecked (data, sizeInBytes);
}

bool OstrelProcessor::loadStateChecked (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    juce::ValueTree tree;
    bool readable = false;
    ostrel::UpgradeHints hints;
    // The upgrade sizes every lane to its steps: the reader counts them as it builds the lanes.
    Utility::ChildCounts readSteps { StateTree::ids::step, {} };

    // The block: a magic word, the text's length, the XML text and a zero byte. A length larger
    // than the data is cut to what is there.
    if (sizeInBytes > 8 && juce::ByteOrder::littleEndianInt (bytes) == stateMagic)
    {
        const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (length > 0 && bytes[8] != 0)
        {
            hints.mayHoldLegacyInstrument = ostrel::textMayHoldLegacyInstrument (bytes + 8, (size_t) std::min (length, sizeInBytes - 8));

            // The playing variant's stored slot is refreshed from the parts by the load itself, so
            // the read leaves its children out.
            tree = Utility::parseXmlAsTree (bytes + 8, std::min (length, sizeInBytes - 8),
                                            &Service::VariantManager::isRefreshedFromLiveParts,
                                            Utility::spreadReadFromBytes, nullptr, &readSteps);
            readable = tree.isValid();
            hints.readStepCounts = &readSteps;
        }
    }

    if (! readable || ! tree.hasType (ostrel::ids::root))
    {
        Utility::log ("setStateInformation: %d bytes that do not hold a Ostrel state (%s)", sizeInBytes,
                      readable ? "another root tag" : "unreadable");
        engine.postToast (3, "Project state not read",
                          "The saved state could not be read, so this instance starts from its defaults.");
        return false;
    }

    engine.load (tree, ostrel::editSources::host, "setStateInformation", true, true, {}, false, true, hints);
    engine.restoreBrainMembership();
    engine.publishRestoredState();

    if (getTotalNumOutputChannels() > 0)
    {
        const auto local = engine.state.getChildWithName (ostrel::ids::unifiedLocal);
        if (local.hasProperty (ostrel::ids::demoSound))
            engine.demoSoundOn.store ((bool) local[ostrel::ids::demoSound]);
        if (! engine.demoSoundOn.load())
            engine.demoSound.requestReset();
        engine.recordSoundDemo (engine.demoSoundOn.load());
    }

    engine.takeStateAsHostsOwn();
    return true;
}

void OstrelProcessor::updateTrackProperties (const juce::AudioProcessor::TrackProperties& properties)
{
    // This JUCE reports an absent name as empty and an absent colour as transparent black.
    TrackProperties converted;
    if (properties.name.isNotEmpty())
        converted.name = properties.name;
    if (properties.colour != juce::Colour())
        converted.colour = properties.colour;
    applyTrackProperties (converted);
}

void OstrelProcessor::applyTrackProperties (const TrackProperties& properties)
{
    trackProperties = properties;
    engine.trackName.store (std::make_shared<const juce::String> (properties.name.value_or (juce::String())));
    engine.trackColour.store (properties.colour ? properties.colour->getARGB() : 0u);
    engine.trackColourSet.store (properties.colour.has_value());
}

OstrelProcessor::HostTransport OstrelProcessor::hostTransportControl() const
{
    HostTransport result;
    const auto* host = registeredHost;

    if (host == nullptr || host->getExtension == nullptr)
        return result;

    result.host = host;
    const auto* extension = static_cast<const clap::HostTransportControl*> (host->getExtension (host, clap::extTransportControl2));

    if (extension == nullptr)
        extension = static_cast<const clap::HostTransportControl*> (host->getExtension (host, clap::extTransportControl1));

    if (extension != nullptr)
    {
        result.requestStart = extension->requestStart;
        result.requestStop = extension->requestStop;
        result.requestContinue = extension->requestContinue;
        result.requestPause = extension->requestPause;
    }

    return result;
}

bool OstrelProcessor::notifyResizeHintsChanged() const
{
    const auto* host = registeredHost;
    if (host == nullptr || host->getExtension == nullptr)
        return false;

    const auto* gui = static_cast<const clap::HostGui*> (host->getExtension (host, clap::extGui));
    if (gui == nullptr || gui->resizeHintsChanged == nullptr)
        return false;

    gui->resizeHintsChanged (host);
    return true;
}
