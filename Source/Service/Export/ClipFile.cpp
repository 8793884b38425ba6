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

using Record = ClipFileWriter::Record;

/** Ticks stay below 2^30 (maxTick), so tick, kind and serial share one comparable word. */
std::uint64_t recordOrder (int tick, int kind, std::uint32_t serial)
{
    return ((std::uint64_t) tick << 33) | ((std::uint64_t) kind << 32) | serial;
}

int recordTick (const Record& record)
{
    return (int) (record.order >> 33);
}

Record makeRecord (int tick, int kind, std::uint32_t serial, const juce::MidiMessage& message)
{
    Record record { recordOrder (tick, kind, serial), 0, {} };
    record.size = (std::uint8_t) juce::jlimit (0, 3, message.getRawDataSize());
    std::copy_n (message.getRawData(), record.size, record.bytes);
    return record;
}

bool recordBefore (const Record& a, const Record& b)
{
    return a.order < b.order;
}

/** Places the clip's messages from the cursors on until `into` holds `limit` records (a note's
    two messages always together; events looked at count whether they place one or not): the
    notes' note-on and note-off in clip order, then the events.
    Each record's order is (tick, note-offs before anything else at a tick, the clip's order: note
    i's messages numbered 2i and 2i + 1, the events on from twice the note count); the order is
    total, so sorting needs no stability. lastTick grows to the latest tick placed. */
void placeMessages (const MidiClip& clip, size_t& noteCursor, size_t& eventCursor, size_t limit, std::vector<Record>& into,
                    int& lastTick)
{
    while (noteCursor < clip.notes.size() && into.size() + 2 <= limit)
    {
        const auto i = noteCursor++;
        const auto& note = clip.notes[i];
        const int channel = juce::jlimit (1, 16, note.channel);
        const int key = juce::jlimit (0, 127, note.note);
        const int on = tickOf (note.start);
        const int off = std::max (tickOf (note.start + note.length), on + 1);
        into.push_back (makeRecord (on, 1, (std::uint32_t) (2 * i),
                                    juce::MidiMessage::noteOn (channel, key, (juce::uint8) juce::jlimit (1, 127, note.velocity))));
        into.push_back (makeRecord (off, 0, (std::uint32_t) (2 * i + 1),
                                    juce::MidiMessage::noteOff (channel, key, (juce::uint8) juce::jlimit (0, 127, note.releaseVelocity))));
        lastTick = std::max (lastTick, off);
    }
    if (noteCursor < clip.notes.size())
        return;
    const auto firstEventSerial = 2 * clip.notes.size();
    // Events of no known kind place nothing but count, so that a call stays bounded.
    for (size_t looked = into.size(); eventCursor < clip.events.size() && looked < limit; ++looked)
    {
        const auto i = eventCursor++;
        const auto& event = clip.events[i];
        const auto message = eventMessage (event);
        if (! message)
            continue;
        const int tick = tickOf (event.time);
        into.push_back (makeRecord (tick, 1, (std::uint32_t) (firstEventSerial + i), *message));
        lastTick = std::max (lastTick, tick);
    }
}

int endTickOf (const MidiClip& clip, int lastTick)
{
    return std::max (tickOf (clip.length), lastTick);
}
} // namespace clipFileDetail

/** A track's bytes as juce::MidiFile writes them: a variable-length tick delta before each
    message, and the status byte left out where it repeats that of the message before (not for
    meta events). The bytes gather here and go to the stream a unit at a time. */
class ClipFileWriter::TrackBytes
{
public:
    explicit TrackBytes (size_t expectedMessages) { bytes.reserve (expectedMessages * 4 + 64); }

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

    /** Hands the gathered bytes to the stream; false when it refused them. */
    bool drainTo (juce::OutputStream& out)
    {
        const bool ok = bytes.empty() || out.write (bytes.data(), bytes.size());
        total += bytes.size();
        bytes.clear();
        return ok;
    }

    /** Every byte of the track so far, drained or not. */
    std::uint64_t size() const noexcept { return total + bytes.size(); }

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
    std::uint64_t total = 0;
    size_t messages = 0;
    int lastTick = 0;
    std::uint8_t lastStatus = 0;
};

ClipFileWriter::ClipFileWriter (const juce::File& targetFile, const MidiClip& clipToWrite, double tempoToUse, int numeratorToUse,
                                int denominatorToUse, Sizes sizesToUse)
    : clip (clipToWrite), tempo (tempoToUse), numerator (numeratorToUse), denominator (denominatorToUse),
      sizes (checkedSizes (sizesToUse)), target (targetFile), toFile (true)
{
}

ClipFileWriter::ClipFileWriter (juce::OutputStream& stream, const MidiClip& clipToWrite, double tempoToUse, int numeratorToUse,
                                int denominatorToUse, Sizes sizesToUse)
    : clip (clipToWrite), tempo (tempoToUse), numerator (numeratorToUse), denominator (denominatorToUse),
      sizes (checkedSizes (sizesToUse)), out (&stream)
{
}

ClipFileWriter::Sizes ClipFileWriter::checkedSizes (Sizes asked) noexcept
{
    // A note's two messages are placed together.
    asked.messagesPerRun = std::max (2, asked.messagesPerRun);
    asked.messagesPerUnit = std::max (1, asked.messagesPerUnit);
    return asked;
}

ClipFileWriter::~ClipFileWriter()
{
    // The stream closes before the temporary file it writes is deleted.
    fileStream.reset();
    temporary.reset();
}

bool ClipFileWriter::writeSome()
{
    switch (stage)
    {
        case Stage::opening: open(); break;
        case Stage::placing: placeRun(); break;
        case Stage::merging: mergeSome(); break;
        case Stage::closing: close(); break;
        case Stage::finished: break;
    }
    return stage == Stage::finished;
}

void ClipFileWriter::fail (const juce::String& reason)
{
    outcome = juce::Result::fail (reason);
    stage = Stage::finished;
    runs = {};
    runCursors = {};
    mergeHeap = {};
    track.reset();
    out = nullptr;
    fileStream.reset();
    temporary.reset();
}

bool ClipFileWriter::drain()
{
    if (track->drainTo (*out))
        return true;
    fail ("Cannot write " + target.getFullPathName());
    return false;
}

void ClipFileWriter::open()
{
    using namespace clipFileDetail;
    if (toFile)
    {
        if (target.getFullPathName().isEmpty())
            return fail ("No file name.");
        const auto folder = target.getParentDirectory();
        if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
            return fail ("Cannot create " + folder.getFullPathName());
        // Written beside the target and moved over it only when complete, so that a failed write
        // never leaves a half-written clip where a host may pick it up.
        temporary = std::make_unique<juce::TemporaryFile> (target);
        fileStream = std::make_unique<juce::FileOutputStream> (temporary->getFile(), clipFileBufferBytes);
        if (! fileStream->openedOk())
            return fail ("Cannot write " + target.getFullPathName());
        out = fileStream.get();
    }

    // The header of a format-0 file of one track at 960 ticks a quarter, then the track's chunk,
    // whose length is written once the track is complete.
    const bool header = out->writeIntBigEndian ((int) juce::ByteOrder::bigEndianInt ("MThd")) && out->writeIntBigEndian (6)
                        && out->writeShortBigEndian (0) && out->writeShortBigEndian (1)
                        && out->writeShortBigEndian ((short) clipTicksPerQuarter)
                        && out->writeIntBigEndian ((int) juce::ByteOrder::bigEndianInt ("MTrk"));
    lengthPosition = out->getPosition();
    if (! header || ! out->writeIntBigEndian (0))
        return fail ("Cannot write " + target.getFullPathName());

    track = std::make_unique<TrackBytes> ((size_t) sizes.messagesPerUnit);
    for (const auto& meta : clipMetas (clip, tempo, numerator, denominator))
        track->add (0, meta);
    stage = Stage::placing;
}

void ClipFileWriter::placeRun()
{
    using namespace clipFileDetail;
    std::vector<Record> run;
    run.reserve ((size_t) sizes.messagesPerRun);
    int lastTick = 0;
    placeMessages (clip, noteCursor, eventCursor, (size_t) sizes.messagesPerRun, run, lastTick);
    endTick = std::max (endTick, lastTick);
    if (! run.empty())
    {
        std::sort (run.begin(), run.end(), recordBefore);
        runs.push_back (std::move (run));
    }
    if (noteCursor < clip.notes.size() || eventCursor < clip.events.size())
        return;

    endTick = endTickOf (clip, endTick);
    runCursors.assign (runs.size(), 0);
    mergeHeap.clear();
    for (size_t r = 0; r < runs.size(); ++r)
        mergeHeap.push_back (r);
    std::make_heap (mergeHeap.begin(), mergeHeap.end(), [this] (size_t a, size_t b) { return runs[a].front().order > runs[b].front().order; });
    stage = Stage::merging;
}

void ClipFileWriter::mergeSome()
{
    using namespace clipFileDetail;
    // The sorted runs merged by the smallest next message: a heap of runs ordered by their next
    // message. Orders are unique, so this gives exactly the order of one sort of the whole track.
    const auto later = [this] (size_t a, size_t b) { return runs[a][runCursors[a]].order > runs[b][runCursors[b]].order; };
    for (int emitted = 0; emitted < sizes.messagesPerUnit && ! mergeHeap.empty(); ++emitted)
    {
        std::pop_heap (mergeHeap.begin(), mergeHeap.end(), later);
        const auto r = mergeHeap.back();
        const auto& record = runs[r][runCursors[r]++];
        track->add (recordTick (record), record.bytes, record.size);
        if (runCursors[r] < runs[r].size())
            std::push_heap (mergeHeap.begin(), mergeHeap.end(), later);
        else
        {
            // A run is freed as soon as it is merged: no single call frees the whole track.
            mergeHeap.pop_back();
            runs[r] = {};
        }
    }
    if (! drain())
        return;
    if (mergeHeap.empty())
        stage = Stage::closing;
}

void ClipFileWriter::close()
{
    track->add (endTick, juce::MidiMessage::endOfTrack());
    if (! drain())
        return;
    const auto length = track->size();
    const auto end = out->getPosition();
    // Moving the position hands the buffered bytes to the file; juce::FileOutputStream::flush
    // also waits for the disk.
    if (length > 0xffffffffu || ! out->setPosition (lengthPosition) || ! out->writeIntBigEndian ((int) (std::uint32_t) length)
        || ! out->setPosition (end))
        return fail ("Cannot write " + target.getFullPathName());
    if (fileStream == nullptr || sizes.waitForDisk)
        out->flush();
    if (fileStream != nullptr)
    {
        if (fileStream->getStatus().failed())
            return fail ("Cannot write " + target.getFullPathName());
        fileStream.reset();
        out = nullptr;
        if (! temporary->overwriteTargetFileWithTemporary())
            return fail ("Cannot replace " + target.getFullPathName());
        temporary.reset();
    }
    runs = {};
    runCursors = {};
    mergeHeap = {};
    track.reset();
    out = nullptr;
    outcome = juce::Result::ok();
    stage = Stage::finished;
}

juce::MemoryBlock clipFileBytes (const MidiClip& clip, double tempo, int numerator, int denominator)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        ClipFileWriter writer (out, clip, tempo, numerator, denominator);
        while (! writer.writeSome())
        {
        }
        out.flush();
    }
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
    ClipFileWriter writer (target, clip, tempo, numerator, denominator);
    while (! writer.writeSome())
    {
    }
    return writer.result();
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
