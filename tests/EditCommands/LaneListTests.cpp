// Lane lists: hiding, showing and muting lanes, the display orders and the single-lane view.

#include "EditFixture.h"

namespace
{
using LaneLists = EditFixture;

TEST_F (LaneLists, HidingTheCurrentVoiceSelectsTheFirstShown)
{
    freshRhythm (16);
    engine.state.setProperty ("currentRhythmVoice", 0, nullptr);
    const auto before = stateText();

    ASSERT_TRUE (engine.setRhythmLaneHidden (0, true));
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("rhythm-lane-hide"), juce::String ("BD")));
    EXPECT_EQ (liveVoice (0).hidden.load(), 1);
    EXPECT_FALSE (engine.rhythmLaneOrder().contains (0));
    const int first = engine.rhythmLaneOrder().getFirst();
    EXPECT_EQ ((int) engine.state["currentRhythmVoice"], first);
    EXPECT_TRUE (engine.stepsViewDirty.load());

    engine.undo();
    EXPECT_EQ (stateText(), before);
    EXPECT_TRUE (engine.rhythmLaneOrder().contains (0));
}

TEST_F (LaneLists, HidingEveryVoiceLeavesTheSelection)
{
    freshRhythm (16);
    engine.state.setProperty ("currentRhythmVoice", 5, nullptr);
    for (int v = 0; v < 21; ++v)
        if (v != 5)
            engine.setRhythmLaneHidden (v, true);
    EXPECT_EQ ((int) engine.state["currentRhythmVoice"], 5);
    engine.setRhythmLaneHidden (5, true);
    EXPECT_TRUE (engine.rhythmLaneOrder().isEmpty());
    EXPECT_EQ ((int) engine.state["currentRhythmVoice"], 5);
}

TEST_F (LaneLists, MutingIsMirroredAndRangeChecked)
{
    freshRhythm (16);
    ASSERT_TRUE (engine.setRhythmLaneMuted (4, true));
    EXPECT_EQ (lastTransaction().first, "rhythm-lane-mute");
    EXPECT_EQ (liveVoice (4).muted.load(), 1);
    ASSERT_TRUE (engine.setRhythmLaneMuted (4, false));
    EXPECT_EQ (lastTransaction().first, "rhythm-lane-unmute");
    EXPECT_EQ (liveVoice (4).muted.load(), 0);

    const int before = transactions();
    for (int bad : { -1, 21 })
    {
        EXPECT_FALSE (engine.setRhythmLaneMuted (bad, true));
        EXPECT_FALSE (engine.setRhythmLaneHidden (bad, true));
    }
    EXPECT_FALSE (engine.setMelodicDeviationHidden (11, true));
    EXPECT_FALSE (engine.setRhythmDeviationHidden (4, true));
    EXPECT_FALSE (engine.setChordDeviationHidden (6, true));
    EXPECT_FALSE (engine.setChordDeviationHidden (-1, true));
    EXPECT_EQ (transactions(), before);
}

TEST_F (LaneLists, MelodicLanesInStoredOrderWithThePhraseFirst)
{
    auto& bindings = *engine.stateBindings;
    engine.state.setProperty ("showAspects", 2, nullptr);
    // No stored orders: the phrase lane (7) first.
    for (auto lane : engine.state.getChildWithName ("melodic"))
        lane.removeProperty ("order", nullptr);
    engine.melodicDeviationCacheDirty.store (true);
    EXPECT_EQ (engine.visibleMelodicDeviationLanes(), juce::Array<int> ({ 7, 0, 1, 2, 3, 4, 5, 6, 8, 9, 10 }));

    // Two lanes of one order keep their index order.
    auto melodic = engine.state.getChildWithName ("melodic");
    for (const auto* lane : { "deviation:key", "deviation:mute" })
        melodic.getChildWithName (lane).setProperty ("order", 0, nullptr);
    engine.melodicDeviationCacheDirty.store (true);
    EXPECT_EQ (engine.visibleMelodicDeviationLanes().getFirst(), 0);
    EXPECT_EQ (engine.visibleMelodicDeviationLanes()[1], 7);
    EXPECT_EQ (engine.visibleMelodicDeviationLanes()[2], 8);
    juce::ignoreUnused (bindings);
}

TEST_F (LaneLists, HidingTheOnlyShownFocusedLaneClearsTheFocus)
{
    auto melodic = engine.state.getChildWithName ("melodic");
    for (int lane = 0; lane < 11; ++lane)
        if (lane != 3)
            engine.setMelodicDeviationHidden (lane, true);
    engine.state.setProperty ("focusLane", 3, nullptr);
    engine.state.setProperty ("monoLane", 3, nullptr);

    ASSERT_TRUE (engine.setMelodicDeviationHidden (3, true));
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("melodic-dev-hide"), juce::String ("Slide")));
    EXPECT_EQ ((int) engine.state["focusLane"], -1);
    EXPECT_EQ ((int) engine.state["monoLane"], 3);
    EXPECT_EQ (engine.stateBindings->melodicLaneHidden_[3].load(), 1);
}

TEST_F (LaneLists, SingleLaneViewShowsOneLanePerList)
{
    freshRhythm (16);
    engine.state.setProperty ("monoLane", 4, nullptr);
    engine.state.setProperty ("showAspects", 1, nullptr);
    engine.state.setProperty ("currentRhythmDeviation", 2, nullptr);
    engine.state.setProperty ("currentChordDeviation", 9, nullptr);
    EXPECT_EQ (engine.visibleMelodicDeviationLanes(), juce::Array<int> ({ 4 }));
    EXPECT_EQ (engine.visibleRhythmDeviationLanes(), juce::Array<int> ({ 2 }));
    EXPECT_EQ (engine.visibleChordDeviationLanes(), juce::Array<int> ({ 5 }));

    engine.state.setProperty ("showAspects", 2, nullptr);
    EXPECT_EQ (engine.visibleRhythmDeviationLanes(), juce::Array<int> ({ 0, 1, 2, 3 }));
    EXPECT_EQ (engine.visibleChordDeviationLanes().size(), 6);
}

TEST_F (LaneLists, DeviationLanesHideWithTheirTitles)
{
    freshRhythm (16);
    engine.state.setProperty ("currentRhythmDeviation", 0, nullptr);
    engine.state.setProperty ("currentChordDeviation", 1, nullptr);
    engine.state.setProperty ("showAspects", 2, nullptr);

    ASSERT_TRUE (engine.setRhythmDeviationHidden (0, true));
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("rhythm-dev-hide"), juce::String ("Trigger")));
    EXPECT_EQ (engine.rhythmDeviationOrder(), juce::Array<int> ({ 1, 2, 3 }));
    EXPECT_EQ ((int) engine.state["currentRhythmDeviation"], 1);

    ASSERT_TRUE (engine.setChordDeviationHidden (1, true));
    EXPECT_EQ (lastTransaction(), std::make_pair (juce::String ("chord-dev-hide"), juce::String ("Add7")));
    EXPECT_FALSE (engine.visibleChordDeviationLanes().contains (1));
    EXPECT_EQ ((int) engine.state["currentChordDeviation"], 0);

    EXPECT_EQ (OstrelEngine::chordDeviationLaneTitle (2), "Drop5");
    EXPECT_EQ (OstrelEngine::chordDeviationLaneTitle (6), "");
}
} // namespace
