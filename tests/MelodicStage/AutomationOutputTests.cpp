#include "Sequencer/AutomationOutput.h"
#include "Sequencer/ClipAutomation.h"

#include "AllocationCounter.h"
#include "MelodicStageRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace ostrel;

using Bytes = std::vector<int>;

/** A 16-step melodic pattern; automation lanes as each test sets them; the cache cells as the
    engine holds them, all -1. */
struct AutomationRig
{
    std::unique_ptr<EngineSnapshot> snapshot = std::make_unique<EngineSnapshot>();
    PassLaneNames names;
    stagetest::ControllerCache cache;
    juce::MidiBuffer midi;
    AutomationEmitInputs inputs;

    AutomationRig()
    {
        snapshot->pattern.stepCount = 16;
        snapshot->chordStepCount = 8;
        snapshot->chordChannel = 3;
        snapshot->rhythmChannel = 10;
        midi.ensureSize (4096);
    }

    AutomationLaneRecord& lane (int index) { return snapshot->automation[(size_t) index]; }

    /** Lane `index` sends `kind` to channel 1 at a fixed baseline percent (it never fires). */
    AutomationLaneRecord& setLane (int index, int kind, int number, int min, int max, int baselinePercent)
    {
        auto& l = lane (index);
        l.type = kind;
        l.number = number;
        l.channel = 1;
        l.min = min;
        l.max = max;
        l.rangeMin = 0;
        l.rangeMax = 100;
        l.sequencer = 0;
        snapshot->laneParams[(size_t) (firstAutomationLane + index)].baseline = baselinePercent;
        return l;
    }

    /** One melodic step's messages as raw bytes, each message its own list. */
    std::vector<Bytes> emit (int step = 0, int sample = 0, int fallbackChannel = 1, bool boundOnly = false)
    {
        midi.clear();
        PassLaneContext context;
        context.snapshot = snapshot.get();
        context.names = &names;
        AutomationStep s;
        s.pass = 0;
        s.firstStep = 0;
        s.stepCount = 16;
        s.step = step;
        s.passStep = step;
        s.noteChannel = fallbackChannel;
        allocationCounter::arm();
        emitAutomationLanes (context, inputs, s, { midi }, sample, step, fallbackChannel, boundOnly,
                             cache.cells);
        EXPECT_EQ (allocationCounter::disarm(), 0);

        std::vector<Bytes> out;
        for (const auto m : midi)
        {
            EXPECT_EQ (m.samplePosition, sample);
            out.emplace_back (m.data, m.data + m.numBytes);
        }
        return out;
    }
};

TEST (AutomationOutput, SameValueGoesOutOnceUntilAProgramChangeOnItsChannel)
{
    AutomationRig rig;
    rig.setLane (0, automationCC, 74, 0, 127, 0); // 0 percent: value 0, still sent first time
    EXPECT_EQ (rig.emit(), (std::vector<Bytes> { { 0xb0, 74, 0 } }));
    EXPECT_TRUE (rig.emit (1).empty());

    rig.setLane (5, automationProgramChange, 0, 0, 127, 50); // floor(0.5 x 127) = 63
    EXPECT_EQ (rig.emit (2), (std::vector<Bytes> { { 0xc0, 63 }, { 0xb0, 74, 0 } }));
    EXPECT_TRUE (rig.emit (3).empty());
}

TEST (AutomationOutput, ProgramChangesLeadWhateverTheLaneOrder)
{
    AutomationRig rig;
    rig.setLane (0, automationAftertouch, 0, 0, 127, 100);
    rig.setLane (1, automationPitchbend, 0, 0, 16383, 100);
    rig.setLane (2, automationProgramChange, 0, 0, 127, 10); // floor(0.1 x 127) = 12
    rig.lane (2).channel = 2;
    // Bend: max - min > 127, so 16383 x 100 / 100 rounded: 16383 = 127 x 128 + 127.
    EXPECT_EQ (rig.emit(), (std::vector<Bytes> { { 0xc1, 12 }, { 0xd0, 127 }, { 0xe0, 127, 127 } }));
}

TEST (AutomationOutput, HighResolutionPairsSendOnlyTheHalfThatChanged)
{
    AutomationRig rig;
    // Controller 1 + 128 x 33: coarse 1, fine 33. 50 percent of 0..16383: 8191.5 -> 8192 = 64 x 128 + 0.
    auto& lane = rig.setLane (0, automationCCHighRes, 1 + 128 * 33, 0, 16383, 50);
    EXPECT_EQ (rig.emit(), (std::vector<Bytes> { { 0xb0, 1, 64 }, { 0xb0, 33, 0 } }));

    // 51 percent: 8355.33 -> 8355 = 65 x 128 + 35: both halves changed.
    rig.snapshot->laneParams[firstAutomationLane].baseline = 51;
    EXPECT_EQ (rig.emit (1), (std::vector<Bytes> { { 0xb0, 1, 65 }, { 0xb0, 33, 35 } }));

    // min 8320 moves only the fine half: 8320 + 0.51 x 8063 = 12432.13 -> 12432 = 97 x 128 + 16.
    lane.min = 8320;
    EXPECT_EQ (rig.emit (2), (std::vector<Bytes> { { 0xb0, 1, 97 }, { 0xb0, 33, 16 } }));
    rig.snapshot->laneParams[firstAutomationLane].baseline = 51;
    lane.min = 8320 + 1; // 8321 + 0.51 x 8062 = 12432.62 -> 12433: the coarse half stays
    EXPECT_EQ (rig.emit (3), (std::vector<Bytes> { { 0xb0, 33, 17 } }));

    // With max 127 it is a plain controller on the coarse number.
    lane.min = 0;
    lane.max = 127;
    EXPECT_EQ (rig.emit (4), (std::vector<Bytes> { { 0xb0, 1, 64 } })); // floor(0.51 x 127) = 64
}

TEST (AutomationOutput, NrpnSendsAllFourEveryStep)
{
    AutomationRig rig;
    // Parameter 300 = 2 x 128 + 44; 25 percent of 0..16383 = 4095.75 -> 4096 = 32 x 128 + 0.
    rig.setLane (0, automationNRPN, 300, 0, 16383, 25);
    const std::vector<Bytes> expected { { 0xb0, 99, 2 }, { 0xb0, 98, 44 }, { 0xb0, 6, 32 }, { 0xb0, 38, 0 } };
    EXPECT_EQ (rig.emit(), expected);
    EXPECT_EQ (rig.emit (1), expected);

    // 7-bit range: the value goes in controller 6 and 38 is 0.
    rig.lane (0).max = 100;
    EXPECT_EQ (rig.emit (2), (std::vector<Bytes> { { 0xb0, 99, 2 }, { 0xb0, 98, 44 }, { 0xb0, 6, 25 }, { 0xb0, 38, 0 } }));
}

TEST (AutomationOutput, RefusalsAndSilences)
{
    AutomationRig rig;
    rig.setLane (0, automationCC, 128, 0, 127, 50); // no such controller
    EXPECT_TRUE (rig.emit().empty());

    AutomationRig chord;
    chord.setLane (0, automationCC, 7, 0, 127, 100).sequencer = 32;
    chord.lane (0).channel = 0; // the chord channel, 3
    EXPECT_EQ (chord.emit(), (std::vector<Bytes> { { 0xb2, 7, 127 } }));
    chord.inputs.chordMute = 1.0f;
    chord.snapshot->laneParams[firstAutomationLane].baseline = 0;
    EXPECT_TRUE (chord.emit (1).empty());

    AutomationRig rhythm;
    rhythm.setLane (0, automationCC, 7, 0, 127, 100).sequencer = 16 + 4;
    rhythm.lane (0).channel = 0;
    rhythm.snapshot->voices[4].channel = 12;
    EXPECT_EQ (rhythm.emit(), (std::vector<Bytes> { { 0xbb, 7, 127 } }));
    rhythm.snapshot->voices[4].muted = 1;
    rhythm.snapshot->laneParams[firstAutomationLane].baseline = 0;
    EXPECT_TRUE (rhythm.emit (1).empty());

    // A melodic lane: silent with boundOnly and with the input gate closed; the emit mask
    // withholds channel 1 of the melodic group.
    AutomationRig melodic;
    melodic.setLane (0, automationCC, 7, 0, 127, 100);
    EXPECT_TRUE (melodic.emit (0, 0, 1, true).empty());
    melodic.inputs.inputGateOpen = false;
    EXPECT_TRUE (melodic.emit().empty());
    melodic.inputs.inputGateOpen = true;
    melodic.inputs.emitMask = ~(std::uint64_t { 1 } << 16) & ((std::uint64_t { 1 } << 47) - 1);
    EXPECT_TRUE (melodic.emit().empty());
}

TEST (AutomationOutput, FiringStepsSendTheirValueMappedIntoTheRange)
{
    AutomationRig rig;
    auto& lane = rig.setLane (0, automationCC, 10, 0, 127, 0);
    lane.channel = 0; // the note's channel
    lane.rangeMin = 80;
    lane.rangeMax = 20;
    lane.values[3] = 50.0f;
    rig.snapshot->pattern.steps[3][firstAutomationLane] = 1; // the lane's gate at step 3
    // Not firing: the baseline 0 clamped into 20..80 = 20 percent -> floor(25.4) = 25.
    EXPECT_EQ (rig.emit (2, 7, 5), (std::vector<Bytes> { { 0xb4, 10, 25 } }));
    // Firing at step 3: 20 + 60 x 0.5 = 50 percent -> floor(63.5) = 63, at sample 9 on channel 5.
    EXPECT_EQ (rig.emit (3, 9, 5), (std::vector<Bytes> { { 0xb4, 10, 63 } }));
    // A step without a value falls back to the baseline.
    lane.values[3] = -2000.0f;
    EXPECT_EQ (rig.emit (3, 9, 5), (std::vector<Bytes> { { 0xb4, 10, 25 } }));
}

TEST (AutomationOutput, HostileLaneFieldsStayInRange)
{
    AutomationRig rig;
    std::mt19937 random (7);
    const auto pick = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };
    for (int round = 0; round < 300; ++round)
    {
        for (int i = 0; i < automationLaneCount; ++i)
        {
            auto& l = rig.lane (i);
            l.type = pick (-3, 10);
            l.number = pick (-100, 20000);
            l.channel = pick (-5, 40);
            l.min = pick (-100000, 100000);
            l.max = pick (-100000, 100000);
            l.rangeMin = pick (-500, 500);
            l.rangeMax = pick (-500, 500);
            l.sequencer = pick (-5, 130);
            for (int s = 0; s < 16; ++s)
                l.values[(size_t) s] = pick (0, 5) == 0 ? std::numeric_limits<float>::quiet_NaN() : (float) pick (-3000, 3000);
            rig.snapshot->laneParams[(size_t) (firstAutomationLane + i)].baseline = pick (-1000, 1000);
        }
        for (auto& step : rig.snapshot->pattern.steps)
            for (int c = firstAutomationLane; c < passLaneCount; ++c)
                step[(size_t) c] = pick (0, 1);
        for (const auto& message : rig.emit (pick (0, 15), 0, pick (-3, 20)))
        {
            ASSERT_FALSE (message.empty());
            EXPECT_GE (message[0], 0x80);
            for (size_t b = 1; b < message.size(); ++b)
            {
                EXPECT_GE (message[b], 0);
                EXPECT_LE (message[b], 127);
            }
        }
    }
}

TEST (AutomationClip, SevenBitMessagesWithTheirOwnCache)
{
    AutomationSendCache cache;
    cache.reset();
    juce::MidiMessageSequence sequence;
    appendAutomationMessage (automationPitchbend, false, 2, 0, 127, sequence, 10.0, cache);
    appendAutomationMessage (automationPitchbend, false, 2, 0, 127, sequence, 11.0, cache);
    appendAutomationMessage (automationProgramChange, false, 2, 0, 5, sequence, 12.0, cache); // not its sweep
    appendAutomationMessage (automationProgramChange, true, 2, 0, 5, sequence, 12.0, cache);
    appendAutomationMessage (automationPitchbend, false, 99, 0, 127, sequence, 13.0, cache); // channel 16
    appendAutomationMessage (automationNRPN, false, 2, 300, 40, sequence, 14.0, cache);
    ASSERT_EQ (sequence.getNumEvents(), 7);

    const auto bytes = [&] (int i)
    {
        const auto& m = sequence.getEventPointer (i)->message;
        return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize());
    };
    EXPECT_EQ (bytes (0), (Bytes { 0xe1, 0, 127 }));
    EXPECT_EQ (bytes (1), (Bytes { 0xc1, 5 }));
    EXPECT_EQ (bytes (2), (Bytes { 0xef, 0, 127 }));
    EXPECT_EQ (bytes (3), (Bytes { 0xb1, 99, 2 }));
    EXPECT_EQ (bytes (6), (Bytes { 0xb1, 38, 0 }));
    EXPECT_EQ (cache.bend[1], -1); // the program change reset it
}

TEST (AutomationClip, MelodicLanesAtAPlayedStep)
{
    // A melodic CC lane on the note's channel, a program-change lane on channel 2 (sent first),
    // and two lanes that follow the rhythm and chord parts (left to their own clips). The values
    // are those of the live output worked by hand: baseline 0 into 20..80 = 20 % -> floor(25.4)
    // = 25; firing at step 3 with 50 % -> 50 % -> floor(63.5) = 63; 10 % of 127 -> 12.
    AutomationRig rig;
    auto& lane = rig.setLane (0, automationCC, 10, 0, 127, 0);
    lane.channel = 0;
    lane.rangeMin = 80;
    lane.rangeMax = 20;
    lane.values[3] = 50.0f;
    rig.snapshot->pattern.steps[3][firstAutomationLane] = 1;
    rig.setLane (1, automationProgramChange, 0, 0, 127, 10).channel = 2;
    rig.setLane (2, automationCC, 20, 0, 127, 50).sequencer = 16;
    rig.setLane (3, automationCC, 21, 0, 127, 50).sequencer = 32;

    PassLaneContext context;
    context.snapshot = rig.snapshot.get();
    context.names = &rig.names;
    AutomationSendCache cache;
    cache.reset();
    juce::MidiMessageSequence sequence;
    const auto at = [&] (int step, std::int64_t clipStep, float mute = 0.0f)
    {
        sequence.clear();
        const MelodicClipLaneStep s { (int) (clipStep / 16), 0, 16, step, clipStep, 5 };
        renderMelodicAutomationForClip (context, mute, s, sequence, cache, 24.0 * (double) clipStep);
        std::vector<Bytes> out;
        for (const auto* holder : sequence)
        {
            EXPECT_DOUBLE_EQ (holder->message.getTimeStamp(), 24.0 * (double) clipStep);
            out.emplace_back (holder->message.getRawData(), holder->message.getRawData() + holder->message.getRawDataSize());
        }
        return out;
    };
    EXPECT_EQ (at (2, 2), (std::vector<Bytes> { { 0xc1, 12 }, { 0xb4, 10, 25 } }));
    EXPECT_EQ (at (3, 3), (std::vector<Bytes> { { 0xb4, 10, 63 } })); // the program is sent already
    EXPECT_EQ (at (3, 19), (std::vector<Bytes> {}));                   // the second pass: 63 again, kept back
    EXPECT_EQ (at (4, 20), (std::vector<Bytes> { { 0xb4, 10, 25 } }));
    EXPECT_EQ (at (3, 35, 0.5f), (std::vector<Bytes> {}));             // a muted melodic part sends nothing
}
} // namespace
