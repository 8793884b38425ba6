#include "Ostrel.h"

#include "OstrelProcessor.h"
#include "Utility/Log.h"

OstrelEngine::OstrelEngine (OstrelProcessor& owner)
    : processor (owner),
      parameterDefs (ostrel::makeParameterDefs()),
      apvts (owner, &undoManager, ostrel::ids::root, ostrel::createParameterLayout (parameterDefs, parameterIndex)),
      state (apvts.state)
{
    state.setProperty (ostrel::ids::presetName, juce::String(), nullptr);
    state.setProperty (ostrel::ids::version, ostrel::productVersion, nullptr);
    state.setProperty (ostrel::ids::schemaVersion, ostrel::schemaVersion, nullptr);
    updateCurrentPass (false, 0);
}

OstrelEngine::~OstrelEngine() = default;

void OstrelEngine::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused (buffer);
    // Incoming host MIDI is consumed by the engine; only what the engine plays goes out.
    midi.clear();
}

void OstrelEngine::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const auto firstOutput = processor.getBusCount (true) > 0 ? processor.getChannelCountOfBus (true, 0) : 0;
    const auto totalOutputs = std::min (processor.getTotalNumOutputChannels(), buffer.getNumChannels());

    if (! buffer.hasBeenCleared())
        for (int channel = firstOutput; channel < totalOutputs; ++channel)
            buffer.clear (channel, 0, buffer.getNumSamples());

    releaseAllRequested.store (false);
    releaseSoundingNotes (scheduledNotes, midi);
}

void OstrelEngine::releaseSoundingNotes (Service::NoteStateTable& table, juce::MidiBuffer& midi)
{
    for (int channel = 0; channel < Service::midiChannelCount; ++channel)
    {
        for (int key = 0; key < Service::midiKeyCount; ++key)
        {
            auto& note = table[channel][key];

            if (! note.isSounding())
                continue;

            const juce::uint8 bytes[3] = { (juce::uint8) (0x80 | channel), (juce::uint8) key, 0 };
            midi.addEvent (bytes, 3, 0);
            note = Service::NoteState {};
        }
    }
}

void OstrelEngine::writeState (juce::MemoryBlock& destination)
{
    if (auto xml = apvts.copyState().createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

bool OstrelEngine::readState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
    {
        Utility::log ("load: empty state block");
        return false;
    }

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (ostrel::ids::root.toString()))
    {
        Utility::log ("load: state block is not an Ostrel state");
        return false;
    }

    apvts.replaceState (juce::ValueTree::fromXml (*xml));
    return true;
}

void OstrelEngine::updateCurrentPass (bool, int)
{
    currentPass.store (0);
}
