#pragma once

// The top toolbar's sync chip: which clock the standalone instance follows, with its tempo slider.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;

namespace Gui
{
class SyncChip : public juce::ToolbarItemComponent
{
public:
    SyncChip (int toolbarItemId, OstrelEngine& engineToShow)
        : juce::ToolbarItemComponent (toolbarItemId, "sync", false), engine (engineToShow)
    {
        addChildComponent (tempoSlider);
    }

    /** Recomputes the chip's text and tooltip. */
    void refresh() {}

    bool getToolbarItemSizes (int, bool, int& preferredSize, int& minSize, int& maxSize) override
    {
        preferredSize = minSize = maxSize = hidden ? 0 : 1;
        return true;
    }
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>&) override {}

    OstrelEngine& engine;
    juce::Slider tempoSlider;
    bool hidden = false;
};
} // namespace Gui
