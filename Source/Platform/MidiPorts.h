#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace ostrel::platform
{
/** The MIDI devices an instance opens by name, and the virtual port it offers other programs.
    JUCE's ALSA back end serves them; tests put a stand-in in its place, so what opens and closes
    can be seen on a machine without a sequencer.

    Threads: message thread only. An open input calls back on its own MIDI thread until it is
    destroyed. */
class MidiPorts
{
public:
    /** An open input: it delivers to its callback, with `source()` as the source, until it is
        destroyed. */
    class Input
    {
    public:
        virtual ~Input() = default;
        /** What the callback is given as the source of this input's messages. */
        virtual juce::MidiInput* source() const noexcept = 0;
    };

    /** An open output; destroying it closes it. */
    class Output
    {
    public:
        virtual ~Output() = default;
        /** Where messages are sent; null for a stand-in that sends nowhere. */
        virtual juce::MidiOutput* device() const noexcept = 0;
    };

    virtual ~MidiPorts() = default;

    /** False where the machine offers no MIDI system to open devices on. */
    virtual bool available() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> inputDevices() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> outputDevices() = 0;

    /** Opens and starts the input with this identifier; null when it cannot. */
    virtual std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;
    /** Opens the output with this identifier; null when it cannot. */
    virtual std::unique_ptr<Output> openOutput (const juce::String& identifier) = 0;
    /** A started input of our own that other programs see under this name; null when it cannot be made. */
    virtual std::unique_ptr<Input> createVirtualInput (const juce::String& name, juce::MidiInputCallback& callback) = 0;
    /** An output of our own that other programs see under this name; null when it cannot be made. */
    virtual std::unique_ptr<Output> createVirtualOutput (const juce::String& name) = 0;
};

/** The ports in use: the system's unless a replacement is installed. */
MidiPorts& midiPorts();

/** Installs a replacement (not owned); null restores the system's ports. */
void setMidiPortsForTesting (MidiPorts* replacement);
} // namespace ostrel::platform
