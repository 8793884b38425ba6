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

    /** What a drag of this handle carries: "MacroDrag:" + the macro's number. */
    juce::String dragDescription() const { return "MacroDrag:" + juce::String (macroNumber); }

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    juce::DragAndDropContainer* container = nullptr;
    int macroNumber = 0;
    OstrelEngine* engine = nullptr;
    /** The colour of the lane the macro drives; the drag line starts in it. */
    juce::Colour colour { 0xFFFFFFFF };

private:
    bool dragging = false;
};

class MacroPanel : public juce::Component
{
public:
    static constexpr int macroCount = 16;

    MacroPanel (OstrelEngine& engine, ostrel::LookAndFeel_V4& lookAndFeel);
    ~MacroPanel() override;

    /** Reloads every macro's label, target, range and value from the state. */
    void refreshFromState();
    void paint (juce::Graphics&) override;
    void resized() override;

    /** How many macros aim at a parameter that exists; their flags go to `live` when given. */
    int liveMacroSlots (std::array<bool, macroCount>* live = nullptr) const;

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

    /** Slot layout: the label band on top, the range slider at the bottom, the handle's size. */
    static constexpr int labelHeight = 16, rangeHeight = 16, handleSize = 14, slotGap = 4;

    /** A knob's context menu: its target, "Clear target" (item 1) and, when the clipboard holds
        a state with macros, the "Paste macro" submenu. */
    juce::PopupMenu buildKnobMenu (int index);

private:
    void knobValueChanged (int index);
    void knobPressed (int index, int clicks);
    void knobMenu (int index);
    juce::String knobText (int index, double value) const;
    void rangeChanged (int index);
    void rangeDragStarted (int index);
    juce::String rangeText (int index, double value) const;
    /** The label a macro shows: its own, else the name of the parameter it drives. */
    juce::String labelFor (int index) const;

    std::array<bool, macroCount> shownLive {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroPanel)
};
