#pragma once

// The macro knob: a rotary slider whose look-and-feel reads its colour and whether its value arc
// grows from the start of the range or from its middle.
//
// Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MacroSlider : public juce::Slider
{
public:
    MacroSlider() : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox) {}

    /** A press with the popup-menu modifier calls onMenu instead of moving the knob; any other
        press moves it as a slider does, then calls onPress with its number of clicks. */
    void mouseDown (const juce::MouseEvent& event) override
    {
        if (event.mods.isPopupMenu())
        {
            if (onMenu)
                onMenu();
            return;
        }
        juce::Slider::mouseDown (event);
        if (onPress)
            onPress (event.getNumberOfClicks());
    }

    std::function<void (int clicks)> onPress;
    std::function<void()> onMenu;

    juce::uint32 colour = 0xffffb000;
    bool fromStart = true;
};
