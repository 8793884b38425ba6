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

namespace midiClipDetail
{
/** Turns a clip's messages, taken in time order, into notes and events. Per channel and key it
    keeps the index of the sounding note and the time of a retrigger whose old note-off is still
    to come. */
struct NotePairing
{
    static constexpr size_t keys = 16 * 128;
    static constexpr size_t none = std::numeric_limits<size_t>::max();

    double length = 0.0;
    int transpose = 0;
    std::vector<size_t> open = std::vector<size_t> (keys, none);
    std::vector<double> retriggered = std::vector<double> (keys, std::numeric_limits<double>::quiet_NaN());

    void take (MidiClip& clip, double time, const juce::MidiMessage& message)
    {
        const bool ends = isNoteEnd (message);
        if (time >= length && ! ends)
            return;

        const bool starts = message.isNoteOn (false);
        if (starts || ends)
        {
            const int note = message.getNoteNumber() + transpose;
            if (note < 0 || note > maxByte)
                return;
            const int channel = channelOf (message);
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
                MidiClip::Note started;
                started.start = time;
                started.note = note;
                started.velocity = juce::jlimit (1, maxByte, (int) message.getVelocity());
                started.channel = channel;
                open[key] = clip.notes.size();
                clip.notes.push_back (started);
                return;
            }

            if (retriggered[key] == time)
            {
                retriggered[key] = std::numeric_limits<double>::quiet_NaN();
                return;
            }
            if (open[key] != none)
            {
                auto& ended = clip.notes[open[key]];
                ended.length = std::max (0.0, time - ended.start);
                ended.releaseVelocity = message.isNoteOff (false) ? juce::jlimit (0, maxByte, (int) message.getVelocity()) : 0;
                open[key] = none;
            }
            return;
        }

        MidiClip::Event event;
        if (eventOf (message, time, event))
            clip.events.push_back (event);
    }

    /** Notes still sounding run to the clip's end. */
    void closeOpenNotes (MidiClip& clip)
    {
        for (const auto index : open)
            if (index != none)
            {
                auto& note = clip.notes[index];
                note.length = std::max (0.0, length - note.start);
                note.releaseVelocity = 0;
            }
    }

    /** Cuts a note at the clip's start and end; false when nothing of it is left inside the clip.
        A note moved before the start (the first step's early micro timing) sounds from the start,
        as playback from a start plays it. */
    bool keep (MidiClip::Note& note) const
    {
        if (! (note.start < length))
            return false;
        if (note.start < 0.0)
        {
            note.length += note.start;
            note.start = 0.0;
        }
        note.length = std::min (note.length, length - note.start);
        return note.length > 0.0;
    }
};

bool usableFormat (const MidiClip::StepSequenceFormat& format)
{
    return format.ticksPerStep > 0.0 && format.quartersPerStep > 0.0;
}

void setClipShape (MidiClip& clip, size_t steps, const MidiClip::StepSequenceFormat& format)
{
    clip.notes.clear();
    clip.events.clear();
    clip.steps = (int) steps;
    clip.quartersPerStep = format.quartersPerStep;
    clip.length = format.length > 0.0 ? format.length : clip.steps * format.quartersPerStep;
}
} // namespace midiClipDetail

void MidiClip::fromStepSequences (MidiClip& clip, const std::vector<const juce::MidiMessageSequence*>& sequences,
                                  const StepSequenceFormat& format)
{
    midiClipDetail::setClipShape (clip, sequences.size(), format);
    if (sequences.empty() || ! midiClipDetail::usableFormat (format))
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

    midiClipDetail::NotePairing pairing;
    pairing.length = clip.length;
    pairing.transpose = format.transpose;
    clip.notes.reserve (total / 2);
    for (const auto& [time, message] : all)
        pairing.take (clip, time, *message);
    pairing.closeOpenNotes (clip);
    clip.notes.erase (std::remove_if (clip.notes.begin(), clip.notes.end(), [&pairing] (Note& note) { return ! pairing.keep (note); }),
                      clip.notes.end());
}

//==============================================================================
StepSequenceClipBuilder::StepSequenceClipBuilder() = default;
StepSequenceClipBuilder::~StepSequenceClipBuilder() = default;

void StepSequenceClipBuilder::start (MidiClip header, std::vector<const StepMessages*> sequences,
                                     const MidiClip::StepSequenceFormat& format)
{
    const auto count = sequences.size();
    auto shared = std::make_shared<std::vector<const StepMessages*>> (std::move (sequences));
    start (std::move (header), count, [shared] (size_t i) { return (*shared)[i]; }, format);
}

void StepSequenceClipBuilder::start (MidiClip header, size_t count, StepAt lookUp, const MidiClip::StepSequenceFormat& format)
{
    clip = std::move (header);
    stepAt = std::move (lookUp);
    stepCount = stepAt != nullptr ? count : 0;
    shape = format;
    midiClipDetail::setClipShape (clip, stepCount, format);
    pairing = std::make_unique<midiClipDetail::NotePairing>();
    pairing->length = clip.length;
    pairing->transpose = format.transpose;
    laterLowest.reset (new double[stepCount + 1]);
    laterLowest[stepCount] = std::numeric_limits<double>::infinity();
    pending.clear();
    cursor = stepCount;
    order = 0;
    noteOns = others = 0;
    read = written = 0;
    stage = (stepCount == 0 || ! midiClipDetail::usableFormat (format)) ? finishedStage : scanning;
}

double StepSequenceClipBuilder::timeOf (const StepMessage& message) const noexcept
{
    return message.time * shape.quartersPerStep / shape.ticksPerStep;
}

bool StepSequenceClipBuilder::advance (int work)
{
    // A pending message is (time, order of arrival): the earliest time first, ties in arrival
    // order, the order a stable sort of all messages gives.
    auto later = [] (const Pending& a, const Pending& b) { return a.time > b.time || (a.time == b.time && a.order > b.order); };
    int done = 0;
    while (stage != finishedStage && done < work)
    {
        switch (stage)
        {
            case scanning:
                // Backwards: the earliest time of every step from here on, so that a message can
                // be placed as soon as no later step can bring an earlier one.
                while (cursor > 0 && done < work)
                {
                    --cursor;
                    double lowest = laterLowest[cursor + 1];
                    if (const auto* sequence = stepAt (cursor))
                        for (const auto& entry : *sequence)
                        {
                            lowest = std::min (lowest, timeOf (entry));
                            const auto message = entry.message();
                            const bool on = message.isNoteOn (false);
                            noteOns += on ? 1 : 0;
                            others += (on || midiClipDetail::isNoteEnd (message)) ? 0 : 1;
                            ++done;
                        }
                    laterLowest[cursor] = lowest;
                    ++done;
                }
                if (cursor == 0)
                {
                    clip.notes.reserve (noteOns);
                    clip.events.reserve (others);
                    stage = ordering;
                }
                break;
            case ordering:
                while (done < work)
                {
                    if (cursor < stepCount)
                    {
                        if (const auto* sequence = stepAt (cursor))
                            for (const auto& entry : *sequence)
                            {
                                pending.push_back ({ timeOf (entry), order++, &entry });
                                std::push_heap (pending.begin(), pending.end(), later);
                                ++done;
                            }
                        ++cursor;
                    }
                    const double bound = laterLowest[cursor];
                    while (! pending.empty() && (cursor >= stepCount || pending.front().time <= bound) && done < work)
                    {
                        std::pop_heap (pending.begin(), pending.end(), later);
                        pairing->take (clip, pending.back().time, pending.back().message->message());
                        pending.pop_back();
                        ++done;
                    }
                    if (cursor >= stepCount && pending.empty())
                    {
                        pairing->closeOpenNotes (clip);
                        stage = trimming;
                        break;
                    }
                }
                break;
            case trimming:
                // The notes past the clip's end go, the rest keep their order.
                while (read < clip.notes.size() && done < work)
                {
                    auto& note = clip.notes[read++];
                    if (pairing->keep (note))
                        clip.notes[written++] = note;
                    ++done;
                }
                if (read >= clip.notes.size())
                {
                    clip.notes.resize (written);
                    stage = finishedStage;
                }
                break;
            default: stage = finishedStage; break;
        }
    }
    if (stage == finishedStage)
    {
        pairing.reset();
        stepAt = nullptr;
        stepCount = 0;
        laterLowest.reset();
        pending = {};
    }
    return stage == finishedStage;
}

MidiClip StepSequenceClipBuilder::take()
{
    return std::move (clip);
}
} // namespace Service
