// Mutations keep a pattern's density while moving a few cells; the pass values of rhythm lanes;
// rolling a rhythm lane to a new seed.

#include "EditFixture.h"
#include "Service/Bindings/ChordBindings.h"

namespace
{
using Mutation = EditFixture;

TEST_F (Mutation, OneHitMovesWithItsAccentAndTheCountStays)
{
    auto tree = freshRhythm (16);
    for (int s : { 0, 4, 8, 12 })
    {
        RhythmTree::setStepTrig (tree, 6, s, true, nullptr);
        RhythmTree::setStepAccent (tree, 6, s, true, nullptr);
    }
    const auto before = stateText();

    ASSERT_TRUE (engine.mutateRhythmVoice (6, false));
    const auto after = hits (tree, 6);
    EXPECT_EQ (after.size(), 4);
    int moved = 0;
    for (int s : after)
    {
        EXPECT_TRUE (RhythmTree::stepAccent (tree, 6, s)) << s;
        EXPECT_EQ (liveStep (6, s).trig.load(), 1);
        moved += (s % 4 != 0) ? 1 : 0;
    }
    EXPECT_EQ (moved, 1);
    for (int s : { 0, 4, 8, 12 })
        if (! after.contains (s))
        {
            EXPECT_FALSE (RhythmTree::stepAccent (tree, 6, s));
            EXPECT_EQ (liveStep (6, s).accent.load(), 0);
        }
    EXPECT_EQ (lastTransaction().first, "rhythm-mutate");

    engine.undo();
    EXPECT_EQ (stateText(), before);
}

TEST_F (Mutation, FullOrEmptyVoicesDoNotChange)
{
    auto tree = freshRhythm (16);
    EXPECT_FALSE (engine.mutateRhythmVoice (1, true));
    for (int s = 0; s < 16; ++s)
        RhythmTree::setStepTrig (tree, 1, s, true, nullptr);
    EXPECT_FALSE (engine.mutateRhythmVoice (1, true));
    EXPECT_FALSE (engine.mutateRhythmVoice (25, true));
    EXPECT_EQ (transactions(), 0);
}

TEST_F (Mutation, WideFormSwapsFivePercent)
{
    auto tree = freshRhythm (64);
    for (int s = 0; s < 64; s += 2)
        RhythmTree::setStepTrig (tree, 0, s, true, nullptr);
    ASSERT_TRUE (engine.mutateRhythmVoice (0, true));
    const auto after = hits (tree, 0);
    EXPECT_EQ (after.size(), 32);
    int odd = 0;
    for (int s : after)
        odd += s % 2;
    EXPECT_EQ (odd, 3); // 64 x 0.05 = 3.2 swaps
}

TEST_F (Mutation, LaneParameterIds)
{
    struct Case { int voice; const char* lane; const char* name; const char* id; };
    for (const auto c : { Case { 0, "accent", "threshold", "RHYTHM:L1:ACCENT:THRESHOLD" },
                          Case { 20, "humanize", "Pulses", "RHYTHM:L21:HUMANIZE:PULSES" },
                          Case { 0, "accent", "baseline", "" }, Case { 0, "accent", "seed", "" },
                          Case { 21, "accent", "threshold", "" }, Case { -1, "accent", "threshold", "" } })
        EXPECT_EQ (OstrelEngine::rhythmLaneParamId (c.voice, c.lane, c.name), juce::String (c.id)) << c.voice << c.name;
}

TEST_F (Mutation, LaneParameterWritesOnlyChanges)
{
    freshRhythm (16);
    const int current = engine.rhythmLaneParam (0, "accent", "threshold");
    EXPECT_TRUE (engine.setRhythmLaneParam (0, "accent", "threshold", current));
    EXPECT_EQ (transactions(), 0);

    ASSERT_TRUE (engine.setRhythmLaneParam (0, "accent", "threshold", current == 40 ? 41 : 40));
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("rhythm-deviation-param"), juce::String ("Accent Threshold")));
    EXPECT_EQ (engine.rhythmLaneParam (0, "accent", "threshold"), current == 40 ? 41 : 40);

    ASSERT_TRUE (engine.setRhythmLaneParam (2, "ratchet", "baseline", 30));
    EXPECT_EQ (RhythmTree::deviationParam (rhythm(), 2, "ratchet", "baseline"), 30);
    EXPECT_EQ (liveVoice (2).lanes[2].baseline.load(), 30);

    EXPECT_FALSE (engine.setRhythmLaneParam (21, "accent", "baseline", 3));
    EXPECT_FALSE (engine.setRhythmLaneParam (0, "wobble", "baseline", 3));
}

TEST_F (Mutation, RollingDrawsTheSeedsValues)
{
    // The lane values of a seed are its juce::Random sequence of nextInt (100) + 1.
    juce::Random one (1);
    for (int expected : { 1, 74, 88, 38, 80 })
        EXPECT_EQ (one.nextInt (100) + 1, expected);

    auto tree = freshRhythm (16);
    const auto lane = RhythmTree::deviationLane (tree, 4, "trigger");
    const int steps = lane.getNumChildren();
    ASSERT_TRUE (engine.rollRhythmDeviationLane (4, "trigger"));
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("rhythm-deviation-roll"), juce::String ("Trigger")));

    const auto seed = (juce::int64) lane["seed"];
    EXPECT_GE (seed, 1);
    EXPECT_LE (seed, 1073741823);
    juce::Random draws (seed);
    for (int i = 0; i < steps; ++i)
        ASSERT_EQ ((int) lane.getChild (i)["value"], draws.nextInt (100) + 1) << i;
    EXPECT_EQ (lane.getNumChildren(), steps);

    EXPECT_FALSE (engine.rollRhythmDeviationLane (21, "trigger"));
    EXPECT_FALSE (engine.rollRhythmDeviationLane (0, "sparkle"));
}

TEST_F (Mutation, DeviationMutationKeepsTheSetCount)
{
    auto tree = freshRhythm (16);
    engine.setRhythmLaneParam (1, "trigger", "threshold", 50);
    auto& laneRecord = liveVoice (1).lanes[0];
    const auto setCount = [&]
    {
        int n = 0;
        for (int i = 0; i < 16 * 4; ++i)
            n += laneRecord.values[(size_t) i].load() >= 50 ? 1 : 0;
        return n;
    };
    const int before = setCount();
    if (engine.mutateRhythmDeviation (1, "trigger", true))
        EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("rhythm-deviation-mutate"), juce::String ("Trigger")));
    EXPECT_EQ (setCount(), before);

    // Threshold 0: every value is set, so there is nothing to swap.
    engine.setRhythmLaneParam (1, "trigger", "threshold", 0);
    EXPECT_FALSE (engine.mutateRhythmDeviation (1, "trigger", true));
    EXPECT_FALSE (engine.mutateRhythmDeviation (21, "trigger", true));
}

TEST_F (Mutation, LaneMutationsRefuseLanesOutOfRange)
{
    const int before = transactions();
    EXPECT_FALSE (engine.mutateMelodicDeviationLane (43, true));
    EXPECT_FALSE (engine.mutateMelodicDeviationLane (-1, true));
    EXPECT_FALSE (engine.mutateChordDeviationLane (6, true));
    EXPECT_FALSE (engine.mutateChordDeviationLane (-1, true));
    EXPECT_EQ (transactions(), before);
}
} // namespace
