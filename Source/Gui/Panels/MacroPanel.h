#pragma once

// The sixteen macros above the step grid: per macro a knob bound to its "MACRO:n" parameter, a
// handle that is dragged onto a control to aim the macro at it, a label and a range slider.
//
// Threads: message thread only.

#include "Gui/MacroSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

class OstrelEngine;

namespace ostrel
{
class LookAndFeel_V4;
}

/** A macro's assign handle: dragged onto a control, it aims the macro at that control. */
class MacroDrag : public juce::DrawableButton,
                  public juce::DragAndDropContainer
{
public:
    MacroDrag();

    /** The container the drag runs in, the macro's number 1 to 16 and the engine. */
    void setup (juce::DragAndDropContainer* dragContainer, int number, OstrelEngine* engineToUse);

    juce::DragAndDropContainer* container = nullptr;
    int macroNumber = 0;
    OstrelEngine* engine = nullptr;
};

class MacroPanel : public juce::Component
{
public:
    static constexpr int macroCount = 16;

    MacroPanel (OstrelEngine& engine, ostrel::LookAndFeel_V4& lookAndFeel);
    ~MacroPanel() override;

    /** Reloads every macro's label, target, range and value from the state. */
    void refreshFromState();
    void resized() override;

    OstrelEngine& engine;
    ostrel::LookAndFeel_V4& lookAndFeel;

    /** A knob was touched: (macro index, flag, int); the editor fills it in. */
    std::function<void (int macroIndex, bool, int)> onMacroTouched;
    /** The colour of a lane kind. */
    std::function<juce::Colour (int laneKind)> laneColourFor;

    std::array<MacroSlider, macroCount> knobs;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, macroCount> attachments;
    std::array<MacroDrag, macroCount> dragHandles;
    std::array<juce::Label, macroCount> labels;
    std::array<MacroSlider, macroCount> ranges;

    /** The amber palette colour with red, green and blue each at 5/7. */
    static constexpr juce::uint32 rangeThumbArgb = 0xFFB67D00;

private:
    void knobValueChanged (int index);
    void knobPressed (int index, int clicks);
    void knobMenu (int index);
    juce::String knobText (int index, double value) const;
    void rangeChanged (int index);
    void rangeDragStarted (int index);
    juce::String rangeText (int index, double value) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroPanel)
};
