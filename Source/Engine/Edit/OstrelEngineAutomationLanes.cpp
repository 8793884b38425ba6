// Edit commands on the 32 automation lanes: giving a free lane to a part, filling a lane's steps
// with random values, and writing one deviation value at the entry that a step plays in a pass.
//
// Threads: message thread only. The audio thread sees the results through the re-bound values
// and the next snapshot.

#include "Ostrel.h"

#include "Sequencer/LaneFiring.h"
#include "Sequencer/PassLanes.h"
#include "Service/State/LaneTrees.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/State/MelodicEditing.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/StateTree.h"

#include <cmath>

namespace
{
namespace automationlanes
{
constexpr int unassigned = 127;

juce::String laneIdOf (int slot)
{
    return "automat" + juce::String (slot + 1);
}

int sequencerOf (const juce::ValueTree& lane)
{
    return StateTree::readInt (lane.getProperty ("sequencer"), unassigned);
}

bool holdsValues (const juce::ValueTree& lane)
{
    for (const auto& step : lane)
        if (step.hasType ("step") && step.hasProperty ("value")
            && std::abs ((double) step.getProperty ("value")) > 0.005)
            return true;
    return false;
}

int floorModulo (std::int64_t a, std::int64_t n)
{
    const auto r = a % n;
    return (int) (r < 0 ? r + n : r);
}
} // namespace automationlanes
} // namespace

int OstrelEngine::assignAutomationLane (int mode)
{
    namespace al = automationlanes;
    if (mode < 0 || mode >= al::unassigned)
        return -1;

    int slot = -1;
    for (int n = 0; n < ostrel::numAutomationLanes && slot < 0; ++n)
        if (al::sequencerOf (ostrel::laneEdit::findAutomationLane (state, al::laneIdOf (n))) == al::unassigned)
            slot = n;
    if (slot < 0)
        return -1;

    const int lane = ostrel::firstAutomationLane + slot;
    const auto id = al::laneIdOf (slot);
    undoManager.beginNamedTransaction ("automation-assign", {});
    setLaneProperty (id, "sequencer", mode);

    if (! al::holdsValues (ostrel::laneEdit::findAutomationLane (state, id)))
        randomiseLaneSteps (id);

    setParameterValue (passLaneNames.parameterId (lane, ostrel::iterationsParameter), 4.0f);
    setParameterValue (passLaneNames.parameterId (lane, ostrel::repeatsParameter), 1.0f);

    if (Service::StateBindings::laneTreeFor (state, id).getNumChildren() == 0)
    {
        Service::MelodicEditing::syncLaneSteps (state, id, Service::MelodicEditing::newLaneSeed, &undoManager);
        connectValues();
    }
    else
    {
        // The lane kept the steps it had while free when its passes were already 4: fitted here
        // to the part it now follows, inside this step, so no later rebind cuts them outside the
        // undo history.
        fitLaneFollowingPart_ (lane);
    }

    const auto* thresholdId = passLaneNames.parameterId (lane, ostrel::thresholdParameter);
    const auto threshold = (double) paramNodeFor_ (thresholdId).getProperty (ostrel::ids::value, 0.0);
    if (std::round (threshold) == 0.0)
        setParameterValue (thresholdId, 35.0f);

    snapshotDirty.store (true);
    return lane;
}

void OstrelEngine::randomiseLaneSteps (const juce::String& laneId)
{
    const int lane = ostrel::laneEdit::passLaneIndex (laneId);
    const bool automation = lane >= ostrel::firstAutomationLane && lane < ostrel::passLaneCount;
    const int count = std::min (automation ? laneLengthNow_ (lane) : melodicStepCountNow_(), ostrel::automationStepCount);
    if (count < 1)
        return;

    thread_local juce::Random random;
    int appendedFrom = -1, appendedTo = -1;
    for (int step = 0; step < count; ++step)
    {
        const float value = std::min (random.nextFloat(), 0.9999999f) * 100.0f;
        const auto appended = ostrel::laneEdit::writeLaneStepValue (state, laneId, step, value, &undoManager);
        if (appended.after > appended.before)
        {
            appendedFrom = appendedFrom < 0 ? appended.before : appendedFrom;
            appendedTo = appended.after;
        }
    }

    // Steps the lane did not have yet get their cells now, so the audio thread sees them.
    if (appendedFrom >= 0 && stateBindings != nullptr)
        ostrel::laneEdit::bindAutomationStepCells (stateBindings->automationTargets_, state, laneId, appendedFrom,
                                                   appendedTo, &undoManager);
    snapshotDirty.store (true);
}

bool OstrelEngine::setAutomationStepValue (int lane, int pass, int step, int value, juce::UndoManager* undo)
{
    namespace al = automationlanes;
    if (lane < 0 || lane >= ostrel::passLaneCount || step < 0 || value < -1 || value > 100)
        return false;

    const juce::String id (passLaneNames.laneIds[(size_t) lane]);
    auto tree = Service::StateBindings::laneTreeFor (state, id);
    if (! tree.isValid())
        tree = ostrel::isAutomationLaneId (id) ? ostrel::getOrCreateDeviationLane (state, id.toLowerCase(), undo)
                                               : ostrel::getOrCreateMelodicDeviationLane (state, id.toLowerCase(), undo);

    const auto context = messageThreadLaneContext_();
    const int steps = melodicStepCountNow_();
    if (steps < 1 || context.snapshot == nullptr)
        return false;

    // The entry evaluation reads for this step in this pass: the page of the pass (only where the
    // step's quarter of the lane is active), then the lane's rotation.
    const auto effective = [&] (ostrel::PassLaneParameter p, float fallback)
    {
        const auto* parameterId = passLaneNames.parameterId (lane, p);
        const auto stored = (float) (double) paramNodeFor_ (parameterId).getProperty (ostrel::ids::value, fallback);
        const auto result = effectiveParameter (parameterId, stored);
        return std::isfinite (result) ? result : fallback;
    };
    const int iterations = juce::jlimit (1, 16, (int) std::nearbyint (effective (ostrel::iterationsParameter, 1.0f)));
    const int repeats = juce::jlimit (1, 16, (int) std::nearbyint (effective (ostrel::repeatsParameter, 1.0f)));
    const float rotation = juce::jlimit (-100.0f, 100.0f, effective (ostrel::rotationParameter, 0.0f));
    const int resolvedPass = pass < 0 ? ostrel::currentMelodicPass (context) : pass;

    const int s = step % steps;
    const int quarter = (int) std::floor ((float) s * 4.0f / (float) steps);
    const auto impact = (std::uint32_t) context.snapshot->laneParams[(size_t) lane].pass.impact;
    const bool active = quarter >= 4 || ((impact >> quarter) & 1u) != 0;
    const std::int64_t pageOffset = active ? (std::int64_t) ((resolvedPass / repeats) % iterations) * steps : 0;
    const auto turn = (std::int64_t) std::nearbyint (rotation / 100.0f * (float) steps); // halves to even, as playback
    const int index = al::floorModulo (pageOffset + al::floorModulo (s - turn, steps), ostrel::laneTableSize);

    const int before = tree.getNumChildren();
    while (tree.getNumChildren() < index)
        tree.appendChild (juce::ValueTree ("step").setProperty ("value", -1, nullptr), undo);
    if (tree.getNumChildren() == index)
        tree.appendChild (juce::ValueTree ("step"), undo);
    tree.getChild (index).setProperty ("value", value, undo);

    if (tree.getNumChildren() != before)
    {
        // Entries appended to reach the step make the lane's step count its passes' again, inside
        // the same step; a lane the entry lies beyond keeps it and stays as it is.
        if (undo == &undoManager && index < Service::MelodicEditing::passLaneStepCount (state, lane))
            fitPassLane_ (lane);
        connectValues();
    }
    snapshotDirty.store (true);
    return true;
}
