#pragma once

// Live values held in plain members, so a test sets exactly what the engine would hold.

#include "Sequencer/LaneFiring.h"
#include "Sequencer/SnapshotFill.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace ostrel::snapshottests
{
struct FakeLiveValues final : SnapshotLiveValues
{
    SnapshotLiveSettings settings;

    /** Every melodic cell reads as side * 100000 + step * 100 + column unless overridden. */
    static std::int32_t melodicCell (int side, int step, int column) { return side * 100000 + step * 100 + column; }
    std::map<std::tuple<int, int, int>, std::int32_t> melodicOverrides; // (side, step, column)

    std::array<LaneParams, passLaneCount> laneParams {};
    std::array<std::uint64_t, passLaneCount> laneSeeds {};
    std::array<SnapshotLiveVoice, rhythmVoiceCount> voices {};
    std::array<int, rhythmVoiceCount> voiceStepNotes {}; // written into every step's note
    std::array<ChordStepRecord, patternStepCapacity> chordSteps {};
    std::array<AutomationLaneRecord, automationLaneCount> automation {};
    std::array<std::array<std::int32_t, automationStepCount>, automationLaneCount> gates {};
    std::array<SnapshotLiveMacro, macroCount> macros {};
    std::vector<std::uint32_t> masks;
    std::optional<int> reportedMaskCount; // a count that differs from the table's length

    /** Set: the record's derived tables are worked out as the engine's publication works them
        out, over the record being filled, with no macros. Unset: they stay absent. */
    bool derivesTables = false;

    void deriveTables (EngineSnapshot& record) const override
    {
        if (! derivesTables)
            return;
        const PassLaneNames names;
        const PartLaneParameterIds partIds;
        PassLaneContext context;
        context.snapshot = &record;
        context.names = &names;
        context.partLaneIds = &partIds;
        fillPlaybackTables (record, context);
    }

    /** Run while a publication reads the settings, in the middle of its fill. */
    std::function<void()> whileFilling;

    void readSettings (SnapshotLiveSettings& out) const override
    {
        out = settings;
        if (whileFilling)
            whileFilling();
    }

    void readMelodicStep (int side, int step, MelodicStepRow& row) const override
    {
        for (int column = 0; column < melodicStepColumns; ++column)
        {
            const auto found = melodicOverrides.find ({ side, step, column });
            row[(size_t) column] = found != melodicOverrides.end() ? found->second : melodicCell (side, step, column);
        }
    }

    void readLaneParams (int lane, LaneParams& params) const override { params = laneParams[(size_t) lane]; }

    void readLaneSteps (int lane, LaneSteps& steps) const override
    {
        steps.seed = laneSeeds[(size_t) lane];
        steps.iteration = lane;
        for (int i = 0; i < laneTableSize; ++i)
            steps.values[(size_t) i] = lane * 10000 + i;
    }

    void readVoice (int voice, SnapshotLiveVoice& out) const override { out = voices[(size_t) voice]; }

    void readRhythmStep (int voice, int step, RhythmStepRecord& record) const override
    {
        record = {};
        record.note = voiceStepNotes[(size_t) voice];
        record.micro = step;
    }

    void readRhythmLane (int voice, int lane, RhythmDeviationLane& record) const override
    {
        record.pass = {};
        record.baseline = voice * 10 + lane;
        record.values.fill (100);
    }

    void readChordLane (int lane, ChordDeviationLane& record) const override
    {
        record.pass = {};
        record.pass.threshold = lane;
        record.values.fill (0);
    }

    void readChordStep (int step, ChordStepRecord& record) const override { record = chordSteps[(size_t) step]; }

    void readAutomationLane (int lane, AutomationLaneRecord& record,
                             std::array<std::int32_t, automationStepCount>& laneGates) const override
    {
        record = automation[(size_t) lane];
        laneGates = gates[(size_t) lane];
    }

    void readMacro (int macro, SnapshotLiveMacro& out) const override { out = macros[(size_t) macro]; }

    int macroMaskCount() const override { return reportedMaskCount.value_or ((int) masks.size()); }
    std::uint32_t macroMask (int slot) const override { return masks[(size_t) slot]; }
};
} // namespace ostrel::snapshottests
