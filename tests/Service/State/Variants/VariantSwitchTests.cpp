// Switching variants: the stage, the asynchronous apply, the engine tick that carries out a
// queued switch, the audio thread's part of the queue, and undo.

#include "VariantTestSupport.h"

#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/InstrumentCodes.h"
#include "Service/State/RhythmTree.h"
#include "SteppingClock.h"
#include "Utility/MainThreadSlice.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

using varianttest::VariantTest;

namespace
{
juce::ValueTree laneTree (const juce::ValueTree& root, const juce::String& parent, const juce::String& lane)
{
    return root.getChildWithName (parent).getChildWithName ("deviation:" + lane);
}

void addLanes (juce::ValueTree root, int iteration)
{
    auto melodic = root.getOrCreateChildWithName ("melodic", nullptr);
    auto automations = root.getOrCreateChildWithName ("automations", nullptr);
    melodic.getOrCreateChildWithName ("deviation:velocity", nullptr).setProperty ("iteration", iteration, nullptr);
    automations.getOrCreateChildWithName ("deviation:automat7", nullptr).setProperty ("iteration", iteration, nullptr);
}
} // namespace

TEST_F (VariantTest, SwitchRoundTripKeepsEveryPatternsContents)
{
    setLiveTag ("first");
    addLanes (state, 5);
    state.getOrCreateChildWithName ("sounds", nullptr).setProperty ("kit", "live kit", nullptr);

    // An empty target with create: the live pattern is copied there and becomes current.
    switchTo ("B05", true);
    EXPECT_EQ (tagOf (state), "first");
    EXPECT_EQ (tagOf (stored ("A01")), "first");
    EXPECT_EQ (tagOf (stored ("B05")), "first");
    EXPECT_EQ (current(), "B05");
    EXPECT_EQ (livePatternValue(), 20);
    EXPECT_EQ (variants.stagedSlot.load(), -1);
    EXPECT_TRUE (hooks.publishes.empty());

    // Edit B05, then switch back to A01: each slot keeps its own contents.
    setLiveTag ("second");
    laneTree (state, "melodic", "velocity").setProperty ("iteration", 9, nullptr);
    laneTree (state, "automations", "automat7").setProperty ("iteration", 11, nullptr);
    switchTo ("A01", false);
    EXPECT_EQ (tagOf (state), "first");
    EXPECT_EQ (tagOf (stored ("B05")), "second");
    EXPECT_EQ (current(), "A01");
    EXPECT_EQ (livePatternValue(), 0);
    EXPECT_EQ ((int) engine.apvts.getRawParameterValue ("PATTERN")->load(), 0);
    EXPECT_EQ (variants.currentSlot.load(), 0);
    ASSERT_EQ (hooks.publishes.size(), 1u);
    EXPECT_FALSE (hooks.publishes[0]);

    // Pass lanes go on counting from the live pattern; the sounds stay the live ones.
    EXPECT_EQ ((int) laneTree (state, "melodic", "velocity")["iteration"], 9);
    EXPECT_EQ ((int) laneTree (state, "automations", "automat7")["iteration"], 11);
    EXPECT_EQ (state.getChildWithName ("sounds")["kit"].toString(), "live kit");
    EXPECT_FALSE (stored ("B05").getChildWithName ("sounds").isValid());

    switchTo ("b05", false);
    EXPECT_EQ (tagOf (state), "second");
    EXPECT_EQ (current(), "B05");
    EXPECT_EQ (variants.slotSizes[0].load(), stored ("A01").getNumChildren());
    EXPECT_GT (variants.slotSizes[20].load(), 0);
}

TEST_F (VariantTest, SwitchTakesLiveSoundsVariantsAndPatternNode)
{
    setLiveTag ("live");
    state.getOrCreateChildWithName ("sounds", nullptr).setProperty ("kit", "live kit", nullptr);
    storeTagged ("C02", "c2");
    auto target = stored ("C02");
    target.appendChild (juce::ValueTree ("sounds").setProperty ("kit", "stored kit", nullptr), nullptr);
    target.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "PATTERN", nullptr).setProperty ("value", 77, nullptr), nullptr);

    switchTo ("C02", false);

    EXPECT_EQ (tagOf (state), "c2");
    EXPECT_EQ (state.getChildWithName ("sounds")["kit"].toString(), "live kit");
    EXPECT_EQ (livePatternValue(), 33);
    EXPECT_EQ ((int) engine.apvts.getRawParameterValue ("PATTERN")->load(), 33);
    EXPECT_EQ (current(), "C02");
    EXPECT_TRUE (stored ("A01").isValid()); // the live store came along

    // Undo brings back one slot selector, the old one.
    engine.undo();
    int patternNodes = 0;
    for (const auto& child : state)
        patternNodes += child.hasType ("PARAM") && child["id"].toString() == "PATTERN" ? 1 : 0;
    EXPECT_EQ (patternNodes, 1);
    EXPECT_EQ (livePatternValue(), 0);
    EXPECT_EQ ((int) engine.apvts.getRawParameterValue ("PATTERN")->load(), 0);
    EXPECT_EQ (tagOf (state), "live");
}

TEST_F (VariantTest, SwitchToAnEmptySlotWithoutCreateEndsOnA01)
{
    setLiveTag ("a1");
    switchTo ("D01", true); // live "a1" now also in D01, current D01
    setLiveTag ("d1");

    auto label = juce::String ("E09");
    variants.switchTo (label, false);
    pump();
    EXPECT_EQ (label, "A01");
    EXPECT_EQ (current(), "A01");
    EXPECT_EQ (tagOf (state), "a1");
    EXPECT_EQ (tagOf (stored ("D01")), "d1");
    EXPECT_EQ (livePatternValue(), 0);
    EXPECT_FALSE (stored ("E09").isValid() && stored ("E09").getNumChildren() > 0);

    // A text that names no slot falls back the same way without create, and changes nothing
    // with it.
    label = "Q99";
    variants.switchTo (label, true);
    EXPECT_EQ (current(), "A01");
    EXPECT_TRUE (logged ("switchTo: 'Q99' is not a pattern label"));
    label = "Q99";
    variants.switchTo (label, false);
    pump();
    EXPECT_EQ (label, "A01");
    EXPECT_TRUE (logged ("ensureVariant: 'Q99' is not a pattern label"));
}

TEST_F (VariantTest, SwitchIsOneUndoStepNamedVariantSwitch)
{
    setLiveTag ("a1");
    storeTagged ("B02", "b2");
    switchTo ("A01", false); // brings the variants child and the A01 store into shape
    engine.undoManager.clearHistory();

    switchTo ("B02", false);
    ASSERT_EQ (tagOf (state), "b2");
    EXPECT_TRUE (engine.undoManager.getUndoDescription().startsWith ("variant-switch|"));
    EXPECT_TRUE (engine.undoManager.getUndoDescription().contains ("B02"));

    // A queued switch and a pending record belong to the state the undo leaves.
    variants.pendingSlot.store (40);
    variants.switchNow.store (true);

    engine.undo();
    EXPECT_EQ (tagOf (state), "a1");
    EXPECT_EQ (current(), "A01");
    EXPECT_EQ (livePatternValue(), 0);
    EXPECT_EQ (variants.currentSlot.load(), 0);
    EXPECT_EQ (variants.pendingSlot.load(), -1);
    EXPECT_FALSE (variants.switchNow.load());
    EXPECT_GE (hooks.dropped, 1);
    EXPECT_FALSE (engine.undoManager.canUndo());

    engine.redo();
    EXPECT_EQ (tagOf (state), "b2");
    EXPECT_EQ (current(), "B02");
    EXPECT_EQ (variants.currentSlot.load(), 17);
}

TEST_F (VariantTest, ApplyAfterAnotherTransactionOpensItsOwnStep)
{
    setLiveTag ("a1");
    storeTagged ("B02", "b2");
    switchTo ("A01", false);
    engine.undoManager.clearHistory();

    auto label = juce::String ("B02");
    variants.switchTo (label, false);

    // Someone names and writes a transaction before the posted apply runs.
    engine.undoManager.beginNamedTransaction ("rhythm-edit", {});
    state.getOrCreateChildWithName ("marker", &engine.undoManager);
    pump();
    ASSERT_EQ (tagOf (state), "b2");

    EXPECT_TRUE (engine.undoManager.getUndoDescription().startsWith ("variant-switch|"));
    engine.undo();
    EXPECT_EQ (tagOf (state), "a1");
    EXPECT_TRUE (state.getChildWithName ("marker").isValid()) << "the user's step is its own";
    EXPECT_TRUE (engine.undoManager.getUndoDescription().startsWith ("rhythm-edit|"));
}

TEST_F (VariantTest, SwitchesInQuickSuccessionLoseNothing)
{
    setLiveTag ("a1");
    storeTagged ("B01", "b1");
    storeTagged ("C01", "c1");

    // Two switches before the message loop runs the first apply.
    auto first = juce::String ("B01");
    variants.switchTo (first, false);
    auto second = juce::String ("C01");
    variants.switchTo (second, false);
    pump();

    EXPECT_EQ (tagOf (state), "c1");
    EXPECT_EQ (tagOf (stored ("A01")), "a1");
    EXPECT_EQ (tagOf (stored ("B01")), "b1");
    EXPECT_EQ (current(), "C01");
}

TEST_F (VariantTest, TickCarriesOutAQueuedSwitchInsideThePassWindow)
{
    setLiveTag ("a1");
    storeTagged ("B05", "b5");
    switchTo ("A01", false);
    hooks.publishes.clear();
    hooks.running = true;

    variants.queueVariant ("B05");
    EXPECT_EQ (variants.pendingSlot.load(), 20);
    EXPECT_EQ (liveVariants()["future"].toString(), "B05");
    EXPECT_EQ (tagOf (state), "a1");

    const struct
    {
        double msLeft;
        bool switches;
    } waits[] = {
        { 600.0, false }, { 450.1, false }, { 139.9, false }, { 0.0, false }, { -5.0, false },
        { std::numeric_limits<double>::quiet_NaN(), false }, { std::numeric_limits<double>::infinity(), false },
    };
    for (const auto& w : waits)
    {
        hooks.msLeft = w.msLeft;
        variants.tick();
        pump();
        EXPECT_EQ (variants.pendingSlot.load(), 20) << w.msLeft;
        EXPECT_EQ (tagOf (state), "a1") << w.msLeft;
    }

    hooks.msLeft = 450.0;
    variants.tick();
    EXPECT_EQ (variants.pendingSlot.load(), -1);
    pump();
    EXPECT_EQ (tagOf (state), "b5");
    EXPECT_EQ (current(), "B05");
    ASSERT_EQ (hooks.publishes.size(), 1u);
    EXPECT_TRUE (hooks.publishes[0]) << "timed to the pass end: published as pending";
    EXPECT_EQ (liveVariants()["future"].toString(), "B05") << "until the pending record is adopted";
    EXPECT_FALSE (variants.deferPublish.load());

    const int clearsBefore = hooks.keyboardClears;
    variants.pendingSnapshotAdopted();
    EXPECT_FALSE (liveVariants().hasProperty ("future"));
    EXPECT_EQ (hooks.keyboardClears, clearsBefore + 1);

    // The lower edge of the window counts too.
    variants.queueVariant ("A01");
    hooks.msLeft = 140.0;
    variants.tick();
    pump();
    EXPECT_EQ (tagOf (state), "a1");
}

TEST_F (VariantTest, TickSwitchesAtOnceWhenStoppedOrToldTo)
{
    setLiveTag ("a1");
    storeTagged ("B05", "b5");
    storeTagged ("C01", "c1");
    switchTo ("A01", false);
    variants.refreshSlots();
    hooks.publishes.clear();

    // Stopped transport: the next tick switches, published at once, "future" gone.
    variants.queueSlot (20);
    EXPECT_EQ (liveVariants()["future"].toString(), "B05");
    variants.tick();
    pump();
    EXPECT_EQ (tagOf (state), "b5");
    ASSERT_EQ (hooks.publishes.size(), 1u);
    EXPECT_FALSE (hooks.publishes[0]);
    EXPECT_FALSE (liveVariants().hasProperty ("future"));

    // Running transport, a program change on the audio thread, then the pass number changes
    // before the window came: the switch happens at once.
    hooks.running = true;
    hooks.msLeft = 1000.0;
    EXPECT_TRUE (variants.queueFromAudio (32));
    variants.tick();
    EXPECT_EQ (liveVariants()["future"].toString(), "C01") << "the audio thread's slot is shown";
    EXPECT_EQ (variants.pendingSlot.load(), 32);
    variants.passChanged();
    EXPECT_TRUE (variants.switchNow.load());
    variants.tick();
    pump();
    EXPECT_EQ (tagOf (state), "c1");
    ASSERT_EQ (hooks.publishes.size(), 2u);
    EXPECT_FALSE (hooks.publishes[1]);
    EXPECT_FALSE (variants.switchNow.load());
}

TEST_F (VariantTest, QueueRulesOfEachRequester)
{
    setLiveTag ("a1");
    storeTagged ("B05", "b5");
    switchTo ("A01", false);
    variants.refreshSlots();
    hooks.running = true;

    // The audio thread queues only stored slots that are neither current nor pending.
    const struct
    {
        int slot;
        bool queued;
    } audio[] = { { -1, false }, { 128, false }, { 0, false }, { 7, false }, { 20, true }, { 20, false } };
    for (const auto& a : audio)
        EXPECT_EQ (variants.queueFromAudio (a.slot), a.queued) << a.slot;
    EXPECT_EQ (variants.audioQueuedSlot.load(), 20);
    variants.pendingSlot.store (-1);
    variants.audioQueuedSlot.store (-1);

    // Nothing pending: the pass change leaves switch-now alone.
    variants.passChanged();
    EXPECT_FALSE (variants.switchNow.load());

    // The PATTERN parameter queues other slots, not during a bulk change, not the current one.
    variants.patternParameterChanged (0.0f);
    EXPECT_EQ (variants.pendingSlot.load(), -1);
    ++engine.bulkChangeDepth;
    variants.patternParameterChanged (20.0f);
    --engine.bulkChangeDepth;
    EXPECT_EQ (variants.pendingSlot.load(), -1);
    variants.patternParameterChanged (std::numeric_limits<float>::quiet_NaN());
    variants.patternParameterChanged (300.0f);
    EXPECT_EQ (variants.pendingSlot.load(), -1);
    variants.patternParameterChanged (20.0f);
    EXPECT_EQ (variants.pendingSlot.load(), 20);
    EXPECT_EQ (liveVariants()["future"].toString(), "B05");

    // A click on the current slot while running withdraws the queued switch.
    variants.queueVariant ("A01");
    EXPECT_EQ (variants.pendingSlot.load(), -1);
    EXPECT_FALSE (liveVariants().hasProperty ("future"));

    // A click on an empty slot switches at once, copying the live pattern there.
    variants.queueVariant ("H16");
    EXPECT_EQ (current(), "H16");
    EXPECT_EQ (tagOf (stored ("H16")), "a1");
    EXPECT_EQ (variants.pendingSlot.load(), -1);

    // Stopped: a click on a stored slot switches at once.
    hooks.running = false;
    variants.queueVariant ("B05");
    pump();
    EXPECT_EQ (tagOf (state), "b5");
}

TEST_F (VariantTest, PostedApplyDoesNothingOnceTheManagerIsGone)
{
    setLiveTag ("a1");
    storeTagged ("B02", "b2");
    {
        varianttest::RecordingHooks otherHooks;
        Service::VariantManager other (engine, otherHooks);
        auto label = juce::String ("B02");
        other.switchTo (label, false);
        EXPECT_EQ (other.stagedSlot.load(), 17);
    }
    pump();
    EXPECT_EQ (tagOf (state), "a1");
}

namespace
{
/** Counts the children that join or leave the root, and the properties written anywhere below. */
struct RootChanges : juce::ValueTree::Listener
{
    explicit RootChanges (juce::ValueTree watched) : root (std::move (watched)) { root.addListener (this); }
    ~RootChanges() override { root.removeListener (this); }

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override { added += parent == root ? 1 : 0; }
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override { removed += parent == root ? 1 : 0; }

    juce::ValueTree root;
    int added = 0, removed = 0;
};

/** The root's children but the stored patterns, each with its node. */
std::vector<juce::ValueTree> partsOf (const juce::ValueTree& root)
{
    std::vector<juce::ValueTree> parts;
    for (const auto& child : root)
        if (! child.hasType ("variants"))
            parts.push_back (child);
    return parts;
}
} // namespace

TEST_F (VariantTest, ASwitchReplacesOnlyThePartsThePatternsHoldDifferently)
{
    // The engine's whole state (every parameter node, every part): two patterns that differ in
    // the rhythm part only.
    setLiveTag ("a1");
    switchTo ("B02", true); // the live pattern, now also in B02, plays as B02
    setLiveTag ("b2");
    switchTo ("A01", false);
    ASSERT_EQ (tagOf (state), "a1");
    ASSERT_EQ (tagOf (stored ("B02")), "b2");
    engine.undoManager.clearHistory();
    hooks.publishes.clear();

    const auto before = partsOf (state);
    ASSERT_GT (before.size(), 100u) << "the whole state's parameters and parts";
    const auto rhythmBefore = state.getChildWithName ("rhythm");

    RootChanges changes (state);
    switchTo ("B02", false);
    ASSERT_EQ (tagOf (state), "b2");
    EXPECT_EQ (current(), "B02");
    EXPECT_EQ (livePatternValue(), 17);
    ASSERT_EQ (hooks.publishes.size(), 1u);

    // One part left and one came, in its place; every other node is the one that played.
    EXPECT_EQ (changes.removed, 1);
    EXPECT_EQ (changes.added, 1);
    const auto after = partsOf (state);
    ASSERT_EQ (after.size(), before.size());
    int kept = 0;
    for (size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_EQ (after[i].getType(), before[i].getType()) << i;
        kept += after[i] == before[i] ? 1 : 0;
    }
    EXPECT_EQ (kept, (int) before.size() - 1);
    EXPECT_NE (state.getChildWithName ("rhythm"), rhythmBefore);

    // Undo and redo give each pattern back whole.
    engine.undo();
    EXPECT_EQ (tagOf (state), "a1");
    EXPECT_EQ (current(), "A01");
    EXPECT_EQ (livePatternValue(), 0);
    engine.redo();
    EXPECT_EQ (tagOf (state), "b2");
    EXPECT_EQ (current(), "B02");

    // Back to A01: the parts come back alike, the stored B02 holds what played.
    switchTo ("A01", false);
    EXPECT_EQ (tagOf (state), "a1");
    EXPECT_EQ (tagOf (stored ("B02")), "b2");
}

TEST_F (VariantTest, ASwitchMovesThePartsBetweenTheTreesAndUndoGivesEachNodeBack)
{
    // Two whole patterns that differ in the rhythm part, A01 playing.
    setLiveTag ("a1");
    switchTo ("B02", true);
    setLiveTag ("b2");
    switchTo ("A01", false);
    engine.undoManager.clearHistory();

    const auto rawSlot = [this] (const juce::String& label) { return liveVariants().getChildWithName ("variant:" + label); };
    const auto playingRhythm = state.getChildWithName ("rhythm");
    const auto storedRhythm = rawSlot ("B02").getChildWithName ("rhythm");
    const auto storedMelodic = rawSlot ("B02").getChildWithName ("melodic");
    const auto playingMelodic = state.getChildWithName ("melodic");
    const int storedCount = rawSlot ("B02").getNumChildren();
    ASSERT_EQ (storedRhythm["name"].toString(), "b2");
    ASSERT_NE (storedMelodic, playingMelodic);

    // Asked for and not applied yet: each slot still reads the pattern it holds, as a save would.
    auto label = juce::String ("B02");
    variants.switchTo (label, false);
    EXPECT_EQ (current(), "A01");
    EXPECT_EQ (tagOf (state), "a1");
    EXPECT_EQ (rawSlot ("B02").getNumChildren(), storedCount);
    pump();

    // The stored rhythm node itself plays now and the one that played is in A01, with the
    // target's node of each part the two hold alike; nothing was copied.
    ASSERT_EQ (current(), "B02");
    EXPECT_EQ (state.getChildWithName ("rhythm"), storedRhythm);
    EXPECT_EQ (state.getChildWithName ("melodic"), playingMelodic);
    EXPECT_EQ (rawSlot ("A01").getChildWithName ("rhythm"), playingRhythm);
    EXPECT_EQ (rawSlot ("A01").getChildWithName ("melodic"), storedMelodic);
    EXPECT_EQ (rawSlot ("A01").getNumChildren(), storedCount);
    EXPECT_EQ (rawSlot ("B02").getNumChildren(), 0) << "left to the parts";
    EXPECT_EQ (tagOf (stored ("B02")), "b2") << "read through the accessor, which fills it";

    // Undo after the playing slot was filled outside the history: each slot and the live tree
    // hold exactly their own nodes again, nothing twice.
    engine.undo();
    EXPECT_EQ (current(), "A01");
    EXPECT_EQ (state.getChildWithName ("rhythm"), playingRhythm);
    EXPECT_EQ (rawSlot ("B02").getNumChildren(), storedCount);
    EXPECT_EQ (rawSlot ("B02").getChildWithName ("rhythm"), storedRhythm);
    EXPECT_EQ (rawSlot ("B02").getChildWithName ("melodic"), storedMelodic);
    EXPECT_EQ (tagOf (stored ("A01")), "a1");

    engine.redo();
    EXPECT_EQ (current(), "B02");
    EXPECT_EQ (state.getChildWithName ("rhythm"), storedRhythm);
    EXPECT_EQ (tagOf (stored ("A01")), "a1");
    EXPECT_EQ (stored ("A01").getNumChildren(), storedCount);

    switchTo ("A01", false);
    EXPECT_EQ (tagOf (state), "a1");
    EXPECT_EQ (tagOf (stored ("B02")), "b2");
    EXPECT_EQ (stored ("B02").getNumChildren(), storedCount);
}

TEST_F (VariantTest, ASwitchMovesEachNodeOfTheTwoPatternsOnceOutAndOnceIn)
{
    // Each time a node leaves a tree or joins one, everything below it is walked; on a dense
    // state those walks are most of a switch. Between two patterns that differ in the rhythm part
    // only, the live rhythm leaves for the slot of the pattern that played and the target's
    // comes in; each other part of the target moves from its slot to that slot. Every node of
    // those moves once out and once in (the target's slot selector only out: the pattern that
    // played keeps a copy of the live one); the live parts that stay are never moved.
    setLiveTag ("a1");
    switchTo ("B02", true);
    setLiveTag ("b2");
    switchTo ("A01", false);
    engine.undoManager.clearHistory();

    const auto rawSlot = [this] (const juce::String& label) { return liveVariants().getChildWithName ("variant:" + label); };
    ASSERT_EQ (rawSlot ("A01").getNumChildren(), 0) << "the playing slot is left to the parts";

    struct Mover : juce::ValueTree::Listener
    {
        explicit Mover (const juce::ValueTree& watched) : node (watched) { node.addListener (this); }
        ~Mover() override { node.removeListener (this); }
        void valueTreeParentChanged (juce::ValueTree&) override { ++moves; }
        juce::ValueTree node;
        int moves = 0;
    };
    enum Group
    {
        liveRhythm,
        liveOthers,
        storedRhythm,
        storedOthers,
        storedSelector,
        groupCount
    };
    std::vector<std::pair<Group, std::unique_ptr<Mover>>> movers;
    const std::function<void (Group, const juce::ValueTree&)> watch = [&] (Group group, const juce::ValueTree& node)
    {
        movers.emplace_back (group, std::make_unique<Mover> (node));
        for (const auto& child : node)
            watch (group, child);
    };
    const auto isSelector = [] (const juce::ValueTree& child) { return child.hasType ("PARAM") && child["id"].toString() == "PATTERN"; };
    for (const auto& part : state)
        if (! Service::VariantManager::staysWithLiveTree (part))
            watch (part.hasType ("rhythm") ? liveRhythm : liveOthers, part);
    for (const auto& part : rawSlot ("B02"))
        watch (part.hasType ("rhythm") ? storedRhythm : isSelector (part) ? storedSelector : storedOthers, part);

    switchTo ("B02", false);
    ASSERT_EQ (tagOf (state), "b2");

    const int expected[groupCount] = { 2, 0, 2, 2, 1 };
    const char* const names[groupCount] = { "live rhythm", "live parts that stay", "stored rhythm", "stored parts alike", "stored slot selector" };
    std::array<int, groupCount> nodes {}, wrong {};
    for (const auto& [group, mover] : movers)
    {
        ++nodes[(size_t) group];
        wrong[(size_t) group] += mover->moves != expected[group] ? 1 : 0;
    }
    for (int group = 0; group < groupCount; ++group)
    {
        EXPECT_GT (nodes[(size_t) group], 0) << names[group];
        EXPECT_EQ (wrong[(size_t) group], 0) << names[group] << ": nodes not moved " << expected[group] << " times";
    }
}

TEST_F (VariantTest, APartChangedAfterASwitchFoundItAlikeIsTradedOnTheNextAndUndoGivesItBack)
{
    // After A01 -> B02 -> A01 the melodic part that plays and the one stored in B02 were found
    // alike. Each way of changing either afterwards must make the next switch trade them: kept
    // as alike, the change would end up in the other pattern and its own would be lost.
    const auto mark = juce::Identifier ("changedSinceTheSwitch");
    const auto spare = juce::Identifier ("spare");
    const auto setMark = [mark] (juce::ValueTree node) { node.setProperty (mark, true, nullptr); };
    const auto firstLane = [] (const juce::ValueTree& part) { return part.getChild (0); };
    const auto whileOutOfTheTree = [] (std::function<void (juce::ValueTree)> change)
    {
        return [change] (juce::ValueTree part)
        {
            auto parent = part.getParent();
            const int index = parent.indexOf (part);
            parent.removeChild (index, nullptr);
            change (part);
            parent.addChild (part, index, nullptr);
        };
    };

    struct Case
    {
        const char* name;
        bool storedSide; // the node stored in B02 changes, not the live one
        std::function<void (juce::ValueTree)> change;
    };
    const std::vector<Case> cases {
        { "a property of the part", false, setMark },
        { "a property below it", false, [&] (juce::ValueTree part) { setMark (firstLane (part)); } },
        { "a child added below it", false, [&] (juce::ValueTree part) { firstLane (part).appendChild (juce::ValueTree (mark), nullptr); } },
        { "a child removed below it", false, [&] (juce::ValueTree part) { part.removeChild (part.getChildWithName (spare), nullptr); } },
        { "children reordered below it", false, [] (juce::ValueTree part) { part.moveChild (0, part.getNumChildren() - 1, nullptr); } },
        { "a property while out of the tree", false, whileOutOfTheTree (setMark) },
        { "the stored node's property", true, setMark },
        { "a property below the stored node", true, [&] (juce::ValueTree part) { setMark (firstLane (part)); } },
        { "the stored node's property while out of its slot", true, whileOutOfTheTree (setMark) },
    };

    // A child the repair leaves alone, for the case that removes one.
    auto pristine = state.getChildWithName ("melodic").createCopy();
    pristine.appendChild (juce::ValueTree (spare), nullptr);
    ASSERT_GE (pristine.getNumChildren(), 2);
    ASSERT_GE (firstLane (pristine).getNumChildren(), 1);
    const auto rawSlot = [this] (const juce::String& label) { return liveVariants().getChildWithName ("variant:" + label); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        state.removeChild (state.getChildWithName ("variants"), nullptr);
        const int melodicIndex = state.indexOf (state.getChildWithName ("melodic"));
        state.removeChild (melodicIndex, nullptr);
        state.addChild (pristine.createCopy(), melodicIndex, nullptr);

        setLiveTag ("a1");
        switchTo ("B02", true);
        setLiveTag ("b2");
        switchTo ("A01", false);
        switchTo ("B02", false);
        switchTo ("A01", false);
        engine.undoManager.clearHistory();

        const auto live = state.getChildWithName ("melodic");
        const auto storedB02 = rawSlot ("B02").getChildWithName ("melodic");
        ASSERT_TRUE (storedB02.isValid());
        ASSERT_NE (live, storedB02);
        ASSERT_TRUE (live.isEquivalentTo (storedB02));

        const auto unchanged = live.createCopy();
        c.change (c.storedSide ? storedB02 : live);
        const auto changed = (c.storedSide ? storedB02 : live).createCopy();
        ASSERT_FALSE (changed.isEquivalentTo (unchanged)) << "the change landed";
        const auto& heldByA01 = c.storedSide ? unchanged : changed;
        const auto& heldByB02 = c.storedSide ? changed : unchanged;

        // The two melodic parts trade places: each pattern keeps what it holds.
        switchTo ("B02", false);
        ASSERT_EQ (current(), "B02");
        EXPECT_EQ (tagOf (state), "b2");
        EXPECT_EQ (state.getChildWithName ("melodic"), storedB02);
        EXPECT_TRUE (state.getChildWithName ("melodic").isEquivalentTo (heldByB02));
        EXPECT_TRUE (stored ("A01").getChildWithName ("melodic").isEquivalentTo (heldByA01));

        // Undo brings each node back to where it was; redo and a switch back trade them again.
        engine.undo();
        ASSERT_EQ (current(), "A01");
        EXPECT_EQ (state.getChildWithName ("melodic"), live);
        EXPECT_EQ (rawSlot ("B02").getChildWithName ("melodic"), storedB02);
        EXPECT_TRUE (live.isEquivalentTo (heldByA01));
        engine.redo();
        ASSERT_EQ (current(), "B02");
        EXPECT_EQ (state.getChildWithName ("melodic"), storedB02);
        switchTo ("A01", false);
        EXPECT_EQ (tagOf (state), "a1");
        EXPECT_TRUE (state.getChildWithName ("melodic").isEquivalentTo (heldByA01));
        EXPECT_TRUE (stored ("B02").getChildWithName ("melodic").isEquivalentTo (heldByB02));
    }
}

TEST_F (VariantTest, ARhythmPartTradedBackPlaysWhatAWholeBindingReadsWithEditsThroughTheTree)
{
    // The rhythm node a switch trades back into the live tree may bring back the tables it had
    // when it left; edited while it was away, it must be read again. Either way the tables the
    // audio side reads must equal a binding made from scratch of the same tree, before and
    // after edits through the tree to the traded part.
    const auto stepOf = [this] (int voice, int step)
    { return RhythmTree::voiceStep (RhythmTree::findVoice (state.getChildWithName ("rhythm"), voice), step); };
    const auto expectTablesMatchAFreshBinding = [this] (const char* when)
    {
        SCOPED_TRACE (when);
        auto fresh = std::make_unique<Service::RhythmBindings>(); // too large for the stack
        fresh->connectRhythm (state, nullptr);
        const auto rhythm = state.getChildWithName ("rhythm");
        ASSERT_GT (RhythmTree::numSteps (rhythm), 0);
        ostrel::RhythmStepRecord live, expected;
        for (int voice = 0; voice < Service::RhythmBindings::voiceCount; ++voice)
            for (int step = 0; step < Service::RhythmBindings::stepCapacity; ++step)
            {
                engine.rhythmBindings->readRhythmStep (voice, step, live);
                fresh->readRhythmStep (voice, step, expected);
                if (live.note != expected.note || live.trig != expected.trig || live.vel != expected.vel)
                {
                    ADD_FAILURE() << "voice " << voice << ", step " << step << ": note " << live.note << " against "
                                  << expected.note << ", velocity " << live.vel << " against " << expected.vel;
                    return;
                }
            }
    };

    // A rhythm part of 16 steps in every voice, with its lanes.
    RhythmTree::NoteTable notes {};
    for (int voice = 0; voice < RhythmTree::voiceCount; ++voice)
        notes[(size_t) voice] = 36 + voice;
    const auto laneNames = RhythmTree::standardLaneNames();
    RhythmTree::normaliseVoices (state.getOrCreateChildWithName ("rhythm", nullptr), 16, notes, nullptr, &laneNames,
                                 &RhythmTree::defaultInstrumentCodes);
    engine.connectValues();

    setLiveTag ("a1");
    stepOf (0, 1).setProperty ("note", 40, nullptr);
    switchTo ("B02", true);
    setLiveTag ("b2");
    stepOf (0, 1).setProperty ("note", 52, nullptr);
    switchTo ("A01", false);
    expectTablesMatchAFreshBinding ("A01 back");

    // B02's rhythm node, away in its slot, is edited there; then it plays again.
    const auto storedRhythm = stored ("B02").getChildWithName ("rhythm");
    ASSERT_EQ (storedRhythm["name"].toString(), "b2");
    RhythmTree::voiceStep (RhythmTree::findVoice (storedRhythm, 2), 3).setProperty ("note", 71, nullptr);
    switchTo ("B02", false);
    ASSERT_EQ (tagOf (state), "b2");
    EXPECT_EQ ((int) stepOf (2, 3)["note"], 71);
    expectTablesMatchAFreshBinding ("B02 back, edited while away");

    // A01's node comes back untouched; edits through the tree reach its tables at once.
    switchTo ("A01", false);
    expectTablesMatchAFreshBinding ("A01 back untouched");
    stepOf (0, 1).setProperty ("note", 44, nullptr);
    stepOf (5, 0).setProperty ("vel", 99, nullptr);
    expectTablesMatchAFreshBinding ("after edits through the tree");

    engine.undo();
    expectTablesMatchAFreshBinding ("after undo of the last switch");
}

TEST_F (VariantTest, ASwitchThatEndsOnThePlayingSlotKeepsThePartsAndWhatWasWrittenBeforeItsApply)
{
    setLiveTag ("a1");
    switchTo ("A01", true); // A01 stored
    ASSERT_EQ (tagOf (stored ("A01")), "a1");
    engine.undoManager.clearHistory();
    hooks.publishes.clear();
    const auto before = partsOf (state);

    // An empty slot without create ends on A01, the playing slot. A write lands after the
    // switch and before its posted apply.
    RootChanges changes (state);
    auto label = juce::String ("E09");
    variants.switchTo (label, false);
    EXPECT_EQ (label, "A01");
    EXPECT_TRUE (hooks.publishes.empty()) << "published before the apply";
    setLiveTag ("written meanwhile");
    pump();

    EXPECT_EQ (tagOf (state), "written meanwhile") << "the apply brought back the stored copy";
    EXPECT_EQ (changes.removed, 0);
    EXPECT_EQ (changes.added, 0);
    EXPECT_TRUE (partsOf (state) == before) << "the nodes that played were replaced";
    EXPECT_EQ (current(), "A01");
    EXPECT_EQ (livePatternValue(), 0);
    EXPECT_EQ (variants.stagedSlot.load(), -1);
    ASSERT_EQ (hooks.publishes.size(), 1u);
    EXPECT_FALSE (hooks.publishes[0]);
    EXPECT_TRUE (engine.undoManager.getUndoDescription().startsWith ("variant-switch|"));
}

TEST_F (VariantTest, AnApplyWaitsForACallWithTimeAndANewerSwitchWaitsForTheApply)
{
    setLiveTag ("a1");
    storeTagged ("B01", "b1");
    storeTagged ("C01", "c1");
    switchTo ("A01", true);
    variants.refreshSlots();
    hooks.publishes.clear();

    // Every reading of the main thread's clock moves it on by 100 µs: a share of 2 ms counts 20.
    const steppingclock::SteppingClock clock;
    steppingclock::SteppingClock::setStep (0.1);
    constexpr auto share = std::chrono::milliseconds (2);

    // A host call switches to B01; its apply is posted and the live parts are untouched.
    variants.queueSlot (16);
    {
        const ostrel::MainThreadSlice call (share);
        variants.tick();
    }
    EXPECT_EQ (variants.stagedSlot.load(), 16);
    EXPECT_EQ (tagOf (state), "a1");
    EXPECT_TRUE (hooks.publishes.empty());

    // A newer switch asked before that apply ran: the next call leaves it queued (the latest
    // asked for) rather than apply two switches in one call.
    variants.queueSlot (32);
    {
        const ostrel::MainThreadSlice call (share);
        variants.tick();
    }
    EXPECT_EQ (variants.pendingSlot.load(), 32);
    EXPECT_EQ (variants.stagedSlot.load(), 16);
    EXPECT_EQ (tagOf (state), "a1");
    EXPECT_TRUE (hooks.publishes.empty());

    // The posted apply comes in a call whose share is spent: it waits, nothing is published.
    {
        steppingclock::SteppingClock::then (2.0); // the whole share goes as the call opens
        const ostrel::MainThreadSlice call (share);
        pump();
    }
    EXPECT_EQ (tagOf (state), "a1");
    EXPECT_TRUE (hooks.publishes.empty());

    // The next call with time applies it alone, and publishes once, the whole pattern.
    {
        const ostrel::MainThreadSlice call (share);
        variants.tick();
    }
    EXPECT_EQ (tagOf (state), "b1");
    ASSERT_EQ (hooks.publishes.size(), 1u);
    EXPECT_EQ (variants.pendingSlot.load(), 32);

    // Then the newer switch; nothing was lost on the way.
    {
        const ostrel::MainThreadSlice call (share);
        variants.tick();
    }
    pump();
    EXPECT_EQ (tagOf (state), "c1");
    EXPECT_EQ (current(), "C01");
    EXPECT_EQ (hooks.publishes.size(), 2u);
    EXPECT_EQ (tagOf (stored ("A01")), "a1");
    EXPECT_EQ (tagOf (stored ("B01")), "b1");
}
