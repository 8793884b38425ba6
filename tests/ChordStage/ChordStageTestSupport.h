#pragma once

#include "AllocationCounter.h"
#include "Sequencer/ChordStage.h"
#include "Service/Bindings/ChordBindings.h"

#include "NoteIndexCheck.h"
#include "StageEvents.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace chordtest
{
using namespace ostrel;

/** 48 kHz, 120 bpm, sixteenth steps. */
inline constexpr int samplesPerStep = 6000;

using stagetest::Ev;
using stagetest::NullHooks;

inline ScaleTableRows scaleRows()
{
    ScaleTableRows rows {};
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < 12; ++c)
            rows[r][c] = Service::ChordBindings::scaleMaps_[r][c];
    return rows;
}

/** A chord part of `steps` steps, every step a C major triad in octave 3 (root 60 with no
    transposition), chord channel 3, "baseAccent" 100, lanes silent. */
inline std::unique_ptr<EngineSnapshot> makeChordSnapshot (int steps)
{
    auto snapshot = std::make_unique<EngineSnapshot>();
    snapshot->generation = 1;
    snapshot->chordStepCount = steps;
    snapshot->chordChannel = 3;
    snapshot->baseAccent = 100;
    snapshot->noteTranspose = 36;
    snapshot->pattern.stepCount = 16;
    for (auto& step : snapshot->chordSteps)
    {
        step.key = 0;
        step.octave = 3;
        step.intervals.count = 2;
        step.intervals.intervals[0] = 4;
        step.intervals.intervals[1] = 7;
    }
    return snapshot;
}

/** Makes step i a chord head: root key, octave 3, the intervals above the root and its follow kind. */
inline void setChordHead (EngineSnapshot& snapshot, int i, int key, std::initializer_list<int> intervals, int couple)
{
    auto& step = snapshot.chordSteps[(size_t) i];
    step.key = key;
    step.octave = 3;
    step.intervals.count = (int) intervals.size();
    int k = 0;
    for (const int interval : intervals)
        step.intervals.intervals[(size_t) k++] = (std::int8_t) interval;
    step.couple = couple;
}

/** The stage, the note table and the countdown, with a chord clock that started at sample 0 on
    step 0 and runs at samplesPerStep. */
struct ChordRig
{
    std::unique_ptr<EngineSnapshot> snapshot = makeChordSnapshot (16);
    ScaleTableRows rows = scaleRows();
    PassLaneNames names;
    PartLaneParameterIds partIds;
    NullHooks hooks;
    Service::VisualKeyboard visual { hooks };
    Service::NoteStateTable notes;
    Service::ChordSoundingFlags chordFlags;
    UserScaleKeys scale;
    juce::MidiBuffer midi;
    Service::MidiAppendCursor cursor;
    std::unique_ptr<ChordStage> stage = std::make_unique<ChordStage>();

    std::int64_t sampleCounter = 0;
    bool clockRuns = true;
    bool running = true;
    float mute = 0.0f;
    float velocityPercent = 80.0f;
    float lengthPercent = 50.0f;
    int routedChannel = 3;
    HeldInputChord inputChord;
    bool sustain = false;
    std::vector<int> heldKeys;
    std::uint64_t emitMask = (std::uint64_t { 1 } << 48) - 1;
    std::atomic<int> sentNotes { 0 };
    std::vector<Ev> events;
    /** Heap allocations made by the stage and the countdown, over every block. */
    long allocations = 0;

    ChordRig() { midi.ensureSize (16384); }

    StepContext contextFor (std::int64_t start, int n) const
    {
        if (! clockRuns)
            return {};
        return stagetest::gridContext (start, n, std::max (1, snapshot->chordStepCount), samplesPerStep);
    }

    std::vector<Ev> block (int n)
    {
        midi.clear();
        cursor = {};
        const auto c = contextFor (sampleCounter, n);
        PassLaneContext lanes;
        lanes.snapshot = snapshot.get();
        lanes.names = &names;
        lanes.partLaneIds = &partIds;
        lanes.playing = running;
        lanes.stepCounter = c.isValid() ? c.absoluteStep() : -1;
        lanes.chordRunningStep = lanes.stepCounter;

        ChordStageInputs in;
        in.snapshot = snapshot.get();
        in.lanes = &lanes;
        in.scaleRows = &rows;
        in.notes = &notes;
        in.chordFlags = &chordFlags;
        in.midi = &midi;
        in.midiCursor = &cursor;
        in.visual = &visual;
        in.scale = &scale;
        in.context = c;
        in.sampleCounter = sampleCounter;
        in.numSamples = n;
        in.chordMute = mute;
        in.running = running;
        in.routedChannel = routedChannel;
        in.inputChord = inputChord;
        in.sustain = sustain;
        in.heldKeyCount = (int) std::min<size_t> (heldKeys.size(), 8);
        for (int i = 0; i < in.heldKeyCount; ++i)
            in.heldKeys[(size_t) i] = heldKeys[(size_t) i];
        in.velocityPercent = velocityPercent;
        in.lengthPercent = lengthPercent;
        in.emitMask = emitMask;
        in.sentNoteCounter = &sentNotes;
        allocationCounter::arm();
        stage->process (in);
        const int unindexed = noteindex::firstUnindexedSoundingKey (notes);
        Service::processScheduledNoteStates (notes, chordFlags, { midi, &cursor }, n, visual);
        allocations += allocationCounter::disarm();
        EXPECT_EQ (unindexed, -1) << "a sounding key (channel index * 128 + key) the countdown would not visit";

        std::vector<Ev> out;
        for (const auto metadata : midi)
        {
            const auto* d = metadata.data;
            out.push_back ({ sampleCounter + metadata.samplePosition, d[0], metadata.numBytes > 1 ? d[1] : 0,
                             metadata.numBytes > 2 ? d[2] : 0 });
        }
        events.insert (events.end(), out.begin(), out.end());
        sampleCounter += n;
        return out;
    }

    void run (std::int64_t samples, int n = 512)
    {
        while (samples > 0)
        {
            block ((int) std::min<std::int64_t> (n, samples));
            samples -= n;
        }
    }

    ChordStepRecord& step (int i) { return snapshot->chordSteps[(size_t) i]; }
};
} // namespace chordtest
