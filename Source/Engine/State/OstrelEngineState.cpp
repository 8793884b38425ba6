// The project state block and whole states entering the engine.

#include "Ostrel.h"

#include "OstrelProcessor.h"
#include "Service/Bindings/KeptBindings.h"
#include "Service/State/InstrumentCodes.h"
#include "Service/State/LaneTrees.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/ParameterRepair.h"
#include "Service/State/StateTree.h"
#include "Service/State/StateUpgrade.h"
#include "Service/State/VariantManager.h"
#include "Utility/Log.h"
#include "Utility/ParameterLayout.h"
#include "Utility/RootProperties.h"
#include "Utility/SavedStateView.h"
#include "Utility/TreeRelease.h"
#include "Utility/TreeXmlWriter.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
juce::ValueTree findParamNode (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.hasType (ostrel::ids::param) && child[ostrel::ids::id].toString() == id)
            return child;
    return {};
}

/** Appends a PARAM node holding its default value for every parameter the tree holds none of.
    Each parameter's id is searched for among the tree's, sorted by their bytes: a tree this
    build saved holds its nodes in that order already (the order the parameters' own map made
    them in), so only a tree out of order is sorted. A set of the texts, hashed, was a twentieth
    of a restore. */
void addMissingParameterNodes (juce::ValueTree& tree, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    std::vector<juce::String> stored;
    stored.reserve ((size_t) tree.getNumChildren());
    for (const auto& child : tree)
        if (child.hasType (ostrel::ids::param))
            stored.push_back (child[ostrel::ids::id].toString());

    const ostrel::Utf8ByteLess byteLess {};
    if (! std::is_sorted (stored.begin(), stored.end(), byteLess))
        std::sort (stored.begin(), stored.end(), byteLess);

    for (auto* parameter : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || ranged->getParameterID().isEmpty())
            continue;

        const auto& id = ranged->getParameterID();
        const auto place = std::lower_bound (stored.begin(), stored.end(), id, byteLess);
        if (place != stored.end() && ! byteLess (id, *place))
            continue;

        juce::ValueTree param (ostrel::ids::param);
        param.setProperty (ostrel::ids::id, id, nullptr);
        param.setProperty (ostrel::ids::value, ranged->convertFrom0to1 (ranged->getDefaultValue()), nullptr);
        tree.appendChild (param, nullptr);
        stored.insert (place, id);
    }
}

/** Sets the root's properties again in ascending byte order of their names, so that the
    written attributes come out sorted. */
void sortRootProperties (juce::ValueTree& tree)
{
    if (tree.getNumProperties() < 2)
        return;

    std::vector<std::pair<juce::Identifier, juce::var>> properties;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        properties.emplace_back (name, tree[name]);
    }

    std::sort (properties.begin(), properties.end(), [] (const auto& a, const auto& b)
    {
        return std::strcmp (a.first.toString().toRawUTF8(), b.first.toString().toRawUTF8()) < 0;
    });

    tree.removeAllProperties (nullptr);
    for (const auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);
}

/** Replaces a tree's properties with another set, names in their order: an undo gives back the
    earlier set as it was, where undoing property by property would append each restored name
    after the others. */
class PropertySetAction : public juce::UndoableAction
{
public:
    PropertySetAction (juce::ValueTree treeToChange, juce::NamedValueSet newProperties)
        : tree (std::move (treeToChange)), after (std::move (newProperties))
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            before.set (name, tree[name]);
        }
    }

    bool perform() override { return apply (after); }
    bool undo() override { return apply (before); }

private:
    bool apply (const juce::NamedValueSet& properties)
    {
        bool sameNames = tree.getNumProperties() == properties.size();
        for (int i = 0; sameNames && i < properties.size(); ++i)
            sameNames = tree.getPropertyName (i) == properties.getName (i);

        if (! sameNames)
            tree.removeAllProperties (nullptr);

        for (int i = 0; i < properties.size(); ++i)
            tree.setProperty (properties.getName (i), *properties.getVarPointerAt (i), nullptr);
        return true;
    }

    juce::ValueTree tree;
    juce::NamedValueSet before, after;
};

// The given tree is this apply's own, so its children move into the live state instead of being
// copied (on a dense state the copy was half of a preset load). The undo steps hold the moved
// nodes themselves, so undo and redo give back exactly what a copy would have; a step the history
// lets go of frees the replaced state on the worker (on a dense state that took longer on the
// message thread than the load itself).
void moveWholeTreeInto (juce::ValueTree& state, juce::ValueTree& source, juce::UndoManager* undo,
                        ostrel::BackgroundWorker& releaseWorker)
{
    if (undo != nullptr)
    {
        juce::NamedValueSet properties;
        for (int i = 0; i < source.getNumProperties(); ++i)
        {
            const auto name = source.getPropertyName (i);
            properties.set (name, source[name]);
        }
        undo->perform (new PropertySetAction (state, std::move (properties)));
    }
    else
    {
        state.copyPropertiesFrom (source, nullptr);
    }

    Utility::removeAllChildren (state, undo, &releaseWorker);

    std::vector<juce::ValueTree> incoming;
    incoming.reserve ((size_t) source.getNumChildren());

    // Taken from the back, so that each removal moves nothing.
    for (int i = source.getNumChildren(); --i >= 0;)
    {
        incoming.push_back (source.getChild (i));
        source.removeChild (i, nullptr);
    }

    for (auto child = incoming.rbegin(); child != incoming.rend(); ++child)
        Utility::appendChild (state, *child, undo, &releaseWorker);
}

/** Whether a tree's children line up one by one with the live root's, leaving out on both sides
    the children that stay with the live tree: the same types, and the same ids for parameters.
    The live root has been through the repair, so such a tree holds every parameter once and no
    child the repair would remove; a switch between two patterns this build stored is one. */
bool linesUpWithRoot (const juce::ValueTree& tree, const juce::ValueTree& root)
{
    using Service::VariantManager;
    int r = 0;
    const auto nextPart = [&root, &r]
    {
        while (r < root.getNumChildren() && VariantManager::staysWithLiveTree (root.getChild (r)))
            ++r;
        return r;
    };

    for (const auto& child : tree)
    {
        if (VariantManager::staysWithLiveTree (child))
            continue;
        if (nextPart() == root.getNumChildren())
            return false;

        const auto part = root.getChild (r++);
        if (part.getType() != child.getType()
            || (child.hasType (ostrel::ids::param) && part[ostrel::ids::id] != child[ostrel::ids::id]))
            return false;
    }
    return nextPart() == root.getNumChildren();
}

/** A pattern switch brings the target pattern's parts into the live tree (the source holds only
    parts). The children that stay with the live tree whatever pattern plays are left where they
    are, and so is every part the target holds alike: a switch to a pattern that differs in one
    part replaces that part only, in one undoable step, where replacing every node of the state
    (each with its listeners, bindings and undo steps) held the host's main thread for the whole
    state. When the parts do not line up type by type, all of them are replaced. Returns whether
    anything changed. */
/** The root's properties brought to the source's as one undoable step; returns whether they
    changed. */
bool mergeRootProperties (juce::ValueTree& state, const juce::ValueTree& source, juce::UndoManager& undo)
{
    if (Service::VariantManager::propertiesMatchExactly (state, source))
        return false;

    juce::NamedValueSet properties;
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);
        properties.set (name, source[name]);
    }
    undo.perform (new PropertySetAction (state, std::move (properties)));
    return true;
}

bool mergePatternInto (juce::ValueTree& state, juce::ValueTree& source, juce::UndoManager& undo,
                       ostrel::BackgroundWorker& releaseWorker)
{
    using Service::VariantManager;
    bool changed = mergeRootProperties (state, source, undo);

    std::vector<int> liveParts;
    for (int i = 0; i < state.getNumChildren(); ++i)
        if (! VariantManager::staysWithLiveTree (state.getChild (i)))
            liveParts.push_back (i);

    // Taken from the back, so that each removal moves nothing.
    std::vector<juce::ValueTree> incoming;
    incoming.reserve ((size_t) source.getNumChildren());
    for (int i = source.getNumChildren(); --i >= 0;)
    {
        incoming.push_back (source.getChild (i));
        source.removeChild (i, nullptr);
    }
    std::reverse (incoming.begin(), incoming.end());

    bool linedUp = liveParts.size() == incoming.size();
    for (size_t k = 0; linedUp && k < incoming.size(); ++k)
        linedUp = state.getChild (liveParts[k]).getType() == incoming[k].getType();

    using Step = Utility::ChildStep;

    if (linedUp)
    {
        for (size_t k = 0; k < incoming.size(); ++k)
        {
            const int index = liveParts[k];
            const auto live = state.getChild (index);
            if (VariantManager::treesMatchExactly (live, incoming[k]))
                continue;

            undo.perform (new Step (Step::Kind::remove, state, index, live, releaseWorker));
            undo.perform (new Step (Step::Kind::add, state, index, incoming[k], releaseWorker));
            changed = true;
        }
        return changed;
    }

    // The target's parts come first and the children that stay follow them, as in a state a
    // switch replaced whole.
    for (auto k = liveParts.size(); k-- > 0;)
        undo.perform (new Step (Step::Kind::remove, state, liveParts[k], state.getChild (liveParts[k]), releaseWorker));
    for (size_t k = 0; k < incoming.size(); ++k)
        undo.perform (new Step (Step::Kind::add, state, (int) k, incoming[k], releaseWorker));
    return true;
}
} // namespace

//==============================================================================
void OstrelEngine::stampSavedRoot_ (juce::ValueTree& root)
{
    originLedger.storeInState (root);

    if (processor.getTotalNumOutputChannels() > 0)
    {
        auto local = root.getOrCreateChildWithName (ostrel::ids::unifiedLocal, nullptr);
        local.setProperty (ostrel::ids::demoSound, demoSoundOn.load(), nullptr);
    }

    // The bond this instance belongs to goes with the project, so a restore rejoins it.
    if (brainSyncService != nullptr)
    {
        auto local = root.getOrCreateChildWithName (ostrel::ids::unifiedLocal, nullptr);
        storeBondMembership (local);
    }

    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        root.removeProperty (ostrel::ids::bpm, nullptr);

    if (! root.hasProperty (ostrel::ids::channelA))
        root.setProperty (ostrel::ids::channelA, channelA.load(), nullptr);
    if (! root.hasProperty (ostrel::ids::channelB))
        root.setProperty (ostrel::ids::channelB, channelB.load(), nullptr);
    if (! root.hasProperty (ostrel::ids::version))
        root.setProperty (ostrel::ids::version, ostrel::productVersion, nullptr);
    if (! root.hasProperty (ostrel::ids::presetName))
        root.setProperty (ostrel::ids::presetName, juce::String(), nullptr);
}

// A host saves on its main thread at every autosave, so the block is written straight from the
// live state; only a state that the upgrade would still change takes the copy (a state can hold
// that only until its first load has run the upgrade over it). Legacy instrument names and the
// step counts of lanes are looked at by the write itself, which visits every written node anyway;
// when the upgrade would change one, the block written is thrown away and the copy written in its
// place.
//
// The parameters the host moved since the engine last wrote them into their nodes are written with
// their current values, never written into the live state here: a write there went through the undo
// manager and every listener of the state for each parameter, on the host's main thread.
void OstrelEngine::writeState (juce::MemoryBlock& destination)
{
    ostrel::SavedStateView view (state);
    const bool laneStepsPending = view.writeParameterValues (apvts);

    // The current variant's slot is written as a copy of the playing parts (by either road), so
    // what it holds now never reaches the text and needs no check.
    juce::Identifier playingSlot;
    if (const auto storedVariants = state.getChildWithName (ostrel::ids::variants); storedVariants.isValid())
        if (const auto slot = patternIndexForLabel (storedVariants[ostrel::ids::current].toString()); slot >= 0)
            playingSlot = "variant:" + patternLabel (slot);

    // A stored variant whose lanes do not hold the sizes its own pass counts give is written as
    // a copy fitted as the upgrade fits it, rather than writing the whole state from a copy.
    std::vector<juce::ValueTree> unfittedSlots;
    auto upgradeCheck = ostrel::checkUpgradeBesidesNames (state, playingSlot, &unfittedSlots);
    // A pass count the host moved (under automation, mostly several), or live lanes that lag the
    // counts their nodes hold: the live lanes are written as the upgrade of a whole copy would
    // fit them, each changed lane's steps cut or drawn as the write passes it. The plan sizes
    // every lane of the root, so the check's count of the root's lanes gives way to its own.
    // Copies of the parts that hold lanes, fitted, only where it cannot plan (copying every
    // lane of the state was most of a save under automation).
    const bool fitParts = laneStepsPending || upgradeCheck.rootLanesUnfitted;
    bool planned = false;
    if (! upgradeCheck.wouldChange && fitParts)
    {
        auto& counted = upgradeCheck.lanesToCount;
        std::vector<ostrel::LaneStepCount> slotLanes (counted.begin() + (std::ptrdiff_t) upgradeCheck.rootLanesToCount, counted.end());
        planned = view.planLaneFitsToWrittenPasses (slotLanes);
        if (planned)
            counted = std::move (slotLanes);
    }
    if (upgradeCheck.wouldChange || (fitParts && ! planned && ! view.fitLanesToWrittenPasses (upgradeCheck.rootLanesUnfitted)))
    {
        ++savesFromWholeCopy;
        writeStateFromCopy (destination);
        return;
    }

    view.countLaneSteps (std::move (upgradeCheck.lanesToCount));
    view.copyRootChild (OriginLedger::ledgerType);
    view.copyRootChild (ostrel::ids::unifiedLocal);
    stampSavedRoot_ (view.root);

    sortRootProperties (view.root);

    if (playingSlot.isValid())
        view.refreshStoredSlot (playingSlot);
    for (const auto& slot : unfittedSlots)
        view.writeFittedSlot (slot);

    Utility::TreeXmlAdditions additions;
    for (const auto* store : { &rigStore, &pluginStates })
        if (store->isValid())
            additions.rootChildren.push_back (*store);
    additions.rewrite = &view;

    Utility::writeTreeAsBinaryXml (destination, view.root, additions, lastStateBlockSize);
    lastStateBlockSize = destination.getSize();
    const bool upgradeWouldChange = view.upgradeWouldChangeWritten();
    view.releaseCopiesIn (replacedStateRelease);

    if (upgradeWouldChange)
    {
        ++savesFromWholeCopy;
        writeStateFromCopy (destination);
    }
}

void OstrelEngine::writeStateFromCopy (juce::MemoryBlock& destination)
{
    auto copy = state.createCopy();
    ostrel::storeParameterValues (apvts, copy);
    stampSavedRoot_ (copy);

    // The current variant's slot holds a copy of the playing parts.
    auto storedVariants = copy.getChildWithName (ostrel::ids::variants);
    if (storedVariants.isValid())
    {
        const auto slot = patternIndexForLabel (storedVariants[ostrel::ids::current].toString());

        if (slot >= 0)
        {
            auto stored = storedVariants.getOrCreateChildWithName ("variant:" + patternLabel (slot), nullptr);
            stored.removeAllChildren (nullptr);
            stored.removeAllProperties (nullptr);

            for (const auto& child : copy)
                if (! child.hasType (ostrel::ids::variants) && ! child.hasType (ostrel::ids::unifiedLocal))
                    stored.appendChild (child.createCopy(), nullptr);
        }
    }

    ostrel::compactAutomationLanes (copy);
    sortRootProperties (copy);
    ostrel::upgradeState (copy);

    // Written straight from the copy, with the stores after its children.
    Utility::TreeXmlAdditions additions;
    for (const auto* store : { &rigStore, &pluginStates })
        if (store->isValid())
            additions.rootChildren.push_back (*store);

    Utility::writeTreeAsBinaryXml (destination, copy, additions, lastStateBlockSize);
    lastStateBlockSize = destination.getSize();
    storedVariants = {};
    Utility::releaseTreeInBackground (std::move (copy), replacedStateRelease);
}

//==============================================================================
// Every load replaces the stores: a state without the child leaves its store empty, so rigs of an
// earlier project never travel into the next save.
void OstrelEngine::extractRigs (juce::ValueTree& tree)
{
    rigStore = Service::extractStoreChild (tree, ostrel::ids::rigs);
}

void OstrelEngine::extractPluginStates (juce::ValueTree& tree)
{
    pluginStates = Service::extractStoreChild (tree, ostrel::ids::pluginStates);
}

void OstrelEngine::load (juce::ValueTree& tree, const juce::String& source, const juce::String& label,
                         bool restoreInstanceSettings, bool clearHistoryAfter, const juce::String& description,
                         bool mergeInPlace, bool extractStores, const ostrel::UpgradeHints& upgradeHints)
{
    if (extractStores)
    {
        extractRigs (tree);
        extractPluginStates (tree);
    }

    const int loadedSchema = tree.hasProperty (ostrel::ids::schemaVersion) ? (int) tree[ostrel::ids::schemaVersion] : 0;

    if (loadedSchema > ostrel::schemaVersion)
    {
        Utility::log ("load: schema %d is newer than this build's %d", loadedSchema, ostrel::schemaVersion);
        postToast (2, "Saved by a newer Ostrel",
                   "Settings this version does not know are dropped, and saving here writes the file without them.");
    }

    ostrel::upgradeState (tree, upgradeHints);

    // States written before freezing gave hues show their frozen voices in them.
    auto rhythm = tree.getChildWithName (StateTree::ids::rhythm);
    for (int voice = 0; voice < RhythmTree::voiceCount; ++voice)
    {
        const int level = RhythmTree::voiceFrozen (rhythm, voice);
        if (level >= 1 && level <= 3 && ! RhythmTree::voiceHasFreezeHue (rhythm, voice))
            RhythmTree::refreshFreezeHue (rhythm, voice, nullptr, [] (int family) { return familyHue (family); });
    }

    // A preset ends the instance's untouched start; the live flag goes inside the load's own
    // step, so that undoing the load gives it back.
    const bool preset = source == ostrel::editSources::preset;
    if (preset)
        tree.removeProperty (ostrel::ids::virgin, nullptr);
    const juce::ScopedValueSetter<bool> endingVirgin (endingVirginState_, preset);

    {
        const EditSourceScope scope (*this, source, label);
        // The tree is the caller's to give away (it was upgraded in place above), so it is
        // applied without the copy that protects other callers' trees: on a dense state the
        // copy is most of a restore.
        applyWholeStateTaking_ (tree, false, restoreInstanceSettings, clearHistoryAfter, description, false, mergeInPlace);
    }
}

void OstrelEngine::applyWholeState (juce::ValueTree& tree, bool keepVariants, bool restoreInstanceSettings,
                                    bool clearHistoryAfter, const juce::String& description, bool insideTransaction,
                                    bool mergeInPlace)
{
    applyWholeStateTaking_ (tree.createCopy(), keepVariants, restoreInstanceSettings, clearHistoryAfter, description,
                            insideTransaction, mergeInPlace);
}

void OstrelEngine::applyWholeStateTaking_ (juce::ValueTree copy, bool keepVariants, bool restoreInstanceSettings,
                                           bool clearHistoryAfter, const juce::String& description,
                                           bool insideTransaction, bool mergeInPlace)
{
    const bool undoable = description.isNotEmpty() && ! mergeInPlace && ! restoreInstanceSettings;
    const bool inPlace = mergeInPlace || undoable;

    const juce::ScopedValueSetter<bool> applying (applyingWholeState, true);
    const juce::ScopedLock applyLock (stateApplyLock);
    ++bulkChangeDepth;
    wholeStateMap.clear();
    // A provenance refresh that an edit made due belongs to the state being replaced.
    styleOriginRecordsDue.store (false);

    // States from before the chord part had its own velocity take the melodic one.
    if (! findParamNode (copy, "CHORD:VELOCITY").isValid())
    {
        const auto noteVelocity = findParamNode (copy, "NOTE:VELOCITY");
        juce::ValueTree param (ostrel::ids::param);
        param.setProperty (ostrel::ids::id, "CHORD:VELOCITY", nullptr);
        param.setProperty (ostrel::ids::value,
                           noteVelocity.hasProperty (ostrel::ids::value) ? noteVelocity[ostrel::ids::value] : juce::var (80),
                           nullptr);
        copy.appendChild (param, nullptr);
    }

    if (! inPlace)
        addMissingParameterNodes (copy, processor.getParameters());

    if (! variantSwapActive)
        stepClock.resetForStop();

    juce::ValueTree liveVariants;
    if (keepVariants)
    {
        // The copy outlives the parts its playing slot may stand for.
        liveVariants = state.getChildWithName (ostrel::ids::variants);
        Service::VariantManager::fillSlotsLeftToParts (liveVariants);
        liveVariants = liveVariants.createCopy();

        // The tree lands in the playing slot: its own slot selector would switch away from it.
        Service::VariantManager::setPatternSlot (copy, Service::VariantManager::patternSlot (state));
    }

    // Which root properties the loaded tree may bring and which stay the instance's.
    if (! restoreInstanceSettings && globalSettingsEnabled.load())
    {
        for (int i = 0; i < state.getNumProperties(); ++i)
        {
            const auto name = state.getPropertyName (i);
            copy.setProperty (name, state[name], nullptr);
        }
    }
    else
    {
        const bool standaloneRestore = restoreInstanceSettings
                                    && processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
        // View properties: a project restore takes the project's where it has them, a preset
        // keeps the instance's.
        for (int i = 0; i < state.getNumProperties(); ++i)
        {
            const auto name = state.getPropertyName (i);

            if (ostrel::rootProperties::contains (ostrel::rootProperties::view, name))
            {
                if (! (restoreInstanceSettings && copy.hasProperty (name)))
                    copy.setProperty (name, state[name], nullptr);
            }
            else if (standaloneRestore && name == ostrel::ids::bpm && copy.hasProperty (name))
            {
                // The standalone's saved state is its project: the tempo it was saved with holds.
            }
            else if (ostrel::rootProperties::contains (ostrel::rootProperties::setup, name) || ostrel::rootProperties::contains (ostrel::rootProperties::seeds, name))
            {
                copy.setProperty (name, state[name], nullptr);
            }
        }
    }

    if (endingVirginState_)
        copy.removeProperty (ostrel::ids::virgin, nullptr);

    if ((int) copy[ostrel::ids::syncType] == 3)
        copy.setProperty (ostrel::ids::syncType, 1, nullptr);

    const juce::ScopedValueSetter<bool> transactionOpen (wholeStateTransactionOpen, wholeStateTransactionOpen || undoable);

    // The replaced state is let go only after the rebind below has moved every binding off it:
    // what nothing else holds then is freed from the leaves up on a thread of its own (on a dense
    // state, freeing it here was a fifth of a restore).
    juce::ValueTree replacedState;

    // A pattern switch brings parts only; the children that stay with the live tree are kept.
    bool bringsPartsOnly = variantSwapActive && undoable;
    for (int i = 0; bringsPartsOnly && i < copy.getNumChildren(); ++i)
        bringsPartsOnly = ! Service::VariantManager::staysWithLiveTree (copy.getChild (i));
    // A switch between patterns that pair off part for part moves the parts between the trees.
    const bool exchangesParts = bringsPartsOnly && partsExchange != nullptr;
    // A switch that changes nothing leaves the live tree as it was, and so its repair and bindings.
    bool treeChanged = true;

    if (inPlace)
    {
        if (undoable && ! insideTransaction)
        {
            undoManager.beginNamedTransaction ("preset-load", description);
            undoManager.perform (new ostrel::WholeTreeMark (*this, false));
        }

        // The instance keeps its own bond and demo-sound settings (a switch leaves them in place).
        if (! bringsPartsOnly)
        {
            copy.removeChild (copy.getChildWithName (ostrel::ids::unifiedLocal), nullptr);
            const auto local = state.getChildWithName (ostrel::ids::unifiedLocal);
            if (local.isValid())
                copy.appendChild (local.createCopy(), nullptr);
        }

        // The repair below writes the device settings into the root and drops the names it does
        // not know (a file's own stamps); done here first, the undoable step already holds the
        // root as the load leaves it, and a redo gives back exactly that.
        if (undoable)
        {
            repairHost.writeDeviceSettings (copy, false);
            // What the repair would add to or remove from the root (a stored pattern or a preset
            // may hold fewer parameters or parts, or some this build does not know) is done
            // here, so that it belongs to the apply's step: the repair itself writes outside the
            // history, and an undo of the apply, which goes by child position, would leave
            // whatever the repair added beside the state it gives back. A tree shaped as the
            // live root already is has nothing to complete, nor has a switch that moves the
            // stored parts themselves (its tree brings the root's properties only).
            if (! exchangesParts && ! linesUpWithRoot (copy, state))
                Service::completeRootChildren (copy);
        }

        if (exchangesParts)
        {
            // The switch moves the parts between the live tree and the two slots itself.
            const bool propertiesChanged = mergeRootProperties (state, copy, undoManager);
            treeChanged = partsExchange->exchangeParts() || propertiesChanged;
        }
        else if (bringsPartsOnly)
            treeChanged = mergePatternInto (state, copy, undoManager, replacedStateRelease);
        else
            moveWholeTreeInto (state, copy, undoable ? &undoManager : nullptr, replacedStateRelease);
    }
    else
    {
        replacedState = state;
        apvts.replaceState (copy);
        // Clearing the history leaves its last transaction name in place; nothing written next
        // may join the user's previous transaction.
        undoManager.beginNewTransaction();
    }

    if (keepVariants)
    {
        state.removeChild (state.getChildWithName (ostrel::ids::variants), nullptr);
        if (liveVariants.isValid())
            state.appendChild (liveVariants, nullptr);
    }
    else if (! variantSwapActive && variants != nullptr)
    {
        // A switch queued for the replaced state does not carry over to this one; one that the
        // applied state asks for itself is queued by the repair below.
        variants->cancelQueuedSwitch();
        snapshots.dropPending();
    }

    if (clearHistoryAfter && ! undoable)
        delayedClearUndoHistory.start();

    presetModified = false;

    // The standalone plays at its state's tempo; a host tells the plug-in its own.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone && state.hasProperty (ostrel::ids::bpm))
    {
        const auto bpm = (double) state[ostrel::ids::bpm];
        if (std::isfinite (bpm) && bpm >= 10.0 && bpm <= 400.0)
            currentTempo.store (bpm);
    }

    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone
        && standaloneNumerator > 0 && standaloneDenominator > 0)
    {
        const std::lock_guard<std::mutex> lock (timeSignatureLock);
        standaloneBarLength = (double) std::max (standaloneNumerator, 1) * 4.0 / standaloneDenominator;
    }

    --bulkChangeDepth;
    originLedger.loadFromState (state);

    // The tree's parts may be new objects now: repair the state, which binds every value again,
    // and recompute the routes.
    if (treeChanged)
    {
        const juce::ScopedValueSetter<bool> bookkeeping (applyingWholeState, true);
        ensureParameters (state, true, false, restoreInstanceSettings, true);
    }
    Utility::releaseTreeInBackground (std::move (replacedState), replacedStateRelease);
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        refreshRouting();
    refreshChannelMask (-1);

    if (undoable && ! insideTransaction)
        undoManager.perform (new ostrel::WholeTreeMark (*this, true));

    snapshotDirty.store (true);
    reflectPatternSetup();
}

void OstrelEngine::rebindAfterWholeTree_()
{
    if (stateBindings == nullptr)
        return;

    stateBindings->clearParamNodeCache();
    {
        // A tree brought back unchanged binds its lanes from what was read when it left.
        const auto kept = std::exchange (keptForRebind, nullptr);
        const bool useKept = kept != nullptr && kept->unchanged() && rhythmBindings != nullptr;
        stateBindings->setKeptPassLanes (useKept ? &kept->passLanes : nullptr);
        if (useKept)
            rhythmBindings->setKeptLanes (&kept->rhythmLanes);

        const juce::ScopedValueSetter<bool> bookkeeping (applyingWholeState, true);
        connectValues();

        stateBindings->setKeptPassLanes (nullptr);
        if (rhythmBindings != nullptr)
            rhythmBindings->setKeptLanes (nullptr);
    }
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        refreshRouting();
    refreshChannelMask (-1);
}

//==============================================================================
juce::ValueTree OstrelEngine::unifiedLocalTree()
{
    return state.getOrCreateChildWithName (ostrel::ids::unifiedLocal, nullptr);
}

void OstrelEngine::recordSoundDemo (bool on)
{
    auto local = unifiedLocalTree();

    if (local.hasProperty (ostrel::ids::demoSound) && (bool) local[ostrel::ids::demoSound] == on)
        return;

    local.setProperty (ostrel::ids::demoSound, on, nullptr);
}

void OstrelEngine::setSoundDemo (bool on)
{
    if (processor.getTotalNumOutputChannels() <= 0)
        return;

    demoSoundOn.store (on);
    if (! on)
        demoSound.requestReset();

    if (auto* settings = globalSettings.getUserSettings())
        settings->setValue (ostrel::settings::soundDemo.name, on);

    recordSoundDemo (on);
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}
