#include "Service/Bindings/StateBindings.h"
#include "Service/State/StateLimits.h"
#include "Service/State/DetachedEdit.h"
#include "Service/State/MelodicEditing.h"

#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Utility/SettingsFile.h"
#include "Utility/SettingsKeys.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

// The bindings fill the snapshot's tables: the state's limits are the tables' sizes.
static_assert (Service::maxMelodicSteps == ostrel::patternStepCapacity);
static_assert (Service::maxLaneSteps == ostrel::laneTableSize);

namespace Service
{
namespace
{
namespace ids = StateTree::ids;

using ostrel::CachedFloat;
using ostrel::CachedInt;
using ostrel::CachedText;
using ostrel::loadCached;

constexpr int patternSide = 0;
constexpr int antiPatternSide = 1;
constexpr int lowestLaneValue = 0;
constexpr int highestLaneValue = 100;
constexpr int highestUserScaleKey = 11;
constexpr int phraseLane = 7; // the lane shown alone until the user picks another

// A tempo outside this cannot be meant; 0 would stop every clock that divides by it.
constexpr float lowestBpm = 1.0f;
constexpr float highestBpm = 999.0f;
constexpr float defaultBpm = 110.0f;
constexpr int defaultTimeSig = 4;

// An automation target's channel: -1 (its default) to 16.
constexpr int lowestAutomationChannel = -1;
constexpr int highestMidiChannel = 16;

const juce::Identifier sequencerProperty { "sequencer" };
const juce::Identifier gateProperty { "gate" };
const juce::Identifier hiddenProperty { "hidden" };
const juce::Identifier rootKeyProperty { "rootKey" };
const juce::Identifier nameProperty { "name" };

/** The property names of a melodic step's condition slots, slot 43 first. */
const std::array<juce::Identifier, 6> conditionProperties { "prob", "cnd", "ratA", "ratB", "ratNot", "micro" };
constexpr std::array<int, 6> conditionDefaults { 100, 0, 1, 1, 0, 0 };

constexpr std::array<const char*, 7> passParameterSuffixes {
    ":ITERATIONS", ":REPEATS", ":IMPACT", ":THRESHOLD", ":PULSES", ":ROTATION", ":BASELINE"
};

/** Every name that the pass binds by lane, made into identifiers once per process. */
struct LaneIdentifiers
{
    LaneIdentifiers()
    {
        for (int lane = 0; lane < ostrel::passLaneCount; ++lane)
        {
            const juce::String id (ostrel::passLaneNames[(size_t) lane]);
            stepProperty[(size_t) lane] = juce::Identifier (id);
            deviationType[(size_t) lane] = juce::Identifier (StateTree::deviationPrefix + id);

            const juce::String prefix (ostrel::passLaneIds[(size_t) lane]);

            for (size_t k = 0; k < passParameterSuffixes.size(); ++k)
                passParameterId[(size_t) lane][k] = prefix + passParameterSuffixes[k];
        }

        for (int lane = 0; lane < ostrel::automationLaneCount; ++lane)
            automationType[(size_t) lane] = juce::Identifier (
                StateTree::automationPrefix + juce::String (ostrel::passLaneNames[(size_t) (ostrel::firstAutomationLane + lane)]));

        for (int key = 0; key < ostrel::userScaleKeyCount; ++key)
            userScaleKey[(size_t) key] = juce::Identifier ("userScaleKey" + juce::String (key + 1));

        auto record = std::make_unique<ostrel::AutomationTargetBindings>();
        size_t index = 0;
        record->forEachTargetBinding ([&] (auto&, const char* name)
        {
            const juce::String text (name);
            automationProperty[index] = juce::Identifier (text);

            if (text.startsWith ("parameter_") || text.startsWith ("fxSlot") || text == "number" || text == "channel")
                automationDefault[index] = -1;
            else if (text == "max")
                automationDefault[index] = 127;
            else if (text == "rangeMax")
                automationDefault[index] = 100;
            else if (text == "sequencer")
                automationDefault[index] = unfollowedSequencer;

            ++index;
        });
        jassert (index == automationProperty.size());
    }

    static constexpr size_t automationPropertyCount = 34;

    std::array<juce::Identifier, ostrel::passLaneCount> stepProperty;
    std::array<juce::Identifier, ostrel::passLaneCount> deviationType;
    std::array<juce::Identifier, ostrel::automationLaneCount> automationType;
    std::array<juce::Identifier, ostrel::userScaleKeyCount> userScaleKey;
    /** Each pass lane's parameter ids, in the order of passParameterSuffixes. */
    std::array<std::array<juce::String, passParameterSuffixes.size()>, ostrel::passLaneCount> passParameterId;
    /** In the member order of AutomationTargetBindings::forEachTargetBinding. */
    std::array<juce::Identifier, automationPropertyCount> automationProperty;
    std::array<int, automationPropertyCount> automationDefault {};
};

const LaneIdentifiers& laneIdentifiers()
{
    static const LaneIdentifiers identifiers;
    return identifiers;
}

/** The PARAM values in binding order. */
struct ParamEntry
{
    const char* id;
    CachedInt StateBindings::*intMember;
    CachedFloat StateBindings::*floatMember;
};

const std::array<ParamEntry, 19> paramEntries { {
    { "RHYTHM:HUMANIZEAMOUNT", &StateBindings::rhythmHumanizeAmount_, nullptr },
    { "SWING", nullptr, &StateBindings::swing_ },
    { "SWING:GRID", &StateBindings::swingGrid_, nullptr },
    { "PATTERN", &StateBindings::patternSlot_, nullptr },
    { "SPEED", nullptr, &StateBindings::speed_ },
    { "SCALE:MODE", &StateBindings::scaleMode_, nullptr },
    { "SCALE:KEY", &StateBindings::scaleKey_, nullptr },
    { "SCALE:SOURCE", &StateBindings::scaleSource_, nullptr },
    { "PATTERN:ZOOM", &StateBindings::patternZoom_, nullptr },
    { "RHYTHM:SPEED", &StateBindings::rhythmSpeed_, nullptr },
    { "RHYTHM:SWING", nullptr, &StateBindings::rhythmSwing_ },
    { "RHYTHM:SWING:GRID", &StateBindings::rhythmSwingGrid_, nullptr },
    { "CHORD:SPEED", &StateBindings::chordSpeed_, nullptr },
    { "CHORD:CHANNEL", &StateBindings::chordChannel_, nullptr },
    { "DEVICE:SPLIT", &StateBindings::deviceSplit_, nullptr },
    { "NOTE:LENGTH", &StateBindings::noteLength_, nullptr },
    { "NOTE:VELOCITY", &StateBindings::noteVelocity_, nullptr },
    { "NOTE:ROOTKEY", &StateBindings::noteRootKey_, nullptr },
    { "NOTE:TRANSPOSE", &StateBindings::noteTranspose_, nullptr },
} };

// Positions in paramEntries, where the pass interleaves other steps.
constexpr int firstSwingParam = 0, patternParam = 3, firstScaleParam = 4, firstNoteParam = 8,
              endOfParams = (int) std::tuple_size_v<decltype (paramEntries)>;

enum ParamIndex : int
{
    humanizeIndex = 0, swingIndex, swingGridIndex, patternIndex, speedIndex, scaleModeIndex, scaleKeyIndex,
    scaleSourceIndex, zoomIndex, rhythmSpeedIndex, rhythmSwingIndex, rhythmSwingGridIndex, chordSpeedIndex,
    chordChannelIndex, deviceSplitIndex, noteLengthIndex, noteVelocityIndex, noteRootKeyIndex, noteTransposeIndex
};

/** Refers a cached value to a property. A value whose tree, property and undo manager are
    already the ones asked for is left attached as it is (its listener keeps it current); only a
    changed default is taken over. So a rebind never registers a listener twice and costs a
    comparison for every value whose place did not move. */
template <typename Type>
void bindCached (juce::CachedValue<Type>& cached, const juce::ValueTree& tree, const juce::Identifier& property,
                 juce::UndoManager* undo, const Type& defaultValue)
{
    if (cached.getValueTree() == tree && cached.getPropertyID() == property && cached.getUndoManager() == undo)
    {
        if (! (cached.getDefault() == defaultValue))
        {
            cached.setDefault (defaultValue);
            cached.forceUpdateOfCachedValue();
        }

        return;
    }

    auto target = tree;
    cached.referTo (target, property, undo, defaultValue);
}

void bindInt (CachedInt& cached, const juce::ValueTree& tree, const juce::Identifier& property,
              juce::UndoManager* undo, int defaultValue)
{
    bindCached (cached, tree, property, undo, AtomicWrapper<int> (defaultValue));
}

void bindFloat (CachedFloat& cached, const juce::ValueTree& tree, const juce::Identifier& property,
                juce::UndoManager* undo, float defaultValue)
{
    bindCached (cached, tree, property, undo, AtomicWrapper<float> (defaultValue));
}

void bindText (CachedText& cached, const juce::ValueTree& tree, const juce::Identifier& property,
               juce::UndoManager* undo, const juce::String& defaultValue)
{
    bindCached (cached, tree, property, undo, defaultValue);
}

void call (const std::function<void()>& hook)
{
    if (hook)
        hook();
}

/** The child of that type, or, as lane ids compare without regard to case, the first child whose
    type equals it ignoring case. */
juce::ValueTree childOfType (const juce::ValueTree& parent, const juce::Identifier& type)
{
    if (! parent.isValid())
        return {};

    if (auto exact = parent.getChildWithName (type); exact.isValid())
        return exact;

    const auto text = type.toString();
    for (const auto& child : parent)
        if (child.getType().toString().equalsIgnoreCase (text))
            return child;

    return {};
}

juce::ValueTree childOfTypeText (const juce::ValueTree& parent, const juce::String& type)
{
    if (! parent.isValid())
        return {};

    for (const auto& child : parent)
        if (child.getType().toString() == type)
            return child;

    for (const auto& child : parent)
        if (child.getType().toString().equalsIgnoreCase (type))
            return child;

    return {};
}

bool isAutomationLaneId (const juce::String& laneId)
{
    return laneId.startsWithIgnoreCase ("automat");
}

/** The two parts that hold the lanes. The root holds hundreds of parameter nodes before them, so
    a walk over every lane finds them once rather than once a lane. */
struct LaneParts
{
    explicit LaneParts (const juce::ValueTree& state)
        : melodic (state.getChildWithName (ids::melodic)), automations (state.getChildWithName (ids::automations))
    {
    }

    LaneParts (juce::ValueTree melodicPart, juce::ValueTree automationsPart)
        : melodic (std::move (melodicPart)), automations (std::move (automationsPart))
    {
    }

    juce::ValueTree melodic, automations;
};

juce::ValueTree laneTreeAt (const LaneParts& parts, int lane)
{
    return childOfType (lane >= ostrel::firstAutomationLane ? parts.automations : parts.melodic,
                        laneIdentifiers().deviationType[(size_t) lane]);
}

juce::ValueTree automationTreeAt (const juce::ValueTree& automations, int automationLane)
{
    return childOfType (automations, laneIdentifiers().automationType[(size_t) automationLane]);
}

juce::ValueTree melodicSide (const juce::ValueTree& state, int side)
{
    return state.getChildWithName (ids::melodic).getChildWithName (side == antiPatternSide ? ids::antiPattern
                                                                                           : ids::pattern);
}

/** New lane steps `from` to `end` - 1: step k always gets draw k of the seed, however the lane
    grew to it. */
std::vector<juce::ValueTree> drawnLaneSteps (std::int64_t seed, int from, int end)
{
    std::vector<juce::ValueTree> steps;
    if (from >= end)
        return steps;

    RhythmTree::LaneValues values;
    RhythmTree::drawLaneValues (seed, values);
    steps.reserve ((size_t) (end - from));
    for (int k = from; k < end; ++k)
        steps.push_back (juce::ValueTree (ids::step, { { ids::value, values[(size_t) k] } }));
    return steps;
}

int clampedTo (int value, int low, int high) noexcept
{
    return std::clamp (value, low, high);
}

/** What a cached value's own listener would do with a notice: take the property again when the
    notice is for its tree. */
template <typename Type>
void updateBoundValue (void* value, const juce::ValueTree& changed)
{
    auto& cached = *static_cast<juce::CachedValue<Type>*> (value);

    if (cached.getValueTree() == changed)
        cached.forceUpdateOfCachedValue();
}

int settingOr (const ostrel::SettingsFile* settings, const ostrel::settings::IntKey& key, int fallback)
{
    return settings != nullptr ? settings->get (key) : fallback;
}
} // namespace

//==============================================================================
StateBindings::TreeValueListener::~TreeValueListener()
{
    tree_.removeListener (this);
}

void StateBindings::TreeValueListener::startPass (const juce::ValueTree& tree)
{
    entries_.clear();

    if (tree_ == tree && tree_.isValid())
        return;

    tree_.removeListener (this);
    tree_ = tree;
    tree_.addListener (this);
}

template <typename Type>
void StateBindings::TreeValueListener::follow (juce::CachedValue<Type>& cached)
{
    // The cached value listens through a private base, which only a C-style cast can name from
    // outside. Removing a listener that is not there (a value left bound by an earlier pass) is
    // harmless.
    cached.getValueTree().removeListener ((juce::ValueTree::Listener*) &cached);

    Entry entry;
    entry.property = cached.getPropertyID();
    entry.key = entry.property.getCharPointer().getAddress();
    entry.value = &cached;
    entry.update = &updateBoundValue<Type>;

    const auto place = std::upper_bound (entries_.begin(), entries_.end(), entry.key,
                                         [] (const void* key, const Entry& e) { return key < e.key; });
    entries_.insert (place, std::move (entry));
}

void StateBindings::TreeValueListener::valueTreePropertyChanged (juce::ValueTree& changed,
                                                                 const juce::Identifier& property)
{
    // Notices of every node below come here too; only the tree's own properties are bound.
    if (changed != tree_)
    {
        if (property == ids::id && childNotice && changed.getParent() == tree_)
            childNotice ({}, false);
        return;
    }

    const void* key = property.getCharPointer().getAddress();
    auto entry = std::lower_bound (entries_.begin(), entries_.end(), key,
                                   [] (const Entry& e, const void* k) { return e.key < k; });

    for (; entry != entries_.end() && entry->key == key; ++entry)
        entry->update (entry->value, changed);
}

void StateBindings::TreeValueListener::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent == tree_ && childNotice)
        childNotice (child, true);
}

void StateBindings::TreeValueListener::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (parent == tree_ && childNotice)
        childNotice (child, false);
}

void StateBindings::TreeValueListener::valueTreeRedirected (juce::ValueTree&)
{
    if (childNotice)
        childNotice ({}, false);
}

//==============================================================================
StateBindings::StateBindings()
{
    rootValues_.childNotice = [this] (const juce::ValueTree& child, bool joined) { paramNodeNotice (child, joined); };
}

StateBindings::~StateBindings() = default;

//==============================================================================
void StateBindings::connectValues (const BindContext& context)
{
    if (context.undoManager == nullptr)
        return;

    if (context.root != state_)
        clearParamNodeCache();

    state_ = context.root;
    undoManager_ = context.undoManager;
    parameterDefs_ = &context.parameterDefs;

    call (context.markLaneOrdersStale);

    auto* settings = context.globalSettings ? context.globalSettings() : nullptr;
    bindRootValues (context, settings);

    if (context.keepStandaloneSyncType)
        context.keepStandaloneSyncType();
    else
        keepStandaloneSyncType (state_, context.standalone);

    bindText (currentRig_, state_, ids::currentRig, undoManager_,
              settings != nullptr ? settings->get (ostrel::settings::activeRig) : juce::String());
    rootValues_.follow (currentRig_);

    call (context.connectWindowSize);

    bindPassLaneParams();
    call (context.connectRhythmLaneParams);
    call (context.connectChordLaneParams);

    bindParamValues (firstSwingParam, patternParam);

    if (context.connectMacroValues)
        for (int slot = 0; slot < ostrel::macroCount; ++slot)
            context.connectMacroValues (slot);

    bindParamValues (patternParam, firstScaleParam);
    call (context.refreshVariantSlots);

    bindParamValues (firstScaleParam, firstNoteParam);
    bindUserScaleKeys();
    bindParamValues (firstNoteParam, endOfParams);

    bindMelodicSides();
    bindMelodicSteps();

    call (context.connectChord);

    bindPassLaneTrees (context);

    call (context.connectRhythm);
    call (context.rebuildMacroTargetMasks);
}

void StateBindings::connectMelodic (const BindContext& context)
{
    // Only a state whose root values, parameters and other parts are bound already can skip them.
    if (context.undoManager == nullptr || context.root != state_ || context.undoManager != undoManager_)
    {
        connectValues (context);
        return;
    }

    call (context.markLaneOrdersStale);
    bindMelodicSides();
    bindMelodicSteps();
    bindPassLaneTrees (context);
}

void StateBindings::bindPassLaneTrees (const BindContext& context)
{
    const LaneParts parts (state_);
    for (int lane = 0; lane < ostrel::passLaneCount; ++lane)
        if (auto tree = laneTreeAt (parts, lane); tree.isValid())
            bindLaneTree (lane, tree);

    // Counted once the lanes are followed: each mirror then knows its lane's step count, where
    // counting first walked every step of every new lane a second time.
    checkPassLanes();

    call (context.rebuildMelodicDeviationOrder);
    republishHiddenFlags();

    const auto automations = state_.getChildWithName (ids::automations);
    for (int lane = 0; lane < ostrel::automationLaneCount; ++lane)
        if (auto tree = automationTreeAt (automations, lane); tree.isValid())
            bindAutomationTree (automationTargets_[(size_t) lane], tree);
}

void StateBindings::bindRootValues (const BindContext& context, ostrel::SettingsFile* settings)
{
    namespace keys = ostrel::settings;
    const auto& device = context.device;
    auto* undo = undoManager_;
    const auto& root = state_;

    rootValues_.startPass (root);

    auto intValue = [&] (CachedInt& cached, const juce::Identifier& property, int defaultValue)
    {
        bindInt (cached, root, property, undo, defaultValue);
        rootValues_.follow (cached);
    };

    auto textValue = [&] (CachedText& cached, const juce::Identifier& property)
    {
        bindText (cached, root, property, undo, {});
        rootValues_.follow (cached);
    };

    intValue (channelInputNotes_, ids::channelInputNotes, device.channelInputNotes);
    intValue (channelA_, ids::channelA, device.channelA);
    intValue (distributeA_, ids::distributeA, device.distributeA);
    intValue (seedA_, ids::seedA, device.seedA);
    intValue (channelB_, ids::channelB, device.channelB);
    intValue (distributeB_, ids::distributeB, device.distributeB);
    intValue (seedB_, ids::seedB, device.seedB);
    intValue (trigSeed_, ids::trigSeed, device.trigSeed);
    intValue (inputMode_, ids::inputMode, device.inputMode);
    intValue (outputMode_, ids::outputMode, device.outputMode);
    intValue (baseAccent_, ids::baseAccent, device.baseAccent);
    intValue (virtualMidi_, ids::virtualMidi, device.virtualMidi);

    textValue (midiClock_, ids::midiClock);
    textValue (midiControlInput_, ids::midiControlInput);
    textValue (midiControlOutput_, ids::midiControlOutput);

    bindFloat (bpm_, root, ids::bpm, undo, defaultBpm);
    rootValues_.follow (bpm_);
    intValue (timeSigNumerator_, ids::timeSigNumerator, defaultTimeSig);
    intValue (timeSigDenominator_, ids::timeSigDenominator, defaultTimeSig);

    // The view flags the user's settings decide. A root that has none yet takes the settings'
    // values as its own, written without undo: the saved state then shows what the editor shows,
    // and opening it on a machine with other settings keeps its view. A root that has them keeps
    // them, so a restore writes nothing here.
    auto settingsValue = [&] (CachedInt& cached, const juce::Identifier& property, const ostrel::settings::IntKey& key,
                              int fallback)
    {
        const auto value = settingOr (settings, key, fallback);
        if (settings != nullptr && ! root.hasProperty (property))
            juce::ValueTree (root).setProperty (property, value, nullptr);
        intValue (cached, property, value);
    };

    settingsValue (showEditor_, ids::showEditor, keys::showEditor, 0);
    settingsValue (showAutomation_, ids::showAutomation, keys::showAutomation, 0);
    settingsValue (showRhythm_, ids::showRhythm, keys::showRhythm, 0);
    settingsValue (showChord_, ids::showChord, keys::showChord, 0);
    settingsValue (showGutter_, ids::showGutter, keys::showGutter, 1);
    settingsValue (showAspects_, ids::showAspects, keys::showAspects, 1);
    settingsValue (showDeviation_, ids::showDeviation, keys::showDeviation, 0);
    settingsValue (showKeyboard_, ids::showKeyboard, keys::showKeyboard, 0);
    settingsValue (showMacros_, ids::showMacros, keys::showMacros, 1);
    intValue (showPrivate_, ids::showPrivate, settingOr (settings, keys::showDebug, 0));
    intValue (showPlugins_, ids::showPlugins, 0);
    intValue (showLibrary_, ids::showLibrary, 0);
    intValue (showHardware_, ids::showHardware, 0);
    intValue (showAlgorithmicGenerator_, ids::showAlgorithmicGenerator, 0);
    intValue (showClips_, ids::showClips, 0);
    intValue (showOrigin_, ids::showOrigin, 0);
    intValue (showHistory_, ids::showHistory, 0);
    intValue (showManual_, ids::showManual, 0);
    intValue (showFlowStrip_, ids::showFlowStrip, 1);

    intValue (monoLane_, ids::monoLane, phraseLane);
    intValue (focusLane_, ids::focusLane, -1);
    intValue (shownAutomationLane_, ids::shownAutomationLane, ostrel::firstAutomationLane);
    intValue (currentRhythmVoice_, ids::currentRhythmVoice, 0);
    intValue (currentRhythmDeviation_, ids::currentRhythmDeviation, 0);
    intValue (currentChordDeviation_, ids::currentChordDeviation, 0);

    intValue (syncType_, ids::syncType, 0);
}

//==============================================================================
// Parameters

const StateBindings::ParameterRecord* StateBindings::findRecord (const juce::String& parameterId)
{
    if (parameterRecords_.empty() && parameterDefs_ != nullptr)
    {
        parameterRecords_.reserve (parameterDefs_->size());

        for (const auto& def : *parameterDefs_)
        {
            ParameterRecord record;
            record.defaultValue = def.defaultValue;

            if (std::isfinite (def.minValue) && std::isfinite (def.maxValue) && def.minValue <= def.maxValue)
                record.range = { def.minValue, def.maxValue, true };

            parameterRecords_.emplace (def.parameterID.getParamID(), record); // the first of an id wins
        }
    }

    const auto found = parameterRecords_.find (parameterId);
    return found != parameterRecords_.end() ? &found->second : nullptr;
}

float StateBindings::defaultOf (const ParameterRecord* record) noexcept
{
    return record != nullptr && std::isfinite (record->defaultValue) ? record->defaultValue : 0.0f;
}

float StateBindings::parameterDefault_ (const juce::String& parameterId)
{
    return defaultOf (findRecord (parameterId));
}

StateBindings::ValueRange StateBindings::rangeOf (const juce::String& parameterId)
{
    const auto* record = findRecord (parameterId);
    return record != nullptr ? record->range : ValueRange {};
}

juce::ValueTree StateBindings::paramNodeFor_ (const juce::String& parameterId)
{
    if (! state_.isValid())
        return {};

    // Until the root's notices reach the index (the moment of a pass between taking a new root
    // and following it), nothing would keep it current.
    if (! rootValues_.follows (state_))
        return state_.getChildWithProperty (ids::id, parameterId);

    if (! paramNodeCacheValid_)
        rebuildParamNodeCache();

    auto cached = paramNodeCache_.find (parameterId);

    // A node that left without a notice reaching the index (none is known) must not keep values
    // away from the state: the index is built again.
    if (cached != paramNodeCache_.end() && cached->second.getParent() != state_)
    {
        rebuildParamNodeCache();
        cached = paramNodeCache_.find (parameterId);
    }

    return cached != paramNodeCache_.end() ? cached->second : juce::ValueTree();
}

void StateBindings::rebuildParamNodeCache()
{
    paramNodeCache_.clear();
    paramNodeCache_.reserve ((size_t) state_.getNumChildren());

    for (const auto& child : state_)
        if (const auto* id = child.getPropertyPointer (ids::id))
            paramNodeCache_[id->toString()] = child; // a later node of the same id replaces an earlier one

    paramNodeCacheValid_ = true;
}

void StateBindings::paramNodeNotice (const juce::ValueTree& child, bool joined)
{
    if (! paramNodeCacheValid_)
        return;

    const auto* id = child.getPropertyPointer (ids::id);

    // A child that leaves, or whose id changes, may have hidden another of its id; the index is
    // built again when it is next asked. One that joins is the latest of its id.
    if (! joined)
    {
        if (! child.isValid() || id == nullptr || paramNodeCache_.count (id->toString()) > 0)
            paramNodeCacheValid_ = false;
        return;
    }

    if (id != nullptr)
        paramNodeCache_[id->toString()] = child;
}

void StateBindings::clearParamNodeCache() noexcept
{
    paramNodeCache_.clear();
    paramNodeCacheValid_ = false;
}

void StateBindings::connectParamInt_ (CachedInt& value, const juce::String& parameterId, const juce::Identifier& property)
{
    bindInt (value, paramNodeFor_ (parameterId), property, undoManager_, (int) parameterDefault_ (parameterId));
}

void StateBindings::connectParamFloat_ (CachedFloat& value, const juce::String& parameterId, const juce::Identifier& property)
{
    bindFloat (value, paramNodeFor_ (parameterId), property, undoManager_, parameterDefault_ (parameterId));
}

void StateBindings::connectParamString_ (CachedText& value, const juce::String& parameterId,
                                         const juce::Identifier& property, const juce::String& defaultText)
{
    bindText (value, paramNodeFor_ (parameterId), property, undoManager_, defaultText);
}

void StateBindings::bindParamValue (int index)
{
    const auto& entry = paramEntries[(size_t) index];
    const juce::String id (entry.id);

    if (entry.intMember != nullptr)
        connectParamInt_ (this->*entry.intMember, id, ids::value);
    else
        connectParamFloat_ (this->*entry.floatMember, id, ids::value);

    paramRanges_[(size_t) index] = rangeOf (id);
}

void StateBindings::bindParamValues (int first, int end)
{
    for (int index = first; index < end; ++index)
        bindParamValue (index);
}

void StateBindings::bindPassLaneParams()
{
    static_assert (passParameterSuffixes.size() == (size_t) passParameterCount);
    const auto& names = laneIdentifiers();

    // The parameter list never changes once its records are read, so each pass-lane parameter's
    // record is looked up once per instance rather than twice per parameter on every load.
    if (! passLaneRecordsFound_)
    {
        for (int lane = 0; lane < ostrel::passLaneCount; ++lane)
            for (int k = 0; k < passParameterCount; ++k)
                passLaneRecords_[(size_t) lane][(size_t) k] = findRecord (names.passParameterId[(size_t) lane][(size_t) k]);

        passLaneRecordsFound_ = ! parameterRecords_.empty();
    }

    for (int lane = 0; lane < ostrel::passLaneCount; ++lane)
    {
        auto& record = passLaneParams_[(size_t) lane];
        const std::array<CachedInt*, passParameterCount> values { &record.iterations, &record.repeats, &record.impact,
                                                                  &record.threshold, &record.pulses, &record.rotation,
                                                                  &record.baseline };

        for (int k = 0; k < passParameterCount; ++k)
        {
            const auto* found = passLaneRecords_[(size_t) lane][(size_t) k];
            bindInt (*values[(size_t) k], paramNodeFor_ (names.passParameterId[(size_t) lane][(size_t) k]), ids::value,
                     undoManager_, (int) defaultOf (found));
            passLaneRanges_[(size_t) lane][(size_t) k] = found != nullptr ? found->range : ValueRange {};
        }
    }
}

void StateBindings::bindUserScaleKeys()
{
    const auto node = state_.getChildWithProperty (ids::id, "SCALE:MODE");

    for (int key = 0; key < ostrel::userScaleKeyCount; ++key)
        bindInt (userScaleKeys_[(size_t) key], node, laneIdentifiers().userScaleKey[(size_t) key], undoManager_, key);
}

//==============================================================================
// The melodic part

void StateBindings::bindMelodicSides()
{
    struct Side
    {
        int index;
        std::atomic<std::int32_t>& liveCount;
        CachedInt& rootKey;
        CachedText& name;
    };

    const Side sides[] { { patternSide, liveMelodicStepCount_, patternRootKey_, patternName_ },
                         { antiPatternSide, liveAntiPatternStepCount_, antiPatternRootKey_, antiPatternName_ } };

    for (const auto& side : sides)
    {
        auto tree = melodicSide (state_, side.index);

        // Upkeep, not an edit: the steps beyond the 128th can never play.
        while (tree.getNumChildren() > maxMelodicSteps)
            tree.removeChild (tree.getNumChildren() - 1, nullptr);

        side.liveCount.store (tree.getNumChildren());
        bindInt (side.rootKey, tree, rootKeyProperty, undoManager_, 0);
        bindText (side.name, tree, nameProperty, undoManager_, {});
    }
}

void StateBindings::bindMelodicStep (MelodicStepBlock& block, const juce::ValueTree& stepTree)
{
    const auto& names = laneIdentifiers();

    for (int lane = 0; lane < ostrel::passLaneCount; ++lane)
        bindInt (block[(size_t) lane], stepTree, names.stepProperty[(size_t) lane], undoManager_, 0);

    for (size_t c = 0; c < conditionProperties.size(); ++c)
        bindInt (block[(size_t) ostrel::passLaneCount + c], stepTree, conditionProperties[c], undoManager_,
                 conditionDefaults[c]);
}

void StateBindings::bindMelodicSteps()
{
    const std::array<juce::ValueTree, 2> sides { melodicSide (state_, patternSide), melodicSide (state_, antiPatternSide) };

    for (int step = 0; step < maxMelodicSteps; ++step)
        for (size_t side = 0; side < sides.size(); ++side)
            if (step < sides[side].getNumChildren())
                if (auto stepTree = sides[side].getChild (step); stepTree.isValid())
                    bindMelodicStep (melodicStepBindings_[side][(size_t) step], stepTree);
}

void StateBindings::connectMelodicStepLane_ (CachedInt& slot, int step, const juce::Identifier& property,
                                             const juce::String& side)
{
    const auto tree = melodicSide (state_, side == "antiPattern" ? antiPatternSide : patternSide);

    if (step >= 0 && step < tree.getNumChildren())
        if (auto stepTree = tree.getChild (step); stepTree.isValid())
            bindInt (slot, stepTree, property, undoManager_, 0);
}

void StateBindings::connectMelodicStepCondition_ (MelodicStepBlock& block, int step, const juce::String& side)
{
    const auto tree = melodicSide (state_, side == "antiPattern" ? antiPatternSide : patternSide);

    if (step >= 0 && step < tree.getNumChildren())
        if (auto stepTree = tree.getChild (step); stepTree.isValid())
            for (size_t c = 0; c < conditionProperties.size(); ++c)
                bindInt (block[(size_t) ostrel::passLaneCount + c], stepTree, conditionProperties[c], undoManager_,
                         conditionDefaults[c]);
}

//==============================================================================
// Lanes

juce::ValueTree StateBindings::passLaneTree (const juce::ValueTree& melodic, const juce::ValueTree& automations, int lane)
{
    if (lane < 0 || lane >= ostrel::passLaneCount)
        return {};

    return laneTreeAt (LaneParts { melodic, automations }, lane);
}

juce::ValueTree StateBindings::laneTreeFor (const juce::ValueTree& state, const juce::String& laneId)
{
    const auto parent = state.getChildWithName (isAutomationLaneId (laneId) ? ids::automations : ids::melodic);
    return childOfTypeText (parent, StateTree::deviationPrefix + laneId);
}

void StateBindings::fitLaneSteps (juce::ValueTree lane, int count, std::int64_t seed, juce::UndoManager* undo,
                                  int knownSteps)
{
    if (! lane.isValid())
        return;

    count = std::clamp (count, 0, maxLaneSteps);

    int steps = knownSteps;
    if (steps < 0 || steps > lane.getNumChildren())
    {
        steps = 0;
        for (const auto& child : lane)
            steps += child.hasType (ids::step) ? 1 : 0;
    }

    if (steps == count)
        return;

    // The nodes that stay are the same nodes, so that values bound to them stay attached.
    if (steps == lane.getNumChildren())
    {
        // Only steps: the change is at the end, and only the steps that come or go are visited.
        ostrel::replaceTailDetached (lane, std::min (steps, count), drawnLaneSteps (seed, steps, count), undo);
        return;
    }

    std::vector<juce::ValueTree> after;
    after.reserve ((size_t) std::max (lane.getNumChildren(), count));
    for (const auto& child : lane)
        after.push_back (child);

    if (steps < count)
    {
        auto added = drawnLaneSteps (seed, steps, count);
        after.insert (after.end(), added.begin(), added.end());
    }
    else
    {
        // Surplus steps go from the end; other children stay where they are.
        auto surplus = steps - count;
        for (auto i = after.size(); i-- > 0 && surplus > 0;)
            if (after[i].hasType (ids::step))
            {
                after.erase (after.begin() + (std::ptrdiff_t) i);
                --surplus;
            }
    }

    ostrel::replaceChildrenDetached (lane, std::move (after), undo);
}

void StateBindings::checkPassLanes()
{
    // Every edit that changes what a lane's step count depends on fits the lane inside its own
    // transaction, and a state from outside is fitted by its upgrade: a fit here would have no
    // undo, so the pass only counts the lanes it finds out of size and binds them as they are.
    passLanesOutOfSize_ = MelodicEditing::passLanesOutOfSize (state_, [this] (int lane, const juce::ValueTree& tree)
                                                              { return knownLaneSteps (lane, tree); });
}

int StateBindings::knownLaneSteps (int lane, const juce::ValueTree& tree) const
{
    if (lane < 0 || lane >= ostrel::passLaneCount)
        return -1;

    // The lane's mirror knows its step count without a walk over thousands of steps.
    const auto& mirror = laneBindings_[(size_t) lane].values;
    return mirror.lane() == tree ? mirror.stepCount() : -1;
}

void StateBindings::bindLaneTree (int index, const juce::ValueTree& lane)
{
    // A lane followed already is current: its listener saw every change of its steps and of
    // its seed and iteration.
    auto& record = laneBindings_[(size_t) index];
    if (keptPassLanes_ != nullptr && (*keptPassLanes_)[(size_t) index].lane == lane)
        record.values.followKept ((*keptPassLanes_)[(size_t) index], undoManager_);
    else
        record.values.follow (lane, undoManager_);
}

void StateBindings::keepPassLanes (KeptPassLanes& kept) const
{
    for (size_t lane = 0; lane < kept.size(); ++lane)
        laneBindings_[lane].values.keep (kept[lane]);
}

void StateBindings::connectLane_ (int index, const juce::String& laneId)
{
    if (const auto lane = laneTreeFor (state_, laneId); lane.isValid())
        bindLaneTree (index, lane);
}

void StateBindings::republishHiddenFlags()
{
    const LaneParts parts (state_);
    for (int lane = 0; lane < ostrel::sequencerLaneCount; ++lane)
    {
        const auto tree = laneTreeAt (parts, lane);
        const bool hidden = tree.isValid() && StateTree::intProperty (tree, hiddenProperty, 0) != 0;
        melodicLaneHidden_[(size_t) lane].store (hidden ? 1 : 0);
    }
}

//==============================================================================
// Automation targets

void StateBindings::bindAutomationTree (ostrel::AutomationTargetBindings& record, const juce::ValueTree& lane)
{
    const auto& names = laneIdentifiers();
    size_t index = 0;
    auto& laneValues = automationLaneValues_[(size_t) (&record - automationTargets_.data())];
    laneValues.startPass (lane);

    record.forEachTargetBinding ([&] (auto& cached, const char*)
    {
        const auto& property = names.automationProperty[index];

        if constexpr (std::is_same_v<std::decay_t<decltype (cached)>, CachedText>)
            bindText (cached, lane, property, undoManager_, {});
        else
            bindInt (cached, lane, property, undoManager_, names.automationDefault[index]);

        laneValues.follow (cached);
        ++index;
    });

    for (int i = 0; i < ostrel::automationStepCount; ++i)
    {
        const auto step = lane.getChild (i); // invalid beyond the lane's steps: those read their defaults
        bindFloat (record.stepValues[(size_t) i], step, ids::value, undoManager_, ostrel::noAutomationValue);
        bindInt (record.stepGates[(size_t) i], step, gateProperty, undoManager_, 0);
    }
}

void StateBindings::connectAutomationTarget_ (ostrel::AutomationTargetBindings& record, const juce::String& laneId)
{
    const auto lane = childOfTypeText (state_.getChildWithName (ids::automations), StateTree::automationPrefix + laneId);

    if (lane.isValid())
        bindAutomationTree (record, lane);
}

void StateBindings::keepStandaloneSyncType (juce::ValueTree root, bool standalone)
{
    // The app runs from its own clock (0), from the link clock, which runs from its own clock
    // here (1), or from MIDI clock received on a port (2): a user's choice among these stays. Any
    // other value would leave the app sequencing nothing, so it goes back to the app's own clock.
    if (! standalone || ! root.isValid())
        return;

    const auto syncType = StateTree::intProperty (root, ids::syncType, 0);
    if (syncType < 0 || syncType > 2)
        root.setProperty (ids::syncType, 0, nullptr);
}

//==============================================================================
// Readers

namespace
{
int clampToRange (int value, float minimum, float maximum, bool known) noexcept
{
    if (! known)
        return value;

    return std::clamp (value, (int) std::ceil (minimum), (int) std::floor (maximum));
}

float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}
} // namespace

void StateBindings::readSettings (ostrel::SnapshotLiveSettings& settings) const
{
    namespace keys = ostrel::settings;

    auto paramInt = [this] (int index, const CachedInt& cached)
    {
        const auto& range = paramRanges_[(size_t) index];
        return clampToRange (loadCached (cached), range.minimum, range.maximum, range.known);
    };

    auto paramFloat = [this] (int index, const CachedFloat& cached)
    {
        const auto& range = paramRanges_[(size_t) index];
        const auto value = finiteOr (loadCached (cached), cached.getDefault().load());
        return range.known ? std::clamp (value, range.minimum, range.maximum) : value;
    };

    auto keyed = [] (const CachedInt& cached, const keys::IntKey& key)
    {
        return std::clamp (loadCached (cached), key.minimum, key.maximum);
    };

    settings.melodicStepCount[(size_t) patternSide] = clampedTo (liveMelodicStepCount_.load(), 0, maxMelodicSteps);
    settings.melodicStepCount[(size_t) antiPatternSide] = clampedTo (liveAntiPatternStepCount_.load(), 0, maxMelodicSteps);
    settings.melodicRootKey[(size_t) patternSide] = loadCached (patternRootKey_);
    settings.melodicRootKey[(size_t) antiPatternSide] = loadCached (antiPatternRootKey_);
    settings.stepsZoom = paramInt (zoomIndex, patternZoom_);

    for (int lane = 0; lane < ostrel::sequencerLaneCount; ++lane)
        settings.laneHidden[(size_t) lane] = melodicLaneHidden_[(size_t) lane].load() != 0;

    settings.deviceSplit = paramInt (deviceSplitIndex, deviceSplit_);
    settings.scaleMode = paramInt (scaleModeIndex, scaleMode_);
    settings.scaleKey = paramInt (scaleKeyIndex, scaleKey_);
    settings.scaleSource = paramInt (scaleSourceIndex, scaleSource_);

    for (int key = 0; key < ostrel::userScaleKeyCount; ++key)
        settings.userScaleKeys[(size_t) key] = clampedTo (loadCached (userScaleKeys_[(size_t) key]), 0, highestUserScaleKey);

    settings.noteLength = paramInt (noteLengthIndex, noteLength_);
    settings.noteVelocity = paramInt (noteVelocityIndex, noteVelocity_);
    settings.noteRootKey = paramInt (noteRootKeyIndex, noteRootKey_);
    settings.noteTranspose = paramInt (noteTransposeIndex, noteTranspose_);

    settings.rhythmSpeed = paramInt (rhythmSpeedIndex, rhythmSpeed_);
    settings.rhythmSwing = paramFloat (rhythmSwingIndex, rhythmSwing_);
    settings.rhythmSwingGrid = paramInt (rhythmSwingGridIndex, rhythmSwingGrid_);
    settings.chordSpeed = paramInt (chordSpeedIndex, chordSpeed_);
    settings.chordChannel = paramInt (chordChannelIndex, chordChannel_);

    settings.speed = paramFloat (speedIndex, speed_);
    settings.channelA = keyed (channelA_, keys::deviceAChannel);
    settings.distributeA = keyed (distributeA_, keys::deviceADistribute);
    settings.channelB = keyed (channelB_, keys::deviceBChannel);
    settings.distributeB = keyed (distributeB_, keys::deviceBDistribute);
    settings.baseAccent = keyed (baseAccent_, keys::accentVelocity);
    settings.inputMode = keyed (inputMode_, keys::inputMode);
    settings.outputMode = keyed (outputMode_, keys::outputMode);
    settings.syncType = loadCached (syncType_);
    settings.timeSigNumerator = keyed (timeSigNumerator_, keys::timeSigNumerator);
    settings.timeSigDenominator = keyed (timeSigDenominator_, keys::timeSigDenominator);
    settings.bpm = std::clamp (finiteOr (loadCached (bpm_), defaultBpm), lowestBpm, highestBpm);
    settings.virtualMidi = loadCached (virtualMidi_);
    settings.swing = paramFloat (swingIndex, swing_);
    settings.swingGrid = paramInt (swingGridIndex, swingGrid_);
    settings.humanizeAmount = paramInt (humanizeIndex, rhythmHumanizeAmount_);
    settings.trigSeed = loadCached (trigSeed_);
}

void StateBindings::readMelodicStep (int side, int step, ostrel::MelodicStepRow& row) const
{
    if (side < 0 || side > antiPatternSide || step < 0 || step >= maxMelodicSteps)
    {
        row.fill (0);
        return;
    }

    const auto& block = melodicStepBindings_[(size_t) side][(size_t) step];

    for (size_t column = 0; column < row.size(); ++column)
        row[column] = loadCached (block[column]);
}

void StateBindings::readLaneParams (int lane, ostrel::LaneParams& params) const
{
    if (lane < 0 || lane >= ostrel::passLaneCount)
    {
        params = {};
        return;
    }

    ostrel::readLaneParams (passLaneParams_[(size_t) lane], params);

    const auto& ranges = passLaneRanges_[(size_t) lane];
    const std::array<std::int32_t*, passParameterCount> fields { &params.pass.iterations, &params.pass.repeats,
                                                                 &params.pass.impact, &params.pass.threshold,
                                                                 &params.pass.pulses, &params.pass.rotation,
                                                                 &params.baseline };

    for (size_t k = 0; k < fields.size(); ++k)
        *fields[k] = clampToRange (*fields[k], ranges[k].minimum, ranges[k].maximum, ranges[k].known);
}

void StateBindings::readLaneSteps (int lane, ostrel::LaneSteps& steps) const
{
    if (lane < 0 || lane >= ostrel::passLaneCount)
    {
        steps = {};
        return;
    }

    if (! ostrel::readLaneSteps (laneBindings_[(size_t) lane], steps))
        return;

    for (auto& value : steps.values)
        value = clampedTo (value, lowestLaneValue, highestLaneValue);
}

void StateBindings::readAutomationLane (int lane, ostrel::AutomationLaneRecord& record,
                                        std::array<std::int32_t, ostrel::automationStepCount>& gates) const
{
    if (lane < 0 || lane >= ostrel::automationLaneCount)
    {
        record = {};
        gates.fill (0);
        return;
    }

    ostrel::readAutomationLane (automationTargets_[(size_t) lane], record, gates);

    record.channel = clampedTo (record.channel, lowestAutomationChannel, highestMidiChannel);

    for (auto& value : record.values)
        value = finiteOr (value, ostrel::noAutomationValue);
}
} // namespace Service
