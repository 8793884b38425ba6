// The cost of one snapshot publication (a full fill from live values, on the message thread) and
// of one pin and release by a reading thread (once per audio block and per MIDI message).

#include "Utility/SnapshotPublisher.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace ostrel;

/** Live values that vary with their position, so the fill cannot be folded away. */
struct SteadyLiveValues final : SnapshotLiveValues
{
    void readSettings (SnapshotLiveSettings& settings) const override
    {
        settings = {};
        settings.melodicStepCount = { 16, 16 };
        settings.rhythmLength = 16;
        settings.chordStepCount = 8;
        settings.bpm = 120.0f;
    }

    void readMelodicStep (int side, int step, MelodicStepRow& row) const override
    {
        for (int column = 0; column < melodicStepColumns; ++column)
            row[(size_t) column] = side + step + column;
    }

    void readLaneParams (int lane, LaneParams& params) const override { params = { { 4, 1, 15, lane, 0, 0 }, 0 }; }

    void readLaneSteps (int lane, LaneSteps& steps) const override
    {
        steps.seed = (std::uint64_t) lane;
        steps.iteration = 0;
        for (int i = 0; i < laneTableSize; ++i)
            steps.values[(size_t) i] = (lane + i) % 100 + 1;
    }

    void readVoice (int voice, SnapshotLiveVoice& settings) const override
    {
        settings = {};
        settings.note = 36 + voice;
        settings.instrument = voice % 2 == 0 ? "BD" : juce::String();
    }

    void readRhythmStep (int voice, int step, RhythmStepRecord& record) const override
    {
        record = {};
        record.trig = (voice + step) % 4 == 0 ? 1 : 0;
    }

    void readRhythmLane (int voice, int lane, RhythmDeviationLane& record) const override
    {
        record.pass = { 4, 1, 15, 0, 0, 0 };
        record.baseline = 0;
        for (int i = 0; i < laneTableSize; ++i)
            record.values[(size_t) i] = (voice + lane + i) % 100 + 1;
    }

    void readChordLane (int lane, ChordDeviationLane& record) const override
    {
        record.pass = { 4, 1, 15, 0, 0, 0 };
        for (int i = 0; i < laneTableSize; ++i)
            record.values[(size_t) i] = (lane + i) % 100 + 1;
    }

    void readChordStep (int step, ChordStepRecord& record) const override
    {
        record = {};
        record.key = step % 12;
        record.intervals = { 2, { 4, 7, 0, 0, 0, 0, 0 } };
    }

    void readAutomationLane (int lane, AutomationLaneRecord& record,
                             std::array<std::int32_t, automationStepCount>& gates) const override
    {
        record = {};
        record.sequencer = lane % 3 == 0 ? 20 : 0;
        for (int step = 0; step < automationStepCount; ++step)
        {
            record.values[(size_t) step] = (float) step;
            gates[(size_t) step] = step % 2;
        }
    }

    void readMacro (int macro, SnapshotLiveMacro& values) const override
    {
        values = { 0.0f, 0.0f, 100.0f, macro < 8 ? "PATTERN:THRESHOLD" : "" };
    }

    int macroMaskCount() const override { return 900; }
    std::uint32_t macroMask (int slot) const override { return (std::uint32_t) slot & 0xFFFFu; }
};

void SnapshotPublication (benchmark::State& state)
{
    SteadyLiveValues live;
    SnapshotPublisher publisher;
    VoiceSoundFamilies families {};

    for (auto _ : state)
    {
        publisher.markDirty();
        benchmark::DoNotOptimize (publisher.publishIfDirty (live, &families));
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) sizeof (EngineSnapshot));
}
BENCHMARK (SnapshotPublication)->Unit (benchmark::kMicrosecond);

void SnapshotPinAndRelease (benchmark::State& state)
{
    SnapshotPublisher publisher;
    publisher.publish (false, [] (EngineSnapshot&) {});

    for (auto _ : state)
    {
        SnapshotReadScope scope (publisher);
        benchmark::DoNotOptimize (scope.snapshot());
    }
}
BENCHMARK (SnapshotPinAndRelease);

void PinnedSnapshotLookup (benchmark::State& state)
{
    SnapshotPublisher publisher;
    publisher.publish (false, [] (EngineSnapshot&) {});
    SnapshotReadScope scope (publisher);

    for (auto _ : state)
        benchmark::DoNotOptimize (publisher.pinnedSnapshot());
}
BENCHMARK (PinnedSnapshotLookup);
} // namespace
