#include "Sequencer/Sequencer.h"

#include "Ostrel.h"
#include "Service/State/StateTree.h"

Sequencer::Sequencer (OstrelEngine& ownerToUse, int code) noexcept
    : owner (ownerToUse),
      sequencerCode (code)
{
}

Sequencer::~Sequencer() = default;

SequencerDescriptor Sequencer::descriptor() const
{
    return {};
}

MelodicSequencer::MelodicSequencer (OstrelEngine& ownerToUse) noexcept
    : Sequencer (ownerToUse, melodicCode)
{
}

juce::ValueTree MelodicSequencer::state() const
{
    return owner.state.getChildWithName (StateTree::ids::melodic);
}

RhythmSequencer::RhythmSequencer (OstrelEngine& ownerToUse) noexcept
    : Sequencer (ownerToUse, rhythmCode)
{
}

juce::ValueTree RhythmSequencer::state() const
{
    return StateTree::rhythmTree (owner.state);
}

ChordSequencer::ChordSequencer (OstrelEngine& ownerToUse) noexcept
    : Sequencer (ownerToUse, chordCode)
{
}

juce::ValueTree ChordSequencer::state() const
{
    return owner.state.getChildWithName (StateTree::ids::chord);
}
