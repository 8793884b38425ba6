#pragma once

// The macro knob: a rotary slider whose look-and-feel reads its colour and whether its value arc
// grows from the start of the range or from its middle.
//
// Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

class MacroSlider : public juce::Slider
{
public:
    MacroSlider() : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox) {}

    juce::uint32 colour = 0xffffb000;
    bool fromStart = true;
};
