// The rhythm stage's cost on the audio thread in its worst block: all 21 voices fire on one step
// boundary, each with accent, ratchet, seven chord intervals, a length that looks ahead for the
// next hit, humanize, its own swing and a nudge, and every lane walks a deviation table under a
// threshold, pulses and a rotation. 48 kHz, 120 bpm, 32nd-note rhythm steps (s = 3000, so the
// ratchets' second strikes at s / 8 = 375 fall inside a 512-sample block too).
//
// blockFraction is the time per block as a fraction of the block's duration. The second argument
// 0 withholds every note through the bond emit mask: the stage does all its work but writes no
// MIDI, which shows how much of the cost is the host buffer's sorted insertion.

#include "Sequencer/RhythmStage.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace ostrel;

constexpr double rate = 48000.0;
constexpr int samplesPerStep = 3000;
constexpr int steps = 16;

struct QuietHooks : Service::VisualKeyboard::Hooks
{
    int channelA() override { return 0; }
    int channelB() override { return 0; }
    int stepHue (int, int) override { return -1; }
    int voiceHue (int) override { return 0; }
    std::array<std::uint64_t, 2> heldInputKeys() override { return {}; }
};

std::unique_ptr<EngineSnapshot> makeBusiestSnapshot()
{
    auto s = std::make_unique<EngineSnapshot>();
    s->pattern.stepCount = steps;
    s->rhythmStepCount = steps;
    s->rhythmSpeed = 5;
    s->speed = 4.0f;
    s->rhythmSwing = 50.0f;
    s->rhythmSwingGrid = 1;
    s->rhythmChannel = 10;
    s->humanizeAmount = 1; // timing moves of at most 13 samples keep every first hit in the block

    for (int v = 0; v < rhythmVoiceCount; ++v)
    {
        auto& voice = s->voices[(size_t) v];
        voice.note = 30 + v;
        voice.channel = 1 + v % 16;
        voice.velocityLow = 80;
        voice.velocityHigh = 110;
        voice.stepCount = steps;
        voice.swing = 50;
        voice.nudge = 0;
        voice.genSeed = 0x9000 + (std::uint64_t) v;

        for (int lane = 0; lane < rhythmLaneCount; ++lane)
        {
            auto& deviation = voice.deviation[(size_t) lane];
            deviation.pass = { 4, 2, 15, lane == humanizeLane ? 30 : 5, lane == rhythmAccentLane ? 10 : 0, 25 };
            for (int i = 0; i < laneTableSize; ++i)
                deviation.values[(size_t) i] = 20 + (i * 37 + v * 11) % 80;
        }

        for (int step = 0; step < steps; ++step)
        {
            auto& record = voice.steps[(size_t) step];
            record.trig = 1;
            record.accent = step % 2;
            record.ratchet = 1;
            record.humanize = 60;
            record.len = 150;
            record.note = step % 3 == 0 ? -1 : 30 + v + step % 3;
            record.chord = (std::uint64_t) 3 | (std::uint64_t) 4 << 7 | (std::uint64_t) 7 << 14 | (std::uint64_t) 10 << 21
                         | (std::uint64_t) 12 << 28 | (std::uint64_t) 14 << 35 | (std::uint64_t) 17 << 42;
        }
    }
    return s;
}

void BM_RhythmStageWorstBlock (benchmark::State& state)
{
    const auto blockLength = (int) state.range (0);
    const auto emitMask = state.range (1) != 0 ? allEmitBits : std::uint64_t { 0 };

    auto snapshot = makeBusiestSnapshot();
    PassLaneNames names;
    PartLaneParameterIds partIds;
    auto trigs = std::make_unique<TrigConditionState>();
    std::array<RhythmVoiceRouting, rhythmVoiceCount> routing {};
    std::array<int, rhythmVoiceCount> order {};
    QuietHooks hooks;
    auto visual = std::make_unique<Service::VisualKeyboard> (hooks);
    struct NoteMemory
    {
        Service::NoteStateTable table;
        Service::ChordSoundingFlags chordFlags;
    };
    auto noteMemory = std::make_unique<NoteMemory>();
    juce::MidiBuffer midi;
    midi.ensureSize (1 << 16);
    std::atomic<int> counter { 0 };
    auto stage = std::make_unique<RhythmStage>();
    auto& fifo = visual->fifoFor (Service::VisualKeyFrom::audioThread);

    std::int64_t step = 0;
    std::int64_t hits = 0;

    for (auto _ : state)
    {
        // Each block starts a little before the next boundary, so that every voice's first hit
        // (and, in longer blocks, its second) lands inside it.
        ++step;
        const std::int64_t boundary = step * samplesPerStep;
        const std::int64_t blockStart = boundary - 16;

        StepContext context;
        context.sampleTime = boundary;
        context.step = (int) (step % steps);
        context.played = steps;
        context.samplesPerStep = samplesPerStep;
        context.pass = (int) (step / steps);

        PassLaneContext lanes;
        lanes.snapshot = snapshot.get();
        lanes.names = &names;
        lanes.partLaneIds = &partIds;
        lanes.currentPass = context.pass;
        lanes.playing = true;
        lanes.stepCounter = step;
        lanes.rhythmRunningStep = step;
        lanes.onPlaybackThread = true;
        lanes.trigs = trigs.get();

        RhythmStageInputs in { .snapshot = *snapshot,
                               .lanes = lanes,
                               .routing = routing,
                               .visibleOrder = order,
                               .trigs = *trigs,
                               .notes = noteMemory->table,
                               .chordFlags = noteMemory->chordFlags,
                               .midi = midi,
                               .visual = *visual,
                               .noteCounter = counter,
                               .context = context,
                               .sampleCounter = blockStart,
                               .numSamples = blockLength,
                               .sampleRate = rate,
                               .emitMask = emitMask,
                               .trigInputs = { step, false, false } };
        stage->process (in);

        hits += midi.getNumEvents();
        benchmark::DoNotOptimize (midi.data.getRawDataPointer());
        midi.clear();
        fifo.finishedRead (fifo.getNumReady());
    }

    const double blockSeconds = blockLength / rate;
    state.counters["blockFraction"] = benchmark::Counter (blockSeconds, benchmark::Counter::kIsIterationInvariantRate
                                                                            | benchmark::Counter::kInvert);
    state.counters["eventsPerBlock"] = benchmark::Counter ((double) hits, benchmark::Counter::kAvgIterations);
}
BENCHMARK (BM_RhythmStageWorstBlock)
    ->ArgsProduct ({ { 64, 512 }, { 1, 0 } })
    ->ArgNames ({ "samples", "emit" })
    ->Unit (benchmark::kMicrosecond);
} // namespace
