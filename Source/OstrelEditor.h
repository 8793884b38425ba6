#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class OstrelProcessor;

/** The plug-in's window. Message thread only. */
class OstrelEditor : public juce::AudioProcessorEditor,
                     private juce::Timer
{
public:
    explicit OstrelEditor (OstrelProcessor& owner);
    ~OstrelEditor() override;

    void paint (juce::Graphics& g) override;

    /** Shows which transport the instance follows and whether it plays. */
    void refreshTransportControls();
    const juce::String& transportText() const noexcept { return transportDescription; }

    /** Shows the preset as edited ("name *"), once per change. */
    void markPresetModified();
    bool isPresetMarkedModified() const noexcept { return presetMarkedModified; }

    /** Ticks of the 60 Hz refresh since the editor opened; edits announced in the first two
        seconds come from the editor's own construction and do not mark the preset. */
    int refreshTicks = 0;

    static constexpr int defaultWidth = 1100;
    static constexpr int defaultHeight = 700;

private:
    void timerCallback() override;

    OstrelProcessor& processor;
    bool presetMarkedModified = false;
    juce::String transportDescription;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelEditor)
};
