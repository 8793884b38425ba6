#pragma once

// The middle column of the main panel: one row of lane chips (melodic deviation lanes, rhythm
// voices and their deviation lanes, or chord deviation lanes) above the steps panel.
//
// Threads: message thread only.

#include "Gui/Panels/StepsPanel.h"
#include "Gui/Widgets/ChipStrip.h"

#include <memory>

namespace Gui
{
/** The colour of pass lane 0 to 42; grey for any other lane. */
juce::Colour laneColour (int lane);
} // namespace Gui

class LaneChipStrip : public juce::Component
{
public:
    explicit LaneChipStrip (OstrelEngine& engine);
    ~LaneChipStrip() override;

    Gui::ChipModel makeDeviationChipModel();
    Gui::ChipModel makeRhythmChipModel();
    Gui::ChipModel makeChordChipModel();

    void resized() override;

    /** Whether a lane choice matters: the chip row shows. */
    bool chipsApply() const;

    OstrelEngine& engine;
    Gui::StepsPanel stepsPanel;
    std::unique_ptr<Gui::ChipStrip> deviationChips, rhythmChips, chordChips;

    static constexpr int chipRowHeight = 20;
};
