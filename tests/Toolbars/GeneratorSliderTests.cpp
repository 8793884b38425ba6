// The steps and temperature sliders over a real engine: what they show per view, the live length
// drag as one undo step, value changes outside a drag, the temperature's holds line and the
// engine values the die reads.

#include "FactoryFixture.h"

#include "Gui/Toolbars/Bottom/GeneratorSliderItems.h"
#include "GuiTestRuntime.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/State/ChordPattern.h"
#include "Service/State/RhythmTree.h"

#include <gtest/gtest.h>

namespace
{
struct GeneratorSliderTest : toolbartest::FactoryFixture
{
    std::unique_ptr<juce::ToolbarItemComponent> stepsItem { factory.createItem (2) };
    std::unique_ptr<juce::ToolbarItemComponent> temperatureItem { factory.createItem (3) };

    Gui::StepsToolbarSlider& steps() { return *dynamic_cast<Gui::StepsToolbarSlider*> (stepsItem.get()); }
    Gui::TemperatureToolbarSlider& temperature()
    {
        return *dynamic_cast<Gui::TemperatureToolbarSlider*> (temperatureItem.get());
    }

    void view (int which) // 0 melodic, 1 rhythm, 2 chord
    {
        engine.chordViewShown = which == 2;
        engine.rhythmViewShown = which == 1;
    }

    void drag (std::initializer_list<int> values)
    {
        auto& slider = steps().slider;
        slider.onDragStart();
        for (auto v : values)
            slider.setValue (v, juce::sendNotificationSync);
        slider.onDragEnd();
    }

    static void runMessages() { guitest::pumpAll(); }

    int patternSteps() { return engine.state.getChildWithName ("melodic").getChildWithName ("pattern").getNumChildren(); }

    juce::String holds() { return temperature().slider.getProperties()["ostrelHolds"].toString(); }

    juce::String rhythmText() { return engine.rhythmTree().toXmlString(); }
};
} // namespace

TEST_F (GeneratorSliderTest, BuiltWithTheirRangesNamesAndPointers)
{
    EXPECT_EQ (factory.stepsSlider, stepsItem.get());
    EXPECT_EQ (factory.temperatureSlider, temperatureItem.get());
    EXPECT_EQ (steps().slider.getName(), "steps slider");
    EXPECT_EQ (temperature().slider.getName(), "temperature slider");
    EXPECT_EQ (steps().slider.getMinimum(), 1.0);
    EXPECT_EQ (steps().slider.getMaximum(), 128.0);
    EXPECT_EQ (temperature().slider.getMinimum(), 1.0);
    EXPECT_EQ (temperature().slider.getMaximum(), 5.0);
    EXPECT_DOUBLE_EQ (temperature().slider.getInterval(), 0.1);
    EXPECT_EQ (steps().slider.getSliderStyle(), juce::Slider::LinearBarVertical);
    EXPECT_TRUE (steps().slider.getVelocityBasedMode());
    EXPECT_EQ (steps().slider.getVelocityModeIsSwappable(), false);
    EXPECT_DOUBLE_EQ (steps().slider.getVelocitySensitivity(), 0.4);
    EXPECT_EQ (steps().slider.getVelocityThreshold(), 1);
    EXPECT_DOUBLE_EQ (steps().slider.getVelocityOffset(), 0.09);
}

TEST_F (GeneratorSliderTest, Sizes)
{
    int preferred = 0, minimum = 0, maximum = 0;
    EXPECT_FALSE (steps().getToolbarItemSizes (50, true, preferred, minimum, maximum));

    // Depth 50: padding nearest(4.0) = 4, chrome 12 + 8 = 20, then the widest of "1", "128", "64"
    // (for temperature "1.0", "5.0", "3.0") in a plain 15.4 font.
    const juce::Font font (15.4f);
    struct Case
    {
        juce::ToolbarItemComponent* item;
        const char* widest;
        int extra;
    };
    for (const auto& c : { Case { stepsItem.get(), "128", 20 }, Case { temperatureItem.get(), "5.0", 10 } })
    {
        ASSERT_TRUE (c.item->getToolbarItemSizes (50, false, preferred, minimum, maximum));
        const auto expectedMinimum = 20 + (int) std::ceil (font.getStringWidthFloat (c.widest));
        EXPECT_GE (minimum, expectedMinimum) << c.widest;
        // The label floor may raise the sizes ("temperature" needs more than 50 px); "steps"
        // does not.
        if (c.extra == 20)
        {
            EXPECT_EQ (minimum, expectedMinimum);
            EXPECT_EQ (preferred, std::max (50, expectedMinimum));
            EXPECT_EQ (maximum, preferred + c.extra);
        }
        EXPECT_GE (preferred, std::max (50, expectedMinimum)) << c.widest;
        EXPECT_GE (maximum, preferred) << c.widest;
    }
}

TEST_F (GeneratorSliderTest, TemperatureHoldsPerViewAndTheEngineAlwaysTakesTheValue)
{
    view (0);
    temperature().slider.setValue (3.0, juce::sendNotificationSync);
    EXPECT_EQ (holds(), "3.0");
    EXPECT_FLOAT_EQ (engine.generatorTemperature, 3.0f);
    EXPECT_FLOAT_EQ (factory.temperatureValue(), 3.0f);

    const std::pair<int, const char*> fixed[] = { { 1, "not used by the rhythm generator" },
                                                   { 2, "not used by the chord generator" } };
    for (const auto& [which, line] : fixed)
    {
        view (which);
        temperature().slider.setValue (4.5, juce::sendNotificationSync);
        EXPECT_EQ (holds(), line);
        temperature().slider.setValue (2.0, juce::sendNotificationSync);
        EXPECT_EQ (holds(), line);
        EXPECT_FLOAT_EQ (engine.generatorTemperature, 2.0f);
    }
}

TEST_F (GeneratorSliderTest, RhythmDragDownAndBackRestoresTheCutStepsInOneUndoStep)
{
    view (1);
    engine.beginRhythmLengthEdit();
    engine.setRhythmLength (16);
    engine.endRhythmLengthEdit();
    auto rhythm = engine.rhythmTree();
    ASSERT_EQ (RhythmTree::numSteps (rhythm), 16);
    // Mark the last step of each voice so its return is visible.
    for (auto voice : rhythm)
        if (voice.getNumChildren() >= 16)
            voice.getChild (15).setProperty ("mark", 7, nullptr);
    const auto before = rhythmText();
    engine.undoManager.beginNewTransaction();

    drag ({ 10, 4, 9, 16 });
    EXPECT_EQ (RhythmTree::numSteps (engine.rhythmTree()), 16);
    EXPECT_EQ (rhythmText(), before);
    EXPECT_FALSE (engine.rhythmLengthEdit.active);

    engine.undoManager.beginNewTransaction();
    drag ({ 12, 4 });
    EXPECT_EQ (RhythmTree::numSteps (engine.rhythmTree()), 4);
    engine.undoManager.undo();
    EXPECT_EQ (RhythmTree::numSteps (engine.rhythmTree()), 16);
    EXPECT_EQ (rhythmText(), before);
}

TEST_F (GeneratorSliderTest, ChordValueFromTheMenuIsOneClosedGesture)
{
    view (2);
    factory.setStepsValue (32);
    runMessages();
    EXPECT_EQ (ostrel::chordStepCount (engine.state), 32);
    EXPECT_FALSE (engine.chordLengthEdit.active);
    EXPECT_FALSE (engine.chordLengthEdit.tree.isValid());
    EXPECT_TRUE (engine.viewRefreshRequested.load());
    EXPECT_EQ (factory.stepsValue(), 32);
}

TEST_F (GeneratorSliderTest, MelodicValueChangeTakesTheCountAndTheLength)
{
    view (0);
    engine.generatorSteps = 16;
    steps().slider.setValue (24, juce::sendNotificationSync);
    EXPECT_EQ (engine.generatorSteps, 24);
    EXPECT_EQ (engine.melodicStepCountNow_(), 24);

    // A drag changes the length live and closes its gesture.
    engine.undoManager.beginNewTransaction();
    drag ({ 8, 12 });
    EXPECT_EQ (engine.generatorSteps, 12);
    EXPECT_EQ (engine.melodicStepCountNow_(), 12);
    EXPECT_EQ (patternSteps(), 12);
    EXPECT_FALSE (engine.melodicLengthEdit.active);
    engine.undoManager.undo();
    EXPECT_EQ (patternSteps(), 24);
}

TEST_F (GeneratorSliderTest, RefreshShowsThePartsCountWithoutChangingIt)
{
    view (1);
    engine.beginRhythmLengthEdit();
    engine.setRhythmLength (20);
    engine.endRhythmLengthEdit();
    factory.refreshStepsSlider();
    EXPECT_EQ ((int) steps().slider.getValue(), 20);

    view (0);
    engine.generatorSteps = 48;
    factory.refreshStepsSlider();
    runMessages();
    EXPECT_EQ ((int) steps().slider.getValue(), 48);
    EXPECT_EQ (RhythmTree::numSteps (engine.rhythmTree()), 20);
}

TEST_F (GeneratorSliderTest, ALaneBoundUnderTheGridKeepsTheMelodicLengthWithTheDeviationLanesShownToo)
{
    view (0);
    engine.generatorSteps = 16;
    steps().slider.setValue (16, juce::sendNotificationSync);
    ASSERT_EQ (engine.melodicStepCountNow_(), 16);

    // Automation lane 1 under the grid, following rhythm voice 0 (mode 16), with the deviation
    // lanes shown as well.
    auto lane = ostrel::laneEdit::findAutomationLane (engine.state, "automat1");
    ASSERT_TRUE (lane.isValid());
    lane.setProperty ("sequencer", 16, nullptr);
    engine.state.setProperty ("showAutomation", 1, nullptr);
    engine.state.setProperty ("showDeviation", 1, nullptr);
    engine.state.setProperty ("shownAutomationLane", 11, nullptr);

    steps().slider.setValue (40, juce::sendNotificationSync);
    drag ({ 8, 12 });
    EXPECT_EQ (engine.melodicStepCountNow_(), 16);
    EXPECT_EQ (engine.generatorSteps, 16);

    // A lane that follows nothing leaves the slider to the melodic length again.
    lane.setProperty ("sequencer", 127, nullptr);
    steps().slider.setValue (24, juce::sendNotificationSync);
    EXPECT_EQ (engine.melodicStepCountNow_(), 24);
}
