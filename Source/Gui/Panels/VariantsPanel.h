#pragma once

// The 128 pattern slots by bank with their current, queued and stored states. Until it is built it
// paints nothing.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;

namespace Gui
{
class VariantsPanel : public juce::Component, public juce::ChangeBroadcaster
{
public:
    explicit VariantsPanel (OstrelEngine& e) : engine (e) {}

    /** Re-reads the slots from the state. */
    void refresh() {}

    OstrelEngine& engine;
};
} // namespace Gui
