#pragma once

// The layer over the whole window that shows the engine's toasts as banners down its right edge:
// at most four, newest on top, each fading in as it slides into place, staying for a time set by
// its kind (longer while the pointer rests on it) and fading out. Clicks pass through the layer
// except on its banners.
//
// Threads: message thread only.

#include "Utility/ToastQueue.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <functional>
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
    static constexpr int bannerWidth = 320, margin = 12, gap = 8, tickMs = 33;

    /** The LED colour of a kind; a kind outside 0 to 3 shows kind 0's. */
    static juce::Colour kindColour (int kind);
    /** How long a toast stays before it leaves, in ms: by kind, 8000 with an action label. */
    static int lifeMs (int kind, bool hasActionLabel);

    class Banner : public juce::Component
    {
    public:
        Banner (ostrel::Toast toastToShow, double nowMs);

        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;

        /** One animation step at the time; true once it has left and faded out. */
        bool tick (double nowMs);

        ostrel::Toast toast;
        juce::TextLayout detailLayout;
        int detailHeight = 0;
        juce::Rectangle<int> actionBounds;
        /** When it starts to leave (the millisecond counter's time). */
        double deadline = 0.0;
        float fade = 0.0f;
        float currentY = 0.0f;
        int targetY = 0;
        bool leaving = false;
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
    /** Keeps the banners left of the view while it shows with a width (a native window that
        would cover them); nothing to keep clear otherwise. */
    void keepClearOf (const juce::Component* view);

    /** A new size puts the banners at their places at once. */
    void resized() override;

    /** One tick of the layer's animation; the timer calls it, and tests. */
    void advance();

    const std::vector<Banner*>& shownBanners() const noexcept { return shown; }
    const std::deque<ostrel::Toast>& waitingToasts() const noexcept { return waiting; }
    juce::Rectangle<int> keepClearArea() const noexcept { return keepClear; }
    bool isAnimating() const noexcept { return isTimerRunning(); }

    /** Where the first banner sits; the editor's layout sets it below its top rows. */
    int baseY = 62;
    /** The clock in ms; the millisecond counter unless a test sets another. */
    std::function<double()> clock;

private:
    void timerCallback() override { advance(); }
    void show (ostrel::Toast toast);
    double now() const;

    std::vector<std::unique_ptr<Banner>> banners;
    /** The banners in the list order, newest first (the leaving ones included). */
    std::vector<Banner*> shown;
    std::deque<ostrel::Toast> waiting;
    juce::Rectangle<int> keepClear;
};
} // namespace Gui
