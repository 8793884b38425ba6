#pragma once

// A toolbar item that takes a fixed one-pixel slot and draws nothing of its own: the base of the
// items that hold a control of their own.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
class PlainToolbarItem : public juce::ToolbarItemComponent
{
public:
    PlainToolbarItem (int toolbarItemId, const juce::String& label)
        : juce::ToolbarItemComponent (toolbarItemId, label, false)
    {
    }

    bool getToolbarItemSizes (int, bool, int& preferredSize, int& minSize, int& maxSize) override
    {
        preferredSize = minSize = maxSize = 1;
        return true;
    }
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>&) override {}
};
} // namespace Gui
