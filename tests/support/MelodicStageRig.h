#pragma once

// The melodic stage's inputs as the engine's audio callback wires them, for the tests that drive
// the stage (or its offline render) block by block: the controller cache, the stage's own state
// and outputs, and one block's pass lanes, distribution, environment and stage inputs pointing at
// each other.

#include "Sequencer/AutomationOutput.h"
#include "Sequencer/ChordStage.h"
#include "Sequencer/MelodicStage.h"

#include "NoteIndexCheck.h"
#include "StageEvents.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace stagetest
{
/** The controller cache cells as the engine holds them before anything was sent: every cell -1. */
struct ControllerCache
{
    std::array<std::array<std::atomic<std::int32_t>, 128>, 16> controllers;
    std::array<std::array<std::atomic<std::int32_t>, 3>, 16> channelValues;
    ostrel::AutomationCacheCells cells { controllers, channelValues };

    ControllerCache()
    {
        for (auto& row : controllers)
            for (auto& cell : row)
                cell.store (-1);
        for (auto& row : channelValues)
            for (auto& cell : row)
                cell.store (-1);
    }

    ControllerCache (const ControllerCache&) = delete;
    ControllerCache& operator= (const ControllerCache&) = delete;
};

/** What the melodic stage keeps and writes from block to block: its trig state, the note table
    and keyboard it arms, the MIDI buffer it appends to, the controller cache and the stage. */
struct MelodicStageParts
{
    std::unique_ptr<ostrel::TrigConditionState> trigs = std::make_unique<ostrel::TrigConditionState>();
    NullHooks hooks;
    Service::VisualKeyboard visual { hooks };
    Service::NoteStateTable notes;
    Service::ChordSoundingFlags chordFlags;
    ControllerCache cache;
    juce::MidiBuffer midi;
    Service::MidiAppendCursor cursor;
    std::atomic<int> noteCounter { 0 };
    std::unique_ptr<ostrel::MelodicStage> stage = std::make_unique<ostrel::MelodicStage>();

    MelodicStageParts() { midi.ensureSize (16384); }
};

/** The record and tables a melodic query reads. */
struct MelodicSources
{
    const ostrel::EngineSnapshot* snapshot = nullptr;
    const ostrel::PassLaneNames* names = nullptr;
    const ostrel::PartLaneParameterIds* partIds = nullptr;
    ostrel::TrigConditionState* trigs = nullptr;
    const ostrel::ScaleTableRows* scaleRows = nullptr;
    const std::array<int, 12>* userKeys = nullptr;
};

/** The pass lanes of a block at step context c, on the playback thread. */
inline ostrel::PassLaneContext melodicPassLanes (const MelodicSources& sources, const ostrel::StepContext& c, bool playing)
{
    ostrel::PassLaneContext lanes;
    lanes.snapshot = sources.snapshot;
    lanes.names = sources.names;
    lanes.partLaneIds = sources.partIds;
    lanes.currentPass = std::max (c.pass, 0);
    lanes.playing = playing;
    lanes.stepCounter = c.isValid() ? c.absoluteStep() : -1;
    lanes.chordRunningStep = lanes.stepCounter;
    lanes.rhythmRunningStep = lanes.stepCounter;
    lanes.onPlaybackThread = true;
    lanes.trigs = sources.trigs;
    return lanes;
}

/** The pass lanes, the two devices' channels and the environment of one block, the lanes'
    transposition going through the environment. Not copyable: its members point at each other. */
struct MelodicQueryInputs
{
    ostrel::PassLaneContext lanes;
    ostrel::DistributionInputs distribution;
    ostrel::MelodicEnvironment environment;

    MelodicQueryInputs (const MelodicSources& sources, const ostrel::StepContext& c, bool playing = true)
        : lanes (melodicPassLanes (sources, c, playing))
    {
        distribution.baseChannels = { std::clamp (sources.snapshot->channelA, 1, 16),
                                      std::clamp (sources.snapshot->channelB, 1, 16) };
        environment.lanes = &lanes;
        environment.distribution = &distribution;
        environment.scaleRows = sources.scaleRows;
        environment.userKeys = sources.userKeys;
        lanes.transposePitch = { [] (const void* user, int key, bool anti)
                                 {
                                     return ostrel::transposePitch (*static_cast<const ostrel::MelodicEnvironment*> (user),
                                                                    key, false, true, anti);
                                 },
                                 &environment };
    }

    MelodicQueryInputs (const MelodicQueryInputs&) = delete;
    MelodicQueryInputs& operator= (const MelodicQueryInputs&) = delete;
};

/** One block of the melodic stage: the query inputs and the stage inputs wired to them and to the
    stage's parts. The caller sets what else the block needs (mutes, masks, routing) in `in`. */
struct MelodicBlock : MelodicQueryInputs
{
    ostrel::MelodicStageInputs in;

    MelodicBlock (const MelodicSources& sources, MelodicStageParts& parts, const ostrel::StepContext& c,
                  std::int64_t sampleCounter, int numSamples, bool playing = true)
        : MelodicQueryInputs (sources, c, playing)
    {
        in.snapshot = sources.snapshot;
        in.lanes = &lanes;
        in.environment = &environment;
        in.trigs = sources.trigs;
        in.trigInputs = { lanes.stepCounter, false, false };
        in.notes = &parts.notes;
        in.chordFlags = &parts.chordFlags;
        in.midi = &parts.midi;
        in.midiCursor = &parts.cursor;
        in.visual = &parts.visual;
        in.noteCounter = &parts.noteCounter;
        in.automationCache = &parts.cache.cells;
        in.context = c;
        in.sampleCounter = sampleCounter;
        in.numSamples = numSamples;
    }

    /** The stage's block, then the note states due in it, as the audio callback runs them. */
    /** Runs the stage and the note countdown; returns the first sounding key the countdown's index
        misses (noteindex::firstUnindexedSoundingKey), -1 when none. */
    int process (MelodicStageParts& parts) const
    {
        parts.stage->process (in);
        const int unindexed = noteindex::firstUnindexedSoundingKey (parts.notes);
        Service::processScheduledNoteStates (parts.notes, parts.chordFlags, { parts.midi, &parts.cursor }, in.numSamples,
                                             parts.visual);
        return unindexed;
    }
};

/** The buffer's events at their absolute samples, the buffer starting at sample start. */
inline std::vector<Ev> eventsOf (const juce::MidiBuffer& midi, std::int64_t start)
{
    std::vector<Ev> out;
    for (const auto m : midi)
        out.push_back ({ start + m.samplePosition, m.data[0], m.numBytes > 1 ? m.data[1] : 0, m.numBytes > 2 ? m.data[2] : 0 });
    return out;
}
} // namespace stagetest
