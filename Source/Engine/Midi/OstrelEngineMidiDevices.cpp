// The MIDI devices the engine opens: the clock input and the control input and port that the
// state names, and the virtual port (an input and an output of our own) while "virtualMidi" is
// on. A device that cannot be opened (no sequencer on the machine, a name that has left) is a
// log line and a toast; the engine runs on without it.
//
// Threads: message thread only. The devices call handleIncomingMidiMessage on their own MIDI
// input thread; the pointers that callback compares with are atomics.

#include "Ostrel.h"

#include "Platform/MidiPorts.h"
#include "Service/State/StateTree.h"
#include "Utility/Log.h"

#include <atomic>

struct OstrelEngine::MidiDevices
{
    // An input stops calling back when its port is destroyed.
    std::unique_ptr<ostrel::platform::MidiPorts::Input> clockInput, controlInput, virtualInput;
    std::unique_ptr<ostrel::platform::MidiPorts::Output> controlOutput, virtualOutput;
    juce::String clockName, controlInputName, controlOutputName;
    bool virtualOn = false;
    bool missingSequencerLogged = false;
};

void OstrelEngine::MidiDevicesDeleter::operator() (MidiDevices* devices) const noexcept
{
    delete devices;
}

namespace
{
/** The port name the virtual input and output show to other programs. */
constexpr const char* ostrelVirtualPortName = "Ostrel";

/** A machine without a sequencer says so once per process; every instance still logs it. */
std::atomic<bool> missingSequencerToastShown { false };

juce::String midiDeviceIdentifierOf (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& name)
{
    for (const auto& device : devices)
        if (device.name == name || device.identifier == name)
            return device.identifier;
    return {};
}
} // namespace

void OstrelEngine::refreshMidiDevices_()
{
    if (midiDevices == nullptr)
        midiDevices.reset (new MidiDevices());
    auto& devices = *midiDevices;

    const auto clockName = state[StateTree::ids::midiClock].toString();
    const auto inputName = state[StateTree::ids::midiControlInput].toString();
    const auto outputName = state[StateTree::ids::midiControlOutput].toString();
    const bool virtualOn = (int) state.getProperty (StateTree::ids::virtualMidi, 1) != 0;

    // A device named but not open (it had left, or the list had not seen it yet) is tried again.
    const bool clockChanged = clockName != devices.clockName || (clockName.isNotEmpty() && devices.clockInput == nullptr);
    const bool inputChanged = inputName != devices.controlInputName
                           || (inputName.isNotEmpty() && devices.controlInput == nullptr);
    const bool outputChanged = outputName != devices.controlOutputName
                            || (outputName.isNotEmpty() && devices.controlOutput == nullptr);
    const bool virtualChanged = virtualOn != devices.virtualOn || (virtualOn && devices.virtualInput == nullptr);
    if (! clockChanged && ! inputChanged && ! outputChanged && ! virtualChanged)
        return;

    // The callback compares its source with these pointers: clear them before a device goes.
    if (clockChanged)
    {
        clockInput.store (nullptr);
        devices.clockInput.reset();
    }
    if (inputChanged)
    {
        controlInputA.store (nullptr);
        devices.controlInput.reset();
    }
    if (outputChanged)
    {
        controlPortA.store (nullptr);
        devices.controlOutput.reset();
    }
    if (virtualChanged)
    {
        controlInputB.store (nullptr);
        controlPortB.store (nullptr);
        devices.virtualInput.reset();
        devices.virtualOutput.reset();
    }

    devices.clockName = clockName;
    devices.controlInputName = inputName;
    devices.controlOutputName = outputName;
    devices.virtualOn = virtualOn;

    const bool wantsAny = (clockChanged && clockName.isNotEmpty()) || (inputChanged && inputName.isNotEmpty())
                       || (outputChanged && outputName.isNotEmpty()) || (virtualChanged && virtualOn);
    if (! wantsAny)
        return;

    auto& ports = ostrel::platform::midiPorts();
    if (! ports.available())
    {
        if (std::exchange (devices.missingSequencerLogged, true))
            return;
        Utility::log ("midi: no MIDI sequencer on this machine; MIDI devices and the virtual port are off");
        if (! missingSequencerToastShown.exchange (true))
            postToast (2, "MIDI devices unavailable", "This machine offers no MIDI sequencer, so MIDI clock, the "
                                                      "control surface and the virtual port are off.");
        return;
    }

    const auto reportMissing = [this] (const char* role, const juce::String& name)
    {
        Utility::log ("midi: cannot open the %s \"%s\"", role, name.toRawUTF8());
        postToast (2, "MIDI device unavailable", "The " + juce::String (role) + " \"" + name + "\" could not be opened.");
    };

    const auto openInput = [&] (std::unique_ptr<ostrel::platform::MidiPorts::Input>& device,
                                std::atomic<juce::MidiInput*>& pointer, const char* role, const juce::String& name)
    {
        const auto id = midiDeviceIdentifierOf (ports.inputDevices(), name);
        device = id.isNotEmpty() ? ports.openInput (id, *this) : nullptr;
        if (device == nullptr)
        {
            reportMissing (role, name);
            return;
        }
        pointer.store (device->source());
    };

    if (clockChanged && clockName.isNotEmpty())
        openInput (devices.clockInput, clockInput, "MIDI clock input", clockName);
    if (inputChanged && inputName.isNotEmpty())
        openInput (devices.controlInput, controlInputA, "MIDI control input", inputName);

    if (outputChanged && outputName.isNotEmpty())
    {
        const auto id = midiDeviceIdentifierOf (ports.outputDevices(), outputName);
        devices.controlOutput = id.isNotEmpty() ? ports.openOutput (id) : nullptr;
        if (devices.controlOutput != nullptr)
            controlPortA.store (devices.controlOutput->device());
        else
            reportMissing ("MIDI control output", outputName);
    }

    if (virtualChanged && virtualOn)
    {
        devices.virtualInput = ports.createVirtualInput (ostrelVirtualPortName, *this);
        devices.virtualOutput = ports.createVirtualOutput (ostrelVirtualPortName);
        if (devices.virtualInput != nullptr)
            controlInputB.store (devices.virtualInput->source());
        if (devices.virtualOutput != nullptr)
            controlPortB.store (devices.virtualOutput->device());
        if (devices.virtualInput == nullptr || devices.virtualOutput == nullptr)
            reportMissing ("virtual MIDI port", ostrelVirtualPortName);
    }
}

void OstrelEngine::refreshSettledMidiDevices_()
{
    // Not before the constructor has opened the devices first, nor after the destructor closed them.
    if (midiDevices != nullptr)
        refreshMidiDevices_();
}
