// Automation lanes that follow a rhythm voice or the chord part keep as many steps as that part's
// length asks for, and the rhythm voices' own lanes as many as their lane parameters ask for.
//
// Threads: message thread only.

#include "Ostrel.h"

#include "Sequencer/EngineSnapshot.h"
#include "Sequencer/LaneArithmetic.h"
#include "Sequencer/PassLanes.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/State/MelodicEditing.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/StateTree.h"

void OstrelEngine::fitLanesFollowingParts_()
{
    // The full rebind would fit these lanes too, but with no undo: done here, in the edit's own
    // transaction, undoing the edit gives back every step the lanes had.
    if (stateBindings == nullptr || undoManager.isPerformingUndoRedo())
        return;

    for (int lane = ostrel::firstAutomationLane; lane < ostrel::passLaneCount; ++lane)
        fitLaneFollowingPart_ (lane);
    snapshotDirty.store (true);
}

void OstrelEngine::fitLaneFollowingPart_ (int lane)
{
    if (stateBindings == nullptr || undoManager.isPerformingUndoRedo() || lane < ostrel::firstAutomationLane
        || lane >= ostrel::passLaneCount)
        return;

    const auto& laneId = passLaneNames.laneIds[(size_t) lane];
    const int sequencer = StateTree::intProperty (ostrel::laneEdit::findAutomationLane (state, laneId), "sequencer", -1);
    if (sequencer < ostrel::laneMath::firstRhythmFollower || sequencer > ostrel::laneMath::lastChordFollower)
        return;
    if (sequencer < ostrel::laneMath::firstChordFollower && RhythmTree::numSteps (rhythmTree()) < 1)
        return;

    fitPassLane_ (lane);
}

void OstrelEngine::fitPassLane_ (int lane)
{
    if (stateBindings == nullptr || undoManager.isPerformingUndoRedo() || lane < 0 || lane >= ostrel::passLaneCount)
        return;

    const auto& laneId = passLaneNames.laneIds[(size_t) lane];
    auto laneTree = Service::StateBindings::laneTreeFor (state, laneId);
    if (! laneTree.isValid())
        return;

    // The same rule the rebind checks lanes by, read from the tree: a length the published
    // snapshot still gives may be one an edit has changed since.
    Service::StateBindings::fitLaneSteps (laneTree, Service::MelodicEditing::passLaneStepCount (state, lane),
                                          StateTree::int64Property (laneTree, "seed", 0), &undoManager,
                                          stateBindings->knownLaneSteps (lane, laneTree));
    stateBindings->connectLane_ (lane, laneId);
    snapshotDirty.store (true);
}

void OstrelEngine::fitPassLanes_()
{
    if (stateBindings == nullptr || undoManager.isPerformingUndoRedo())
        return;

    Service::MelodicEditing::fitPassLanes (state, &undoManager, [this] (int lane, const juce::ValueTree& tree)
                                           { return stateBindings->knownLaneSteps (lane, tree); });
    snapshotDirty.store (true);
}

int OstrelEngine::laneLengthNow_ (int lane)
{
    // What the next published snapshot's laneLength will give, read from the state tree: a lane
    // fitted by the length the last snapshot gives would be cut again, without undo, by the rebind
    // that follows an edit the snapshot has not carried yet.
    const int melodic = std::max (1, stateBindings != nullptr ? (int) stateBindings->liveMelodicStepCount_.load()
                                                              : melodicStepCountNow_());
    if (lane < ostrel::firstAutomationLane || lane >= ostrel::passLaneCount)
        return melodic;

    const auto& laneId = passLaneNames.laneIds[(size_t) lane];
    const int sequencer = StateTree::intProperty (ostrel::laneEdit::findAutomationLane (state, laneId), "sequencer", -1);

    if (sequencer >= ostrel::laneMath::firstRhythmFollower && sequencer <= ostrel::laneMath::lastChordFollower)
        return Service::MelodicEditing::followedPartLength (state, sequencer);

    return melodic;
}

RhythmTree::LaneLengths OstrelEngine::rhythmLaneLengths_ (const juce::ValueTree& rhythm) const
{
    // The lanes' passes are the voice's lane parameters; the tree's own "iterations" only speak
    // for a tree that is not live. Shaped to those at once, the lanes need no second fit.
    if (rhythmBindings == nullptr || rhythm.getParent() != state)
        return {};

    const auto* bindings = rhythmBindings.get();
    return [bindings] (int voice, int lane, int n) { return bindings->laneStepsFor (voice, lane, n); };
}
