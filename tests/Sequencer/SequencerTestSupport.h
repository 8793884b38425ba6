#pragma once

#include "Sequencer/DistributedChannels.h"
#include "Sequencer/LaneFiring.h"
#include "Sequencer/PassLanes.h"
#include "Sequencer/TrigConditions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace sequencertest
{
using namespace ostrel;

/** A snapshot record with the values a fresh pattern has: 16 melodic, rhythm and chord steps,
    every lane at its default parameters (4 passes, 1 repeat, impact 15, threshold, pulses and
    rotation 0), no melodic deviation, rhythm and chord deviation values 100, every automation
    lane unassigned. */
inline std::unique_ptr<EngineSnapshot> makeSnapshot()
{
    auto snapshot = std::make_unique<EngineSnapshot>();
    const PassParams defaults { 4, 1, 15, 0, 0, 0 };

    snapshot->generation = 1;
    snapshot->pattern.stepCount = 16;
    snapshot->antiPattern.stepCount = 16;
    for (auto* side : { &snapshot->pattern, &snapshot->antiPattern })
        for (auto& row : side->steps)
        {
            row[melodicColumn::prob] = 100;
            row[melodicColumn::ratA] = 1;
            row[melodicColumn::ratB] = 1;
        }
    for (auto& lane : snapshot->laneParams)
        lane.pass = defaults;

    snapshot->deviceSplit = 127;
    snapshot->rhythmStepCount = 16;
    snapshot->rhythmSpeed = 4;
    for (auto& voice : snapshot->voices)
    {
        voice.note = 36;
        voice.stepCount = 16;
        for (auto& lane : voice.deviation)
        {
            lane.pass = defaults;
            lane.values.fill (100);
        }
    }

    snapshot->chordStepCount = 16;
    snapshot->chordSpeed = 7;
    for (auto& lane : snapshot->chordDeviation)
    {
        lane.pass = defaults;
        lane.values.fill (100);
    }

    for (auto& automation : snapshot->automation)
        automation.sequencer = 127;

    snapshot->speed = 4.0f;
    snapshot->channelA = 1;
    snapshot->channelB = 2;
    snapshot->swing = 50.0f;
    snapshot->swingGrid = 1;
    return snapshot;
}

/** A snapshot, the id tables and a context over them. */
struct LaneFixture
{
    std::unique_ptr<EngineSnapshot> snapshot = makeSnapshot();
    PassLaneNames names;
    PartLaneParameterIds partIds;
    std::unique_ptr<TrigConditionState> trigs = std::make_unique<TrigConditionState>();

    PassLaneContext context() const
    {
        PassLaneContext c;
        c.snapshot = snapshot.get();
        c.names = &names;
        c.partLaneIds = &partIds;
        c.trigs = trigs.get();
        return c;
    }

    EngineSnapshot& s() { return *snapshot; }

    /** Fills the lane's table so that every page p reads (p + 1) x 10 at every step. */
    void setPagedValues (int lane, int steps)
    {
        auto& values = snapshot->laneSteps[(size_t) lane].values;
        for (int i = 0; i < laneTableSize; ++i)
            values[(size_t) i] = ((i / steps) % 16 + 1) * 10;
    }
};

/** A parameter modulation that replaces chosen ids and records every id asked for. */
struct FakeMacros
{
    std::vector<std::pair<std::string, float>> overrides;
    mutable std::vector<std::string> asked;

    static float modulate (const void* user, const char* id, float stored)
    {
        const auto& self = *static_cast<const FakeMacros*> (user);
        self.asked.emplace_back (id);
        for (const auto& [target, value] : self.overrides)
            if (target == id)
                return value;
        return stored;
    }

    ParameterModulation modulation() const { return { &FakeMacros::modulate, this }; }

    bool wasAsked (const std::string& id) const
    {
        for (const auto& a : asked)
            if (a == id)
                return true;
        return false;
    }
};
} // namespace sequencertest
