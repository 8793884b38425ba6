#include "Utility/SavedStateView.h"

#include "Service/State/RhythmTree.h"
#include "Service/State/StateTree.h"
#include "Service/State/StateUpgrade.h"
#include "Utility/ParameterValueTreeState.h"
#include "Utility/TreeRelease.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <functional>

namespace ostrel
{
namespace savedstateview
{
const juce::Identifier sequencerKey { "sequencer" }, laneStepType { "step" }, seedKey { "seed" };
const juce::String automationLanePrefix { "automation:" }, storedVariantPrefix { "variant:" };
constexpr int unassignedSequencer = 127;

bool isAutomationLane (const juce::ValueTree& node)
{
    static constexpr char prefix[] = "automation:";
    return std::strncmp (node.getType().getCharPointer().getAddress(), prefix, sizeof (prefix) - 1) == 0;
}

bool isDeviationLane (const juce::ValueTree& node)
{
    static constexpr char prefix[] = "deviation:";
    return std::strncmp (node.getType().getCharPointer().getAddress(), prefix, sizeof (prefix) - 1) == 0;
}

// The root's children whose lanes the pass counts size, the melodic first, and the older melodic
// pattern the sizing may count steps in.
const juce::Identifier laneHolders[] { "melodic", "pattern", "automations", "rhythm", "chord" };

bool holds (const std::vector<juce::ValueTree>& trees, const juce::ValueTree& tree)
{
    return std::find (trees.begin(), trees.end(), tree) != trees.end();
}
} // namespace savedstateview

namespace
{
/** The parameter's current value when its node (the root's child at this place) holds another
    (or none), for the node's id. */
const std::atomic<float>* movedParameter (ParameterValueTreeState& parameters, const juce::ValueTree& node, int index)
{
    if (! node.hasType (StateTree::ids::param))
        return nullptr;

    const auto* current = parameters.rawValueOfNode (index, node[StateTree::ids::id].toString());
    if (current == nullptr)
        return nullptr;

    const auto* stored = node.getPropertyPointer (StateTree::ids::value);
    return stored == nullptr || (float) *stored != current->load() ? current : nullptr;
}
} // namespace

bool setsLaneSteps (const juce::String& parameterId)
{
    return parameterId.endsWith (":ITERATIONS");
}

void storeParameterValues (ParameterValueTreeState& parameters, juce::ValueTree& copy)
{
    int index = 0;
    for (auto node : copy)
        if (const auto* current = movedParameter (parameters, node, index++))
            node.setProperty (StateTree::ids::value, current->load(), nullptr);
}

SavedStateView::SavedStateView (const juce::ValueTree& liveRoot)
    : live (liveRoot), liveVariants (liveRoot.getChildWithName (StateTree::ids::variants))
{
    root = juce::ValueTree (live.getType());
    root.copyPropertiesFrom (live, nullptr);
}

void SavedStateView::copyRootChild (const juce::Identifier& type)
{
    if (const auto child = live.getChildWithName (type); child.isValid())
        root.appendChild (child.createCopy(), nullptr);
    rootChildrenListed = false;
}

bool SavedStateView::writeParameterValues (ParameterValueTreeState& parameters)
{
    parameterNodes.clear();
    movedPassCounts.clear();
    bool laneStepsChange = false;
    int index = 0;

    for (const auto& node : live)
    {
        if (const auto* current = movedParameter (parameters, node, index))
        {
            // As setProperty stores a float: a var holding it as a double.
            const juce::var value (current->load());
            if (setsLaneSteps (node[StateTree::ids::id].toString()))
            {
                movedPassCounts.emplace_back (node, value);
                laneStepsChange = true;
            }
            parameterNodes.push_back ({ index, node, { StateTree::ids::value, value } });
        }
        ++index;
    }

    rootChildrenListed = false;
    return laneStepsChange;
}

bool SavedStateView::fitLanesToWrittenPasses (bool everyHolder)
{
    if (! live.getChildWithName (savedstateview::laneHolders[0]).isValid())
        return false;

    auto sized = holdersSizedByMovedPasses();
    if (everyHolder)
        sized.fill (true);

    // What the sizing reads: the pass counts among the root's PARAM nodes (in their order, as a
    // later duplicate wins), the melodic steps and the children whose lanes a moved count sizes.
    // Nothing else of the state is copied: the live state holds its lanes fitted to the counts
    // its nodes hold (the save checked that), so a child no moved count sizes is written as it is.
    juce::ValueTree parts (live.getType());
    auto parameterNode = parameterNodes.begin();
    int index = -1;

    for (const auto& child : live)
    {
        ++index;
        const bool moved = parameterNode != parameterNodes.end() && parameterNode->index == index;
        const auto* movedValue = moved ? &(parameterNode++)->written : nullptr;

        if (child.hasType (StateTree::ids::param))
        {
            if (setsLaneSteps (child[StateTree::ids::id].toString()))
            {
                auto written = child.createCopy();
                if (movedValue != nullptr)
                    written.setProperty (movedValue->name, movedValue->value, nullptr);
                parts.appendChild (written, nullptr);
            }
            continue;
        }

        const auto* holder = std::find (std::begin (savedstateview::laneHolders), std::end (savedstateview::laneHolders), child.getType());
        if (holder != std::end (savedstateview::laneHolders)
            && sized[(size_t) (holder - std::begin (savedstateview::laneHolders))]
            && ! parts.getChildWithName (child.getType()).isValid())
            parts.appendChild (child.createCopy(), nullptr);
    }

    normaliseState (parts);

    for (int i = parts.getNumChildren(); --i >= 0;)
    {
        auto child = parts.getChild (i);
        parts.removeChild (i, nullptr);
        if (! child.hasType (StateTree::ids::param))
            root.appendChild (child, nullptr);
    }
    rootChildrenListed = false;
    return true;
}

bool SavedStateView::planLaneFitsToWrittenPasses (std::vector<LaneStepCount>& lanesToCount)
{
    laneFits.clear();
    laneFitCursor = 0;
    if (! live.getChildWithName (savedstateview::laneHolders[0]).isValid())
        return false;

    const std::function<juce::var (const juce::ValueTree&)> writtenValue = [this] (const juce::ValueTree& node)
    {
        for (const auto& [moved, value] : movedPassCounts)
            if (moved == node)
                return value;
        return node.getProperty (StateTree::ids::value);
    };

    std::vector<LaneStepCount> counted;
    if (! planLaneFits (live, writtenValue, laneFits, counted))
    {
        laneFits.clear();
        return false;
    }
    lanesToCount.insert (lanesToCount.begin(), std::make_move_iterator (counted.begin()), std::make_move_iterator (counted.end()));
    return true;
}

void SavedStateView::fitChildren (const LaneFit& fit, std::vector<juce::ValueTree>& children)
{
    const auto added = [this] (int value)
    {
        auto& step = addedSteps[value];
        if (! step.isValid())
        {
            step = juce::ValueTree (savedstateview::laneStepType);
            step.setProperty (StateTree::ids::value, value, nullptr);
        }
        return step;
    };

    if (fit.wholeChildren)
    {
        if ((int) children.size() > fit.steps)
            children.resize ((size_t) fit.steps);
        while ((int) children.size() < fit.steps)
            children.push_back (added (0));
        return;
    }

    int steps = 0;
    for (const auto& child : children)
        if (child.hasType (savedstateview::laneStepType))
            ++steps;

    // Surplus steps go from the end, whatever else the lane holds; missing ones follow every child.
    for (auto i = children.size(); i-- > 0 && steps > fit.steps;)
    {
        if (children[i].hasType (savedstateview::laneStepType))
        {
            children.erase (children.begin() + (std::ptrdiff_t) i);
            --steps;
        }
    }

    if (steps < fit.steps)
    {
        drawnSteps.resize (laneFits.size());
        auto& drawn = drawnSteps[(size_t) (&fit - laneFits.data())];
        if (drawn.empty())
        {
            RhythmTree::LaneValues values;
            RhythmTree::drawLaneValues (StateTree::int64Property (fit.lane, savedstateview::seedKey, 0), values);
            for (int k = steps; k < fit.steps; ++k)
                drawn.push_back (added (values[(size_t) std::min (k, RhythmTree::maxLaneSteps - 1)]));
        }
        children.insert (children.end(), drawn.begin(), drawn.end());
    }
}

const LaneFit* SavedStateView::findLaneFit (const juce::ValueTree& lane)
{
    // The write meets the lanes in nearly the order the plan did (the parts again in the
    // refreshed slot), so the search starts where the last lane was found.
    if (laneFitCursor > 0 && laneFits[laneFitCursor - 1].lane == lane)
        return &laneFits[laneFitCursor - 1];

    const auto count = laneFits.size();
    for (size_t n = 0; n < count; ++n)
    {
        const auto index = (laneFitCursor + n) % count;
        if (laneFits[index].lane == lane)
        {
            laneFitCursor = index + 1;
            return &laneFits[index];
        }
    }
    return nullptr;
}

std::array<bool, 5> SavedStateView::holdersSizedByMovedPasses() const
{
    // As the upgrade sizes them: the melodic lanes and the automation lanes by the table of pass
    // counts (each key's last count among the root's nodes), the rhythm voices' lanes by the
    // "RHYTHM:L" counts and the chord lanes by the "CHORD:" ones. A moved count of a key that a
    // later node repeats changes nothing in the table.
    bool table = false, rhythm = false, chord = false;
    std::vector<std::pair<juce::String, int>> movedKeys;

    for (const auto& [index, node, written] : parameterNodes)
    {
        const auto id = node[StateTree::ids::id].toString();
        if (! setsLaneSteps (id))
            continue;

        rhythm = rhythm || id.startsWith ("RHYTHM:L");
        chord = chord || id.startsWith ("CHORD:");
        movedKeys.emplace_back (id.upToFirstOccurrenceOf (":", false, false).toLowerCase(), index);
    }

    if (! movedKeys.empty())
    {
        std::map<juce::String, int> lastOfKey;
        int index = -1;
        for (const auto& child : live)
        {
            ++index;
            if (! child.hasType (StateTree::ids::param))
                continue;
            if (const auto id = child[StateTree::ids::id].toString(); setsLaneSteps (id))
                lastOfKey[id.upToFirstOccurrenceOf (":", false, false).toLowerCase()] = index;
        }

        for (const auto& [key, index] : movedKeys)
            table = table || lastOfKey[key] == index;
    }

    // The automation lanes read the rhythm's and the chord pattern's steps, so those come with them.
    return { table, table, table, table || rhythm, table || chord };
}

void SavedStateView::writeFittedSlot (const juce::ValueTree& stored)
{
    auto copy = stored.createCopy();
    normaliseState (copy);
    fittedSlots.emplace_back (stored, std::move (copy));
}

void SavedStateView::releaseCopiesIn (BackgroundWorker& worker)
{
    // Every other handle to a node of the copies goes first: a node still held would be freed
    // here, from its top down, when the view goes.
    rootChildren.clear();
    rootChildrenListed = false;
    laneFits.clear();
    drawnSteps.clear();
    addedSteps.clear();
    compactedAutomations.clear();
    compactedLanes.clear();
    Utility::releaseTreeInBackground (std::move (root), worker);
    root = {};
    std::vector<juce::ValueTree> slots;
    for (auto& fitted : fittedSlots)
        slots.push_back (std::move (fitted.second));
    fittedSlots.clear();
    if (! slots.empty())
        Utility::releaseTreesInBackground (std::move (slots), &worker);

}

void SavedStateView::omitRootChildren (const juce::Identifier& type)
{
    omitted.push_back (type);
    rootChildrenListed = false;
}

juce::ValueTree SavedStateView::variantsProperties()
{
    if (liveVariants.isValid() && ! variantsShell.isValid())
    {
        variantsShell = juce::ValueTree (liveVariants.getType());
        variantsShell.copyPropertiesFrom (liveVariants, nullptr);
        rootChildrenListed = false;
    }
    return variantsShell;
}

void SavedStateView::refreshStoredSlot (const juce::Identifier& type)
{
    slotType = type;
    slotShell = juce::ValueTree (type);
}

const std::vector<juce::ValueTree>& SavedStateView::writtenRootChildren()
{
    if (! rootChildrenListed)
    {
        listRootChildren (rootChildren);
        rootChildrenListed = true;
    }
    return rootChildren;
}

void SavedStateView::listRootChildren (std::vector<juce::ValueTree>& children)
{
    children.clear();
    std::vector<juce::ValueTree> replacements;
    for (const auto& child : root)
        replacements.push_back (child);
    std::vector<bool> used (replacements.size(), false);
    auto parameterNode = parameterNodes.begin();
    int index = -1;

    for (const auto& child : live)
    {
        ++index;
        if (std::find (omitted.begin(), omitted.end(), child.getType()) != omitted.end())
            continue;

        // A moved parameter's node is written as it is, with its value replaced in the text.
        if (parameterNode != parameterNodes.end() && parameterNode->index == index)
        {
            children.push_back ((parameterNode++)->node);
            continue;
        }

        bool replaced = false;
        for (size_t r = 0; r < replacements.size() && ! replaced; ++r)
        {
            if (! used[r] && replacements[r].hasType (child.getType()))
            {
                children.push_back (replacements[r]);
                used[r] = replaced = true;
            }
        }

        if (replaced)
            continue;

        children.push_back (child == liveVariants && variantsShell.isValid() ? variantsShell : child);
    }

    for (size_t r = 0; r < replacements.size(); ++r)
        if (! used[r])
            children.push_back (replacements[r]);
}

void SavedStateView::noteAutomations (const juce::ValueTree& partsHolder, const std::vector<juce::ValueTree>* listed)
{
    juce::ValueTree automations;

    if (listed != nullptr)
    {
        for (const auto& child : *listed)
        {
            if (child.hasType (StateTree::ids::automations))
            {
                automations = child;
                break;
            }
        }
    }
    else
    {
        automations = partsHolder.getChildWithName (StateTree::ids::automations);
    }

    if (automations.isValid() && ! savedstateview::holds (compactedAutomations, automations))
        compactedAutomations.push_back (automations);
}

bool SavedStateView::rewritesChildren (const juce::ValueTree& node, int depth)
{
    // The writer asks for every node it writes through the view, leaves included, so this sees
    // exactly the nodes the saved text holds (and none of those the save leaves out).
    if (isLegacyInstrument (node))
        legacyInstrumentWritten = true;

    if (countingDepth >= 0)
        noteLaneStep (node, depth);

    if (depth == 0)
        return node == root;

    // The shells have no children of their own: these come before the test for a leaf.
    if (depth == 1 && liveVariants.isValid() && (node == variantsShell || node == liveVariants))
        return true;

    if (depth == 2 && slotShell.isValid() && node == slotShell)
        return true;

    // A lane written fitted, which may have no children of its own yet.
    if (! laneFits.empty() && depth >= 2 && savedstateview::isDeviationLane (node) && findLaneFit (node) != nullptr)
        return true;

    // Most nodes are steps, and a node without children has none to leave out.
    if (node.getNumChildren() == 0)
        return false;

    // A lane inside the one being counted is left for the count after the write.
    if (! countedLanes.empty() && countingDepth < 0 && savedstateview::isDeviationLane (node))
        startLaneCount (node, depth);

    if (node.hasType (StateTree::ids::automations))
        return savedstateview::holds (compactedAutomations, node);

    return (depth == 2 || depth == 4) && ! compactedLanes.empty() && savedstateview::isAutomationLane (node)
           && savedstateview::holds (compactedLanes, node);
}

void SavedStateView::rewriteChildren (const juce::ValueTree& node, int depth, std::vector<juce::ValueTree>& children)
{
    if (depth == 0)
    {
        rootParameterCursor = 0;
        children = writtenRootChildren();
        noteAutomations (root, &children);
        return;
    }

    if (depth == 1 && (node == variantsShell || node == liveVariants))
    {
        if (node == variantsShell)
        {
            children.clear();
            for (const auto& child : liveVariants)
                children.push_back (child);
        }

        for (auto& child : children)
            for (const auto& [stored, fitted] : fittedSlots)
                if (child == stored)
                    child = fitted;

        if (slotShell.isValid())
        {
            const auto found = std::find_if (children.begin(), children.end(),
                                             [this] (const juce::ValueTree& child) { return child.hasType (slotType); });
            if (found != children.end())
                *found = slotShell;
            else
                children.push_back (slotShell);
        }

        // A refreshed slot holds the root's parts, whose automations were noted with the root's.
        for (const auto& child : children)
            if (child != slotShell && child.getType().toString().startsWith (savedstateview::storedVariantPrefix))
                noteAutomations (child, nullptr);
        return;
    }

    if (depth >= 2 && ! laneFits.empty() && savedstateview::isDeviationLane (node))
    {
        if (const auto* fit = findLaneFit (node))
        {
            fitChildren (*fit, children);
            return;
        }
    }

    if (depth == 2 && node == slotShell)
    {
        slotParameterCursor = 0;
        children.clear();
        for (const auto& child : writtenRootChildren())
            if (! child.hasType (StateTree::ids::variants) && ! child.hasType (StateTree::ids::unifiedLocal))
                children.push_back (child);
        return;
    }

    if (node.hasType (StateTree::ids::automations))
    {
        for (const auto& lane : children)
            if (lane.getType().toString().startsWith (savedstateview::automationLanePrefix)
                && (int) lane.getProperty (savedstateview::sequencerKey, savedstateview::unassignedSequencer)
                       == savedstateview::unassignedSequencer
                && ! savedstateview::holds (compactedLanes, lane))
                compactedLanes.push_back (lane);
        return;
    }

    // An automation lane whose steps are left out.
    children.erase (std::remove_if (children.begin(), children.end(),
                                    [] (const juce::ValueTree& step) { return step.hasType (savedstateview::laneStepType); }),
                    children.end());
}

const Utility::TreeXmlProperty* SavedStateView::replacedProperty (const juce::ValueTree& child, int depth)
{
    // Only the root's list (depth 1) and the refreshed slot's (depth 3) hold the moved nodes, each
    // in rising order; a node of another list is none of them, so it never matches.
    if (depth != 1 && depth != 3)
        return nullptr;

    auto& cursor = depth == 1 ? rootParameterCursor : slotParameterCursor;
    if (cursor >= parameterNodes.size() || ! (parameterNodes[cursor].node == child))
        return nullptr;
    return &parameterNodes[cursor++].written;
}

void SavedStateView::countLaneSteps (std::vector<LaneStepCount> lanes)
{
    countedLanes.clear();
    countedLanes.reserve (lanes.size());
    for (auto& lane : lanes)
        countedLanes.push_back ({ std::move (lane), false });
    laneCursor = 0;
    countingDepth = -1;
}

void SavedStateView::noteLaneStep (const juce::ValueTree& node, int depth)
{
    if (depth == countingDepth + 1)
    {
        if (node.hasType (savedstateview::laneStepType))
            ++stepsCounted;
    }
    else if (depth <= countingDepth)
    {
        finishLaneCount();
    }
}

void SavedStateView::startLaneCount (const juce::ValueTree& node, int depth)
{
    // Outward from where the last lane was found: the next lane written is mostly the next one
    // listed, and a tree whose parts are written in another order than the check lists them is
    // found within that tree's lanes.
    const auto count = countedLanes.size();
    for (size_t distance = 0; distance < count; ++distance)
    {
        for (const auto index : { laneCursor + distance, laneCursor - 1 - distance })
        {
            if (index >= count || ! (countedLanes[index].expected.lane == node))
                continue;

            laneCursor = index;
            countingDepth = depth;
            stepsCounted = 0;
            return;
        }
    }
}

void SavedStateView::finishLaneCount()
{
    auto& lane = countedLanes[laneCursor];
    laneMissized = laneMissized || stepsCounted != lane.expected.steps;
    lane.counted = true;
    ++laneCursor;
    countingDepth = -1;
}

bool SavedStateView::upgradeWouldChangeWritten()
{
    if (countingDepth >= 0)
        finishLaneCount();

    for (auto& lane : countedLanes)
    {
        if (! lane.counted)
        {
            laneMissized = laneMissized || ! laneHoldsSteps (lane.expected.lane, lane.expected.steps);
            lane.counted = true;
        }
    }

    return legacyInstrumentWritten || laneMissized;
}
} // namespace ostrel
