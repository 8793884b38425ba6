// The lane chips' hover help, the automation chips' help, and disconnecting an automation lane.
// Expected texts are the panel's own words, worked by hand for each state.

#include "GuiTestRuntime.h"

#include "Gui/Panels/Steps/LaneChipStrip.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Service/Bindings/StateBindings.h"

#include <gtest/gtest.h>

namespace
{
struct ChipHoverTest : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    std::unique_ptr<LaneChipStrip> strip;

    LaneChipStrip& build()
    {
        engine.state.setProperty ("showEditor", 1, nullptr);
        strip = std::make_unique<LaneChipStrip> (engine);
        strip->setBounds (0, 0, 800, 400);
        return *strip;
    }

    /** The hover help over the middle of the chip of id in a row. */
    static Gui::HoverBubbleManager::Info over (LaneChipStrip& s, Gui::ChipStrip& row, int id)
    {
        const auto ids = row.model.ids();
        const int index = ids.indexOf (id);
        EXPECT_GE (index, 0) << id;
        const auto r = row.layoutChips (ids)[juce::jmax (0, index)];
        auto info = s.chipHoverInfo (row, r.getCentre().toInt());
        EXPECT_EQ (info.anchor, r.toNearestInt());
        return info;
    }

    static juce::String lines (const Gui::HoverBubbleManager::Info& info) { return info.holds.joinIntoString ("|"); }
};

TEST_F (ChipHoverTest, ChordAndMelodicChips)
{
    auto& s = build();
    s.stepsPanel.setCurrentChordDeviation (1);
    auto info = over (s, *s.chordChips, 1);
    EXPECT_EQ (info.title, "Add7 lane");
    EXPECT_EQ (lines (info), "Add seventh|selected");
    info = over (s, *s.chordChips, 5);
    EXPECT_EQ (info.title, "Retrig lane");
    EXPECT_EQ (lines (info), "Retrigger");
    EXPECT_EQ (lines (over (s, *s.chordChips, 2)), "Drop fifth");
    EXPECT_EQ (lines (over (s, *s.chordChips, 0)), "");

    // A hidden, focused melodic lane reads "hidden" alone.
    s.stepsPanel.setFocusLane (4, false);
    info = over (s, *s.deviationChips, 4);
    EXPECT_EQ (info.title, "Ratchet lane");
    EXPECT_EQ (lines (info), "selected");
    s.stepsPanel.setShowDeviation (true, false);
    EXPECT_EQ (lines (over (s, *s.deviationChips, 4)), "selected|editor open");
    engine.setMelodicDeviationHidden (4, true);
    EXPECT_EQ (lines (over (s, *s.deviationChips, 4)), "hidden");

    // Beside every chip: nothing.
    const auto beside = s.chipHoverInfo (*s.chordChips, { 1, 5 });
    EXPECT_TRUE (beside.title.isEmpty());
    EXPECT_TRUE (beside.holds.isEmpty());
}

TEST_F (ChipHoverTest, RhythmChips)
{
    auto& s = build();
    s.stepsPanel.setShowRhythm (true, false);
    s.stepsPanel.setCurrentRhythmVoice (2);
    s.stepsPanel.setShowAutomation (true, false);

    const auto label = engine.rhythmVoiceLabel (2);
    auto info = over (s, *s.rhythmChips, 2);
    EXPECT_EQ (info.title, (label.isEmpty() ? juce::String ("None") : label) + " voice");
    EXPECT_TRUE (info.holds.contains ("selected"));
    EXPECT_TRUE (info.holds.contains ("automation open"));

    info = over (s, *s.rhythmChips, 1003);
    EXPECT_EQ (info.title, "Humanise deviation");
    EXPECT_EQ (lines (info), "");
    s.stepsPanel.setCurrentRhythmDeviation (3);
    EXPECT_EQ (lines (over (s, *s.rhythmChips, 1003)), "selected");
}

TEST_F (ChipHoverTest, AutomationChipsAndDisconnect)
{
    auto& s = build();
    auto& p = s.stepsPanel;
    p.setShowRhythm (true, false);
    p.setCurrentRhythmVoice (3);
    p.followSelectionAutomationLane();
    const int lane = p.laneFollowingSelection();
    ASSERT_GE (lane, 11);
    const int n = lane - 10;
    p.setShowAutomation (true, false);
    ASSERT_TRUE (p.automationChipStrip->isVisible());

    const juce::String id (engine.passLaneNames.laneIds[(size_t) lane]);
    engine.setLaneProperty (id, "type", 0);
    const auto ids = p.automationChipStrip->model.ids();
    const auto r = p.automationChipStrip->layoutChips (ids)[ids.indexOf (lane)];
    auto info = p.automationChipHoverInfo (r.getCentre().toInt());
    EXPECT_EQ (info.title, "Automation " + juce::String (n) + "\ncontext menu: disconnect");
    EXPECT_EQ (lines (info), "shown|not set up yet");
    engine.setLaneProperty (id, "type", 5);
    EXPECT_EQ (lines (p.automationChipHoverInfo (r.getCentre().toInt())), "shown");

    // The lane's pass parameters go back to their defaults, and a macro aimed at one of them is
    // let go with the lane; a macro aimed at another lane keeps its target.
    const juce::String prefix (engine.passLaneNames.prefixes[(size_t) lane]);
    const struct
    {
        const char* suffix;
        float set, afterwards; // the default: Impact has all four quarters on
        int macro;
    } rows[] = { { ":THRESHOLD", 70.0f, 0.0f, 2 }, { ":IMPACT", 5.0f, 15.0f, 4 } };
    const auto valueOf = [this] (const juce::String& id)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (engine.apvts.getParameter (id));
        return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : -1.0f;
    };
    for (const auto& row : rows)
    {
        engine.setParameterValue (prefix + row.suffix, row.set);
        ASSERT_EQ (valueOf (prefix + row.suffix), row.set) << row.suffix;
        engine.macroValues[row.macro].target = (prefix + row.suffix).toLowerCase();
        engine.macroValues[row.macro].label = "Mine";
    }
    engine.macroValues[3].target = "MUTE:THRESHOLD";

    p.disconnectAutomationLane (lane);
    EXPECT_EQ (p.automationBinding (lane), 127);
    for (const auto& row : rows)
    {
        EXPECT_EQ (valueOf (prefix + row.suffix), row.afterwards) << row.suffix;
        EXPECT_EQ (engine.macroValues[row.macro].target.get(), "") << row.suffix;
        EXPECT_EQ (engine.macroValues[row.macro].label.get(), "") << row.suffix;
    }
    EXPECT_EQ (engine.macroValues[3].target.get(), "MUTE:THRESHOLD");
    EXPECT_EQ (engine.undoManager.getUndoDescription().upToFirstOccurrenceOf ("|", false, false),
               "automation-disconnect");
    EXPECT_EQ (p.viewValue ("shownAutomationLane"), -1) << "no other lane follows voice 4";
    EXPECT_FALSE (p.automationChipStrip->model.ids().contains (lane));
    EXPECT_TRUE (p.addLaneButton.isEnabled());

    // The next lane added for the voice is the same one, and it starts with every quarter on.
    p.followSelectionAutomationLane();
    ASSERT_EQ (p.laneFollowingSelection(), lane);
    EXPECT_EQ (valueOf (prefix + ":IMPACT"), 15.0f);

    // Lanes outside the automation lanes are left alone.
    const auto undoBefore = engine.undoManager.getUndoDescriptions().size();
    p.disconnectAutomationLane (5);
    p.disconnectAutomationLane (43);
    EXPECT_EQ (engine.undoManager.getUndoDescriptions().size(), undoBefore);
}
} // namespace
