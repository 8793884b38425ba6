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

juce::TextLayout ReceivingVeil::captionLayout (float textWidth) const
{
    juce::AttributedString text;
    text.setJustification (juce::Justification::centred);
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (caption, captionFont(), ostrel::palette::white);
    juce::TextLayout layout;
    layout.createLayout (text, std::max (textWidth, 1.0f));
    return layout;
}

juce::Point<int> ReceivingVeil::boxSize() const
{
    const int room = std::max (0, getWidth() - edgeRoom);
    if (caption == sizedCaption && room == sizedWidth)
        return sizedBox;

    const int oneLine = (int) std::ceil (ostrel::textWidth (captionFont(), caption)) + 2 * textInset;
    juce::Point<int> box { std::min (oneLine, room), boxHeight };
    if (oneLine > room)
    {
        // Wrapped: as many lines as the words need, the box as wide as the widest of them.
        const auto layout = captionLayout ((float) (room - 2 * textInset));
        float widest = 0.0f;
        for (int i = 0; i < layout.getNumLines(); ++i)
            widest = std::max (widest, layout.getLine (i).getLineBoundsX().getLength());
        const int lineGap = boxHeight - (int) std::ceil (captionFont().getHeight());
        box = { std::min (room, (int) std::ceil (widest) + 2 * textInset),
                std::max (boxHeight, (int) std::ceil (layout.getHeight()) + lineGap) };
    }
    sizedCaption = caption;
    sizedWidth = room;
    sizedBox = box;
    return box;
}

juce::Rectangle<int> ReceivingVeil::labelBounds() const
{
    if (caption.isEmpty())
        return {};
    const auto size = boxSize();
    int y = getHeight() / 2 - size.y / 2;
    if (! keepClear.isEmpty() && keepClear.intersects ({ y, y + size.y }))
    {
        constexpr int gap = 6;
        if (keepClear.getEnd() + gap + size.y <= getHeight())
            y = keepClear.getEnd() + gap;
        else if (keepClear.getStart() - gap - size.y >= 0)
            y = keepClear.getStart() - gap - size.y;
    }
    return { getWidth() / 2 - size.x / 2, y, size.x, size.y };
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
    const float corner = (float) boxHeight / 2.0f;
    pill.addRoundedRectangle (box.toFloat(), corner);
    juce::DropShadow (ostrel::palette::black.withAlpha (alphaByte (shadow * fade)), 12, { 0, 2 }).drawForPath (g, pill);

    g.setColour (ostrel::palette::overlayBackground.withAlpha (alphaByte (fade * body)));
    g.fillPath (pill);

    g.setColour (ostrel::palette::white.withAlpha (alphaByte ((highlighted ? 0.35f : 0.18f) * body * fade)));
    g.drawRoundedRectangle (box.toFloat(), corner, 1.0f);

    // One line is laid out unbounded, so that no rounding of its measured width can wrap it.
    const auto textArea = box.reduced (textInset, 0).toFloat();
    const float layoutWidth = box.getHeight() > boxHeight ? textArea.getWidth() : textArea.getWidth() + (float) getWidth();
    auto layout = captionLayout (layoutWidth);
    const auto ink = ostrel::palette::white.withAlpha (alphaByte (fade * body * (highlighted ? 1.0f : 0.9f)));
    for (int i = 0; i < layout.getNumLines(); ++i)
        for (auto* run : layout.getLine (i).runs)
            run->colour = ink;
    layout.draw (g, textArea.withSizeKeepingCentre (layoutWidth, layout.getHeight()));
}
} // namespace Gui
