#pragma once

// One lane's threshold, pulses and rotation sliders, each attached to its plug-in parameter when
// one of that id exists. The attachments go before the sliders.
//
// Threads: message thread only.

#include "Gui/Widgets/MacroTarget.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace Gui
{
struct ParamSliderRow
{
    std::array<std::unique_ptr<MacroTarget>, 3> sliders;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 3> attachments;

    ~ParamSliderRow()
    {
        for (auto& a : attachments)
            a.reset();
    }

    /** Attaches slider k to the parameter named by its component name, when there is one. */
    void attach (juce::AudioProcessorValueTreeState& state, int k)
    {
        auto& slider = *sliders[(size_t) k];
        if (state.getParameter (slider.getName()) != nullptr)
            attachments[(size_t) k] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                state, slider.getName(), slider);
    }
};
} // namespace Gui
