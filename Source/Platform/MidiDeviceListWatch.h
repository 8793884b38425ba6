#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

/** A watch on the list of MIDI devices: the callback runs on the message thread whenever a
    device appears or disappears. This JUCE has no notice of its own for that, so one
    process-wide poller compares the lists about once a second and tells every connection.
    Connections are made and dropped on the message thread. */
namespace ostrel::platform
{
class MidiDeviceListConnection
{
public:
    MidiDeviceListConnection() = default;
    ~MidiDeviceListConnection() { reset(); }

    MidiDeviceListConnection (MidiDeviceListConnection&& other) noexcept : token (std::exchange (other.token, 0)) {}
    MidiDeviceListConnection& operator= (MidiDeviceListConnection&& other) noexcept;

    /** Starts watching; the callback runs until the connection is reset or destroyed. */
    static MidiDeviceListConnection make (std::function<void()> callback);

    void reset();
    bool isConnected() const noexcept { return token != 0; }

private:
    explicit MidiDeviceListConnection (int t) : token (t) {}
    int token = 0;

    JUCE_DECLARE_NON_COPYABLE (MidiDeviceListConnection)
};

/** The names of all MIDI input devices, then all MIDI output devices, in JUCE's order. The
    lists are read once per process (libasound's complaints going to the log) and shared by every
    instance; the watch's poller keeps them current. Message thread. */
juce::StringArray currentMidiDeviceNames();

/** The shared lists themselves. Message thread. */
juce::Array<juce::MidiDeviceInfo> midiInputDevices();
juce::Array<juce::MidiDeviceInfo> midiOutputDevices();

/** Reads the lists from the system again (tests, and the poller). Message thread. */
void rereadMidiDeviceLists();
} // namespace ostrel::platform
