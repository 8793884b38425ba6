#pragma once

#include "Gui/Panels/StepsPanel.h"

#include <memory>

namespace Gui
{
/** What one row of lane chips shows. */
struct ChipModel
{
    juce::String name;
};

/** A row of chips driven by a model; the lane chip strip shows one row at a time. */
class ChipStrip : public juce::Component
{
public:
    explicit ChipStrip (ChipModel model);
    void paint (juce::Graphics&) override;

    const ChipModel model;
};
} // namespace Gui

/** The middle column of the main panel: one chip row at the top and the steps panel below it. */
class LaneChipStrip : public juce::Component
{
public:
    explicit LaneChipStrip (OstrelEngine& engine);
    ~LaneChipStrip() override;

    static Gui::ChipModel makeDeviationChipModel();
    static Gui::ChipModel makeRhythmChipModel();
    static Gui::ChipModel makeChordChipModel();

    void resized() override;

    OstrelEngine& engine;
    Gui::StepsPanel stepsPanel;
    std::unique_ptr<Gui::ChipStrip> deviationChips, rhythmChips, chordChips;

    static constexpr int chipRowHeight = 20;
};
