// Edit commands on pattern length and position: shifting the shown part by one step, the length
// gestures of the steps control (which keep the pattern as it was when the drag began, so that
// shortening and lengthening again within one drag brings cut steps back), and double or halve.
//
// Threads: message thread only. The audio thread sees the results through the re-bound tables,
// the atomically stored melodic step count and the next snapshot.

#include "Ostrel.h"

#include "Service/Bindings/ChordBindings.h"
#include "Service/State/ChordPattern.h"
#include "Service/Bindings/LaneValues.h"
#include "Service/State/MelodicEditing.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/StateTree.h"

namespace
{
/** One step of rotation of a tree's children as one undoable move; right brings the last child
    (of the first `count`) to the front. Fewer than two children are left alone. */
void rotateChildren (juce::ValueTree tree, bool right, juce::UndoManager& undo, int count = -1)
{
    const int n = count < 0 ? tree.getNumChildren() : std::min (count, tree.getNumChildren());
    if (! tree.isValid() || n < 2)
        return;
    if (right)
        tree.moveChild (n - 1, 0, &undo);
    else
        tree.moveChild (0, n - 1, &undo);
}

constexpr int automationLanes = 32;

juce::String automationLaneId (int lane)
{
    return "automat" + juce::String (lane);
}

/** An automation lane that follows a rhythm voice or the chord part keeps that part's length. */
bool followsAnotherPart (const juce::ValueTree& lane)
{
    const int sequencer = lane.getProperty ("sequencer", 127);
    return sequencer >= 16 && sequencer <= 47;
}
} // namespace

bool OstrelEngine::shiftRhythm (int direction, bool oneVoice)
{
    const bool right = direction >= 0;
    auto& bindings = *stateBindings;

    if (ostrel::loadCached (bindings.showChord_) != 0)
    {
        auto pattern = ostrel::chordPattern (state);
        if (pattern.getNumChildren() < 2)
            return false;

        undoManager.beginNamedTransaction ("chord-shift", right ? "right" : "left");
        rotateChildren (pattern, right, undoManager);
        ostrel::normaliseChordHolds (pattern, &undoManager);
        if (direction != 0)
            for (const auto* lane : Service::ChordBindings::laneNames)
                rotateChildren (ostrel::findChordDeviationLane (state, lane), right, undoManager);

        connectChord();
        snapshotDirty.store (true);
        repaintRequested.store (true);
        viewRefreshRequested.store (true);
        return true;
    }

    if (ostrel::loadCached (bindings.showRhythm_) != 0)
    {
        const int voice = oneVoice ? ostrel::loadCached (bindings.currentRhythmVoice_) : -1;
        auto rhythm = rhythmTree();
        if (! rhythm.isValid() || voice > RhythmTree::maxVoiceIndex)
            return false;

        const int length = juce::jlimit (0, RhythmTree::maxSteps, RhythmTree::numSteps (rhythm));
        if (voice < 0)
            undoManager.beginNamedTransaction ("rhythm-shift", {});
        else
            undoManager.beginNamedTransaction ("rhythm-shift-voice", rhythmVoiceLabel (voice));

        for (int v = std::max (voice, 0); v <= (voice < 0 ? RhythmTree::maxVoiceIndex : voice); ++v)
        {
            auto voiceTree = RhythmTree::findVoice (rhythm, v);
            if (! voiceTree.isValid())
                continue;

            // Only the voice's own length turns; steps past it stay where they are.
            const int own = RhythmTree::voiceSteps (rhythm, v);
            const int active = RhythmTree::numSteps (rhythm) < 1 ? 0 : (own != 0 && own <= length ? own : length);
            rotateChildren (voiceTree.getChildWithName (RhythmTree::ids::pattern), right, undoManager, active);
            for (const auto* lane : RhythmTree::voiceLaneNames)
                rotateChildren (RhythmTree::deviationLane (rhythm, v, lane), right, undoManager);
        }
        connectRhythm();
        viewRefreshRequested.store (true);
        return true;
    }

    undoManager.beginNamedTransaction ("melodic-shift", right ? "right" : "left");
    rotateChildren (state.getChildWithName (StateTree::ids::melodic).getChildWithName (StateTree::ids::pattern), right, undoManager);
    for (int lane = 0; lane < ostrel::passLaneCount; ++lane)
        rotateChildren (Service::StateBindings::laneTreeFor (state, passLaneNames.laneIds[(size_t) lane]), right, undoManager);
    for (int lane = 1; lane <= automationLanes; ++lane)
        rotateChildren (ostrel::laneEdit::findAutomationLane (state, automationLaneId (lane)), right, undoManager);
    connectMelodic();
    viewRefreshRequested.store (true);
    return true;
}

int OstrelEngine::resizeMelodicPattern (juce::ValueTree tree, int count, bool publish)
{
    const int target = Service::MelodicEditing::resizeMelodicPattern (tree, count, &undoManager);
    if (target > 0 && publish)
        stateBindings->liveMelodicStepCount_.exchange (target);
    return target;
}

void OstrelEngine::growPatternFrom (int target, juce::ValueTree tree, const juce::ValueTree& kept, bool publish)
{
    if (! tree.isValid() || ! kept.isValid() || kept.getNumChildren() == 0)
        return;

    const int count = juce::jlimit (1, RhythmTree::maxSteps, target);
    const int keptSteps = kept.getNumChildren();
    while (tree.getNumChildren() < count)
        tree.appendChild (kept.getChild (tree.getNumChildren() % keptSteps).createCopy(), &undoManager);
    while (tree.getNumChildren() > count)
        tree.removeChild (tree.getNumChildren() - 1, &undoManager);
    if (publish)
        stateBindings->liveMelodicStepCount_.exchange (count);
}

void OstrelEngine::beginMelodicLengthEdit()
{
    const auto melodic = state.getChildWithName (StateTree::ids::melodic);
    melodicLengthEdit.sideA.tree = melodic.getChildWithName (StateTree::ids::pattern).createCopy();
    melodicLengthEdit.sideB.tree = melodic.getChildWithName (StateTree::ids::antiPattern).createCopy();
    for (int lane = 1; lane <= automationLanes && lane <= (int) automationLengthEdits.size(); ++lane)
        automationLengthEdits[(size_t) lane - 1].tree = ostrel::laneEdit::findAutomationLane (state, automationLaneId (lane)).createCopy();
    undoManager.beginNamedTransaction ("melodic-length", {});
    melodicLengthEdit.active = true;
}

void OstrelEngine::setMelodicLengthDuringEdit (int steps)
{
    if (auto* settings = globalSettings.getUserSettings())
        settings->setValue (ostrel::settings::generatorSteps.name, steps);
    generatorSteps = steps;
    if (! melodicLengthEdit.active)
        return;

    const int count = juce::jlimit (1, RhythmTree::maxSteps, steps);
    auto melodic = state.getChildWithName (StateTree::ids::melodic);
    growPatternFrom (count, melodic.getChildWithName (StateTree::ids::pattern), melodicLengthEdit.sideA.tree, true);
    growPatternFrom (count, melodic.getChildWithName (StateTree::ids::antiPattern), melodicLengthEdit.sideB.tree, true);
    for (int lane = 1; lane <= automationLanes && lane <= (int) automationLengthEdits.size(); ++lane)
    {
        auto laneTree = ostrel::laneEdit::findAutomationLane (state, automationLaneId (lane));
        if (! followsAnotherPart (laneTree))
            growPatternFrom (count, laneTree, automationLengthEdits[(size_t) lane - 1].tree, false);
    }
    // The pass lanes follow the melodic length inside the drag's own step, so undo gives back the
    // lane steps it cut; the rebind only checks them.
    fitPassLanes_();
    connectValues();
    reflectPatternSetup();
}

void OstrelEngine::endMelodicLengthEdit()
{
    melodicLengthEdit.active = false;
    melodicLengthEdit.sideA = {};
    melodicLengthEdit.sideB = {};
    for (auto& kept : automationLengthEdits)
        kept = {};
    viewRefreshRequested.store (true);
}

void OstrelEngine::setRhythmStepCount_ (int n, const RhythmTree::KeptSteps& kept)
{
    auto rhythm = rhythmTree();
    if (! rhythm.isValid())
        return;

    // The pattern fit tells the bindings which steps came or went, so the rebind reads only those.
    RhythmTree::setNumStepsFrom (rhythm, juce::jlimit (1, RhythmTree::maxSteps, n), kept, &undoManager,
                                 rhythmBindings->laneFitWatcher());
    // The lanes follow the new length inside this step, so undo gives back the lane steps the
    // length cut; the rebind then finds them fitted and changes nothing of its own.
    rhythmBindings->fitLanesToPattern (state, &undoManager);
    fitLanesFollowingParts_();
}

void OstrelEngine::beginRhythmLengthEdit()
{
    // Voices built for an incomplete tree belong to the drag's own step.
    undoManager.beginNamedTransaction ("rhythm-length", {});
    const auto rhythm = ensureRhythmVoices();
    rhythmLengthEdit.keptSteps = RhythmTree::keptSteps (rhythm);
    rhythmLengthEdit.active = true;
}

void OstrelEngine::setRhythmLength (int steps)
{
    if (! rhythmLengthEdit.active)
        return;
    setRhythmStepCount_ (steps, rhythmLengthEdit.keptSteps);
    connectRhythm();
    reflectPatternSetup();
}

void OstrelEngine::endRhythmLengthEdit()
{
    rhythmLengthEdit.active = false;
    rhythmLengthEdit.keptSteps = {};
    viewRefreshRequested.store (true);
}

bool OstrelEngine::setFocusedPatternLength (bool doubleIt)
{
    auto& bindings = *stateBindings;
    if (ostrel::loadCached (bindings.showChord_) != 0)
    {
        const int current = std::max (ostrel::chordStepCount (state), 1);
        beginChordLengthEdit();
        setChordLength (doubleIt ? std::min (2 * current, RhythmTree::maxSteps) : std::max (current / 2, 1));
        endChordLengthEdit();
        return true;
    }

    if (ostrel::loadCached (bindings.showRhythm_) != 0)
    {
        const int stored = RhythmTree::numSteps (rhythmTree());
        const int current = stored >= 1 ? stored : generatorSteps;
        const int target = doubleIt ? std::min (2 * current, RhythmTree::maxSteps) : std::max (current / 2, 1);
        beginRhythmLengthEdit();
        setRhythmLength (target);
        endRhythmLengthEdit();
        return true;
    }

    setMelodicLength (doubleIt ? -1 : -2);
    return true;
}

void OstrelEngine::beginChordLengthEdit()
{
    // A pattern made here belongs to the drag's own step, not to whatever the user did before.
    undoManager.beginNamedTransaction ("chord-length", {});
    auto pattern = ostrel::getOrCreateChordPattern (state, &undoManager);
    if (pattern.getNumChildren() == 0)
        ostrel::padChordPattern (pattern, 1, &undoManager);
    chordLengthEdit.tree = pattern.createCopy();
    chordLengthEdit.active = true;
}

void OstrelEngine::setChordLength (int steps)
{
    if (! chordLengthEdit.active || ! chordLengthEdit.tree.isValid())
        return;

    const int count = juce::jlimit (1, RhythmTree::maxSteps, steps);
    const auto& kept = chordLengthEdit.tree;
    auto pattern = ostrel::getOrCreateChordPattern (state, &undoManager);
    if (pattern.getNumChildren() == count && kept.getNumChildren() == count)
        return;

    // Every value of one drag is built from the pattern as it was when the drag began.
    for (int i = pattern.getNumChildren(); --i >= 0;)
        pattern.removeChild (i, &undoManager);
    const int keptSteps = kept.getNumChildren();
    for (int i = 0; i < count; ++i)
        pattern.appendChild (keptSteps > 0 ? kept.getChild (i % keptSteps).createCopy()
                                           : juce::ValueTree ("step").setProperty ("mute", 1, nullptr),
                             &undoManager);
    pattern.setProperty ("steps", count, &undoManager);
    ostrel::normaliseChordHolds (pattern, &undoManager);

    // The lanes follow the new length inside the drag's own step, so undo gives back the lane
    // steps it cut; the rebind only checks them.
    fitChordLanes_();
    connectChord();
    fitLanesFollowingParts_();
    snapshotDirty.store (true);
    repaintRequested.store (true);
    reflectPatternSetup();
}

void OstrelEngine::endChordLengthEdit()
{
    chordLengthEdit.active = false;
    chordLengthEdit.tree = {};
    viewRefreshRequested.store (true);
}
