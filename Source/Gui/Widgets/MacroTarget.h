#pragma once

// A slider that a macro can be dropped on: its parameter id is its prefix and suffix joined by
// ":", in upper case, and its component name is that id. The drop itself comes with the macros.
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
        setName (parameterId());
    }

    void setPrefix (const juce::String& p)
    {
        prefix = p;
        setName (parameterId());
    }
    juce::String parameterId() const { return (prefix + ":" + suffix).toUpperCase(); }

    OstrelEngine& engine;

private:
    juce::String prefix, suffix;
};

namespace Gui
{
/** Hover text naming the macros that drive a parameter and what they set it to; empty when
    none does. */
juce::String macroInfluenceText (OstrelEngine& engine, const juce::String& parameterId, const juce::String& extra);
} // namespace Gui
