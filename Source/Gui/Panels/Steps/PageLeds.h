#pragma once

// The page LEDs beside the grid: one LED per page the longest pattern would have at the chosen
// page size. The lit one is the page shown, the flashing one the page playing. They hold only what
// they show; the editor's refresh feeds them and decides what their clicks do.
//
// Threads: message thread only.

#include "Gui/Overlays/HoverBubbleManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Gui
{
class PageLeds : public juce::Component
{
public:
    PageLeds();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    /** What the refresh feeds; returns true when any of it changed (and then repaints). */
    struct Feed
    {
        int pageCount = 1, ledCount = 8, shownPage = 0, playingPage = -1;
        bool blinkOn = false;
        bool operator== (const Feed& o) const noexcept
        {
            return pageCount == o.pageCount && ledCount == o.ledCount && shownPage == o.shownPage
                   && playingPage == o.playingPage && blinkOn == o.blinkOn;
        }
    };
    bool feed (const Feed& next);

    /** The feed for a grid: page count and shown page (valid grid only), the playing step (-1
        none), the page size setting and the millisecond counter. */
    static Feed feedFor (bool gridValid, int pageCount, int shownPage, int playingStep, int pageSizeSetting,
                         juce::uint32 milliseconds);

    /** The LEDs drawn for a page size setting and page count: those of the longest pattern. */
    static int ledCountFor (int pageSizeSetting, int pageCount) noexcept;

    /** The square of LED i in a width x height block of n LEDs. */
    static juce::Rectangle<float> ledBounds (int i, int n, float width, float height) noexcept;
    /** The first of the first `count` LEDs whose grown square holds the point, or -1. */
    static int ledAt (juce::Point<float> p, int count, int n, float width, float height) noexcept;

    /** The colour of LED i and whether it has a halo. */
    juce::Colour ledColour (int i, bool& halo) const noexcept;

    HoverBubbleManager::Info hoverInfo (juce::Point<int> p) const;

    int pageCount = 1, ledCount = 8, shownPage = 0, playingPage = -1;
    bool blinkOn = false;
    int hoveredLed = -1;
    std::function<void (int)> onPageClick, onPageMenu, onPageShiftClick;

    static constexpr juce::uint32 shownRed = 0xFFFF2A1A, pastEnd = 0xFF5A2A26, playingAmber = 0xFFFFA000;

private:
    int ledUnder (juce::Point<float> p, int count) const noexcept;
};
} // namespace Gui
