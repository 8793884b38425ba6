#pragma once

// The document a save writes, described as changes over the live state rather than made in a copy
// of it. A save changes a few small things (the root's attributes, a handful of root children, the
// stored copy of the playing variant, the steps of unassigned automation lanes); on a dense state
// copying every node to change those, and destroying the copy again, was most of the save.
//
// Threads: the message thread, where the live state lives; the state must not change between
// building the view and writing it.

#include "Service/State/StateUpgrade.h"
#include "Utility/TreeXmlWriter.h"

#include <array>
#include <map>
#include <utility>
#include <vector>

namespace ostrel
{
class BackgroundWorker;
class ParameterValueTreeState;

/** Stores each parameter's current value in the PARAM nodes of a copy of the state (one the caller
    owns: written without undo), where a node holds another value: the host may have moved a
    parameter since the engine last wrote its node. */
void storeParameterValues (ParameterValueTreeState& parameters, juce::ValueTree& copy);

/** True for the id of a parameter that sets how many steps its lane holds (a pass count). */
bool setsLaneSteps (const juce::String& parameterId);

class SavedStateView : public Utility::TreeXmlRewrite
{
public:
    /** Starts as the live state itself: the root's properties, the root's children. */
    explicit SavedStateView (const juce::ValueTree& liveRoot);

    /** What is written as the root: the live root's properties, for the save to change, and the
        children the save changes. Each child of it is written in place of the live root's first
        child of its type, or after the live root's children when there is none, in its order
        here. Write this tree, with the view as the writer's rewrite. */
    juce::ValueTree root;

    /** Adds to root a copy of the live root's first child of this type, for the save to change. */
    void copyRootChild (const juce::Identifier& type);

    /** Writes each parameter's current value in place of its root PARAM node's where the two
        differ: the host may have moved a parameter since the engine last wrote its node (the
        engine writes the changes the audio side flags in turns from its tick). The live node is
        left as it is, and no copy of it made: the value goes straight into the text (see
        replacedProperty). So a save makes no undo step and wakes no listener of the state; the
        tick still replays the change as its own. Returns true when one of them sets how many
        steps its lane holds (setsLaneSteps), whose lanes the live state has not been fitted to
        yet: the save then writes those lanes fitted to the written counts
        (planLaneFitsToWrittenPasses). */
    bool writeParameterValues (ParameterValueTreeState& parameters);

    /** Fits the written parts' lanes to the pass counts writeParameterValues wrote, as the upgrade
        of a copy of the whole state would: only the root's children that hold lanes are copied
        (with the pass-count PARAM nodes the sizing reads), sized, and added to root. For a live
        state the upgrade leaves as it is but for those counts; the stored variants keep theirs.
        False, changing nothing, for a state whose melodic lanes lie in the root itself.
        everyHolder copies and fits every child that holds lanes, for a live state whose own
        lanes do not hold the sizes its nodes give. */
    bool fitLanesToWrittenPasses (bool everyHolder = false);

    /** Plans the fit of every lane of the live root to the pass counts writeParameterValues wrote
        (and to those its nodes hold), as the upgrade of a copy of the whole state would fit them:
        the lanes it changes are written with the steps the fit leaves them, none copied. False,
        planning nothing, for a state the fit would change beyond its lanes' steps, or whose
        melodic lanes lie in the root itself: fitLanesToWrittenPasses or a copy then. The root's
        lanes are then the plan's: of them, only those it adds to `lanesToCount` are to be
        given to countLaneSteps. */
    bool planLaneFitsToWrittenPasses (std::vector<LaneStepCount>& lanesToCount);

    /** Once written: lets go of the view's own copies (the root and what was copied into it) on
        the worker's thread, so that a save does not free the lanes it copied on its own. */
    void releaseCopiesIn (BackgroundWorker& worker);

    /** Leaves out every child of the root of this type. */
    void omitRootChildren (const juce::Identifier& type);

    /** The properties the root's first "variants" child is written with (its own until changed);
        invalid when the root has none. */
    juce::ValueTree variantsProperties();

    /** Writes the stored slot of this type, in the root's first "variants" child, with no
        properties and copies of the root's written children (the variants and the instance's
        local settings excepted), as a save refreshes the playing variant's slot. */
    void refreshStoredSlot (const juce::Identifier& slotType);

    /** Writes a copy of this stored variant (a child of the root's "variants") fitted by
        normaliseState in its place: a slot whose lanes do not hold the sizes its own pass counts
        give, which the upgrade of a whole copy would fit the same way. */
    void writeFittedSlot (const juce::ValueTree& stored);

    /** The root's children as written, before the rewrite asks for them. */
    const std::vector<juce::ValueTree>& writtenRootChildren();

    /** Counts the steps of these lanes while the view's root is written (the lanes that
        ostrel::checkUpgradeBesidesNames left to count), rather than in a walk of their own. */
    void countLaneSteps (std::vector<LaneStepCount> lanes);

    /** Called once the view's root is written: true when the upgrade would change what was
        written, so the text is not the saved state's and the save takes the copy instead. That
        is a node written that is a voice with a legacy instrument name, which the upgrade would
        rename, or a lane given to countLaneSteps that does not hold its steps (a lane the write
        did not reach is counted here). */
    bool upgradeWouldChangeWritten();

    bool rewritesChildren (const juce::ValueTree& node, int depth) override;
    void rewriteChildren (const juce::ValueTree& node, int depth, std::vector<juce::ValueTree>& children) override;
    const Utility::TreeXmlProperty* replacedProperty (const juce::ValueTree& child, int depth) override;

private:
    /** Which of the root's children that hold lanes (in the order melodic, pattern, automations,
        rhythm, chord) the pass counts writeParameterValues moved can size. */
    std::array<bool, 5> holdersSizedByMovedPasses() const;
    void listRootChildren (std::vector<juce::ValueTree>& children);
    void noteLaneStep (const juce::ValueTree& node, int depth);
    void startLaneCount (const juce::ValueTree& node, int depth);
    void finishLaneCount();
    void noteAutomations (const juce::ValueTree& partsHolder, const std::vector<juce::ValueTree>* listed);

    juce::ValueTree live, liveVariants, variantsShell, slotShell;
    // Stored variants written as fitted copies: the live slot and its copy.
    std::vector<std::pair<juce::ValueTree, juce::ValueTree>> fittedSlots;
    juce::Identifier slotType;
    std::vector<juce::ValueTree> rootChildren;
    std::vector<juce::Identifier> omitted;
    // PARAM nodes written with the parameter's current value: the live root child's index, the
    // node, and the value it is written with, in rising order of index.
    struct MovedParameter
    {
        int index;
        juce::ValueTree node;
        Utility::TreeXmlProperty written;
    };
    std::vector<MovedParameter> parameterNodes;
    // The next of them the root's list of children can meet, and the next the refreshed slot's
    // can: both list them in the same order, and the slot's is written amid the root's.
    size_t rootParameterCursor = 0, slotParameterCursor = 0;
    // The pass-count PARAM nodes of the live root that are written with another value, and it.
    std::vector<std::pair<juce::ValueTree, juce::var>> movedPassCounts;
    // The lanes written fitted, in the order the plan met them, and where the last was found.
    std::vector<LaneFit> laneFits;
    size_t laneFitCursor = 0;
    const LaneFit* findLaneFit (const juce::ValueTree& lane);
    void fitChildren (const LaneFit& fit, std::vector<juce::ValueTree>& children);
    // The steps a fit adds, one node per value: they are only written, so every place that
    // holds a value lists the same node.
    std::map<int, juce::ValueTree> addedSteps;
    // The steps drawn for each planned lane, by its place in laneFits: the playing slot writes
    // the same lanes again.
    std::vector<std::vector<juce::ValueTree>> drawnSteps;
    bool rootChildrenListed = false;
    bool legacyInstrumentWritten = false;

    // The lanes whose steps are counted while written, in the check's order, and the one being
    // counted: its depth, and the steps seen so far (-1: none is). A lane is found by its
    // neighbourhood in the list, as the write meets the lanes of a tree in nearly the same order.
    struct CountedLane
    {
        LaneStepCount expected;
        bool counted = false;
    };
    std::vector<CountedLane> countedLanes;
    size_t laneCursor = 0;
    int countingDepth = -1;
    int stepsCounted = 0;
    bool laneMissized = false;

    // The automation lanes whose steps are left out: the unassigned lanes of the first
    // "automations" child of the root and of each stored variant.
    std::vector<juce::ValueTree> compactedAutomations, compactedLanes;
};
} // namespace ostrel
