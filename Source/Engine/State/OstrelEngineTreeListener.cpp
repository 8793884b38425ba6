// The engine listens to its own state tree: every change anywhere in it marks what depends on it
// stale, keeps the mirrored flags the audio thread reads in step, names transactions that were
// begun without a name, and is counted (and attributed) as an edit or not.
//
// Threads: the overrides run on whatever thread changed the tree. Naming, the last-change texts,
// the channel-mask refresh and the host notification happen only on the message thread; the
// rest is atomics and flags, safe anywhere.

#include "Ostrel.h"
#include "Service/State/StateTree.h"

#include "OstrelProcessor.h"
#include "Service/State/OutputRouting.h"
#include "Service/Bindings/StateBindings.h"
#include "Utility/MessageThread.h"
#include "Utility/RootProperties.h"
#include "Utility/StateIdentifiers.h"
#include "Utility/TextBytes.h"

#include <tuple>
#include <utility>

namespace
{
using ostrel::onMessageThread;

using ostrel::stateIds::melodicId;
const juce::Identifier melodicRoutingId { "melodicRouting" };
const juce::Identifier deviceId { "device" };
const juce::Identifier voiceId { "voice" };
const juce::Identifier ledgerId { "ledger" };
using ostrel::stateIds::hiddenId;
const juce::Identifier deviceOwnedId { "deviceOwned" };
const juce::Identifier indexId { "index" };

// Names the listener looks for in every change: compared as identifiers, by their pooled text.
const juce::Identifier distributeAId { "distributeA" }, distributeBId { "distributeB" };
const juce::Identifier channelAId { "channelA" }, channelBId { "channelB" };
const juce::Identifier orderId { "order" }, targetId { "target" }, mutedId { "muted" };
const juce::Identifier currentRhythmVoiceId { "currentRhythmVoice" };

/** The part a parameter id belongs to, for the name of a transaction begun without one. */
juce::String partOfParameter (const juce::String& id)
{
    const auto prefix = id.upToFirstOccurrenceOf (":", false, false);
    if (prefix == "RHYTHM")
        return "rhythm";
    if (prefix == "CHORD")
        return "chord";
    if (prefix == "MACRO")
        return "macro";
    if (prefix.startsWith ("AUTOMAT"))
        return "automation";
    if (prefix == "MASTER")
        return "master";
    if (prefix == "GENERATOR")
        return "generator";
    return "melodic";
}

juce::String partOfTreeType (const juce::String& type)
{
    const auto lower = type.toLowerCase();
    if (lower.contains ("rhythm"))
        return "rhythm";
    if (lower.contains ("chord"))
        return "chord";
    if (lower.contains ("pattern") || lower.contains ("deviation") || lower.contains ("step") || lower.contains ("lane"))
        return "melodic";
    return "global";
}

/** The name and label of the transaction of a parameter's change: its part, and the
    parameter's name and value as the host shows them. */
std::pair<juce::String, juce::String> parameterTransactionName (juce::AudioProcessorValueTreeState& apvts,
                                                                 const juce::String& id)
{
    auto label = id;
    if (auto* parameter = apvts.getParameter (id))
        label = parameter->getName (48) + " " + parameter->getCurrentValueAsText();
    return { partOfParameter (id) + "-change-param", label };
}

/** Whether a node's id (none when absent) names the melodic transposition or root key, whose
    changes stamp a user edit without counting as one. */
bool isKeyParameterId (const juce::var* id)
{
    if (id == nullptr)
        return false;
    const auto text = id->toString();
    return text == "NOTE:TRANSPOSE" || text == "NOTE:ROOTKEY";
}
} // namespace

//==============================================================================
juce::ValueTree OstrelEngine::rhythmTree()
{
    if (! onMessageThread())
        return state.getChildWithName (ostrel::ids::rhythm);

    if (rhythmTreeCache.isValid() && rhythmTreeCache.getParent() == state)
        return rhythmTreeCache;

    rhythmTreeCache = state.getChildWithName (ostrel::ids::rhythm);
    return rhythmTreeCache;
}

void OstrelEngine::keepStandaloneSyncType_()
{
    Service::StateBindings::keepStandaloneSyncType (state, processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone);
}

void OstrelEngine::refreshDeviceOwned_()
{
    if (routing != nullptr && routing->refreshDeviceOwned (state))
        deviceOwnedChanged = true;
    snapshotDirty.store (true);
}

void OstrelEngine::armStyleOriginRefresh_()
{
    // The records follow what a user chose or generated. A state that is being applied (a load,
    // a restore, a variant switch, a bond adoption) brings its own records, and the style
    // reflections that run after it only confirm its choices: neither may rewrite them, or a
    // saved state would no longer load as it was saved.
    const bool byEdit = ! onMessageThread() || ! (applyingWholeState || reflectingStyles_);
    if (byEdit)
        styleOriginRecordsDue.store (true);

    if (styleOriginRefreshPending.exchange (true))
        return;

    juce::WeakReference<OstrelEngine> weak (this);
    if (! juce::MessageManager::callAsync ([weak]
        {
            if (auto* engine = weak.get())
                engine->runPostedStyleOriginRefresh_();
        }))
        styleOriginRefreshPending.store (false);
}

void OstrelEngine::nameForeignTransaction (const juce::ValueTree& tree, const juce::String& property)
{
    if (! canPostTransactionAdoption())
        return;

    juce::String name, label;
    if (tree.hasType (ostrel::ids::param))
    {
        std::tie (name, label) = parameterTransactionName (apvts, tree[ostrel::ids::id].toString());
    }
    else
    {
        const auto type = tree.getType().toString();
        name = partOfTreeType (type) + "-edit";
        label = property.isEmpty() ? type : type + "." + property;
    }

    postTransactionAdoption (name, label);
}

void OstrelEngine::beginParameterTransaction_ (const juce::String& parameterId)
{
    const auto [name, label] = parameterTransactionName (apvts, parameterId);
    undoManager.beginNamedTransaction (name, label);
}

void OstrelEngine::relabelParameterTransaction_ (const juce::String& parameterId)
{
    if (! undoManager.newestTransactionIsUnsealed())
        return;
    const auto [name, detail] = parameterTransactionName (apvts, parameterId);
    const auto label = ostrel::decodeTransactionName (undoManager.getCurrentTransactionName());
    auto* parameter = apvts.getParameter (parameterId);
    if (parameter == nullptr || label.name != name || ! label.values.isEmpty()
        || ! label.detail.startsWith (parameter->getName (48) + " ") || label.detail == detail)
        return;
    undoManager.setCurrentTransactionName (ostrel::encodeTransactionName (&undoManager.currentVariantName, name, detail));
}

//==============================================================================
void OstrelEngine::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    namespace lists = ostrel::rootProperties;
    const bool messageThread = onMessageThread();
    const bool isRoot = tree == state;

    if (isRoot && property == ostrel::ids::syncType)
        keepStandaloneSyncType_();

    // The devices follow the state's choices once the constructor has opened them first, after
    // the change settles: a choice that only flickers (taken off and set again) keeps its device.
    if (isRoot && messageThread && midiDevices != nullptr
        && (property == StateTree::ids::midiClock || property == StateTree::ids::midiControlInput
            || property == StateTree::ids::midiControlOutput || property == StateTree::ids::virtualMidi))
        midiDeviceRefresh.triggerAsyncUpdate();

    if (messageThread)
    {
        ostrel::textbytes::assign (changedTreeType, tree.getType());
        ostrel::textbytes::assign (changedProperty, property);
        nameForeignTransaction (tree, changedProperty);
    }

    if (property == distributeAId || property == distributeBId || property == channelAId || property == channelBId)
    {
        if (messageThread)
            refreshChannelMask (-1);
        armRoutingRefresh_();
    }

    if (lists::contains (lists::writtenBy, property))
        armStyleOriginRefresh_();

    if (property == orderId || property == hiddenId)
    {
        rhythmLaneCacheDirty.store (true);
        melodicDeviationCacheDirty.store (true);
        chordDeviationCacheDirty.store (true);
    }

    if (ostrel::textbytes::startsWith (property, "devOrder") || ostrel::textbytes::startsWith (property, "devHidden"))
        rhythmDeviationCacheDirty.store (true);

    if (property == targetId)
        refreshMacroMasks();

    if (property == hiddenId && tree.getType().toString().startsWith ("deviation:")
        && tree.getParent().hasType (melodicId) && tree.getParent().getParent() == state && stateBindings != nullptr)
    {
        const auto laneId = tree.getType().toString().fromFirstOccurrenceOf ("deviation:", false, false);
        for (int lane = 0; lane < ostrel::sequencerLaneCount; ++lane)
        {
            if (laneId == passLaneNames.laneIds[(size_t) lane])
            {
                stateBindings->melodicLaneHidden_[(size_t) lane].store ((int) tree[property] != 0 ? 1 : 0);
                snapshotDirty.store (true);
                break;
            }
        }
    }

    if (property == hiddenId && tree.hasType (voiceId) && tree.getParent() == rhythmTree())
        stepsViewDirty.store (true);

    if (property == currentRhythmVoiceId)
        panelsDirty.store (true);

    if (property == deviceOwnedId && tree.hasType (deviceId) && tree.getParent().hasType (melodicRoutingId))
    {
        if (messageThread)
            refreshDeviceOwned_();
        stepsViewDirty.store (true);
        panelsDirty.store (true);
    }

    if ((property == mutedId || property == deviceOwnedId) && tree.hasType (voiceId) && tree.getParent() == rhythmTree())
        stepsViewDirty.store (true);

    // Whether the change counts as an edit: the first matching rule decides.
    bool countsAsEdit = true;
    if (tree.hasType (ledgerId) || tree.hasType (ostrel::ids::unifiedLocal))
    {
        countsAsEdit = false;
    }
    else if (isKeyParameterId (tree.getPropertyPointer (ostrel::ids::id)))
    {
        stampUserEdit_ (messageThread);
        countsAsEdit = false;
    }
    else if (! isRoot)
    {
        countsAsEdit = true;
    }
    else if (lists::contains (lists::view, property) || lists::contains (lists::setup, property))
    {
        countsAsEdit = false;
    }
    else if (lists::contains (lists::hostState, property))
    {
        countsAsEdit = false;
        if (messageThread)
            processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    }

    noteTreeChange_ (countsAsEdit && ! applyingWholeState, messageThread);

    // The host hears of a parameter's value as a parameter event; the tempo it reports stays out
    // of a plug-in's saved state.
    const bool parameterValue = property == ostrel::ids::value && tree.getParent() == state && tree.hasProperty (ostrel::ids::id);
    const bool hostReport = writingHostReport_ && messageThread;
    if (! parameterValue && ! hostReport)
        savedStateChanges.fetch_add (1);
}

void OstrelEngine::treeChildChanged_ (juce::ValueTree& parent, juce::ValueTree& child)
{
    savedStateChanges.fetch_add (1);
    if (child.hasType (ostrel::ids::unifiedLocal))
    {
        noteTreeChange_ (false);
        return;
    }

    const bool messageThread = onMessageThread();
    if (messageThread)
    {
        ostrel::textbytes::assign (changedTreeType, parent.getType());
        changedProperty = {};
        nameForeignTransaction (parent, {});
    }

    melodicDeviationCacheDirty.store (true);
    rhythmLaneCacheDirty.store (true);
    rhythmDeviationCacheDirty.store (true);

    noteTreeChange_ (! applyingWholeState, messageThread);
}

void OstrelEngine::countShapeChange_ (const juce::ValueTree& parent)
{
    ++treeShapeSerial;

    // Only the melodic binding pass follows the sides, the pass lanes and the automation lanes;
    // only the rhythm tables follow the rhythm part.
    juce::ValueTree part;
    for (auto node = parent; node.isValid() && ! part.isValid(); node = node.getParent())
        if (node.getParent() == state)
            part = node;

    if (! part.hasType (StateTree::ids::melodic) && ! part.hasType (StateTree::ids::automations))
        ++otherShapeSerial;
    if (! part.hasType (ostrel::ids::rhythm))
        ++shapeOutsideRhythmSerial;
}

void OstrelEngine::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    countShapeChange_ (parent);
    treeChildChanged_ (parent, child);
}

void OstrelEngine::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    countShapeChange_ (parent);
    treeChildChanged_ (parent, child);
}

void OstrelEngine::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    countShapeChange_ (parent);
    noteTreeChange_ (! applyingWholeState);
}
