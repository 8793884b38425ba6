#pragma once

// One strand of music as notes and controller events timed in quarter notes: a track of an
// imported MIDI file or one rendered part of a clip export. The clip knows nothing of ticks or
// files; the two converters below turn JUCE message sequences into clips.
//
// Threads: a plain value; whoever holds it uses it.

#include "Service/Export/StepMessages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Service
{
struct MidiClip
{
    struct Note
    {
        double start = 0.0;  // quarter notes from the clip start
        double length = 0.0; // quarter notes, above 0
        int note = 0;
        int velocity = 1;
        int releaseVelocity = 0;
        int channel = 1;
    };

    enum EventKind : int
    {
        controller = 0,
        programChange = 1,
        channelPressure = 2,
        pitchBend = 3
    };

    struct Event
    {
        double time = 0.0;
        int kind = controller;
        int channel = 1;
        int number = 0; // the controller number; 0 for the other kinds
        int value = 0;  // the 14-bit bend for pitch bends
    };

    struct StepSequenceFormat
    {
        double ticksPerStep = 24.0;
        double quartersPerStep = 0.25;
        double length = 0.0; // quarter notes; 0 = steps x quartersPerStep
        int transpose = 0;
    };

    juce::String id;
    juce::String name;
    int channel = 1;
    double length = 0.0;
    std::vector<Note> notes;
    std::vector<Event> events;
    int steps = 0;
    double quartersPerStep = 0.25;

    /** The clip of one track of a MIDI file; nothing when the track has no sounding note-on. */
    static std::optional<MidiClip> fromTrack (const juce::MidiMessageSequence& track, int trackIndex, int ticksPerQuarter,
                                              double barQuarters);

    /** Fills the clip's length, notes, events, steps and step length from rendered steps (a null
        pointer is an empty step); id, name and channel are the caller's. */
    static void fromStepSequences (MidiClip& clip, const std::vector<const juce::MidiMessageSequence*>& sequences,
                                   const StepSequenceFormat& format);
};

namespace midiClipDetail
{
struct NotePairing;
}

/** MidiClip::fromStepSequences over rendered steps kept compact, in pieces of bounded work, for a
    job that returns between them: the same clip, note for note and event for event. The steps
    must outlive the build. */
class StepSequenceClipBuilder
{
public:
    /** The sequence of step i (null for an empty step), asked as the build needs it. */
    using StepAt = std::function<const StepMessages* (size_t)>;

    StepSequenceClipBuilder();
    ~StepSequenceClipBuilder();

    /** Starts a clip whose id, name and channel are the header's. */
    void start (MidiClip header, std::vector<const StepMessages*> sequences, const MidiClip::StepSequenceFormat& format);
    /** The same over `count` steps that are looked up one at a time, so that a clip over many
        steps needs no list of them made at once. */
    void start (MidiClip header, size_t count, StepAt stepAt, const MidiClip::StepSequenceFormat& format);
    /** Does about `work` messages' worth of the build; true once the clip is complete. */
    bool advance (int work);
    bool finished() const noexcept { return stage == finishedStage; }
    MidiClip take();

private:
    struct Pending
    {
        double time;
        size_t order;
        const StepMessage* message;
    };
    enum Stage : int
    {
        scanning,
        ordering,
        trimming,
        finishedStage
    };

    double timeOf (const StepMessage& message) const noexcept;

    MidiClip clip;
    StepAt stepAt;
    size_t stepCount = 0;
    MidiClip::StepSequenceFormat shape;
    std::unique_ptr<midiClipDetail::NotePairing> pairing;
    // Per step: the earliest time of it and every later step. Left unwritten until the scan
    // reaches a step, so that the memory of a long clip is touched a piece at a time.
    std::unique_ptr<double[]> laterLowest;
    std::vector<Pending> pending;    // a heap, earliest first
    Stage stage = finishedStage;
    size_t cursor = 0, order = 0, noteOns = 0, others = 0, read = 0, written = 0;
};
} // namespace Service
