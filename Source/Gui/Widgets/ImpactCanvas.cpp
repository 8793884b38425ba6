#include "Gui/Widgets/ImpactCanvas.h"

#include "Ostrel.h"

#include <cmath>

juce::String describeImpactQuarters (int quarterMask)
{
    juce::StringArray quarters;
    for (int q = 0; q < 4; ++q)
        if ((quarterMask & (1 << q)) != 0)
            quarters.add (juce::String (q + 1));

    switch (quarters.size())
    {
        case 0: return "pinned to the first pass throughout";
        case 4: return "evolves across the whole phrase";
        case 1: return "evolves in quarter " + quarters[0] + ", pinned to the first pass elsewhere";
        default: break;
    }
    const auto last = quarters[quarters.size() - 1];
    quarters.remove (quarters.size() - 1);
    return "evolves in quarters " + quarters.joinIntoString (", ") + " and " + last + ", pinned to the first pass elsewhere";
}

ImpactCanvas::ImpactCanvas()
{
    slider.setRange (0.0, 15.0, 1.0);
    slider.setValue (15.0, juce::dontSendNotification);
    slider.onValueChange = [this] { repaint(); };
    getProperties().set (ostrel::props::ostrelContextRoute, 0);
}

int ImpactCanvas::quarterMask() const
{
    // Halves go to even, as the stored value's own rounding does.
    return juce::jlimit (0, 15, (int) std::nearbyint (slider.getValue()));
}

int ImpactCanvas::quarterAt (int x) const noexcept
{
    const int w = getWidth();
    if (w <= 0)
        return -1;
    return juce::jlimit (0, 3, (int) std::floor ((double) x * 4.0 / (double) w));
}

void ImpactCanvas::setQuarter (int q, bool on)
{
    if (q < 0 || q > 3)
        return;
    const int mask = quarterMask();
    const int next = on ? (mask | (1 << q)) : (mask & ~(1 << q));
    if (next != mask)
        slider.setValue ((double) next, juce::sendNotificationSync);
}

void ImpactCanvas::mouseDown (const juce::MouseEvent& e)
{
    // A popup press belongs to the editor's context menu, and a second press while one is held
    // (another button) adds nothing to the stroke.
    if (e.mods.isPopupMenu() || stroke != nullptr || ! isEnabled())
        return;
    const int q = quarterAt (e.x);
    if (q < 0)
        return;
    stroke = std::make_unique<juce::Slider::ScopedDragNotification> (slider);
    paintOn = (quarterMask() & (1 << q)) == 0;
    setQuarter (q, paintOn);
}

void ImpactCanvas::mouseDrag (const juce::MouseEvent& e)
{
    if (stroke != nullptr)
        setQuarter (quarterAt (e.x), paintOn);
}

void ImpactCanvas::mouseUp (const juce::MouseEvent&)
{
    stroke.reset();
}

void ImpactCanvas::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat();
    const float quarterWidth = box.getWidth() / 4.0f;
    const int mask = quarterMask();
    for (int q = 0; q < 4; ++q)
    {
        const auto cell = juce::Rectangle<float> (box.getX() + q * quarterWidth, box.getY(), quarterWidth, box.getHeight())
                              .reduced (1.0f);
        g.setColour ((mask & (1 << q)) != 0 ? juce::Colour (ostrel::palette::accent)
                                            : juce::Colour (ostrel::palette::controlDark));
        g.fillRect (cell);
    }
}
