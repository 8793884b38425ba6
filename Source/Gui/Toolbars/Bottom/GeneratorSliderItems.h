#pragma once

// The bottom toolbar's two sliders that feed the generate die: the steps slider (the shown part's
// step count; a drag resizes the part live as one undo step) and the temperature slider (how far
// the trained generators stray; its holds line says when the shown generator ignores it).
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class OstrelEngine;

namespace Gui
{
/** The shown part's step count: the rhythm's or chord pattern's length, the length of the
    automation lane under the grid when the melodic view shows that lane's length, else the
    stored generator steps. `automationWord` is set when the count is the automation lane's. */
int shownStepCount (OstrelEngine& engine, bool* automationWord = nullptr);

/** True in the melodic view with the automation lanes shown when the lane under the grid
    follows a rhythm voice or the chord part: its length is not the melodic length, so the
    steps slider leaves it alone. */
bool stepsSliderBound (OstrelEngine& engine);

/** The bar slider settings shared by the steps, temperature and swing sliders. */
void applyBarSliderSettings (juce::Slider& slider);

/** The slider's texts for its minimum, maximum and middle: the widths it must show. */
juce::StringArray valueTextsForWidth (juce::Slider& slider);

/** The sliders' common size rule; `extra` is what the maximum adds to the preferred size. */
bool generatorSliderSizes (juce::ToolbarItemComponent& item, juce::Slider& slider, int depth, bool vertical,
                           int extra, int& preferred, int& minimum, int& maximum, int basePreferred = 50);

class StepsToolbarSlider final : public juce::ToolbarItemComponent
{
public:
    StepsToolbarSlider (int itemId, OstrelEngine& engine);

    void parentHierarchyChanged() override;
    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>& area) override;

    /** Puts the shown step count on the slider, unless a mouse button is held on it. */
    void refresh();

    void dragStarted();
    void valueChanged();
    void dragEnded();

    juce::Slider slider;
    OstrelEngine& engine;
    bool dragging = false;

private:
    JUCE_DECLARE_NON_COPYABLE (StepsToolbarSlider)
};

class TemperatureToolbarSlider final : public juce::ToolbarItemComponent
{
public:
    TemperatureToolbarSlider (int itemId, OstrelEngine& engine);

    bool getToolbarItemSizes (int depth, bool vertical, int& preferred, int& minimum, int& maximum) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>& area) override;

    void refreshHolds();
    void valueChanged();

    juce::Slider slider;
    OstrelEngine& engine;

private:
    JUCE_DECLARE_NON_COPYABLE (TemperatureToolbarSlider)
};
} // namespace Gui
