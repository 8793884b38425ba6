// View values and settings from outside (a state, the settings file) read within their ranges,
// and the automation lane the views choose after a change.

#include "EditorFixture.h"

#include "Utility/SettingsKeys.h"

using namespace editortest;

namespace
{
struct ViewValues : EditorTest
{
    /** Makes automation lane n (1 to 32) follow a sequencer mode: 0 melodic, 16 + v voice v, 32 chord. */
    void follow (int lane, int mode)
    {
        auto automations = engine.state.getOrCreateChildWithName ("automations", nullptr);
        automations.getOrCreateChildWithName ("automation:automat" + juce::String (lane), nullptr)
            .setProperty ("sequencer", mode, nullptr);
    }
};
} // namespace

TEST_F (ViewValues, AFlowStripValueOutsideItsRangeReadsAsTheNearest)
{
    engine.state.setProperty ("showFlowStrip", 9, nullptr);
    open();
    EXPECT_TRUE (editor->flowStrip.compact);
    EXPECT_EQ (editor->flowStrip.getHeight(), 34);
    EXPECT_NE (info (0x2067).flags & juce::ApplicationCommandInfo::isTicked, 0);

    engine.state.setProperty ("showFlowStrip", -4, nullptr);
    editor->refreshAllViews();
    EXPECT_FALSE (editor->flowStrip.isVisible());
    EXPECT_NE (info (0x2067).flags & juce::ApplicationCommandInfo::isDisabled, 0);
}

TEST_F (ViewValues, TheMacroBandHeightFromTheSettingsStaysWithinTheBand)
{
    struct Case
    {
        juce::var stored;
        int remembered, band;
    };
    // The band is at most 146 high (196 less 50) and never below 20.
    const Case cases[] = { { 100000, 16384, 146 }, { -5, 0, 20 }, { 90, 90, 90 }, { "tall", 0, 20 } };
    engine.state.setProperty ("showMacros", 1, nullptr);
    for (const auto& c : cases)
    {
        settings().setValue ("layout/macroPanelHeight", c.stored);
        open();
        EXPECT_EQ (editor->macroPanelHeight, c.remembered) << c.stored.toString();
        EXPECT_EQ (editor->macroPanel.getHeight(), c.band) << c.stored.toString();
        editor.reset();
    }
    settings().removeValue ("layout/macroPanelHeight");
}

TEST_F (ViewValues, TheWindowSizeSettingIsTakenWithinAWindowsEdges)
{
    engine.state.removeProperty ("windowWidth", nullptr);
    engine.state.removeProperty ("windowHeight", nullptr);
    settings().setValue ("window/width", 1000000);
    settings().setValue ("window/height", 0);
    open();
    EXPECT_EQ (editor->getWidth(), 16384);
    EXPECT_EQ (editor->getHeight(), 332);
    settings().removeValue ("window/width");
    settings().removeValue ("window/height");
}

TEST_F (ViewValues, APageOfSevenStepsFromTheSettingsReadsAsTheSmallestPage)
{
    settings().setValue (ostrel::settings::pageSteps.name, 7);
    open();
    auto& steps = editor->rightDock.mainPanel.laneChips.stepsPanel;
    EXPECT_EQ (steps.pageSizeSetting, 16);
    EXPECT_LE (steps.getGrid().visibleStepCount, 16);
    // Fewer than 32 steps to a page: the rhythm chip row (366) sets the narrowest window.
    EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 366 + 32);
    settings().removeValue (ostrel::settings::pageSteps.name);
}

TEST_F (ViewValues, TheShownAutomationLaneFollowsTheShownSequencer)
{
    follow (2, 16 + 5); // voice 5
    follow (5, 16 + 3); // voice 3
    follow (9, 16 + 3);
    engine.state.setProperty ("showRhythm", 1, nullptr);
    engine.state.setProperty ("showChord", 0, nullptr);
    engine.state.setProperty ("currentRhythmVoice", 3, nullptr);
    engine.state.setProperty ("shownAutomationLane", 12, nullptr);
    open();
    engine.connectValues();
    settings().removeValue ("stepsPanel/shownAutomationLane");

    editor->refreshAllViews();
    EXPECT_EQ ((int) engine.state["shownAutomationLane"], 15) << "the first lane that follows voice 3";
    EXPECT_FALSE (settings().containsKey ("stepsPanel/shownAutomationLane")) << "a refresh saves nothing";

    // Already following: left alone.
    engine.state.setProperty ("shownAutomationLane", 19, nullptr); // automation lane 9
    editor->refreshAllViews();
    EXPECT_EQ ((int) engine.state["shownAutomationLane"], 19);

    // Nothing follows the chord part: no lane shows.
    engine.state.setProperty ("showRhythm", 0, nullptr);
    engine.state.setProperty ("showChord", 1, nullptr);
    editor->refreshAllViews();
    EXPECT_EQ ((int) engine.state["shownAutomationLane"], -1);
}
