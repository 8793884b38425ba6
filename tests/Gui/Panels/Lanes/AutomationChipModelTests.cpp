// The automation chip row's model: labels, which lanes get chips in which view, dimming, the
// polled state text, the chip menu and its choices, and the steps panel's add-lane button that
// follows the row. Expected values are worked by hand from the lanes each test sets up.

#include "GuiTestRuntime.h"

#include "Gui/Panels/Lanes/AutomationChipModel.h"
#include "Gui/Panels/Steps/LaneChipStrip.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Service/Bindings/StateBindings.h"

#include <gtest/gtest.h>

namespace
{
TEST (AutomationChipRules, WhichTargetsDriveSomething)
{
    const struct
    {
        int type, number;
        bool target;
    } cases[] = {
        { 0, 5, false },   { 0, -1, false },  { 1, -1, false },  { 1, 0, true },   { 2, -1, false }, { 2, 300, true },
        { 3, 16383, true }, { 4, -1, true },  { 5, -1, true },   { 6, -1, true },  { 7, -1, true },  { 8, -1, false },
        { 8, 3, true },     { 99, 0, true },  { -1, 3, false },  { -4, -1, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::automationLaneHasTarget (c.type, c.number), c.target) << c.type << " " << c.number;
}

struct AutomationChips : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;

    static juce::String id (int lane) { return "automat" + juce::String (lane - 10); }

    void lane (int l, int sequencer, const juce::String& name = {}, int type = 0, int number = -1)
    {
        engine.setLaneProperty (id (l), "sequencer", sequencer);
        engine.setLaneProperty (id (l), "name", name);
        engine.setLaneProperty (id (l), "type", type);
        engine.setLaneProperty (id (l), "number", number);
    }

    /** Every lane unassigned, then the view. */
    void view (int rhythm, int chord, int voice, int shown)
    {
        for (int l = 11; l <= 42; ++l)
            engine.setLaneProperty (id (l), "sequencer", 127);
        engine.state.setProperty ("showRhythm", rhythm, nullptr);
        engine.state.setProperty ("showChord", chord, nullptr);
        engine.state.setProperty ("currentRhythmVoice", voice, nullptr);
        engine.state.setProperty ("shownAutomationLane", shown, nullptr);
    }

    static juce::StringArray items (const juce::PopupMenu& menu, juce::Array<int>* itemIds = nullptr,
                                    juce::Array<bool>* enabled = nullptr)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            texts.add (item.isSeparator ? juce::String ("--") : item.text);
            if (itemIds != nullptr)
                itemIds->add (item.itemID);
            if (enabled != nullptr)
                enabled->add (item.isEnabled);
        }
        return texts;
    }
};

TEST_F (AutomationChips, LabelsFollowNameThenDefinitionThenNumber)
{
    view (0, 0, 0, -1);
    lane (11, 0, "Cutoff");
    engine.setLaneProperty (id (12), "parameter_name", "Resonance");
    engine.setLaneProperty (id (13), "name", "Sweep");
    engine.setLaneProperty (id (13), "parameter_name", "Resonance");
    const struct
    {
        int lane;
        const char* label;
    } cases[] = {
        { 11, "Cutoff" }, { 12, "Resonance" }, { 13, "Sweep" }, { 42, "Auto 32" }, { 20, "Auto 10" },
        { 10, "Auto 0" }, { 5, "Auto -5" },    { 43, "Auto 33" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::automationChipLabel (engine, c.lane), c.label) << c.lane;
}

TEST_F (AutomationChips, TheViewChoosesTheLanesAndTheStateTextNamesThem)
{
    auto model = Gui::makeAutomationChipModel (engine, {});
    view (0, 0, 0, 12);
    lane (11, 0, "Cutoff", 1, 74);
    lane (12, 0);
    lane (14, 16 + 3, "Snare tone", 5, -1);
    lane (15, 32, {}, 1, -1);
    // 28 lanes left unassigned.
    EXPECT_EQ (model.ids(), juce::Array<int> ({ 11, 12 }));
    EXPECT_EQ (model.signature(), "0/12/28:11+Cutoff:12-Auto 2");
    EXPECT_TRUE (model.isSelected (12));
    EXPECT_FALSE (model.isSelected (11));
    EXPECT_FALSE (model.isUnavailable (11));
    EXPECT_TRUE (model.isUnavailable (12));
    EXPECT_TRUE (model.isUnavailable (9)) << "a lane outside 11 to 42 is dimmed";
    EXPECT_EQ (model.colour (11), Gui::laneColour (11));
    EXPECT_FALSE (model.group) << "the chips form one group";

    // The rhythm view of voice 3 (aftertouch needs no number); the rhythm flag wins over the chord's.
    engine.state.setProperty ("showRhythm", 1, nullptr);
    engine.state.setProperty ("showChord", 1, nullptr);
    engine.state.setProperty ("currentRhythmVoice", 3, nullptr);
    EXPECT_EQ (model.ids(), juce::Array<int> ({ 14 }));
    EXPECT_EQ (model.signature(), "19/12/28:14+Snare tone");

    engine.state.setProperty ("showRhythm", 0, nullptr);
    EXPECT_EQ (model.ids(), juce::Array<int> ({ 15 }));
    EXPECT_EQ (model.signature(), "32/12/28:15-Auto 5");
}

TEST_F (AutomationChips, RenamesAndAssignmentsReachTheRowsPoll)
{
    view (0, 0, 0, 11);
    lane (11, 0);
    int changes = 0, shown = 0;
    Gui::AutomationChipCallbacks callbacks;
    callbacks.onRowChanged = [&] { ++changes; };
    callbacks.onShow = [&] (int l) { shown = l; };
    Gui::ChipStrip row (Gui::makeAutomationChipModel (engine, std::move (callbacks)));
    row.timerCallback();
    ASSERT_EQ (changes, 1);
    row.timerCallback();
    EXPECT_EQ (changes, 1) << "nothing changed";

    engine.setLaneProperty (id (11), "name", "Cutoff");
    row.timerCallback();
    EXPECT_EQ (changes, 2) << "a rename with the same chips";

    engine.setLaneProperty (id (30), "sequencer", 16);
    row.timerCallback();
    EXPECT_EQ (changes, 3) << "one lane fewer unassigned";

    row.model.onClick (11);
    EXPECT_EQ (shown, 11);
}

TEST_F (AutomationChips, TheChipMenuShowsOrDisconnects)
{
    view (0, 0, 0, 11);
    lane (11, 0, "Cutoff", 1, 74);
    lane (12, 0);

    juce::Array<int> itemIds;
    juce::Array<bool> enabled;
    EXPECT_EQ (items (Gui::automationChipMenu (engine, 11), &itemIds, &enabled),
               juce::StringArray ({ "Show Cutoff", "--", "Disconnect & clear Cutoff" }));
    EXPECT_EQ (itemIds, juce::Array<int> ({ 2, 0, 1 }));
    EXPECT_FALSE (enabled[0]) << "the shown lane's chip";
    EXPECT_TRUE (enabled[2]);

    enabled.clear();
    EXPECT_EQ (items (Gui::automationChipMenu (engine, 12), nullptr, &enabled),
               juce::StringArray ({ "Show Auto 2", "--", "Disconnect & clear Auto 2" }));
    EXPECT_TRUE (enabled[0]);

    engine.setLaneProperty (id (12), "name", "Drive");
    EXPECT_EQ (items (Gui::automationChipMenu (engine, 12))[0], "Show Drive") << "taken afresh";
    EXPECT_TRUE (items (Gui::automationChipMenu (engine, 10)).isEmpty());
    EXPECT_TRUE (items (Gui::automationChipMenu (engine, 43)).isEmpty());

    juce::Array<int> calls;
    Gui::AutomationChipCallbacks callbacks;
    callbacks.onShow = [&] (int l) { calls.add (l); };
    callbacks.onDisconnect = [&] (int l) { calls.add (-l); };
    for (const int chosen : { 2, 1, 0, 3, -1 })
        Gui::automationChipChoice (callbacks, 12, chosen);
    EXPECT_EQ (calls, juce::Array<int> ({ 12, -12 }));
    Gui::automationChipChoice ({}, 12, 1); // no callbacks: nothing happens
}

TEST_F (AutomationChips, TheAddButtonFollowsTheRow)
{
    engine.state.setProperty ("showEditor", 1, nullptr);
    Gui::StepsPanel panel (engine);
    panel.setBounds (0, 0, 1000, 500);
    panel.setShowAutomation (true, false);
    view (0, 0, 0, -1);
    panel.automationChipStrip->timerCallback();
    EXPECT_TRUE (panel.addLaneButton.isEnabled());

    for (int l = 11; l <= 42; ++l)
        engine.setLaneProperty (id (l), "sequencer", 0);
    panel.automationChipStrip->timerCallback();
    EXPECT_FALSE (panel.addLaneButton.isEnabled()) << "no lane left unassigned";
    EXPECT_EQ (panel.automationChipStrip->model.ids().size(), 32);
}
} // namespace
