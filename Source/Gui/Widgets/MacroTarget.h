#pragma once

// A slider that a macro can be dropped on: its parameter id is its prefix and suffix joined by
// ":", in upper case. The drop itself comes with the macros.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;

class MacroTarget : public juce::Slider
{
public:
    MacroTarget (OstrelEngine& e, const juce::String& idPrefix, const juce::String& idSuffix)
        : engine (e), prefix (idPrefix), suffix (idSuffix)
    {
    }

    void setPrefix (const juce::String& p) { prefix = p; }
    juce::String parameterId() const { return (prefix + ":" + suffix).toUpperCase(); }

    OstrelEngine& engine;

private:
    juce::String prefix, suffix;
};
