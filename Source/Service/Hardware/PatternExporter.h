#pragma once

// Building blocks of a pattern export to external hardware over MIDI: the exporter listens on a
// MIDI input for the device's System Exclusive replies and keeps the latest one for a waiting
// caller; its device link sends MIDI messages to a device output at given times.
//
// Threads: handleIncomingMidiMessage runs on the MIDI input thread; a waiter on any other thread
// meets it only through the reply lock and the signal (its lock and condition variable). The
// device link's sender delivers on a thread of its own.

#include "Utility/ScheduledEventThread.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Service::Hardware
{
class PatternExporter : public juce::MidiInputCallback
{
public:
    /** A reply needs at least the SysEx start, a maker id, some content and the end. */
    static constexpr int minimumReplyBytes = 6;
    /** Room for the reply is made once, so that the MIDI input thread never allocates; a longer
        message is ignored. */
    static constexpr int maximumReplyBytes = 256 * 1024;

    /** Sends MIDI messages to a device output at given times on the millisecond counter. */
    class DeviceLink
    {
    public:
        using Output = std::function<void (const juce::MidiMessage&)>;

        /** Delivers to the given output (a device's, or any stand-in). */
        explicit DeviceLink (Output output);
        /** Delivers to an opened device output, which the link keeps. */
        explicit DeviceLink (std::unique_ptr<juce::MidiOutput> device);
        ~DeviceLink();

        /** Queues the message for the time; a time already past by more than 200 ms drops it. */
        void send (const juce::MidiMessage& message, double timeMs);
        int queuedMessages() const { return sender.size(); }

    private:
        std::unique_ptr<juce::MidiOutput> device;
        Output output;
        // Last, so that it is destroyed first: it stops delivering before the output goes.
        Utility::ScheduledEventThread<juce::MidiMessage> sender;

        JUCE_DECLARE_NON_COPYABLE (DeviceLink)
    };

    PatternExporter();
    ~PatternExporter() override;

    /** Opens the MIDI input with that identifier and listens on it; false when it cannot be
        opened (any input held before is closed either way). */
    bool openInput (const juce::String& deviceIdentifier);
    void setDeviceLink (std::unique_ptr<DeviceLink> link);
    DeviceLink* deviceLink() const noexcept { return link.get(); }

    /** Keeps a SysEx message of six bytes up to the maximum as the latest reply and wakes the
        waiters; anything else is ignored. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** The latest reply, with its 0xF0 and 0xF7 bytes; empty before the first. */
    std::vector<std::uint8_t> latestReply() const;

    /** Waits up to the timeout for a reply that arrived since the last successful wait (or
        construction); true when there is one. */
    bool waitForReply (int timeoutMs);

private:
    std::unique_ptr<juce::MidiInput> input;
    std::unique_ptr<DeviceLink> link;

    juce::CriticalSection replyLock;
    std::vector<std::uint8_t> replyBytes;

    std::mutex signalLock;
    std::condition_variable signal;
    std::atomic<bool> replyArrived { false };

    JUCE_DECLARE_NON_COPYABLE (PatternExporter)
};
} // namespace Service::Hardware
