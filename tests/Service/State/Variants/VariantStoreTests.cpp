// Storing the live pattern, the PATTERN parameter as slot selector, the slot table, the
// "future" stamp, copies between slots and hostile "variants" trees.

#include "PlayingSlot.h"
#include "VariantTestSupport.h"
#include "WorkerGate.h"

#include <functional>

using varianttest::VariantTest;

namespace
{
juce::ValueTree paramNode (const juce::var& value)
{
    juce::ValueTree root ("Ostrel");
    juce::ValueTree node ("PARAM");
    node.setProperty ("id", "PATTERN", nullptr);
    if (! value.isVoid())
        node.setProperty ("value", value, nullptr);
    root.appendChild (node, nullptr);
    return root;
}

using playingslot::sameNodes;
} // namespace

TEST_F (VariantTest, LabelsNameTheirSlotsChildOrNothing)
{
    struct Case
    {
        const char* label;
        const char* child; // nullptr: names no slot
    };
    const Case cases[] = {
        { "A", "variant:A01" }, { "a01", "variant:A01" }, { "  A01 ", "variant:A01" }, { "A01", "variant:A01" },
        { "l", "variant:A12" }, { "h16", "variant:H16" }, { "B05", "variant:B05" },
        { "I01", nullptr }, { "A17", nullptr }, { "A00", nullptr }, { "AB", nullptr }, { "M", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        state.removeChild (state.getChildWithName ("variants"), nullptr);
        varianttest::logLines().clear();
        setLiveTag (c.label);

        juce::String label (c.label);
        EXPECT_FALSE (variants.ensureVariant (label, true, true));

        const auto variantsTree = liveVariants();
        if (c.child != nullptr)
        {
            ASSERT_EQ (variantsTree.getNumChildren(), 1);
            EXPECT_EQ (variantsTree.getChild (0).getType().toString(), c.child);
            EXPECT_EQ (tagOf (variantsTree.getChild (0)), c.label);
            EXPECT_TRUE (varianttest::logLines().empty());
        }
        else
        {
            EXPECT_EQ (variantsTree.getNumChildren(), 0);
            EXPECT_TRUE (logged (std::string ("ensureVariant: '") + c.label + "' is not a pattern label"));
        }
    }
}

TEST_F (VariantTest, StoringLeavesLiveOnlyChildrenOutAndReplacesTheSlot)
{
    for (const char* type : { "ledger", "sounds", "unifiedLocal" })
        state.getOrCreateChildWithName (type, nullptr).setProperty ("x", 1, nullptr);
    state.getOrCreateChildWithName ("marker", nullptr);
    setLiveTag ("first");

    juce::String label;
    variants.ensureVariant (label, true, true);
    EXPECT_EQ (label, "A01"); // an empty label stands for the current one

    auto slot = stored ("A01");
    ASSERT_TRUE (slot.isValid());
    EXPECT_EQ (slot.getNumProperties(), 0);
    for (const char* type : { "variants", "ledger", "sounds", "unifiedLocal" })
        EXPECT_FALSE (slot.getChildWithName (type).isValid()) << type;
    EXPECT_TRUE (slot.getChildWithName ("marker").isValid());
    EXPECT_EQ (tagOf (slot), "first");

    // Everything else of the root is stored, in the root's order.
    int expected = 0;
    for (const auto& child : state)
        if (! child.hasType ("variants") && ! child.hasType ("ledger") && ! child.hasType ("sounds")
            && ! child.hasType ("unifiedLocal"))
            ++expected;
    EXPECT_EQ (slot.getNumChildren(), expected);

    // A second store replaces the contents entirely, properties included.
    slot.setProperty ("stray", 1, nullptr);
    state.removeChild (state.getChildWithName ("marker"), nullptr);
    setLiveTag ("second");
    label = "A01";
    variants.ensureVariant (label, true, true);
    slot = stored ("A01");
    EXPECT_EQ (slot.getNumProperties(), 0);
    EXPECT_FALSE (slot.getChildWithName ("marker").isValid());
    EXPECT_EQ (tagOf (slot), "second");
    EXPECT_EQ (slot.getNumChildren(), expected - 1);
}

TEST_F (VariantTest, PatternSlotReadsOnlyValidSlots)
{
    const struct
    {
        juce::var value;
        int slot;
    } cases[] = {
        { juce::var(), -1 },         { 0, 0 },      { 127, 127 },  { 128, -1 }, { -1, -1 },
        { juce::var ("20"), 20 },    { 20.9, 20 },  { 1.0e300, -1 }, { std::numeric_limits<double>::quiet_NaN(), -1 },
        { std::numeric_limits<double>::infinity(), -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value.toString().toStdString());
        EXPECT_EQ (Service::VariantManager::patternSlot (paramNode (c.value)), c.slot);
    }

    EXPECT_EQ (Service::VariantManager::patternSlot (juce::ValueTree ("Ostrel")), -1);
    EXPECT_EQ (Service::VariantManager::patternSlot (juce::ValueTree()), -1);

    // Another child that carries the id does not stand in for the parameter.
    juce::ValueTree impostor ("Ostrel");
    impostor.appendChild (juce::ValueTree ("rhythm").setProperty ("id", "PATTERN", nullptr).setProperty ("value", 3, nullptr), nullptr);
    EXPECT_EQ (Service::VariantManager::patternSlot (impostor), -1);
}

TEST_F (VariantTest, SetPatternSlotCreatesTheNodeLastAndIgnoresOtherSlots)
{
    juce::ValueTree root ("Ostrel");
    root.appendChild (juce::ValueTree ("rhythm"), nullptr);

    Service::VariantManager::setPatternSlot (root, 128);
    Service::VariantManager::setPatternSlot (root, -1);
    EXPECT_EQ (root.getNumChildren(), 1);

    Service::VariantManager::setPatternSlot (root, 20);
    ASSERT_EQ (root.getNumChildren(), 2);
    EXPECT_EQ (root.getChild (1).getType().toString(), "PARAM");
    EXPECT_EQ (root.getChild (1)["id"].toString(), "PATTERN");
    EXPECT_EQ (Service::VariantManager::patternSlot (root), 20);

    Service::VariantManager::setPatternSlot (root, 127);
    EXPECT_EQ (root.getNumChildren(), 2);
    EXPECT_EQ (Service::VariantManager::patternSlot (root), 127);

    // The live parameter follows setPatternParameter, and ignores slots outside the table.
    variants.setPatternParameter (34);
    EXPECT_EQ (livePatternValue(), 34);
    EXPECT_EQ ((int) engine.apvts.getRawParameterValue ("PATTERN")->load(), 34);
    variants.setPatternParameter (128);
    EXPECT_EQ (livePatternValue(), 34);
}

TEST_F (VariantTest, StampFutureRecordsTheSlotThePatternParameterAsksFor)
{
    const struct
    {
        int pattern;      // -1: no PATTERN node
        const char* current; // nullptr: no "current"
        const char* future;  // nullptr: "future" absent afterwards
    } cases[] = {
        { 20, "A01", "B05" },
        { 0, "A01", nullptr },
        { 0, nullptr, nullptr },  // "current" reads as A01
        { 20, nullptr, "B05" },
        { 34, "C03", nullptr },
        { 34, "c03", nullptr },   // the same slot, however it is written
        { -1, "A01", "H16" },     // no slot asked for: "future" is left alone
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pattern);
        juce::ValueTree root ("Ostrel");
        if (c.pattern >= 0)
            Service::VariantManager::setPatternSlot (root, c.pattern);
        juce::ValueTree variantsTree ("variants");
        if (c.current != nullptr)
            variantsTree.setProperty ("current", c.current, nullptr);
        variantsTree.setProperty ("future", "H16", nullptr);
        root.appendChild (variantsTree, nullptr);

        Service::VariantManager::stampFuture (root);

        if (c.future != nullptr)
            EXPECT_EQ (variantsTree["future"].toString(), c.future);
        else
            EXPECT_FALSE (variantsTree.hasProperty ("future"));
    }

    // Without a "variants" child nothing is added.
    juce::ValueTree bare ("Ostrel");
    Service::VariantManager::setPatternSlot (bare, 20);
    Service::VariantManager::stampFuture (bare);
    EXPECT_FALSE (bare.getChildWithName ("variants").isValid());
}

TEST_F (VariantTest, RefreshSlotsReadsCurrentBankAndSizes)
{
    storeTagged ("C03", "c3");
    storeTagged ("H16", "h16");
    auto variantsTree = liveVariants();
    variantsTree.setProperty ("current", "C03", nullptr);
    variantsTree.appendChild (juce::ValueTree ("variant:B01"), nullptr); // empty slot

    variants.viewedBank.store (2);
    variants.refreshSlots();
    EXPECT_EQ (variants.currentSlot.load(), 34);
    EXPECT_EQ (variants.viewedBank.load(), -1);
    EXPECT_EQ (variants.slotSizes[34].load(), 2);
    EXPECT_EQ (variants.slotSizes[127].load(), 2);
    EXPECT_EQ (variants.slotSizes[16].load(), 0);
    EXPECT_EQ (variants.slotSizes[0].load(), 0);

    // A bank other than the live one stays picked; a stale size is cleared.
    variants.viewedBank.store (3);
    stored ("H16").removeAllChildren (nullptr);
    variants.refreshSlots();
    EXPECT_EQ (variants.viewedBank.load(), 3);
    EXPECT_EQ (variants.slotSizes[127].load(), 0);

    // Without a "variants" child nothing changes.
    state.removeChild (liveVariants(), nullptr);
    variants.refreshSlots();
    EXPECT_EQ (variants.currentSlot.load(), 34);
    EXPECT_EQ (variants.slotSizes[34].load(), 2);
}

TEST_F (VariantTest, CopyTakesLiveContentsAndIsOneUndoStep)
{
    setLiveTag ("live");
    storeTagged ("A01", "stale");
    storeTagged ("B02", "b2");
    liveVariants().setProperty ("current", "A01", nullptr);
    engine.undoManager.clearHistory();

    // From the live slot: the copy takes what plays, not the stale stored copy.
    variants.copyVariant ("a01", "C01");
    EXPECT_EQ (tagOf (stored ("C01")), "live");
    EXPECT_EQ (variants.slotSizes[32].load(), stored ("C01").getNumChildren());

    variants.copyVariant ("B02", "B03");
    EXPECT_EQ (tagOf (stored ("B03")), "b2");
    EXPECT_EQ (tagOf (stored ("B02")), "b2");
    EXPECT_TRUE (engine.undoManager.getUndoDescription().startsWith ("variant-copy|"));

    engine.undo();
    EXPECT_FALSE (stored ("B03").isValid());
    EXPECT_EQ (tagOf (stored ("C01")), "live");

    // Onto a slot that holds something: its old contents come back with undo.
    variants.copyVariant ("B02", "C01");
    EXPECT_EQ (tagOf (stored ("C01")), "b2");
    engine.undo();
    EXPECT_EQ (tagOf (stored ("C01")), "live");
}

TEST_F (VariantTest, ACopyCarriesTheSlotsOwnPropertiesAndUndoGivesTheOldOnesBack)
{
    storeTagged ("B02", "b2");
    storeTagged ("C01", "old");
    stored ("B02").setProperty ("name", "verse", nullptr).setProperty ("colour", 7, nullptr);
    stored ("C01").setProperty ("name", "chorus", nullptr).setProperty ("stamp", 42, nullptr);
    engine.undoManager.clearHistory();

    variants.copyVariant ("B02", "C01");
    EXPECT_EQ (tagOf (stored ("C01")), "b2");
    EXPECT_EQ (stored ("C01")["name"].toString(), "verse");
    EXPECT_EQ ((int) stored ("C01")["colour"], 7);
    EXPECT_FALSE (stored ("C01").hasProperty ("stamp")); // the old slot's own property is gone
    EXPECT_EQ (stored ("B02")["name"].toString(), "verse");

    engine.undo();
    EXPECT_EQ (tagOf (stored ("C01")), "old");
    EXPECT_EQ (stored ("C01")["name"].toString(), "chorus");
    EXPECT_EQ ((int) stored ("C01")["stamp"], 42);
    EXPECT_FALSE (stored ("C01").hasProperty ("colour"));
}

TEST_F (VariantTest, TheOldPatternOfACopysSlotIsFreedOnTheWorkerWhenTheHistoryLetsGoOfIt)
{
    // A slot holds a whole pattern; freed on the message thread when the history dropped the
    // copy, the dense state's held it up for several editor frames.
    storeTagged ("B02", "b2");
    storeTagged ("C01", "old");
    juce::DynamicObject::Ptr marker (new juce::DynamicObject());
    stored ("C01").getChild (0).appendChild (juce::ValueTree ("voice").setProperty ("marker", marker.get(), nullptr), nullptr);
    engine.undoManager.clearHistory();

    variants.copyVariant ("B02", "C01");
    ASSERT_EQ (tagOf (stored ("C01")), "b2");
    EXPECT_TRUE (workergate::freedOnTheWorker (marker, engine.replacedStateRelease, [&] { engine.undoManager.clearUndoHistory(); }));
    EXPECT_EQ (tagOf (stored ("C01")), "b2");
}

TEST_F (VariantTest, CopyOntoItselfOrWithoutASlotLosesNothing)
{
    setLiveTag ("live");
    storeTagged ("B02", "b2");
    engine.undoManager.clearHistory();
    const auto before = liveVariants().createCopy();

    for (const auto& pair : { std::pair<const char*, const char*> { "B02", "b02" }, { "B02", "I01" },
                              { "XYZ", "B02" }, { "", "B02" } })
    {
        SCOPED_TRACE (std::string (pair.first) + " -> " + pair.second);
        variants.copyVariant (pair.first, pair.second);
        EXPECT_TRUE (liveVariants().isEquivalentTo (before));
    }

    EXPECT_FALSE (engine.undoManager.canUndo());
    EXPECT_TRUE (logged ("copyVariant: 'I01' is not a pattern label"));
    EXPECT_TRUE (logged ("copyVariant: 'XYZ' is not a pattern label"));
}

TEST_F (VariantTest, CopyOntoThePlayingSlotIsKeptByTheNextSwitch)
{
    setLiveTag ("old live");
    storeTagged ("B02", "b2");
    storeTagged ("D04", "d4");
    liveVariants().setProperty ("current", "A01", nullptr);
    engine.undoManager.clearHistory();

    variants.copyVariant ("B02", "A01");

    // Applied at once, without waiting for the message loop.
    EXPECT_EQ (tagOf (state), "b2");
    EXPECT_EQ (tagOf (stored ("A01")), "b2");
    EXPECT_EQ (current(), "A01");
    EXPECT_EQ (variants.stagedSlot.load(), -1);
    ASSERT_EQ (hooks.publishes.size(), 1u);
    EXPECT_FALSE (hooks.publishes[0]);

    // The next switch stores what plays now, the copied contents.
    switchTo ("D04", false);
    EXPECT_EQ (tagOf (state), "d4");
    EXPECT_EQ (tagOf (stored ("A01")), "b2");

    // Undo of the switch, then of the copy, brings the old live pattern back.
    engine.undo();
    EXPECT_EQ (tagOf (state), "b2");
    EXPECT_TRUE (engine.undoManager.getUndoDescription().startsWith ("variant-copy|"));
    engine.undo();
    EXPECT_EQ (tagOf (state), "old live");
    EXPECT_EQ (current(), "A01");
}

TEST_F (VariantTest, CopyOfAnEmptySlotOntoThePlayingSlotKeepsTheLivePattern)
{
    setLiveTag ("live");
    state.getOrCreateChildWithName ("variants", nullptr);

    variants.copyVariant ("G07", "A01");
    EXPECT_EQ (tagOf (state), "live");
    EXPECT_EQ (tagOf (stored ("A01")), "live");

    switchTo ("G07", true);
    switchTo ("A01", false);
    EXPECT_EQ (tagOf (state), "live");
}

TEST_F (VariantTest, HostileVariantsTreesAreSurvived)
{
    setLiveTag ("live");
    state.getOrCreateChildWithName ("ledger", nullptr).setProperty ("live", 1, nullptr);
    auto variantsTree = state.getOrCreateChildWithName ("variants", nullptr);

    // Many children of every kind, "current" of the wrong type, names that are almost labels.
    for (int i = 0; i < 20000; ++i)
        variantsTree.appendChild (juce::ValueTree (i % 2 == 0 ? "junk" : "variant:"
                                                                          + juce::String (i)), nullptr);
    for (const char* name : { "variant:a01", "variant:A", "variant:A1", "variant:I01", "variant:", "variant:B05x" })
    {
        juce::ValueTree nearMiss (name);
        nearMiss.appendChild (juce::ValueTree ("rhythm"), nullptr);
        variantsTree.appendChild (nearMiss, nullptr);
    }
    variantsTree.setProperty ("current", juce::Array<juce::var> { 1, 2 }, nullptr);

    // A stored pattern that carries what must stay live, and slot selectors of its own.
    juce::ValueTree hostile ("variant:B05");
    hostile.setProperty ("bpm", 999, nullptr);
    hostile.appendChild (juce::ValueTree ("rhythm").setProperty ("name", "b5", nullptr), nullptr);
    hostile.appendChild (juce::ValueTree ("variants").setProperty ("current", "H16", nullptr), nullptr);
    hostile.appendChild (juce::ValueTree ("ledger").setProperty ("hostile", 1, nullptr), nullptr);
    for (const auto& value : { juce::var (1.0e300), juce::var ("x") })
        hostile.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "PATTERN", nullptr).setProperty ("value", value, nullptr),
                             nullptr);
    variantsTree.appendChild (hostile, nullptr);

    variants.refreshSlots();
    EXPECT_EQ (variants.slotSizes[20].load(), 5);
    int counted = 0;
    for (const auto& size : variants.slotSizes)
        counted += size.load() > 0 ? 1 : 0;
    EXPECT_EQ (counted, 1); // only the exact label "variant:B05" names a slot

    // The live pattern has no usable "current": it is stored under its PATTERN slot.
    variants.setPatternParameter (3);
    switchTo ("B05", false);
    EXPECT_EQ (tagOf (stored ("A04")), "live");
    EXPECT_EQ (tagOf (state), "b5");
    EXPECT_EQ (current(), "B05");
    EXPECT_EQ (livePatternValue(), 20);
    EXPECT_FALSE (state.hasProperty ("bpm") && (int) state["bpm"] == 999);
    EXPECT_TRUE (state.getChildWithName ("ledger").hasProperty ("live"));
    EXPECT_FALSE (state.getChildWithName ("ledger").hasProperty ("hostile"));
    EXPECT_GT (liveVariants().getNumChildren(), 20000); // the live store, not the stored one

    int patternNodes = 0, variantsChildren = 0;
    for (const auto& child : state)
    {
        patternNodes += child.hasType ("PARAM") && child["id"].toString() == "PATTERN" ? 1 : 0;
        variantsChildren += child.hasType ("variants") ? 1 : 0;
    }
    EXPECT_EQ (patternNodes, 1);
    EXPECT_EQ (variantsChildren, 1);

    auto written = state.createCopy();
    Service::VariantManager::stampFuture (written);
    EXPECT_FALSE (written.getChildWithName ("variants").hasProperty ("future"));
    variants.copyVariant ("B05", "H16");
    EXPECT_EQ (tagOf (stored ("H16")), "b5");
    EXPECT_EQ (tagOf (stored ("A04")), "live");
}

// The playing slot is brought to the live parts in place where it already holds most of them (a
// restored project's slot); whatever it held before, it must end as a fresh copy would.
TEST_F (VariantTest, StoringOverAnOlderSlotEndsExactlyAsAFreshCopy)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree& slot)> spoil;
    };

    const auto firstLane = [] (juce::ValueTree& slot) { return slot.getChildWithName ("rhythm").getChild (0); };

    const std::vector<Case> cases {
        { "already equal", [] (juce::ValueTree&) {} },
        { "a value of another kind", [&] (juce::ValueTree& slot) { firstLane (slot).setProperty ("gain", "1", nullptr); } },
        { "a value changed", [&] (juce::ValueTree& slot) { firstLane (slot).setProperty ("gain", 2, nullptr); } },
        { "properties in another order", [&] (juce::ValueTree& slot)
          {
              auto lane = firstLane (slot);
              lane.removeProperty ("gain", nullptr);
              lane.setProperty ("gain", 1, nullptr);
          } },
        { "a stray property", [] (juce::ValueTree& slot) { slot.getChildWithName ("rhythm").setProperty ("stray", 1, nullptr); } },
        { "steps left out", [&] (juce::ValueTree& slot) { firstLane (slot).removeAllChildren (nullptr); } },
        { "a step too many", [&] (juce::ValueTree& slot) { firstLane (slot).appendChild (juce::ValueTree ("step"), nullptr); } },
        { "a child of another type", [&] (juce::ValueTree& slot)
          {
              auto lane = firstLane (slot);
              lane.removeChild (1, nullptr);
              lane.addChild (juce::ValueTree ("other"), 1, nullptr);
          } },
        { "a part missing", [] (juce::ValueTree& slot) { slot.removeChild (slot.getChildWithName ("melodic"), nullptr); } },
        { "a saved ledger inside", [] (juce::ValueTree& slot) { slot.addChild (juce::ValueTree ("ledger"), 0, nullptr); } },
        { "slot properties", [] (juce::ValueTree& slot) { slot.setProperty ("stray", 1, nullptr); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        state.removeChild (state.getChildWithName ("variants"), nullptr);
        state.removeChild (state.getChildWithName ("rhythm"), nullptr);

        juce::ValueTree rhythm ("rhythm");
        rhythm.setProperty ("name", "live", nullptr);
        for (int v = 0; v < 3; ++v)
        {
            juce::ValueTree lane ("deviation:velocity");
            lane.setProperty ("sequencer", v, nullptr).setProperty ("gain", 1, nullptr);
            for (int step = 0; step < 4; ++step)
                lane.appendChild (juce::ValueTree ("step").setProperty ("value", step * 0.25, nullptr), nullptr);
            rhythm.appendChild (lane, nullptr);
        }
        state.appendChild (rhythm, nullptr);
        state.getOrCreateChildWithName ("ledger", nullptr).setProperty ("x", 1, nullptr);

        juce::String label = "A01";
        variants.ensureVariant (label, true, true);
        auto slot = stored ("A01");
        ASSERT_TRUE (slot.isValid());
        c.spoil (slot);

        // A node of the slot held elsewhere keeps what it held when it is replaced.
        const auto held = slot.getChildWithName ("rhythm").getChild (2);
        const auto heldBefore = held.createCopy();

        variants.ensureVariant (label, true, true);

        juce::ValueTree expected ("variant:A01");
        for (const auto& child : state)
            if (! child.hasType ("variants") && ! child.hasType ("ledger") && ! child.hasType ("sounds")
                && ! child.hasType ("unifiedLocal"))
                expected.appendChild (child.createCopy(), nullptr);

        EXPECT_TRUE (sameNodes (stored ("A01"), expected));
        EXPECT_TRUE (sameNodes (held, heldBefore));
    }
}
