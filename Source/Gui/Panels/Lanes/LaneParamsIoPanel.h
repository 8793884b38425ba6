#pragma once

// The column beside the step grid: threshold, pulses and rotation of every lane row the steps
// panel shows, one row per lane at the grid's row height, then the page LEDs and the variants
// panel with their captions.
//
// Threads: message thread only.

#include "Gui/Panels/Device/DeviceControlsPanel.h"
#include "Gui/Panels/Steps/PageLeds.h"
#include "Gui/Panels/Steps/VariantsPanel.h"
#include "Gui/Widgets/ParamSliderRow.h"

#include <array>
#include <vector>

class LaneParamsIoPanel : public juce::Component
{
public:
    LaneParamsIoPanel (OstrelEngine& engine, ostrel::SliderLookAndFeel_V4& sliderLook);
    ~LaneParamsIoPanel() override;

    void paint (juce::Graphics&) override {}
    void mouseDown (const juce::MouseEvent&) override {}
    void resized() override;
    /** Registers the hover help of the page LEDs and of every slider with the editor. */
    void parentHierarchyChanged() override;

    /** The hover line of a pulses or rotation slider: its value, and what it comes to in the
        part's steps after macros ("50 % = 8 of 16 pulses", "-25 % = -4 of 16 steps"). */
    static juce::String sliderStepsLine (double value, int steps, double effective, bool pulses);
    /** The step count of a row's part: 0 melodic (and automation), 1 rhythm, 2 chord; at least 1. */
    int partSteps (int sequencer);

    /** Points the rhythm rows at the current voice and loads their values without writing back. */
    void refreshFromState();

    /** A row's top and height. */
    struct Span
    {
        int y = 0, height = 0;
        bool operator== (const Span& o) const noexcept { return y == o.y && height == o.height; }
    };
    /** The rows placed from y in an area h high: each ends at its running position rounded (halves
        to even), so fractional row heights never drift. */
    static std::vector<Span> rowSpans (int y, int h, double laneRowHeight, int rows);

    /** The bottom block of a W x area column: the variants panel, the page LEDs and whether the
        captions fit. */
    struct BottomBlock
    {
        bool captions = false;
        int variantsHeight = 0, ledHeight = 0;
    };
    static BottomBlock bottomBlock (int width, int available, int ledCount);

    /** The rhythm rows have no parameter: their sliders write through the engine. */
    struct RhythmRow
    {
        std::array<std::unique_ptr<MacroTarget>, 3> sliders;
    };

    CellMetrics metrics;
    double laneRowHeight = 0.0;

    OstrelEngine& engine;
    ostrel::SliderLookAndFeel_V4& sliderLook;
    std::array<Gui::ParamSliderRow, 43> laneRows;
    std::array<RhythmRow, 4> rhythmRows;
    std::array<Gui::ParamSliderRow, 6> chordRows;
    Gui::VariantsPanel variantsPanel;
    Gui::PageLeds pageLeds;
    juce::Label thresholdLabel, pulsesLabel, rotateLabel, patternsLabel, pagesLabel;

    static constexpr const char* rhythmLaneNames[4] { "trigger", "accent", "ratchet", "humanize" };
    static constexpr const char* chordLaneNames[6] { "bright", "add7", "drop5", "invert", "octave", "retrig" };

private:
    void setUpSlider (MacroTarget& slider, const juce::String& name, const juce::String& title);
    void placeRow (std::array<std::unique_ptr<MacroTarget>, 3>& sliders, const Span& span, int width);
};
