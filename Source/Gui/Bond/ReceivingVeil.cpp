#include "Gui/Bond/ReceivingVeil.h"

#include "Ostrel.h"
#include "Style/TextMeasure.h"

#include <cmath>

namespace Gui
{
namespace
{
constexpr int dimFromAge = 15, fullyDimAge = 25;
constexpr float shadowStrength = 0.45f;

/** An alpha factor as a byte: rounded, 0 below 0 and 255 above 1. */
juce::uint8 alphaByte (float factor)
{
    return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (factor * 255.0f));
}
} // namespace

void setBoundsIfChanged (juce::Component& component, juce::Point<int> position, juce::Point<int> size)
{
    if (size.x <= 0 || size.y <= 0)
        return;
    const juce::Rectangle<int> bounds (position.x, position.y, size.x, size.y);
    if (component.getBounds() != bounds)
        component.setBounds (bounds);
}

ReceivingVeil::ReceivingVeil() = default;
ReceivingVeil::~ReceivingVeil() = default;

juce::Font ReceivingVeil::captionFont()
{
    return juce::Font (fontHeight).boldened();
}

juce::String ReceivingVeil::captionFor (const SoundSituation& s, int partIndex)
{
    juce::String text (partIndex == 2 ? "The chord part" : (partIndex == 1 ? "The rhythm part" : "The melodic part"));

    switch (s.kind)
    {
        case SoundSituation::hostedPlugin:
            text << " goes to " << (s.pluginName.isNotEmpty() ? s.pluginName : juce::String ("the plugin")) << ".";
            break;
        case SoundSituation::hostedDevice:
            text << " goes to " << (s.deviceName.isNotEmpty() ? s.deviceName : juce::String ("the device"));
            if (s.portName.isNotEmpty())
                text << " on " << s.portName;
            text << ".";
            break;
        case SoundSituation::namedPort:
            text << " goes to " << s.portName << ".";
            break;
        case SoundSituation::virtualPort:
            text << " goes to the virtual MIDI port.";
            break;
        default:
            text << " is receiving.";
            break;
    }
    return text;
}

bool ReceivingVeil::isActionable (const SoundSituation& s)
{
    if (s.cause == 2 || s.cause == 4)
        return true;
    const bool problem = s.cause >= 1 && s.cause <= 4;
    return ! problem && s.routeNeedsFix();
}

float ReceivingVeil::fadeOf (int countdownTicks) noexcept
{
    // Divided as floats: a countdown of 5 is half opacity, not nothing.
    return countdownTicks >= 1 ? juce::jlimit (0.0f, 1.0f, (float) countdownTicks / (float) fadeTicks) : 1.0f;
}

juce::Rectangle<int> ReceivingVeil::labelBounds() const
{
    if (caption.isEmpty())
        return {};
    const int w = std::min ((int) std::ceil (ostrel::textWidth (captionFont(), caption)) + 2 * textInset, getWidth() - edgeRoom);
    return { getWidth() / 2 - w / 2, getHeight() / 2 - boxHeight / 2, w, boxHeight };
}

bool ReceivingVeil::hitTest (int x, int y)
{
    // A transient caption never stands in the way; otherwise only the caption box takes clicks,
    // and everything else reaches the editor underneath.
    return countdown == 0 && labelBounds().contains (x, y);
}

void ReceivingVeil::mouseMove (const juce::MouseEvent& event)
{
    if (labelBounds().contains (event.getPosition()))
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else
        setMouseCursor (getParentComponent() != nullptr ? getParentComponent()->getMouseCursor() : juce::MouseCursor());
}

void ReceivingVeil::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (getParentComponent() != nullptr ? getParentComponent()->getMouseCursor() : juce::MouseCursor());
}

void ReceivingVeil::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu() || event.mods.isCtrlDown() || ! labelBounds().contains (event.getPosition()))
        return;

    if (isActionable (situation))
    {
        if (onAction)
            onAction (situation);
        return;
    }

    dismissedKey = noticeKey;
    setVisible (false);
    caption.clear();
}

void ReceivingVeil::paint (juce::Graphics& g)
{
    const auto box = labelBounds();
    if (box.getWidth() < 1 || box.getHeight() < 1)
        return;

    const float fade = fadeOf (countdown);

    float shadow = shadowStrength, body = 1.0f;
    if (! highlighted && age > dimFromAge)
    {
        const float dimmed = age >= fullyDimAge ? 0.5f : 0.5f * (float) (age - dimFromAge) / 10.0f;
        body = 1.0f - dimmed;
        shadow = shadowStrength * body;
    }

    juce::Path pill;
    const float corner = (float) box.getHeight() / 2.0f;
    pill.addRoundedRectangle (box.toFloat(), corner);
    juce::DropShadow (ostrel::palette::black.withAlpha (alphaByte (shadow * fade)), 12, { 0, 2 }).drawForPath (g, pill);

    g.setColour (ostrel::palette::overlayBackground.withAlpha (alphaByte (fade * body)));
    g.fillPath (pill);

    g.setColour (ostrel::palette::white.withAlpha (alphaByte ((highlighted ? 0.35f : 0.18f) * body * fade)));
    g.drawRoundedRectangle (box.toFloat(), corner, 1.0f);

    g.setColour (ostrel::palette::white.withAlpha (alphaByte (fade * body * (highlighted ? 1.0f : 0.9f))));
    g.setFont (captionFont());
    g.drawText (caption, box.getX() + textInset, box.getY(), std::max (box.getWidth() - 2 * textInset, 0), box.getHeight(),
                juce::Justification::centred, true);
}
} // namespace Gui
