#include "Gui/Panels/Steps/PageLeds.h"

#include "Gui/Led.h"

namespace Gui
{
PageLeds::PageLeds()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTitle ("Pages");
    setDescription ("Note-grid pages: the lit LED is the shown page, the flashing one is playing; a press turns to that page");
}

int PageLeds::ledCountFor (int setting, int pages) noexcept
{
    const int shown = std::min (pages, 8);
    if (setting < 32)
        return std::max (8, shown);
    if (setting < 64)
        return std::max (4, shown);
    if (setting < 128)
        return std::max (2, shown);
    return shown;
}

PageLeds::Feed PageLeds::feedFor (bool gridValid, int pages, int shown, int playingStep, int setting,
                                  juce::uint32 milliseconds)
{
    Feed f;
    f.pageCount = gridValid ? std::max (1, pages) : 1;
    f.shownPage = gridValid ? juce::jlimit (0, f.pageCount - 1, shown) : 0;
    const int size = setting < 32 ? 16 : setting < 64 ? 32 : setting < 128 ? 64 : 128;
    f.playingPage = gridValid && playingStep >= 0 ? std::min (f.pageCount - 1, playingStep / size) : -1;
    f.blinkOn = f.playingPage >= 0 && (milliseconds / 200) % 2 == 0;
    f.ledCount = ledCountFor (setting, f.pageCount);
    return f;
}

bool PageLeds::feed (const Feed& next)
{
    const Feed now { pageCount, ledCount, shownPage, playingPage, blinkOn };
    if (now == next)
        return false;
    pageCount = next.pageCount;
    ledCount = next.ledCount;
    shownPage = next.shownPage;
    playingPage = next.playingPage;
    blinkOn = next.blinkOn;
    repaint();
    return true;
}

juce::Rectangle<float> PageLeds::ledBounds (int i, int n, float width, float height) noexcept
{
    n = std::max (n, 1);
    const int columns = std::min (n, 4);
    const int rows = std::max ((n + columns - 1) / columns, 1);
    const float rowHeight = height / (float) rows;
    const float d = std::max (3.0f, std::min (14.0f, std::min (width * 0.125f, rowHeight - 7.0f)));
    const float x = (float) (i % columns) * 2.0f * d + (width - (float) (2 * columns - 1) * d) / 2.0f;
    const float y = (float) (i / columns) * rowHeight + (rowHeight - d) / 2.0f;
    return { x, y, d, d };
}

int PageLeds::ledAt (juce::Point<float> p, int count, int n, float width, float height) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const auto r = ledBounds (i, n, width, height);
        if (p.x >= r.getX() - 6.0f && p.x < r.getRight() + 6.0f && p.y >= r.getY() - 4.0f && p.y < r.getBottom() + 4.0f)
            return i;
    }
    return -1;
}

int PageLeds::ledUnder (juce::Point<float> p, int count) const noexcept
{
    return ledCount < 1 ? -1 : ledAt (p, count, ledCount, (float) getWidth(), (float) getHeight());
}

juce::Colour PageLeds::ledColour (int i, bool& halo) const noexcept
{
    const juce::Colour red (shownRed);
    const auto dim = red.withMultipliedBrightness (0.45f);
    halo = false;
    if (i >= pageCount)
        return juce::Colour (pastEnd);
    if (i == playingPage && blinkOn)
    {
        halo = true;
        return juce::Colour (playingAmber);
    }
    halo = i == shownPage;
    return halo ? red : dim;
}

void PageLeds::paint (juce::Graphics& g)
{
    for (int i = 0; i < ledCount; ++i)
    {
        const auto r = ledBounds (i, ledCount, (float) getWidth(), (float) getHeight());
        bool halo = false;
        const auto colour = ledColour (i, halo);
        if (halo)
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x47));
            g.fillEllipse (r.expanded (2.5f));
        }
        paintLed (g, colour, false, r.getX(), r.getY(), r.getWidth(), r.getHeight());
        if (i < pageCount && i == hoveredLed && i != shownPage)
        {
            g.setColour (juce::Colour (shownRed).withAlpha ((juce::uint8) 0x59));
            g.fillEllipse (r);
        }
    }
}

void PageLeds::mouseMove (const juce::MouseEvent& e)
{
    const int led = pageCount >= 1 ? ledUnder (e.position, std::min (pageCount, ledCount)) : -1;
    if (led != hoveredLed)
    {
        hoveredLed = led;
        repaint();
    }
}

void PageLeds::mouseExit (const juce::MouseEvent&)
{
    if (hoveredLed != -1)
    {
        hoveredLed = -1;
        repaint();
    }
}

void PageLeds::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        if (onPageMenu)
            onPageMenu (ledUnder (e.position, ledCount));
        return;
    }
    if (e.mods.isShiftDown())
    {
        if (const int led = ledUnder (e.position, ledCount); led >= 0 && onPageShiftClick)
            onPageShiftClick (led);
        return;
    }
    if (pageCount >= 1)
        if (const int led = ledUnder (e.position, std::min (pageCount, ledCount)); led >= 0 && onPageClick)
            onPageClick (led);
}

HoverBubbleManager::Info PageLeds::hoverInfo (juce::Point<int> p) const
{
    HoverBubbleManager::Info info;
    const int i = ledUnder (p.toFloat(), ledCount);
    if (i < 0)
        return info;
    info.anchor = ledBounds (i, ledCount, (float) getWidth(), (float) getHeight()).getSmallestIntegerContainer();
    info.title = "Page " + juce::String (i + 1);
    info.gestures.add ("shift-click: end the phrase on this page");
    if (i >= pageCount)
    {
        info.holds.add ("past the end");
        return info;
    }
    if (i != shownPage)
        info.title << "\nTurn to page " << (i + 1);
    info.holds.add (juce::String (i + 1) + " of " + juce::String (pageCount));
    if (i == playingPage)
        info.holds.add ("playing");
    if (i == shownPage)
        info.holds.add ("shown");
    return info;
}
} // namespace Gui
