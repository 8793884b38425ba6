// The automation view inside the real editor at 1140 by 520, fresh and on the dense state,
// written as PNG for a person to look at ($OSTREL_RENDER_DIR, else
// build/<folder>/gallery/editor-automation-*.png), with checks that every part of it is where a
// musician reaches it: the chip of the shown lane, the range strip's slider inside its strip, and
// the automation controls in the settings column.

#include "EditorFixture.h"

#include "DenseState.h"
#include "EditorRenders.h"
#include "Gui/Chip.h"
#include "Gui/Panels/MainPanel.h"
#include "Gui/Panels/Steps/LaneChipStrip.h"
#include "SavedStates.h"
#include "Style/TextMeasure.h"

#include <map>

using namespace editortest;

namespace
{
struct AutomationInEditor : EditorTest
{
    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }

    /** Visible with every parent up to the editor (the editor is on no desktop here). */
    bool shownInEditor (const juce::Component& c) const
    {
        for (auto* p = &c; p != nullptr && p != editor.get(); p = p->getParentComponent())
            if (! p->isVisible())
                return false;
        return c.findParentComponentOfClass<OstrelEditor>() == editor.get();
    }

    juce::Image shoot (const juce::String& name) { return writeRender (*editor, "editor-automation-" + name); }

    void openAt (bool dense)
    {
        auto tree = stateAt1140 (*processor, dense);
        ASSERT_TRUE (savedstates::restore (*processor, tree));
        open();
        clearOverlays();
        editor->setSize (1140, 520);
        steps().setShowRhythm (false, false);
        steps().setShowChord (false, false);
        steps().setShowAutomation (true, false);
        steps().setShowDeviation (false, false);

        // Two lanes of the melodic part: one driving CC 74 with its baseline and range, one
        // with no target yet.
        for (const auto* id : { "automat1", "automat2" })
            engine.setLaneProperty (id, "sequencer", 0);
        engine.setLaneProperty ("automat1", "name", "Cutoff");
        engine.setLaneProperty ("automat1", "type", 1);
        engine.setLaneProperty ("automat1", "number", 74);
        engine.setLaneProperty ("automat1", "rangeMin", 20);
        engine.setLaneProperty ("automat1", "rangeMax", 80);
        engine.setParameterValue ("AUTOMAT1:BASELINE", 45.0f);
        for (int s = 0; s < 16; ++s)
            engine.setAutomationStepValue (11, -1, s, (s * 37) % 101, nullptr);
        steps().setShownAutomationLane (11, false);
        for (int i = 0; i < 3; ++i)
            editor->timerCallback();
        steps().automationChipStrip->timerCallback();
        steps().resized();
        steps().updateGridGeometry();
    }
};
} // namespace

TEST_F (AutomationInEditor, TheAutomationViewFreshAndDense)
{
    for (const bool dense : { false, true })
    {
        openAt (dense);
        auto& s = steps();
        ASSERT_TRUE (s.getGrid().valid);
        EXPECT_TRUE (shownInEditor (s.automationPanel));
        EXPECT_TRUE (shownInEditor (*s.automationChipStrip));
        EXPECT_TRUE (s.automationChipStrip->model.ids().contains (11));
        EXPECT_EQ (s.automationChipStrip->model.label (11), "Cutoff");

        // The range strip beside the lane, its one slider inside it.
        ASSERT_TRUE (shownInEditor (s.rangeStrip));
        auto* slider = s.rangeStrip.sliderFor (11);
        ASSERT_NE (slider, nullptr);
        EXPECT_TRUE (shownInEditor (*slider));
        EXPECT_LE (s.rangeStrip.getWidth(), 32);
        EXPECT_TRUE (s.rangeStrip.getLocalBounds().contains (slider->getBounds()));
        EXPECT_EQ (juce::roundToInt (slider->getMinValue()), 20);
        EXPECT_EQ (juce::roundToInt (slider->getMaxValue()), 80);
        EXPECT_EQ (juce::roundToInt (slider->getValue()), 45);

        // The add button beside the chips shows its caption whole where it fits whole.
        ASSERT_TRUE (shownInEditor (s.addLaneButton));
        const auto captionFont = Gui::chipFont (s.addLaneButton.getHeight());
        // (The gutter's width follows the settings a machine has kept; the caption is checked
        // where it fits whole.)
        if (ostrel::textWidth (captionFont, "Add automation") <= s.addLaneButton.textArea().getWidth())
            EXPECT_EQ (s.addLaneButton.shownText(), "Add automation");

        // The controls in the settings column.
        auto& form = s.getAutomationControls();
        EXPECT_TRUE (shownInEditor (form));
        EXPECT_EQ (form.nameField.getText(), "Cutoff");
        EXPECT_EQ (form.typeButton.getButtonText(), "CC");
        EXPECT_EQ (form.numberField.getText(), "74");
        EXPECT_TRUE (shownInEditor (form.libraryButton));

        const auto image = shoot (dense ? "dense" : "fresh");
        // The baseline pointer's amber at 5/7 lies inside the strip.
        const auto strip = editor->getLocalArea (&s.rangeStrip, s.rangeStrip.getLocalBounds());
        int thumb = 0;
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
            for (int x = strip.getX(); x < strip.getRight(); ++x)
                thumb += image.getPixelAt (x, y).getARGB() == 0xffb67d00u ? 1 : 0;
        EXPECT_GT (thumb, 0);

        // The lane drives CC 74: its bars carry the lane's hue, not the grey of a lane without a target.
        const auto lane = editor->getLocalArea (&s.automationPanel, s.automationPanel.getLocalBounds());
        const auto hue = Gui::laneColour (11).getHue();
        int coloured = 0;
        for (int y = lane.getY(); y < lane.getBottom(); ++y)
            for (int x = lane.getX(); x < lane.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                coloured += c.getSaturation() > 0.5f && std::abs (c.getHue() - hue) < 0.03f ? 1 : 0;
            }
        EXPECT_GT (coloured, 16 * 3) << "at least a head per step";
    }
}

TEST_F (AutomationInEditor, TheDeviateWordsLeaveTheThresholdCaptionClear)
{
    openAt (false);
    auto& panel = steps().automationPanel;
    // Every head a little below a threshold of 30: the word of a step that fires goes just above
    // its head, where the long caption runs over the first five steps.
    engine.setLaneProperty ("automat1", "name", "Cutoff Frequency");
    for (int s = 0; s < 16; ++s)
        engine.setAutomationStepValue (11, -1, s, 26, nullptr);
    engine.setParameterValue ("AUTOMAT1:THRESHOLD", 30.0f);
    engine.snapshotTimer.timerCallback();
    for (int i = 0; i < 3; ++i)
        editor->timerCallback();
    shoot ("threshold-caption");

    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    gallery::GlyphRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        panel.paint (g);
    }

    // The caption is the grey text; every other glyph belongs to a step's "Deviate".
    std::vector<juce::Rectangle<float>> caption, words;
    for (const auto& glyph : recorder.glyphs)
        (glyph.colour == juce::Colour (0xff808080u) ? caption : words).push_back (glyph.box);
    ASSERT_GE (caption.size(), 12u);
    ASSERT_FALSE (words.empty()) << "some steps fire and say so";

    // The caption rides on the lane's threshold line, 30 % up the bars' height (4 px margins).
    const float lineY = 0.7f * (float) (panel.getHeight() - 8) + 4.0f;
    for (const auto& letter : caption)
        EXPECT_TRUE (letter.getY() >= std::floor (lineY) - 12.0f && letter.getBottom() <= std::floor (lineY) + 8.0f)
            << letter.toString() << " beside a line at " << lineY;
    for (const auto& word : words)
        for (const auto& letter : caption)
            EXPECT_FALSE (word.intersects (letter)) << word.toString() << " over " << letter.toString();
}

TEST_F (AutomationInEditor, TheLaneColumnHoldsOneRowPerShownLaneAndTheShownAutomationLanesRow)
{
    openAt (false);
    auto& s = steps();
    auto& column = editor->rightDock.mainPanel.laneParams;

    // The sliders a person sees in the column, by name, with where they are.
    const auto shownSliders = [&column]
    {
        std::map<juce::String, juce::Rectangle<int>> shown;
        for (auto* child : column.getChildren())
            if (auto* slider = dynamic_cast<juce::Slider*> (child); slider != nullptr && slider->isVisible()
                                                                   && ! slider->getBounds().isEmpty())
                EXPECT_TRUE (shown.emplace (slider->getName(), slider->getBounds()).second) << slider->getName() << " twice";
        return shown;
    };
    const auto rowOf = [] (const juce::String& stem)
    { return juce::StringArray { stem + ":THRESHOLD", stem + ":PULSES", stem + ":ROTATION" }; };

    struct Case
    {
        const char* what;
        int automationLane; // 0: the automation view hidden
        const char* automationStem;
    } cases[] = { { "lane 1", 11, "AUTOMAT1" }, { "lane 2", 12, "AUTOMAT2" }, { "hidden", 0, "" }, { "again", 11, "AUTOMAT1" } };

    for (const auto& c : cases)
    {
        s.setShowAutomation (c.automationLane != 0, true);
        if (c.automationLane != 0)
            s.setShownAutomationLane (c.automationLane, true);
        for (int i = 0; i < 3; ++i)
            editor->timerCallback();

        static const char* const laneIds[] { "MUTE",   "DEVICE", "ACCENT", "SLIDE",    "RATCHET", "LENGTH",
                                             "OCTAVE", "PATTERN", "KEY",   "VELOCITY", "ENTROPY" };
        juce::StringArray expected;
        for (const int lane : engine.visibleMelodicDeviationLanes())
            expected.addArray (rowOf (lane >= 0 && lane <= 10 ? laneIds[lane] : "AUTOMAT" + juce::String (lane - 10)));
        if (c.automationLane != 0)
            expected.addArray (rowOf (c.automationStem));
        expected.sort (false);

        const auto shown = shownSliders();
        juce::StringArray names;
        for (const auto& [name, bounds] : shown)
            names.add (name);
        names.sort (false);
        EXPECT_EQ (names, expected) << c.what;

        // No slider covers another, and the automation lane's row is the column's last.
        for (const auto& [a, boundsA] : shown)
            for (const auto& [b, boundsB] : shown)
                if (a < b)
                    EXPECT_FALSE (boundsA.intersects (boundsB)) << c.what << ": " << a << " and " << b;
        if (c.automationLane != 0)
        {
            const auto automationTop = shown.at (juce::String (c.automationStem) + ":THRESHOLD").getY();
            EXPECT_GE (automationTop, column.variantsPanel.getBottom()) << c.what;
        }
    }
    shoot ("lane-column");
}
