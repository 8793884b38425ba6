#pragma once

// Which quarters of the phrase a deviation lane evolves in: a four-bit mask held by a slider, so
// that it can be stored, automated and read by hover help like any other control, and its one
// line of description. The user sets the quarters on the canvas itself: a click switches the
// quarter under the pointer, a drag carries that new state over every quarter it crosses, and a
// whole press, click or drag, reaches the slider's listeners as one drag gesture, so a parameter
// attachment makes it one change.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** One line for a quarter mask: bits 0 to 3 are quarters 1 to 4 of the phrase; higher bits are
    ignored. */
juce::String describeImpactQuarters (int quarterMask);

class ImpactCanvas : public juce::Component
{
public:
    ImpactCanvas();

    /** The lane's quarter mask, 0 to 15. */
    juce::Slider slider;

    int quarterMask() const;
    /** The quarter (0 to 3) under x, a point left or right of the canvas counting as its nearest
        quarter; -1 while the canvas has no width. */
    int quarterAt (int x) const noexcept;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Ends the press in progress, if any: its owner calls this before it lets go of whatever
        listens to the slider, so that no gesture is left open. */
    void endStroke() { stroke.reset(); }

private:
    /** Sets quarter q on or off, telling the slider's listeners when the mask changes. */
    void setQuarter (int q, bool on);

    /** The gesture of the press in progress; null between presses. */
    std::unique_ptr<juce::Slider::ScopedDragNotification> stroke;
    /** What the press made of its first quarter, which the drag then paints. */
    bool paintOn = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpactCanvas)
};
