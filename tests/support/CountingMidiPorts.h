#pragma once

// MIDI ports that open without a sequencer and count what opens and closes: installed for its
// lifetime in place of the system's, before the engines a test builds.

#include "Platform/MidiPorts.h"

#include <map>

namespace countingmidiports
{
struct CountingMidiPorts final : ostrel::platform::MidiPorts
{
    /** The devices on offer; the virtual ports open whatever their name. */
    juce::StringArray inputNames, outputNames;
    /** How often each device was opened, and how many of each are open now. The virtual port's
        two halves count as "virtual in" and "virtual out". */
    std::map<juce::String, int> opens, openNow;

    CountingMidiPorts (juce::StringArray inputs, juce::StringArray outputs)
        : inputNames (std::move (inputs)), outputNames (std::move (outputs))
    {
        ostrel::platform::setMidiPortsForTesting (this);
    }

    ~CountingMidiPorts() override { ostrel::platform::setMidiPortsForTesting (nullptr); }

    int opensOf (const juce::String& name) const
    {
        const auto found = opens.find (name);
        return found != opens.end() ? found->second : 0;
    }

    int openNowOf (const juce::String& name) const
    {
        const auto found = openNow.find (name);
        return found != openNow.end() ? found->second : 0;
    }

    bool available() override { return true; }
    juce::Array<juce::MidiDeviceInfo> inputDevices() override { return infos (inputNames); }
    juce::Array<juce::MidiDeviceInfo> outputDevices() override { return infos (outputNames); }

    std::unique_ptr<Input> openInput (const juce::String& identifier, juce::MidiInputCallback&) override
    {
        return inputNames.contains (identifierToName (identifier)) ? std::make_unique<Port> (*this, identifierToName (identifier)) : nullptr;
    }

    std::unique_ptr<Output> openOutput (const juce::String& identifier) override
    {
        return outputNames.contains (identifierToName (identifier)) ? std::make_unique<Port> (*this, identifierToName (identifier)) : nullptr;
    }

    std::unique_ptr<Input> createVirtualInput (const juce::String&, juce::MidiInputCallback&) override
    {
        return std::make_unique<Port> (*this, "virtual in");
    }

    std::unique_ptr<Output> createVirtualOutput (const juce::String&) override
    {
        return std::make_unique<Port> (*this, "virtual out");
    }

private:
    /** An open stand-in; its address is the source its messages would come from. */
    struct Port final : Input, Output
    {
        Port (CountingMidiPorts& p, juce::String n) : ports (p), name (std::move (n))
        {
            ++ports.opens[name];
            ++ports.openNow[name];
        }
        ~Port() override { --ports.openNow[name]; }

        juce::MidiInput* source() const noexcept override { return reinterpret_cast<juce::MidiInput*> (const_cast<Port*> (this)); }
        juce::MidiOutput* device() const noexcept override { return nullptr; }

        CountingMidiPorts& ports;
        juce::String name;
    };

    // Identifiers differ from names, as the system's do, so a lookup by name is exercised.
    static juce::String identifierToName (const juce::String& identifier) { return identifier.fromFirstOccurrenceOf ("id:", false, false); }

    static juce::Array<juce::MidiDeviceInfo> infos (const juce::StringArray& names)
    {
        juce::Array<juce::MidiDeviceInfo> result;
        for (const auto& name : names)
            result.add ({ name, "id:" + name });
        return result;
    }
};
} // namespace countingmidiports
