#pragma once

// A control that stands for a parameter a macro can drive: its id is the prefix, ":" and the
// suffix.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class MacroTarget : public juce::Slider
{
public:
    MacroTarget (const juce::String& parameterPrefix, const juce::String& parameterSuffix)
        : prefix (parameterPrefix), suffix (parameterSuffix)
    {
        setName (parameterId());
    }

    juce::String parameterId() const { return prefix + ":" + suffix; }

    juce::String prefix, suffix;
};

class OstrelEngine;

namespace Gui
{
/** Hover text naming the macros that drive a parameter and what they set it to; empty when
    none does. */
juce::String macroInfluenceText (OstrelEngine& engine, const juce::String& parameterId, const juce::String& extra);
} // namespace Gui
