#include "Service/State/VariantManager.h"

#include "Ostrel.h"
#include "Service/State/StateTree.h"
#include "Utility/BackgroundWorker.h"
#include "Utility/Log.h"
#include "Utility/MainThreadSlice.h"
#include "Utility/TreeCopy.h"
#include "Utility/TreeRelease.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Service
{
namespace
{
const juce::String patternParameterId { "PATTERN" };
const juce::Identifier laneIterationId { "iteration" };
const juce::Identifier soundsId { "sounds" };
const juce::Identifier ledgerId { "ledger" };

/** Children that stay with the live tree whatever variant plays. */
const juce::Identifier* const liveOnlyChildren[] = { &ostrel::ids::variants, &ledgerId, &soundsId, &ostrel::ids::unifiedLocal };

bool isLiveOnly (const juce::ValueTree& child)
{
    for (const auto* type : liveOnlyChildren)
        if (child.hasType (*type))
            return true;
    return false;
}

bool isSlot (int slot) noexcept { return slot >= 0 && slot < VariantManager::slotCount; }

juce::Identifier storedName (int slot) { return ostrel::storedVariantPrefix + ostrel::patternLabel (slot); }

juce::String currentText (const juce::ValueTree& variants)
{
    return variants.getProperty (ostrel::ids::current, "A01").toString();
}

/** The lane tree of a pass lane: under "automations" for the automation lanes, under
    "melodic" for the others. */
juce::ValueTree passLaneTree (const juce::ValueTree& root, const juce::String& laneName)
{
    const auto parent = root.getChildWithName (laneName.startsWithIgnoreCase ("automat") ? StateTree::ids::automations
                                                                                         : StateTree::ids::melodic);
    return parent.getChildWithName (StateTree::deviationPrefix + laneName);
}

void removeChildrenOfType (juce::ValueTree& tree, const juce::Identifier& type)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).hasType (type))
            tree.removeChild (i, nullptr);
}

/** The slot a label names, an empty label standing for (and replaced by) the live one; logs a
    label that names no slot, for the caller named. */
int slotOfLabel (juce::String& label, const juce::String& live, const char* caller)
{
    if (label.isEmpty())
        label = live;

    const int slot = ostrel::patternIndexForLabel (label);
    if (! isSlot (slot))
        Utility::log ("%s: '%s' is not a pattern label", caller, label.toRawUTF8());
    return slot;
}

/** The mark of a slot left to the parts of the root it belongs to (see storedSlot). */
const juce::Identifier leftToPartsId { "leftToParts" };

bool isPatternNode (const juce::ValueTree& child)
{
    return child.hasType (ostrel::ids::param) && child[ostrel::ids::id].toString() == patternParameterId;
}

/** Gives a stored pattern's slot selector (a copy of the live one, which names the target by the
    time the switch is applied) the value it had when the switch was asked for. */
void setStoredSelector (juce::ValueTree node, const juce::var& value)
{
    if (node.isValid() && ! value.isVoid())
        node.setProperty (ostrel::ids::value, value, nullptr);
}

/** A switch's exchange of parts as one undoable step: the parts the target holds differently
    trade places with the live ones (by their index in the live tree), the slot of the pattern
    that played gets the nodes that make it whole, and the target's slot is left to the parts.
    Each slot is set to exactly the children and properties it had or gets, whatever was written
    into it outside the history meanwhile (a slot left to the parts is filled when read), so undo
    and redo give both patterns back whole. What only this step holds is freed on the worker. */
class PartsExchangeStep : public juce::UndoableAction
{
public:
    struct SlotSide
    {
        juce::ValueTree slot;
        std::vector<juce::ValueTree> before, after;
        juce::NamedValueSet propertiesBefore, propertiesAfter;
    };

    struct Trade
    {
        int index;
        juce::ValueTree outgoing, incoming;
    };

    PartsExchangeStep (juce::ValueTree liveRoot, ostrel::BackgroundWorker& releaseWorker)
        : root (std::move (liveRoot)), worker (releaseWorker)
    {
    }

    ~PartsExchangeStep() override
    {
        std::vector<juce::ValueTree> held;
        for (auto* side : { &from, &to })
        {
            held.insert (held.end(), side->before.begin(), side->before.end());
            held.insert (held.end(), side->after.begin(), side->after.end());
            side->before.clear();
            side->after.clear();
        }
        for (auto& trade : trades)
        {
            held.push_back (std::move (trade.outgoing));
            held.push_back (std::move (trade.incoming));
        }
        trades.clear();
        Utility::releaseTreesInBackground (std::move (held), &worker);
    }

    bool perform() override
    {
        if (! std::exchange (firstPerform, false) && beforeReplay)
            beforeReplay();
        return apply (true);
    }

    bool undo() override
    {
        if (beforeReplay)
            beforeReplay();
        return apply (false);
    }
    int getSizeInUnits() override { return Utility::ChildStep::sizeInUnits * (int) (2 * trades.size() + 2); }

    SlotSide from, to;
    std::vector<Trade> trades;
    /** Called before an undo or a redo moves the nodes again. */
    std::function<void()> beforeReplay;

private:
    bool apply (bool forward)
    {
        std::vector<juce::ValueTree> dropped;
        for (auto* side : { &from, &to })
            for (int i = side->slot.getNumChildren(); --i >= 0;)
            {
                dropped.push_back (side->slot.getChild (i));
                side->slot.removeChild (i, nullptr);
            }

        if (forward)
            for (const auto& trade : trades)
            {
                root.removeChild (trade.index, nullptr);
                root.addChild (trade.incoming, trade.index, nullptr);
            }
        else
            for (auto trade = trades.rbegin(); trade != trades.rend(); ++trade)
            {
                root.removeChild (trade->index, nullptr);
                root.addChild (trade->outgoing, trade->index, nullptr);
            }

        for (auto* side : { &from, &to })
        {
            auto& slot = side->slot;
            const auto& properties = forward ? side->propertiesAfter : side->propertiesBefore;
            slot.removeAllProperties (nullptr);
            for (int i = 0; i < properties.size(); ++i)
                slot.setProperty (properties.getName (i), *properties.getVarPointerAt (i), nullptr);
            for (const auto& child : forward ? side->after : side->before)
                slot.appendChild (child, nullptr);
        }

        // What was written into a slot outside the history (its filling from the parts) goes.
        Utility::releaseTreesInBackground (std::move (dropped), &worker);
        return true;
    }

    juce::ValueTree root;
    ostrel::BackgroundWorker& worker;
    bool firstPerform = true;

    JUCE_DECLARE_NON_COPYABLE (PartsExchangeStep)
};

/** Counts one bulk change on the engine for its lifetime. */
class BulkChange
{
public:
    explicit BulkChange (OstrelEngine& e) : engine (e) { ++engine.bulkChangeDepth; }
    ~BulkChange() { --engine.bulkChangeDepth; }

private:
    OstrelEngine& engine;
    JUCE_DECLARE_NON_COPYABLE (BulkChange)
};
} // namespace

namespace variantmanager
{
/** The same properties in the same order with values of the same kind: what a copy of the one
    would write, byte for byte, as the other. */
bool propertiesMatchExactly (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.getNumProperties() != b.getNumProperties())
        return false;

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);
        if (name != b.getPropertyName (i))
            return false;

        const auto& first = a.getProperty (name);
        const auto& second = b.getProperty (name);
        if (! first.hasSameTypeAs (second) || first != second)
            return false;
    }

    return true;
}

/** Makes target's children exactly copies of the given ones, and each kept child exactly a copy
    of its source, copying only the nodes that differ: a slot refreshed from the parts it already
    holds (a restored project's) costs a walk instead of a copy of the whole state. */
void mirrorChildren (juce::ValueTree target, const std::vector<juce::ValueTree>& sources)
{
    std::vector<std::pair<juce::ValueTree, juce::ValueTree>> pending;

    const auto mirrorLevel = [&pending] (juce::ValueTree& into, const auto& childAt, int count)
    {
        std::vector<int> replaced;
        std::vector<juce::ValueTree> toCopy;

        for (int i = 0; i < count; ++i)
        {
            const juce::ValueTree source = childAt (i);
            auto existing = into.getChild (i);

            // A node held elsewhere (an undo step, an editor) is replaced rather than changed
            // under its holder, as a whole copy would have done.
            if (existing.isValid() && existing.getType() == source.getType() && existing.getReferenceCount() == 2)
            {
                pending.emplace_back (std::move (existing), source);
                continue;
            }

            replaced.push_back (i);
            toCopy.push_back (source);
        }

        // The copies are made first (a restored state's whole parts, by several threads) and put
        // in place in the same order of changes as one by one.
        Utility::copyTreesInto (toCopy, [&into, &replaced] (size_t r, juce::ValueTree copy)
        {
            if (replaced[r] < into.getNumChildren())
                into.removeChild (replaced[r], nullptr);
            into.addChild (std::move (copy), replaced[r], nullptr);
        });

        while (into.getNumChildren() > count)
            into.removeChild (into.getNumChildren() - 1, nullptr);
    };

    mirrorLevel (target, [&sources] (int i) { return sources[(size_t) i]; }, (int) sources.size());

    while (! pending.empty())
    {
        auto [into, source] = std::move (pending.back());
        pending.pop_back();

        if (! propertiesMatchExactly (into, source))
        {
            into.removeAllProperties (nullptr);
            for (int i = 0; i < source.getNumProperties(); ++i)
            {
                const auto name = source.getPropertyName (i);
                into.setProperty (name, source.getProperty (name), nullptr);
            }
        }

        mirrorLevel (into, [&source] (int i) { return source.getChild (i); }, source.getNumChildren());
    }
}

/** Whether `stored`, marked as left to the parts, is the playing slot of the root it belongs to:
    only there does the mark say what it holds. */
bool standsForParts (const juce::ValueTree& stored)
{
    const auto variants = stored.getParent();
    const int slot = ostrel::patternIndexForLabel (currentText (variants));
    return isSlot (slot) && variants.getParent().isValid() && stored.hasType (storedName (slot));
}

/** The root's children a slot stores: all but those that stay with the live tree. */
std::vector<juce::ValueTree> storedParts (const juce::ValueTree& root)
{
    std::vector<juce::ValueTree> parts;
    for (const auto& child : root)
        if (! isLiveOnly (child))
            parts.push_back (child);
    return parts;
}

/** Fills a slot left to the parts with copies of them, without undo, as the load's store did. */
void fillFromParts (juce::ValueTree stored)
{
    stored.removeProperty (leftToPartsId, nullptr);
    if (standsForParts (stored))
        mirrorChildren (stored, storedParts (stored.getParent().getParent()));
    else
        Utility::log ("a pattern slot left to the parts is no longer the playing one: left empty");
}
} // namespace variantmanager

//==============================================================================
/** For each of the live root's stored parts (by its place among them), the stored nodes known to
    hold exactly what it holds, or known to differ: an exchange that found a target's part alike
    moved that node into the slot of the pattern that played, beside the live part it matched,
    and one that traded a part left the two it compared on either side. Knowing goes by node, not
    by place, so a pair holds wherever the two nodes move inside the tree. A pair is forgotten as
    soon as anything below either node changes or either leaves the tree: only the exchange's own
    moves, which change no node, are let pass. Listens to the engine's own state tree object, so a
    whole new state (redirected) forgets everything. Message thread. */
class VariantManager::KnownParts : private juce::ValueTree::Listener
{
public:
    explicit KnownParts (juce::ValueTree& liveRoot) : root (liveRoot) { root.addListener (this); }
    ~KnownParts() override { root.removeListener (this); }

    /** A stored node and whether it holds exactly what the live part holds. */
    struct Known
    {
        juce::ValueTree node;
        bool alike = false;
    };

    /** What is known of `stored` beside `live`, the k-th stored part: nothing (an invalid node),
        or whether the two hold exactly the same. */
    Known known (size_t k, const juce::ValueTree& live, const juce::ValueTree& stored) const
    {
        if (k >= entries.size() || entries[k].live != live)
            return {};
        const auto& list = entries[k].stored;
        const auto found = std::find_if (list.begin(), list.end(), [&stored] (const Known& s) { return s.node == stored; });
        return found != list.end() ? *found : Known();
    }

    /** After an exchange moved its parts: the stored parts as they are now and, for each, the
        stored node it was just compared with or known beside (invalid for none). What was known of
        a part that stayed is kept. */
    void exchanged (const std::vector<juce::ValueTree>& liveParts, const std::vector<Known>& found)
    {
        std::vector<Entry> next (liveParts.size());
        for (size_t k = 0; k < liveParts.size(); ++k)
        {
            auto& entry = next[k];
            entry.live = liveParts[k];
            if (k < entries.size() && entries[k].live == entry.live)
                entry.stored = std::move (entries[k].stored);

            if (k < found.size() && found[k].node.isValid())
            {
                const auto& node = found[k].node;
                entry.stored.erase (std::remove_if (entry.stored.begin(), entry.stored.end(), [&node] (const Known& s) { return s.node == node; }),
                                    entry.stored.end());
                entry.stored.push_back (found[k]);
            }

            // A node the exchange let go of (a slot's filling) is in no tree to watch any more.
            entry.stored.erase (std::remove_if (entry.stored.begin(), entry.stored.end(),
                                                [this] (const Known& s) { return ! s.node.isAChildOf (root); }),
                                entry.stored.end());
        }
        entries = std::move (next);
        lastForgotten = {};

        slotsHolding.clear();
        for (const auto& entry : entries)
            for (const auto& s : entry.stored)
                if (const auto slot = s.node.getParent(); std::find (slotsHolding.begin(), slotsHolding.end(), slot) == slotsHolding.end())
                    slotsHolding.push_back (slot);
    }

    void forgetAll()
    {
        entries.clear();
        slotsHolding.clear();
        lastForgotten = {};
    }

    /** Raised while the exchange moves nodes from place to place, which changes none of them. */
    void setMoving (bool on)
    {
        moving = on;
        // What the exchange lets go of is not held here.
        lastForgotten = {};
    }

private:
    struct Entry
    {
        juce::ValueTree live;
        std::vector<Known> stored;
    };

    bool moving = false;

    /** The node a change belongs to: a part (a child of the root that a slot stores; `slot`
        invalid) or a slot's child, when the changed node is that node or lies below it. Invalid
        for the root, "variants", a slot itself, and what stays with the live tree. */
    struct Paired
    {
        juce::ValueTree node, slot;
    };

    Paired pairedNodeOf (const juce::ValueTree& node) const
    {
        // The chain of parents from the node up: the last three below the root decide.
        juce::ValueTree below[3];
        for (auto at = node; at.isValid(); at = at.getParent())
        {
            if (at == root)
            {
                const auto& child = below[0];
                if (child.hasType (ostrel::ids::variants))
                    return { below[2], below[1] }; // no node for "variants" and a slot
                if (! child.isValid() || isLiveOnly (child))
                    return {};
                return { child, {} };
            }
            below[2] = below[1];
            below[1] = below[0];
            below[0] = at;
        }
        return {};
    }

    /** Forgets every pair of a node that changed or, `leaving` set, left the tree: then no
        reference to it is kept, so that whoever let it go frees it. */
    void forget (const Paired& paired, bool leaving)
    {
        const auto& node = paired.node;
        // Parameters are never paired (see exchangeParts): automation writes them many times a
        // second, and each write would search every pair for nothing.
        if (entries.empty() || ! node.isValid() || node.hasType (ostrel::ids::param))
            return;
        if (node == lastForgotten)
        {
            if (! leaving)
                return;
            lastForgotten = {};
        }

        if (! paired.slot.isValid())
        {
            for (auto& entry : entries)
                if (entry.live == node)
                {
                    entry.stored.clear();
                    if (leaving)
                        entry.live = {};
                }
        }
        else if (std::find (slotsHolding.begin(), slotsHolding.end(), paired.slot) != slotsHolding.end())
        {
            // A slot's k-th child pairs with the k-th part, whichever pattern it holds.
            const auto erase = [&node] (Entry& entry)
            {
                const auto found = std::find_if (entry.stored.begin(), entry.stored.end(), [&node] (const Known& s) { return s.node == node; });
                if (found == entry.stored.end())
                    return false;
                entry.stored.erase (found);
                return true;
            };
            const auto hint = (size_t) paired.slot.indexOf (node);
            if (hint >= entries.size() || ! erase (entries[hint]))
                for (auto& entry : entries)
                    erase (entry);
        }

        if (! leaving)
            lastForgotten = node;
    }

    void changedAt (const juce::ValueTree& node)
    {
        if (! entries.empty())
            forget (pairedNodeOf (node), false);
    }

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier&) override { changedAt (node); }
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override { changedAt (parent); }
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override { changedAt (parent); }

    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override
    {
        if (entries.empty())
            return;

        if (const auto owner = pairedNodeOf (parent); owner.node.isValid())
        {
            forget (owner, false);
            return;
        }

        // The child left the root, "variants" or a slot: unless the exchange moves it, nothing
        // sees what may be written into it from now on.
        if (moving)
            return;
        if (parent == root)
        {
            if (child.hasType (ostrel::ids::variants))
                forgetAll();
            else if (! isLiveOnly (child))
                forget ({ child, {} }, true);
        }
        else if (parent.hasType (ostrel::ids::variants) && parent.getParent() == root)
        {
            forgetAll(); // a whole slot
        }
        else if (parent.getParent().hasType (ostrel::ids::variants) && parent.getParent().getParent() == root)
        {
            forget ({ child, parent }, true);
        }
    }

    void valueTreeRedirected (juce::ValueTree&) override { forgetAll(); }

    juce::ValueTree& root;
    std::vector<Entry> entries;
    /** The slots that hold a node of some pair. */
    std::vector<juce::ValueTree> slotsHolding;
    /** The last node forgotten, still in the tree: a burst of changes below one part looks it up
        once. */
    juce::ValueTree lastForgotten;

    JUCE_DECLARE_NON_COPYABLE (KnownParts)
};

//==============================================================================
VariantManager::VariantManager (OstrelEngine& owner, EngineHooks& engineHooks)
    : engine (&owner), hooks (engineHooks), knownParts (std::make_shared<KnownParts> (owner.state))
{
    for (auto& size : slotSizes)
        size.store (0);

    refreshSlots();
}

VariantManager::~VariantManager()
{
    masterReference.clear();
}

//==============================================================================
int VariantManager::patternSlot (const juce::ValueTree& state)
{
    const auto node = StateTree::findParam (state, patternParameterId);
    if (! node.isValid() || ! node.hasProperty (ostrel::ids::value))
        return noSlot;

    const int slot = StateTree::readInt (node[ostrel::ids::value], noSlot);
    return isSlot (slot) ? slot : noSlot;
}

void VariantManager::setPatternSlot (juce::ValueTree state, int slot)
{
    if (! isSlot (slot) || ! state.isValid())
        return;

    auto node = StateTree::findParam (state, patternParameterId);
    if (! node.isValid())
    {
        node = juce::ValueTree (ostrel::ids::param);
        node.setProperty (ostrel::ids::id, patternParameterId, nullptr);
        state.appendChild (node, nullptr);
    }

    node.setProperty (ostrel::ids::value, slot, nullptr);
}

void VariantManager::setPatternParameter (int slot)
{
    if (! isSlot (slot))
        return;

    auto value = engine->apvts.getParameterAsValue (patternParameterId);
    value.setValue (slot);
}

bool VariantManager::staysWithLiveTree (const juce::ValueTree& child)
{
    return isLiveOnly (child);
}

bool VariantManager::propertiesMatchExactly (const juce::ValueTree& a, const juce::ValueTree& b)
{
    return variantmanager::propertiesMatchExactly (a, b);
}

bool VariantManager::treesMatchExactly (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.getType() != b.getType() || a.getNumChildren() != b.getNumChildren()
        || ! variantmanager::propertiesMatchExactly (a, b))
        return false;

    for (int i = 0; i < a.getNumChildren(); ++i)
        if (! treesMatchExactly (a.getChild (i), b.getChild (i)))
            return false;
    return true;
}

bool VariantManager::isRefreshedFromLiveParts (const juce::ValueTree& parent, const juce::Identifier& type)
{
    if (! parent.hasType (ostrel::ids::variants) || ! type.toString().startsWith (ostrel::storedVariantPrefix))
        return false;

    // Only at this build's schema: an upgrade may still read an older slot.
    const auto root = parent.getParent();
    if (! root.hasType (ostrel::ids::root) || root.getParent().isValid()
        || root[ostrel::ids::schemaVersion].toString() != juce::String (ostrel::schemaVersion))
        return false;

    const int slot = ostrel::patternIndexForLabel (parent[ostrel::ids::current].toString());
    return isSlot (slot) && type == storedName (slot);
}

//==============================================================================
juce::ValueTree VariantManager::storedSlot (juce::ValueTree variants, int slot)
{
    if (! isSlot (slot))
        return {};

    auto stored = variants.getChildWithName (storedName (slot));
    if (stored.hasProperty (leftToPartsId))
        variantmanager::fillFromParts (stored);
    return stored;
}

int VariantManager::storedSlotSize (const juce::ValueTree& variants, int slot)
{
    if (! isSlot (slot))
        return 0;

    const auto stored = variants.getChildWithName (storedName (slot));
    if (stored.hasProperty (leftToPartsId) && variantmanager::standsForParts (stored))
        return (int) variantmanager::storedParts (variants.getParent()).size();
    return stored.getNumChildren();
}

bool VariantManager::slotHolds (const juce::ValueTree& variants, int slot)
{
    return storedSlotSize (variants, slot) > 0;
}

juce::Identifier VariantManager::playingSlotLeftToParts (const juce::ValueTree& variants)
{
    const int slot = ostrel::patternIndexForLabel (currentText (variants));
    if (! isSlot (slot))
        return {};

    const auto stored = variants.getChildWithName (storedName (slot));
    return stored.hasProperty (leftToPartsId) ? stored.getType() : juce::Identifier();
}

void VariantManager::fillSlotsLeftToParts (juce::ValueTree variants)
{
    for (auto child : variants)
        if (child.hasProperty (leftToPartsId))
            variantmanager::fillFromParts (child);
}

void VariantManager::leaveLiveSlotToParts (juce::String label)
{
    const juce::ScopedLock lock (engine->stateApplyLock);

    auto variants = liveVariants (true);
    const int slot = slotOfLabel (label, liveLabel(), "leaveLiveSlotToParts");
    if (! isSlot (slot))
        return;

    auto stored = variants.getChildWithName (storedName (slot));
    // A switch that moved the parts has left the slot to them already, inside its own step.
    if (applying && stored.hasProperty (leftToPartsId) && variantmanager::standsForParts (stored))
        return;

    // A switch's apply keeps the live "variants" child, so its undo does not bring back a slot
    // emptied here outside the history: the slot would be left empty and marked for parts it no
    // longer stands for, and the pattern it held lost. The switch copies the parts instead, which
    // holds the same pattern whichever way the history moves. A load replaces "variants" whole,
    // and the mark travels with it.
    if (applying)
    {
        storeLive (variants, ostrel::patternLabel (slot));
        return;
    }

    if (! stored.isValid())
    {
        stored = juce::ValueTree (storedName (slot));
        variants.appendChild (stored, nullptr);
    }

    // What the slot held (a text's copy of the parts that no longer repeats them) is freed on
    // the worker, as the replaced state is.
    stored.removeAllProperties (nullptr);
    std::vector<juce::ValueTree> held;
    for (int i = stored.getNumChildren(); --i >= 0;)
    {
        held.push_back (stored.getChild (i));
        stored.removeChild (i, nullptr);
    }
    Utility::releaseTreesInBackground (std::move (held), &engine->replacedStateRelease);

    stored.setProperty (leftToPartsId, true, nullptr);
}

//==============================================================================
juce::String VariantManager::liveLabel() const
{
    // A "current" that names no slot cannot say where the live pattern belongs; the PATTERN
    // parameter names the same slot in a sound state, so it decides instead.
    const auto variants = engine->state.getChildWithName (ostrel::ids::variants);
    const int slot = ostrel::patternIndexForLabel (currentText (variants));
    if (isSlot (slot))
        return ostrel::patternLabel (slot);

    const int parameterSlot = patternSlot (engine->state);
    return ostrel::patternLabel (isSlot (parameterSlot) ? parameterSlot : 0);
}

juce::ValueTree VariantManager::liveVariants (bool create)
{
    auto variants = engine->state.getChildWithName (ostrel::ids::variants);
    if (! variants.isValid() && create)
    {
        variants = juce::ValueTree (ostrel::ids::variants);
        engine->state.appendChild (variants, nullptr);
    }
    return variants;
}

void VariantManager::storeLive (juce::ValueTree variants, const juce::String& label)
{
    const auto name = ostrel::storedVariantPrefix + label;
    auto stored = variants.getChildWithName (name);

    if (! stored.isValid())
    {
        stored = juce::ValueTree (name);
        variants.appendChild (stored, nullptr);
    }

    // A restored project brings the slot as a copy of the parts it restores, less what a save
    // leaves out of them; copying it whole again (and freeing the old copy) was a fifth of a
    // dense restore. The slot is brought to the live parts node by node instead. Children that
    // stay with the live tree (a saved slot holds the ledger) are never taken from a slot.
    ++slotsStoredFromParts;

    stored.removeAllProperties (nullptr);
    for (int i = stored.getNumChildren(); --i >= 0;)
        if (isLiveOnly (stored.getChild (i)))
            stored.removeChild (i, nullptr);

    std::vector<juce::ValueTree> parts;
    for (const auto& child : engine->state)
        if (! isLiveOnly (child))
            parts.push_back (child);

    variantmanager::mirrorChildren (stored, parts);
}

void VariantManager::takeLiveParts (juce::ValueTree& target) const
{
    const auto& live = engine->state;

    // A stored pattern has no root properties of its own; the root's stay as they are.
    target.copyPropertiesFrom (live, nullptr);

    // The children that stay with the live tree are not copied into the target: the apply keeps
    // the live ones where they are (on a state with many stored patterns, copying them was most
    // of a switch's apply). The switch sets "current" to the slot itself.
    for (const auto* type : liveOnlyChildren)
        removeChildrenOfType (target, *type);

    // The slot selector stays the live one, which the switch has already set.
    int patternIndex = -1;
    for (int i = target.getNumChildren(); --i >= 0;)
    {
        const auto child = target.getChild (i);
        if (child.hasType (ostrel::ids::param) && child[ostrel::ids::id].toString() == patternParameterId)
        {
            target.removeChild (i, nullptr);
            patternIndex = i;
        }
    }

    const auto livePattern = StateTree::findParam (live, patternParameterId);
    if (livePattern.isValid())
        target.addChild (livePattern.createCopy(), patternIndex, nullptr);

    // Pass lanes go on counting where the live pattern stood.
    for (const char* laneName : ostrel::passLaneNames)
    {
        auto lane = passLaneTree (target, laneName);
        if (! lane.isValid())
            continue;

        const auto liveLane = passLaneTree (live, laneName);
        const int iteration = liveLane.isValid() ? StateTree::intProperty (liveLane, laneIterationId, 0) : 0;
        lane.setProperty (laneIterationId, iteration, nullptr);
    }
}

//==============================================================================
bool VariantManager::ensureVariant (juce::String& label, bool store, bool create)
{
    const juce::ScopedLock lock (engine->stateApplyLock);

    auto variants = liveVariants (true);
    const int slot = slotOfLabel (label, liveLabel(), "ensureVariant");
    if (! isSlot (slot))
        return false;

    const auto slotLabel = ostrel::patternLabel (slot);

    if (store)
    {
        storeLive (variants, slotLabel);
        return false;
    }

    // Outside a switch only the live slot can be rebuilt; a switch posted earlier goes first,
    // so it cannot be lost.
    const bool rebuildsLive = ! switching && slotLabel == liveLabel();
    if (rebuildsLive)
        applyStagedNow();

    stage.removeAllChildren (nullptr);
    stage.removeAllProperties (nullptr);
    keepsLiveParts = false;

    const auto stored = storedSlot (variants, slot);
    if (! stored.isValid() || stored.getNumChildren() == 0)
    {
        stagedSlot.store (noSlot);

        if (create)
            storeLive (variants, slotLabel);

        return false;
    }

    stage.copyPropertiesAndChildrenFrom (stored, nullptr);

    if (rebuildsLive)
    {
        // The slot just written is the one playing: it becomes the live pattern at once, so the
        // next switch cannot store the old live contents over it.
        stagedSlot.store ((std::int8_t) slot);
        stagedDeferred = false;
        applyStage (true);
        return true;
    }

    swapStateStage();
    return true;
}

void VariantManager::swapStateStage()
{
    const juce::ScopedLock lock (engine->stateApplyLock);

    if (! stage.isValid() || stagedSlot.load() == noSlot)
        return;

    stagedDeferred = deferPublish.exchange (false);

    if (std::exchange (applyPosted, true))
        return;

    const bool posted = juce::MessageManager::callAsync ([weakThis = juce::WeakReference<VariantManager> (this)]
    {
        auto* manager = weakThis.get();
        if (manager == nullptr)
            return;

        manager->applyPosted = false;

        // The apply replaces the whole state: a host call whose share of the main thread is
        // spent leaves it to the next tick that has time left.
        if (ostrel::MainThreadSlice::spent())
            manager->applyWaiting = true;
        else
            manager->applyStage (false);
    });

    // Without a message loop to post to, the next switch tries again.
    if (! posted)
        applyPosted = false;
}

void VariantManager::applyStagedNow()
{
    applyStage (false);
}

void VariantManager::performSwitchMarks (bool closing)
{
    auto& undoManager = engine->undoManager;
    const juce::WeakReference<VariantManager> weakThis (this);

    undoManager.perform (new ostrel::WholeTreeMark (*engine, closing));

    if (! closing)
    {
        // Undone after the tree is back: what was queued or staged belongs to the undone state.
        undoManager.perform (new ostrel::CallbackAction ({}, [weakThis]
        {
            if (auto* manager = weakThis.get())
                manager->wholeTreeRestored();
        }));
        return;
    }

    // Performed again only by a redo, once the tree is back.
    auto firstPerform = std::make_shared<bool> (true);
    undoManager.perform (new ostrel::CallbackAction ([weakThis, firstPerform]
    {
        if (std::exchange (*firstPerform, false))
            return;
        if (auto* manager = weakThis.get())
            manager->wholeTreeRestored();
    }, {}));
}

void VariantManager::applyStage (bool insideCallersTransaction)
{
    if (applying)
        return;

    const int slot = stagedSlot.load();
    if (! isSlot (slot) || (stage.getNumChildren() == 0 && ! keepsLiveParts && ! exchangesParts))
        return;

    const juce::ScopedValueSetter<bool> applyingNow (applying, true);
    const juce::ScopedLock lock (engine->stateApplyLock);

    const bool deferred = std::exchange (stagedDeferred, false);
    const auto label = ostrel::patternLabel (slot);
    auto& undoManager = engine->undoManager;

    {
        const BulkChange bulk (*engine);

        {
            const juce::ScopedValueSetter<bool> swapping (engine->variantSwapActive, true);
            hooks.variantApplyActive (true);

            // The apply belongs to its switch; when another transaction was named since, it
            // opens a switch step of its own rather than joining someone else's.
            const bool joinsSwitch = ! insideCallersTransaction
                                  && switchTransactionSerial == undoManager.transactionSerial.load()
                                  && undoManager.hasOpenTransaction();

            if (! insideCallersTransaction && ! joinsSwitch)
                undoManager.beginNamedTransaction ("variant-switch", label);
            if (! joinsSwitch)
                performSwitchMarks (false);

            // The slots are read now, not when the switch was asked for, so that writes made
            // in between (to the parts, or a copy onto either slot) are neither lost nor undone.
            const juce::ScopedValueSetter<VariantManager*> exchangeScope (engine->partsExchange, nullptr);
            if (std::exchange (exchangesParts, false))
            {
                auto variants = liveVariants (true);
                const int from = exchangeFrom;
                if (exchangeLinesUp (variants, from, slot))
                {
                    if (! variants.getChildWithName (storedName (from)).isValid())
                        variants.appendChild (juce::ValueTree (storedName (from)), &undoManager);
                    engine->partsExchange = this;
                    // The root's properties stay as they are.
                    stage.copyPropertiesFrom (engine->state, nullptr);
                }
                else
                {
                    stageByCopy (variants, from, slot);
                }
                variants.setProperty (ostrel::ids::current, label, &undoManager);
            }

            // A switch that ends on the playing slot keeps the live parts: nothing is applied.
            const bool exchanging = engine->partsExchange == this;
            if (exchanging || (! keepsLiveParts && stage.getNumChildren() > 0))
            {
                // Taken now, not when staged, so that writes made in between (a copy, a paste, a
                // queued "future") are not undone by the apply.
                if (! exchanging)
                    takeLiveParts (stage);

                // The stage is emptied after the apply anyway: the apply takes its tree instead of
                // copying the whole pattern once more, and the stage starts again as a new tree.
                auto staged = std::exchange (stage, juce::ValueTree (stage.getType()));
                const ostrel::EditSourceScope scope (*engine, ostrel::editSources::pattern, "switch");
                engine->applyWholeState (std::move (staged), false, false, false, label, true, false);
            }
            exchangeFrom = noSlot;

            performSwitchMarks (true);
            hooks.variantApplyActive (false);
        }

        setPatternSlot (engine->state, slot);
        liveVariants (true).setProperty (ostrel::ids::current, label, nullptr);

        if (! deferred)
        {
            removeFuture();
            hooks.refreshRouting();
        }

        hooks.publishSnapshot (deferred);
    }

    if (! deferred)
        hooks.clearVisualKeyboard();

    stagedSlot.store (noSlot);
    keepsLiveParts = false;
    stage.removeAllChildren (nullptr);
    stage.removeAllProperties (nullptr);

    engine->changeReason = "lanes-changed";
    ++engine->changeCount;
    engine->sendChangeMessage();
    refreshSlots();
}

bool VariantManager::exchangeLinesUp (const juce::ValueTree& variants, int from, int to) const
{
    if (! isSlot (from) || ! isSlot (to) || from == to)
        return false;

    const auto target = variants.getChildWithName (storedName (to));
    if (target.hasProperty (leftToPartsId))
        return false;

    // Part for part of the same type, each parameter with the same id: what a merge of a copy
    // would replace part by part. Anything else (a parameter the target lacks, or one this build
    // does not know) is for the copy's apply, which completes the target inside its undo step.
    const auto targetParts = variantmanager::storedParts (target);
    const auto liveParts = variantmanager::storedParts (engine->state);
    if (targetParts.empty() || targetParts.size() != liveParts.size())
        return false;

    for (size_t k = 0; k < liveParts.size(); ++k)
        if (targetParts[k].getType() != liveParts[k].getType()
            || (liveParts[k].hasType (ostrel::ids::param) && targetParts[k][ostrel::ids::id] != liveParts[k][ostrel::ids::id]))
            return false;
    return true;
}

void VariantManager::stageByCopy (juce::ValueTree variants, int from, int to)
{
    // The parts do not pair off with the target's: the pattern that played is stored and a copy
    // of the target applied whole, as a merge of unlike trees does.
    if (isSlot (from))
    {
        storeLive (variants, ostrel::patternLabel (from));
        setStoredSelector (StateTree::findParam (variants.getChildWithName (storedName (from)), patternParameterId), exchangeSelector);
    }

    const auto stored = storedSlot (variants, to);
    if (stored.isValid() && stored.getNumChildren() > 0 && from != to)
        stage.copyPropertiesAndChildrenFrom (stored, nullptr);
    else
        storeLive (variants, ostrel::patternLabel (to)); // emptied meanwhile: it takes what plays
}

bool VariantManager::exchangeParts()
{
    auto& root = engine->state;
    auto& undoManager = engine->undoManager;
    auto variants = liveVariants (true);
    const int from = exchangeFrom, to = stagedSlot.load();
    auto fromSlot = variants.getChildWithName (storedName (from));
    auto toSlot = variants.getChildWithName (storedName (to));

    // Pass lanes go on counting where the live pattern stood.
    for (const char* laneName : ostrel::passLaneNames)
    {
        auto lane = passLaneTree (toSlot, laneName);
        if (! lane.isValid())
            continue;

        const auto liveLane = passLaneTree (root, laneName);
        const int iteration = liveLane.isValid() ? StateTree::intProperty (liveLane, laneIterationId, 0) : 0;
        lane.setProperty (laneIterationId, iteration, &undoManager);
    }

    auto step = std::make_unique<PartsExchangeStep> (root, engine->replacedStateRelease);
    for (auto* side : { &step->from, &step->to })
    {
        side->slot = side == &step->from ? fromSlot : toSlot;
        for (const auto& child : side->slot)
            side->before.push_back (child);
        for (int i = 0; i < side->slot.getNumProperties(); ++i)
        {
            const auto name = side->slot.getPropertyName (i);
            side->propertiesBefore.set (name, side->slot[name]);
        }
    }
    step->to.propertiesAfter.set (leftToPartsId, true);

    const auto targetParts = variantmanager::storedParts (toSlot);
    std::vector<KnownParts::Known> found (targetParts.size());
    size_t k = 0;
    for (int index = 0; index < root.getNumChildren(); ++index)
    {
        const auto live = root.getChild (index);
        if (isLiveOnly (live))
            continue;

        // The apply checked that the parts pair off; nothing writes the root's children between.
        jassert (k < targetParts.size());
        if (k == targetParts.size())
            break;

        const auto& target = targetParts[k];
        if (isPatternNode (live))
        {
            // The slot selector stays the live one; the stored pattern keeps its own slot's.
            auto stored = live.createCopy();
            setStoredSelector (stored, exchangeSelector);
            step->from.after.push_back (stored);
        }
        else
        {
            // What an exchange found of the two, if nothing changed either since, holds still.
            // A parameter is compared afresh each time: a few properties, cheaper to compare
            // than to keep paired while automation writes it.
            const bool pairs = ! live.hasType (ostrel::ids::param);
            const auto known = pairs ? knownParts->known (k, live, target) : KnownParts::Known();
            if (known.node.isValid() ? known.alike : treesMatchExactly (live, target))
            {
                step->from.after.push_back (target);
                if (pairs)
                    found[k] = { target, true };
            }
            else
            {
                step->trades.push_back ({ index, live, target });
                step->from.after.push_back (live);
                // Traded, the target plays and the live part is stored beside it.
                if (pairs)
                    found[k] = { live, false };
            }
        }
        ++k;
    }

    const bool changed = ! step->trades.empty();
    step->beforeReplay = [known = std::weak_ptr<KnownParts> (knownParts)]
    {
        if (auto parts = known.lock())
            parts->forgetAll();
    };
    knownParts->setMoving (true);
    undoManager.perform (step.release());
    knownParts->setMoving (false);
    knownParts->exchanged (variantmanager::storedParts (root), found);
    return changed;
}

void VariantManager::switchTo (juce::String& label, bool create)
{
    if (switching)
        return;

    int slot = ostrel::patternIndexForLabel (label);

    if (! isSlot (slot))
    {
        if (create)
        {
            // A label that names no slot would become "current" and leave the live pattern
            // with no slot to be stored in.
            Utility::log ("switchTo: '%s' is not a pattern label", label.toRawUTF8());
            return;
        }
    }
    else
    {
        label = ostrel::patternLabel (slot);
    }

    applyStagedNow();

    const juce::ScopedValueSetter<bool> guard (switching, true);
    const BulkChange bulk (*engine);
    const juce::ScopedLock lock (engine->stateApplyLock);
    auto& undoManager = engine->undoManager;

    undoManager.beginNamedTransaction ("variant-switch", label);
    switchTransactionSerial = undoManager.transactionSerial.load();
    performSwitchMarks (false);

    // The slot a switch to a slot's label ends on: the label's, or "A01" when that slot is empty
    // and no slot is to be made. Ending on the playing slot, which holds a stored pattern
    // already, the switch would store the live parts into it and bring them straight back: the
    // parts stay as they are instead (with what the host and the user write until the apply
    // runs), nothing is copied, and the slot is refreshed from them when the pattern leaves or
    // is saved.
    const auto currentVariants = liveVariants (false);
    const auto storedAt = [&currentVariants] (int s) { return slotHolds (currentVariants, s); };
    const int endSlot = ! isSlot (slot) || create || storedAt (slot) ? slot : 0;
    if (isSlot (slot) && endSlot == ostrel::patternIndexForLabel (liveLabel()) && storedAt (endSlot))
    {
        label = ostrel::patternLabel (endSlot);
        setPatternParameter (endSlot);
        stagedSlot.store ((std::int8_t) endSlot);
        stage.removeAllChildren (nullptr);
        stage.removeAllProperties (nullptr);
        keepsLiveParts = true;
        swapStateStage();

        auto variants = liveVariants (true);
        variants.setProperty (ostrel::ids::current, label, &undoManager);
        deferPublish.store (false);
        refreshSlots();
        return;
    }

    // To a slot that holds a pattern: the apply moves the parts between the trees, and "current"
    // moves with them, so that the pattern that plays until then keeps its slot.
    if (isSlot (slot) && ! create && storedAt (slot))
    {
        exchangeFrom = ostrel::patternIndexForLabel (liveLabel());
        exchangeSelector = StateTree::findParam (engine->state, patternParameterId)[ostrel::ids::value];
        setPatternParameter (slot);
        stagedSlot.store ((std::int8_t) slot);
        stage.removeAllChildren (nullptr);
        stage.removeAllProperties (nullptr);
        keepsLiveParts = false;
        exchangesParts = true;
        swapStateStage();
        deferPublish.store (false);
        refreshSlots();
        return;
    }

    juce::String liveSlotLabel;
    ensureVariant (liveSlotLabel, true, true);

    setPatternParameter (isSlot (slot) ? slot : 0);
    stagedSlot.store ((std::int8_t) (isSlot (slot) ? slot : noSlot));

    const bool staged = ensureVariant (label, false, create);

    if (! create && ! staged)
    {
        label = ostrel::patternLabel (0);
        slot = 0;
        setPatternParameter (0);
        stagedSlot.store (0);
        ensureVariant (label, false, false);
    }

    auto variants = engine->state.getChildWithName (ostrel::ids::variants);
    if (! variants.isValid())
    {
        variants = juce::ValueTree (ostrel::ids::variants);
        engine->state.appendChild (variants, &undoManager);
    }
    variants.setProperty (ostrel::ids::current, label, &undoManager);

    // A deferral asked for a switch that staged nothing must not carry over to the next one.
    deferPublish.store (false);
    refreshSlots();
}

void VariantManager::copyVariant (const juce::String& source, const juce::String& destination)
{
    const int from = ostrel::patternIndexForLabel (source);
    const int to = ostrel::patternIndexForLabel (destination);

    // A copy from or to a text that names no slot, or onto its own slot, would only empty a
    // slot; it changes nothing instead.
    if (! isSlot (from) || ! isSlot (to))
    {
        Utility::log ("copyVariant: '%s' is not a pattern label", (isSlot (from) ? destination : source).toRawUTF8());
        return;
    }
    if (from == to)
        return;

    applyStagedNow();

    const juce::ScopedLock lock (engine->stateApplyLock);
    auto& undoManager = engine->undoManager;

    undoManager.beginNamedTransaction ("variant-copy", {});

    auto variants = engine->state.getChildWithName (ostrel::ids::variants);
    if (! variants.isValid())
    {
        variants = juce::ValueTree (ostrel::ids::variants);
        engine->state.appendChild (variants, &undoManager);
    }

    const int live = ostrel::patternIndexForLabel (liveLabel());

    if (from == live)
    {
        auto label = ostrel::patternLabel (from);
        ensureVariant (label, true, true);
    }

    const auto sourceTree = storedSlot (variants, from);
    auto destinationTree = variants.getChildWithName (storedName (to));
    if (! destinationTree.isValid())
    {
        destinationTree = juce::ValueTree (storedName (to));
        variants.appendChild (destinationTree, &undoManager);
    }

    // The slot's old pattern may be held by nothing but these steps once the history lets go
    // of them: a whole slot is freed on the worker, not on the message thread.
    auto* releaseWorker = undoManager.releaseWorker;
    Utility::removeAllChildren (destinationTree, &undoManager, releaseWorker);
    destinationTree.removeAllProperties (&undoManager);

    // The slot's own properties travel with its children: a copy is the whole slot.
    if (sourceTree.isValid())
    {
        destinationTree.copyPropertiesFrom (sourceTree, &undoManager);
        for (const auto& child : sourceTree)
            Utility::appendChild (destinationTree, child.createCopy(), &undoManager, releaseWorker);
    }

    if (to == live)
    {
        auto label = ostrel::patternLabel (to);
        ensureVariant (label, false, true);
    }

    refreshSlots();
}

//==============================================================================
void VariantManager::refreshSlots()
{
    const auto variants = engine->state.getChildWithName (ostrel::ids::variants);
    if (! variants.isValid())
        return;

    const int slot = ostrel::patternIndexForLabel (currentText (variants));
    if (isSlot (slot))
    {
        currentSlot.store ((std::int8_t) slot);
        auto bank = (std::int8_t) (slot / ostrel::variantSlotsPerBank);
        viewedBank.compare_exchange_strong (bank, (std::int8_t) noSlot);
    }

    // One pass over the children; as with a lookup by name, the first child of a slot counts.
    std::array<std::int32_t, slotCount> sizes {};
    std::array<bool, slotCount> seen {};

    for (const auto& child : variants)
    {
        const auto type = child.getType().toString();
        if (! type.startsWith (ostrel::storedVariantPrefix))
            continue;

        const auto label = type.substring (ostrel::storedVariantPrefix.length());
        const int index = ostrel::patternIndexForLabel (label);
        if (! isSlot (index) || seen[(size_t) index] || ostrel::patternLabel (index) != label)
            continue;

        seen[(size_t) index] = true;
        sizes[(size_t) index] = storedSlotSize (variants, index);
    }

    for (int i = 0; i < slotCount; ++i)
        slotSizes[(size_t) i].store (sizes[(size_t) i]);
}

void VariantManager::stampFuture (juce::ValueTree state)
{
    stampFuture (state, state.getChildWithName (ostrel::ids::variants));
}

void VariantManager::stampFuture (const juce::ValueTree& state, juce::ValueTree variants)
{
    if (! variants.isValid())
        return;

    const int slot = patternSlot (state);
    if (! isSlot (slot))
        return;

    if (slot != ostrel::patternIndexForLabel (currentText (variants)))
        variants.setProperty (ostrel::ids::future, ostrel::patternLabel (slot), nullptr);
    else
        variants.removeProperty (ostrel::ids::future, nullptr);
}

void VariantManager::setFuture (int slot)
{
    // A marker of what is queued, not an edit: it is never part of an undo step.
    if (isSlot (slot))
        liveVariants (true).setProperty (ostrel::ids::future, ostrel::patternLabel (slot), nullptr);
}

void VariantManager::removeFuture()
{
    auto variants = liveVariants (false);
    if (variants.isValid())
        variants.removeProperty (ostrel::ids::future, nullptr);
}

//==============================================================================
void VariantManager::queueVariant (const juce::String& label)
{
    const int slot = ostrel::patternIndexForLabel (label);
    if (! isSlot (slot))
        return;

    if (hooks.transportRunning() && slotHolds (liveVariants (false), slot))
    {
        if (slot == currentSlot.load())
        {
            pendingSlot.store (noSlot);
            removeFuture();
        }
        else
        {
            pendingSlot.store ((std::int8_t) slot);
            setFuture (slot);
        }

        switchNow.store (false);
        engine->sendChangeMessage();
        return;
    }

    pendingSlot.store (noSlot);
    switchNow.store (false);

    auto target = ostrel::patternLabel (slot);
    switchTo (target, true);
}

void VariantManager::patternParameterChanged (float value)
{
    if (engine->bulkChangeDepth.load() > 0)
        return;

    const auto variants = liveVariants (false);

    if (std::isfinite (value) && variants.isValid() && variants.hasProperty (ostrel::ids::current))
    {
        const int slot = juce::roundToInt (value);
        const int current = ostrel::patternIndexForLabel (currentText (variants));

        if (isSlot (slot) && slot != current && slot != pendingSlot.load())
            queueSlot (slot);
    }

    refreshSlots();
}

void VariantManager::queueSlot (int slot)
{
    if (! isSlot (slot))
        return;

    pendingSlot.store ((std::int8_t) slot);
    switchNow.store (false);
    setFuture (slot);
}

bool VariantManager::queueFromAudio (int slot) noexcept
{
    if (! isSlot (slot) || slotSizes[(size_t) slot].load() <= 0)
        return false;

    if (slot == currentSlot.load() || slot == pendingSlot.load())
        return false;

    pendingSlot.store ((std::int8_t) slot);
    audioQueuedSlot.store ((std::int8_t) slot);
    switchNow.store (false);
    return true;
}

void VariantManager::passChanged() noexcept
{
    if (pendingSlot.load() != noSlot)
        switchNow.store (true);
}

void VariantManager::tick()
{
    // An apply that waited for time goes first, alone: a switch started in the same call would
    // apply it anyway, and one whole-state apply is all one call can take.
    if (std::exchange (applyWaiting, false))
    {
        applyStage (false);
        return;
    }

    const int queued = audioQueuedSlot.exchange ((std::int8_t) noSlot);
    if (isSlot (queued))
        setFuture (queued);

    // A switch whose apply is still posted is carried out first, in a call of its own; a newer
    // one waits in pendingSlot (the latest asked for wins) rather than apply both in this call.
    if (applyPosted)
        return;

    const std::int8_t pending = pendingSlot.load();
    const bool now = switchNow.exchange (false);

    if (pending == noSlot)
        return;

    if (! isSlot (pending))
    {
        auto expected = pending;
        pendingSlot.compare_exchange_strong (expected, (std::int8_t) noSlot);
        return;
    }

    bool deferred = false;

    if (! now && hooks.transportRunning())
    {
        // Switching inside the window leaves the stage time to be applied and published before
        // the pass ends; a time that cannot be computed waits for the pass change instead.
        const double msLeft = hooks.msLeftInPass();
        if (! (std::isfinite (msLeft) && msLeft >= switchWindowMinMs && msLeft <= switchWindowMaxMs))
            return;

        deferred = true;
    }

    auto expected = pending;
    if (! pendingSlot.compare_exchange_strong (expected, (std::int8_t) noSlot))
    {
        // The audio thread queued another slot meanwhile; it is carried out on a later tick.
        if (now)
            switchNow.store (true);
        return;
    }

    deferPublish.store (deferred);

    auto label = ostrel::patternLabel (pending);
    switchTo (label, false);
    engine->sendChangeMessage();
}

void VariantManager::pendingSnapshotAdopted()
{
    hooks.refreshRouting();
    removeFuture();
    hooks.clearVisualKeyboard();
    refreshSlots();
}

void VariantManager::wholeTreeRestored()
{
    hooks.dropPendingSnapshot();
    cancelQueuedSwitch();
    refreshSlots();
}

void VariantManager::cancelQueuedSwitch()
{
    pendingSlot.store (noSlot);
    audioQueuedSlot.store (noSlot);
    switchNow.store (false);
    stagedSlot.store (noSlot);
    stagedDeferred = false;
    keepsLiveParts = false;
    exchangesParts = false;
    stage.removeAllChildren (nullptr);
    stage.removeAllProperties (nullptr);
}
} // namespace Service
