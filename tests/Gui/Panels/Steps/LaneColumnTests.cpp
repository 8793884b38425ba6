// The column beside the grid: page LED geometry, colours, clicks and hover texts, the lane rows'
// rounding, the bottom block's sharing and the captions. Expected values are worked by hand.

#include "GuiTestRuntime.h"

#include "Gui/Panels/Lanes/LaneParamsIoPanel.h"
#include "Gui/Panels/Steps/PageLeds.h"
#include "Ostrel.h"
#include "OstrelProcessor.h"
#include "Service/Bindings/StateBindings.h"
#include "Style/LookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using Gui::PageLeds;

TEST (PageLedRules, LedCountCoversTheLongestPattern)
{
    const struct
    {
        int setting, pages, leds;
    } cases[] = { { 16, 1, 8 }, { 16, 3, 8 }, { 16, 8, 8 }, { 32, 2, 4 }, { 32, 1, 4 }, { 64, 1, 2 },
                  { 100, 2, 2 }, { 128, 1, 1 }, { 500, 1, 1 }, { 0, 1, 8 } };
    for (const auto& c : cases)
        EXPECT_EQ (PageLeds::ledCountFor (c.setting, c.pages), c.leds) << c.setting << " / " << c.pages;
}

TEST (PageLedRules, Geometry)
{
    // 100 x 40, eight LEDs: two rows of 20, side min(12.5, 13) = 12.5, columns 25 apart, the block
    // 87.5 wide from 6.25; LED 5 is column 1 of row 1.
    EXPECT_EQ (PageLeds::ledBounds (5, 8, 100.0f, 40.0f), juce::Rectangle<float> (31.25f, 23.75f, 12.5f, 12.5f));
    EXPECT_EQ (PageLeds::ledBounds (0, 8, 100.0f, 40.0f), juce::Rectangle<float> (6.25f, 3.75f, 12.5f, 12.5f));
    // Four in one row of 40: side min(12.5, 33) = 12.5.
    EXPECT_EQ (PageLeds::ledBounds (3, 4, 100.0f, 40.0f), juce::Rectangle<float> (81.25f, 13.75f, 12.5f, 12.5f));
    // The side stays within 3 and 14: a wide block caps at 14, a tiny one keeps 3 and is centred.
    EXPECT_FLOAT_EQ (PageLeds::ledBounds (0, 1, 400.0f, 100.0f).getWidth(), 14.0f);
    const auto tiny = PageLeds::ledBounds (0, 1, 4.0f, 4.0f);
    EXPECT_FLOAT_EQ (tiny.getWidth(), 3.0f);
    EXPECT_FLOAT_EQ (tiny.getX(), 0.5f);

    // Hits grow 6 px sideways and 4 px up and down; between LEDs 0 and 1 (ending 24.75 and
    // starting 25.25 once grown) nothing is hit.
    const struct
    {
        float x, y;
        int led;
    } hits[] = { { 12.0f, 10.0f, 0 }, { 24.7f, 10.0f, 0 }, { 25.0f, 10.0f, -1 }, { 25.3f, 10.0f, 1 },
                 { 37.0f, 0.0f, 1 },  { 37.0f, 20.1f, 1 }, { 37.0f, 21.0f, 5 }, { 99.0f, 39.0f, 7 },
                 { 99.9f, 39.0f, -1 } };
    for (const auto& h : hits)
        EXPECT_EQ (PageLeds::ledAt ({ h.x, h.y }, 8, 8, 100.0f, 40.0f), h.led) << h.x << ", " << h.y;
    EXPECT_EQ (PageLeds::ledAt ({ 12.0f, 10.0f }, 0, 8, 100.0f, 40.0f), -1);
}

TEST (LaneColumnRules, PulsesAndRotationHoverLines)
{
    const struct
    {
        double value;
        int steps;
        double effective;
        bool pulses;
        const char* line;
    } cases[] = {
        { 50.0, 16, 50.0, true, "50 % = 8 of 16 pulses" },
        { 51.0, 16, 51.0, true, "51 % = 9 of 16 pulses" },   // 8.16 rounded up
        { -25.0, 16, -25.0, false, "-25 % = -4 of 16 steps" },
        { 37.5, 4, 37.5, false, "38 % = 2 of 4 steps" },     // 1.5 to the even 2, 37.5 to 38
        { 62.5, 4, 62.5, false, "62 % = 2 of 4 steps" },     // 2.5 to the even 2
        { 50.0, 0, 50.0, true, "50 % = 1 of 1 pulses" },     // no steps count as one
        { 50.0, 16, 75.0, true, "50 % = 12 of 16 pulses" },  // a macro moved it to 75
    };
    for (const auto& c : cases)
        EXPECT_EQ (LaneParamsIoPanel::sliderStepsLine (c.value, c.steps, c.effective, c.pulses), c.line) << c.line;
}

TEST (PageLedRules, FeedFromTheGrid)
{
    // 40 steps by 16: three pages, eight LEDs; by 32: two pages, four LEDs.
    auto f = PageLeds::feedFor (true, 3, 0, -1, 16, 0);
    EXPECT_EQ (f.ledCount, 8);
    EXPECT_EQ (f.pageCount, 3);
    EXPECT_EQ (f.playingPage, -1);
    EXPECT_FALSE (f.blinkOn);
    f = PageLeds::feedFor (true, 2, 5, 33, 32, 0);
    EXPECT_EQ (f.ledCount, 4);
    EXPECT_EQ (f.shownPage, 1); // limited to the pages
    EXPECT_EQ (f.playingPage, 1); // 33 / 32
    // The blink: on for the first 200 ms, off for the next.
    EXPECT_TRUE (PageLeds::feedFor (true, 4, 0, 40, 16, 199).blinkOn);
    EXPECT_FALSE (PageLeds::feedFor (true, 4, 0, 40, 16, 200).blinkOn);
    EXPECT_TRUE (PageLeds::feedFor (true, 4, 0, 40, 16, 400).blinkOn);
    // An invalid grid shows one page, nothing playing.
    f = PageLeds::feedFor (false, 7, 3, 40, 16, 0);
    EXPECT_EQ (f.pageCount, 1);
    EXPECT_EQ (f.shownPage, 0);
    EXPECT_EQ (f.playingPage, -1);
}

struct LedsFixture : ::testing::Test, guitest::GuiRuntime
{
    PageLeds leds;
    LedsFixture() { leds.setBounds (0, 0, 100, 40); }
};

TEST_F (LedsFixture, ColoursAndPixels)
{
    // Page 2 of 4 plays, page 0 is shown.
    leds.feed ({ 4, 8, 0, 2, true });
    bool halo = false;
    const juce::Colour dim = juce::Colour (0xFFFF2A1A).withMultipliedBrightness (0.45f);
    EXPECT_EQ (leds.ledColour (2, halo), juce::Colour (0xFFFFA000));
    EXPECT_TRUE (halo);
    EXPECT_EQ (leds.ledColour (0, halo), juce::Colour (0xFFFF2A1A));
    EXPECT_TRUE (halo);
    EXPECT_EQ (leds.ledColour (1, halo), dim);
    EXPECT_FALSE (halo);
    EXPECT_EQ (leds.ledColour (5, halo), juce::Colour (0xFF5A2A26));
    EXPECT_FALSE (halo);
    leds.feed ({ 4, 8, 0, 2, false });
    EXPECT_EQ (leds.ledColour (2, halo), dim);
    EXPECT_FALSE (halo);

    // The centre pixels of a shown LED and one past the end carry their colours (the gloss's
    // anti-aliased edge runs through the centre, so a channel may be off by a few units).
    const auto image = leds.createComponentSnapshot (leds.getLocalBounds(), true, 1.0f);
    const auto near = [] (juce::Colour a, juce::uint32 b)
    {
        const juce::Colour e (b);
        return a.getAlpha() == 255 && std::abs (a.getRed() - e.getRed()) <= 4
               && std::abs (a.getGreen() - e.getGreen()) <= 4 && std::abs (a.getBlue() - e.getBlue()) <= 4;
    };
    EXPECT_TRUE (near (image.getPixelAt (12, 10), 0xFFFF2A1A)) << image.getPixelAt (12, 10).toDisplayString (true);
    EXPECT_TRUE (near (image.getPixelAt (62, 30), 0xFF5A2A26)) << image.getPixelAt (62, 30).toDisplayString (true);
    EXPECT_TRUE (near (image.getPixelAt (37, 10), dim.getARGB())) << image.getPixelAt (37, 10).toDisplayString (true);

    // Nothing changed: no repaint asked for.
    EXPECT_FALSE (leds.feed ({ 4, 8, 0, 2, false }));
}

TEST_F (LedsFixture, ClicksAndHoverTexts)
{
    leds.feed ({ 2, 8, 0, -1, false });
    std::vector<std::pair<char, int>> calls;
    leds.onPageClick = [&] (int i) { calls.push_back ({ 'c', i }); };
    leds.onPageMenu = [&] (int i) { calls.push_back ({ 'm', i }); };
    leds.onPageShiftClick = [&] (int i) { calls.push_back ({ 's', i }); };
    const auto press = [&] (float x, float y, juce::ModifierKeys mods)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        leds.mouseDown (juce::MouseEvent (source, { x, y }, mods, 0, 0, 0, 0, 0, &leds, &leds, juce::Time(), { x, y },
                                          juce::Time(), 1, false));
    };
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    press (37.0f, 10.0f, left);                                                  // LED 1: in the phrase
    press (62.0f, 10.0f, left);                                                  // LED 2: past the end, no call
    press (62.0f, 10.0f, left.withFlags (juce::ModifierKeys::shiftModifier));    // any LED ends the phrase
    press (25.0f, 10.0f, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)); // between LEDs
    press (87.0f, 30.0f, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (calls, (std::vector<std::pair<char, int>> { { 'c', 1 }, { 's', 2 }, { 'm', -1 }, { 'm', 7 } }));

    // The sixth LED of a two-page phrase.
    auto info = leds.hoverInfo ({ 37, 30 });
    EXPECT_EQ (info.title, "Page 6");
    EXPECT_EQ (info.holds, juce::StringArray ("past the end"));
    EXPECT_EQ (info.gestures, juce::StringArray ("shift-click: end the phrase on this page"));
    EXPECT_EQ (info.anchor, juce::Rectangle<int> (31, 23, 13, 14)); // 31.25..43.75 x 23.75..36.25

    // LED 1 of a three-page phrase while page 1 plays and page 0 is shown.
    leds.feed ({ 3, 8, 0, 1, true });
    info = leds.hoverInfo ({ 37, 10 });
    EXPECT_EQ (info.title, "Page 2\nTurn to page 2");
    EXPECT_EQ (info.holds, juce::StringArray ("2 of 3", "playing"));
    info = leds.hoverInfo ({ 12, 10 });
    EXPECT_EQ (info.title, "Page 1");
    EXPECT_EQ (info.holds, juce::StringArray ("1 of 3", "shown"));
    EXPECT_TRUE (leds.hoverInfo ({ 25, 10 }).title.isEmpty());
}

TEST (LaneColumnRules, RowsRoundTheirRunningPositions)
{
    using S = LaneParamsIoPanel::Span;
    // 22.5 from 24: 24, 46.5, 69, 91.5, 114, 136.5, 159 round (halves to even) to 24, 46, 69, 92,
    // 114, 136, 159.
    EXPECT_EQ (LaneParamsIoPanel::rowSpans (24, 1000, 22.5, 6),
               (std::vector<S> { { 24, 22 }, { 46, 23 }, { 69, 23 }, { 92, 22 }, { 114, 22 }, { 136, 23 } }));
    // A row height of 0 gives rows of 0; too little room cuts the last rows.
    EXPECT_EQ (LaneParamsIoPanel::rowSpans (24, 1000, 0.0, 2), (std::vector<S> { { 24, 0 }, { 24, 0 } }));
    EXPECT_EQ (LaneParamsIoPanel::rowSpans (0, 30, 20.0, 3), (std::vector<S> { { 0, 20 }, { 20, 10 }, { 30, 0 } }));
}

TEST (LaneColumnRules, BottomBlockSharesTheRoom)
{
    // Width 180: q = 44, the variants 266 at most and 88 at least; eight LEDs in two rows: 40 at
    // most, 30 preferred.
    const struct
    {
        int avail, leds;
        bool captions;
        int variants, ledHeight;
    } cases[] = {
        { 400, 8, true, 266, 40 },  // 400 - 40 - 35 - 16 = 309, capped at 266
        { 150, 8, false, 94, 40 },  // no room for captions (88 + 40 + 51 = 179)
        { 120, 8, false, 74, 30 },  // 64 < 88: room 16 < 30, s = 104, LEDs min(52, 30)
        { 10, 8, false, 0, 0 },     // nothing fits
        { 200, 4, true, 129, 20 },  // one LED row: 20 at most; 200 - 20 - 35 - 16 = 129
    };
    for (const auto& c : cases)
    {
        const auto b = LaneParamsIoPanel::bottomBlock (180, c.avail, c.leds);
        EXPECT_EQ (b.captions, c.captions) << c.avail;
        EXPECT_EQ (b.variantsHeight, c.variants) << c.avail;
        EXPECT_EQ (b.ledHeight, c.ledHeight) << c.avail;
    }
}

struct LaneColumnTest : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    ostrel::SliderLookAndFeel_V4 look;
};

TEST_F (LaneColumnTest, CaptionsAndSliderNames)
{
    LaneParamsIoPanel panel (engine, look);
    panel.setBounds (0, 0, 300, 24);
    EXPECT_EQ (panel.thresholdLabel.getBounds(), juce::Rectangle<int> (2, 2, 96, 16));
    EXPECT_EQ (panel.pulsesLabel.getBounds(), juce::Rectangle<int> (102, 2, 96, 16));
    EXPECT_EQ (panel.rotateLabel.getBounds(), juce::Rectangle<int> (202, 2, 96, 16));

    EXPECT_EQ (panel.laneRows[0].sliders[0]->getName(), "MUTE:THRESHOLD");
    EXPECT_EQ (panel.laneRows[0].sliders[0]->getTitle(), "Mute Threshold");
    EXPECT_EQ (panel.laneRows[15].sliders[1]->getName(), "AUTOMAT5:PULSES");
    EXPECT_EQ (panel.laneRows[15].sliders[1]->getTitle(), "Automation 5 Pulses");
    EXPECT_EQ (panel.chordRows[1].sliders[1]->getName(), "CHORD:ADD7:PULSES");
    EXPECT_EQ (panel.chordRows[1].sliders[1]->parameterId(), "CHORD:ADD7:PULSES");
    EXPECT_EQ (panel.rhythmRows[0].sliders[0]->getName(), "TRIGGER:RHYTHM:THRESHOLD");
    EXPECT_EQ (panel.laneRows[0].sliders[0]->getTextValueSuffix(), juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x89%")));

    engine.stateBindings->currentRhythmVoice_.setValue (AtomicWrapper<int> (2), nullptr);
    panel.refreshFromState();
    EXPECT_EQ (panel.rhythmRows[1].sliders[2]->getName(), "RHYTHM:L3:ACCENT:ROTATION");
}
} // namespace
