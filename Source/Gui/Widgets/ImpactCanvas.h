#pragma once

// Which quarters of the phrase a deviation lane evolves in: a four-bit mask held by a slider, so
// that it can be stored, automated and read by hover help like any other control, and its one
// line of description.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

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
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImpactCanvas)
};
