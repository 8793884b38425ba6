#pragma once

// The middle column of the main panel: one row of lane chips (melodic deviation lanes, rhythm
// voices and their deviation lanes, or chord deviation lanes) above the steps panel.
//
// Threads: message thread only.

#include "Gui/Overlays/HoverBubbleManager.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Gui/Widgets/ChipStrip.h"

#include <memory>

namespace Gui
{
/** The colour of pass lane 0 to 42; grey for any other lane. */
juce::Colour laneColour (int lane);

/** The three colours a melodic lane's cells are graded with (lanes 0 to 10): variant 0 the low
    end, 2 the high end and 1 the colour a weak cell fades toward. Other lanes give laneColour
    for every variant; a variant outside 0 to 2 is clamped. */
juce::Colour laneColourVariant (int lane, int variant);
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
    /** Registers the hover help of the three chip rows with the editor's bubble manager. */
    void parentHierarchyChanged() override;

    /** The hover help of the chip under a point of one of the three rows (in its coordinates). */
    Gui::HoverBubbleManager::Info chipHoverInfo (Gui::ChipStrip& row, juce::Point<int> point);

    /** Whether a lane choice matters: the chip row shows. */
    bool chipsApply() const;

    OstrelEngine& engine;
    Gui::StepsPanel stepsPanel;
    std::unique_ptr<Gui::ChipStrip> deviationChips, rhythmChips, chordChips;

    static constexpr int chipRowHeight = 20;
};
