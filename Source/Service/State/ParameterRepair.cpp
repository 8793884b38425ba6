#include "Service/State/ParameterRepair.h"
#include "Service/State/StateLimits.h"

#include "Service/State/StateTree.h"
#include "Utility/AtomicWrapper.h"
#include "Utility/Log.h"
#include "Utility/MacroSettings.h"
#include "Utility/SubtreeWatch.h"
#include "Utility/VariantLabels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace Service
{
namespace
{
namespace ids = StateTree::ids;
using Kind = ostrel::ParameterDef::Kind;


constexpr int deviationPrefixLength = 10;  // "deviation:"
constexpr int automationPrefixLength = 11; // "automation:"
constexpr const char* automationLanePrefix = "automat";
constexpr int automationLanePrefixLength = 7;
constexpr const char* iterationsSuffix = ":ITERATIONS";

constexpr int minPasses = 1;
constexpr int maxPasses = 16;
constexpr int emptiedPatternSteps = 16;
constexpr const char* emptyAutomationStepValue = "0.00";

constexpr double defaultMacroMin = -1.0;
constexpr double defaultMacroMax = 1.0;
constexpr int macroControllerCentre = 8191;
constexpr int largestControllerWord = 16383;

constexpr int bothSidesTarget = 2;

constexpr const char* sideA = "pattern";
constexpr const char* sideB = "antiPattern";

//==============================================================================
// Stored values

/** A stored value as a finite number. Texts (as values read back from XML are) count when they
    are a whole decimal number; anything absent, not finite or not a number gives nothing. */
std::optional<double> readNumber (const juce::var& value)
{
    if (value.isVoid() || value.isUndefined())
        return std::nullopt;

    if (value.isBool() || value.isInt() || value.isInt64())
        return (double) value;

    if (value.isDouble())
    {
        const auto d = (double) value;
        return std::isfinite (d) ? std::optional<double> (d) : std::nullopt;
    }

    if (value.isString() && StateTree::isDecimalNumberText (value.toString()))
    {
        const auto d = value.toString().trim().getDoubleValue();
        return std::isfinite (d) ? std::optional<double> (d) : std::nullopt;
    }

    return std::nullopt;
}

/** Whether a stored parameter value lies in the record's range, compared as the engine holds
    it: narrowed to a 32-bit float. */
bool isInRange (double value, const ostrel::ParameterDef& def)
{
    // Beyond the float range no record's range can hold it, and narrowing would be undefined.
    if (std::abs (value) > (double) FLT_MAX)
        return false;

    const auto narrowed = (float) value;
    return narrowed >= def.minValue && narrowed <= def.maxValue;
}

void setIfDifferent (juce::ValueTree& tree, const juce::Identifier& name, const juce::var& value)
{
    if (! tree.hasProperty (name) || ! tree[name].equalsWithSameType (value))
        tree.setProperty (name, value, nullptr);
}

bool beginsWithAutomationLane (const juce::String& laneId)
{
    return laneId.substring (0, automationLanePrefixLength).equalsIgnoreCase (automationLanePrefix);
}

juce::ValueTree melodicSide (const juce::ValueTree& root, const char* side)
{
    return root.getChildWithName (ids::melodic).getChildWithName (side);
}

bool hasSteps (const juce::ValueTree& side)
{
    return side.isValid() && side.getNumChildren() > 0;
}

//==============================================================================
using NodeMap = std::map<juce::String, juce::ValueTree, ostrel::Utf8ByteLess>;

/** The root's "PARAM" nodes by "id". Of two nodes with the same id the later one is kept and
    the earlier removed: the later is the one a parameter state binds when it reads the whole
    tree, and leaving its twin would let every first-match reader see a value nobody repaired. */
NodeMap indexParameterNodes (juce::ValueTree& root)
{
    NodeMap nodes;
    std::set<juce::String, ostrel::Utf8ByteLess> duplicated;

    for (int i = root.getNumChildren(); --i >= 0;)
    {
        const auto child = root.getChild (i);

        if (! child.hasType (ids::param))
            continue;

        const auto id = child[ids::id].toString();

        if (nodes.count (id) > 0)
        {
            root.removeChild (i, nullptr);
            duplicated.insert (id);
        }
        else
        {
            nodes.emplace (id, child);
        }
    }

    // A parameter state may still be bound to a removed twin; a change notice on the survivor
    // binds it there again.
    for (const auto& id : duplicated)
        nodes[id].sendPropertyChangeMessage (ids::value);

    return nodes;
}

void repairParameterNode (juce::ValueTree& root, NodeMap& nodes, const ostrel::ParameterDef& def)
{
    const auto id = def.parameterID.getParamID();
    const auto defaultValue = (double) def.defaultValue;

    if (auto found = nodes.find (id); found != nodes.end())
    {
        auto node = found->second;
        const auto value = readNumber (node[ids::value]);

        if (! value.has_value() || ! isInRange (*value, def))
        {
            node.setProperty (ids::id, id, nullptr);
            node.setProperty (ids::value, defaultValue, nullptr);
        }

        return;
    }

    // The node is complete before it joins the tree, so a parameter state bound to the tree
    // sees its value at once.
    juce::ValueTree node (ids::param);
    node.setProperty (ids::id, id, nullptr);
    node.setProperty (ids::value, defaultValue, nullptr);
    root.appendChild (node, nullptr);
    nodes[id] = node;
}

int passesOf (const NodeMap& nodes, const juce::String& laneId)
{
    const auto found = nodes.find (laneId.toUpperCase() + iterationsSuffix);

    if (found == nodes.end())
        return minPasses;

    return juce::jlimit (minPasses, maxPasses, StateTree::intProperty (found->second, ids::value, minPasses));
}

/** The root children that hold the lanes, looked up once for the whole lane repair instead of
    once or twice per lane: a root lists its thousand parameter nodes before them. A child
    gone from the root, or not there yet, is looked up again. */
class LaneParents
{
public:
    explicit LaneParents (juce::ValueTree& r) : root (r) {}

    const juce::ValueTree& melodic() { return current (melodic_, ids::melodic); }
    const juce::ValueTree& automations() { return current (automations_, ids::automations); }

private:
    const juce::ValueTree& current (juce::ValueTree& cached, const juce::Identifier& type)
    {
        if (! cached.isValid() || cached.getParent() != root)
            cached = root.getChildWithName (type);
        return cached;
    }

    juce::ValueTree& root;
    juce::ValueTree melodic_, automations_;
};

bool laneStepIsValid (const juce::ValueTree& step)
{
    const auto value = StateTree::intProperty (step, ids::value, 0);
    return value >= minLaneValue && value <= maxLaneValue;
}

bool laneStepsAreValid (const juce::ValueTree& lane, int needed)
{
    if (! lane.isValid() || lane.getNumChildren() < needed)
        return false;

    for (int i = 0; i < needed; ++i)
        if (! laneStepIsValid (lane.getChild (i)))
            return false;

    return true;
}

/** laneStepsAreValid, reading the whole lane on the way as its binding reads it: the binding pass
    that follows the repair of the live state takes `read` instead of walking the lane's
    thousands of steps a second time. `read` is left empty when the lane is not valid. */
bool readValidLaneSteps (const juce::ValueTree& lane, int needed, ostrel::KeptLaneValues& read)
{
    if (! lane.isValid() || lane.getNumChildren() < needed)
        return false;

    read.lane = lane;
    read.values.reserve ((size_t) juce::jmin (lane.getNumChildren(), ostrel::LaneStepMirror::capacity));
    int index = 0;

    for (const auto& child : lane)
    {
        // A stored int or a short decimal text (what a saved lane holds) reads the same to the
        // check and to the binding; anything else is read by each on its own terms.
        const auto* stored = child.getPropertyPointer (ids::value);
        std::int32_t entry = 0; // absent reads 0 to both
        bool readAlike = true;

        if (stored != nullptr && stored->isInt())
            entry = (int) *stored;
        else if (stored != nullptr)
            readAlike = stored->isString() && ostrel::readShortDecimal (stored->toString().toRawUTF8(), entry);

        const bool valid = index >= needed
                        || (readAlike ? entry >= minLaneValue && entry <= maxLaneValue : laneStepIsValid (child));

        if (! readAlike)
            entry = ostrel::LaneStepMirror::entryOf (child);

        if (! valid)
        {
            read = {};
            return false;
        }

        read.otherChildren += child.hasType (ids::step) ? 0 : 1;
        if (index < ostrel::LaneStepMirror::capacity)
            read.values.push_back (entry);
        ++index;
    }

    return true;
}

void repairDeviationLane (juce::ValueTree& root, LaneParents& parents, const NodeMap& nodes, const juce::String& recordId,
                          const RepairFlags& flags, ParameterRepairHost& host, std::vector<ostrel::KeptLaneValues>* lanesRead,
                          ValidLanes* validLanes)
{
    // Without the lane repair nothing follows from the check.
    if (! flags.repairLanes)
        return;

    const auto laneId = recordId.substring (deviationPrefixLength);
    const auto& parent = beginsWithAutomationLane (laneId) ? parents.automations() : parents.melodic();
    const auto lane = parent.getChildWithName (StateTree::deviationPrefix + laneId.toLowerCase());

    const auto stepsPerPass = parents.melodic().getChildWithName (sideA).getNumChildren();
    const auto needed = stepsPerPass > 0 ? juce::jmin (maxLaneSteps, passesOf (nodes, laneId) * stepsPerPass)
                                         : maxLaneSteps;

    if (lanesRead == nullptr)
    {
        if (laneStepsAreValid (lane, needed))
            return;
    }
    else
    {
        // Held unchanged, the lane reads as it did; a binding that follows it already reads
        // nothing of it either.
        if (validLanes != nullptr && validLanes->keepIfHeld (lane, needed))
            return;

        ostrel::KeptLaneValues read;
        if (readValidLaneSteps (lane, needed, read))
        {
            if (validLanes != nullptr)
                validLanes->found (lane, needed);
            lanesRead->push_back (std::move (read));
            return;
        }

        // What was read of this tree under another id no longer holds once it is reseeded.
        lanesRead->erase (std::remove_if (lanesRead->begin(), lanesRead->end(),
                                          [&lane] (const ostrel::KeptLaneValues& r) { return r.lane == lane; }),
                          lanesRead->end());
    }

    auto seed = (std::uint64_t) StateTree::int64Property (lane, ids::seed, 0);

    if (seed == 0)
        seed = host.seedFromText (laneId);

    host.syncLaneSteps (root, laneId, seed);
}

void repairAutomationLane (juce::ValueTree& root, LaneParents& parents, const juce::String& recordId,
                           const RepairFlags& flags, ParameterRepairHost& host)
{
    if (! flags.repairLanes)
        return;

    const auto laneType = juce::Identifier (StateTree::automationPrefix
                                            + recordId.substring (automationPrefixLength).toLowerCase());
    auto automations = parents.automations();

    if (hasSteps (automations.getChildWithName (laneType)))
        return;

    // The lane follows the melodic pattern of its own tree; the engine's count stands in when
    // the tree has none yet (its sides are made further on).
    auto steps = parents.melodic().getChildWithName (sideA).getNumChildren();

    if (steps <= 0)
        steps = host.melodicStepCount();

    steps = juce::jmin (steps, maxMelodicSteps);

    if (steps <= 0)
        return;

    if (! automations.isValid())
    {
        automations = juce::ValueTree (ids::automations);
        root.appendChild (automations, nullptr);
    }

    // The steps are added to a lane off the tree, which then takes the place of the lane without
    // steps: the tree's listeners hear of one lane instead of each of its steps (a restored state
    // keeps no steps of its unassigned lanes, and fills them here by the thousand).
    const auto lane = automations.getChildWithName (laneType);
    juce::ValueTree filled (laneType);

    if (lane.isValid())
        filled.copyPropertiesFrom (lane, nullptr);

    const juce::var emptyValue (emptyAutomationStepValue);

    for (int i = 0; i < steps; ++i)
    {
        juce::ValueTree step (ids::step);
        step.setProperty (ids::value, emptyValue, nullptr);
        filled.appendChild (step, nullptr);
    }

    if (! lane.isValid())
    {
        automations.appendChild (filled, nullptr);
        return;
    }

    const int place = automations.indexOf (lane);
    automations.removeChild (place, nullptr);
    automations.addChild (filled, place, nullptr);
}

/** A macro range end: a number within -1..1, the default when it is absent or not a number. */
void repairMacroRangeEnd (juce::ValueTree& node, const juce::Identifier& name, double fallback)
{
    const auto value = readNumber (node[name]);

    if (! value.has_value())
        node.setProperty (name, fallback, nullptr);
    else if (*value < defaultMacroMin || *value > defaultMacroMax)
        node.setProperty (name, juce::jlimit (defaultMacroMin, defaultMacroMax, *value), nullptr);
}

void repairMacros (const NodeMap& nodes, const ParameterIdIndex& index)
{
    for (int n = 1; n <= ostrel::numMacros; ++n)
    {
        const auto found = nodes.find (ostrel::macroParameterId (n));

        if (found == nodes.end())
            continue;

        auto node = found->second;

        if (! node.hasProperty (ids::value))
            node.setProperty (ids::value, 0.0, nullptr);

        repairMacroRangeEnd (node, ids::min, defaultMacroMin);
        repairMacroRangeEnd (node, ids::max, defaultMacroMax);

        const auto defaultTarget = ostrel::macroDefaultTarget (n - 1);

        if (! node.hasProperty (ids::target))
            node.setProperty (ids::target, defaultTarget, nullptr);
        else if (const auto target = node[ids::target].toString(); target.isNotEmpty() && index.findTarget (target) == nullptr)
            node.setProperty (ids::target, defaultTarget, nullptr);

        const auto* targetDef = index.findTarget (node[ids::target].toString());
        setIfDifferent (node, ids::label, targetDef != nullptr ? targetDef->name : juce::String());
    }
}

//==============================================================================
// Melodic sides

/** Side B made to match side A's length: muted empty steps, marked as a placeholder. */
void addPlaceholderAntiPattern (juce::ValueTree& root)
{
    const auto steps = juce::jmin (melodicSide (root, sideA).getNumChildren(), maxMelodicSteps);

    auto melodic = root.getChildWithName (ids::melodic);
    auto side = melodic.getChildWithName (sideB);

    if (! side.isValid())
    {
        side = juce::ValueTree (sideB);
        melodic.appendChild (side, nullptr);
    }

    side.removeAllChildren (nullptr);
    side.removeAllProperties (nullptr);
    side.setProperty (ids::init, "1", nullptr);
    side.setProperty (ids::training, juce::String(), nullptr);
    side.setProperty (ids::generated, juce::String(), nullptr);
    side.setProperty (ids::source, "local", nullptr);
    side.setProperty (ids::rootKey, 0, nullptr);

    for (int i = 0; i < steps; ++i)
    {
        juce::ValueTree step (ids::step);
        step.setProperty (ids::key, 0, nullptr);
        step.setProperty (ids::octave, 0, nullptr);
        step.setProperty (ids::accent, 0, nullptr);
        step.setProperty (ids::slide, 0, nullptr);
        step.setProperty (ids::mute, 1, nullptr);
        side.appendChild (step, nullptr);
    }
}

/** True when the host was asked to write the sides, which may reseed the lanes. */
bool repairMelodicSides (juce::ValueTree& root, const RepairFlags& flags, bool live, ParameterRepairHost& host)
{
    const auto patternHasSteps = hasSteps (melodicSide (root, sideA));
    const auto realPattern = patternHasSteps && StateTree::intProperty (melodicSide (root, sideA), ids::init, 0) == 0;
    auto antiHasSteps = hasSteps (melodicSide (root, sideB));

    if (realPattern && ! antiHasSteps)
    {
        addPlaceholderAntiPattern (root);
        antiHasSteps = hasSteps (melodicSide (root, sideB));
    }

    // Both sides hold steps: whatever they are marked as, they are the state's own. A side marked
    // as a placeholder is the empty pattern that the user or an earlier repair left, and every
    // state this repair has seen leaves it with both sides; filling such a side from the model
    // would give a saved state a new random line each time it is loaded, and emptying it would
    // lose a written side B.
    if (patternHasSteps && antiHasSteps)
        return false;

    // The trained model writes phrases and its own undo step, so it only ever works on the live
    // state; a detached tree is completed with empty sides instead.
    const auto virgin = StateTree::intProperty (root, ids::virgin, 0) == 1;

    if (live && flags.repairLanes && flags.allowTrainedMelodic && ! virgin)
    {
        host.generateMelodicTrained (root, realPattern ? sideB : antiHasSteps ? sideA : juce::String());

        const auto patternWritten = hasSteps (melodicSide (root, sideA));
        if (patternWritten && hasSteps (melodicSide (root, sideB)))
            return true;

        // The model wrote nothing (no model file, or its phrase could not be stored), or only
        // the pattern side: the part is completed as it is without a model, so that the state
        // never stays without its melodic sides.
        if (patternWritten && StateTree::intProperty (melodicSide (root, sideA), ids::init, 0) == 0)
        {
            addPlaceholderAntiPattern (root);
            return true;
        }
    }

    host.emptyMelodicPattern (root, emptiedPatternSteps, live);
    return true;
}

void derivePhraseName (const juce::ValueTree& root, int patternTarget, TreeRepairReport& report)
{
    report.previousPatternName = root[ids::patternName].toString();

    const auto nameA = melodicSide (root, sideA)[ids::name].toString();
    const auto nameB = melodicSide (root, sideB)[ids::name].toString();

    if (patternTarget == 0 || patternTarget == 1)
    {
        report.phraseName = patternTarget == 0 ? nameA : nameB;
        report.restorePreviousName = true;
        return;
    }

    report.phraseName = nameA == nameB ? nameA : juce::String();
    report.restorePreviousName = nameA.isEmpty() && nameB.isEmpty();
}

//==============================================================================
/** Removes, from the last child to the first, every root child the engine does not know. */
void removeUnknownChildren (juce::ValueTree& root, const ParameterIdIndex& index)
{
    for (int i = root.getNumChildren(); --i >= 0;)
    {
        const auto child = root.getChild (i);
        const auto type = child.getType().toString();

        if (type.isEmpty())
            continue;

        if (child.hasType (ids::param))
        {
            const auto id = child.hasProperty (ids::id) ? child[ids::id].toString() : juce::String ("0");
            const auto* def = index.find (id);

            if (def == nullptr || ! ParameterIdIndex::isParameterKind (def->kind))
                root.removeChild (i, nullptr);

            continue;
        }

        const auto* def = index.find (type);

        if (def == nullptr || ! ParameterIdIndex::isRootChildKind (def->kind))
            root.removeChild (i, nullptr);
    }
}

/** The root's PARAM node of the id, from the index the repair built and kept current: each id's
    one node, which a walk over the root's thousand children would find first. */
juce::ValueTree indexedParam (const juce::ValueTree& root, const NodeMap& nodes, const juce::String& parameterId)
{
    const auto found = nodes.find (parameterId);
    return found != nodes.end() && found->second.getParent() == root ? found->second : juce::ValueTree();
}

int patternSlotOf (const juce::ValueTree& root, const NodeMap& nodes)
{
    constexpr const char* patternParameterId = "PATTERN";
    const auto node = indexedParam (root, nodes, patternParameterId);

    if (! node.hasProperty (ids::value))
        return -1;

    const auto slot = StateTree::readInt (node[ids::value], -1);
    return slot >= 0 && slot < ostrel::variantSlotCount ? slot : -1;
}

void repairVariants (juce::ValueTree& root, const NodeMap& nodes, TreeRepairReport& report)
{
    auto variants = root.getChildWithName (ids::variants);

    if (! variants.isValid())
    {
        variants = juce::ValueTree (ids::variants);
        root.appendChild (variants, nullptr);
    }

    auto current = variants[ids::current].toString();
    const auto slot = patternSlotOf (root, nodes);

    if (current.isNotEmpty() && ostrel::patternIndexForLabel (current) < 0)
    {
        Utility::log ("ensureParameters: variants current='%s' is not a pattern label, using the parameter's slot",
                      current.toRawUTF8());
        current = ostrel::patternLabel (slot < 0 ? 0 : slot);
        variants.setProperty (ids::current, current, nullptr);
    }

    if (slot >= 0)
    {
        const auto label = ostrel::patternLabel (slot);

        // Labels are compared by the slot they name, so an older spelling of the playing slot
        // ("A", "a01") is rewritten instead of queueing a switch to itself.
        if (current.isEmpty() || label.isEmpty() || ostrel::patternIndexForLabel (current) == slot)
        {
            setIfDifferent (variants, ids::current, label);
            current = label;
        }
        else
        {
            report.pendingSlot = slot;
            setIfDifferent (variants, ids::future, label);
        }
    }

    // Stored under the label "current" now holds, so that a state that named no variant does
    // not overwrite slot A01 with the pattern of another slot.
    report.variantToStore = current.isNotEmpty() ? current : ostrel::patternLabel (0);
}

void collectMacroWords (const ParameterIdIndex& index, const juce::ValueTree& root, const NodeMap& nodes,
                        TreeRepairReport& report)
{
    for (int n = 1; n <= ostrel::numMacros; ++n)
    {
        if (index.find (ostrel::macroParameterId (n)) == nullptr)
            continue;

        const auto node = indexedParam (root, nodes, ostrel::macroParameterId (n));
        const auto value = readNumber (node[ids::value]);
        report.macroWords[(size_t) n - 1] = macroControllerWord (value.has_value() ? (float) juce::jlimit (-1.0, 1.0, *value) : 0.0f);
    }
}

std::optional<int> channelOf (const juce::ValueTree& root, const juce::Identifier& name)
{
    constexpr int lowestChannel = 0, highestChannel = 16;
    const auto* value = root.getPropertyPointer (name);

    if (value == nullptr)
        return std::nullopt;

    // A value that is no number at all leaves the engine's channel as it is.
    if (! readNumber (*value).has_value())
        return std::nullopt;

    return juce::jlimit (lowestChannel, highestChannel, StateTree::readInt (*value, 0));
}

/** Keeps the engine's bulk-apply depth raised for the live part of the pass. */
class BulkApplyScope
{
public:
    BulkApplyScope (ParameterRepairHost& h, bool raise) : host (h), raised (raise)
    {
        if (raised)
            host.beginBulkApply();
    }

    ~BulkApplyScope()
    {
        if (raised)
            host.endBulkApply();
    }

private:
    ParameterRepairHost& host;
    const bool raised;

    JUCE_DECLARE_NON_COPYABLE (BulkApplyScope)
};
} // namespace

//==============================================================================
ParameterIdIndex::ParameterIdIndex (std::vector<ostrel::ParameterDef> records)
    : defs (std::move (records))
{
    for (int i = 0; i < (int) defs.size(); ++i)
    {
        const auto id = defs[(size_t) i].parameterID.getParamID();
        byId[id] = i;
        byLowerCaseId[id.toLowerCase()] = i;
    }
}

const ParameterIdIndex& ParameterIdIndex::shared()
{
    static const ParameterIdIndex index (ostrel::makeParameterDefs());
    return index;
}

const ostrel::ParameterDef* ParameterIdIndex::find (const juce::String& id) const
{
    const auto found = byId.find (id);
    return found != byId.end() ? &defs[(size_t) found->second] : nullptr;
}

const ostrel::ParameterDef* ParameterIdIndex::findTarget (const juce::String& target) const
{
    if (target.isEmpty())
        return nullptr;

    if (const auto* exact = find (target))
        return exact;

    const auto found = byLowerCaseId.find (target.toLowerCase());
    return found != byLowerCaseId.end() ? &defs[(size_t) found->second] : nullptr;
}

bool ParameterIdIndex::isParameterKind (Kind kind) noexcept
{
    return kind == Kind::intParameter || kind == Kind::floatParameter || kind == Kind::choiceParameter;
}

bool ParameterIdIndex::isRootChildKind (Kind kind) noexcept
{
    return kind == Kind::deviationLane || kind == Kind::automationLane || kind == Kind::stateChild;
}

MacroControllerWord macroControllerWord (float position) noexcept
{
    const auto p = std::isnan (position) ? 0.0 : juce::jlimit (-1.0, 1.0, (double) position);
    // std::nearbyint takes halves to even in the default rounding mode.
    const auto word = juce::jlimit (0, largestControllerWord,
                                    (int) std::nearbyint (p * macroControllerCentre + macroControllerCentre));
    return { word >> 7, word & 0xff };
}

//==============================================================================
struct ValidLanes::Entry
{
    Entry (const juce::ValueTree& lane, int neededSteps) : watch (lane), needed (neededSteps) {}

    Utility::SubtreeWatch watch;
    int needed;
};

ValidLanes::ValidLanes (std::function<void (std::vector<juce::ValueTree>&&)> letGo) : release (std::move (letGo)) {}

ValidLanes::~ValidLanes() = default;

bool ValidLanes::keepIfHeld (const juce::ValueTree& lane, int needed)
{
    // A lane held still keeps the watch it had, which has seen every change since it was read.
    for (auto& entry : last)
        if (entry != nullptr && entry->watch.tree() == lane)
        {
            if (entry->needed != needed || entry->watch.changed())
                return false;
            next.push_back (std::move (entry));
            return true;
        }
    return false;
}

void ValidLanes::begin()
{
    next.clear();
}

void ValidLanes::found (const juce::ValueTree& lane, int needed)
{
    next.push_back (std::make_unique<Entry> (lane, needed));
}

void ValidLanes::end()
{
    std::vector<juce::ValueTree> dropped;
    for (const auto& entry : last)
        if (entry != nullptr)
            dropped.push_back (entry->watch.tree());
    last = std::move (next);
    next.clear();
    if (release != nullptr)
        release (std::move (dropped));
}

//==============================================================================
TreeRepairReport repairStateTree (juce::ValueTree& tree, const RepairFlags& flags, ParameterRepairHost& host,
                                  const ParameterIdIndex& index)
{
    TreeRepairReport report;

    if (! tree.isValid())
        return report;

    report.liveState = host.isLiveState (tree);

    auto nodes = indexParameterNodes (tree);
    LaneParents laneParents (tree);
    auto* validLanes = report.liveState ? host.validLanes() : nullptr;
    if (validLanes != nullptr)
        validLanes->begin();

    for (const auto& def : index.records())
    {
        const auto id = def.parameterID.getParamID();

        if (ParameterIdIndex::isParameterKind (def.kind))
            repairParameterNode (tree, nodes, def);
        else if (def.kind == Kind::deviationLane)
            repairDeviationLane (tree, laneParents, nodes, id, flags, host,
                                 report.liveState ? &report.lanesRead : nullptr, validLanes);
        else if (def.kind == Kind::automationLane)
            repairAutomationLane (tree, laneParents, id, flags, host);
    }

    repairMacros (nodes, index);

    report.macrosTowardsSettings = flags.macrosToSettings || host.adoptingBondState() || ! host.macrosAreGlobal();

    // Writing the settings changes what every instance reads, so that direction waits for the
    // live state; reading them only fills the tree.
    if (! report.macrosTowardsSettings)
        host.readGlobalMacros (tree);

    // Lanes reseeded along with the sides are not what was read of them.
    if (repairMelodicSides (tree, flags, report.liveState, host))
        report.lanesRead.clear();

    // A lane reseeded above was seen to change by its watch, and is read again next time.
    if (validLanes != nullptr)
        validLanes->end();

    const auto target = host.patternTarget();
    derivePhraseName (tree, target == 0 || target == 1 ? target : bothSidesTarget, report);

    removeUnknownChildren (tree, index);
    repairVariants (tree, nodes, report);
    collectMacroWords (index, tree, nodes, report);

    return report;
}

void completeRootChildren (juce::ValueTree& tree, const ParameterIdIndex& index)
{
    if (! tree.isValid())
        return;

    auto nodes = indexParameterNodes (tree);
    for (const auto& def : index.records())
        if (ParameterIdIndex::isParameterKind (def.kind))
            repairParameterNode (tree, nodes, def);

    removeUnknownChildren (tree, index);

    // The lane repair makes each lane it finds missing, its container first when there is none.
    for (const auto* container : { &ids::melodic, &ids::automations })
        if (! tree.getChildWithName (*container).isValid())
            tree.appendChild (juce::ValueTree (*container), nullptr);
}

void ensureParameters (juce::ValueTree& tree, const RepairFlags& flags, ParameterRepairHost& host,
                       const ParameterIdIndex& index)
{
    if (! tree.isValid())
        return;

    const auto live = host.isLiveState (tree);

    host.writeDeviceSettings (tree, flags.forceVirtualMidi);

    if (live)
        host.setDeviceChannels (channelOf (tree, ids::channelA), channelOf (tree, ids::channelB));

    const BulkApplyScope bulkApply (host, live);

    auto report = repairStateTree (tree, flags, host, index);

    if (! live)
        return;

    if (report.macrosTowardsSettings)
        host.writeGlobalMacros (tree);

    host.setCurrentPhraseName (report.phraseName);
    host.refreshOpenEditor();

    if (report.pendingSlot >= 0)
        host.queueVariantSwitch (report.pendingSlot);

    host.storeLiveVariant (report.variantToStore);
    host.connectRepairedValues (report.lanesRead);
    host.updateRealtimeTables (report.macroWords);

    // Outside the callback lock: the phrase manager writes the tree, which the audio callback
    // never needs to wait for.
    if (report.restorePreviousName && host.currentPhraseName().isEmpty() && report.previousPatternName.isNotEmpty())
        host.setCurrentPhraseName (report.previousPatternName);

    host.updateCurrentPass();
}
} // namespace Service
