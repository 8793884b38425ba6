#pragma once

// The narrow strip beside the automation lane: one vertical slider with three pointers per
// automation lane, of which the steps panel shows the shown lane's. The middle pointer is the
// lane's baseline (its BASELINE parameter); moving it carries every step value of the lane with
// it, so the lane's shape travels with its baseline. The outer pointers are the lowest and
// highest values the lane sends ("rangeMin", "rangeMax"); one drag of either is one
// "automation-range" undo step and keeps the baseline inside the new range.
//
// Threads: message thread only (the timer, the slider handlers, the parameter callback and the
// message posted at the end of a range drag).

#include "Gui/Widgets/MacroTarget.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class OstrelEngine;

namespace ostrel
{
class PointerThumbLookAndFeel;
}

namespace Gui
{
class AutomationRangeStrip : public juce::Component, public juce::Timer
{
public:
    explicit AutomationRangeStrip (OstrelEngine& engine);
    ~AutomationRangeStrip() override;

    void resized() override;
    void timerCallback() override;

    /** Loads the slider's three pointers from lane 11 to 42 without notification; nothing for
        another lane. */
    void setLane (int lane, MacroTarget& slider);
    /** The slider of lane 11 to 42, null for another lane. */
    MacroTarget* sliderFor (int lane) const;

    /** The slider handlers, by slider index 0 to 31. pointer: 0 the baseline, 1 the lower, 2
        the upper one. A value change counts as the user's only when fromMouse is set. */
    void dragStarted (int index, int pointer);
    void dragEnded (int index);
    void valueChanged (int index, bool fromMouse);

    static constexpr int sliderCount = 32;

    OstrelEngine& engine;
    std::unique_ptr<ostrel::PointerThumbLookAndFeel> lookAndFeel;
    std::vector<std::unique_ptr<MacroTarget>> sliders;
    std::vector<std::unique_ptr<juce::ParameterAttachment>> attachments;
    /** Set while the strip itself moves a slider: its value changes are only recorded. */
    bool updating = false;
    int draggedPointer = -1;
    /** An outer pointer's drag has begun its "automation-range" step; cleared by a message posted
        at the drag's end, so that every range write of that drag joins the one step. */
    bool rangeGestureOpen = false;

private:
    int storedRange (int lane, bool upper) const;

    juce::String heldLine;
    int heldLane = -1;
    int cachedBaseline (int lane) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutomationRangeStrip)
    JUCE_DECLARE_NON_COPYABLE (AutomationRangeStrip)
};

/** The strip's hover line: "baseline B%, lowest L%, highest H%". */
juce::String rangeStripHoldsText (int baseline, int lowest, int highest);
} // namespace Gui
