#include "Gui/DockTestSupport.h"

#include "Gui/Panels/RightDockPanel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Style/LookAndFeel.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
struct RightDockTest : ::testing::Test, docktest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    ostrel::SliderLookAndFeel_V4 sliderLookAndFeel;
    std::unique_ptr<RightDockPanel> dock;

    juce::PropertySet& settings() { return *engine.globalSettings.getUserSettings(); }

    RightDockTest()
    {
        settings().removeValue (RightDockPanel::ratioKey);
        settings().removeValue (RightDockPanel::heightsKey);
    }

    void show (const char* flag, bool on = true) { engine.state.setProperty (flag, on ? 1 : 0, nullptr); }

    RightDockPanel& build (int width = 2000, int height = 600)
    {
        dock = std::make_unique<RightDockPanel> (engine, sliderLookAndFeel);
        dock->setBounds (0, 0, width, height);
        return *dock;
    }
};

TEST_F (RightDockTest, WithoutSidePanelsTheMainPanelFillsTheArea)
{
    auto& d = build();
    EXPECT_EQ (d.mainPanel.getBounds(), juce::Rectangle<int> (0, 0, 2000, 600));
    EXPECT_FALSE (d.dock.isVisible());
    EXPECT_FALSE (d.sidePanelsResizerBar.isVisible());
    EXPECT_TRUE (d.panelSignature.isEmpty());
    EXPECT_FALSE (settings().containsKey (RightDockPanel::heightsKey));
    EXPECT_TRUE (d.widthLadder (2000).empty());
}

TEST_F (RightDockTest, TheColumnTakesItsShareAndGivesUpTheSqueeze)
{
    show ("showHistory");
    auto& d = build();
    EXPECT_NEAR (d.dock.getWidth(), 500, 5);
    EXPECT_EQ (d.sidePanelsResizerBar.getWidth(), 5);
    EXPECT_EQ (d.mainPanel.getWidth() + 5 + d.dock.getWidth(), 2000);
    EXPECT_EQ (d.panelSignature, "history");

    const int before = d.dock.getWidth();
    d.sidePanelsSqueeze = 100;
    d.syncPanels();
    EXPECT_EQ (d.dock.getWidth(), before - 100);
    EXPECT_EQ (d.dock.getRight(), 2000);
    EXPECT_EQ (d.mainPanel.getWidth() + 5 + d.dock.getWidth(), 2000);

    d.setSize (1000, 600); // the column is at its minimum of 320: nothing moves
    EXPECT_EQ (d.dock.getWidth(), 320);

    d.sidePanelsHidden = true;
    d.syncPanels();
    EXPECT_EQ (d.mainPanel.getWidth(), 1000);
    EXPECT_FALSE (d.dock.isVisible());
}

TEST_F (RightDockTest, AMovedBarIsStoredAsTheColumnsShare)
{
    show ("showHistory");
    auto& d = build (1000, 600);
    d.sidePanelsLayout.setItemPosition (1, 595);
    d.sidePanelsResizerBar.hasBeenMoved();
    EXPECT_EQ (d.dock.getWidth(), 400);
    EXPECT_DOUBLE_EQ (settings().getDoubleValue (RightDockPanel::ratioKey, 0.0), -0.4);
}

TEST_F (RightDockTest, StoredRatiosAreSanitised)
{
    const std::pair<double, double> cases[] = { { 0.3, -0.3 }, { -0.9, -0.25 }, { 0.0, -0.25 }, { -0.75, -0.75 },
                                                { std::numeric_limits<double>::quiet_NaN(), -0.25 },
                                                { std::numeric_limits<double>::infinity(), -0.25 }, { 1e300, -0.25 } };
    for (auto [stored, used] : cases)
        EXPECT_DOUBLE_EQ (RightDockPanel::sanitisedRatio (stored), used) << stored;

    // A hostile settings file lays out like a fresh one.
    settings().setValue (RightDockPanel::ratioKey, "nan");
    settings().setValue (RightDockPanel::heightsKey, "history:nan,manual:1e400,origin:-3,:,,");
    show ("showHistory");
    show ("showManual");
    show ("showOrigin");
    auto& d = build();
    EXPECT_NEAR (d.dock.getWidth(), 500, 5);
    for (auto& entry : d.dock.getEntries())
        EXPECT_GE (entry.content->getHeight(), 0);
}

TEST_F (RightDockTest, TheWidthLadderSharesTheColumnOutEvenly)
{
    show ("showHistory");
    auto& d = build();
    int width = 0;
    for (int a = 1500; a < 1700 && width == 0; ++a)
        if (d.sidePanelsWidthFor (a) == 400)
            width = a;
    ASSERT_NE (width, 0);
    const auto ladder = d.widthLadder (width);
    ASSERT_EQ (ladder.size(), 33u);
    EXPECT_EQ (std::accumulate (ladder.begin(), ladder.end() - 1, 0), 80);
    for (size_t k = 0; k < 32; ++k)
        EXPECT_TRUE (ladder[k] == 2 || ladder[k] == 3) << k;
    EXPECT_EQ (ladder.back(), 325);
    EXPECT_EQ (d.sidePanelsWidthFor (0), 0);
}

TEST_F (RightDockTest, OpeningAPanelAppendsAndExpandsIt)
{
    show ("showHistory");
    auto& d = build();
    show ("showManual");
    d.syncPanels();
    ASSERT_EQ (d.dock.getEntries().size(), 2u);
    EXPECT_EQ (d.dock.getEntries()[1].id, "manual");
    EXPECT_GT (d.manualPanel.getHeight(), d.historyPanel.getHeight());
    EXPECT_EQ (d.panelSignature, "history,manual");
    EXPECT_EQ (settings().getValue (RightDockPanel::heightsKey), d.dock.heightsToString());

    int closes = 0;
    d.onClosePanel = [&] (const juce::String& id)
    {
        EXPECT_EQ (id, "manual");
        ++closes;
    };
    d.dock.getEntries()[1].header->closeButton.triggerClick();
    docktest::pumpAll();
    EXPECT_EQ (closes, 1);

    show ("showManual", false);
    d.syncPanels();
    EXPECT_EQ (d.dock.getEntries().size(), 1u);
}

TEST_F (RightDockTest, SavedHeightsAreRestoredWhenThePanelsReturn)
{
    settings().setValue (RightDockPanel::heightsKey, "history:0.2500,manual:0.7500");
    show ("showHistory");
    show ("showManual");
    auto& d = build (2000, 22 * 2 + 400);
    EXPECT_EQ (d.historyPanel.getHeight(), 100);
    EXPECT_EQ (d.manualPanel.getHeight(), 300);
}

TEST_F (RightDockTest, SavedHeightsOfAllFivePanelsSurviveReopening)
{
    const juce::String saved ("algorithmic-generator:0.1000,clips:0.0000,history:0.2000,manual:0.4500,origin:0.2500");
    settings().setValue (RightDockPanel::heightsKey, saved);
    for (auto* flag : { "showAlgorithmicGenerator", "showClips", "showHistory", "showManual", "showOrigin" })
        show (flag);

    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE (opening);
        auto& d = build (2000, 22 * 5 + 400);
        ASSERT_EQ (d.dock.getEntries().size(), 5u);
        EXPECT_EQ (d.generatorPanel.getHeight(), 40);
        EXPECT_EQ (d.clipsPanel.getHeight(), 0);
        EXPECT_EQ (d.historyPanel.getHeight(), 80);
        EXPECT_EQ (d.manualPanel.getHeight(), 180);
        EXPECT_EQ (d.originPanel.getHeight(), 100);
        EXPECT_EQ (d.dock.heightsToString(), saved);
        EXPECT_EQ (settings().getValue (RightDockPanel::heightsKey), saved);
        dock.reset();
    }
}

TEST_F (RightDockTest, TheMainPanelsColumnsFollowTheEditorFlag)
{
    auto& d = build (800, 400);
    auto& main = d.mainPanel;
    EXPECT_FALSE (main.deviceControls.isVisible());
    EXPECT_EQ (main.laneChips.getWidth(), 800);

    show ("showEditor");
    d.syncPanels();
    EXPECT_EQ (main.deviceControls.getWidth(), 175);
    EXPECT_EQ (main.laneChips.getWidth(), 445);
    EXPECT_EQ (main.laneParams.getWidth(), 180);

    d.mainColumnsHidden = true;
    d.syncPanels();
    EXPECT_FALSE (main.laneParams.isVisible());

    CellMetrics held { 10.0, 2.0, 20.0 };
    EXPECT_FALSE (MainPanel::adoptMetrics (held, { 10.0 + 1e-10, 2.0, 20.0 }));
    EXPECT_DOUBLE_EQ (held.cellSize, 10.0);
    EXPECT_TRUE (MainPanel::adoptMetrics (held, { 10.1, 2.0, 20.0 }));
    EXPECT_DOUBLE_EQ (held.cellSize, 10.1);
}
} // namespace
