#include "Service/Export/ClipFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace Service::Export
{
namespace clipFileDetail
{
constexpr double defaultMicrosPerQuarter = 500000.0;
constexpr int maxNumerator = 255;
constexpr int maxDenominator = 128; // 2^7: the largest the byte of the meta event sensibly holds
constexpr int maxBend = 16383;
/** Far beyond any clip (about 16,384 bars) yet inside the range of an int tick. */
constexpr double maxTick = 1.0e9;

int tickOf (double quarters)
{
    if (! std::isfinite (quarters))
        return 0;
    return (int) std::llround (juce::jlimit (0.0, maxTick, quarters * clipTicksPerQuarter));
}

/** The track's meta events at its start: tempo, time signature and the clip's name. */
std::vector<juce::MidiMessage> clipMetas (const MidiClip& clip, double tempo, int numerator, int denominator)
{
    std::vector<juce::MidiMessage> metas;
    const double micros = (tempo > 0.0 && std::isfinite (tempo)) ? std::round (60000000.0 / tempo) : defaultMicrosPerQuarter;
    // Three bytes hold the microseconds; a tempo below 3.58 bpm cannot be written.
    metas.push_back (juce::MidiMessage::tempoMetaEvent ((int) juce::jlimit (1.0, (double) 0xffffff, micros)));
    metas.push_back (juce::MidiMessage::timeSignatureMetaEvent (juce::jlimit (1, maxNumerator, numerator),
                                                                juce::jlimit (1, maxDenominator, denominator)));
    if (clip.name.isNotEmpty())
        metas.push_back (juce::MidiMessage::textMetaEvent (3, clip.name));
    return metas;
}

/** The controller, program, pressure or bend message of an event; nothing for an unknown kind. */
std::optional<juce::MidiMessage> eventMessage (const MidiClip::Event& event)
{
    const int channel = juce::jlimit (1, 16, event.channel);
    switch (event.kind)
    {
        case MidiClip::controller:
            return juce::MidiMessage::controllerEvent (channel, juce::jlimit (0, 127, event.number), juce::jlimit (0, 127, event.value));
        case MidiClip::programChange: return juce::MidiMessage::programChange (channel, juce::jlimit (0, 127, event.value));
        case MidiClip::channelPressure:
            return juce::MidiMessage::channelPressureChange (channel, juce::jlimit (0, 127, event.value));
        case MidiClip::pitchBend: return juce::MidiMessage::pitchWheel (channel, juce::jlimit (0, maxBend, event.value));
        default: return std::nullopt;
    }
}

/** One channel message of the clip's track in a compact record: a clip of millions of notes
    written through juce::MidiMessageSequence and juce::MidiFile made two heap blocks per message
    (the sequence and the file's copy of it), which took seconds. */
struct PackedEvent
{
    int tick;
    int kind; // 0 note-off, 1 anything else
    int serial;
    std::uint8_t size;
    std::array<std::uint8_t, 3> bytes;
};

PackedEvent packed (int tick, int kind, int serial, const juce::MidiMessage& message)
{
    PackedEvent event { tick, kind, serial, 0, {} };
    event.size = (std::uint8_t) juce::jlimit (0, 3, message.getRawDataSize());
    std::copy_n (message.getRawData(), event.size, event.bytes.begin());
    return event;
}

/** The clip's notes and events in the track's order: by tick, note-offs before anything else
    at a tick, then in the clip's order (note-on and note-off of each note, then the events);
    endTick is where the track ends. */
std::vector<PackedEvent> placedEvents (const MidiClip& clip, int& endTick)
{
    std::vector<PackedEvent> placed;
    placed.reserve (clip.notes.size() * 2 + clip.events.size());
    int lastTick = 0;
    for (size_t i = 0; i < clip.notes.size(); ++i)
    {
        const auto& note = clip.notes[i];
        const int channel = juce::jlimit (1, 16, note.channel);
        const int key = juce::jlimit (0, 127, note.note);
        const int on = tickOf (note.start);
        const int off = std::max (tickOf (note.start + note.length), on + 1);
        placed.push_back (packed (on, 1, (int) (2 * i),
                                  juce::MidiMessage::noteOn (channel, key, (juce::uint8) juce::jlimit (1, 127, note.velocity))));
        placed.push_back (packed (off, 0, (int) (2 * i + 1),
                                  juce::MidiMessage::noteOff (channel, key, (juce::uint8) juce::jlimit (0, 127, note.releaseVelocity))));
        lastTick = std::max (lastTick, off);
    }
    int serial = (int) (2 * clip.notes.size());
    for (const auto& event : clip.events)
    {
        const auto message = eventMessage (event);
        if (! message)
            continue;
        const int tick = tickOf (event.time);
        placed.push_back (packed (tick, 1, serial++, *message));
        lastTick = std::max (lastTick, tick);
    }
    // Serials are unique, so the order is total: no stable sort needed.
    std::sort (placed.begin(), placed.end(), [] (const PackedEvent& a, const PackedEvent& b)
               {
                   if (a.tick != b.tick)
                       return a.tick < b.tick;
                   if (a.kind != b.kind)
                       return a.kind < b.kind;
                   return a.serial < b.serial;
               });
    endTick = std::max (tickOf (clip.length), lastTick);
    return placed;
}
} // namespace clipFileDetail

juce::MidiMessageSequence makeClipTrack (const MidiClip& clip, double tempo, int numerator, int denominator)
{
    using namespace clipFileDetail;
    juce::MidiMessageSequence track;
    for (const auto& meta : clipMetas (clip, tempo, numerator, denominator))
        track.addEvent (meta, 0.0);

    int endTick = 0;
    for (const auto& event : placedEvents (clip, endTick))
        track.addEvent (juce::MidiMessage (event.bytes.data(), event.size, (double) event.tick));
    track.addEvent (juce::MidiMessage::endOfTrack(), (double) endTick);
    return track;
}

namespace clipFileDetail
{
/** A track's bytes as juce::MidiFile writes them: a variable-length tick delta before each
    message, and the status byte left out where it repeats that of the message before (not for
    meta events). */
class TrackBytes
{
public:
    explicit TrackBytes (size_t expected) { bytes.reserve (expected * 4 + 64); }

    void add (int tick, const std::uint8_t* data, size_t size)
    {
        if (size == 0)
            return;
        writeLength ((std::uint32_t) std::max (0, tick - lastTick));
        lastTick = tick;
        const auto status = data[0];
        if (status == lastStatus && (status & 0xf0) != 0xf0 && size > 1 && messages > 0)
        {
            ++data;
            --size;
        }
        bytes.insert (bytes.end(), data, data + size);
        lastStatus = status;
        ++messages;
    }

    void add (int tick, const juce::MidiMessage& message)
    {
        add (tick, message.getRawData(), (size_t) message.getRawDataSize());
    }

    const std::vector<std::uint8_t>& data() const noexcept { return bytes; }

private:
    void writeLength (std::uint32_t value)
    {
        std::array<std::uint8_t, 5> groups {};
        size_t count = 0;
        do
        {
            groups[count++] = (std::uint8_t) (value & 0x7f);
            value >>= 7;
        } while (value != 0 && count < groups.size());
        while (count > 1)
            bytes.push_back ((std::uint8_t) (groups[--count] | 0x80));
        bytes.push_back (groups[0]);
    }

    std::vector<std::uint8_t> bytes;
    size_t messages = 0;
    int lastTick = 0;
    std::uint8_t lastStatus = 0;
};

/** The bytes of the clip's one track, in the order makeClipTrack gives its messages. */
std::vector<std::uint8_t> clipTrackBytes (const MidiClip& clip, double tempo, int numerator, int denominator)
{
    int endTick = 0;
    const auto placed = placedEvents (clip, endTick);
    TrackBytes track (placed.size());
    for (const auto& meta : clipMetas (clip, tempo, numerator, denominator))
        track.add (0, meta);
    for (const auto& event : placed)
        track.add (event.tick, event.bytes.data(), event.size);
    track.add (endTick, juce::MidiMessage::endOfTrack());
    return track.data();
}

/** The whole file: the header of a format-0 file of one track at 960 ticks a quarter, then the
    track's chunk. */
bool writeClipFileBytes (juce::OutputStream& out, const MidiClip& clip, double tempo, int numerator, int denominator)
{
    const auto track = clipTrackBytes (clip, tempo, numerator, denominator);
    return out.writeIntBigEndian ((int) juce::ByteOrder::bigEndianInt ("MThd")) && out.writeIntBigEndian (6)
           && out.writeShortBigEndian (0) && out.writeShortBigEndian (1)
           && out.writeShortBigEndian ((short) clipTicksPerQuarter)
           && out.writeIntBigEndian ((int) juce::ByteOrder::bigEndianInt ("MTrk"))
           && out.writeIntBigEndian ((int) track.size()) && out.write (track.data(), track.size());
}
} // namespace clipFileDetail

juce::MemoryBlock clipFileBytes (const MidiClip& clip, double tempo, int numerator, int denominator)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    clipFileDetail::writeClipFileBytes (out, clip, tempo, numerator, denominator);
    out.flush();
    return block;
}

juce::String clipFileName (const juce::String& presetName, const juce::String& clipName)
{
    const auto stem = presetName.fromLastOccurrenceOf ("/", false, false).trim();
    const auto joined = (stem.isNotEmpty() ? stem + " - " + clipName : clipName).trim();
    const auto legal = juce::File::createLegalFileName (joined);
    // A name of dots alone would name the folder or its parent.
    if (legal.isEmpty() || legal.containsOnly (".") || legal.containsChar ('/') || legal.contains (".."))
        return {};
    return legal + ".mid";
}

std::optional<juce::File> clipFileIn (const juce::File& folder, const juce::String& presetName, const juce::String& clipName)
{
    const auto name = clipFileName (presetName, clipName);
    if (name.isEmpty())
        return std::nullopt;
    const auto file = folder.getChildFile (name);
    if (! file.isAChildOf (folder) || file.getParentDirectory() != folder)
        return std::nullopt;
    return file;
}

juce::Result writeClipFileTo (const juce::File& target, const MidiClip& clip, double tempo, int numerator, int denominator)
{
    if (target.getFullPathName().isEmpty())
        return juce::Result::fail ("No file name.");
    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return juce::Result::fail ("Cannot create " + folder.getFullPathName());

    // Written beside the target and moved over it only when complete, so that a failed write
    // never leaves a half-written clip where a host may pick it up.
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile(), clipFileBufferBytes);
        if (! out.openedOk())
            return juce::Result::fail ("Cannot write " + target.getFullPathName());
        const bool written = clipFileDetail::writeClipFileBytes (out, clip, tempo, numerator, denominator);
        out.flush();
        if (! written || out.getStatus().failed())
            return juce::Result::fail ("Cannot write " + target.getFullPathName());
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace " + target.getFullPathName());
    return juce::Result::ok();
}

juce::Result writeClipFile (const juce::File& folder, const juce::String& presetName, const MidiClip& clip, double tempo,
                            int numerator, int denominator, juce::File* written)
{
    const auto file = clipFileIn (folder, presetName, clip.name);
    if (! file)
        return juce::Result::fail ("No file name.");
    const auto result = writeClipFileTo (*file, clip, tempo, numerator, denominator);
    if (result.wasOk() && written != nullptr)
        *written = *file;
    return result;
}
} // namespace Service::Export
