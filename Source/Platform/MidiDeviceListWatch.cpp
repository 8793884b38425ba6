#include "Platform/MidiDeviceListWatch.h"

#include "Platform/AlsaErrors.h"
#include "Utility/MainThreadSlice.h"

#include <map>
#include <mutex>

namespace ostrel::platform
{
namespace
{
constexpr int pollIntervalMs = 1000;

struct SharedDeviceLists
{
    std::mutex lock;
    bool read = false;
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;

    static SharedDeviceLists& instance()
    {
        static SharedDeviceLists lists;
        return lists;
    }

    void rereadLocked()
    {
        routeAlsaErrorsToLog();
        inputs = juce::MidiInput::getAvailableDevices();
        outputs = juce::MidiOutput::getAvailableDevices();
        read = true;
    }

    void ensureRead()
    {
        if (! read)
            rereadLocked();
    }
};

class DeviceListPoller final : private juce::Timer
{
public:
    static DeviceListPoller& instance()
    {
        static DeviceListPoller poller;
        return poller;
    }

    int add (std::function<void()> callback)
    {
        if (callbacks.empty())
        {
            known = currentMidiDeviceNames();
            startTimer (pollIntervalMs);
        }

        const int token = nextToken++;
        callbacks.emplace (token, std::move (callback));
        return token;
    }

    void remove (int token)
    {
        callbacks.erase (token);
        if (callbacks.empty())
            stopTimer();
    }

private:
    void timerCallback() override
    {
        // Reading the lists asks the sound system: a host call whose share of the main thread is
        // spent leaves it to the next second.
        if (MainThreadSlice::spent())
            return;

        rereadMidiDeviceLists();
        auto names = currentMidiDeviceNames();
        if (names == known)
            return;

        known = std::move (names);

        // A callback may drop its own or another connection while the list is told.
        std::vector<int> tokens;
        for (const auto& [token, callback] : callbacks)
            tokens.push_back (token);

        for (auto token : tokens)
        {
            const auto found = callbacks.find (token);
            if (found != callbacks.end())
            {
                auto callback = found->second;
                callback();
            }
        }
    }

    std::map<int, std::function<void()>> callbacks;
    juce::StringArray known;
    int nextToken = 1;
};
} // namespace

juce::StringArray currentMidiDeviceNames()
{
    auto& lists = SharedDeviceLists::instance();
    const std::lock_guard<std::mutex> guard (lists.lock);
    lists.ensureRead();

    juce::StringArray names;
    for (const auto& device : lists.inputs)
        names.add (device.name);
    for (const auto& device : lists.outputs)
        names.add (device.name);
    return names;
}

juce::Array<juce::MidiDeviceInfo> midiInputDevices()
{
    auto& lists = SharedDeviceLists::instance();
    const std::lock_guard<std::mutex> guard (lists.lock);
    lists.ensureRead();
    return lists.inputs;
}

juce::Array<juce::MidiDeviceInfo> midiOutputDevices()
{
    auto& lists = SharedDeviceLists::instance();
    const std::lock_guard<std::mutex> guard (lists.lock);
    lists.ensureRead();
    return lists.outputs;
}

void rereadMidiDeviceLists()
{
    auto& lists = SharedDeviceLists::instance();
    const std::lock_guard<std::mutex> guard (lists.lock);
    lists.rereadLocked();
}

MidiDeviceListConnection& MidiDeviceListConnection::operator= (MidiDeviceListConnection&& other) noexcept
{
    if (this != &other)
    {
        reset();
        token = std::exchange (other.token, 0);
    }
    return *this;
}

MidiDeviceListConnection MidiDeviceListConnection::make (std::function<void()> callback)
{
    return MidiDeviceListConnection (DeviceListPoller::instance().add (std::move (callback)));
}

void MidiDeviceListConnection::reset()
{
    if (token != 0)
        DeviceListPoller::instance().remove (std::exchange (token, 0));
}
} // namespace ostrel::platform
