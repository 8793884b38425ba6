#pragma once

#include "Utility/TreeXmlReader.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

/*  Bringing a state tree written by any earlier version to the current layout.

    Every state that enters the engine or leaves it passes upgradeState: a host project, a
    preset, a clipboard document, a pasted whole state that carries "schemaVersion", a bond
    snapshot. The functions work on the tree they are handed and need no engine, so the state
    writer and loader can run them on detached copies.

    Threads: message thread, or any thread that holds the only reference to the tree. Nothing
    here locks; no other thread may touch the tree meanwhile. Every edit is made without an
    undo manager, and attached listeners hear each change as it happens.

    The input is outside data: numbers are read with saturation (never wrapping or undefined
    conversions), loops are bounded by the tree's own size or by the lane limit of 2,048
    steps, and walks over the tree are iterative, so odd or hostile states come out changed
    only as the rules say and never crash the upgrade. */

namespace ostrel
{
/** Upgrades a whole state tree (type "Ostrel") in place: the legacy migration when its
    "schemaVersion" is 18 or lower (then "schemaVersion" becomes 19), the normalisation of the
    root and of every stored variant, and the root's last two renames. Never refuses a tree;
    an invalid tree is left alone. Running it twice gives the same tree as running it once. */
void upgradeState (juce::ValueTree& state);

/** What a caller can tell the upgrade about a tree from where it came: the rename of legacy
    instrument names walks every node, and a tree read from a text without the name anywhere
    (textMayHoldLegacyInstrument) has none to rename. */
struct UpgradeHints
{
    bool mayHoldLegacyInstrument = true;

    /** The "step" children of the tree's elements as the reader counted them (ChildCounts of the
        type "step"), when nothing has changed the tree's lanes since: a lane listed there is
        sized from its count instead of counting its steps again. The upgrade empties the list
        (the nodes it holds would otherwise outlive the tree's own release); a legacy tree, which
        the migration rebuilds first, never reads it. */
    Utility::ChildCounts* readStepCounts = nullptr;
};

/** upgradeState, skipping the walks that the hints rule out: the same tree as upgradeState. */
void upgradeState (juce::ValueTree& state, const UpgradeHints& hints);

/** False only when no attribute of the XML text can read "LG": the two bytes appear nowhere and
    the text has no '&' (no character or entity reference that could spell them). */
bool textMayHoldLegacyInstrument (const char* text, size_t size) noexcept;

/** Runs the legacy migration chain on one tree (the root or one stored variant) from the
    entry step that the given schema version needs. Not idempotent: it takes the version at
    face value, so only upgradeState, which guards it with the version, should call it. */
void migrateLegacyState (juce::ValueTree& tree, int version);

/** A new tree converted from a legacy rhythm tree ("rhythmPattern", "rhythmVoice", "sstep",
    "rhythmDev" with its "kind"); the source is not changed. */
juce::ValueTree convertLegacyRhythm (const juce::ValueTree& source);

/** Drops obsolete subtrees and sizes every deviation lane of one tree (the root or one
    stored variant) to its pattern length times its iteration count, at most 2,048 steps. */
void normaliseState (juce::ValueTree& tree);

/** True when upgradeState would change the tree: a legacy schema, a lane whose size is not the
    one its pattern and iterations give, an obsolete subtree or a legacy name (in the tree or in
    any of the trees also written with it). The tree is only read. */
bool upgradeWouldChange (const juce::ValueTree& state, const std::vector<juce::ValueTree>& alsoWritten = {});

/** upgradeWouldChange without the legacy instrument names: true when the upgrade would change
    the tree in some other way. A save that visits every node it writes looks for the names
    itself (isLegacyInstrument), and counts the lanes' steps (checkUpgradeBesidesNames), rather
    than walking the whole tree once more. A stored variant named `refreshedSlot` is left out: a
    save that writes that slot afresh from the live parts (the playing variant's, in a project
    save) writes none of what it holds now. */
bool upgradeWouldChangeBesidesNames (const juce::ValueTree& state, const juce::Identifier& refreshedSlot = {});

/** A lane and the number of "step" children the upgrade would size it to. */
struct LaneStepCount
{
    juce::ValueTree lane;
    int steps = 0;
};

/** upgradeWouldChangeBesidesNames in two parts, for a save that visits every node it writes: the
    answer where it needs no lane's steps counted (wouldChange), else the lanes whose "step"
    children must number exactly as given for the answer to be false (none when wouldChange is
    set). Counting them costs a visit of every step of a dense state, which the writer makes
    anyway.

    Given `unfittedSlots`, a stored variant whose lanes do not hold the sizes its own pass counts
    give (told by their numbers of children, uncounted) is listed there instead of settling the
    answer: the caller writes a copy of it fitted by normaliseState, as the upgrade fits it, in
    its place. Its lanes are not among those to count. The root's own lanes are told the same
    way then: when one does not hold its size, rootLanesUnfitted is set instead of wouldChange,
    for the caller to write its parts fitted as the upgrade fits them. */
struct UpgradeCheck
{
    bool wouldChange = false;
    std::vector<LaneStepCount> lanesToCount;
    bool rootLanesUnfitted = false;
    /** How many of lanesToCount, at their front, are the root's own. */
    size_t rootLanesToCount = 0;
};

UpgradeCheck checkUpgradeBesidesNames (const juce::ValueTree& state, const juce::Identifier& refreshedSlot = {},
                                       std::vector<juce::ValueTree>* unfittedSlots = nullptr);

/** A lane a save writes fitted to the pass counts it writes: the number of steps the fit leaves
    it. The fit of a melodic, automation or rhythm lane (RhythmTree::fitDeviationSteps) cuts surplus
    steps from the end and draws missing ones from the lane's seed after its children; a chord
    lane's (resizeLaneSteps, `wholeChildren`) cuts any children from the end and adds steps of 0. */
struct LaneFit
{
    juce::ValueTree lane;
    int steps = 0;
    bool wholeChildren = false;
};

/** Sizes every lane of one tree (the live root) as normaliseState would size a copy of it whose
    PARAM nodes held the values `writtenValue` gives for them, without changing the tree or
    copying a lane: each lane whose number of children that fit would change is listed in `fits`,
    for a save to write its children fitted in the write; a lane that holds as many children as
    it should hold steps is listed in `lanesToCount`, for the write to count. False when the fit
    would do more than resize lanes that are there (a missing lane, an obsolete child): the caller
    then fits a copy. */
bool planLaneFits (const juce::ValueTree& tree, const std::function<juce::var (const juce::ValueTree&)>& writtenValue,
                   std::vector<LaneFit>& fits, std::vector<LaneStepCount>& lanesToCount);

/** True when the lane has exactly this many "step" children. */
bool laneHoldsSteps (const juce::ValueTree& lane, int steps);

/** True for a "voice" whose "instrument" is exactly "LG", which the upgrade renames. */
bool isLegacyInstrument (const juce::ValueTree& node);

/** Every "voice" anywhere below (and including) the tree whose "instrument" is exactly "LG"
    gets "EK". */
void renameLegacyInstruments (juce::ValueTree& tree);

/** The number of "step" children of the melodic pattern: the first "pattern" of the tree's
    first "melodic" child, or of the tree itself when it has no "melodic" child; 0 without one. */
int countMelodicSteps (const juce::ValueTree& tree);

/** Moves oldName's stored value to newName when newName is absent; oldName is removed in any
    case when present. */
void renameLegacyProperty (juce::ValueTree& tree, const char* oldName, const char* newName);

/** Appends a "PARAM" child with this "id" and "value" (stored unchanged) when no child of
    the tree has that id. */
void addParamIfMissing (juce::ValueTree& tree, const juce::String& id, const juce::var& value);

/** Inserts a "PARAM" child with this "id" and integer "value" right after anchor (first when
    anchor is not a child of the tree) when no child of the tree has that id. */
void insertParamAfter (juce::ValueTree& tree, const juce::ValueTree& anchor, const char* id, int value);
} // namespace ostrel
