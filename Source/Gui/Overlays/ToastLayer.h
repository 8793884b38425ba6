#pragma once

// The layer over the whole window that shows the engine's toasts as banners down its right edge.
// Clicks pass through it except on its banners.
//
// Threads: message thread only.

#include "Utility/ToastQueue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <memory>
#include <vector>

namespace Gui
{
class ToastLayer : public juce::Component,
                   private juce::Timer
{
public:
    static constexpr int maxShown = 4;
    static constexpr std::size_t maxWaiting = 16;
    static constexpr int bannerWidth = 320, margin = 12, gap = 8;

    class Banner : public juce::Component
    {
    public:
        explicit Banner (ostrel::Toast toastToShow);

        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;

        ostrel::Toast toast;
        float currentY = 0.0f;
        int targetY = 0;
        bool leaving = false;
        /** Ticks of the layer's animation timer left before the banner leaves. */
        int lifeTicks = 0;
    };

    ToastLayer();
    ~ToastLayer() override;

    /** Shows the toast as a banner when fewer than four show, else lets it wait (the oldest
        waiting one goes beyond sixteen). */
    void add (ostrel::Toast toast);

    /** Where a banner goes: the right edge, or left of the keep-clear area when that reaches
        into the banners' band; never left of the margin. */
    int bannerX() const;
    /** Gives every banner its target y below the base, newest first, 8 px apart. */
    void relayStack();
    /** Puts every banner at its target at once (after the keep-clear area moved). */
    void placeAtTargets();
    /** Takes the new base y and re-places the banners. */
    void setBaseY (int y);
    /** Takes the area to keep clear (in layer coordinates); true when it moved. */
    bool setKeepClear (juce::Rectangle<int> area);

    /** A new width moves the banners along the right edge. */
    void resized() override { relayStack(); }

    const std::vector<Banner*>& shownBanners() const noexcept { return shown; }
    const std::deque<ostrel::Toast>& waitingToasts() const noexcept { return waiting; }
    juce::Rectangle<int> keepClearArea() const noexcept { return keepClear; }

    /** Where the first banner sits; the editor's layout sets it below its top rows. */
    int baseY = 62;

private:
    void timerCallback() override;
    void show (ostrel::Toast toast);

    std::vector<std::unique_ptr<Banner>> banners;
    /** The banners in the list order, newest first (the leaving ones included). */
    std::vector<Banner*> shown;
    std::deque<ostrel::Toast> waiting;
    juce::Rectangle<int> keepClear;
};
} // namespace Gui
