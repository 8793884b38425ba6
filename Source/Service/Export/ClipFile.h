#pragma once

// Clip MIDI files: a rendered clip as a Standard MIDI File of format 0, one track at 960 ticks
// per quarter note, with its tempo, time signature and name, and the clip file's name.
//
// Threads: message thread (or any thread that owns the clip); no shared state.

#include "Service/Export/MidiClip.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Service::Export
{
inline constexpr int clipTicksPerQuarter = 960;
inline constexpr int clipFileBufferBytes = 32768;

/** The file's bytes. */
juce::MemoryBlock clipFileBytes (const MidiClip& clip, double tempo, int numerator, int denominator);

/** The file name of a clip: the preset name's last "/" part and the clip's name, made legal, with
    ".mid"; empty when nothing usable is left. */
juce::String clipFileName (const juce::String& presetName, const juce::String& clipName);

/** The clip's file inside the folder; nothing when the name is unusable or would lie outside it. */
std::optional<juce::File> clipFileIn (const juce::File& folder, const juce::String& presetName, const juce::String& clipName);

/** Writes the clip file at target, through a temporary file beside it so that a failed write
    leaves nothing half-written. On failure the reason: "No file name.", "Cannot create " +
    folder, "Cannot write " + target or "Cannot replace " + target. */
juce::Result writeClipFileTo (const juce::File& target, const MidiClip& clip, double tempo, int numerator, int denominator);

/** How much work one unit of a ClipFileWriter does, and whether its file waits for the disk. */
struct ClipFileWriterSizes
{
    /** Messages sorted together in one unit; the sorted runs are merged into the track. */
    int messagesPerRun = 8192;
    /** Messages merged and encoded in one unit. */
    int messagesPerUnit = 8192;
    /** The last unit waits until the file is on the disk (fsync) before moving it to its name:
        tens of milliseconds for a large clip, which files in a temporary folder can do without. */
    bool waitForDisk = true;
};

/** Writes one clip file in units of bounded work, so that the clips panel can spread the
    writing of a long clip over its timer ticks: each call of writeSome() places, sorts or encodes
    at most a fixed number of messages. The bytes are those clipFileBytes() gives. Writing to a
    file goes through a temporary file beside the target, moved over it by the last unit, so the
    target never holds half a clip; a writer destroyed before it finished deletes its temporary
    file. The clip must stay alive and unchanged while the writer works.

    Threads: one thread at a time (the message thread for the clips panel). */
class ClipFileWriter
{
public:
    using Sizes = ClipFileWriterSizes;

    /** Into a file, with the failure texts of writeClipFileTo. */
    ClipFileWriter (const juce::File& target, const MidiClip& clip, double tempo, int numerator, int denominator,
                    Sizes sizes = {});
    /** Into a stream that can go back to rewrite the track's length (a memory or file stream). */
    ClipFileWriter (juce::OutputStream& out, const MidiClip& clip, double tempo, int numerator, int denominator,
                    Sizes sizes = {});
    ~ClipFileWriter();

    /** One unit of work; true once the writer has finished, written or failed. */
    bool writeSome();
    bool finished() const noexcept { return stage == Stage::finished; }
    /** Ok once the whole file is written (at its target, for a file); else the reason. */
    const juce::Result& result() const noexcept { return outcome; }

    /** One message of the track: its place in the track's order and its bytes. */
    struct Record
    {
        std::uint64_t order; // tick, then note-offs first, then the clip's order
        std::uint8_t size;
        std::uint8_t bytes[3];
    };

private:
    enum class Stage
    {
        opening,
        placing,
        merging,
        closing,
        finished
    };

    static Sizes checkedSizes (Sizes asked) noexcept;
    void open();
    void placeRun();
    void mergeSome();
    void close();
    void fail (const juce::String& reason);
    bool drain();

    const MidiClip& clip;
    double tempo;
    int numerator, denominator;
    Sizes sizes;
    juce::File target;
    bool toFile = false;
    std::unique_ptr<juce::TemporaryFile> temporary;
    std::unique_ptr<juce::FileOutputStream> fileStream;
    juce::OutputStream* out = nullptr;
    Stage stage = Stage::opening;
    juce::Result outcome = juce::Result::fail ("Not written.");

    size_t noteCursor = 0, eventCursor = 0;
    int endTick = 0;
    std::int64_t lengthPosition = 0;
    std::vector<std::vector<Record>> runs;
    std::vector<size_t> runCursors, mergeHeap;

    class TrackBytes;
    std::unique_ptr<TrackBytes> track;
};

/** Writes the clip into its named file inside the folder (see clipFileIn); "No file name." when
    the name is unusable. */
juce::Result writeClipFile (const juce::File& folder, const juce::String& presetName, const MidiClip& clip, double tempo,
                            int numerator, int denominator, juce::File* written = nullptr);
} // namespace Service::Export
