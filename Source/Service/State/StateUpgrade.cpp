#include "Service/State/StateUpgrade.h"

#include "Sequencer/LaneArithmetic.h"
#include "Service/State/ChordPattern.h"
#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Utility/ParameterLayout.h"
#include "Utility/VariantLabels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrel
{
namespace
{
using Int64 = juce::int64;

constexpr int lastLegacySchemaVersion = 18;
constexpr int maxGateSteps = 128;
constexpr int upgradeAutomationLaneCount = 32;
constexpr int legacyAccentVoice = 16; // older states kept the accents as the trigs of voice 16
constexpr int legacySlotCount = 12;
constexpr int bankCount = variantSlotCount / variantSlotsPerBank;
constexpr int unassignedSequencer = 127;
constexpr int firstRhythmSequencer = 16;
constexpr int lastRhythmSequencer = 31;
constexpr int firstChordSequencer = 32;
constexpr int lastChordSequencer = 47;
constexpr int legacyHostToSequencer = 15;
constexpr int maxChordScale = 37;
constexpr int minIterations = 1;
using laneMath::maxIterations;
constexpr int unreadableIterations = 4;

namespace types
{
const juce::Identifier param { "PARAM" };
const juce::Identifier variants { "variants" };
const juce::Identifier rhythm { "rhythm" };
const juce::Identifier melodic { "melodic" };
const juce::Identifier chord { "chord" };
const juce::Identifier automations { "automations" };
const juce::Identifier pattern { "pattern" };
const juce::Identifier antiPattern { "antiPattern" };
const juce::Identifier step { "step" };
const juce::Identifier voice { "voice" };
const juce::Identifier rhythmPattern { "rhythmPattern" };
const juce::Identifier rhythmVoice { "rhythmVoice" };
const juce::Identifier legacyStep { "sstep" };
const juce::Identifier rhythmDev { "rhythmDev" };
const juce::Identifier rhythmAnti { "rhythmAnti" };
const juce::Identifier rhythmAntiPattern { "rhythmAntiPattern" };
} // namespace types

namespace upgradeProps
{
const juce::Identifier schemaVersion { "schemaVersion" };
const juce::Identifier id { "id" };
const juce::Identifier value { "value" };
const juce::Identifier channelA { "channelA" };
const juce::Identifier channelB { "channelB" };
const juce::Identifier index { "index" };
const juce::Identifier steps { "steps" };
const juce::Identifier trig { "trig" };
const juce::Identifier accent { "accent" };
const juce::Identifier kind { "kind" };
const juce::Identifier host { "host" };
const juce::Identifier type { "type" };
const juce::Identifier name { "name" };
const juce::Identifier sequencer { "sequencer" };
const juce::Identifier deviationSteps { "deviationSteps" };
const juce::Identifier speed { "speed" };
const juce::Identifier current { "current" };
const juce::Identifier future { "future" };
const juce::Identifier genScale { "genScale" };
const juce::Identifier showEditor { "showEditor" };
const juce::Identifier showAspects { "showAspects" };
const juce::Identifier seed { "seed" };
const juce::Identifier iterations { "iterations" };
const juce::Identifier voiceSteps { "voiceSteps" };
const juce::Identifier gate { "gate" };
const juce::Identifier instrument { "instrument" };
} // namespace upgradeProps

const juce::String deviationPrefix { "deviation:" };
const juce::String automationPrefix { "automation:" };
const juce::String automationLanePrefix { "automation:automat" };
const juce::String variantPrefix { "variant:" };
const juce::String automationLaneIdPrefix { "automat" };

//==============================================================================
// Reading outside values: juce::var's conversions, saturated, with non-finite numbers read as
// absent (StateTree's readers), so that no stored value can produce undefined arithmetic here.

int readInt (const juce::ValueTree& tree, const juce::Identifier& name, int missing)
{
    return StateTree::intProperty (tree, name, missing);
}

bool readFlag (const juce::ValueTree& tree, const juce::Identifier& name)
{
    return readInt (tree, name, 0) != 0;
}

juce::String readText (const juce::ValueTree& tree, const juce::Identifier& name)
{
    const auto& value = tree.getProperty (name);

    // juce's text of an infinite or NaN double goes through an undefined int conversion.
    if (value.isDouble() && ! std::isfinite (static_cast<double> (value)))
        return {};

    return value.toString();
}

int clampToInt (Int64 v) noexcept
{
    return static_cast<int> (juce::jlimit<Int64> (std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max(), v));
}

bool typeStartsWith (const juce::ValueTree& tree, const juce::String& prefix)
{
    return tree.getType().toString().startsWith (prefix);
}

/** The text after the first ":" of a lane tree's type, in lower case. */
juce::String laneKeyOf (const juce::ValueTree& lane)
{
    return lane.getType().toString().fromFirstOccurrenceOf (":", false, false).toLowerCase();
}

int countChildrenOfType (const juce::ValueTree& tree, const juce::Identifier& type)
{
    int count = 0;

    for (const auto& child : tree)
        if (child.hasType (type))
            ++count;

    return count;
}

std::vector<juce::ValueTree> childrenOfType (const juce::ValueTree& tree, const juce::Identifier& type)
{
    std::vector<juce::ValueTree> found;

    for (const auto& child : tree)
        if (child.hasType (type))
            found.push_back (child);

    return found;
}

juce::ValueTree findParam (const juce::ValueTree& tree, const juce::String& id)
{
    return tree.getChildWithProperty (upgradeProps::id, juce::var (id));
}

/** Appends a new PARAM node that carries its id, then gives it its value. */
juce::ValueTree appendParam (juce::ValueTree& tree, const juce::String& id, const juce::var& value)
{
    juce::ValueTree node (types::param);
    node.setProperty (upgradeProps::id, id, nullptr);
    tree.appendChild (node, nullptr);
    node.setProperty (upgradeProps::value, value, nullptr);
    return node;
}

//==============================================================================
// Lane steps.

/** Sizes a lane to its pattern length times its passes, at most 2,048 steps. New steps take
    their values from the lane's own seed, the seed that the engine's lane sizing is given for
    melodic and automation lanes as well, so one sizing serves all three kinds of lane. */
/** How the lane-sizing rules are applied: to the tree, or only asked whether they would change it
    (a save writes straight from the live state when nothing would). A check can leave the lanes
    whose answer needs their steps counted to a caller that visits every step anyway. */
struct LaneSizing
{
    bool checkOnly = false;
    bool wouldChange = false;
    std::vector<LaneStepCount>* uncounted = nullptr;
    // A lane with more children than it should hold steps is settled as one the fit changes,
    // without counting (it may hold other children beside its steps, which the fit keeps: then
    // the fitted copy written in its place is the same).
    bool settleBySize = false;
    // Planning a save's fit (planLaneFits): each PARAM node's value is the one the save writes,
    // and each lane whose number of children the fit would change is listed, the tree itself
    // unchanged. unplannable: the fit would do more than resize the lanes that are there.
    const std::function<juce::var (const juce::ValueTree&)>* writtenValue = nullptr;
    std::vector<LaneFit>* fits = nullptr;
    bool unplannable = false;

    // The steps the reader counted, each used once: a lane fitted a second time is counted.
    std::vector<Utility::ChildCounts::Element>* readSteps = nullptr;
    size_t nextRead = 0;

    /** The lane's "step" children as read, or -1 when they must be counted. */
    int takeReadSteps (const juce::ValueTree& lane)
    {
        if (readSteps == nullptr || readSteps->empty())
            return -1;

        // The lanes are mostly fitted in the order they were read: the search starts after the
        // last one found.
        auto& read = *readSteps;
        for (size_t n = 0; n < read.size(); ++n)
        {
            auto& entry = read[(nextRead + n) % read.size()];
            if (entry.node == lane && entry.count >= 0)
            {
                nextRead = (nextRead + n + 1) % read.size();
                return std::exchange (entry.count, -1);
            }
        }
        return -1;
    }
};

/** A PARAM node's value as the sizing reads it: the one the save writes, when planning one. */
juce::var parameterValue (const juce::ValueTree& node, const LaneSizing& sizing)
{
    if (sizing.writtenValue != nullptr && node.isValid())
        return (*sizing.writtenValue) (node);
    return node.getProperty (upgradeProps::value);
}

/** A lane RhythmTree::fitDeviationSteps would size to `count` steps: listed when its number of
    children differs; one that holds that many children is left to the write to count, as a lane
    that holds other children beside its steps would still change. */
void planDeviationFit (const juce::ValueTree& lane, int count, LaneSizing& sizing)
{
    if (lane.getNumChildren() == count)
    {
        if (sizing.uncounted != nullptr)
            sizing.uncounted->push_back ({ lane, count });
        return;
    }
    sizing.fits->push_back ({ lane, count, false });
}

void fitLaneToPasses (juce::ValueTree& lane, Int64 length, Int64 passes, LaneSizing& sizing)
{
    const auto count = std::clamp<Int64> (length * passes, 0, RhythmTree::maxLaneSteps);

    if (sizing.fits != nullptr)
    {
        planDeviationFit (lane, static_cast<int> (count), sizing);
        return;
    }

    if (sizing.checkOnly)
    {
        if (! lane.isValid())
            return;

        // A lane holds at most as many steps as children, so one with fewer children than it
        // should hold steps, or with none, is settled without counting.
        const auto children = lane.getNumChildren();
        if (children < count || children == 0 || (sizing.settleBySize && children != count))
            sizing.wouldChange = sizing.wouldChange || children != count;
        else if (sizing.uncounted != nullptr)
            sizing.uncounted->push_back ({ lane, static_cast<int> (count) });
        else if (countChildrenOfType (lane, types::step) != static_cast<int> (count))
            sizing.wouldChange = true;
        return;
    }

    RhythmTree::fitDeviationSteps (lane, static_cast<int> (count), nullptr, sizing.takeReadSteps (lane));
}

/** The automation lane ids that the system writes: "automat1" to "automat32". Only these
    name a per-step property of the melodic steps that belongs to an automation lane. */
bool isAutomationLaneId (const juce::String& laneId)
{
    if (! laneId.startsWith (automationLaneIdPrefix))
        return false;

    const auto number = laneId.substring (automationLaneIdPrefix.length());

    if (number.isEmpty() || number.length() > 2 || ! number.containsOnly ("0123456789") || number[0] == '0')
        return false;

    const auto n = number.getIntValue();
    return n >= 1 && n <= upgradeAutomationLaneCount;
}

/** Moves the gate values that older melodic steps kept under the lane's id into the
    automation lane's own steps, and removes them from both melodic sides. */
void moveMelodicGatesIntoLane (juce::ValueTree& state, const juce::String& laneId)
{
    auto automations = state.getChildWithName (types::automations);

    if (! automations.isValid())
    {
        automations = juce::ValueTree (types::automations);
        state.appendChild (automations, nullptr);
    }

    const juce::Identifier laneType (automationPrefix + laneId.toLowerCase());
    auto lane = automations.getChildWithName (laneType);

    if (! lane.isValid())
    {
        lane = juce::ValueTree (laneType);
        automations.appendChild (lane, nullptr);
    }

    const juce::Identifier stepProperty (laneId);
    const auto melodic = state.getChildWithName (types::melodic);
    const auto sideA = melodic.getChildWithName (types::pattern);
    int stepIndex = 0;

    for (int i = 0; i < sideA.getNumChildren() && stepIndex < maxGateSteps; ++i)
    {
        const auto melodicStep = sideA.getChild (i);

        if (! melodicStep.hasType (types::step))
            continue;

        const auto gate = readInt (melodicStep, stepProperty, 0);

        if (gate != 0)
        {
            while (lane.getNumChildren() <= stepIndex)
                lane.appendChild (juce::ValueTree (types::step), nullptr);

            lane.getChild (stepIndex).setProperty (upgradeProps::gate, gate, nullptr);
        }

        ++stepIndex;
    }

    for (const auto& sideType : { types::pattern, types::antiPattern })
    {
        const auto side = melodic.getChildWithName (sideType);

        for (int i = 0; i < side.getNumChildren(); ++i)
            if (auto melodicStep = side.getChild (i); melodicStep.hasType (types::step))
                melodicStep.removeProperty (stepProperty, nullptr);
    }
}

//==============================================================================
// The migration chain, one function per layout change, in schema order.

void dropDeviceChannels (juce::ValueTree& t)
{
    t.removeProperty (upgradeProps::channelA, nullptr);
    t.removeProperty (upgradeProps::channelB, nullptr);
}

void replaceLegacyRhythm (juce::ValueTree& t)
{
    const auto legacy = t.getChildWithName (types::rhythmPattern);

    if (! legacy.isValid())
        return;

    const auto position = t.indexOf (legacy);
    auto converted = convertLegacyRhythm (legacy);
    t.removeChild (position, nullptr);
    t.addChild (converted, position, nullptr);
}

/** The step children of voice v's first pattern, in step order. */
std::vector<juce::ValueTree> voicePatternSteps (const juce::ValueTree& rhythm, int v)
{
    const auto voice = RhythmTree::findVoice (rhythm, v);
    return childrenOfType (voice.getChildWithName (types::pattern), types::step);
}

void turnAccentVoiceIntoAccents (juce::ValueTree& t)
{
    const auto rhythm = t.getChildWithName (types::rhythm);
    const auto n = readInt (rhythm, upgradeProps::steps, 0);

    if (! rhythm.isValid() || n <= 0 || ! rhythm.getChildWithProperty (upgradeProps::index, legacyAccentVoice).isValid())
        return;

    // Every voice's steps are gathered once: the loop below only sets properties, so the
    // step lists stay valid, and a long pattern costs linear time rather than quadratic.
    std::array<std::vector<juce::ValueTree>, RhythmTree::voiceCount> stepsOfVoice;

    for (int v = 0; v < RhythmTree::voiceCount; ++v)
        stepsOfVoice[static_cast<size_t> (v)] = voicePatternSteps (rhythm, v);

    auto& accentSteps = stepsOfVoice[legacyAccentVoice];
    const auto last = std::min<size_t> (static_cast<size_t> (n), accentSteps.size());

    for (size_t s = 0; s < last; ++s)
    {
        if (! readFlag (accentSteps[s], upgradeProps::trig))
            continue;

        for (auto& voiceSteps : stepsOfVoice)
            if (s < voiceSteps.size() && readFlag (voiceSteps[s], upgradeProps::trig))
                voiceSteps[s].setProperty (upgradeProps::accent, 1, nullptr);

        accentSteps[s].setProperty (upgradeProps::trig, 0, nullptr);
    }
}

const juce::String deviationStepsId { "DEVIATION:STEPS" };

void createDeviationSteps (juce::ValueTree& t)
{
    auto node = findParam (t, deviationStepsId);

    if (node.isValid() && readInt (node, upgradeProps::value, 0) > 0)
        return;

    const auto melodicSteps = countMelodicSteps (t);

    if (melodicSteps <= 0)
        return;

    if (! node.isValid())
    {
        node = juce::ValueTree (types::param);
        node.setProperty (upgradeProps::id, deviationStepsId, nullptr);
        t.appendChild (node, nullptr);
    }

    node.setProperty (upgradeProps::value, melodicSteps, nullptr);
}

void automationHostToSequencer (juce::ValueTree& t)
{
    for (int n = 1; n <= upgradeAutomationLaneCount; ++n)
    {
        auto lane = t.getChildWithName (juce::Identifier (automationLanePrefix + juce::String (n)));

        if (! lane.isValid())
            continue;

        const auto host = readInt (lane, upgradeProps::host, 0);
        lane.removeProperty (upgradeProps::host, nullptr);

        const Int64 fromHost = host > 0 ? static_cast<Int64> (host) + legacyHostToSequencer : 0;
        const auto unnamed = readText (lane, upgradeProps::name).isEmpty();
        const auto sequencer = readInt (lane, upgradeProps::type, 0) == 0 && unnamed ? unassignedSequencer : fromHost;

        lane.setProperty (upgradeProps::sequencer, clampToInt (sequencer), nullptr);
    }
}

void rhythmDeviationSteps (juce::ValueTree& t)
{
    auto rhythm = t.getChildWithName (types::rhythm);

    if (! rhythm.isValid() || rhythm.hasProperty (upgradeProps::deviationSteps))
        return;

    const auto node = findParam (t, deviationStepsId);
    auto x = node.isValid() ? readInt (node, upgradeProps::value, 0) : 0;

    if (x < 1)
        x = countMelodicSteps (t);

    rhythm.setProperty (upgradeProps::deviationSteps, x <= 0 ? 16 : std::min (x, RhythmTree::maxSteps), nullptr);
}

const juce::String speedId { "SPEED" };
const juce::String swingId { "SWING" };

void groupMelodicTrees (juce::ValueTree& t)
{
    if (t.getChildWithName (types::melodic).isValid())
        return;

    std::vector<juce::ValueTree> collected;

    for (const auto& child : t)
        if (child.hasType (types::pattern) || child.hasType (types::antiPattern) || typeStartsWith (child, deviationPrefix))
            collected.push_back (child);

    if (! collected.empty())
    {
        const auto position = t.indexOf (collected.front());
        juce::ValueTree melodic (types::melodic);

        for (auto& child : collected)
        {
            t.removeChild (child, nullptr);
            melodic.appendChild (child, nullptr);
        }

        t.addChild (melodic, position, nullptr);

        if (const auto speedNode = findParam (t, speedId); speedNode.isValid())
            melodic.setProperty (upgradeProps::speed, speedNode.getProperty (upgradeProps::value), nullptr);
    }

    auto rhythm = t.getChildWithName (types::rhythm);

    if (! rhythm.isValid())
        return;

    if (const auto speedNode = findParam (t, speedId); speedNode.isValid() && ! rhythm.hasProperty (upgradeProps::speed))
        rhythm.setProperty (upgradeProps::speed, speedNode.getProperty (upgradeProps::value), nullptr);

    renameLegacyProperty (rhythm, "midichan", "rhythmChannel");

    static constexpr std::array<std::pair<const char*, const char*>, 6> voiceKeys { {
        { "inst", "instrument" },
        { "genseed", "genSeed" },
        { "vlo", "velLow" },
        { "vhi", "velHigh" },
        { "vsteps", "voiceSteps" },
        { "vchan", "voiceChannel" },
    } };

    for (int i = 0; i < rhythm.getNumChildren(); ++i)
        if (auto voice = rhythm.getChild (i); voice.hasType (types::voice))
            for (const auto& [legacyKey, currentKey] : voiceKeys)
                renameLegacyProperty (voice, legacyKey, currentKey);
}

void groupAutomationLanes (juce::ValueTree& t)
{
    if (t.getChildWithName (types::automations).isValid())
        return;

    const auto melodic = t.getChildWithName (types::melodic);
    std::vector<juce::ValueTree> listed;

    for (int n = 1; n <= upgradeAutomationLaneCount; ++n)
    {
        const auto laneId = automationLaneIdPrefix + juce::String (n);

        if (auto lane = t.getChildWithName (juce::Identifier (automationPrefix + laneId)); lane.isValid())
            listed.push_back (lane);

        if (auto lane = melodic.getChildWithName (juce::Identifier (deviationPrefix + laneId)); lane.isValid())
            listed.push_back (lane);
    }

    if (listed.empty())
        return;

    int position = -1;

    for (int i = 0; i < t.getNumChildren(); ++i)
    {
        if (typeStartsWith (t.getChild (i), automationLanePrefix))
        {
            position = i;
            break;
        }
    }

    juce::ValueTree automations (types::automations);

    for (auto& lane : listed)
    {
        lane.getParent().removeChild (lane, nullptr);
        automations.appendChild (lane, nullptr);
    }

    t.addChild (automations, position, nullptr); // -1, or past the end, appends
}

void rhythmSpeedAndSwing (juce::ValueTree& t)
{
    if (t.getNumChildren() == 0)
        return;

    const auto rhythm = t.getChildWithName (types::rhythm);
    juce::var speed { 4.0 };

    if (rhythm.hasProperty (upgradeProps::speed))
        speed = rhythm.getProperty (upgradeProps::speed);
    else if (const auto node = findParam (t, speedId); node.isValid())
        speed = node.getProperty (upgradeProps::value);

    addParamIfMissing (t, "RHYTHM:SPEED", speed);

    juce::var swing { 50.0 };

    if (const auto node = findParam (t, swingId); node.isValid())
        swing = node.getProperty (upgradeProps::value);

    addParamIfMissing (t, "RHYTHM:SWING", swing);
}

/** The slot of a one-letter label of older states ("A" to "L", either case), or -1. */
int legacyLetterSlot (const juce::String& label)
{
    return label.length() == 1 ? patternIndexForLabel (label) : -1;
}

void relabelVariants (juce::ValueTree& t)
{
    if (auto variants = t.getChildWithName (types::variants); variants.isValid())
    {
        for (int i = 0; i < variants.getNumChildren(); ++i)
        {
            const auto child = variants.getChild (i);
            const auto type = child.getType().toString();

            if (! type.startsWith (variantPrefix))
                continue;

            const auto slot = legacyLetterSlot (type.fromFirstOccurrenceOf (variantPrefix, false, false));

            if (slot < 0)
                continue;

            const auto newType = variantPrefix + patternLabel (slot);

            if (newType == type)
                continue;

            juce::ValueTree renamed { juce::Identifier (newType) };
            renamed.copyPropertiesAndChildrenFrom (child, nullptr);
            variants.removeChild (i, nullptr);
            variants.addChild (renamed, i, nullptr);
        }

        for (const auto& key : { upgradeProps::current, upgradeProps::future })
            if (const auto slot = legacyLetterSlot (readText (variants, key)); slot >= 0)
                variants.setProperty (key, patternLabel (slot), nullptr);
    }

    if (const auto variantNode = findParam (t, "VARIANT"); variantNode.isValid())
    {
        const auto x = readInt (variantNode, upgradeProps::value, 0);
        const auto slot = x >= 0 && x < legacySlotCount ? x : 0;
        insertParamAfter (t, variantNode, "PATTERN", slot % variantSlotsPerBank);
        insertParamAfter (t, variantNode, "BANK", slot / variantSlotsPerBank);
    }
}

void flattenPatternSlot (juce::ValueTree& t)
{
    const auto bankNode = findParam (t, "BANK");
    auto patternNode = findParam (t, "PATTERN");
    const auto variantNode = findParam (t, "VARIANT");

    if (patternNode.isValid())
    {
        const auto bank = readInt (bankNode, upgradeProps::value, 0);
        const auto slot = readInt (patternNode, upgradeProps::value, 0);

        if (bank >= 0 && bank < bankCount && slot >= 0 && slot < variantSlotsPerBank)
            patternNode.setProperty (upgradeProps::value, bank * variantSlotsPerBank + slot, nullptr);
    }
    else if (variantNode.isValid())
    {
        const auto x = readInt (variantNode, upgradeProps::value, 0);
        appendParam (t, "PATTERN", x >= 0 && x < legacySlotCount ? x : 0);
    }

    if (bankNode.isValid())
        t.removeChild (bankNode, nullptr);

    if (variantNode.isValid())
        t.removeChild (variantNode, nullptr);
}

void chordParameters (juce::ValueTree& t)
{
    if (const auto smoothness = findParam (t, "CHORD:GEN:SMOOTHNESS");
        smoothness.isValid() && ! findParam (t, "CHORD:LENGTH").isValid())
    {
        appendParam (t, "CHORD:LENGTH",
                     smoothness.hasProperty (upgradeProps::value) ? smoothness.getProperty (upgradeProps::value) : juce::var (50));
    }

    if (auto generatorKey = findParam (t, "CHORD:GEN:KEY"); generatorKey.isValid())
    {
        if (findParam (t, "CHORD:KEY").isValid())
            t.removeChild (generatorKey, nullptr);
        else
            generatorKey.setProperty (upgradeProps::id, "CHORD:KEY", nullptr);
    }

    if (! findParam (t, "CHORD:SCALE").isValid())
    {
        const auto chordPattern = t.getChildWithName (types::chord).getChildWithName (types::pattern);

        if (chordPattern.hasProperty (upgradeProps::genScale))
            if (const auto scale = readInt (chordPattern, upgradeProps::genScale, 0); scale >= 0 && scale <= maxChordScale)
                appendParam (t, "CHORD:SCALE", scale);
    }
}

void gateLanes (juce::ValueTree& t)
{
    const auto automations = t.getChildWithName (types::automations);
    std::vector<juce::String> following;

    for (const auto& lane : automations)
    {
        if (! typeStartsWith (lane, automationPrefix))
            continue;

        const auto sequencer = readInt (lane, upgradeProps::sequencer, unassignedSequencer);
        const auto laneId = lane.getType().toString().fromFirstOccurrenceOf (":", false, false);

        // Only the 32 automation lane ids name a gate property of the melodic steps; any other
        // id would move (and delete) one of the melodic step's own values.
        if (sequencer >= firstRhythmSequencer && sequencer <= lastChordSequencer && isAutomationLaneId (laneId))
            following.push_back (laneId);
    }

    for (const auto& laneId : following)
        moveMelodicGatesIntoLane (t, laneId);
}

void aspectsView (juce::ValueTree& t)
{
    if (t.hasProperty (upgradeProps::showEditor) && t.hasProperty (upgradeProps::showAspects)
        && readInt (t, upgradeProps::showEditor, 0) != 0 && readInt (t, upgradeProps::showAspects, 0) == 1)
        t.setProperty (upgradeProps::showAspects, 2, nullptr);
}

struct MigrationStep
{
    int lastVersion; // the step runs for trees of this schema version or older
    void (*run) (juce::ValueTree&);
};

constexpr std::array<MigrationStep, 14> migrationChain { {
    { 0, dropDeviceChannels },
    { 3, replaceLegacyRhythm },
    { 4, turnAccentVoiceIntoAccents },
    { 5, createDeviationSteps },
    { 6, automationHostToSequencer },
    { 7, rhythmDeviationSteps },
    { 9, groupMelodicTrees },
    { 10, groupAutomationLanes },
    { 11, rhythmSpeedAndSwing },
    { 14, relabelVariants },
    { 15, flattenPatternSlot },
    { 16, chordParameters },
    { 17, gateLanes },
    { 18, aspectsView },
} };

//==============================================================================
// Normalisation

/** A text is a number only when all of it is: sign, digits with at most one point, and an
    optional exponent. */
bool isPlainNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };

    if (*p == '+' || *p == '-')
        ++p;

    int digits = 0, points = 0;

    for (;; ++p)
    {
        if (isDigit (*p))
            ++digits;
        else if (*p == '.' && ++points == 1)
            continue;
        else
            break;
    }

    if (digits == 0 || points > 1)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;

        if (*p == '+' || *p == '-')
            ++p;

        int exponentDigits = 0;

        for (; isDigit (*p); ++p)
            ++exponentDigits;

        if (exponentDigits == 0)
            return false;
    }

    return p.isEmpty();
}

std::optional<double> numberOf (const juce::var& v)
{
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        return static_cast<double> (v);

    if (v.isString())
        if (const auto text = v.toString().trim(); isPlainNumber (text))
            return text.getDoubleValue();

    return std::nullopt;
}

double roundHalfToEven (double x) noexcept
{
    const auto below = std::floor (x);
    const auto fraction = x - below;

    if (fraction < 0.5)
        return below;
    if (fraction > 0.5)
        return below + 1.0;

    return std::fmod (below, 2.0) == 0.0 ? below : below + 1.0;
}

int iterationCountOf (const juce::var& v)
{
    const auto number = numberOf (v);

    if (! number.has_value() || ! std::isfinite (*number))
        return unreadableIterations;

    const auto rounded = roundHalfToEven (*number);
    return rounded >= minIterations && rounded <= maxIterations ? static_cast<int> (rounded) : unreadableIterations;
}

// Keys compared as bytes: juce's comparison decodes every character, a tenth of a save's check.
using IterationTable = std::map<juce::String, int, ostrel::Utf8ByteLess>;

/** Whether a parameter id ends in ":ITERATIONS", compared as bytes: an id of every PARAM node
    is asked, at every save and load. */
bool endsInIterations (const juce::String& id)
{
    static constexpr std::string_view suffix (":ITERATIONS");
    const auto* text = id.toRawUTF8();
    const auto length = std::strlen (text);
    return length >= suffix.size() && std::memcmp (text + length - suffix.size(), suffix.data(), suffix.size()) == 0;
}

IterationTable iterationTableOf (const juce::ValueTree& t, const LaneSizing& sizing)
{
    IterationTable table;
    // The ids of one part's lanes mostly come one after another (the rhythm voices' eighty-four
    // share one key): the last key's entry is taken again without making the key or searching.
    std::string lastPrefix;
    auto last = table.end();

    for (const auto& node : t)
    {
        if (! node.hasType (types::param))
            continue;

        const auto id = readText (node, upgradeProps::id);

        if (! endsInIterations (id))
            continue;

        const std::string_view text (id.toRawUTF8());
        const auto prefix = text.substr (0, text.find (':'));
        if (last == table.end() || prefix != lastPrefix)
        {
            last = table.try_emplace (id.upToFirstOccurrenceOf (":", false, false).toLowerCase()).first;
            lastPrefix = prefix;
        }
        last->second = iterationCountOf (parameterValue (node, sizing));
    }

    return table;
}

int passesFor (const IterationTable& table, const juce::String& laneKey)
{
    const auto found = table.find (laneKey);
    return found != table.end() ? found->second : 1;
}

void removeChildrenOfType (juce::ValueTree& t, const juce::Identifier& type)
{
    for (int i = t.getNumChildren(); --i >= 0;)
        if (t.getChild (i).hasType (type))
            t.removeChild (i, nullptr);
}

/** The rhythm voices by index, as the automation lanes that follow one look them up: the
    first "voice" child whose "index" (its position when it has none) is that number. */
std::map<int, juce::ValueTree> voicesByIndex (const juce::ValueTree& rhythm)
{
    std::map<int, juce::ValueTree> voices;

    for (int i = 0; i < rhythm.getNumChildren(); ++i)
        if (const auto voice = rhythm.getChild (i); voice.hasType (types::voice))
            voices.emplace (readInt (voice, upgradeProps::index, i), voice);

    return voices;
}

void fitMelodicLanes (juce::ValueTree& t, const IterationTable& table, int melodicSteps, LaneSizing& sizing)
{
    if (melodicSteps <= 0)
        return;

    auto holder = t.getChildWithName (types::melodic);

    if (! holder.isValid())
        holder = t;

    for (int i = 0; i < holder.getNumChildren(); ++i)
        if (auto lane = holder.getChild (i); typeStartsWith (lane, deviationPrefix))
            fitLaneToPasses (lane, melodicSteps, passesFor (table, laneKeyOf (lane)), sizing);
}

void fitAutomationLanes (juce::ValueTree& t, const IterationTable& table, int melodicSteps, LaneSizing& sizing)
{
    const auto automations = t.getChildWithName (types::automations);

    if (! automations.isValid())
        return;

    std::map<juce::String, juce::ValueTree, ostrel::Utf8ByteLess> automationLanes;

    for (const auto& lane : automations)
        if (typeStartsWith (lane, automationPrefix))
            automationLanes.emplace (lane.getType().toString(), lane);

    const auto rhythm = t.getChildWithName (types::rhythm);
    const auto rhythmSteps = readInt (rhythm, upgradeProps::steps, 0);
    std::optional<std::map<int, juce::ValueTree>> voices;

    for (int i = 0; i < automations.getNumChildren(); ++i)
    {
        auto lane = automations.getChild (i);

        if (! typeStartsWith (lane, deviationPrefix))
            continue;

        const auto key = laneKeyOf (lane);
        const auto followed = automationLanes.find (automationPrefix + key);
        Int64 base = melodicSteps;

        if (followed != automationLanes.end())
        {
            const auto sequencer = readInt (followed->second, upgradeProps::sequencer, unassignedSequencer);

            if (sequencer >= firstChordSequencer && sequencer <= lastChordSequencer)
            {
                const auto chordPattern = t.getChildWithName (types::chord).getChildWithName (types::pattern);
                const auto chordSteps = countChildrenOfType (chordPattern, types::step);
                base = chordSteps > 0 ? chordSteps : melodicSteps;
            }
            else if (sequencer >= firstRhythmSequencer && sequencer <= lastRhythmSequencer && rhythmSteps >= 1)
            {
                if (! voices.has_value())
                    voices = voicesByIndex (rhythm);

                base = rhythmSteps;

                if (const auto voice = voices->find (sequencer - firstRhythmSequencer); voice != voices->end())
                    if (const auto own = readInt (voice->second, upgradeProps::voiceSteps, 0); own > 0 && own < rhythmSteps)
                        base = own;
            }
        }

        if (base > 0)
            fitLaneToPasses (lane, base, passesFor (table, key), sizing);
    }
}

void fitRhythmVoiceLanes (juce::ValueTree& t, LaneSizing& sizing)
{
    const auto rhythm = t.getChildWithName (types::rhythm);
    const auto steps = readInt (rhythm, upgradeProps::steps, 0);

    if (steps <= 0)
        return;

    const auto length = std::min (steps, RhythmTree::maxSteps);

    // The voice lanes' ITERATIONS parameters, each id's values in the tree's order, gathered in one
    // pass rather than one search of every parameter per lane.
    std::unordered_map<juce::String, std::vector<juce::var>> laneIterations;
    for (const auto& child : t)
    {
        if (! child.hasType (types::param))
            continue;
        const auto id = child[upgradeProps::id].toString();
        if (endsInIterations (id) && id.startsWith ("RHYTHM:L"))
            laneIterations[id].push_back (parameterValue (child, sizing));
    }

    for (int v = 0; v < rhythm.getNumChildren(); ++v)
    {
        const auto voice = rhythm.getChild (v);

        if (! voice.hasType (types::voice))
            continue;

        for (int i = 0; i < voice.getNumChildren(); ++i)
        {
            auto lane = voice.getChild (i);

            if (! typeStartsWith (lane, deviationPrefix))
                continue;

            // The binding pass sizes these lanes by the voice lane's ITERATIONS parameter,
            // clamped to 1..16. Sizing them here by anything else (the lane's own stored count,
            // which nothing keeps in step with the parameter) would cut edited values that the
            // binding pass then regrows from the seed: the parameter decides where there is one.
            auto passes = readInt (lane, upgradeProps::iterations, 1);
            const auto voiceIndex = readInt (voice, upgradeProps::index, -1);
            if (voiceIndex >= 0 && voiceIndex < RhythmTree::voiceCount)
            {
                const auto laneName = lane.getType().toString().fromFirstOccurrenceOf (deviationPrefix, false, false);
                const auto id = "RHYTHM:L" + juce::String (voiceIndex + 1) + ":" + laneName.toUpperCase() + ":ITERATIONS";
                if (const auto found = laneIterations.find (id); found != laneIterations.end())
                    for (const auto& value : found->second)
                        passes = StateTree::readInt (value, passes);
            }
            fitLaneToPasses (lane, length, juce::jlimit (minIterations, maxIterations, passes), sizing);
        }
    }
}

/** The chord part's six lanes, each created when its pattern has steps and sized to the step count
    times the lane's "CHORD:<lane>:ITERATIONS" (its parameter's default where the tree has none),
    at most 2,048 steps; new steps hold 0, as a chord lane's steps do until a generation draws
    them. */
void fitChordLanes (juce::ValueTree& t, LaneSizing& sizing)
{
    auto chord = t.getChildWithName (types::chord);
    const auto steps = chord.getChildWithName (types::pattern).getNumChildren();

    if (steps < 1)
        return;

    for (const auto* aspect : chordLaneAspects)
    {
        const juce::String laneName (aspect);
        const auto param = findParam (t, "CHORD:" + laneName.toUpperCase() + ":ITERATIONS");
        // Read as the chord lane's bound passes read it: the stored value clamped to 1..16.
        const auto passes = juce::jlimit (minIterations, maxIterations,
                                          StateTree::readInt (parameterValue (param, sizing), passLaneFields[0].defaultValue));
        const auto count = static_cast<int> (std::clamp<Int64> (static_cast<Int64> (steps) * passes, 0, RhythmTree::maxLaneSteps));
        const juce::Identifier type (deviationPrefix + laneName);
        auto lane = chord.getChildWithName (type);

        if (sizing.fits != nullptr)
        {
            if (! lane.isValid())
                sizing.unplannable = true;
            else if (lane.getNumChildren() != count)
                sizing.fits->push_back ({ lane, count, true });
            continue;
        }

        if (sizing.checkOnly)
        {
            sizing.wouldChange = sizing.wouldChange || lane.getNumChildren() != count || ! lane.isValid();
            continue;
        }

        if (! lane.isValid())
        {
            lane = juce::ValueTree (type);
            chord.appendChild (lane, nullptr);
        }

        resizeLaneSteps (lane, count, nullptr);
    }
}
} // namespace

//==============================================================================
int countMelodicSteps (const juce::ValueTree& tree)
{
    auto pattern = tree.getChildWithName (types::melodic).getChildWithName (types::pattern);

    if (! pattern.isValid())
        pattern = tree.getChildWithName (types::pattern);

    return countChildrenOfType (pattern, types::step);
}

void renameLegacyProperty (juce::ValueTree& tree, const char* oldName, const char* newName)
{
    const juce::Identifier oldKey (oldName), newKey (newName);

    if (! tree.hasProperty (oldKey))
        return;

    if (! tree.hasProperty (newKey))
        tree.setProperty (newKey, tree.getProperty (oldKey), nullptr);

    tree.removeProperty (oldKey, nullptr);
}

void addParamIfMissing (juce::ValueTree& tree, const juce::String& id, const juce::var& value)
{
    if (! tree.isValid() || findParam (tree, id).isValid())
        return;

    juce::ValueTree node (types::param);
    node.setProperty (upgradeProps::id, id, nullptr);
    node.setProperty (upgradeProps::value, value, nullptr);
    tree.appendChild (node, nullptr);
}

void insertParamAfter (juce::ValueTree& tree, const juce::ValueTree& anchor, const char* id, int value)
{
    const juce::String idText (id);

    if (! tree.isValid() || findParam (tree, idText).isValid())
        return;

    juce::ValueTree node (types::param);
    node.setProperty (upgradeProps::id, idText, nullptr);
    tree.addChild (node, tree.indexOf (anchor) + 1, nullptr); // not a child: -1 + 1 puts it first
    node.setProperty (upgradeProps::value, value, nullptr);
}

juce::ValueTree convertLegacyRhythm (const juce::ValueTree& source)
{
    if (! source.isValid())
        return {};

    const auto convertNode = [] (const juce::ValueTree& legacy)
    {
        const auto legacyType = legacy.getType();
        const auto isDeviation = legacyType == types::rhythmDev;
        auto type = legacyType;

        if (legacyType == types::rhythmPattern)
            type = types::rhythm;
        else if (legacyType == types::rhythmVoice)
            type = types::voice;
        else if (legacyType == types::legacyStep)
            type = types::step;
        else if (isDeviation)
            type = juce::Identifier (deviationPrefix + readText (legacy, upgradeProps::kind));

        juce::ValueTree converted (type);

        for (int i = 0; i < legacy.getNumProperties(); ++i)
        {
            const auto name = legacy.getPropertyName (i);

            if (! (isDeviation && name == upgradeProps::kind))
                converted.setProperty (name, legacy.getProperty (name), nullptr);
        }

        return converted;
    };

    // An explicit work list rather than recursion: the depth of a stored tree is outside input.
    auto result = convertNode (source);
    std::vector<std::pair<juce::ValueTree, juce::ValueTree>> pending { { source, result } };

    while (! pending.empty())
    {
        auto [legacy, converted] = pending.back();
        pending.pop_back();

        for (const auto& legacyChild : legacy)
        {
            auto convertedChild = convertNode (legacyChild);
            converted.appendChild (convertedChild, nullptr);
            pending.emplace_back (legacyChild, convertedChild);
        }
    }

    return result;
}

void migrateLegacyState (juce::ValueTree& tree, int version)
{
    if (! tree.isValid())
        return;

    for (const auto& step : migrationChain)
        if (version <= step.lastVersion)
            step.run (tree);
}

namespace
{
void normaliseStateWith (juce::ValueTree& tree, LaneSizing& sizing)
{
    if (! tree.isValid())
        return;

    // Every such child goes, not only the first, so that a second upgrade finds nothing left.
    if (sizing.checkOnly)
    {
        if (tree.getChildWithName (types::rhythmAnti).isValid() || tree.getChildWithName (types::rhythmAntiPattern).isValid())
            sizing.wouldChange = true;
    }
    else
    {
        removeChildrenOfType (tree, types::rhythmAnti);
        removeChildrenOfType (tree, types::rhythmAntiPattern);
    }

    const auto table = iterationTableOf (tree, sizing);
    const auto melodicSteps = countMelodicSteps (tree);

    fitMelodicLanes (tree, table, melodicSteps, sizing);
    fitAutomationLanes (tree, table, melodicSteps, sizing);
    fitRhythmVoiceLanes (tree, sizing);
    fitChordLanes (tree, sizing);
}

bool hasLegacyInstrument (const juce::ValueTree& tree)
{
    std::vector<juce::ValueTree> pending;

    if (tree.isValid())
        pending.push_back (tree);

    while (! pending.empty())
    {
        const auto node = pending.back();
        pending.pop_back();

        if (isLegacyInstrument (node))
            return true;

        for (const auto& child : node)
            pending.push_back (child);
    }

    return false;
}
} // namespace

void normaliseState (juce::ValueTree& tree)
{
    LaneSizing sizing;
    normaliseStateWith (tree, sizing);
}

bool isLegacyInstrument (const juce::ValueTree& node)
{
    return node.hasType (types::voice) && readText (node, upgradeProps::instrument) == "LG";
}

void renameLegacyInstruments (juce::ValueTree& tree)
{
    static const juce::String legacyCode { "LG" }, currentCode { "EK" };
    std::vector<juce::ValueTree> pending;

    if (tree.isValid())
        pending.push_back (tree);

    while (! pending.empty())
    {
        auto node = pending.back();
        pending.pop_back();

        if (node.hasType (types::voice) && readText (node, upgradeProps::instrument) == legacyCode)
            node.setProperty (upgradeProps::instrument, currentCode, nullptr);

        for (int i = node.getNumChildren(); --i >= 0;)
            pending.push_back (node.getChild (i));
    }
}

UpgradeCheck checkUpgradeBesidesNames (const juce::ValueTree& state, const juce::Identifier& refreshedSlot,
                                       std::vector<juce::ValueTree>* unfittedSlots)
{
    UpgradeCheck check;
    if (! state.isValid())
        return check;

    if (readInt (state, upgradeProps::schemaVersion, 0) <= lastLegacySchemaVersion || state.hasProperty ("showSidebar"))
    {
        check.wouldChange = true;
        return check;
    }

    // Read only: the check mode never changes the tree it is given.
    LaneSizing sizing { true, false, &check.lanesToCount };
    auto tree = state;
    if (unfittedSlots != nullptr)
    {
        // The obsolete children first, which only the whole upgrade removes; then the lanes.
        if (tree.getChildWithName (types::rhythmAnti).isValid() || tree.getChildWithName (types::rhythmAntiPattern).isValid())
        {
            check.wouldChange = true;
            return check;
        }
        std::vector<LaneStepCount> rootLanes;
        LaneSizing rootSizing { true, false, &rootLanes, true };
        normaliseStateWith (tree, rootSizing);
        check.rootLanesUnfitted = rootSizing.wouldChange;
        if (! check.rootLanesUnfitted)
        {
            check.rootLanesToCount = rootLanes.size();
            check.lanesToCount = std::move (rootLanes);
        }
    }
    else
    {
        normaliseStateWith (tree, sizing);
    }

    const auto variants = state.getChildWithName (types::variants);
    for (int i = 0; i < variants.getNumChildren() && ! sizing.wouldChange; ++i)
    {
        auto variant = variants.getChild (i);
        if (refreshedSlot.isValid() && variant.hasType (refreshedSlot))
            continue;

        if (unfittedSlots == nullptr)
        {
            normaliseStateWith (variant, sizing);
            continue;
        }

        std::vector<LaneStepCount> slotLanes;
        LaneSizing slotSizing { true, false, &slotLanes, true };
        normaliseStateWith (variant, slotSizing);
        if (slotSizing.wouldChange)
        {
            unfittedSlots->push_back (variant);
            continue;
        }
        check.lanesToCount.insert (check.lanesToCount.end(), std::make_move_iterator (slotLanes.begin()),
                                   std::make_move_iterator (slotLanes.end()));
    }

    check.wouldChange = sizing.wouldChange;
    if (check.wouldChange)
    {
        check.lanesToCount.clear();
        check.rootLanesToCount = 0;
        if (unfittedSlots != nullptr)
            unfittedSlots->clear();
    }
    return check;
}

bool planLaneFits (const juce::ValueTree& tree, const std::function<juce::var (const juce::ValueTree&)>& writtenValue,
                   std::vector<LaneFit>& fits, std::vector<LaneStepCount>& lanesToCount)
{
    LaneSizing sizing;
    sizing.checkOnly = true;
    sizing.writtenValue = &writtenValue;
    sizing.fits = &fits;
    sizing.uncounted = &lanesToCount;
    auto t = tree;
    normaliseStateWith (t, sizing);
    return ! (sizing.unplannable || sizing.wouldChange);
}

bool laneHoldsSteps (const juce::ValueTree& lane, int steps)
{
    return countChildrenOfType (lane, types::step) == steps;
}

bool upgradeWouldChangeBesidesNames (const juce::ValueTree& state, const juce::Identifier& refreshedSlot)
{
    const auto check = checkUpgradeBesidesNames (state, refreshedSlot);
    return check.wouldChange
           || std::any_of (check.lanesToCount.begin(), check.lanesToCount.end(),
                           [] (const LaneStepCount& lane) { return ! laneHoldsSteps (lane.lane, lane.steps); });
}

bool upgradeWouldChange (const juce::ValueTree& state, const std::vector<juce::ValueTree>& alsoWritten)
{
    if (upgradeWouldChangeBesidesNames (state) || hasLegacyInstrument (state))
        return true;

    for (const auto& extra : alsoWritten)
        if (hasLegacyInstrument (extra))
            return true;

    return false;
}

bool textMayHoldLegacyInstrument (const char* text, size_t size) noexcept
{
    const std::string_view view (text, text != nullptr ? size : 0);
    return view.find ("LG") != std::string_view::npos || view.find ('&') != std::string_view::npos;
}

void upgradeState (juce::ValueTree& state)
{
    upgradeState (state, UpgradeHints {});
}

void upgradeState (juce::ValueTree& state, const UpgradeHints& hints)
{
    if (! state.isValid())
        return;

    // Taken before the migration, which renames the children of "variants" but never the
    // node itself. A stored variant has no version of its own: it is as old as its root.
    const auto variants = state.getChildWithName (types::variants);
    const auto version = readInt (state, upgradeProps::schemaVersion, 0);

    LaneSizing sizing;
    if (version > lastLegacySchemaVersion && hints.readStepCounts != nullptr)
        sizing.readSteps = &hints.readStepCounts->elements;

    if (version <= lastLegacySchemaVersion)
    {
        migrateLegacyState (state, version);

        for (int i = 0; i < variants.getNumChildren(); ++i)
        {
            auto variant = variants.getChild (i);
            migrateLegacyState (variant, version);
        }

        state.setProperty (upgradeProps::schemaVersion, StateTree::currentSchemaVersion, nullptr);
    }

    normaliseStateWith (state, sizing);

    for (int i = 0; i < variants.getNumChildren(); ++i)
    {
        auto variant = variants.getChild (i);
        normaliseStateWith (variant, sizing);
    }

    if (hints.readStepCounts != nullptr)
        hints.readStepCounts->elements.clear();

    renameLegacyProperty (state, "showSidebar", "showGutter");

    // The migration copies stored values and never writes a name of its own, so a text without
    // the name gives a tree without it, whatever its schema.
    if (hints.mayHoldLegacyInstrument)
        renameLegacyInstruments (state);
}
} // namespace ostrel
