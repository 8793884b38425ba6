// Lookups on the state and the engine's tables: the rhythm voice a text names and a free variant
#include "Utility/StateIdentifiers.h"
// slot (for the MIDI import), the lane order caches, device names, folders and parameter records.
//
// Threads: message thread; they read the state tree and change nothing in it.

#include "Ostrel.h"

#include "Service/State/InstrumentCodes.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Service/Bindings/StateBindings.h"
#include "Service/State/StateTree.h"
#include "Platform/MidiDeviceListWatch.h"
#include "Platform/Paths.h"

juce::Array<int> OstrelEngine::rhythmVoiceOrder()
{
    // The stored order first, then every voice it leaves out, so that all 21 are listed.
    auto order = RhythmTree::orderedVoices (rhythmTree());
    juce::Array<int> result;
    for (auto voice : order)
        if (voice >= 0 && voice < RhythmTree::voiceCount && ! result.contains (voice))
            result.add (voice);
    for (int voice = 0; voice < RhythmTree::voiceCount; ++voice)
        if (! result.contains (voice))
            result.add (voice);
    return result;
}

int OstrelEngine::rhythmVoiceByName (const juce::String& text)
{
    if (text.isEmpty())
        return -1;

    const auto rhythm = rhythmTree();
    const auto order = rhythmVoiceOrder();

    for (auto voice : order)
    {
        const auto label = rhythm.isValid() ? RhythmTree::voiceLabel (rhythm, voice) : juce::String();
        const auto name = label.isNotEmpty() ? label : rhythmVoiceInstrument (voice);
        if (name.equalsIgnoreCase (text))
            return voice;
    }

    for (auto voice : order)
        if (rhythmVoiceInstrument (voice).equalsIgnoreCase (text))
            return voice;

    if (! rhythm.isValid() || ! text.containsOnly ("0123456789"))
        return -1;

    const int value = text.getIntValue();
    int voices = 0;
    for (const auto& child : rhythm)
        voices += child.hasType (RhythmTree::ids::voice) ? 1 : 0;
    return value >= 0 && value < voices ? value : -1;
}

int OstrelEngine::firstFreeVariantSlot()
{
    const auto variantsTree = state.getChildWithName (ostrel::ids::variants);
    const auto current = variantsTree.isValid() ? variantsTree.getProperty (ostrel::ids::current, patternLabel (0)).toString()
                                            : patternLabel (0);

    for (int slot = 0; slot < 128; ++slot)
    {
        const auto label = patternLabel (slot);
        if (label == current)
            continue;
        if (! variantsTree.isValid())
            return slot;
        if (! Service::VariantManager::slotHolds (variantsTree, slot))
            return slot;
    }
    return -1;
}

bool OstrelEngine::isClockOutPort (const juce::String& portName) const
{
    return Service::isClockOutPort (clockOutPorts, portName);
}

void OstrelEngine::setClockOutPort (const juce::String& portName, bool on)
{
    // No clock-output devices are open in this build, so a changed list has no device table to
    // empty; the list itself is kept and stored.
    Service::setClockOutPort (clockOutPorts, portName, on, globalSettings.getUserSettings());
}

//==============================================================================
namespace
{
/** Lanes sorted by their stored keys (ties keep lane order), and the ones not hidden. */
template <size_t n>
void sortLanes (const std::array<int, n>& keys, const std::array<bool, n>& hidden, juce::Array<int>& order,
                juce::Array<int>& visible)
{
    std::array<int, n> lanes {};
    for (size_t i = 0; i < n; ++i)
        lanes[i] = (int) i;
    std::stable_sort (lanes.begin(), lanes.end(), [&keys] (int a, int b) { return keys[(size_t) a] < keys[(size_t) b]; });

    order.clearQuick();
    visible.clearQuick();
    for (auto lane : lanes)
    {
        order.add (lane);
        if (! hidden[(size_t) lane])
            visible.add (lane);
    }
}

int intProperty (const juce::ValueTree& tree, const juce::Identifier& name, int fallback)
{
    return tree.isValid() && tree.hasProperty (name) ? StateTree::readInt (tree[name], fallback) : fallback;
}

const juce::Identifier laneOrderId { "order" };
using ostrel::stateIds::hiddenId;
const juce::Identifier chordId { "chord" };
using ostrel::stateIds::melodicId;
} // namespace

void OstrelEngine::rebuildRhythmLaneOrder()
{
    if (! rhythmLaneCacheDirty.exchange (false))
        return;

    const auto rhythm = rhythmTree();
    rhythmLaneOrderCache = rhythmVoiceOrder();
    rhythmLaneVisibleCache.clearQuick();
    for (int voice = 0; voice < ostrel::rhythmVoiceCount; ++voice)
        rhythmVoiceHiddenCache[(size_t) voice] = RhythmTree::voiceHidden (rhythm, voice);
    for (auto voice : rhythmLaneOrderCache)
        if (! rhythmVoiceHiddenCache[(size_t) voice])
            rhythmLaneVisibleCache.add (voice);
}

void OstrelEngine::rebuildMelodicDeviationOrder()
{
    if (! melodicDeviationCacheDirty.exchange (false))
        return;

    // The phrase lane comes first unless the state orders the lanes otherwise.
    static constexpr std::array<int, ostrel::numMelodicPassLanes> defaultKeys { 1, 2, 3, 4, 5, 6, 7, 0, 8, 9, 10 };
    for (int lane = 0; lane < ostrel::numMelodicPassLanes; ++lane)
    {
        const auto tree = Service::StateBindings::laneTreeFor (state, passLaneNames.laneIds[(size_t) lane]);
        melodicDeviationKeys[(size_t) lane] = intProperty (tree, laneOrderId, defaultKeys[(size_t) lane]);
        melodicDeviationHiddenCache[(size_t) lane] = intProperty (tree, hiddenId, 0) != 0;
    }
    sortLanes (melodicDeviationKeys, melodicDeviationHiddenCache, melodicDeviationOrderCache, melodicDeviationVisibleCache);
}

void OstrelEngine::rebuildRhythmDeviationOrder()
{
    if (! rhythmDeviationCacheDirty.exchange (false))
        return;

    const auto rhythm = rhythmTree();
    for (int lane = 0; lane < ostrel::rhythmLaneCount; ++lane)
    {
        rhythmDeviationKeys[(size_t) lane] = intProperty (rhythm, juce::Identifier ("devOrder" + juce::String (lane)), lane);
        rhythmDeviationHiddenCache[(size_t) lane] = intProperty (rhythm, juce::Identifier ("devHidden" + juce::String (lane)), 0) != 0;
    }
    sortLanes (rhythmDeviationKeys, rhythmDeviationHiddenCache, rhythmDeviationOrderCache, rhythmDeviationVisibleCache);
}

void OstrelEngine::rebuildChordDeviationOrder()
{
    if (! chordDeviationCacheDirty.exchange (false))
        return;

    const auto chord = state.getChildWithName (chordId);
    for (int lane = 0; lane < ostrel::chordLaneCount; ++lane)
    {
        const auto tree = chord.getChildWithName (juce::Identifier (juce::String ("deviation:") + ostrel::chordLaneAspects[(size_t) lane]));
        chordDeviationKeys[(size_t) lane] = intProperty (tree, laneOrderId, lane);
        chordDeviationHiddenCache[(size_t) lane] = intProperty (tree, hiddenId, 0) != 0;
    }
    sortLanes (chordDeviationKeys, chordDeviationHiddenCache, chordDeviationOrderCache, chordDeviationVisibleCache);
}

//==============================================================================
juce::StringArray OstrelEngine::currentMidiDeviceNames()
{
    return ostrel::platform::currentMidiDeviceNames();
}

juce::File OstrelEngine::bundleResourcesFolder()
{
    return ostrel::platform::resourcesFolder();
}

const OstrelEngine::ParameterDef* OstrelEngine::findParameterDef (const juce::String& id)
{
    const auto key = id.toStdString();
    if (const auto cached = parameterLookupCache.find (key); cached != parameterLookupCache.end())
        return cached->second;

    const auto* def = ostrel::findParameterDef (parameterDefs, id);
    if (def != nullptr)
        parameterLookupCache.emplace (key, def);
    return def;
}
