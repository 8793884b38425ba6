#include "Service/Export/ClipFile.h"

#include <algorithm>
#include <cmath>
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

struct Placed
{
    int tick;
    int kind; // 0 note-off, 1 anything else
    int serial;
    juce::MidiMessage message;
};
} // namespace clipFileDetail

juce::MidiMessageSequence makeClipTrack (const MidiClip& clip, double tempo, int numerator, int denominator)
{
    using namespace clipFileDetail;
    juce::MidiMessageSequence track;

    const double micros = (tempo > 0.0 && std::isfinite (tempo)) ? std::round (60000000.0 / tempo) : defaultMicrosPerQuarter;
    // Three bytes hold the microseconds; a tempo below 3.58 bpm cannot be written.
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) juce::jlimit (1.0, (double) 0xffffff, micros)), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (juce::jlimit (1, maxNumerator, numerator),
                                                               juce::jlimit (1, maxDenominator, denominator)),
                    0.0);
    if (clip.name.isNotEmpty())
        track.addEvent (juce::MidiMessage::textMetaEvent (3, clip.name), 0.0);

    std::vector<Placed> placed;
    placed.reserve (clip.notes.size() * 2 + clip.events.size());
    int lastTick = 0;
    for (size_t i = 0; i < clip.notes.size(); ++i)
    {
        const auto& note = clip.notes[i];
        const int channel = juce::jlimit (1, 16, note.channel);
        const int key = juce::jlimit (0, 127, note.note);
        const int on = tickOf (note.start);
        const int off = std::max (tickOf (note.start + note.length), on + 1);
        placed.push_back ({ on, 1, (int) (2 * i),
                            juce::MidiMessage::noteOn (channel, key, (juce::uint8) juce::jlimit (1, 127, note.velocity)) });
        placed.push_back ({ off, 0, (int) (2 * i + 1),
                            juce::MidiMessage::noteOff (channel, key, (juce::uint8) juce::jlimit (0, 127, note.releaseVelocity)) });
        lastTick = std::max (lastTick, off);
    }
    int serial = (int) (2 * clip.notes.size());
    for (const auto& event : clip.events)
    {
        const int channel = juce::jlimit (1, 16, event.channel);
        const int tick = tickOf (event.time);
        juce::MidiMessage message;
        switch (event.kind)
        {
            case MidiClip::controller:
                message = juce::MidiMessage::controllerEvent (channel, juce::jlimit (0, 127, event.number), juce::jlimit (0, 127, event.value));
                break;
            case MidiClip::programChange:
                message = juce::MidiMessage::programChange (channel, juce::jlimit (0, 127, event.value));
                break;
            case MidiClip::channelPressure:
                message = juce::MidiMessage::channelPressureChange (channel, juce::jlimit (0, 127, event.value));
                break;
            case MidiClip::pitchBend:
                message = juce::MidiMessage::pitchWheel (channel, juce::jlimit (0, maxBend, event.value));
                break;
            default:
                continue;
        }
        placed.push_back ({ tick, 1, serial++, message });
        lastTick = std::max (lastTick, tick);
    }

    std::stable_sort (placed.begin(), placed.end(), [] (const Placed& a, const Placed& b)
                      {
                          if (a.tick != b.tick)
                              return a.tick < b.tick;
                          if (a.kind != b.kind)
                              return a.kind < b.kind;
                          return a.serial < b.serial;
                      });
    for (const auto& p : placed)
        track.addEvent (p.message, (double) p.tick);

    track.addEvent (juce::MidiMessage::endOfTrack(), (double) std::max (tickOf (clip.length), lastTick));
    return track;
}

juce::MemoryBlock clipFileBytes (const MidiClip& clip, double tempo, int numerator, int denominator)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (clipTicksPerQuarter);
    file.addTrack (makeClipTrack (clip, tempo, numerator, denominator));
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    file.writeTo (out, 0);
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

    juce::MidiFile file;
    file.setTicksPerQuarterNote (clipTicksPerQuarter);
    file.addTrack (makeClipTrack (clip, tempo, numerator, denominator));

    // Written beside the target and moved over it only when complete, so that a failed write
    // never leaves a half-written clip where a host may pick it up.
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile(), clipFileBufferBytes);
        if (! out.openedOk())
            return juce::Result::fail ("Cannot write " + target.getFullPathName());
        const bool written = file.writeTo (out, 0);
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
