#include "Gui/Widgets/ToggleSwitch.h"

#include "Gui/ComponentProperties.h"
#include "Ostrel.h"
#include "Style/Menus.h"
#include "Style/TextFitting.h"
#include "Style/TextMeasure.h"
#include "Gui/Toolbars/ToolbarShedding.h"

namespace Gui
{
namespace toggleswitch
{
juce::Colour withAlphaTimes (juce::Colour colour, float alpha)
{
    if (alpha <= 0.0f)
        return colour.withAlpha ((juce::uint8) 0);
    if (alpha >= 1.0f)
        return colour.withAlpha ((juce::uint8) 255);
    return colour.withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f));
}
} // namespace toggleswitch

ToggleSwitch::ToggleSwitch (int toolbarItemId, const juce::String& label, std::unique_ptr<juce::Drawable> iconToOwn)
    : juce::ToolbarItemComponent (toolbarItemId, label, true), icon (std::move (iconToOwn))
{
    startTimer (idleMs);
}

ToggleSwitch::~ToggleSwitch()
{
    stopTimer();
}

void ToggleSwitch::setDescription (const juce::String& newDescription)
{
    description = newDescription;
    setTooltip (description.isEmpty() ? getButtonText() : getButtonText() + "\n" + description);
}

void ToggleSwitch::refresh()
{
    const bool on = isOn ? isOn() : false;
    const auto reason = lockedReason ? lockedReason() : juce::String();

    if (on != state || reason != lockedText || getTooltip().isEmpty())
    {
        state = on;
        lockedText = reason;
        setTooltip (description.isEmpty() ? getButtonText() : getButtonText() + "\n" + description);
        const juce::String lines[] = { state ? "on" : "off", lockedText };
        setHolds (*this, juce::StringArray (lines, 2));
        repaint();
    }

    if (knobPosition != (state ? 1.0f : 0.0f))
        startTimer (animationMs);
}

void ToggleSwitch::timerCallback()
{
    refresh();
    const float target = state ? 1.0f : 0.0f;
    if (knobPosition == target)
    {
        startTimer (idleMs);
        return;
    }
    knobPosition = target > knobPosition ? juce::jmin (target, knobPosition + knobStep)
                                         : juce::jmax (target, knobPosition - knobStep);
    repaint();
}

void ToggleSwitch::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
    {
        if (onContextMenu)
            onContextMenu();
        else
            showOnOffMenu();
        return;
    }
    if (isLocked())
        return;
    if (onToggle)
        onToggle();
    refresh();
}

juce::PopupMenu ToggleSwitch::buildOnOffMenu()
{
    refresh();
    const bool locked = isLocked();
    juce::PopupMenu menu;
    ostrel::menu::addRadioItem (menu, 1, "On", ! locked, state, juce::Colour(), 0, 0);
    ostrel::menu::addRadioItem (menu, 2, "Off", ! locked, ! state, juce::Colour(), 0, 0);
    if (locked)
        ostrel::menu::addNote (menu, lockedText);
    return menu;
}

void ToggleSwitch::handleOnOffResult (int result)
{
    refresh();
    // Only the item that is not ticked changes anything: "On" while off, "Off" while on.
    if (result == (state ? 2 : 1) && ! isLocked())
    {
        if (onToggle)
            onToggle();
        refresh();
    }
}

void ToggleSwitch::showOnOffMenu()
{
    auto menu = buildOnOffMenu();
    juce::WeakReference<ToggleSwitch> weakThis (this);
    ostrel::menu::show (menu, juce::PopupMenu::Options().withTargetComponent (this), ostrel::menu::Trigger::contextClick,
                        [weakThis] (int result)
                        {
                            if (auto* self = weakThis.get())
                                self->handleOnOffResult (result);
                        });
}

bool ToggleSwitch::getToolbarItemSizes (int thickness, bool vertical, int& preferred, int& minimum, int& maximum)
{
    if (vertical)
        return false;
    minimum = icon != nullptr ? 26 : 40;
    preferred = juce::jmax (minimum, ostrel::toolbar::labelledItemWidth (getButtonText(), thickness));
    maximum = preferred;
    ostrel::toolbar::applyLabelFloor (*this, thickness, false, preferred, maximum, minimum);
    return true;
}

void ToggleSwitch::contentAreaChanged (const juce::Rectangle<int>& area)
{
    const int w = area.getWidth(), h = area.getHeight();
    if (icon == nullptr)
    {
        const int sh = juce::jmin (h, 14);
        iconBox = {};
        track = { (w - 34) / 2, (h - sh) / 2, 34, sh };
        return;
    }

    const int sh = juce::jmin (h, 11);
    int free = h - sh;
    if (free < 4)
        free = 3;
    const int d = juce::jmin (free, 17) - 3;
    const int x = (w - 20) / 2;
    if (d > 0)
    {
        const int top = (h - (d + 3 + sh)) / 2;
        iconBox = { x, top, 20, d };
        track = { x, top + d + 3, 20, sh };
    }
    else
    {
        iconBox = {};
        track = { x, (h - sh) / 2, 20, sh };
    }
}

void ToggleSwitch::paintButtonArea (juce::Graphics& g, int, int, bool isMouseOver, bool)
{
    const float a = isLocked() ? 0.4f : 1.0f;
    using toggleswitch::withAlphaTimes;

    if (icon != nullptr && ! iconBox.isEmpty())
        icon->drawWithin (g, iconBox.toFloat(), juce::RectanglePlacement::centred, (state ? 1.0f : 0.75f) * a);

    const auto t = track.toFloat();
    const float r = t.getHeight() / 2.0f;
    if (state)
    {
        g.setColour (withAlphaTimes (ostrel::palette::accent, (isMouseOver ? 1.0f : 0.85f) * a));
        g.fillRoundedRectangle (t, r);
    }
    else
    {
        g.setColour (withAlphaTimes (ostrel::palette::white, (isMouseOver ? 0.45f : 0.28f) * a));
        g.drawRoundedRectangle (t.getX() + 0.5f, t.getY() + 0.5f, juce::jmax (t.getWidth() - 1.0f, 0.0f),
                                juce::jmax (t.getHeight() - 1.0f, 0.0f), r, 1.0f);
    }

    const float knob = juce::jlimit (0.0f, 1.0f, knobPosition);
    const juce::Point<float> centre (t.getX() + r + knob * (t.getWidth() - 2.0f * r), t.getY() + r);
    const float knobRadius = r - 2.0f;
    g.setColour (state ? withAlphaTimes (ostrel::palette::black, 0.85f * a) : withAlphaTimes (ostrel::palette::white, 0.7f * a));
    if (knobRadius > 0.0f)
        g.fillEllipse (centre.x - knobRadius, centre.y - knobRadius, 2.0f * knobRadius, 2.0f * knobRadius);

    if (icon == nullptr)
    {
        const juce::String word = state ? "on" : "off";
        const juce::Font font (juce::Font::getDefaultMonospacedFontName(), 8.0f, juce::Font::plain);
        const float left = state ? t.getX() : centre.x + knobRadius;
        const float right = state ? centre.x - knobRadius : t.getRight();
        const float partWidth = right - left;
        if (ostrel::textWidth (font, word) <= partWidth - 2.0f)
        {
            g.setFont (font);
            g.setColour (withAlphaTimes (state ? ostrel::palette::black : ostrel::palette::white, 0.75f * a));
            g.drawText (word, juce::Rectangle<float> (left, t.getY(), partWidth, t.getHeight()),
                        juce::Justification::centred, false);
        }
    }
}
} // namespace Gui
