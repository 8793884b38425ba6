#include "Service/Hardware/PatternExporter.h"

#include "Utility/Log.h"

namespace Service::Hardware
{
PatternExporter::DeviceLink::DeviceLink (Output outputToUse)
    : output (std::move (outputToUse)), sender ([this] (const juce::MidiMessage& message) { output (message); })
{
}

PatternExporter::DeviceLink::DeviceLink (std::unique_ptr<juce::MidiOutput> deviceToUse)
    : device (std::move (deviceToUse)),
      output ([out = device.get()] (const juce::MidiMessage& message)
              {
                  if (out != nullptr)
                      out->sendMessageNow (message);
              }),
      sender ([this] (const juce::MidiMessage& message) { output (message); })
{
}

PatternExporter::DeviceLink::~DeviceLink() = default;

void PatternExporter::DeviceLink::send (const juce::MidiMessage& message, double timeMs)
{
    sender.schedule (message, timeMs);
}

//==============================================================================
PatternExporter::PatternExporter()
{
    replyBytes.reserve ((size_t) maximumReplyBytes);
}

PatternExporter::~PatternExporter()
{
    if (input != nullptr)
    {
        input->stop();
        input.reset();
    }

    link.reset();
}

bool PatternExporter::openInput (const juce::String& deviceIdentifier)
{
    if (input != nullptr)
    {
        input->stop();
        input.reset();
    }

    input = juce::MidiInput::openDevice (deviceIdentifier, this);

    if (input == nullptr)
    {
        Utility::log ("PatternExporter: could not open the MIDI input '%s'", deviceIdentifier.toRawUTF8());
        return false;
    }

    input->start();
    return true;
}

void PatternExporter::setDeviceLink (std::unique_ptr<DeviceLink> newLink)
{
    link = std::move (newLink);
}

void PatternExporter::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();

    if (size < minimumReplyBytes || size > maximumReplyBytes || data[0] != 0xf0)
        return;

    {
        const juce::ScopedLock guard (replyLock);
        replyBytes.assign (data, data + size);
    }

    {
        const std::lock_guard<std::mutex> guard (signalLock);
        replyArrived.store (true);
    }
    signal.notify_all();
}

std::vector<std::uint8_t> PatternExporter::latestReply() const
{
    const juce::ScopedLock guard (replyLock);
    return replyBytes;
}

bool PatternExporter::waitForReply (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (signalLock);
    if (! signal.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return replyArrived.load(); }))
        return false;

    replyArrived.store (false);
    return true;
}
} // namespace Service::Hardware
