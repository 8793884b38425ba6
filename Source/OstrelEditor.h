#pragma once

#include "Ostrel.h"
#include "Style/LookAndFeel.h"
#include "Gui/Overlays/HoverBubbleManager.h"
#include "Gui/Panels/KeyboardPanel.h"
#include "Gui/Panels/RightDockPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class OstrelProcessor;

/** The plug-in's window. Message thread only. */
class OstrelEditor : public juce::AudioProcessorEditor,
                     private OstrelEngine::ViewListener,
                     private juce::Timer
{
public:
    explicit OstrelEditor (OstrelProcessor& owner);
    ~OstrelEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** A short-lived bubble on a component, for 800 ms. */
    void flashBubble (juce::Component& target, const juce::String& text);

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
    static constexpr int keyboardHeight = 80;
    static constexpr juce::uint32 backgroundColour = 0xff15171c;

private:
    void timerCallback() override;
    void transportControlsChanged() override { refreshTransportControls(); }
    void presetEdited() override;

    /** The view flags that decide the layout, read at each tick; a change lays out again. */
    juce::String viewSignature() const;

    OstrelProcessor& processor;
    bool presetMarkedModified = false;
    juce::String transportDescription;
    juce::String laidOutViews;

public:
    std::shared_ptr<ostrel::LookAndFeel_V4> lookAndFeel = ostrel::sharedLookAndFeel();
    ostrel::SliderLookAndFeel_V4 sliderLookAndFeel;
    RightDockPanel rightDock;
    KeyboardPanel keyboardPanel;
    Gui::HoverBubbleManager hoverBubbles { *this };

private:

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelEditor)
};
