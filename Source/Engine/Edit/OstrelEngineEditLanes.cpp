// Edit commands on the lists of lanes the steps panel shows: hiding and showing rhythm voices
#include "Utility/StateIdentifiers.h"
// and deviation lanes, muting voices, and the display orders the panels read. When the lane a
// view has selected is hidden, the selection moves to the first lane still shown.
//
// Threads: message thread only, under the state lock that other structural edits take; the
// hidden and muted cells are atomics for the audio thread.

#include "Ostrel.h"

#include "Service/Bindings/ChordBindings.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/StateTree.h"
#include "Utility/TextCase.h"

namespace
{
using ostrel::stateIds::hiddenId;

juce::Identifier deviationType (const char* lane)
{
    return juce::Identifier (juce::String (RhythmTree::deviationPrefix) + lane);
}

/** Moves a selection off a lane that was just hidden: to the first lane shown, when there is one. */
void selectFirstVisible (ostrel::CachedInt& selection, int hiddenLane, const juce::Array<int>& visible, juce::UndoManager& undo)
{
    if (ostrel::loadCached (selection) == hiddenLane && ! visible.isEmpty())
        selection.setValue (visible.getFirst(), &undo);
}
} // namespace

juce::Array<int> OstrelEngine::rhythmLaneOrder()
{
    rebuildRhythmLaneOrder();
    return rhythmLaneVisibleCache;
}

juce::Array<int> OstrelEngine::rhythmDeviationOrder()
{
    rebuildRhythmDeviationOrder();
    return rhythmDeviationVisibleCache;
}

juce::String OstrelEngine::chordDeviationLaneTitle (int lane)
{
    if (lane < 0 || lane >= ostrel::chordLaneCount)
        return {};
    const juce::String name (ostrel::chordLaneAspects[(size_t) lane]);
    return name.substring (0, 1).toUpperCase() + name.substring (1);
}

/** The cached visible list, or the one lane of the single-lane view. */
static juce::Array<int> visibleOrSingle (OstrelEngine& engine, const juce::Array<int>& visible, const ostrel::CachedInt& single,
                                         int lastLane)
{
    const auto& bindings = *engine.stateBindings;
    if (ostrel::loadCached (bindings.showAspects_) == 2 || ostrel::loadCached (bindings.monoLane_) < 0)
        return visible;
    return { juce::jlimit (0, lastLane, ostrel::loadCached (single)) };
}

juce::Array<int> OstrelEngine::visibleMelodicDeviationLanes()
{
    rebuildMelodicDeviationOrder();
    return visibleOrSingle (*this, melodicDeviationVisibleCache, stateBindings->monoLane_, ostrel::numMelodicPassLanes - 1);
}

juce::Array<int> OstrelEngine::visibleRhythmDeviationLanes()
{
    rebuildRhythmDeviationOrder();
    return visibleOrSingle (*this, rhythmDeviationVisibleCache, stateBindings->currentRhythmDeviation_, ostrel::rhythmLaneCount - 1);
}

juce::Array<int> OstrelEngine::visibleChordDeviationLanes()
{
    rebuildChordDeviationOrder();
    return visibleOrSingle (*this, chordDeviationVisibleCache, stateBindings->currentChordDeviation_, ostrel::chordLaneCount - 1);
}

bool OstrelEngine::setRhythmLaneHidden (int voice, bool hidden)
{
    if (voice < 0 || voice > RhythmTree::maxVoiceIndex)
        return false;

    const juce::ScopedLock lock (stateApplyLock);
    undoManager.beginNamedTransaction (hidden ? "rhythm-lane-hide" : "rhythm-lane-show", rhythmVoiceLabel (voice));
    auto rhythm = ensureRhythmVoices();
    RhythmTree::setVoiceHidden (rhythm, voice, hidden, &undoManager);
    rhythmLaneCacheDirty.store (true);
    rebuildRhythmLaneOrder();

    if (hidden)
        selectFirstVisible (stateBindings->currentRhythmVoice_, voice, rhythmLaneVisibleCache, undoManager);

    rhythmBindings->rhythmVoices_[(size_t) voice].hidden.exchange (hidden ? 1 : 0);
    stepsViewDirty.store (true);
    return true;
}

bool OstrelEngine::setRhythmLaneMuted (int voice, bool muted)
{
    if (voice < 0 || voice > RhythmTree::maxVoiceIndex)
        return false;

    const juce::ScopedLock lock (stateApplyLock);
    undoManager.beginNamedTransaction (muted ? "rhythm-lane-mute" : "rhythm-lane-unmute", rhythmVoiceLabel (voice));
    auto rhythm = ensureRhythmVoices();
    RhythmTree::setVoiceMuted (rhythm, voice, muted, &undoManager);
    rhythmBindings->rhythmVoices_[(size_t) voice].muted.exchange (muted ? 1 : 0);
    stepsViewDirty.store (true);
    return true;
}

bool OstrelEngine::setMelodicDeviationHidden (int lane, bool hidden)
{
    if (lane < 0 || lane >= ostrel::numMelodicPassLanes)
        return false;

    const juce::ScopedLock lock (stateApplyLock);
    undoManager.beginNamedTransaction (hidden ? "melodic-dev-hide" : "melodic-dev-show", passLaneNames.displayNames[lane]);
    auto laneTree = Service::StateBindings::laneTreeFor (state, passLaneNames.laneIds[(size_t) lane]);
    if (! laneTree.isValid())
    {
        auto melodic = state.getOrCreateChildWithName (StateTree::ids::melodic, &undoManager);
        laneTree = juce::ValueTree (juce::String (RhythmTree::deviationPrefix) + juce::String (passLaneNames.laneIds[(size_t) lane]).toLowerCase());
        melodic.appendChild (laneTree, &undoManager);
    }
    laneTree.setProperty (hiddenId, hidden ? 1 : 0, &undoManager);
    melodicDeviationCacheDirty.store (true);

    auto& bindings = *stateBindings;
    if (hidden && ostrel::loadCached (bindings.focusLane_) == lane)
    {
        rebuildMelodicDeviationOrder();
        const auto& visible = melodicDeviationVisibleCache;
        bindings.focusLane_.setValue (visible.isEmpty() ? -1 : visible.getFirst(), &undoManager);
        if (! visible.isEmpty() && ostrel::loadCached (bindings.monoLane_) >= 0)
            bindings.monoLane_.setValue (visible.getFirst(), &undoManager);
    }

    if ((size_t) lane < bindings.melodicLaneHidden_.size())
        bindings.melodicLaneHidden_[(size_t) lane].exchange (hidden ? 1 : 0);
    stepsViewDirty.store (true);
    return true;
}

bool OstrelEngine::setRhythmDeviationHidden (int lane, bool hidden)
{
    if (lane < 0 || lane >= ostrel::rhythmLaneCount)
        return false;

    const juce::ScopedLock lock (stateApplyLock);
    undoManager.beginNamedTransaction (hidden ? "rhythm-dev-hide" : "rhythm-dev-show", Utility::capitaliseFirst (ostrel::rhythmLaneAspects[(size_t) lane]));
    auto rhythm = ensureRhythmVoices();
    rhythm.setProperty ("devHidden" + juce::String (lane), hidden ? 1 : 0, &undoManager);
    rhythmDeviationCacheDirty.store (true);

    if (hidden)
    {
        rebuildRhythmDeviationOrder();
        selectFirstVisible (stateBindings->currentRhythmDeviation_, lane, rhythmDeviationVisibleCache, undoManager);
    }
    stepsViewDirty.store (true);
    return true;
}

bool OstrelEngine::setChordDeviationHidden (int lane, bool hidden)
{
    if (lane < 0 || lane >= ostrel::chordLaneCount)
        return false;

    const juce::ScopedLock lock (stateApplyLock);
    undoManager.beginNamedTransaction (hidden ? "chord-dev-hide" : "chord-dev-show", chordDeviationLaneTitle (lane));
    auto chord = state.getOrCreateChildWithName ("chord", &undoManager);
    auto laneTree = chord.getOrCreateChildWithName (deviationType (ostrel::chordLaneAspects[(size_t) lane]), &undoManager);
    laneTree.setProperty (hiddenId, hidden ? 1 : 0, &undoManager);
    chordDeviationCacheDirty.store (true);

    if (hidden)
    {
        rebuildChordDeviationOrder();
        selectFirstVisible (stateBindings->currentChordDeviation_, lane, chordDeviationVisibleCache, undoManager);
    }
    snapshotDirty.store (true);
    stepsViewDirty.store (true);
    return true;
}
