// The threshold column beside the deviation editor: which one of its 106 sliders shows for the
// lane on view, the names it carries, and its binding to the threshold parameter. Expected
// values are worked by hand from the lane tables.

#include "GuiTestRuntime.h"

#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct DeviationThresholdTest : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    std::unique_ptr<Gui::StepsPanel> panel;

    Gui::DeviationPanel& build()
    {
        panel = std::make_unique<Gui::StepsPanel> (engine);
        panel->setBounds (0, 0, 1000, 500);
        auto& column = panel->deviationPanel;
        column.setBounds (10, 20, 20, 200);
        return column;
    }
};

TEST_F (DeviationThresholdTest, OneSliderPerLaneBuiltOnce)
{
    auto& column = build();
    EXPECT_EQ (column.getNumChildComponents(), 106);
    EXPECT_EQ (column.laneSliders[0]->getName(), "MUTE:THRESHOLD");
    EXPECT_EQ (column.laneSliders[7]->getTooltip(), "Phrase Threshold");
    EXPECT_EQ (column.laneSliders[15]->getName(), "AUTOMAT5:THRESHOLD");
    EXPECT_EQ (column.rhythmSliders[0]->getName(), "RHYTHM:L1:TRIGGER:THRESHOLD");
    EXPECT_EQ (column.rhythmSliders[0]->getTooltip(), "L1 Trigger Threshold");
    EXPECT_EQ (column.rhythmSliders[83]->getName(), "RHYTHM:L21:HUMANIZE:THRESHOLD");
    EXPECT_EQ (column.chordSliders[1]->getName(), "CHORD:ADD7:THRESHOLD");
    EXPECT_EQ (column.chordSliders[5]->getTooltip(), "Chord Retrig Threshold");
    for (const auto& s : column.laneSliders)
    {
        EXPECT_EQ (s->getSliderStyle(), juce::Slider::LinearVertical);
        EXPECT_EQ (s->getMaximum(), 100.0);
        EXPECT_EQ (s->findColour (juce::Slider::thumbColourId).getARGB(), 0xffffb000u);
    }
}

TEST_F (DeviationThresholdTest, OnlyTheShownLanesSliderIsVisible)
{
    auto& column = build();
    const auto instrument = engine.rhythmVoiceInstrument (2);
    const auto voiceName = instrument.isNotEmpty() ? instrument : juce::String ("L3");
    const struct
    {
        bool show;
        int focus;
        bool rhythm;
        int voice, lane;
        bool chord;
        int chordLane;
        juce::String id, tooltip;
    } cases[] = {
        { true, 7, false, 0, 0, false, 0, "PATTERN:THRESHOLD", "Phrase Threshold" },
        { true, 0, false, 0, 0, false, 0, "MUTE:THRESHOLD", "Mute Threshold" },
        { true, 20, false, 0, 0, false, 0, {}, {} },  // automation lane 10 has no slider here
        { true, -1, false, 0, 0, false, 0, {}, {} },
        { true, 7, true, 2, 3, false, 0, "RHYTHM:L3:HUMANIZE:THRESHOLD", voiceName + " Humanize Threshold" },
        { true, 7, true, 21, 0, false, 0, {}, {} },
        { true, 7, true, 0, 4, false, 0, {}, {} },
        { true, 7, false, 0, 0, true, 1, "CHORD:ADD7:THRESHOLD", "Chord Add7 Threshold" },
        { true, 7, false, 0, 0, true, 6, {}, {} },
        { false, 7, true, 2, 3, true, 1, {}, {} },
    };
    for (const auto& c : cases)
    {
        column.layoutThresholds (c.show, c.focus, c.rhythm, c.voice, c.lane, c.chord, c.chordLane);
        int visible = 0;
        for (int i = 0; i < column.getNumChildComponents(); ++i)
            visible += column.getChildComponent (i)->isVisible() ? 1 : 0;
        auto* shown = column.shownSlider();
        if (c.id.isEmpty())
        {
            EXPECT_EQ (visible, 0) << c.focus << " " << c.voice << " " << c.lane;
            continue;
        }
        ASSERT_EQ (visible, 1) << c.id;
        ASSERT_NE (shown, nullptr);
        EXPECT_EQ (shown->getName(), c.id);
        EXPECT_EQ (shown->getTooltip(), c.tooltip);
        EXPECT_EQ (shown->getTitle(), c.tooltip);
        EXPECT_EQ (shown->getBounds(), juce::Rectangle<int> (0, 0, 20, 200)) << c.id;
    }
}

TEST_F (DeviationThresholdTest, TheSliderMovesItsParameter)
{
    auto& column = build();
    column.layoutThresholds (true, 2, false, 0, 0, false, 0);
    auto* shown = column.shownSlider();
    ASSERT_NE (shown, nullptr);
    auto* parameter = engine.apvts.getParameter ("ACCENT:THRESHOLD");
    ASSERT_NE (parameter, nullptr);
    shown->setValue (42.0, juce::sendNotificationSync);
    EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValue()), 42.0f, 0.01f);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (17.0f));
    guitest::pumpAll();
    EXPECT_EQ (shown->getValue(), 17.0);
}
} // namespace
