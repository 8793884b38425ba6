// The main menu's "Rhythm" section: which note map the voices follow, and hiding, showing or
// clearing every voice at once, each as one undo step.

#include "Gui/Toolbars/Top/TopToolbarItemFactory.h"
#include "Ostrel.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Service/State/VoiceMaps.h"

namespace Gui
{
namespace
{
bool voiceEmpty (const juce::ValueTree& rhythm, int voice, int steps)
{
    for (int step = 0; step < juce::jmin (steps, 128); ++step)
        if (RhythmTree::stepTrig (rhythm, voice, step))
            return false;
    return true;
}
} // namespace

TopToolbarItemFactory::RhythmVoiceSets TopToolbarItemFactory::rhythmVoiceSets()
{
    RhythmVoiceSets sets;
    const auto rhythm = engine.rhythmTree();
    sets.treeExists = rhythm.isValid();
    sets.steps = sets.treeExists ? RhythmTree::numSteps (rhythm) : 0;
    for (int voice = 0; voice < RhythmTree::voiceCount; ++voice)
    {
        const bool hidden = sets.treeExists && RhythmTree::voiceHidden (rhythm, voice);
        sets.anyHidden = sets.anyHidden || hidden;
        if (! sets.treeExists)
            continue;
        sets.empty[(size_t) voice] = voiceEmpty (rhythm, voice, sets.steps);
        sets.untrained[(size_t) voice] = ! engine.trainedModelCovers (RhythmTree::voiceInstrument (rhythm, voice));
        sets.hidden[(size_t) voice] = hidden;
    }
    return sets;
}

bool TopToolbarItemFactory::RhythmVoiceSets::allHidden (int which) const
{
    if (! treeExists || (which != untrainedSet && steps < 1))
        return false;
    for (size_t voice = 0; voice < (size_t) RhythmTree::voiceCount; ++voice)
    {
        const bool inSet = which == emptySet ? empty[voice] : (which == untrainedSet ? untrained[voice] : (empty[voice] || untrained[voice]));
        if (inSet && ! hidden[voice])
            return false;
    }
    return true;
}

int TopToolbarItemFactory::tickedNoteMapRow()
{
    const auto& maps = VoiceMaps::drumMaps();
    const int k = engine.noteMapSetting();
    const auto rhythm = engine.rhythmTree();

    if (! rhythm.isValid())
    {
        const int row = engine.rhythmNoteMap();
        return juce::isPositiveAndBelow (row, (int) maps.size()) && maps[(size_t) row].noteMap == k ? row : -1;
    }

    if (k == 0)
        return engine.rhythmInstrumentsMatch (maps[1].codes.data()) ? 1 : -1;
    if (k == 1)
        for (int row : { 0, 2, 3, 4, 5 })
            if (engine.rhythmInstrumentsMatch (maps[(size_t) row].codes.data()))
                return row;
    return -1;
}

void TopToolbarItemFactory::applyNoteMapRow (int row)
{
    const auto& maps = VoiceMaps::drumMaps();
    if (! juce::isPositiveAndBelow (row, (int) maps.size()))
        return;
    const auto& map = maps[(size_t) row];

    if (auto* settings = engine.globalSettings.getUserSettings())
    {
        settings->setValue ("rhythm/notemap", map.noteMap);
        settings->setValue ("rhythm/map", map.name);
    }

    // The transaction comes first, so the voices a missing tree gets undo with the map.
    engine.undoManager.beginNamedTransaction ("rhythm-map", map.name);
    engine.ensureRhythmVoices();
    engine.remapRhythmVoices (map.codes.data(), {}, map.labels != nullptr ? map.labels->data() : nullptr,
                              map.fixedNotes != nullptr ? map.fixedNotes->data() : nullptr, map.voiceCount);
}

void TopToolbarItemFactory::bulkRhythmEdit (int which)
{
    // The whole edit and the rebind that follows are one change to anyone else reading the
    // state: a state restore or repair waits for it rather than seeing half the voices moved.
    // Both locks are recursive, so the engine calls below may take them again.
    const OstrelEngine::ScopedEditLocks locks (engine);
    auto& undo = engine.undoManager;

    if (which == clearTriggersEdit)
    {
        auto rhythm = engine.rhythmTree();
        const int steps = rhythm.isValid() ? RhythmTree::numSteps (rhythm) : 0;
        if (steps < 1)
            return;
        undo.beginNamedTransaction ("rhythm-clear-all-triggers", {});
        for (int voice = 0; voice < RhythmTree::voiceCount; ++voice)
            for (int step = 0; step < juce::jmin (steps, 128); ++step)
            {
                RhythmTree::setStepTrig (rhythm, voice, step, false, &undo);
                RhythmTree::setStepAccent (rhythm, voice, step, false, &undo);
                RhythmTree::setStepRatchet (rhythm, voice, step, false, &undo);
            }
        engine.connectRhythm();
        return;
    }

    // Hide and show edits build missing voices first, inside their own transaction.
    const char* names[] = { "rhythm-hide-all-empty", "rhythm-hide-all-untrained", "rhythm-hide-all-unused", "rhythm-show-all" };
    if (which < hideEmptyEdit || which > showAllEdit)
        return;

    undo.beginNamedTransaction (names[which], {});
    auto rhythm = engine.ensureRhythmVoices();
    const auto sets = rhythmVoiceSets();
    if (which != hideUntrainedEdit && which != showAllEdit && sets.steps < 1)
        return;

    for (int voice = 0; voice < RhythmTree::voiceCount; ++voice)
    {
        const auto v = (size_t) voice;
        if (which == showAllEdit)
        {
            if (sets.hidden[v])
                RhythmTree::setVoiceHidden (rhythm, voice, false, &undo);
            continue;
        }
        const bool hide = which == hideEmptyEdit ? sets.empty[v]
                                                 : (which == hideUntrainedEdit ? sets.untrained[v] : (sets.empty[v] || sets.untrained[v]));
        if (hide && ! sets.hidden[v])
            RhythmTree::setVoiceHidden (rhythm, voice, true, &undo);
    }

    if (which != showAllEdit)
    {
        const int current = (int) engine.state.getProperty (StateTree::ids::currentRhythmVoice, 0);
        if (RhythmTree::isVoiceIndex (current) && RhythmTree::voiceHidden (rhythm, current))
        {
            engine.rhythmLaneCacheDirty.store (true);
            const auto order = engine.rhythmLaneOrder();
            for (int voice : order)
                if (RhythmTree::isVoiceIndex (voice) && ! RhythmTree::voiceHidden (rhythm, voice))
                {
                    engine.state.setProperty (StateTree::ids::currentRhythmVoice, voice, &undo);
                    break;
                }
        }
    }
    engine.connectRhythm();
    engine.snapshotDirty.store (true);
}
} // namespace Gui
