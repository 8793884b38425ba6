#pragma once

// A toolbar button that the toolbar layout can hide: while hidden it asks for no room.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class HideableToolbarButton : public juce::ToolbarButton
{
public:
    HideableToolbarButton (int toolbarItemId, const juce::String& label)
        : juce::ToolbarButton (toolbarItemId, label, std::make_unique<juce::DrawableComposite>(), nullptr)
    {
    }

    bool getToolbarItemSizes (int toolbarThickness, bool isVertical, int& preferredSize, int& minSize,
                              int& maxSize) override
    {
        if (hidden)
        {
            preferredSize = minSize = maxSize = 0;
            return true;
        }
        return juce::ToolbarButton::getToolbarItemSizes (toolbarThickness, isVertical, preferredSize, minSize, maxSize);
    }

    /** Read by the toolbar layout beside the component's visibility. */
    bool hidden = false;
};
