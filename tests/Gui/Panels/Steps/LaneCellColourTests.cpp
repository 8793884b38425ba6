// The lane cell colours: the three grading colours of each melodic lane, the colour of an
// evaluated cell for every lane kind, a cell evaluated on a hand-made snapshot, and the automation
// lane's name. Expected ARGB words are worked by hand from the hue rules: HSB(h) at full
// saturation and brightness, a midpoint being the colour interpolation at one half (each channel
// a + floor ((b - a) / 2)), "toward by t" the interpolation at round (255 t) / 256.

#include "GuiTestRuntime.h"
#include "Sequencer/SequencerTestSupport.h"

#include "Gui/Panels/Steps/LaneChipStrip.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST (LaneCellColours, GradingColoursOfEveryLaneKind)
{
    const struct
    {
        int lane, variant;
        juce::uint32 argb;
    } cases[] = {
        // Mute: its own hue (0.356982) at the low end, dark at the high end, their midpoint between.
        { 0, 0, 0xff00ff24 }, { 0, 1, 0xff19992b }, { 0, 2, 0xff333333 },
        // Device: red lies farther from its hue (0.6331) than blue, so red is the low end.
        { 1, 0, 0xffff0000 }, { 1, 1, 0xff7f197f }, { 1, 2, 0xff0033ff },
        // The on/off lanes: dark, white, and the full hue of their chip colour.
        { 2, 0, 0xff333333 }, { 2, 1, 0xffffffff }, { 2, 2, 0xffff00c6 }, // hue 0.8703
        { 3, 2, 0xffff6800 },                                               // 0.0677
        { 4, 2, 0xff00ffad },                                               // 0.4463
        { 5, 0, 0xff333333 }, { 5, 1, 0xffffffff }, { 5, 2, 0xff00e1ff },   // 0.5199
        { 9, 2, 0xff92ff00 },                                               // 0.2382
        { 10, 0, 0xff333333 }, { 10, 1, 0xffffffff }, { 10, 2, 0xffff002b }, // 0.9719
        // Octave and key keep one colour.
        { 6, 0, 0xffb85cff }, { 6, 1, 0xffb85cff }, { 6, 2, 0xffb85cff },
        { 8, 0, 0xffffe83d }, { 8, 1, 0xffffe83d }, { 8, 2, 0xffffe83d },
        // Phrase: orange-red lies nearer its hue (0.1150) than violet, so its own hue is the low
        // end and violet (0.7836) the high end.
        { 7, 0, 0xffffb000 }, { 7, 1, 0xffd9587f }, { 7, 2, 0xffb300ff },
        // Automation lanes take the chip colour: (lane + 2) mod 8 eighths of the hue circle.
        { 11, 0, 0xff0040ff }, { 11, 2, 0xff0040ff }, { 42, 1, 0xff00ffff },
        { -1, 0, 0xff808080 }, { 43, 2, 0xff808080 },
        // A variant outside 0 to 2 is taken as the nearer end.
        { 2, 5, 0xffff00c6 }, { 2, -3, 0xff333333 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::laneColourVariant (c.lane, c.variant).getARGB(), c.argb) << c.lane << " variant " << c.variant;
}

TEST (LaneCellColours, ColourOfAnEvaluatedCell)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        int kind, result;
        float value;
        juce::uint32 argb;
        const char* why;
    } cases[] = {
        // Graded lanes: full strength is the end colour, a tenth the midpoint toward the fade
        // colour, a hundredth or less the fade colour itself.
        { 2, 1, 1.0f, 0xffff00c6, "accent at full strength" },
        { 2, 1, 0.1f, 0xffff7fe2, "accent at a tenth: halfway to white" },
        { 2, 1, 0.01f, 0xffffffff, "accent at a hundredth" },
        { 2, 0, 0.0f, 0xffffffff, "no strength" },
        { 2, 0, -1.0f, 0xff333333, "a negative value grades from dark" },
        { 2, 0, -0.1f, 0xff999999, "dark halfway to white" },
        { 2, 1, nan, 0xffffffff, "a value that is not a number reads as none" },
        { 0, 1, 1.0f, 0xff333333, "mute's high end is dark" },
        { 0, 0, -1.0f, 0xff00ff24, "mute's low end is its hue" },
        { 1, 1, 1.0f, 0xff0033ff, "device B" },
        { 1, 0, -1.0f, 0xffff0000, "device A" },
        { 7, 0, -1.0f, 0xffffb000, "phrase's low end" },
        { 7, 1, 0.005f, 0xffd9587f, "phrase fades to its midpoint" },
        // Octave: up reads blue, down red, with green and purple between, each whitening toward
        // no shift. t (0.5) = 1 - log100 (50) = 0.1505, 38/256 of the way.
        { 6, 3, 1.0f, 0xff0000ff, "up two octaves" },
        { 6, 3, 0.75f, 0xff2525ff, "u 0.5 from blue" },
        { 6, 2, 0.5f, 0xffffffff, "u 0" },
        { 6, 1, 0.25f, 0xff259225, "u 0.5 from green" },
        { 6, 1, 0.01f, 0xffd8ebd8, "u 0.02 from green, 217/256 of the way" },
        { 6, 1, -0.25f, 0xff922592, "u -0.5 from purple" },
        { 6, 0, -0.75f, 0xffff2525, "u -0.5 from red" },
        { 6, 0, -1.0f, 0xffff0000, "down two octaves" },
        // Key: the shift's hue in twelfths at saturation 0.65 and brightness 0.95.
        { 8, 1, 0.0f, 0xfff2a455, "one semitone" },
        { 8, 13, 0.0f, 0xfff2a455, "thirteen is one" },
        { 8, -1, 0.0f, 0xfff255a4, "minus one is eleven" },
        { 8, 5, 0.0f, 0xff55f2a4, "five semitones" },
        { 8, 0, 0.0f, 0xff808080, "no shift" },
        { 8, 12, 0.0f, 0xff808080, "an octave is no key change" },
        // Entropy: the shift's size, a full octave at the full hue, none dark.
        { 10, 0, 0.7f, 0xff333333, "no shift" },
        { 10, 12, 0.0f, 0xffff002b, "an octave" },
        { 10, -12, 0.0f, 0xffff002b, "an octave down" },
        { 10, 24, 0.0f, 0xffff002b, "beyond an octave counts as one" },
        { 10, 6, 0.0f, 0xffff254a, "half an octave: 38/256 toward white" },
        // Automation lanes: an eighth of the hue circle per lane, the opposite hue below zero.
        { 11, 1, 1.0f, 0xffffbf00, "lane 11 at hue 0.125" },
        { 11, 0, -1.0f, 0xff0040ff, "lane 11 below zero at hue 0.625" },
        { 11, 1, 0.1f, 0xffffdf7f, "halfway to white" },
        { 11, 0, 0.0f, 0xffffffff, "no strength" },
        { 42, 1, 1.0f, 0xffff0000, "lane 42 wraps to hue 0" },
        { 42, 0, -1.0f, 0xff00ffff, "and below zero to 0.5" },
        { 18, 1, 1.0f, 0xffff0000, "lane 18 is a full turn" },
        // Anything else.
        { -1, 1, 1.0f, 0xff808080, "no lane" },
        { 43, 1, 1.0f, 0xff808080, "past the last lane" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Gui::StepsPanel::cellColourFor (c.kind, c.result, c.value).getARGB(), c.argb) << c.why;

    // The graded colour on its own is the same rule.
    EXPECT_EQ (Gui::StepsPanel::gradedLaneColour (3, 1.0f).getARGB(), 0xffff6800u);
    EXPECT_EQ (Gui::StepsPanel::gradedLaneColour (3, -0.01f).getARGB(), 0xffffffffu);
}

TEST (LaneCellColours, ACellEvaluatedOnASnapshot)
{
    using namespace ostrel;
    sequencertest::LaneFixture f;
    auto& s = f.s();
    s.pattern.steps[5][2] = 1;  // accent on step 5, no deviation
    s.pattern.steps[2][8] = 5;  // key +5 on step 2
    s.pattern.steps[3][6] = 1;  // octave +1 on step 3
    s.pattern.steps[4][11] = 1; // automation 1 on step 4
    // Slide on step 7 against deviation 50: threshold 40 fires with 10/60, threshold 60 does not
    // with -10/60. t (1/6) = 1 - log100 (16.67) = 0.389, 99/256 of the way to white.
    s.pattern.steps[7][3] = 1;
    s.laneSteps[3].values.fill (50);
    s.laneParams[3].pass.threshold = 40;
    s.laneParams[4].pass.impact = 0; // ratchet: no quarter switched on

    const auto context = f.context();
    const struct
    {
        int kind, step;
        bool fires;
        float value;
        juce::uint32 argb;
        const char* why;
    } cases[] = {
        { 2, 5, true, 0.0f, 0xffffffff, "a plain accent fades fully" },
        { 2, 6, false, 0.0f, 0xffffffff, "a clear accent too" },
        { 3, 7, true, 1.0f / 6.0f, 0xffffa262, "slide above its threshold" },
        { 8, 2, true, 0.0f, 0xff55f2a4, "key +5" },
        { 8, 4, false, 0.0f, 0xff808080, "no key shift" },
        { 6, 3, true, 0.0f, 0xffffffff, "octave +1 with no deviation" },
        { 10, 1, false, 0.0f, 0xff333333, "entropy without deviation never shifts" },
        { 11, 4, true, 0.0f, 0xffffffff, "automation 1 set" },
        { 11, 5, false, 0.0f, 0xffffffff, "automation 1 clear" },
        { 43, 0, false, 0.0f, 0xff808080, "no such lane" },
    };
    for (const auto& c : cases)
    {
        bool fires = ! c.fires;
        float value = -99.0f;
        const auto colour = Gui::StepsPanel::laneCellColour (c.kind, c.step, 0, 0, fires, value, { context, 16 });
        EXPECT_EQ (fires, c.fires) << c.why;
        EXPECT_NEAR (value, c.value, 1e-6f) << c.why;
        EXPECT_EQ (colour.getARGB(), c.argb) << c.why;
    }

    s.laneParams[3].pass.threshold = 60;
    bool fires = true, quarter = false;
    float value = 0.0f;
    auto colour = Gui::StepsPanel::laneCellColour (3, 7, 0, 0, fires, value, { context, 16, -1, &quarter });
    EXPECT_FALSE (fires);
    EXPECT_NEAR (value, -1.0f / 6.0f, 1e-6f);
    EXPECT_EQ (colour.getARGB(), 0xff818181u) << "dark, 99/256 of the way to white";
    EXPECT_TRUE (quarter);

    quarter = true;
    Gui::StepsPanel::laneCellColour (4, 1, 0, 0, fires, value, { context, 16, -1, &quarter });
    EXPECT_FALSE (quarter) << "ratchet's quarters are all off";
}

//==============================================================================
struct StepsPanelEngineTest : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
};

TEST_F (StepsPanelEngineTest, TheLabelOnceTheTargetIsSetUp)
{
    Gui::StepsPanel panel (engine);
    const juce::String id (engine.passLaneNames.laneIds[12]);
    const struct
    {
        int type, number;
        bool setUp;
    } cases[] = {
        { 0, 5, false },  // no kind
        { 1, -1, false }, // a controller without its number
        { 1, 0, true },   { 3, 200, true },
        { 4, -1, true },  { 5, -1, true }, { 6, -1, true }, { 7, -1, true }, // kinds that need no number
        { 8, -1, false }, { 8, 2, true },
    };
    for (const auto& c : cases)
    {
        engine.setLaneProperty (id, "type", c.type);
        engine.setLaneProperty (id, "number", c.number);
        EXPECT_EQ (panel.automationLaneName (12, "fallback"), c.setUp ? "Auto 2" : "fallback")
            << "type " << c.type << " number " << c.number;
    }

    engine.setLaneProperty (id, "type", 5);
    for (const int lane : { -1, 0, 10, 43 })
        EXPECT_EQ (panel.automationLaneName (lane, "fallback"), "fallback") << lane;
}

TEST_F (StepsPanelEngineTest, ASuppressedGutterTakesNoWidth)
{
    engine.state.setProperty ("showEditor", 1, nullptr);
    Gui::StepsPanel panel (engine);
    panel.setBounds (0, 0, 900, 400);
    ASSERT_TRUE (panel.getGrid().valid);
    EXPECT_GT (panel.labelColumnWidth(), 0.0f);
    EXPECT_GT (panel.getGrid().gutterWidth, 0.0f);

    panel.setGutterSuppressed (true);
    EXPECT_EQ (panel.labelColumnWidth(), 0.0f);
    EXPECT_EQ (panel.getGrid().gutterWidth, 0.0f) << "the grid follows at once";
    EXPECT_FLOAT_EQ (panel.getGrid().gridLeft(), (float) panel.getGrid().inset + panel.getGrid().leftMargin);

    panel.setGutterSuppressed (false);
    EXPECT_GT (panel.getGrid().gutterWidth, 0.0f);
}
} // namespace
