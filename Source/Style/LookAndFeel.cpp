#include "Style/LookAndFeel.h"

#include "Gui/Led.h"
#include "Ostrel.h"
#include "Style/SvgDrawable.h"
#include "Style/TextFitting.h"
#include "Style/TextMeasure.h"
#include "Utility/RegexMatches.h"

#include "BinaryData.h"

#include <cmath>
#include <mutex>

namespace ostrel
{
namespace
{
bool lafDisabled (const juce::Component& c)
{
    // isEnabled() already answers false when a parent is disabled.
    return ! c.isEnabled();
}

int lafPropertyInt (const juce::Component& c, const juce::Identifier& name)
{
    const auto& properties = c.getProperties();
    if (! properties.contains (name))
        return 0;
    return juce::jmax (0, (int) properties[name]);
}

constexpr int lafLongestDefaultName = 64;
const char* const lafWholeDefaultName = "^Ostrel - \\d\\d\\d\\d-\\d\\d-\\d\\d \\d\\d\\.\\d\\d #\\d+$";
const char* const lafTimedDefaultName = "^Ostrel - \\d\\d\\d\\d-\\d\\d-\\d\\d \\d\\d\\.\\d\\d.\\d\\d";

/** Stored patterns are named after the product, a date and a time; a list shows month-day
    and time. */
juce::String lafShortenedDefaultName (const juce::String& text)
{
    // Default names are short; the regular-expression engine recurses once per repeated digit,
    // so a long name (a preset file can carry any name) is never handed to it.
    if (text.length() > lafLongestDefaultName)
        return text;

    // Both forms begin with the product's name: any other text (nearly every label painted)
    // skips building the two expressions.
    if (! text.startsWith ("Ostrel - "))
        return text;

    if (! regexMatches (lafWholeDefaultName, text).isEmpty())
        return text.substring (14).replace (".", ":");

    if (! regexMatches (lafTimedDefaultName, text).isEmpty())
        return text.substring (14, 25).replace (".", ":");

    return text;
}
} // namespace

juce::Colour scaledChannels (juce::Colour c, double factor)
{
    auto channel = [factor] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, (int) (v * factor)); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

juce::Colour whitened (juce::Colour c, double keep)
{
    auto channel = [keep] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, 255 - (int) ((255 - v) * keep)); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

juce::Colour withAlphaScaled (juce::Colour c, double factor)
{
    return c.withAlpha ((juce::uint8) juce::jmin (255, roundHalfEvenToInt (c.getAlpha() * factor)));
}

//==============================================================================
LookAndFeel_V4::LookAndFeel_V4()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme())
{
    const auto toolbarBlack = palette::black.withBrightness (0.1f);

    setColour (juce::TextEditor::backgroundColourId, palette::panelBlack);
    setColour (juce::TextEditor::outlineColourId, palette::outlineMid);
    setColour (juce::TextEditor::highlightColourId, palette::accent.withAlpha ((juce::uint8) 0x66));
    setColour (juce::PopupMenu::backgroundColourId, palette::transparentBlack);
    setColour (juce::PopupMenu::textColourId, palette::panelText);
    setColour (juce::PopupMenu::headerTextColourId, palette::accent);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, palette::accent);
    setColour (juce::PopupMenu::highlightedTextColourId, palette::highlightedText);
    setColour (juce::ScrollBar::thumbColourId, scaledChannels (palette::accent, 5.0 / 7.0));
    setColour (juce::CaretComponent::caretColourId, palette::accent);
    setColour (juce::TextButton::buttonColourId, palette::transparentWhite);
    setColour (juce::TextButton::buttonOnColourId, palette::transparentWhite);
    setColour (juce::TextButton::textColourOffId, palette::panelText);
    setColour (juce::TextButton::textColourOnId, palette::panelText);
    setColour (juce::Toolbar::backgroundColourId, toolbarBlack);
    setColour (juce::Toolbar::buttonMouseOverBackgroundColourId, toolbarBlack);
    setColour (juce::Toolbar::buttonMouseDownBackgroundColourId, palette::black.withBrightness (0.2f));
    setColour (juce::Toolbar::labelTextColourId, palette::outlineMid);
    setColour (juce::ComboBox::backgroundColourId, palette::transparentWhite);
    setColour (juce::ComboBox::outlineColourId, palette::outlineGrey);
    setColour (juce::Slider::trackColourId, palette::transparentWhite);
    setColour (juce::Slider::textBoxOutlineColourId, palette::outlineGrey);
    setColour (juce::Slider::textBoxHighlightColourId, palette::accent.withAlpha ((juce::uint8) 0x66));
    setColour (juce::Slider::textBoxBackgroundColourId, palette::panelBlack);
    setColour (juce::Label::textColourId, palette::accent);
    setColour (juce::HyperlinkButton::textColourId, palette::linkBlue);
}

LookAndFeel_V4::~LookAndFeel_V4() = default;

//==============================================================================
void LookAndFeel_V4::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                           bool highlighted, bool down)
{
    const juce::Rectangle<float> bounds (0.5f, 0.5f, juce::jmax (0.0f, (float) button.getWidth() - 1.0f),
                                         juce::jmax (0.0f, (float) button.getHeight() - 1.0f));

    auto base = background.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f);
    if (lafDisabled (button))
        base = base.withMultipliedAlpha (0.5f);

    if (down || highlighted)
        base = base.contrasting (down ? 0.2f : 0.05f);

    const auto outline = button.findColour (juce::ComboBox::outlineColourId);
    constexpr float corner = 3.0f;

    if (button.isConnectedOnLeft() || button.isConnectedOnRight() || button.isConnectedOnTop()
        || button.isConnectedOnBottom())
    {
        juce::Path path;
        path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), corner, corner,
                                  ! (button.isConnectedOnLeft() || button.isConnectedOnTop()),
                                  ! (button.isConnectedOnRight() || button.isConnectedOnTop()),
                                  ! (button.isConnectedOnLeft() || button.isConnectedOnBottom()),
                                  ! (button.isConnectedOnRight() || button.isConnectedOnBottom()));
        g.setColour (base);
        g.fillPath (path);
        g.setColour (outline);
        g.strokePath (path, juce::PathStrokeType (1.0f));
        return;
    }

    g.setColour (base);
    g.fillRoundedRectangle (bounds, corner);
    g.setColour (outline);
    g.drawRoundedRectangle (bounds, corner, 1.0f);
}

void LookAndFeel_V4::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto width = button.getWidth();
    const auto height = button.getHeight();
    const auto font = getTextButtonFont (button, height);

    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    if (lafDisabled (button))
        colour = colour.withMultipliedAlpha (0.5f);

    g.setFont (font);
    g.setColour (colour);

    const auto yIndent = juce::jmin (4, roundHalfEvenToInt (0.3 * height));
    const auto corner = juce::jmin (width, height) / 2;
    const auto fh = roundHalfEvenToInt (0.6 * font.getHeight());
    const auto leftIndent = juce::jmin (fh, 2 + corner / (button.isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fh, 2 + corner / (button.isConnectedOnRight() ? 4 : 2));
    const auto inset = lafPropertyInt (button, props::textInsetRight);
    const auto room = width - leftIndent - rightIndent - inset;

    if (room < 1)
        return;

    const juce::Rectangle<int> box (leftIndent, yIndent, room, height - 2 * yIndent);
    const auto& properties = button.getProperties();

    if (properties.contains (props::wholeValue))
    {
        // A value shows whole even when it is wider than its box: no curtailing, no ellipsis.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, button.getButtonText(), 0.0f, 0.0f);
        glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), (float) box.getX(), (float) box.getY(), (float) box.getWidth(),
                              (float) box.getHeight(), juce::Justification::centred);
        glyphs.draw (g);
        return;
    }

    auto text = button.getButtonText();
    if (textWidth (font, text) > (float) room && text.containsChar ('/'))
        text = text.fromLastOccurrenceOf ("/", false, false).trim();

    const auto tail = properties[props::wholeTail].toString();

    if (tail.isNotEmpty() && tail.length() < text.length() && text.endsWith (tail))
    {
        const auto head = text.dropLastCharacters (tail.length());
        const auto tw = textWidth (font, tail);
        const auto shortHead = abbreviateToWidthCached (buttonTextCache, font, head,
                                                        juce::jmax ((float) room - tw, 0.0f), halfWords);
        noteFullText (button, button.getButtonText(), shortHead + tail);

        if (textWidth (font, shortHead) <= (float) room - tw)
        {
            drawFittedText (g, shortHead + tail, box, juce::Justification::centred);
            return;
        }

        const auto tailWidth = juce::jmin (room, (int) std::ceil (tw));
        g.drawText (shortHead, box.withWidth (room - tailWidth).toFloat(), juce::Justification::centredRight, false);
        g.drawText (tail, box.withTrimmedLeft (room - tailWidth).toFloat(), juce::Justification::centredLeft, false);
        return;
    }

    const auto shown = abbreviateToWidthCached (buttonTextCache, font, text, (float) room, halfWords);
    noteFullText (button, button.getButtonText(), shown);
    drawFittedText (g, shown, box, juce::Justification::centred);
}

//==============================================================================
void LookAndFeel_V4::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (width < 1 || height < 1)
        return;

    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 3.0f);
}

void LookAndFeel_V4::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (width <= 0 || height <= 0)
        return;

    g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 3.0f, 1.0f);
}

//==============================================================================
void LookAndFeel_V4::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                   juce::ComboBox& box)
{
    const auto corner = box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 3.0f;

    if (width > 0 && height > 0)
    {
        g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
        g.fillRect (0, 0, width, height);
    }

    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, corner, 1.0f);
}

juce::Font LookAndFeel_V4::getComboBoxFont (juce::ComboBox& box)
{
    return juce::Font (juce::jmin (0.85f * (float) box.getHeight(), 16.0f));
}

void LookAndFeel_V4::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (1, 1, box.getWidth() - 2, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

juce::PopupMenu::Options LookAndFeel_V4::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    return juce::LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label);
}

//==============================================================================
void LookAndFeel_V4::drawLabel (juce::Graphics& g, juce::Label& label)
{
    drawPlainLabel (g, label);
}

void LookAndFeel_V4::drawPlainLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    const auto alpha = lafDisabled (label) ? 0.5f : 1.0f;

    if (label.isBeingEdited())
    {
        if (label.isEnabled())
            g.setColour (label.findColour (juce::Label::outlineColourId));
    }
    else
    {
        const auto font = getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);

        const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        auto text = label.getText();
        auto* comboParent = dynamic_cast<juce::ComboBox*> (label.getParentComponent());

        if (comboParent != nullptr)
            text = lafShortenedDefaultName (text);

        const auto lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));

        if (label.getProperties().contains (props::abbreviate))
        {
            const auto shown = abbreviateToLines (font, text, (float) area.getWidth(), lines);
            noteFullText (label, text, shown);
            text = shown;
        }

        // A paragraph fills each line before starting the next; left to itself the fitted text
        // evens its lines out and breaks them well short of the label's width.
        if (label.getProperties().contains (props::paragraph) && comboParent == nullptr)
            text = wrappedToWidth (text, font, (float) area.getWidth());

        if (comboParent != nullptr)
        {
            const bool overflow = lines == 1 && textWidth (font, text) > (float) area.getWidth();
            noteFullText (*comboParent, label.getText(), overflow ? juce::String() : text);
        }

        g.drawFittedText (text, area, label.getJustificationType(), lines, label.getMinimumHorizontalScale());
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }

    if (auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent()))
        if (slider->getSliderStyle() == juce::Slider::LinearBar || slider->getSliderStyle() == juce::Slider::LinearBarVertical)
            return;

    g.drawRect (label.getLocalBounds());
}

//==============================================================================
void LookAndFeel_V4::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                   juce::TextLayout& textLayout)
{
    const auto width = alert.getWidth();
    const auto height = alert.getHeight();

    // The outline's outer half lies outside the alert; the window clips it there anyway, so it is
    // clipped here too, where the alert paints into an image or a parent's context.
    g.saveState();
    g.reduceClipRegion (0, 0, width, height);
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f, 2.0f);
    g.restoreState();

    const juce::Rectangle<int> inner (1, 1, juce::jmax (0, width - 2), juce::jmax (0, height - 2));
    g.saveState();
    g.reduceClipRegion (inner);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (inner.toFloat(), 4.0f);
    g.restoreState();

    float textX = 1.0f;

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        if (! alertLogoMade)
        {
            alertLogoMade = true;
            int size = 0;
            if (const auto* data = BinaryData::getNamedResource ("lumtak_svg", size); data != nullptr && size > 0)
            {
                alertLogo = drawableFromSvg (data);
                alertLogo->replaceColour (palette::orange, palette::accent);
            }
        }

        const auto innerHeight = height - 2;
        const auto side = innerHeight > 83 ? juce::jmin (innerHeight, 124) - 60 : 24;

        if (alertLogo != nullptr)
        {
            const juce::Rectangle<float> square ((float) ((80 - side) / 2 + 1), 23.0f, (float) side, (float) side);
            alertLogo->drawWithin (g, square, juce::RectanglePlacement::centred, 0.9f);
        }

        textX = 81.0f;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, { textX, 30.0f, (float) width - 2.0f,
                          (float) (height - 2 - getAlertWindowButtonHeight() - 20) });
}

//==============================================================================
void LookAndFeel_V4::drawStretchableLayoutResizerBar (juce::Graphics& g, int, int, bool, bool isMouseOver,
                                                      bool isMouseDragging)
{
    if (isMouseDragging)
        g.fillAll (palette::accent);
    else if (isMouseOver)
        g.fillAll (palette::accent.withAlpha ((juce::uint8) 0xb2));
    else
        g.fillAll (palette::resizerBar);
}

juce::Button* LookAndFeel_V4::createToolbarMissingItemsButton (juce::Toolbar&)
{
    auto* button = new juce::DrawableButton ("more", juce::DrawableButton::ImageOnButtonBackground);
    const auto normal = Gui::plusDiscIcon (palette::accent);
    const auto over = Gui::plusDiscIcon (whitened (palette::accent, 0.8));
    const auto down = Gui::plusDiscIcon (scaledChannels (palette::accent, 1.0 / 1.3));
    const auto disabled = Gui::plusDiscIcon (palette::outlineMid.withAlpha ((juce::uint8) 0x59));
    button->setImages (normal.get(), over.get(), down.get(), disabled.get());
    button->setTooltip ("More\nOpen the toolbar items that did not fit");
    return button;
}

void LookAndFeel_V4::paintToolbarButtonLabel (juce::Graphics& g, int x, int y, int width, int height,
                                              const juce::String& text, juce::ToolbarItemComponent& item)
{
    auto colour = item.findColour (juce::Toolbar::labelTextColourId, true);
    colour = colour.withAlpha (lafDisabled (item) ? (juce::uint8) 0x40 : (juce::uint8) 0xff);
    g.setColour (colour);

    const auto h = item.getHeight();
    auto room = h - 2 * roundHalfEvenToInt (0.08 * h) - roundHalfEvenToInt (0.55 * h);
    room = juce::jmin (room, height);
    const juce::Font font (juce::jmin (0.85f * (room < 2 ? 1.0f : (float) room), 14.0f));
    g.setFont (font);

    const auto lines = juce::jmax (1, (int) ((float) height / font.getHeight()));
    const auto shown = lines > 1 ? abbreviateToLines (font, text, (float) width, lines)
                                 : abbreviateToWidthCached (toolbarLabelCache, font, text, (float) width, toolbarLadder);
    noteFullText (item, text, shown);
    g.drawFittedText (shown, x, y, width, height, juce::Justification::centred, lines);
}

//==============================================================================
std::shared_ptr<LookAndFeel_V4> sharedLookAndFeel()
{
    static std::mutex lock;
    static std::weak_ptr<LookAndFeel_V4> kept;

    const std::lock_guard<std::mutex> guard (lock);
    if (auto existing = kept.lock())
        return existing;

    auto made = std::make_shared<LookAndFeel_V4>();
    kept = made;
    return made;
}
} // namespace ostrel

namespace Gui
{
std::unique_ptr<juce::Drawable> plusDiscIcon (juce::Colour colour)
{
    juce::Path path;
    path.addEllipse (0.0f, 0.0f, 100.0f, 100.0f);
    path.addRectangle (22.0f, 43.0f, 56.0f, 14.0f);
    path.addRectangle (43.0f, 22.0f, 14.0f, 21.0f);
    path.addRectangle (43.0f, 57.0f, 14.0f, 21.0f);
    path.setUsingNonZeroWinding (false);

    auto shape = std::make_unique<juce::DrawablePath>();
    shape->setPath (path);
    shape->setFill (colour);
    shape->setStrokeFill (juce::Colours::transparentBlack);
    shape->setStrokeThickness (0.0f);

    auto composite = std::make_unique<juce::DrawableComposite>();
    composite->addAndMakeVisible (shape.release());
    composite->setBoundingBox (juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 100.0f));
    return composite;
}

void drawChevron (juce::Graphics& g, juce::Colour colour, juce::Rectangle<float> box, float angle)
{
    if (box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
        return;

    const auto s = juce::jmin (box.getHeight(), 8.0f);
    juce::Path path;
    path.startNewSubPath (-s / 4.0f, -s / 2.0f);
    path.lineTo (s / 4.0f, 0.0f);
    path.lineTo (-s / 4.0f, s / 2.0f);
    path.applyTransform (juce::AffineTransform::rotation (angle).translated (box.getCentre()));

    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void paintGlossySquare (juce::Graphics& g, juce::Colour c, juce::Rectangle<float> box)
{
    const auto bw = box.getWidth();
    const auto bh = box.getHeight();
    if (bw <= 0.0f || bh <= 0.0f)
        return;

    const auto bx = box.getX();
    const auto by = box.getY();

    g.setColour (c);
    g.fillRoundedRectangle (box, 1.5f);
    paintGlossHighlights (g, c, bx, by, bw, bh);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    g.drawRoundedRectangle (box, 1.5f, 1.5f);
}
} // namespace Gui
