// Slider drawing: bar sliders and the macro knob (ostrel::LookAndFeel_V4), value labels with a
// dimmed unit (ostrel::SliderLookAndFeel_V4) and pointer thumbs (ostrel::PointerThumbLookAndFeel).

#include "Style/LookAndFeel.h"

#include "Gui/MacroSlider.h"
#include "Ostrel.h"
#include "Style/TextMeasure.h"

#include <cmath>

namespace ostrel::slider_drawing
{
bool isBarStyle (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical;
}

constexpr int knobSegments = 32;

juce::Colour lerpColour (juce::Colour from, juce::Colour to, float t)
{
    return from.interpolatedWith (to, t);
}
} // namespace ostrel::slider_drawing

namespace ostrel
{
void LookAndFeel_V4::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                       juce::Slider& slider)
{
    if (! slider_drawing::isBarStyle (style))
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                                slider);
        return;
    }

    g.setColour (slider.findColour (juce::Slider::trackColourId));

    if (style == juce::Slider::LinearBar)
    {
        if (sliderPos - (float) x > 0.0f && height - 1 > 0)
            g.fillRoundedRectangle ((float) x, (float) y + 0.5f, sliderPos - (float) x, (float) height - 1.0f, 3.0f);
    }
    else if (width - 1 > 0 && (float) (y + height) - sliderPos > 0.0f)
    {
        g.fillRoundedRectangle ((float) x + 0.5f, sliderPos, (float) width - 1.0f, (float) (y + height) - sliderPos, 3.0f);
    }

    drawLinearSliderOutline (g, x, y, width, height, style, slider);
}

void LookAndFeel_V4::drawLinearSliderOutline (juce::Graphics& g, int x, int y, int width, int height,
                                              juce::Slider::SliderStyle, juce::Slider& slider)
{
    if (width - 1 <= 0 || height - 1 <= 0)
        return;

    g.setColour (slider.findColour (juce::Slider::textBoxOutlineColourId));
    g.drawRoundedRectangle ((float) x + 0.5f, (float) y + 0.5f, (float) width - 1.0f, (float) height - 1.0f, 3.0f, 1.0f);
}

juce::Label* LookAndFeel_V4::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    if (slider_drawing::isBarStyle (slider.getSliderStyle()))
        label->setColour (juce::Label::outlineColourId, palette::transparentBlack);
    return label;
}

void LookAndFeel_V4::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float startAngle, float endAngle, juce::Slider& slider)
{
    // Only the macro knob is rotary in this program; any other rotary slider keeps JUCE's look.
    auto* knob = dynamic_cast<MacroSlider*> (&slider);
    if (knob == nullptr)
    {
        juce::LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, sliderPos, startAngle, endAngle, slider);
        return;
    }

    using slider_drawing::knobSegments;

    const auto cx = (float) x + (float) width / 2.0f;
    const auto cy = (float) y + (float) height / 2.0f;
    const auto r = 0.85f * (float) (juce::jmin (width, height) / 2);
    const auto d = 2.0f * r + 1.0f;
    const juce::Rectangle<float> square (cx - r, cy - r, d, d);
    const auto span = endAngle - startAngle;

    for (int i = 0; i < knobSegments; ++i)
    {
        juce::Path segment;
        segment.addPieSegment (square, startAngle + span * (float) i / knobSegments,
                               startAngle + span * (float) (i + 1) / knobSegments, 0.55f);
        g.setColour (slider_drawing::lerpColour (palette::controlDark, palette::controlGrey, (float) i / knobSegments));
        g.fillPath (segment);
    }

    const juce::Colour colour (knob->colour);
    const auto dark = scaledChannels (colour, 5.0 / 7.0);
    const auto value = startAngle + sliderPos * span;
    const auto origin = knob->fromStart ? startAngle : startAngle + span / 2.0f;

    if (std::abs (value - origin) > 0.0f)
    {
        const auto bright = whitened (whitened (colour, 5.0 / 7.0), 5.0 / 7.0);
        const auto step = (value - origin) / knobSegments;

        for (int i = 0; i < knobSegments; ++i)
        {
            const auto a0 = origin + step * (float) i;
            const auto a1 = origin + step * (float) (i + 1);
            juce::Path segment;
            segment.addPieSegment (square, juce::jmin (a0, a1), juce::jmax (a0, a1), 0.55f);
            g.setColour (slider_drawing::lerpColour (dark, bright, (float) i / knobSegments));
            g.fillPath (segment);
        }
    }

    juce::Path pointer;
    pointer.addRectangle (-0.075f * r, -(r + 1.0f), 0.15f * r, 0.73f * r);
    pointer.applyTransform (juce::AffineTransform::rotation (value).translated (cx, cy));
    g.setColour (palette::controlLight.withMultipliedAlpha (0.3f));
    g.fillPath (pointer);

    const auto c = 0.4f * r;
    const auto bx = cx - c / 2.0f;
    const auto by = cy - c / 2.0f;
    g.setColour (dark);
    g.fillEllipse (bx, by, c, c);
    g.setColour (colour.withAlpha ((juce::uint8) 0x80));
    g.fillEllipse (bx + 0.15f * c, by + 0.1f * c, 0.45f * c, 0.4f * c);
    g.setColour (whitened (dark, 5.0 / 7.0).withAlpha ((juce::uint8) 0x4c));
    g.fillEllipse (bx + 0.55f * c, by + 0.55f * c, 0.3f * c, 0.3f * c);
    g.setColour (whitened (dark, 0.8).withAlpha ((juce::uint8) 0x33));
    g.fillEllipse (bx + 0.2f * c, by + 0.55f * c, 0.6f * c, 0.3f * c);
    g.setColour (palette::black.withAlpha ((juce::uint8) 0x66));
    g.drawEllipse (bx, by, c, c, 1.5f);
}

//==============================================================================
juce::Label* SliderLookAndFeel_V4::createSliderTextBox (juce::Slider& slider)
{
    return LookAndFeel_V4::createSliderTextBox (slider);
}

juce::Font SliderLookAndFeel_V4::getLabelFont (juce::Label& label)
{
    const auto base = labelFontHeight > 0.0f ? labelFontHeight : 0.7f * (float) label.getHeight();
    auto height = base;
    const auto room = (float) label.getWidth() - 4.0f;
    const auto text = label.getText();

    if (room > 0.0f && text.isNotEmpty() && base > 0.0f)
    {
        const auto w = textWidth (juce::Font (base), text);
        if (w > room)
            height = juce::jmax (base * room / w, 7.0f);
    }

    return juce::Font (height);
}

void SliderLookAndFeel_V4::drawLabel (juce::Graphics& g, juce::Label& label)
{
    auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());
    const auto suffix = slider != nullptr ? slider->getTextValueSuffix() : juce::String();

    if (suffix.isEmpty() || label.isBeingEdited())
    {
        drawPlainLabel (g, label);
        return;
    }

    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    const auto font = getLabelFont (label);

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, label.getText(), (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), label.getJustificationType(), 1, label.getMinimumHorizontalScale());

    const auto n = glyphs.getNumGlyphs();
    const auto k = suffix.length();
    if (n <= k)
    {
        drawPlainLabel (g, label);
        return;
    }

    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
    const auto textColour = label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha);

    juce::GlyphArrangement head (glyphs);
    head.removeRangeOfGlyphs (n - k, -1);
    g.setColour (textColour);
    head.draw (g);

    juce::GlyphArrangement tail (glyphs);
    tail.removeRangeOfGlyphs (0, n - k);
    g.setColour (withAlphaScaled (textColour, 0.4));
    tail.draw (g);

    g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    g.drawRect (label.getLocalBounds());
}

//==============================================================================
void PointerThumbLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                float sliderPos, float minSliderPos, float maxSliderPos,
                                                juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearVertical && style != juce::Slider::ThreeValueVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const auto t = juce::jmin (0.25f * (float) width, 6.0f);
    const auto cx = (float) x + (float) width / 2.0f;
    const juce::PathStrokeType stroke (t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.startNewSubPath (cx, (float) (y + height));
    track.lineTo (cx, (float) y);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.strokePath (track, stroke);

    if (style == juce::Slider::LinearVertical)
    {
        juce::Path valueTrack;
        valueTrack.startNewSubPath (cx, (float) (y + height));
        valueTrack.lineTo (cx, sliderPos);
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        g.strokePath (valueTrack, stroke);
    }
    else
    {
        juce::Path range;
        range.startNewSubPath (cx, minSliderPos);
        range.lineTo (cx, maxSliderPos);
        g.setColour (slider.findColour (juce::Slider::thumbColourId).withAlpha ((juce::uint8) 0x8c));
        g.strokePath (range, stroke);

        const auto f = 1.6f * t;
        for (const auto p : { minSliderPos, maxSliderPos })
        {
            juce::Path marker;
            marker.addTriangle (cx - t / 2.0f, p, cx - t / 2.0f - f, p - 0.6f * f, cx - t / 2.0f - f, p + 0.6f * f);
            g.setColour (palette::lightGrey);
            g.fillPath (marker);
            g.drawLine (cx - t / 2.0f, p, cx + t / 2.0f, p, 1.5f);
        }
    }

    const auto p = sliderPos;
    juce::Path thumb;
    thumb.startNewSubPath (cx, p);
    thumb.lineTo (cx - 1.2f * t, p + t);
    thumb.lineTo (cx - 2.0f * t, p + t);
    thumb.lineTo (cx - 2.0f * t, p - t);
    thumb.lineTo (cx - 1.2f * t, p - t);
    thumb.closeSubPath();
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillPath (thumb);
}
} // namespace ostrel
