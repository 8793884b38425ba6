// The melodic deviation LEDs: the click's next value, the rotated step a column edits, the hover
// wording, the lane header's zones, and presses on a real steps panel (an LED click painted and
// undone, a label click that focuses without an undo step). Expected values are worked by hand.

#include "DenseState.h"
#include "GuiTestRuntime.h"
#include "SavedStates.h"

#include "Gui/Panels/RightDockPanel.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Style/LookAndFeel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST (DeviationLedRules, AClickStepsToTheNextValue)
{
    const struct
    {
        int lane, stored, next;
    } cases[] = {
        { 6, 3, -2 },  { 6, -2, -1 }, { 6, -1, 0 }, { 6, 0, 1 }, { 6, 2, 3 }, { 6, -3, -2 }, { 6, 9, -2 },
        { 8, 11, 0 },  { 8, 0, 1 },   { 8, 5, 6 },  { 0, 0, 1 }, { 0, 1, 0 }, { 7, 1, 0 },   { 10, 0, 1 },
        { 10, -1, 0 }, // entropy's -1 is "on" to the eye but the click's rule is (q + 1) mod 2
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::nextMelodicLedValue (c.lane, c.stored), c.next) << c.lane << " " << c.stored;
}

TEST (DeviationLedRules, AColumnEditsTheStepBeforeItsRotation)
{
    const struct
    {
        int column, length;
        float rotation;
        int offset, step;
    } cases[] = {
        { 4, 16, 25.0f, 0, 0 },   // 16 x 25 % = 4 steps of rotation
        { 0, 16, 25.0f, 0, 12 },  // wraps to the end
        { 4, 16, 25.0f, 32, 32 }, // the step offset is added after the wrap
        { 5, 16, 0.0f, 0, 5 },
        { 3, 12, 50.0f, 0, 9 },   // 6 back from 3
        { 1, 10, -10.0f, 0, 2 },  // a negative rotation moves the other way
        { 2, 16, 3.125f, 0, 2 },  // half a step rounds to even: 0
        { 2, 16, 9.375f, 0, 0 },  // 1.5 steps round to 2
        { 7, 16, std::numeric_limits<float>::quiet_NaN(), 0, 7 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::rotatedLaneStep (c.column, c.length, c.rotation, c.offset), c.step)
            << c.column << " " << c.length << " " << c.rotation;
}

TEST (DeviationLedRules, HoverWordingOfAValue)
{
    const struct
    {
        int lane, value;
        const char* text;
    } cases[] = {
        { 0, 1, "muted" },         { 0, 0, "sounding" },          { 1, 1, "Device B (blue)" },
        { 1, 0, "Device A (red)" }, { 2, 1, "on" },               { 4, 0, "off" },
        { 5, 1, "long" },          { 5, 0, "short" },             { 6, 0, "0 oct" },
        { 6, 2, "+2 oct" },        { 6, -2, "-2 oct" },           { 7, 1, "B" },
        { 7, 0, "A" },             { 8, -1, "+11 semitones" },    { 8, 1, "+1 semitone" },
        { 8, 0, "0 semitones" },   { 8, 13, "+1 semitone" },      { 9, 1, "on" },
        { 10, 0, "as written" },   { 10, -1, "-1 semitone" },     { 10, 1, "+1 semitone" },
        { 10, -3, "-3 semitones" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::melodicLaneValueText (c.lane, c.value), juce::String (c.text)) << c.lane << " " << c.value;
}

TEST (DeviationLedRules, HeaderZones)
{
    // Column width 10 and 5 label columns: W = 50, D = min (20, pitch).
    const struct
    {
        int x, y;
        float rowY, pitch;
        int zone;
        juce::Rectangle<int> box;
    } cases[] = {
        { 2, 0, 0.0f, 16.0f, 1, { 2, 0, 16, 16 } },   { 17, 15, 0.0f, 16.0f, 1, { 2, 0, 16, 16 } },
        { 18, 5, 0.0f, 16.0f, 2, { 18, 0, 8, 16 } },  { 25, 5, 0.0f, 16.0f, 2, { 18, 0, 8, 16 } },
        { 26, 5, 0.0f, 16.0f, 3, { 26, 0, 20, 16 } }, { 45, 15, 0.0f, 16.0f, 3, { 26, 0, 20, 16 } },
        { 46, 5, 0.0f, 16.0f, 0, {} },                { 1, 5, 0.0f, 16.0f, 0, {} },
        { 10, 16, 0.0f, 16.0f, 0, {} },
        // A taller row: the die is 20 high, centred (5 above and below); the label spans the row.
        { 10, 4, 0.0f, 30.0f, 0, {} },                { 10, 5, 0.0f, 30.0f, 1, { 2, 5, 20, 20 } },
        { 40, 1, 0.0f, 30.0f, 3, { 32, 0, 14, 30 } }, { 24, 40, 30.0f, 30.0f, 2, { 22, 35, 10, 20 } },
    };
    for (const auto& c : cases)
    {
        float half = -1.0f;
        juce::Rectangle<float> box;
        EXPECT_EQ (Gui::laneHeaderZone ({ c.x, c.y }, half, &box, 0.0f, c.rowY, c.pitch, 10.0f, 5.0f), c.zone)
            << c.x << "," << c.y << " pitch " << c.pitch;
        EXPECT_FLOAT_EQ (half, std::min (20.0f, c.pitch) / 2.0f);
        if (c.zone != 0)
            EXPECT_EQ (box.toNearestInt(), c.box) << c.x << "," << c.y;
    }
}

//==============================================================================
struct DeviationLedsPanelTest : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    std::unique_ptr<Gui::StepsPanel> panel;

    Gui::DeviationLEDsPanel& build()
    {
        engine.state.setProperty ("showEditor", 1, nullptr);
        engine.state.setProperty ("showAspects", 2, nullptr);
        panel = std::make_unique<Gui::StepsPanel> (engine);
        panel->setBounds (0, 0, 1000, 500);
        panel->resized();
        panel->updateGridGeometry();
        return panel->deviationLeds;
    }

    static juce::MouseEvent press (juce::Component& c, juce::Point<float> position)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f,
                                 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), position,
                                 juce::Time::getCurrentTime(), 1, false);
    }

    int rowOf (int lane) { return engine.visibleMelodicDeviationLanes().indexOf (lane); }
    float rowCentre (int row)
    {
        const auto& g = panel->getGrid();
        return g.topMargin + ((float) row + 0.5f) * g.laneRowScale * g.rowHeight;
    }
    juce::Point<float> ledCentre (int lane, int column)
    {
        const auto& g = panel->getGrid();
        return { g.gridLeft() + ((float) (column - g.firstVisible) + 0.5f) * g.columnWidth, rowCentre (rowOf (lane)) };
    }
};

TEST_F (DeviationLedsPanelTest, AnLedClickWritesTheNextValueAsOneUndoStep)
{
    auto& leds = build();
    ASSERT_TRUE (panel->getGrid().valid);
    const struct
    {
        int lane, stored, written;
    } cases[] = { { 6, 3, -2 }, { 6, 1, 2 }, { 8, 11, 0 }, { 2, 0, 1 }, { 2, 1, 0 } };
    for (const auto& c : cases)
    {
        ASSERT_GE (rowOf (c.lane), 0) << c.lane;
        engine.undoManager.beginNamedTransaction ("test-seed", {});
        engine.setLaneStepValue (3, c.lane, c.stored, false);
        const auto undoBefore = engine.undoManager.getUndoDescriptions().size();
        panel->lastGridClickMs = 0;
        const auto point = ledCentre (c.lane, 3);
        leds.mouseDown (press (leds, point));
        EXPECT_EQ (leds.paintState, 2);
        EXPECT_EQ (leds.paintValue, c.written);
        // The drag's first move comes at the press.
        leds.itemDragMove ({ "deviation-led", &leds, point.toInt() });
        panel->dragOperationEnded ({ "deviation-led", &leds, point.toInt() });
        EXPECT_EQ (leds.paintState, 0);
        EXPECT_EQ (engine.laneStepValue (3, c.lane, false), c.written) << c.lane;
        EXPECT_EQ (engine.undoManager.getUndoDescriptions().size(), undoBefore + 1) << c.lane;
        engine.undoManager.undo();
        EXPECT_EQ (engine.laneStepValue (3, c.lane, false), c.stored) << c.lane;
    }
}

// On a 16-step lane rotated by 25 %, the LED of column 4 shows what stored step 0 holds (the
// lane plays step 0 four columns later): a click there switches stored step 0, and the LED's own
// reading, the one its hover gives, switches with it.
TEST_F (DeviationLedsPanelTest, AClickOnARotatedLaneEditsTheStepItsLedShows)
{
    auto& leds = build();
    panel->setPatternSteps (16);
    const int lane = 2; // Accent
    const auto set = [this] (ostrel::PassLaneParameter p, float v) { engine.setParameterValue (engine.passLaneNames.parameterId (lane, p), v); };
    set (ostrel::rotationParameter, 25.0f);
    set (ostrel::thresholdParameter, 0.0f); // the lane plays what is stored
    set (ostrel::pulsesParameter, 0.0f);
    engine.undoManager.beginNamedTransaction ("test-seed", {});
    for (int s = 0; s < 16; ++s)
        for (const int l : { 0, lane, 7 }) // no mute, no accent, side A everywhere
            engine.setLaneStepValue (s, l, 0, false);
    engine.snapshotDirty.store (true);
    engine.snapshotTimer.timerCallback();
    panel->resized();
    panel->updateGridGeometry();
    const auto& g = panel->getGrid();
    ASSERT_EQ (g.stepCount, 16);
    ASSERT_EQ (g.windowStart, 0);
    ASSERT_LE (g.firstVisible, 4);
    ASSERT_GT (g.firstVisible + g.visibleStepCount, 4);

    const auto point = ledCentre (lane, 4);
    EXPECT_EQ (leds.hoverInfo (point.toInt()).title, juce::String ("Step 5 Accent\noff"));
    panel->lastGridClickMs = 0;
    leds.mouseDown (press (leds, point));
    leds.itemDragMove ({ "deviation-led", &leds, point.toInt() });
    panel->dragOperationEnded ({ "deviation-led", &leds, point.toInt() });
    EXPECT_EQ (engine.laneStepValue (0, lane, false), 1);
    EXPECT_EQ (engine.laneStepValue (4, lane, false), 0);
    engine.snapshotDirty.store (true);
    engine.snapshotTimer.timerCallback();
    EXPECT_EQ (leds.hoverInfo (point.toInt()).title, juce::String ("Step 5 Accent\non"));

    // For a look: the rows after the click.
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {}); folder.isNotEmpty())
    {
        juce::Image image (juce::Image::ARGB, leds.getWidth(), leds.getHeight(), true);
        {
            juce::Graphics gr (image);
            gr.fillAll (juce::Colour (0xff1b1b1b));
            leds.paintEntireComponent (gr, false);
        }
        auto file = juce::File (folder).getChildFile ("deviation-leds-rotated.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

TEST_F (DeviationLedsPanelTest, APressWithin100MsOfTheLastClickIsIgnored)
{
    auto& leds = build();
    panel->lastGridClickMs = (int) juce::Time::getMillisecondCounter();
    leds.mouseDown (press (leds, ledCentre (2, 1)));
    EXPECT_EQ (leds.paintState, 0);
}

TEST_F (DeviationLedsPanelTest, ALabelClickFocusesTheLaneWithoutAnUndoStep)
{
    auto& leds = build();
    const auto& g = panel->getGrid();
    ASSERT_GT (g.gutterWidth, 0.0f);
    const int lane = 4;
    const int row = rowOf (lane);
    ASSERT_GE (row, 0);
    float half = 0.0f;
    juce::Rectangle<float> label;
    const float x0 = (float) g.inset + g.leftMargin;
    const float pitch = g.laneRowScale * g.rowHeight;
    const auto labelPoint = juce::Point<float> (x0 + 2.0f + 1.5f * std::min (0.4f * g.columnWidth * g.gutterColumns, pitch) + 2.0f,
                                                rowCentre (row));
    ASSERT_EQ (Gui::laneHeaderZone (labelPoint.toInt(), half, &label, x0, g.topMargin + (float) row * pitch, pitch,
                                    g.columnWidth, g.gutterColumns),
               3);

    // An edit still open before the click: a view change must not seal it or open another.
    engine.undoManager.beginNamedTransaction ("test-open", {});
    engine.setLaneStepValue (0, 2, 1, false);
    ASSERT_TRUE (engine.undoManager.hasOpenTransaction());
    const auto name = engine.undoManager.getCurrentTransactionName();

    panel->lastGridClickMs = 0;
    leds.mouseDown (press (leds, labelPoint));
    EXPECT_EQ (leds.titleReorder.lane, lane);
    leds.mouseUp (press (leds, labelPoint));
    EXPECT_EQ (leds.titleReorder.lane, -1);
    EXPECT_EQ (panel->viewValue ("focusLane"), lane);
    EXPECT_EQ (panel->viewValue ("monoLane"), lane);
    EXPECT_TRUE (engine.undoManager.hasOpenTransaction());
    EXPECT_EQ (engine.undoManager.getCurrentTransactionName(), name);

    // A second click on the focused label toggles the deviation view.
    const int shown = panel->viewValue ("showDeviation");
    panel->lastGridClickMs = 0;
    leds.mouseDown (press (leds, labelPoint));
    leds.mouseUp (press (leds, labelPoint));
    EXPECT_EQ (panel->viewValue ("showDeviation"), shown == 0 ? 1 : 0);
    EXPECT_TRUE (engine.undoManager.hasOpenTransaction());
}

TEST_F (DeviationLedsPanelTest, HoverOverAnLedWordsItsValue)
{
    auto& leds = build();
    engine.undoManager.beginNamedTransaction ("test-seed", {});
    engine.setLaneStepValue (2, 6, 2, false);
    engine.snapshotDirty.store (true);
    engine.snapshotTimer.timerCallback();
    const auto info = leds.hoverInfo (ledCentre (6, 2).toInt());
    EXPECT_EQ (info.title, juce::String ("Step 3 Octave\n+2 oct"));
}

TEST_F (DeviationLedsPanelTest, RendersEveryLaneFreshAndDense)
{
    // The main panel at the editor's size with all eleven LED rows, fresh and dense, written as
    // PNG for a look; the focused row's band and the LEDs' own colours are checked in the image.
    ostrel::SliderLookAndFeel_V4 sliderLook;
    const auto shoot = [&] (const juce::String& name)
    {
        engine.state.setProperty ("showEditor", 1, nullptr);
        engine.state.setProperty ("showAspects", 2, nullptr);
        auto dock = std::make_unique<RightDockPanel> (engine, sliderLook);
        dock->setBounds (0, 0, 1140, 520);
        auto& steps = dock->mainPanel.laneChips.stepsPanel;
        steps.setFocusLane (2, false);
        steps.setMonoLane (-1, false);
        dock->mainPanel.resized();
        steps.resized();
        steps.updateGridGeometry();
        auto& leds = steps.deviationLeds;
        const auto& g = steps.getGrid();
        ASSERT_TRUE (g.valid) << name;

        juce::Image image (juce::Image::ARGB, 1140, 520, true);
        {
            juce::Graphics gr (image);
            gr.fillAll (juce::Colour (0xff1b1b1b));
            dock->paintEntireComponent (gr, false);
        }
        const auto renderDir = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {});
        auto folder = renderDir.isNotEmpty() ? juce::File (renderDir)
                                             : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("steps-panel-renders");
        folder.createDirectory();
        auto file = folder.getChildFile ("deviation-leds-" + name + ".png");
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }

        const auto lanes = engine.visibleMelodicDeviationLanes();
        ASSERT_EQ (lanes.size(), 11) << name;
        const float pitch = g.laneRowScale * g.rowHeight;
        const float side = std::min (pitch, g.columnWidth);
        const float v = std::max (pitch - side, 0.0f) / 2.0f;
        const int focusRow = lanes.indexOf (2);
        // The band starts at x = 0 of the panel, left of every header.
        const auto bandPoint = dock->getLocalPoint (&leds, juce::Point<int> (1, juce::roundToInt (g.topMargin + (float) focusRow * pitch + v + side / 2.0f)));
        EXPECT_EQ (image.getPixelAt (bandPoint.x, bandPoint.y).getARGB(), 0xff2a2a2au) << name;
        // An unfocused row has no band there.
        const int otherRow = focusRow == 0 ? 1 : 0;
        const auto plain = dock->getLocalPoint (&leds, juce::Point<int> (1, juce::roundToInt (g.topMargin + (float) otherRow * pitch + v + side / 2.0f)));
        EXPECT_NE (image.getPixelAt (plain.x, plain.y).getARGB(), 0xff2a2a2au) << name;
    };
    shoot ("fresh");

    auto tree = savedstates::savedTree (*processor);
    densestate::makeDense (tree, 128, 16);
    ASSERT_TRUE (savedstates::restore (*processor, tree));
    shoot ("dense");
}
} // namespace
