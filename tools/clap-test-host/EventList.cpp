#include "EventList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ostrel::testhost
{
namespace
{
constexpr std::size_t alignUp (std::size_t bytes) noexcept
{
    return (bytes + 7u) & ~std::size_t { 7u };
}

/** The size of each kind of core event this plug-in may send, or 0 for any other kind: its
    notes go out as MIDI, and it never sends transport, modulation, sysex or expressions. */
std::uint32_t sentEventSize (std::uint16_t type) noexcept
{
    switch (type)
    {
        case clap::eventMidi:
            return sizeof (clap::EventMidi);
        case clap::eventParamValue:
            return sizeof (clap::EventParamValue);
        case clap::eventParamGestureBegin:
        case clap::eventParamGestureEnd:
            return sizeof (clap::EventParamGesture);
        default:
            return 0;
    }
}

std::string describe (std::uint32_t index, const clap::EventHeader& event, const std::string& problem)
{
    return "output event " + std::to_string (index) + " (space " + std::to_string (event.spaceId) + ", type "
           + std::to_string (event.type) + ", time " + std::to_string (event.time) + "): " + problem;
}
} // namespace

EventList::EventList (std::size_t byteCapacity, std::size_t eventCapacity)
    : storage (new std::uint64_t[alignUp (byteCapacity) / 8]),
      capacityBytes (alignUp (byteCapacity))
{
    offsets.reserve (eventCapacity);
    inputInterface = { this, &EventList::sizeCallback, &EventList::getCallback };
    outputInterface = { this, &EventList::tryPushCallback };
}

void EventList::clear() noexcept
{
    usedBytes = 0;
    offsets.clear();
    overflows = 0;
    malformed = 0;
}

bool EventList::push (const clap::EventHeader& event) noexcept
{
    if (event.size < sizeof (clap::EventHeader) || event.size > maxEventSize)
    {
        ++malformed;
        return false;
    }

    const auto* sysex = event.spaceId == clap::coreEventSpaceId && event.type == clap::eventMidiSysex
                                && event.size >= sizeof (clap::EventMidiSysex)
                            ? reinterpret_cast<const clap::EventMidiSysex*> (&event)
                            : nullptr;
    const std::size_t payload = sysex != nullptr && sysex->buffer != nullptr ? sysex->size : 0;
    const std::size_t needed = alignUp (event.size) + alignUp (payload);

    if (offsets.size() == offsets.capacity() || needed > capacityBytes - usedBytes)
    {
        ++overflows;
        return false;
    }

    auto* base = reinterpret_cast<std::byte*> (storage.get());
    auto* copy = base + usedBytes;
    std::memcpy (copy, &event, event.size);
    if (payload > 0)
    {
        auto* payloadCopy = copy + alignUp (event.size);
        std::memcpy (payloadCopy, sysex->buffer, payload);
        reinterpret_cast<clap::EventMidiSysex*> (copy)->buffer = reinterpret_cast<const std::uint8_t*> (payloadCopy);
    }

    offsets.push_back (static_cast<std::uint32_t> (usedBytes));
    usedBytes += needed;
    return true;
}

void EventList::sortByTime()
{
    std::stable_sort (offsets.begin(), offsets.end(), [this] (std::uint32_t a, std::uint32_t b)
                      {
                          auto* base = reinterpret_cast<const std::byte*> (storage.get());
                          return reinterpret_cast<const clap::EventHeader*> (base + a)->time
                                 < reinterpret_cast<const clap::EventHeader*> (base + b)->time;
                      });
}

const clap::EventHeader* EventList::get (std::uint32_t index) const noexcept
{
    if (index >= offsets.size())
        return nullptr;
    return reinterpret_cast<const clap::EventHeader*> (reinterpret_cast<const std::byte*> (storage.get())
                                                       + offsets[index]);
}

std::uint32_t EventList::countOfType (clap::EventType type) const noexcept
{
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < size(); ++i)
        if (get (i)->spaceId == clap::coreEventSpaceId && get (i)->type == type)
            ++count;
    return count;
}

std::uint32_t EventList::sizeCallback (const clap::InputEvents* list)
{
    return static_cast<const EventList*> (list->ctx)->size();
}

const clap::EventHeader* EventList::getCallback (const clap::InputEvents* list, std::uint32_t index)
{
    return static_cast<const EventList*> (list->ctx)->get (index);
}

bool EventList::tryPushCallback (const clap::OutputEvents* list, const clap::EventHeader* event)
{
    if (event == nullptr)
    {
        ++static_cast<EventList*> (list->ctx)->malformed;
        return false;
    }
    return static_cast<EventList*> (list->ctx)->push (*event);
}

//==============================================================================

clap::EventNote noteEvent (clap::EventType type, std::uint32_t time, std::int16_t key, std::int16_t channel,
                           double velocity, std::int32_t noteId, std::int16_t portIndex)
{
    return { { sizeof (clap::EventNote), time, clap::coreEventSpaceId, type, 0 }, noteId, portIndex, channel, key,
             velocity };
}

clap::EventMidi midiEvent (std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                           std::uint16_t portIndex)
{
    return { { sizeof (clap::EventMidi), time, clap::coreEventSpaceId, clap::eventMidi, 0 },
             portIndex,
             { status, data1, data2 } };
}

clap::EventMidiSysex sysexEvent (std::uint32_t time, std::span<const std::uint8_t> bytes, std::uint16_t portIndex)
{
    return { { sizeof (clap::EventMidiSysex), time, clap::coreEventSpaceId, clap::eventMidiSysex, 0 },
             portIndex,
             bytes.data(),
             static_cast<std::uint32_t> (bytes.size()) };
}

clap::EventParamValue paramValueEvent (std::uint32_t time, clap::Id paramId, double value, void* cookie,
                                       std::uint16_t spaceId)
{
    return { { sizeof (clap::EventParamValue), time, spaceId, clap::eventParamValue, 0 },
             paramId, cookie, -1, -1, -1, -1, value };
}

//==============================================================================

int midiDataLength (std::uint8_t status) noexcept
{
    if (status < 0x80)
        return -1;
    if (status < 0xF0)
    {
        const auto kind = status & 0xF0;
        return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
    }
    switch (status)
    {
        case 0xF1: // time code quarter frame
        case 0xF3: // song select
            return 1;
        case 0xF2: // song position
            return 2;
        case 0xF6: // tune request
        case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE: case 0xFF:
            return 0;
        default:
            return -1; // F0 and F7 belong in sysex events; F4, F5, F9 and FD are undefined
    }
}

std::string checkProcessResult (std::int32_t status, const EventList& output, std::uint32_t framesCount,
                                std::uint32_t noteOutputPorts)
{
    if (status <= clap::processError || status > clap::processSleep)
        return "process returned status " + std::to_string (status);
    if (output.malformedCount() > 0)
        return std::to_string (output.malformedCount()) + " output event(s) pushed with a null pointer or a size outside "
               + std::to_string (sizeof (clap::EventHeader)) + ".." + std::to_string (EventList::maxEventSize);
    if (output.overflowCount() > 0)
        return "the plug-in pushed more output events than the host's list holds ("
               + std::to_string (output.size()) + " kept, " + std::to_string (output.overflowCount()) + " refused)";

    std::uint32_t previousTime = 0;
    for (std::uint32_t i = 0; i < output.size(); ++i)
    {
        const auto& event = *output.get (i);
        if (event.time < previousTime)
            return describe (i, event, "earlier than the event before it (" + std::to_string (previousTime) + ")");
        previousTime = event.time;
        if (event.time >= framesCount)
            return describe (i, event, "time is not below frames_count " + std::to_string (framesCount));
        if (event.spaceId != clap::coreEventSpaceId)
            continue; // other spaces are for extensions the host does not know; their size was checked on push

        const auto expectedSize = sentEventSize (event.type);
        if (expectedSize == 0)
            return describe (i, event, "not an event this plug-in sends (MIDI, parameter value or gesture)");
        if (event.size != expectedSize)
            return describe (i, event, "size " + std::to_string (event.size) + ", expected " + std::to_string (expectedSize));

        if (event.type == clap::eventMidi)
        {
            const auto& midi = reinterpret_cast<const clap::EventMidi&> (event);
            if (midi.portIndex >= noteOutputPorts)
                return describe (i, event, "port index " + std::to_string (midi.portIndex) + " has no output note port");
            const int dataLength = midiDataLength (midi.data[0]);
            if (dataLength < 0)
                return describe (i, event, "status byte " + std::to_string (midi.data[0]) + " cannot start a short MIDI message");
            for (int b = 1; b <= dataLength; ++b)
                if (midi.data[b] >= 0x80)
                    return describe (i, event, "data byte " + std::to_string (b) + " is " + std::to_string (midi.data[b]));
        }
        else if (event.type == clap::eventParamValue)
        {
            const auto& param = reinterpret_cast<const clap::EventParamValue&> (event);
            if (! std::isfinite (param.value))
                return describe (i, event, "parameter " + std::to_string (param.paramId) + " value is not finite");
        }
    }
    return {};
}
} // namespace ostrel::testhost
