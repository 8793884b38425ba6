#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class OstrelProcessor;

/** The plug-in's window. Message thread only. */
class OstrelEditor : public juce::AudioProcessorEditor
{
public:
    explicit OstrelEditor (OstrelProcessor& owner);
    ~OstrelEditor() override;

    void paint (juce::Graphics& g) override;

    static constexpr int defaultWidth = 1100;
    static constexpr int defaultHeight = 700;

private:
    OstrelProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelEditor)
};
