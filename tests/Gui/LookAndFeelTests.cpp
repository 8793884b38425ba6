#include "GallerySupport.h"

#include "Ostrel.h"
#include "Gui/MacroSlider.h"
#include "Style/LookAndFeel.h"

#include <gtest/gtest.h>

namespace look_and_feel_tests
{
TEST (MainLookAndFeel, ColourScheme)
{
    ostrel::LookAndFeel_V4 laf;
    struct Row { int id; juce::uint32 argb; };
    const Row rows[] {
        { 0x1000200, 0xff000000 }, { 0x1000205, 0xff808080 }, { 0x1000202, 0x66ffb000 }, { 0x1000700, 0x00000000 },
        { 0x1000600, 0xffffffff }, { 0x1000601, 0xffffb000 }, { 0x1000900, 0xffffb000 }, { 0x1000800, 0xff000000 },
        { 0x1000400, 0xffb67d00 }, { 0x1000204, 0xffffb000 }, { 0x1000100, 0x00ffffff }, { 0x1000101, 0x00ffffff },
        { 0x1000102, 0xffffffff }, { 0x1000103, 0xffffffff }, { 0x1003200, 0xff1a1a1a }, { 0x1003220, 0xff1a1a1a },
        { 0x1003230, 0xff333333 }, { 0x1003240, 0xff808080 }, { 0x1000b00, 0x00ffffff }, { 0x1000c00, 0xff777777 },
        { 0x1001310, 0x00ffffff }, { 0x1001700, 0xff777777 }, { 0x1001600, 0x66ffb000 }, { 0x1001500, 0xff000000 },
        { 0x1000281, 0xffffb000 }, { 0x1001f00, 0xff6c6cff },
    };
    for (const auto& row : rows)
        EXPECT_EQ (laf.findColour (row.id).getARGB(), row.argb) << std::hex << row.id;
}

TEST (MainLookAndFeel, SharedInstanceLivesWhileHeld)
{
    auto first = ostrel::sharedLookAndFeel();
    auto second = ostrel::sharedLookAndFeel();
    EXPECT_EQ (first, second);
    std::weak_ptr<ostrel::LookAndFeel_V4> watch = first;
    first.reset();
    second.reset();
    EXPECT_TRUE (watch.expired());
    EXPECT_NE (ostrel::sharedLookAndFeel(), nullptr);
}

TEST (MainLookAndFeel, ComboBoxesShowDefaultNamesShort)
{
    ostrel::LookAndFeel_V4 laf;
    struct Case { const char* name; const char* shown; };
    const Case cases[] { { "Ostrel - 2024-05-17 14.30 #12", "05-17 14:30 #12" },
                         { "Ostrel - 2024-05-17 14.30.15", "05-17 14:30" },
                         { "My own groove", "My own groove" } };
    // A name of any length is drawn without trouble (and never shortened as a default name).
    const auto longName = "Ostrel - 2024-05-17 14.30 #" + juce::String::repeatedString ("7", 200000);
    for (const auto& c : cases)
    {
        juce::ComboBox combo;
        combo.setLookAndFeel (&laf);
        combo.addItem (c.name, 1);
        combo.setSelectedId (1);
        combo.setBounds (0, 0, 220, 24);
        gallery::renderComponent (combo, 1.0f);

        const auto& properties = combo.getProperties();
        if (juce::String (c.name) == c.shown)
            EXPECT_FALSE (properties.contains (ostrel::props::ostrelFullText)) << c.name;
        else
            EXPECT_EQ (properties[ostrel::props::ostrelFullText].toString(), c.name);
        combo.setLookAndFeel (nullptr);
    }

    juce::ComboBox combo;
    combo.setLookAndFeel (&laf);
    combo.addItem (longName, 1);
    combo.setSelectedId (1);
    combo.setBounds (0, 0, 220, 24);
    gallery::renderComponent (combo, 1.0f);
    EXPECT_EQ (combo.getProperties()[ostrel::props::ostrelFullText].toString(), longName);
    combo.setLookAndFeel (nullptr);
}

TEST (MainLookAndFeel, ButtonsKeepTheirFullTextWhenShortened)
{
    ostrel::LookAndFeel_V4 laf;
    juce::TextButton button ("Rhythm/Kick");
    button.setLookAndFeel (&laf);
    button.setBounds (0, 0, 50, 24);
    gallery::renderComponent (button, 1.0f);
    EXPECT_EQ (button.getProperties()[ostrel::props::ostrelFullText].toString(), "Rhythm/Kick");

    button.setBounds (0, 0, 300, 24);
    gallery::renderComponent (button, 1.0f);
    EXPECT_FALSE (button.getProperties().contains (ostrel::props::ostrelFullText));
    button.setLookAndFeel (nullptr);
}

TEST (MainLookAndFeel, BarSliderLabelsHaveNoOutline)
{
    ostrel::LookAndFeel_V4 laf;
    juce::Slider bar (juce::Slider::LinearBar, juce::Slider::TextBoxLeft);
    std::unique_ptr<juce::Label> label (laf.createSliderTextBox (bar));
    EXPECT_EQ (label->findColour (juce::Label::outlineColourId).getARGB(), 0u);

    juce::Slider rotary (juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);
    std::unique_ptr<juce::Label> other (laf.createSliderTextBox (rotary));
    EXPECT_NE (other->findColour (juce::Label::outlineColourId).getARGB(), 0u);
}

TEST (MainLookAndFeel, BarSliderAtItsMinimumDrawsOnlyTheOutline)
{
    ostrel::LookAndFeel_V4 laf;
    juce::Slider bar (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    bar.setColour (juce::Slider::trackColourId, juce::Colours::red);
    juce::Image image (juce::Image::ARGB, 100, 20, true);
    {
        juce::Graphics g (image);
        laf.drawLinearSlider (g, 0, 0, 100, 20, 0.0f, 0.0f, 0.0f, juce::Slider::LinearBar, bar);
    }
    EXPECT_EQ (image.getPixelAt (50, 10).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (50, 0).getAlpha(), 0);
}

TEST (SliderLookAndFeel, LabelFontShrinksToItsWidthButNotBelowSeven)
{
    ostrel::SliderLookAndFeel_V4 laf;
    juce::Label label ({}, "1234");
    label.setBounds (0, 0, 200, 20);
    EXPECT_FLOAT_EQ (laf.getLabelFont (label).getHeight(), 14.0f);

    // A text that needs twice its room: half the height (here 28 at a label 40 high).
    const auto width = juce::Font (28.0f).getStringWidthFloat ("1234");
    label.setSize ((int) std::round (width / 2.0f) + 4, 40);
    EXPECT_NEAR (laf.getLabelFont (label).getHeight(), 28.0f * std::round (width / 2.0f) / width, 0.01f);

    label.setSize (6, 20);
    EXPECT_FLOAT_EQ (laf.getLabelFont (label).getHeight(), 7.0f);

    laf.labelFontHeight = 11.0f;
    label.setSize (200, 20);
    EXPECT_FLOAT_EQ (laf.getLabelFont (label).getHeight(), 11.0f);
}

TEST (MainLookAndFeel, ResizerBarAndPlusDisc)
{
    ostrel::LookAndFeel_V4 laf;
    struct Case { bool over, dragged; juce::uint32 argb; };
    const Case cases[] { { false, false, 0xff333333 }, { true, false, 0xb2ffb000 }, { true, true, 0xffffb000 } };
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 6, 6, true);
        juce::Graphics g (image);
        laf.drawStretchableLayoutResizerBar (g, 6, 6, true, c.over, c.dragged);
        const auto pixel = image.getPixelAt (3, 3);
        const juce::Colour expected (c.argb);
        EXPECT_EQ (pixel.getAlpha(), expected.getAlpha());
        // The image stores premultiplied pixels: a channel may come back a little off.
        EXPECT_NEAR (pixel.getRed(), expected.getRed(), 2);
        EXPECT_NEAR (pixel.getGreen(), expected.getGreen(), 2);
        EXPECT_NEAR (pixel.getBlue(), expected.getBlue(), 2);
    }

    auto disc = Gui::plusDiscIcon (juce::Colours::red);
    EXPECT_EQ (disc->getDrawableBounds(), juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 100.0f));
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        disc->draw (g, 1.0f);
    }
    EXPECT_EQ (image.getPixelAt (50, 50).getAlpha(), 0);   // the plus is cut out
    EXPECT_EQ (image.getPixelAt (30, 30).getARGB(), 0xffff0000u);
    EXPECT_EQ (image.getPixelAt (50, 30).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);     // outside the disc
}

TEST (MainLookAndFeel, ToolbarOverflowButton)
{
    ostrel::LookAndFeel_V4 laf;
    juce::Toolbar toolbar;
    std::unique_ptr<juce::Button> more (laf.createToolbarMissingItemsButton (toolbar));
    EXPECT_EQ (more->getName(), "more");
    EXPECT_EQ (more->getTooltip(), "More\nOpen the toolbar items that did not fit");
}
} // namespace look_and_feel_tests

namespace slider_drawing_tests
{
juce::Colour ringPixel (bool fromStart)
{
    ostrel::LookAndFeel_V4 laf;
    MacroSlider knob;
    knob.colour = 0xff00ffff;
    knob.fromStart = fromStart;
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5);
    knob.setBounds (0, 0, 100, 100);
    knob.setLookAndFeel (&laf);
    const auto image = gallery::renderComponent (knob, 1.0f);
    knob.setLookAndFeel (nullptr);

    // On the ring, a little before the top, where the value (the middle of the range) points.
    const auto angle = juce::MathConstants<float>::twoPi - 0.3f;
    return image.getPixelAt (juce::roundToInt (50.0f + 33.0f * std::sin (angle)),
                             juce::roundToInt (50.0f - 33.0f * std::cos (angle)));
}

TEST (MacroKnob, ValueArcGrowsFromItsOrigin)
{
    // From the middle of the range to a value in the middle: no arc, the ring stays grey.
    const auto middle = ringPixel (false);
    EXPECT_EQ (middle.getRed(), middle.getGreen());
    EXPECT_EQ (middle.getGreen(), middle.getBlue());

    // From the start: the arc covers the ring up to the value, in the knob's colour.
    const auto fromStart = ringPixel (true);
    EXPECT_LT (fromStart.getRed(), 150);
    EXPECT_GT (fromStart.getGreen(), 150);
    EXPECT_GT (fromStart.getBlue(), 150);
}

TEST (SliderLookAndFeel, UnitIsDrawnDimmerThanTheNumber)
{
    ostrel::SliderLookAndFeel_V4 laf;
    juce::Slider slider (juce::Slider::LinearBar, juce::Slider::TextBoxLeft);
    slider.setLookAndFeel (&laf);
    slider.setRange (0.0, 500.0, 1.0);
    slider.setTextValueSuffix (" ms");
    slider.setValue (12.0);
    slider.setBounds (0, 0, 120, 24);
    slider.resized();

    juce::Label* label = nullptr;
    for (auto* child : slider.getChildren())
        if ((label = dynamic_cast<juce::Label*> (child)) != nullptr)
            break;
    ASSERT_NE (label, nullptr);
    ASSERT_EQ (label->getText(), "12 ms");

    juce::Image image (juce::Image::ARGB, label->getWidth(), label->getHeight(), true);
    {
        juce::Graphics g (image);
        laf.drawLabel (g, *label);
    }

    // Columns with ink, left to right: the first glyphs are the number, the last the unit.
    std::vector<int> columnAlpha ((size_t) image.getWidth(), 0);
    for (int x = 1; x < image.getWidth() - 1; ++x)
        for (int y = 2; y < image.getHeight() - 2; ++y)
            columnAlpha[(size_t) x] = juce::jmax (columnAlpha[(size_t) x], (int) image.getPixelAt (x, y).getAlpha());

    int first = -1, last = -1;
    for (int x = 0; x < (int) columnAlpha.size(); ++x)
        if (columnAlpha[(size_t) x] > 20)
        {
            if (first < 0)
                first = x;
            last = x;
        }
    ASSERT_GT (last, first + 10);
    EXPECT_GT (*std::max_element (columnAlpha.begin() + first, columnAlpha.begin() + first + 4), 230);
    EXPECT_LT (*std::max_element (columnAlpha.begin() + last - 4, columnAlpha.begin() + last + 1), 0x66 + 8);
    slider.setLookAndFeel (nullptr);
}
} // namespace slider_drawing_tests
