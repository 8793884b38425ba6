#include "Platform/MidiPorts.h"

#include "Platform/AlsaErrors.h"
#include "Platform/MidiDeviceListWatch.h"

namespace ostrel::platform
{
namespace
{
struct JuceMidiInputPort final : MidiPorts::Input
{
    explicit JuceMidiInputPort (std::unique_ptr<juce::MidiInput> opened) : device (std::move (opened)) { device->start(); }

    // The input stops calling back before it is freed.
    ~JuceMidiInputPort() override { device->stop(); }

    juce::MidiInput* source() const noexcept override { return device.get(); }

    std::unique_ptr<juce::MidiInput> device;
};

struct JuceMidiOutputPort final : MidiPorts::Output
{
    explicit JuceMidiOutputPort (std::unique_ptr<juce::MidiOutput> opened) : port (std::move (opened)) {}

    juce::MidiOutput* device() const noexcept override { return port.get(); }

    std::unique_ptr<juce::MidiOutput> port;
};

std::unique_ptr<MidiPorts::Input> startedInput (std::unique_ptr<juce::MidiInput> device)
{
    return device != nullptr ? std::make_unique<JuceMidiInputPort> (std::move (device)) : nullptr;
}

std::unique_ptr<MidiPorts::Output> openedOutput (std::unique_ptr<juce::MidiOutput> device)
{
    return device != nullptr ? std::make_unique<JuceMidiOutputPort> (std::move (device)) : nullptr;
}

/** JUCE's ALSA back end; libasound's complaints go to our log. */
struct SystemMidiPorts final : MidiPorts
{
    bool available() override
    {
        routeAlsaErrorsToLog();
        return alsaSequencerAvailable();
    }

    juce::Array<juce::MidiDeviceInfo> inputDevices() override { return midiInputDevices(); }
    juce::Array<juce::MidiDeviceInfo> outputDevices() override { return midiOutputDevices(); }

    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override
    {
        return startedInput (juce::MidiInput::openDevice (identifier, &callback));
    }

    std::unique_ptr<Output> openOutput (const juce::String& identifier) override
    {
        return openedOutput (juce::MidiOutput::openDevice (identifier));
    }

    std::unique_ptr<Input> createVirtualInput (const juce::String& name, juce::MidiInputCallback& callback) override
    {
        return startedInput (juce::MidiInput::createNewDevice (name, &callback));
    }

    std::unique_ptr<Output> createVirtualOutput (const juce::String& name) override
    {
        return openedOutput (juce::MidiOutput::createNewDevice (name));
    }
};

MidiPorts* midiPortsReplacement = nullptr;
} // namespace

MidiPorts& midiPorts()
{
    static SystemMidiPorts systemPorts;
    return midiPortsReplacement != nullptr ? *midiPortsReplacement : systemPorts;
}

void setMidiPortsForTesting (MidiPorts* replacement)
{
    midiPortsReplacement = replacement;
}
} // namespace ostrel::platform
