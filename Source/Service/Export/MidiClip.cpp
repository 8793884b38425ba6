#include "Service/Export/MidiClip.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Service
{
namespace midiClipDetail
{
constexpr int maxByte = 127;
constexpr int maxBend = 16383;
constexpr double endSlack = 0.000000001;

int channelOf (const juce::MidiMessage& message)
{
    return juce::jlimit (1, 16, message.getChannel());
}

/** The controller, program, pressure or bend message as an event; false for anything else. */
bool eventOf (const juce::MidiMessage& message, double time, MidiClip::Event& event)
{
    if (message.isSysEx() || message.isMetaEvent() || message.getRawDataSize() < 2)
        return false;
    event.time = time;
    event.channel = channelOf (message);
    event.number = 0;
    if (message.isController())
    {
        event.kind = MidiClip::controller;
        event.number = juce::jlimit (0, maxByte, message.getControllerNumber());
        event.value = juce::jlimit (0, maxByte, message.getControllerValue());
        return true;
    }
    if (message.isProgramChange())
    {
        event.kind = MidiClip::programChange;
        event.value = juce::jlimit (0, maxByte, message.getProgramChangeNumber());
        return true;
    }
    if (message.isChannelPressure())
    {
        event.kind = MidiClip::channelPressure;
        event.value = juce::jlimit (0, maxByte, message.getChannelPressureValue());
        return true;
    }
    if (message.isPitchWheel())
    {
        event.kind = MidiClip::pitchBend;
        event.value = juce::jlimit (0, maxBend, message.getPitchWheelValue());
        return true;
    }
    return false;
}

/** A meta event's text as UTF-8; bytes that are not valid UTF-8 (older files often hold Latin-1)
    are read one character per byte, so a damaged name never yields a malformed string. */
juce::String textOf (const juce::uint8* data, int length)
{
    if (data == nullptr || length <= 0)
        return {};
    const auto* text = reinterpret_cast<const char*> (data);
    if (juce::CharPointer_UTF8::isValidString (text, length))
        return juce::String::fromUTF8 (text, length);
    juce::String latin;
    for (int i = 0; i < length && data[i] != 0; ++i)
        latin += juce::String::charToString ((juce::juce_wchar) data[i]);
    return latin;
}

bool isNoteEnd (const juce::MidiMessage& message)
{
    return message.isNoteOff (true);
}
} // namespace midiClipDetail

std::optional<MidiClip> MidiClip::fromTrack (const juce::MidiMessageSequence& track, int trackIndex, int ticksPerQuarter,
                                             double barQuarters)
{
    if (ticksPerQuarter <= 0)
        return std::nullopt;

    juce::MidiMessageSequence copy (track);
    copy.updateMatchedPairs();

    const double tpq = (double) ticksPerQuarter;
    const double oneTick = 1.0 / tpq;
    const int count = copy.getNumEvents();
    const double lastTime = count > 0 ? copy.getEventPointer (count - 1)->message.getTimeStamp() / tpq : 0.0;

    MidiClip clip;
    std::array<int, 16> noteOnsPerChannel {};
    double runningEnd = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const auto* holder = copy.getEventPointer (i);
        const auto& message = holder->message;
        const double time = message.getTimeStamp() / tpq;

        if (message.isNoteOn (false))
        {
            Note note;
            note.start = time;
            note.note = juce::jlimit (0, midiClipDetail::maxByte, message.getNoteNumber());
            note.velocity = juce::jlimit (1, midiClipDetail::maxByte, (int) message.getVelocity());
            note.channel = midiClipDetail::channelOf (message);

            double end = lastTime;
            if (holder->noteOffObject != nullptr)
            {
                const auto& off = holder->noteOffObject->message;
                end = off.getTimeStamp() / tpq;
                note.releaseVelocity = (off.isNoteOn (true) || off.isNoteOff (true))
                                         ? juce::jlimit (0, midiClipDetail::maxByte, (int) off.getVelocity())
                                         : 0;
            }
            note.length = std::max (end - time, oneTick);
            ++noteOnsPerChannel[(size_t) note.channel - 1];
            runningEnd = std::max (runningEnd, note.start + note.length);
            clip.notes.push_back (note);
            continue;
        }

        Event event;
        if (midiClipDetail::eventOf (message, time, event))
            clip.events.push_back (event);
    }

    if (clip.notes.empty())
        return std::nullopt;

    std::stable_sort (clip.notes.begin(), clip.notes.end(), [] (const Note& a, const Note& b)
                      { return a.start < b.start || (a.start == b.start && a.note < b.note); });

    int best = 0;
    for (int c = 1; c < 16; ++c)
        if (noteOnsPerChannel[(size_t) c] > noteOnsPerChannel[(size_t) best])
            best = c;
    clip.channel = best + 1;

    for (int i = count - 1; i >= 0; --i)
    {
        const auto& message = copy.getEventPointer (i)->message;
        if (message.isEndOfTrackMetaEvent())
        {
            runningEnd = std::max (runningEnd, message.getTimeStamp() / tpq);
            break;
        }
    }

    if (barQuarters > 0.0 && std::isfinite (barQuarters))
    {
        const double bars = std::ceil ((runningEnd - oneTick - midiClipDetail::endSlack) / barQuarters);
        clip.length = std::max (barQuarters * bars, barQuarters);
    }
    else
    {
        clip.length = runningEnd;
    }

    clip.id = "import:" + juce::String (trackIndex);
    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto& message = track.getEventPointer (i)->message;
        if (message.isTrackNameEvent())
        {
            clip.name = midiClipDetail::textOf (message.getMetaEventData(), message.getMetaEventLength());
            break;
        }
    }
    if (clip.name.isEmpty())
        clip.name = "Track " + juce::String (trackIndex + 1);

    clip.steps = 0;
    clip.quartersPerStep = 0.25;
    return clip;
}

void MidiClip::fromStepSequences (MidiClip& clip, const std::vector<const juce::MidiMessageSequence*>& sequences,
                                  const StepSequenceFormat& format)
{
    clip.notes.clear();
    clip.events.clear();
    clip.steps = (int) sequences.size();
    clip.quartersPerStep = format.quartersPerStep;
    clip.length = format.length > 0.0 ? format.length : clip.steps * format.quartersPerStep;

    if (sequences.empty() || ! (format.ticksPerStep > 0.0) || ! (format.quartersPerStep > 0.0))
        return;

    struct Timed
    {
        double time;
        const juce::MidiMessage* message;
    };
    size_t total = 0;
    for (const auto* sequence : sequences)
        if (sequence != nullptr)
            total += (size_t) sequence->getNumEvents();
    std::vector<Timed> all;
    all.reserve (total);
    for (const auto* sequence : sequences)
        if (sequence != nullptr)
            for (const auto* holder : *sequence)
                all.push_back ({ holder->message.getTimeStamp() * format.quartersPerStep / format.ticksPerStep, &holder->message });
    std::stable_sort (all.begin(), all.end(), [] (const Timed& a, const Timed& b) { return a.time < b.time; });

    const double length = clip.length;
    // Per channel and key: the index of its sounding note, and the time of a retrigger whose old
    // note-off is still to come.
    constexpr size_t keys = 16 * 128;
    constexpr size_t none = std::numeric_limits<size_t>::max();
    std::vector<size_t> open (keys, none);
    std::vector<double> retriggered (keys, std::numeric_limits<double>::quiet_NaN());
    clip.notes.reserve (total / 2);

    for (const auto& [time, message] : all)
    {
        const bool ends = midiClipDetail::isNoteEnd (*message);
        if (time >= length && ! ends)
            continue;

        const bool starts = message->isNoteOn (false);
        if (starts || ends)
        {
            const int note = message->getNoteNumber() + format.transpose;
            if (note < 0 || note > midiClipDetail::maxByte)
                continue;
            const int channel = midiClipDetail::channelOf (*message);
            const size_t key = (size_t) (channel - 1) * 128 + (size_t) note;

            if (starts)
            {
                if (open[key] != none)
                {
                    auto& previous = clip.notes[open[key]];
                    previous.length = std::max (0.0, time - previous.start);
                    previous.releaseVelocity = 0;
                    retriggered[key] = time;
                }
                Note started;
                started.start = time;
                started.note = note;
                started.velocity = juce::jlimit (1, midiClipDetail::maxByte, (int) message->getVelocity());
                started.channel = channel;
                open[key] = clip.notes.size();
                clip.notes.push_back (started);
                continue;
            }

            if (retriggered[key] == time)
            {
                retriggered[key] = std::numeric_limits<double>::quiet_NaN();
                continue;
            }
            if (open[key] != none)
            {
                auto& ended = clip.notes[open[key]];
                ended.length = std::max (0.0, time - ended.start);
                ended.releaseVelocity = message->isNoteOff (false)
                                          ? juce::jlimit (0, midiClipDetail::maxByte, (int) message->getVelocity())
                                          : 0;
                open[key] = none;
            }
            continue;
        }

        Event event;
        if (midiClipDetail::eventOf (*message, time, event))
            clip.events.push_back (event);
    }

    for (const auto index : open)
        if (index != none)
        {
            auto& note = clip.notes[index];
            note.length = std::max (0.0, length - note.start);
            note.releaseVelocity = 0;
        }

    clip.notes.erase (std::remove_if (clip.notes.begin(), clip.notes.end(),
                                      [length] (Note& note)
                                      {
                                          if (! (note.start < length))
                                              return true;
                                          note.length = std::min (note.length, length - note.start);
                                          return ! (note.length > 0.0);
                                      }),
                      clip.notes.end());
}
} // namespace Service
