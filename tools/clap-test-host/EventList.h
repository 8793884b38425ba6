#pragma once

// Event lists and event builders for driving a CLAP plug-in, and the one check that every
// process call's result goes through.

#include "Clap/ClapAbi.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ostrel::testhost
{
/** A CLAP event list that owns copies of its events (and of sysex payloads). Its storage is
    sized once, at construction, so pushing never allocates: the plug-in pushes into it from
    process() while the allocation check is armed.
    Threads: used by one thread at a time (the test builds it, the plug-in reads or fills it
    during one call). */
class EventList
{
public:
    static constexpr std::size_t defaultByteCapacity = 4u << 20;
    static constexpr std::size_t defaultEventCapacity = 1u << 16;
    /** Larger than any event the ABI defines; a pushed header claiming more is malformed. */
    static constexpr std::uint32_t maxEventSize = 4096;

    explicit EventList (std::size_t byteCapacity = defaultByteCapacity,
                        std::size_t eventCapacity = defaultEventCapacity);

    EventList (const EventList&) = delete;
    EventList& operator= (const EventList&) = delete;

    void clear() noexcept;

    /** Copies header.size bytes from the event's start, and a sysex event's payload. Returns
        false when the list is full or the header is malformed (then counted, see below). */
    bool push (const clap::EventHeader& event) noexcept;

    template <typename Event>
    bool push (const Event& event) noexcept
    {
        return push (event.header);
    }

    /** Orders the events by time, keeping the order of equal times (CLAP input lists must be
        sorted). Main thread only: it may allocate. */
    void sortByTime();

    std::uint32_t size() const noexcept { return static_cast<std::uint32_t> (offsets.size()); }
    const clap::EventHeader* get (std::uint32_t index) const noexcept;

    /** The event at index when it is a core event of the given type and size, else nullptr. */
    template <typename Event>
    const Event* getAs (std::uint32_t index, clap::EventType type) const noexcept
    {
        auto* header = get (index);
        if (header == nullptr || header->spaceId != clap::coreEventSpaceId || header->type != type
            || header->size < sizeof (Event))
            return nullptr;
        return reinterpret_cast<const Event*> (header);
    }

    std::uint32_t countOfType (clap::EventType type) const noexcept;

    /** Pushes refused because the list was full, and pushes of headers with an impossible size. */
    std::uint32_t overflowCount() const noexcept { return overflows; }
    std::uint32_t malformedCount() const noexcept { return malformed; }

    const clap::InputEvents* asInput() const noexcept { return &inputInterface; }
    const clap::OutputEvents* asOutput() const noexcept { return &outputInterface; }

private:
    static std::uint32_t sizeCallback (const clap::InputEvents* list);
    static const clap::EventHeader* getCallback (const clap::InputEvents* list, std::uint32_t index);
    static bool tryPushCallback (const clap::OutputEvents* list, const clap::EventHeader* event);

    std::unique_ptr<std::uint64_t[]> storage; // 8-byte units keep every event aligned
    std::size_t capacityBytes;
    std::size_t usedBytes = 0;
    std::vector<std::uint32_t> offsets; // reserved once; never grows past its capacity
    std::uint32_t overflows = 0;
    std::uint32_t malformed = 0;
    clap::InputEvents inputInterface;
    clap::OutputEvents outputInterface;
};

//==============================================================================
// Builders: each fills the header (size, time, core space, type) of one event.

clap::EventNote noteEvent (clap::EventType type, std::uint32_t time, std::int16_t key,
                           std::int16_t channel = 0, double velocity = 1.0, std::int32_t noteId = -1,
                           std::int16_t portIndex = 0);

clap::EventMidi midiEvent (std::uint32_t time, std::uint8_t status, std::uint8_t data1 = 0,
                           std::uint8_t data2 = 0, std::uint16_t portIndex = 0);

/** Points at bytes; pushing the event copies them. */
clap::EventMidiSysex sysexEvent (std::uint32_t time, std::span<const std::uint8_t> bytes,
                                 std::uint16_t portIndex = 0);

clap::EventParamValue paramValueEvent (std::uint32_t time, clap::Id paramId, double value,
                                       void* cookie = nullptr,
                                       std::uint16_t spaceId = clap::coreEventSpaceId);

//==============================================================================

/** Number of data bytes that follow a MIDI status byte in a short message, or -1 when the
    byte cannot start one (a data byte, sysex start/end, or an undefined system byte). */
int midiDataLength (std::uint8_t status) noexcept;

/** The shared check of one process call: the status is a valid, non-error status, and the
    plug-in's output events are well formed: sizes matching their type, core-space events only
    of the kinds the plug-in sends (MIDI, parameter values and gestures; never transport),
    in time order, each time < framesCount, MIDI bytes in range, ports in range, and nothing
    refused by the list. Returns an empty string when all is well, else the first problem. */
std::string checkProcessResult (std::int32_t status, const EventList& output, std::uint32_t framesCount,
                                std::uint32_t noteOutputPorts = 1);
} // namespace ostrel::testhost
