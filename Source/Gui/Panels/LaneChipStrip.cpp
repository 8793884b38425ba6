#include "Gui/Panels/LaneChipStrip.h"

#include "Ostrel.h"

namespace Gui
{
ChipStrip::ChipStrip (ChipModel m) : model (std::move (m)) {}

void ChipStrip::paint (juce::Graphics& g)
{
    g.fillAll (ostrel::palette::chipCharcoal);
}
} // namespace Gui

LaneChipStrip::LaneChipStrip (OstrelEngine& e) : engine (e), stepsPanel (e)
{
    deviationChips = std::make_unique<Gui::ChipStrip> (makeDeviationChipModel());
    rhythmChips = std::make_unique<Gui::ChipStrip> (makeRhythmChipModel());
    chordChips = std::make_unique<Gui::ChipStrip> (makeChordChipModel());
    for (auto* row : { deviationChips.get(), rhythmChips.get(), chordChips.get() })
        addChildComponent (row);
    stepsPanel.setWantsKeyboardFocus (true);
    addAndMakeVisible (stepsPanel);
}

LaneChipStrip::~LaneChipStrip()
{
    chordChips.reset();
    rhythmChips.reset();
    deviationChips.reset();
}

Gui::ChipModel LaneChipStrip::makeDeviationChipModel() { return { "deviation" }; }
Gui::ChipModel LaneChipStrip::makeRhythmChipModel() { return { "rhythm" }; }
Gui::ChipModel LaneChipStrip::makeChordChipModel() { return { "chord" }; }

void LaneChipStrip::resized()
{
    // The row of the shown sequencer: rhythm or chord by the state's view flags, else deviation.
    const bool rhythm = (int) engine.state.getProperty ("showRhythm", 0) != 0;
    const bool chord = (int) engine.state.getProperty ("showChord", 0) != 0;
    auto* shown = rhythm ? rhythmChips.get() : chord ? chordChips.get() : deviationChips.get();
    auto area = getLocalBounds();
    for (auto* row : { deviationChips.get(), rhythmChips.get(), chordChips.get() })
        row->setVisible (row == shown);
    shown->setBounds (area.removeFromTop (juce::jmin (chipRowHeight, area.getHeight())));
    stepsPanel.setBounds (area);
}
