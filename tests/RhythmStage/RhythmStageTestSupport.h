#pragma once

#include "Sequencer/RhythmStage.h"

#include "NoteIndexCheck.h"
#include "StageEvents.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace rhythmtest
{
using namespace ostrel;

/** 48 kHz, 120 bpm, sixteenth steps: 48000 x 60 / 120 / 4. */
inline constexpr int samplesPerStep = 6000;
inline constexpr double sampleRate = 48000.0;

/** A snapshot of a 16-step pattern whose voices play nothing yet: every voice on note 36,
    velocities 80 / 110, lanes at their defaults (deviation values 100 leave the steps as they
    are), rhythm channel 10, straight swing on the sixteenth grid. */
inline std::unique_ptr<EngineSnapshot> makeSnapshot()
{
    auto snapshot = std::make_unique<EngineSnapshot>();
    const PassParams defaults { 4, 1, 15, 0, 0, 0 };

    snapshot->generation = 1;
    snapshot->pattern.stepCount = 16;
    snapshot->antiPattern.stepCount = 16;
    snapshot->rhythmStepCount = 16;
    snapshot->rhythmSpeed = 4;
    snapshot->rhythmSwing = 50.0f;
    snapshot->rhythmSwingGrid = 1;
    snapshot->rhythmChannel = 10;
    snapshot->speed = 4.0f;
    snapshot->bpm = 120.0f;
    snapshot->humanizeAmount = 0;

    for (auto& voice : snapshot->voices)
    {
        voice.note = 36;
        voice.velocityLow = 80;
        voice.velocityHigh = 110;
        voice.stepCount = 16;
        for (auto& lane : voice.deviation)
        {
            lane.pass = defaults;
            lane.values.fill (100);
        }
    }
    return snapshot;
}

using stagetest::Ev;
using stagetest::NullHooks;

inline bool isNoteOn (const Ev& e) { return (e.status & 0xf0) == 0x90 && e.velocity > 0; }
inline bool isNoteOff (const Ev& e) { return (e.status & 0xf0) == 0x80; }

/** The stage with everything the engine hands it, and a clock that started at sample 0 on step
    0 and runs at a fixed samplesPerStep, as the engine's step advance would place it. */
struct Rig
{
    std::unique_ptr<EngineSnapshot> snapshot = makeSnapshot();
    PassLaneNames names;
    PartLaneParameterIds partIds;
    std::unique_ptr<TrigConditionState> trigs = std::make_unique<TrigConditionState>();
    std::array<RhythmVoiceRouting, rhythmVoiceCount> routing {};
    std::array<int, rhythmVoiceCount> order {};
    int visibleCount = 0;

    NullHooks hooks;
    Service::VisualKeyboard visual { hooks };
    Service::NoteStateTable notes;
    Service::ChordSoundingFlags chordFlags;
    juce::MidiBuffer midi;
    std::atomic<int> noteCounter { 0 };
    std::unique_ptr<RhythmStage> stage = std::make_unique<RhythmStage>();

    std::int64_t sampleCounter = 0;
    int s = samplesPerStep;
    bool playing = true;
    float mute = 0.0f;
    std::uint64_t emitMask = allEmitBits;
    bool bondClocked = false;
    bool demoOn = false;
    DemoSound* demo = nullptr;
    const VoiceSoundFamilies* drumModels = nullptr;
    /** Added to the context's sample time, as host jitter re-anchors a boundary. */
    std::int64_t contextShift = 0;
    /** Changes the context after the clock made it, as a faulty clock or snapshot might. */
    std::function<void (StepContext&)> adjustContext;
    /** Events of every block so far, at absolute sample times. */
    std::vector<Ev> events;

    Rig() { midi.ensureSize (16384); }

    EngineSnapshot& snap() { return *snapshot; }
    VoiceRecord& voice (int v) { return snapshot->voices[(size_t) v]; }
    RhythmStepRecord& step (int v, int index) { return voice (v).steps[(size_t) index]; }

    void setTrigs (int v, std::initializer_list<int> steps)
    {
        for (int index : steps)
            step (v, index).trig = 1;
    }

    /** The rhythm context after the boundaries of the block [start, start + n) were placed. */
    StepContext contextFor (std::int64_t start, int n) const
    {
        StepContext c;
        if (! playing || s < 1)
            return c;
        const std::int64_t absolute = (start + n - 1) / s;
        const int played = snapshot->pattern.stepCount;
        c.sampleTime = absolute * s + contextShift;
        c.step = (int) (absolute % played);
        c.skipped = 0;
        c.played = played;
        c.samplesPerStep = s;
        c.pass = (int) (absolute / played);
        return c;
    }

    PassLaneContext lanesFor (const StepContext& c) const
    {
        PassLaneContext lanes;
        lanes.snapshot = snapshot.get();
        lanes.names = &names;
        lanes.partLaneIds = &partIds;
        lanes.currentPass = std::max (c.pass, 0);
        lanes.playing = playing;
        // In 64 bits: the fuzz hands the stage contexts whose fields lie at the ends of int.
        lanes.stepCounter = c.isValid() ? (std::int64_t) c.pass * c.played + ((std::int64_t) c.step - c.skipped) : -1;
        lanes.rhythmRunningStep = lanes.stepCounter;
        lanes.onPlaybackThread = true;
        lanes.trigs = trigs.get();
        return lanes;
    }

    /** Runs the stage alone, without the note-off countdown. */
    void processOnly (int n)
    {
        auto c = contextFor (sampleCounter, n);
        if (adjustContext)
            adjustContext (c);
        const auto lanes = lanesFor (c);
        RhythmStageInputs in { .snapshot = *snapshot,
                               .lanes = lanes,
                               .routing = routing,
                               .visibleOrder = order,
                               .trigs = *trigs,
                               .notes = notes,
                               .chordFlags = chordFlags,
                               .midi = midi,
                               .visual = visual,
                               .noteCounter = noteCounter,
                               .context = c,
                               .sampleCounter = sampleCounter,
                               .numSamples = n,
                               .sampleRate = sampleRate,
                               .rhythmMute = mute,
                               .emitMask = emitMask,
                               .visibleCount = visibleCount,
                               .trigInputs = { lanes.stepCounter, false, false },
                               .bondClocked = bondClocked,
                               .demoOn = demoOn,
                               .demo = demo,
                               .drumModels = drumModels };
        stage->process (in);
        EXPECT_EQ (noteindex::firstUnindexedSoundingKey (notes), -1)
            << "a sounding key (channel index * 128 + key) the countdown would not visit";
    }

    /** One block as the engine runs it: the stage, then the note-off countdown. Returns the
        block's events and keeps them in `events`. */
    std::vector<Ev> block (int n)
    {
        processOnly (n);
        Service::processScheduledNoteStates (notes, chordFlags, midi, n, visual);
        std::vector<Ev> out;
        for (const auto metadata : midi)
        {
            const auto* d = metadata.data;
            out.push_back ({ sampleCounter + metadata.samplePosition, d[0], d[1], metadata.numBytes > 2 ? d[2] : 0 });
        }
        midi.clear();
        sampleCounter += n;
        events.insert (events.end(), out.begin(), out.end());
        return out;
    }

    /** Runs blocks of n samples until the counter reaches `until`. */
    void run (std::int64_t until, int n = 512)
    {
        while (sampleCounter < until)
            block (n);
    }

    std::vector<Ev> noteOns() const
    {
        std::vector<Ev> out;
        for (const auto& e : events)
            if (isNoteOn (e))
                out.push_back (e);
        return out;
    }
};
} // namespace rhythmtest

namespace rhythmtest
{
/** Every voice fires on every step with accent, ratchet, seven chord intervals, a length that
    looks ahead for the next hit, humanize, its own swing, a nudge and micro offsets, with every
    lane walking a deviation table under a threshold, pulses and a rotation. */
inline void makeBusiest (Rig& rig)
{
    auto& s = rig.snap();
    s.humanizeAmount = 100;
    s.rhythmSwing = 62.0f;
    s.rhythmSwingGrid = 1;
    for (int v = 0; v < rhythmVoiceCount; ++v)
    {
        auto& voice = rig.voice (v);
        voice.note = 30 + v;
        voice.channel = 1 + v % 16;
        voice.swing = 55 + v;
        voice.nudge = v % 5 - 2;
        voice.genSeed = 0x9000 + (std::uint64_t) v;
        for (int lane = 0; lane < rhythmLaneCount; ++lane)
        {
            auto& deviation = voice.deviation[(size_t) lane];
            deviation.pass = { 4, 2, 15, lane == humanizeLane ? 30 : 5, lane == rhythmAccentLane ? 10 : 0, 25 };
            for (int i = 0; i < laneTableSize; ++i)
                deviation.values[(size_t) i] = 20 + (i * 37 + v * 11) % 80;
        }
        for (int step = 0; step < 16; ++step)
        {
            auto& record = rig.step (v, step);
            record.trig = 1;
            record.accent = step % 2;
            record.ratchet = 1;
            record.humanize = 60 + step;
            record.micro = (step * 13) % 40 - 20;
            record.len = 150;
            record.note = step % 3 == 0 ? -1 : 30 + v + step % 3;
            record.chord = (std::uint64_t) 3 | (std::uint64_t) 4 << 7 | (std::uint64_t) 7 << 14 | (std::uint64_t) 10 << 21
                         | (std::uint64_t) 12 << 28 | (std::uint64_t) 14 << 35 | (std::uint64_t) 17 << 42;
        }
    }
}
} // namespace rhythmtest
