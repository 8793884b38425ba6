#include "Gui/Toolbars/ToolbarIconButtons.h"

#include "Style/Abbreviation.h"
#include "Style/Icons.h"
#include "Style/TextFitting.h"

namespace Gui
{
juce::Colour lightenToolbarColour (juce::Colour colour)
{
    const auto lift = [] (juce::uint8 c) { return (juce::uint8) (255.0 - (255.0 - c) * 0.8333333); };
    return juce::Colour (lift (colour.getRed()), lift (colour.getGreen()), lift (colour.getBlue()),
                         colour.getAlpha());
}

bool isToolbarPopupClick (const juce::MouseEvent& event)
{
    return event.mods.isPopupMenu() || (event.mods.isLeftButtonDown() && event.mods.isCtrlDown());
}
} // namespace Gui

HideableToolbarButton::HideableToolbarButton (int toolbarItemId, const juce::String& label,
                                              std::unique_ptr<juce::Drawable> normal,
                                              std::unique_ptr<juce::Drawable> toggled)
    : juce::ToolbarButton (toolbarItemId, label, std::move (normal), std::move (toggled))
{
}

HideableToolbarButton::~HideableToolbarButton() = default;

void HideableToolbarButton::mouseDown (const juce::MouseEvent& event)
{
    if (Gui::isToolbarPopupClick (event) && contextHandler)
    {
        contextHandler (event);
        return;
    }

    juce::Button::mouseDown (event);
}

void HideableToolbarButton::resized()
{
    juce::ToolbarButton::resized();
    fitOverlay();
}

void HideableToolbarButton::fitOverlay()
{
    const auto area = getContentArea();

    if (overlayDrawable == nullptr || overlayComponent == nullptr || area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    overlayComponent->setBounds (area);
    overlayDrawable->setTransformToFit (area.withZeroOrigin().toFloat(), juce::RectanglePlacement::centred);
}

bool HideableToolbarButton::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum,
                                                 int& maximum)
{
    if (hidden)
    {
        preferred = minimum = maximum = 0;
        return true;
    }

    preferred = minimum = maximum = depth;
    ostrel::toolbar::applyLabelFloor (*this, depth, vertical, preferred, maximum, minimum);
    return true;
}

void HideableToolbarButton::setOverlay (std::unique_ptr<juce::Drawable> drawable)
{
    if (overlayComponent != nullptr)
    {
        removeChildComponent (overlayComponent.get());
        overlayComponent.reset();
    }

    overlayDrawable = std::move (drawable);

    if (overlayDrawable == nullptr)
        return;

    overlayComponent = std::make_unique<juce::Component>();
    overlayComponent->setInterceptsMouseClicks (false, false);
    overlayComponent->addAndMakeVisible (overlayDrawable.get());
    overlayDrawable->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (overlayComponent.get());
    fitOverlay();
}

//==============================================================================
BarIconButton::BarIconButton (int toolbarItemId, const juce::String& label, bool isCompact, const juce::String& icon,
                              std::function<void (const juce::String&)> log)
    : HideableToolbarButton (toolbarItemId, label, std::make_unique<juce::DrawableComposite>(), nullptr),
      compact (isCompact), iconName (icon), iconLog (std::move (log))
{
}

juce::String BarIconButton::getTooltip()
{
    return tooltipProvider ? tooltipProvider() : juce::ToolbarButton::getTooltip();
}

void BarIconButton::mouseDown (const juce::MouseEvent& event)
{
    if (Gui::isToolbarPopupClick (event))
    {
        if (ownContextHandler)
        {
            ownContextHandler (event);
            return;
        }

        if (contextHandler)
        {
            contextHandler (event);
            return;
        }
    }

    juce::Button::mouseDown (event);
}

bool BarIconButton::getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum)
{
    return ostrel::toolbar::sheddableItemSizes (*this, *this, depth, vertical, preferred, minimum, maximum);
}

int BarIconButton::iconOnlyWidth (int depth) const
{
    return 2 * ostrel::toolbar::nearestEvenInt (juce::jmax (depth, 0) * 0.08) + (compact ? 26 : 32);
}

bool BarIconButton::shedItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum)
{
    if (hidden)
    {
        preferred = minimum = maximum = 0;
        return true;
    }

    preferred = minimum = maximum = depth;
    ostrel::toolbar::applyLabelFloor (*this, depth, vertical, preferred, maximum, minimum);

    if (vertical || minimum <= 0)
        return true;

    // The narrowest the button may get: its icon with margins, or its shortest label form.
    const auto label = getButtonText();
    if (label != shortestLabel || depth != shortestLabelDepth)
    {
        const auto ladder = Gui::abbreviationLadder (label);
        const auto shortest = ladder[ladder.size() - 1];
        shortestLabel = label;
        shortestLabelDepth = depth;
        shortestLabelWidth = shortest.isEmpty() ? 0 : ostrel::toolbar::labelledItemWidth (shortest, depth);
    }
    const auto narrowest = juce::jmax (iconOnlyWidth (depth), shortestLabelWidth);
    minimum = narrowest < 1 ? 1 : juce::jmin (preferred, narrowest);

    ostrel::toolbar::applyLabelFloor (*this, depth, vertical, preferred, maximum, minimum);
    return true;
}

juce::Rectangle<float> BarIconButton::iconSquare (int width, int height) const
{
    const auto side = (float) juce::jmin (width, height, compact ? 22 : 28);
    auto x = ((float) width - side) / 2.0f;
    const auto y = ((float) height - side) / 2.0f;

    if (nudge != 0)
    {
        const auto k = iconScale >= 0.0f ? iconScale : Gui::iconScale (iconName);
        const auto margin = juce::jmax (0.0f, x);
        const auto shift = juce::jmin (juce::jmax (0.0f, juce::jmax (0.0f, 1.0f - k) * side / 2.0f + margin - 3.0f),
                                       margin);
        x += nudge == 2 ? shift : -shift;
    }

    return { x, y, side, side };
}

juce::Colour BarIconButton::iconColour (bool isMouseOver) const
{
    if (iconTone == 1)
        return juce::Colour (isMouseOver ? 0xff808080u : 0xff444444u);

    const auto base = juce::Colour (compact ? compactBase : accent);
    return isMouseOver || iconTone == 2 ? Gui::lightenToolbarColour (base) : base;
}

void BarIconButton::paintButtonArea (juce::Graphics& g, int width, int height, bool isMouseOver, bool)
{
    const auto square = iconSquare (width, height);

    if (square.getWidth() < 1.0f)
        return;

    const auto colour = iconColour (isMouseOver);
    const auto enabled = isEnabled(); // false when any ancestor is disabled
    const auto opacity = enabled ? 1.0f : 0.3f;

    if (iconTone == 2 && enabled)
        Gui::drawToolbarIconGlow (g, iconName, juce::Colour (compact ? compactBase : accent), iconLog, square);

    auto& icon = iconCache[colour.getARGB()];

    if (icon == nullptr)
        icon = Gui::loadToolbarIcon (iconName, colour, iconLog, iconScale);

    icon->drawWithin (g, square, juce::RectanglePlacement::centred, opacity);
}
