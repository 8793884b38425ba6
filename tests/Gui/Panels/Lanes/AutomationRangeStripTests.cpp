// The automation range strip: loading a lane's pointers, the baseline carrying the lane's steps,
// range drags as one "automation-range" step that keeps the baseline inside, changes that do not
// come from the mouse, and the steps panel showing the shown lane's slider. Expected values are
// worked by hand from the lanes each test sets up.

#include "GuiTestRuntime.h"

#include "Gui/Panels/Lanes/AutomationRangeStrip.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/Bindings/StateBindings.h"

#include <gtest/gtest.h>

namespace
{
TEST (AutomationRangeStripRules, HoldsText)
{
    EXPECT_EQ (Gui::rangeStripHoldsText (50, 20, 70), "baseline 50%, lowest 20%, highest 70%");
    EXPECT_EQ (Gui::rangeStripHoldsText (-5, 0, 100), "baseline -5%, lowest 0%, highest 100%");
}

struct RangeStrip : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    std::unique_ptr<Gui::AutomationRangeStrip> strip;

    /** Lane 11 ("automat1") with the range and baseline, and steps 0 to 3 set to the values
        (-1024: no value). */
    MacroTarget& setUp (int rangeMin, int rangeMax, int baseline, std::array<float, 4> steps = { 10, 30, 95, -1024 })
    {
        engine.setLaneProperty ("automat1", "rangeMin", rangeMin);
        engine.setLaneProperty ("automat1", "rangeMax", rangeMax);
        engine.setParameterValue ("AUTOMAT1:BASELINE", (float) baseline);
        for (int s = 0; s < 4; ++s)
            ostrel::laneEdit::writeLaneStepValue (engine.state, "automat1", s, steps[(size_t) s], nullptr);
        engine.undoManager.clearHistory();
        strip = std::make_unique<Gui::AutomationRangeStrip> (engine);
        auto& slider = *strip->sliderFor (11);
        strip->setLane (11, slider);
        return slider;
    }

    float step (int s) const
    {
        return ostrel::loadCached (engine.stateBindings->automationTargets_[0].stepValues[(size_t) s]);
    }
    juce::String text (int s) const
    {
        return ostrel::laneEdit::findAutomationLane (engine.state, "automat1").getChild (s).getProperty ("value").toString();
    }
    int target (ostrel::CachedInt ostrel::AutomationTargetBindings::*member) const
    {
        return ostrel::loadCached (engine.stateBindings->automationTargets_[0].*member);
    }
    int baseline() const { return ostrel::loadCached (engine.stateBindings->passLaneParams_[11].baseline); }
    static juce::Array<int> pointers (const juce::Slider& s)
    {
        return { juce::roundToInt (s.getMinValue()), juce::roundToInt (s.getValue()), juce::roundToInt (s.getMaxValue()) };
    }
};

TEST_F (RangeStrip, EachLaneHasItsOwnSlider)
{
    auto& slider = setUp (20, 70, 40);
    ASSERT_EQ (strip->sliders.size(), 32u);
    EXPECT_EQ (strip->getNumChildComponents(), 32);
    EXPECT_EQ (slider.getName(), "AUTOMAT1:BASELINE");
    EXPECT_EQ (slider.parameterId(), "AUTOMAT1:BASELINE");
    EXPECT_EQ (strip->sliderFor (42)->getName(), "AUTOMAT32:BASELINE");
    EXPECT_EQ (strip->sliderFor (10), nullptr);
    EXPECT_EQ (strip->sliderFor (43), nullptr);
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::ThreeValueVertical);
    EXPECT_EQ (slider.findColour (juce::Slider::thumbColourId), juce::Colour (0xffb67d00)) << "amber at 5/7";
    EXPECT_TRUE (slider.getTooltip().endsWith (
        " baseline and range\nMiddle pointer: the baseline, the value this lane rests at. Outer pointers: the lowest and highest values it sends."));
    EXPECT_FALSE (slider.isVisible());

    strip->setBounds (0, 0, 32, 200);
    EXPECT_EQ (slider.getBounds(), juce::Rectangle<int> (4, 8, 24, 184));
    strip->setBounds (0, 0, 6, 10);
    EXPECT_EQ (slider.getBounds(), juce::Rectangle<int> (4, 8, 0, 0));
}

TEST_F (RangeStrip, LoadingOrdersTheRangeAndKeepsTheBaselineInside)
{
    const struct
    {
        int rangeMin, rangeMax, baseline;
        juce::Array<int> shown; // lowest, baseline, highest
    } cases[] = {
        { 20, 70, 40, { 20, 40, 70 } },  { 80, 30, 50, { 30, 50, 80 } },  { 20, 70, 90, { 20, 70, 70 } },
        { 20, 70, 5, { 20, 20, 70 } },   { -10, 130, 60, { 0, 60, 100 } }, { 50, 50, 90, { 50, 50, 50 } },
    };
    for (const auto& c : cases)
    {
        auto& slider = setUp (c.rangeMin, c.rangeMax, c.baseline);
        EXPECT_EQ (pointers (slider), c.shown) << c.rangeMin << ".." << c.rangeMax << " at " << c.baseline;
        EXPECT_DOUBLE_EQ (slider.lastValue, (double) c.shown[1]);
    }
}

TEST_F (RangeStrip, TheBaselineCarriesTheStepsAsOneUndoStep)
{
    auto& slider = setUp (20, 70, 40);
    strip->dragStarted (0, 0);
    slider.setValue (50.0, juce::dontSendNotification);
    strip->valueChanged (0, true);
    strip->dragEnded (0);

    // 10 points of a 50-point range move the steps by 20; past 100 they stop there.
    EXPECT_FLOAT_EQ (step (0), 30.0f);
    EXPECT_FLOAT_EQ (step (1), 50.0f);
    EXPECT_FLOAT_EQ (step (2), 100.0f);
    EXPECT_EQ (text (3), "") << "a step without a value stays without one";
    EXPECT_EQ (baseline(), 50);
    EXPECT_DOUBLE_EQ (slider.lastValue, 50.0);

    engine.undoManager.undo();
    EXPECT_FLOAT_EQ (step (0), 10.0f);
    EXPECT_FLOAT_EQ (step (2), 95.0f);
    EXPECT_EQ (baseline(), 40);
    EXPECT_EQ (juce::roundToInt (slider.getValue()), 40) << "the undo reaches the pointer";
    EXPECT_TRUE (engine.undoManager.canRedo()) << "the undo wrote nothing back";
    EXPECT_FLOAT_EQ (step (1), 30.0f);
}

TEST_F (RangeStrip, BackAndForthReturnsTheSteps)
{
    auto& slider = setUp (0, 100, 40);
    strip->dragStarted (0, 0);
    for (const double v : { 41.0, 43.0, 40.0, 35.0, 40.0 })
    {
        slider.setValue (v, juce::dontSendNotification);
        strip->valueChanged (0, true);
    }
    strip->dragEnded (0);
    EXPECT_FLOAT_EQ (step (0), 10.0f);
    EXPECT_FLOAT_EQ (step (1), 30.0f);
    EXPECT_EQ (baseline(), 40);
}

TEST_F (RangeStrip, ARangeDragIsOneStepAndKeepsTheBaselineInside)
{
    auto& slider = setUp (20, 100, 90);
    strip->dragStarted (0, 2);
    EXPECT_TRUE (strip->rangeGestureOpen);
    const auto before = engine.undoManager.getUndoDescriptions().size();
    for (const double top : { 80.0, 70.0 })
    {
        slider.setMaxValue (top, juce::dontSendNotification, true); // a drag nudges the baseline down with it
        strip->valueChanged (0, true);
    }
    strip->dragEnded (0);
    EXPECT_TRUE (strip->rangeGestureOpen) << "cleared only by the posted message";
    guitest::pumpUntil ([this] { return ! strip->rangeGestureOpen; });
    EXPECT_FALSE (strip->rangeGestureOpen);

    EXPECT_EQ (target (&ostrel::AutomationTargetBindings::rangeMin), 20);
    EXPECT_EQ (target (&ostrel::AutomationTargetBindings::rangeMax), 70);
    EXPECT_EQ (baseline(), 70);
    EXPECT_FLOAT_EQ (step (0), 10.0f) << "a range drag moves no step";
    EXPECT_FLOAT_EQ (step (2), 95.0f);
    EXPECT_EQ (engine.undoManager.getUndoDescriptions().size(), before + 1);
    EXPECT_TRUE (engine.undoManager.getUndoDescription().contains ("automation-range"))
        << engine.undoManager.getUndoDescription();

    // The next drag is a step of its own.
    strip->dragStarted (0, 1);
    slider.setMinValue (30.0, juce::dontSendNotification);
    strip->valueChanged (0, true);
    strip->dragEnded (0);
    EXPECT_EQ (target (&ostrel::AutomationTargetBindings::rangeMin), 30);
    EXPECT_EQ (engine.undoManager.getUndoDescriptions().size(), before + 2);

    engine.undoManager.undo();
    engine.undoManager.undo();
    EXPECT_EQ (target (&ostrel::AutomationTargetBindings::rangeMin), 20);
    EXPECT_EQ (target (&ostrel::AutomationTargetBindings::rangeMax), 100);
    EXPECT_EQ (baseline(), 90);
}

TEST_F (RangeStrip, ChangesNotFromTheMouseAreOnlyRecorded)
{
    auto& slider = setUp (20, 70, 40);
    slider.setValue (55.0, juce::dontSendNotification);
    slider.setMaxValue (60.0, juce::dontSendNotification);
    strip->valueChanged (0, false);
    EXPECT_DOUBLE_EQ (slider.lastValue, 55.0);
    EXPECT_EQ (baseline(), 40);
    EXPECT_EQ (target (&ostrel::AutomationTargetBindings::rangeMax), 70);
    EXPECT_FLOAT_EQ (step (0), 10.0f);
    EXPECT_TRUE (engine.undoManager.getUndoDescriptions().isEmpty());

    // The parameter moved from elsewhere (a host, a macro): shown, nothing written.
    engine.setParameterValue ("AUTOMAT1:BASELINE", 60.0f);
    EXPECT_EQ (juce::roundToInt (slider.getValue()), 60);
    EXPECT_DOUBLE_EQ (slider.lastValue, 60.0);
    EXPECT_FLOAT_EQ (step (0), 10.0f);
}

TEST_F (RangeStrip, AFlatRangeMovesNoStep)
{
    // A flat range pins all three pointers; a baseline recorded elsewhere still differs from it.
    auto& slider = setUp (50, 50, 50);
    engine.setParameterValue ("AUTOMAT1:BASELINE", 45.0f);
    EXPECT_EQ (pointers (slider), juce::Array<int> ({ 50, 50, 50 }));
    slider.lastValue = 40.0;
    strip->dragStarted (0, 0);
    strip->valueChanged (0, true);
    strip->dragEnded (0);
    EXPECT_EQ (baseline(), 50);
    EXPECT_FLOAT_EQ (step (0), 10.0f) << "no division by a flat range";
    EXPECT_FLOAT_EQ (step (1), 30.0f);
    EXPECT_DOUBLE_EQ (slider.lastValue, 50.0);
}

TEST_F (RangeStrip, TheStepsPanelShowsTheShownLanesSlider)
{
    engine.setLaneProperty ("automat3", "rangeMin", 80);
    engine.setLaneProperty ("automat3", "rangeMax", 30);
    engine.state.setProperty ("showEditor", 1, nullptr);
    Gui::StepsPanel panel (engine);
    panel.setBounds (0, 0, 1000, 500);
    panel.setShowAutomation (true, false);
    panel.setShowDeviation (false, false);
    panel.setShownAutomationLane (13, false);
    panel.resized();

    EXPECT_TRUE (panel.rangeStrip.isVisible());
    EXPECT_LE (panel.rangeStrip.getWidth(), 32);
    for (int lane = 11; lane <= 42; ++lane)
        EXPECT_EQ (panel.rangeStrip.sliderFor (lane)->isVisible(), lane == 13) << lane;
    const auto& slider = *panel.rangeStrip.sliderFor (13);
    EXPECT_EQ (juce::roundToInt (slider.getMinValue()), 30);
    EXPECT_EQ (juce::roundToInt (slider.getMaxValue()), 80);

    panel.setShownAutomationLane (12, false);
    EXPECT_FALSE (panel.rangeStrip.sliderFor (13)->isVisible());
    EXPECT_TRUE (panel.rangeStrip.sliderFor (12)->isVisible());

    panel.setFocusLane (3, false);
    panel.setShowDeviation (true, false);
    for (int lane = 11; lane <= 42; ++lane)
        EXPECT_FALSE (panel.rangeStrip.sliderFor (lane)->isVisible()) << lane;
    EXPECT_FALSE (panel.rangeStrip.isVisible());
}
} // namespace

namespace
{
TEST_F (RangeStrip, TheTickFollowsChangesMadeElsewhereAndWordsTheHoverLine)
{
    // A window puts the strip on screen, as the steps panel does.
    engine.state.setProperty ("showAutomation", 1, nullptr);
    engine.state.setProperty ("shownAutomationLane", 11, nullptr);
    auto& slider = setUp (20, 70, 40);
    strip->setBounds (0, 0, 32, 200);
    strip->addToDesktop (0);
    strip->setVisible (true);
    slider.setVisible (true);
    ASSERT_TRUE (strip->isShowing());

    engine.setLaneProperty ("automat1", "rangeMax", 60); // an undo or the form, say
    strip->timerCallback();
    EXPECT_EQ (pointers (slider), juce::Array<int> ({ 20, 40, 60 }));
    EXPECT_EQ (slider.getProperties()["ostrelHolds"].toString(), "baseline 40%, lowest 20%, highest 60%");
    EXPECT_TRUE (slider.getTooltip().endsWith ("Outer pointers: the lowest and highest values it sends."));
    strip->removeFromDesktop();
}
} // namespace
