// The rhythm and chord deviation lane rows inside the real editor at 1140 by 520, fresh and on
// the dense state, written as PNG for a person to look at ($OSTREL_RENDER_DIR, else
// build/<folder>/gallery/editor-deviation-*.png), with pixel checks on the selected lane's band,
// the LEDs' lane colours and the titles inside their boxes.

#include "EditorFixture.h"

#include "DenseState.h"
#include "EditorRenders.h"
#include "Gui/Panels/Lanes/DeviationPanels.h"
#include "Service/State/ChordPattern.h"
#include "SavedStates.h"

using namespace editortest;

namespace
{
struct DeviationRowsInEditor : EditorTest
{
    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }

    juce::Image shoot (const juce::String& name) { return writeRender (*editor, "editor-deviation-" + name); }

    void openAt (bool dense, const juce::String& view)
    {
        auto tree = stateAt1140 (*processor, dense);
        tree.setProperty ("showAspects", 2, nullptr);
        ASSERT_TRUE (savedstates::restore (*processor, tree));
        engine.ensureRhythmVoices();
        open();
        clearOverlays();
        editor->setSize (1140, 520);
        if (view == "rhythm")
            steps().setShowRhythm (true, false);
        else
            steps().setShowChord (true, false);
        for (int i = 0; i < 3; ++i)
            editor->timerCallback();
        steps().resized();
        steps().updateGridGeometry();
    }

    juce::Colour at (const juce::Image& image, juce::Component& c, juce::Point<float> p)
    {
        const auto q = editor->getLocalPoint (&c, p).toInt();
        return image.getPixelAt (q.x, q.y);
    }

    /** The LED's centre is its lane colour, dimmed or brightened; its hue is the lane's. */
    static void expectHueOf (juce::Colour seen, juce::uint32 lane, const juce::String& where)
    {
        const juce::Colour l (lane);
        EXPECT_NEAR (seen.getHue(), l.getHue(), 0.04f) << where << " " << seen.toString();
        EXPECT_GT (seen.getSaturation(), 0.3f) << where << " " << seen.toString();
    }
};
} // namespace

TEST_F (DeviationRowsInEditor, RhythmRowsFreshAndDense)
{
    for (const bool dense : { false, true })
    {
        openAt (dense, "rhythm");
        auto& rows = steps().rhythmDeviationRows;
        ASSERT_TRUE (rows.isShowing() || rows.isVisible());
        const auto& g = steps().getGrid();
        ASSERT_TRUE (g.valid);
        steps().setCurrentRhythmDeviation (1);
        const auto image = shoot (dense ? "rhythm-dense" : "rhythm-fresh");
        const float p = g.laneRowScale * g.rowHeight;
        const auto lanes = engine.visibleRhythmDeviationLanes();
        ASSERT_EQ (lanes.size(), 4);

        // The band of the selected lane (accent, row 1) at the panel's left edge; none on row 0.
        EXPECT_EQ (at (image, rows, { 1.0f, g.topMargin + 1.5f * p }).getARGB(), 0xff2a2a2au);
        EXPECT_NE (at (image, rows, { 1.0f, g.topMargin + 0.5f * p }).getARGB(), 0xff2a2a2au);

        // Every row's LEDs carry their lane's hue.
        for (int row = 0; row < 4; ++row)
        {
            const juce::Point<float> centre (g.gridLeft() + 2.5f * g.columnWidth, g.topMargin + ((float) row + 0.5f) * p);
            expectHueOf (at (image, rows, centre), Gui::RhythmDeviationPanel::laneColours[(size_t) lanes[row]],
                         "rhythm row " + juce::String (row));
        }

        // Titles stay inside their boxes: the column right of the gutter holds no amber.
        for (int row = 0; row < 4; ++row)
            for (int x = juce::roundToInt (g.gridLeft()) - 3; x < juce::roundToInt (g.gridLeft()); ++x)
                for (int y = juce::roundToInt (g.topMargin + (float) row * p); y < juce::roundToInt (g.topMargin + (float) (row + 1) * p); ++y)
                    EXPECT_NE (at (image, rows, { (float) x, (float) y }).getARGB(), 0xffffb000u) << x << "," << y;
    }
    // The lane chosen is a saved setting that the next tests read.
    steps().setCurrentRhythmDeviation (0);
}

TEST_F (DeviationRowsInEditor, ChordRowsFreshAndDense)
{
    for (const bool dense : { false, true })
    {
        openAt (dense, "chord");
        auto& rows = steps().chordDeviationRows;
        const auto& g = steps().getGrid();
        ASSERT_TRUE (g.valid);
        steps().setCurrentChordDeviation (2);
        const auto layout = rows.rowLayout();
        ASSERT_EQ (layout.rows, 6);
        const auto image = shoot (dense ? "chord-dense" : "chord-fresh");
        const auto lanes = engine.visibleChordDeviationLanes();
        const int focusRow = lanes.indexOf (2);
        ASSERT_GE (focusRow, 0);
        EXPECT_EQ (at (image, rows, { 1.0f, layout.top + ((float) focusRow + 0.5f) * layout.rowPitch }).getARGB(), 0xff2a2a2au);

        for (int row = 0; row < layout.rows; ++row)
        {
            if (layout.length < 1)
                break;
            const juce::Point<float> centre (layout.gridX + 0.5f * g.columnWidth, layout.top + ((float) row + 0.5f) * layout.rowPitch);
            expectHueOf (at (image, rows, centre), Gui::chordDeviationLaneColours[(size_t) lanes[row]],
                         "chord row " + juce::String (row));
        }
    }
    steps().setCurrentChordDeviation (0);
}

TEST_F (DeviationRowsInEditor, AChordLedSwitchesItsLaneOnAndOffForTheChordStep)
{
    openAt (false, "chord");
    {
        auto root = engine.state;
        auto pattern = ostrel::getOrCreateChordPattern (root, nullptr);
        ASSERT_TRUE (ostrel::padChordPattern (pattern, 16, nullptr));
        pumpAll();
        editor->timerCallback();
        steps().resized();
        steps().updateGridGeometry();
    }
    auto& rows = steps().chordDeviationRows;
    const auto layout = rows.rowLayout();
    ASSERT_GT (layout.length, 5);
    auto step = ostrel::chordPatternStep (engine.state, 5);
    ASSERT_TRUE (step.isValid());
    ASSERT_FALSE (step.hasProperty ("dev:add7"));
    const int row = engine.visibleChordDeviationLanes().indexOf (1);
    ASSERT_GE (row, 0);
    const auto& g = steps().getGrid();
    const juce::Point<float> led (layout.gridX + (5.5f - (float) g.firstVisible) * g.columnWidth,
                                  layout.top + ((float) row + 0.5f) * layout.rowPitch);
    const auto zone = rows.zoneAt (led.toInt());
    ASSERT_EQ (zone.zone, 4);
    ASSERT_EQ (zone.step, 5);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto pressAt = [&] (juce::Point<float> p)
    {
        return juce::MouseEvent (source, p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &rows, &rows, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
    };
    rows.mouseDown (pressAt (led));
    EXPECT_EQ ((int) step.getProperty ("dev:add7", 0), 1);
    EXPECT_EQ (newestTransaction(), named ("chord-led", "Add7 on"));
    rows.mouseDown (pressAt (led));
    EXPECT_FALSE (step.hasProperty ("dev:add7"));
    EXPECT_EQ (newestTransaction(), named ("chord-led", "Add7 off"));

    // A title drawn in full shows only what the lane does.
    const int dropRow = engine.visibleChordDeviationLanes().indexOf (2);
    const juce::Point<int> title (juce::roundToInt (layout.labelX + 1.5f * layout.iconSize + 2.0f),
                                  juce::roundToInt (layout.top + ((float) dropRow + 0.5f) * layout.rowPitch));
    ASSERT_EQ (rows.zoneAt (title).zone, 3);
    EXPECT_EQ (rows.hoverInfo (title).title, "Drop fifth");
}

TEST_F (DeviationRowsInEditor, TheShownLanesThresholdSliderStandsInsideItsStrip)
{
    openAt (true, "rhythm");
    steps().setCurrentRhythmDeviation (2);
    steps().setShowDeviation (true, false);
    editor->timerCallback();
    auto& column = steps().deviationPanel;
    ASSERT_TRUE (column.isVisible());
    auto* slider = column.shownSlider();
    ASSERT_NE (slider, nullptr);
    EXPECT_EQ (slider->getName(), "RHYTHM:L" + juce::String (steps().viewValue ("currentRhythmVoice") + 1) + ":RATCHET:THRESHOLD");
    EXPECT_LE (column.getWidth(), 20);
    EXPECT_GT (column.getHeight(), 0);
    EXPECT_EQ (slider->getBounds(), column.getLocalBounds());
    EXPECT_TRUE (steps().getLocalBounds().contains (column.getBounds()));
    shoot ("rhythm-threshold");
    steps().setShowDeviation (false, false);
    steps().setCurrentRhythmDeviation (0);
}

TEST_F (DeviationRowsInEditor, TheDeviationEditorDrawsTheShownLanesBarsUnderItsThreshold)
{
    for (const bool dense : { false, true })
        for (const juce::String view : { "melodic", "rhythm", "chord" })
        {
            openAt (dense, view == "melodic" ? "rhythm" : view);
            if (view == "melodic")
            {
                steps().setShowRhythm (false, false);
                steps().setShowChord (false, false);
                steps().setFocusLane (2, false);
                steps().setMonoLane (2, false);
                engine.setParameterValue ("ACCENT:THRESHOLD", 40.0f);
            }
            else if (view == "rhythm")
                steps().setCurrentRhythmDeviation (1);
            else
            {
                auto root = engine.state;
                auto pattern = ostrel::getOrCreateChordPattern (root, nullptr);
                if (ostrel::chordStepCount (engine.state) < 16)
                    ASSERT_TRUE (ostrel::padChordPattern (pattern, 16, nullptr));
                steps().setCurrentChordDeviation (0);
                engine.setParameterValue ("CHORD:BRIGHT:THRESHOLD", 50.0f);
            }
            steps().setShowDeviation (true, false);
            for (int i = 0; i < 3; ++i)
                editor->timerCallback();
            auto& bars = steps().deviationEditor;
            ASSERT_TRUE (bars.isVisible()) << view;
            const auto s = bars.shown();
            ASSERT_TRUE (s.visible) << view;
            ASSERT_GT (bars.getHeight(), 40) << view;
            const auto image = shoot ("editor-" + view + (dense ? "-dense" : "-fresh"));

            // The threshold label's glyphs are the threshold grey, and so are the line's dashes
            // right of it (a 1 px line between two pixel rows reads as a grey of less weight).
            const auto label = bars.thresholdLabelArea();
            int labelGrey = 0;
            for (int y = label.getY(); y < label.getBottom(); ++y)
                for (int x = label.getX(); x < label.getRight(); ++x)
                    labelGrey += at (image, bars, { (float) x + 0.5f, (float) y + 0.5f }).getARGB() == 0xff808080u ? 1 : 0;
            EXPECT_GT (labelGrey, 10) << view;
            const float yT = Gui::deviationValueY ((float) juce::jlimit (0, 100, bars.thresholdValue()), s.H);
            int dashes = 0;
            for (int x = bars.getWidth() / 2; x < bars.getWidth() - 4; ++x)
            {
                bool grey = false;
                for (int dy = -1; dy <= 1; ++dy)
                {
                    const auto c = at (image, bars, { (float) x + 0.5f, std::floor (yT) + (float) dy + 0.5f });
                    grey = grey || (c.getRed() == c.getGreen() && c.getGreen() == c.getBlue() && c.getRed() >= 0x40);
                }
                dashes += grey ? 1 : 0;
            }
            EXPECT_GT (dashes, 40) << view;

            // The head of column 0's bar carries the bar's colour.
            const int step = s.S + s.F;
            const float head = Gui::deviationValueY ((float) bars.stepValue (step), s.H);
            const auto seen = at (image, bars, { s.x0 + 0.5f * s.W, head });
            EXPECT_EQ (seen.getARGB(), bars.barColour (step).getARGB()) << view << " " << seen.toString();

            // The label stays inside the editor.
            EXPECT_TRUE (bars.getLocalBounds().contains (label)) << view << " " << label.toString();
            steps().setShowDeviation (false, false);
        }
}
