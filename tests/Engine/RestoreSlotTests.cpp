// A host restore over what the engine held: the playing variant's stored slot, which the reader
// leaves for the load to refresh from the parts; the replaced state, freed on a worker while the
// message thread may still hold nodes of it; and the history around a restore.

#include "DenseState.h"
#include "OstrelProcessor.h"
#include "PlayingSlot.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/CopyPaste.h"
#include "Service/State/StateTree.h"
#include "Service/State/VariantManager.h"
#include "Utility/TreeXmlReader.h"
#include "Utility/UsableCores.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

namespace restoreslottests
{
struct RestoreSlotTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    bool load (const juce::MemoryBlock& block) { return processor.loadStateChecked (block.getData(), (int) block.getSize()); }

    static juce::MemoryBlock blockOf (const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
        return block;
    }

    static juce::ValueTree treeOf (const juce::MemoryBlock& block)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    void waitForTheReleaseWorker()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (! engine.replacedStateRelease.idle() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ASSERT_TRUE (engine.replacedStateRelease.idle());
    }

    /** The saved state with a rhythm part, "current" naming `current`, and slots A01 and A02
        holding parts that differ from the playing ones. */
    juce::ValueTree stateWithSlots (const juce::String& current)
    {
        auto tree = treeOf (save());
        tree.getOrCreateChildWithName ("rhythm", nullptr).setProperty ("rhythmChannel", 10, nullptr);
        auto variants = tree.getOrCreateChildWithName ("variants", nullptr);
        variants.setProperty ("current", current, nullptr);
        for (const auto* label : { "variant:A01", "variant:A02" })
        {
            variants.removeChild (variants.getChildWithName (label), nullptr);
            juce::ValueTree stored (label);
            stored.appendChild (juce::ValueTree ("rhythm").setProperty ("rhythmChannel", 7, nullptr), nullptr);
            juce::ValueTree melodic ("melodic");
            melodic.appendChild (juce::ValueTree ("odd"), nullptr);
            stored.appendChild (melodic, nullptr);
            variants.appendChild (stored, nullptr);
        }
        return tree;
    }

    /** A01 plays the engine's own parts with the rhythm on channel 10; A02 holds the same parts
        with the rhythm on channel 7 and an "odd" child in the melodic part: part for part alike. */
    juce::ValueTree stateWithPairedSlots()
    {
        auto tree = stateWithSlots ("A01");
        auto slotB = tree.getChildWithName ("variants").getChildWithName ("variant:A02");
        slotB.removeAllChildren (nullptr);
        for (const auto& part : playingslot::liveParts (tree))
            slotB.appendChild (part.createCopy(), nullptr);
        slotB.getChildWithName ("rhythm").setProperty ("rhythmChannel", 7, nullptr);
        slotB.getOrCreateChildWithName ("melodic", nullptr).appendChild (juce::ValueTree ("odd"), nullptr);
        return tree;
    }

    juce::ValueTree liveParts() { return playingslot::liveParts (engine.state); }

    /** A stored slot of the live state, as every reader of it sees it. */
    juce::ValueTree slot (int index) { return Service::VariantManager::storedSlot (engine.state.getChildWithName ("variants"), index); }

    static bool sameChildren (const juce::ValueTree& a, const juce::ValueTree& b) { return playingslot::sameChildren (a, b); }
};

TEST_F (RestoreSlotTest, ThePlayingSlotHoldsThePartsAndTheOthersWhatTheTextHeld)
{
    // "current" as written and in an older spelling of the same slot; the slot a current that
    // names no slot leaves alone.
    for (const auto* current : { "A01", "a01", "A02" })
    {
        SCOPED_TRACE (current);
        const auto tree = stateWithSlots (current);
        ASSERT_TRUE (load (blockOf (tree)));

        const int playing = juce::String (current).endsWith ("2") ? 1 : 0, other = 1 - playing;
        EXPECT_TRUE (sameChildren (slot (playing), liveParts()));
        EXPECT_TRUE (sameChildren (slot (other), tree.getChildWithName ("variants").getChildWithName ("variant:" + ostrel::patternLabel (other))));
    }
}

TEST_F (RestoreSlotTest, RestoreThenSaveGivesTheSavedTextByteForByte)
{
    ASSERT_TRUE (load (blockOf (stateWithSlots ("A02"))));
    const auto saved = save();

    ASSERT_TRUE (load (saved));
    EXPECT_EQ (save(), saved);
    ASSERT_TRUE (load (saved));
    EXPECT_EQ (save(), saved);
}

TEST_F (RestoreSlotTest, ADenseStateSavedAfterItsRestoreIsTheSameBlockInThisAndAFreshInstance)
{
    // Every lane full and every step field set, written as a host keeps it: the restore reads
    // each stored number once more (the repair's range checks, the bindings), and none of that
    // may change what the next save writes, whether the state replaced a dense one or a default.
    auto tree = treeOf (save());
    densestate::makeDense (tree, 16, 3);
    ASSERT_TRUE (load (blockOf (tree)));
    const auto saved = save();

    ASSERT_TRUE (load (saved));
    EXPECT_EQ (save(), saved);

    OstrelProcessor fresh;
    ASSERT_TRUE (fresh.loadStateChecked (saved.getData(), (int) saved.getSize()));
    juce::MemoryBlock again;
    fresh.getStateInformation (again);
    EXPECT_EQ (again, saved);
}

TEST_F (RestoreSlotTest, ABrokenPlayingSlotIsTakenOrRefusedAsBefore)
{
    // The playing slot's children are read without being built, yet the block is taken or
    // refused as when they were: JUCE's parser, which reads what the direct reader does not,
    // takes a closing tag of another name; an element left open or an unterminated value makes
    // the block unreadable, and nothing changes.
    struct Case
    {
        const char* inserted;
        bool taken;
    };

    for (const auto& c : { Case { "<rhythm></melodic>", true }, Case { "<rhythm a=\"1\" a=\"2\"><s/>", false },
                           Case { "<rhythm x=\"unterminated/>", false } })
    {
        SCOPED_TRACE (c.inserted);
        const auto xml = stateWithSlots ("A01").toXmlString().replace ("<variant:A01>", juce::String ("<variant:A01>") + c.inserted);
        juce::MemoryOutputStream out;
        out.writeInt ((int) OstrelProcessor::stateMagic);
        out.writeInt ((int) xml.getNumBytesAsUTF8() + 1);
        out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        out.writeByte (0);

        const auto before = save();
        EXPECT_EQ (load (out.getMemoryBlock()), c.taken);
        if (c.taken)
            EXPECT_TRUE (sameChildren (slot (0), liveParts()));
        else
            EXPECT_EQ (save(), before);
    }
}

TEST_F (RestoreSlotTest, NodesOfTheReplacedStateHeldHereSurviveTheWorkersFree)
{
    // An editor holding parts of the state a restore replaces: they leave the old tree whole, on
    // this thread, while the worker frees the rest.
    ASSERT_TRUE (load (blockOf (stateWithSlots ("A01"))));
    const auto block = save();
    auto rhythm = engine.state.getChildWithName ("rhythm");
    auto param = engine.state.getChildWithName ("PARAM");
    ASSERT_TRUE (rhythm.isValid() && param.isValid());
    const auto rhythmBefore = rhythm.createCopy();

    ASSERT_TRUE (load (block));
    EXPECT_FALSE (rhythm.getParent().isValid());
    EXPECT_FALSE (param.getParent().isValid());

    // Read and changed here while the worker may still be freeing.
    for (int i = 0; i < 100; ++i)
        rhythm.setProperty ("probe", i, nullptr);
    rhythm.removeProperty ("probe", nullptr);
    EXPECT_TRUE (rhythm.isEquivalentTo (rhythmBefore));

    waitForTheReleaseWorker();
    EXPECT_EQ (rhythm.getReferenceCount(), 1);
    EXPECT_NE (engine.state.getChildWithName ("rhythm"), rhythm);
    EXPECT_EQ (save(), block);
}

TEST_F (RestoreSlotTest, EditsAfterARestoreUndoAndRedo)
{
    ASSERT_TRUE (load (blockOf (stateWithSlots ("A01"))));
    ASSERT_TRUE (load (save()));
    waitForTheReleaseWorker();

    auto rhythm = engine.state.getChildWithName ("rhythm");
    const auto channel = rhythm["rhythmChannel"];
    engine.undoManager.beginNewTransaction();
    rhythm.setProperty ("rhythmChannel", 12, &engine.undoManager);
    ASSERT_TRUE (engine.undoManager.canUndo());

    EXPECT_TRUE (engine.undoManager.undo());
    EXPECT_EQ (engine.state.getChildWithName ("rhythm")["rhythmChannel"], channel);
    EXPECT_TRUE (engine.undoManager.redo());
    EXPECT_EQ ((int) engine.state.getChildWithName ("rhythm")["rhythmChannel"], 12);
}

//==============================================================================
// A restore leaves the playing slot to the parts: nothing copies them into it until something
// reads the slot, and each reader, the first to look after the restore, sees the slot as the parts.

TEST_F (RestoreSlotTest, EveryReaderOfThePlayingSlotSeesThePartsAfterARestore)
{
    ASSERT_TRUE (load (blockOf (stateWithSlots ("A01"))));
    const auto block = save();

    const auto variants = [this] { return engine.state.getChildWithName ("variants"); };
    const auto noMarkIn = [] (const juce::ValueTree& slotTree)
    {
        for (int i = 0; i < slotTree.getNumProperties(); ++i)
            if (slotTree.getPropertyName (i).toString() == "leftToParts")
                return false;
        return true;
    };
    const auto slotOfTree = [] (const juce::ValueTree& tree, const char* label)
    { return tree.getChildWithName ("variants").getChildWithName (juce::String ("variant:") + label); };

    // What a save writes as the playing slot: the root's children but the variants and the
    // instance's own settings.
    const auto savedParts = [] (const juce::ValueTree& tree)
    {
        juce::ValueTree parts ("parts");
        for (const auto& child : tree)
            if (! child.hasType ("variants") && ! child.hasType ("unifiedLocal"))
                parts.appendChild (child.createCopy(), nullptr);
        return parts;
    };

    // What the text gave slot A02 (A01 plays, A03 to A128 are empty).
    juce::ValueTree otherSlot ("other");
    otherSlot.appendChild (juce::ValueTree ("rhythm").setProperty ("rhythmChannel", 7, nullptr), nullptr);
    juce::ValueTree otherMelodic ("melodic");
    otherMelodic.appendChild (juce::ValueTree ("odd"), nullptr);
    otherSlot.appendChild (otherMelodic, nullptr);
    ASSERT_TRUE (sameChildren (slotOfTree (treeOf (block), "A02"), otherSlot));

    struct Reader
    {
        const char* name;
        std::function<void (const juce::ValueTree& parts)> check;
    };

    const Reader readers[] = {
        { "the slot table", [&] (const juce::ValueTree& parts)
          {
              engine.variants->refreshSlots();
              EXPECT_EQ (engine.variants->slotSizes[0].load(), parts.getNumChildren());
              EXPECT_EQ (engine.variants->slotSizes[1].load(), 2);
              EXPECT_EQ (engine.variants->slotSizes[2].load(), 0);
          } },
        { "whether a slot holds a pattern", [&] (const juce::ValueTree&)
          {
              EXPECT_TRUE (Service::VariantManager::slotHolds (variants(), 0));
              EXPECT_TRUE (Service::VariantManager::slotHolds (variants(), 1));
              EXPECT_FALSE (Service::VariantManager::slotHolds (variants(), 2));
          } },
        { "the first free slot", [&] (const juce::ValueTree&) { EXPECT_EQ (engine.firstFreeVariantSlot(), 2); } },
        { "the patterns a paste offers", [&] (const juce::ValueTree&)
          {
              EXPECT_EQ (Service::CopyPasteManager::variantLabels (engine.state), juce::StringArray ({ "A01", "A02" }));
          } },
        { "the stored slot itself", [&] (const juce::ValueTree& parts)
          {
              EXPECT_TRUE (sameChildren (slot (0), parts));
              EXPECT_TRUE (noMarkIn (slot (0)));
              EXPECT_TRUE (sameChildren (slot (1), otherSlot));
          } },
        { "a copy of the playing slot onto another", [&] (const juce::ValueTree& parts)
          {
              engine.variants->copyVariant ("A01", "A03");
              EXPECT_TRUE (sameChildren (slotOfTree (engine.state, "A03"), parts));
              EXPECT_TRUE (noMarkIn (slotOfTree (engine.state, "A03")));
          } },
        { "a switch away", [&] (const juce::ValueTree& parts)
          {
              juce::String label ("A02");
              engine.variants->switchTo (label, false);
              engine.variants->applyStagedNow();
              EXPECT_EQ (variants()["current"].toString(), "A02");
              EXPECT_EQ ((int) engine.state.getChildWithName ("rhythm")["rhythmChannel"], 7);
              EXPECT_TRUE (sameChildren (slotOfTree (engine.state, "A01"), parts));
          } },
        { "a switch to the playing slot, which keeps the live parts", [&] (const juce::ValueTree& parts)
          {
              // Applied from a copy of the slot, the switch would take back what is written
              // between the switch and its apply.
              juce::String label ("A01");
              engine.variants->switchTo (label, false);
              engine.state.getChildWithName ("rhythm").setProperty ("rhythmChannel", 12, nullptr);
              engine.variants->applyStagedNow();
              EXPECT_EQ (variants()["current"].toString(), "A01");
              EXPECT_EQ ((int) engine.state.getChildWithName ("rhythm")["rhythmChannel"], 12);
              EXPECT_EQ (liveParts().getNumChildren(), parts.getNumChildren());
              EXPECT_TRUE (Service::VariantManager::slotHolds (variants(), 0));
          } },
        { "the playing pattern rebuilt from its slot", [&] (const juce::ValueTree& parts)
          {
              juce::String label ("A01");
              EXPECT_TRUE (engine.variants->ensureVariant (label, false, false));
              EXPECT_EQ (liveParts().getNumChildren(), parts.getNumChildren());
              EXPECT_EQ ((int) engine.state.getChildWithName ("rhythm")["rhythmChannel"], 10);
          } },
        { "the saved block", [&] (const juce::ValueTree&)
          {
              const auto saved = save();
              EXPECT_EQ (saved, block);
              const auto tree = treeOf (saved);
              EXPECT_GT (slotOfTree (tree, "A01").getNumChildren(), 0);
              EXPECT_TRUE (sameChildren (slotOfTree (tree, "A01"), savedParts (tree)));
          } },
        { "a preset file, from the live state and from its copy", [&] (const juce::ValueTree&)
          {
              const juce::TemporaryFile file (".ost");
              for (const bool fromCopy : { false, true })
              {
                  SCOPED_TRACE (fromCopy ? "from the copy" : "from the live state");
                  ASSERT_TRUE (engine.presetManager->writePresetFile (file.getFile(), "Slot", fromCopy));
                  const auto xml = juce::XmlDocument::parse (file.getFile());
                  ASSERT_NE (xml, nullptr);
                  const auto tree = juce::ValueTree::fromXml (*xml);
                  const auto written = slotOfTree (tree, "A01");
                  EXPECT_GT (written.getNumChildren(), 0);
                  EXPECT_TRUE (sameChildren (written, savedParts (tree)));
                  EXPECT_TRUE (noMarkIn (written));
              }
          } },
        { "the bond's snapshot", [&] (const juce::ValueTree&)
          {
              OstrelEngine::BrainHost host (engine);
              const auto snapshot = host.captureSnapshot();
              const auto shared = slotOfTree (snapshot, "A01");
              EXPECT_GT (shared.getNumChildren(), 0);
              EXPECT_TRUE (sameChildren (shared, playingslot::liveParts (snapshot)));
              EXPECT_TRUE (noMarkIn (shared));
          } },
    };

    for (const auto& reader : readers)
    {
        SCOPED_TRACE (reader.name);
        ASSERT_TRUE (load (block));
        const auto parts = liveParts();
        ASSERT_EQ ((int) parts.getChildWithName ("rhythm")["rhythmChannel"], 10);

        // Nothing has filled the slot yet.
        ASSERT_EQ (slotOfTree (engine.state, "A01").getNumChildren(), 0);
        reader.check (parts);
    }
}

TEST_F (RestoreSlotTest, AnOlderStateIsStillUpgradedByARestore)
{
    // Slots once named by single letters and chosen by "VARIANT": "A" becomes A01 and "b" A02,
    // the playing slot; "PATTERN" takes VARIANT's place and value.
    const juce::String xml ("<Ostrel schemaVersion=\"12\"><PARAM id=\"VARIANT\" value=\"1\"/>"
                            "<rhythm rhythmChannel=\"5\"/>"
                            "<variants current=\"b\"><variant:A><rhythm steps=\"4\"/></variant:A>"
                            "<variant:b><rhythm rhythmChannel=\"9\"/></variant:b></variants></Ostrel>");
    const auto tree = juce::ValueTree::fromXml (xml);
    ASSERT_TRUE (tree.isValid());
    ASSERT_TRUE (load (blockOf (tree)));

    const auto variants = engine.state.getChildWithName ("variants");
    EXPECT_EQ (variants["current"].toString(), "A02");
    EXPECT_EQ (Service::VariantManager::patternSlot (engine.state), 1);
    EXPECT_FALSE (StateTree::findParam (engine.state, "VARIANT").isValid());
    EXPECT_EQ ((int) engine.state.getChildWithName ("rhythm")["rhythmChannel"], 5);
    EXPECT_EQ ((int) slot (0).getChildWithName ("rhythm")["steps"], 4);
    EXPECT_TRUE (sameChildren (slot (1), liveParts()));
    EXPECT_FALSE (variants.getChildWithName ("variant:A").isValid());
    EXPECT_FALSE (variants.getChildWithName ("variant:b").isValid());
}

//==============================================================================
// A large restored text is read in one piece on one core, with a helper that checks the playing
// slot beside the calling thread on two or three, and spread over several threads on four or
// more. Each must end in the same state, node for node, and save the same block.

using playingslot::sameNodes;

/** The calling thread held to the first `count` cores it may use while it lives: how a large text
    is read depends on that count. */
class PinnedCores
{
public:
    explicit PinnedCores (int count)
    {
        sched_getaffinity (0, sizeof (before), &before);
        cpu_set_t pinned;
        CPU_ZERO (&pinned);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT (&pinned) < count; ++cpu)
            if (CPU_ISSET (cpu, &before))
                CPU_SET (cpu, &pinned);
        sched_setaffinity (0, sizeof (pinned), &pinned);
    }

    ~PinnedCores() { sched_setaffinity (0, sizeof (before), &before); }

private:
    cpu_set_t before;
};

/** The state after a fresh instance restores the block, and the state saved again. */
struct Restored
{
    juce::ValueTree state;
    juce::MemoryBlock saved;
};

Restored restoreInFreshInstance (const juce::MemoryBlock& block)
{
    OstrelProcessor processor;
    EXPECT_TRUE (processor.loadStateChecked (block.getData(), (int) block.getSize()));
    Restored restored { processor.engine.state.createCopy(), {} };
    // As every reader sees it: a playing slot left to the parts reads as them.
    Service::VariantManager::fillSlotsLeftToParts (restored.state.getChildWithName ("variants"));
    processor.getStateInformation (restored.saved);
    return restored;
}

TEST_F (RestoreSlotTest, ARestoreEndsTheSameOnOneCoreAsOnSeveral)
{
    if (Utility::usableCores() < 2)
        GTEST_SKIP() << "the read differs from one core's only where two cores may be used";

    constexpr int steps = 32, passes = 2;
    const auto current = juce::String (ostrel::schemaVersion);

    // This build's block of a dense state: the slot written as the parts, every lane assigned.
    const auto writtenBlock = [this] (const std::function<void (juce::ValueTree&)>& shape)
    {
        auto tree = treeOf (save());
        densestate::makeDense (tree, steps, passes);
        densestate::addAllParts (tree, steps);
        if (shape)
            shape (tree);
        EXPECT_TRUE (load (blockOf (tree)));
        return save();
    };

    /** A change to the written text, as a tree written again by JUCE's writer (other indents and
        line breaks than this build's), to the parts and to the playing slot alike or to one. */
    const auto rewritten = [] (const juce::MemoryBlock& block, const std::function<void (juce::ValueTree&)>& change)
    {
        auto tree = treeOf (block);
        change (tree);
        return blockOf (tree);
    };

    const auto playingSlot = [] (juce::ValueTree& tree) { return tree.getChildWithName ("variants").getChildWithName ("variant:A01"); };
    const auto bothSides = [playingSlot] (const std::function<void (juce::ValueTree)>& change)
    {
        return [playingSlot, change] (juce::ValueTree& tree)
        {
            change (tree);
            change (playingSlot (tree));
        };
    };
    const auto firstVoice = [] (juce::ValueTree parts) { return parts.getChildWithName ("rhythm").getChildWithName ("voice"); };

    const auto dense = writtenBlock ({});
    const auto unassignedLanes = writtenBlock ([] (juce::ValueTree& tree)
    {
        // Lanes that follow nothing are saved without their steps, which the load gives back.
        auto automations = tree.getChildWithName ("automations");
        for (int lane = 0; lane < automations.getNumChildren(); lane += 3)
            automations.getChild (lane).setProperty ("sequencer", 127, nullptr);
    });
    ASSERT_LT (unassignedLanes.getSize(), dense.getSize());

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };

    const Case cases[] = {
        { "written by this build", dense },
        { "unassigned lanes without their steps", unassignedLanes },
        { "written again with other white space", rewritten (dense, [] (juce::ValueTree&) {}) },
        { "a part the repair changes", rewritten (dense, bothSides ([] (juce::ValueTree parts)
              {
                  for (auto child : parts)
                      if (child.hasType ("PARAM") && child["id"].toString() == "NOTE:VELOCITY")
                          child.setProperty ("value", 900, nullptr);
              })) },
        { "a part the upgrade renames", rewritten (dense, bothSides ([firstVoice] (juce::ValueTree parts)
              {
                  firstVoice (parts).setProperty ("instrument", "LG", nullptr);
              })) },
        { "a lane the upgrade fits", rewritten (dense, bothSides ([firstVoice] (juce::ValueTree parts)
              {
                  for (auto lane : firstVoice (parts))
                      if (lane.getType().toString().startsWith ("deviation:"))
                      {
                          lane.removeChild (lane.getNumChildren() - 1, nullptr);
                          break;
                      }
              })) },
        { "a part the apply adds", rewritten (dense, bothSides ([] (juce::ValueTree parts)
              {
                  for (auto child : parts)
                      if (child.hasType ("PARAM") && child["id"].toString() == "CHORD:VELOCITY")
                      {
                          parts.removeChild (child, nullptr);
                          break;
                      }
              })) },
        { "a slot that differs from the parts", rewritten (dense, [playingSlot, firstVoice] (juce::ValueTree& tree)
              {
                  firstVoice (playingSlot (tree)).setProperty ("gain", "0.25", nullptr);
              }) },
        { "a slot whose value reads alike in another spelling", rewritten (dense, [playingSlot] (juce::ValueTree& tree)
              {
                  auto param = playingSlot (tree).getChildWithName ("PARAM");
                  param.setProperty ("value", param["value"].toString() + ".0", nullptr);
              }) },
        { "a slot holding the ledger and sounds elsewhere", rewritten (dense, [playingSlot] (juce::ValueTree& tree)
              {
                  auto slot = playingSlot (tree);
                  slot.addChild (juce::ValueTree ("sounds").setProperty ("kit", 3, nullptr), 0, nullptr);
                  slot.appendChild (juce::ValueTree ("ledger"), nullptr);
              }) },
        { "stores the load moves out", rewritten (dense, [] (juce::ValueTree& tree)
              {
                  tree.addChild (juce::ValueTree ("rigs").setProperty ("a", 1, nullptr), 3, nullptr);
                  tree.appendChild (juce::ValueTree ("pluginStates"), nullptr);
              }) },
        { "a second store the load keeps", rewritten (dense, [] (juce::ValueTree& tree)
              {
                  tree.appendChild (juce::ValueTree ("rigs"), nullptr);
                  tree.appendChild (juce::ValueTree ("rigs").setProperty ("b", 2, nullptr), nullptr);
              }) },
        { "another slot playing", rewritten (dense, [playingSlot] (juce::ValueTree& tree)
              {
                  auto variants = tree.getChildWithName ("variants");
                  auto slot = playingSlot (tree);
                  variants.removeChild (slot, nullptr);
                  juce::ValueTree moved ("variant:B03");
                  moved.copyPropertiesAndChildrenFrom (slot, nullptr);
                  variants.appendChild (moved, nullptr);
                  variants.setProperty ("current", "B03", nullptr);
                  for (auto parts : { tree, moved })
                      for (auto child : parts)
                          if (child.hasType ("PARAM") && child["id"].toString() == "PATTERN")
                              child.setProperty ("value", 18, nullptr);
              }) },
        { "an older schema", rewritten (dense, [] (juce::ValueTree& tree) { tree.setProperty ("schemaVersion", ostrel::schemaVersion - 1, nullptr); }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_GE ((size_t) c.block.getSize(), Utility::spreadReadFromBytes);

        Restored oneCore, twoCores;
        {
            const PinnedCores pinned (1);
            oneCore = restoreInFreshInstance (c.block);
        }
        {
            const PinnedCores pinned (2);
            twoCores = restoreInFreshInstance (c.block);
        }

        EXPECT_TRUE (sameNodes (twoCores.state, oneCore.state));
        EXPECT_EQ (twoCores.saved, oneCore.saved);

        // Four cores or more leave the slot out, as one does, but read the parts spread.
        if (Utility::usableCores() >= 4)
        {
            const PinnedCores fourCores (4);
            EXPECT_EQ (restoreInFreshInstance (c.block).saved, oneCore.saved);
        }
    }

    // A restore on two or three cores leaves the playing slot to the parts, as one core does: the
    // helper only checks the slot's text, and builds none of its nodes.
    for (const auto cores : { 2, 3 })
        for (const auto* block : { &dense, &unassignedLanes })
        {
            const PinnedCores pinned (cores);
            OstrelProcessor fresh;
            ASSERT_TRUE (fresh.loadStateChecked (block->getData(), (int) block->getSize()));
            auto variants = fresh.engine.state.getChildWithName ("variants");
            EXPECT_EQ (variants.getChildWithName ("variant:A01").getNumChildren(), 0);
            EXPECT_TRUE (Service::VariantManager::playingSlotLeftToParts (variants).isValid());
        }
}

TEST_F (RestoreSlotTest, UndoAndRedoOfASwitchKeepBothPatternsInTheirSlots)
{
    ASSERT_TRUE (load (blockOf (stateWithPairedSlots())));
    engine.undoManager.clearHistory();
    const int rootChildren = engine.state.getNumChildren();
    const int partCount = liveParts().getNumChildren();

    struct Pattern
    {
        int rhythmChannel;
        bool oddMelodicChild;
    };
    const Pattern patternA { 10, false }, patternB { 7, true };

    const auto holds = [] (const juce::ValueTree& tree, Pattern pattern) -> ::testing::AssertionResult
    {
        const auto rhythm = tree.getChildWithName ("rhythm");
        const auto melodic = tree.getChildWithName ("melodic");
        if (! rhythm.isValid() || ! melodic.isValid())
            return ::testing::AssertionFailure() << "no rhythm or melodic part among " << tree.getNumChildren() << " children";
        const bool odd = melodic.getChildWithName ("odd").isValid();
        if ((int) rhythm["rhythmChannel"] != pattern.rhythmChannel || odd != pattern.oddMelodicChild)
            return ::testing::AssertionFailure() << "rhythm channel " << (int) rhythm["rhythmChannel"]
                                                 << (odd ? ", an odd melodic child" : ", no odd melodic child");
        return ::testing::AssertionSuccess();
    };

    const auto current = [this] { return engine.state.getChildWithName ("variants")["current"].toString(); };
    const auto switchTo = [this] (const char* text)
    {
        juce::String label (text);
        engine.variants->switchTo (label, false);
        engine.variants->applyStagedNow();
    };

    // What plays, and what each slot holds. A read of the playing slot fills it from the parts,
    // which would hide a slot emptied outside the history: the playing slot is read only where
    // `readPlayingSlot` says, once the history has moved past it.
    const auto expectPlaying = [&] (const juce::String& label, bool readPlayingSlot)
    {
        const bool aPlays = label == "A01";
        EXPECT_EQ (current(), label);
        EXPECT_EQ (engine.state.getNumChildren(), rootChildren);
        EXPECT_TRUE (holds (engine.state, aPlays ? patternA : patternB));

        engine.variants->refreshSlots();
        EXPECT_EQ (engine.variants->slotSizes[0].load(), partCount);
        EXPECT_EQ (engine.variants->slotSizes[1].load(), partCount);
        if (readPlayingSlot || ! aPlays)
            EXPECT_TRUE (holds (slot (0), patternA));
        if (readPlayingSlot || aPlays)
            EXPECT_TRUE (holds (slot (1), patternB));
    };

    ASSERT_TRUE (holds (engine.state, patternA));

    switchTo ("A02");
    {
        SCOPED_TRACE ("switched to A02");
        expectPlaying ("A02", false);
    }

    ASSERT_TRUE (engine.undoManager.canUndo());
    engine.undo();
    {
        SCOPED_TRACE ("switch undone");
        expectPlaying ("A01", false);
    }

    ASSERT_TRUE (engine.undoManager.canRedo());
    engine.redo();
    {
        // The playing slot read here is filled from the parts; the undo below gives back what
        // it held.
        SCOPED_TRACE ("switch redone");
        expectPlaying ("A02", true);
    }

    engine.undo();
    switchTo ("A02");
    {
        SCOPED_TRACE ("undone, then switched to A02 again");
        expectPlaying ("A02", false);
    }

    switchTo ("A01");
    {
        SCOPED_TRACE ("and back to A01");
        expectPlaying ("A01", false);
    }

    engine.undo();
    {
        SCOPED_TRACE ("the way back undone");
        expectPlaying ("A02", false);
    }

    engine.undo();
    {
        SCOPED_TRACE ("both switches undone");
        expectPlaying ("A01", true);
    }
}

TEST_F (RestoreSlotTest, SwitchesBackAndForthBetweenPatternsThatPairOffStoreNoSlotFromTheParts)
{
    // Each switch moves the parts between the live tree and the two slots; the repair after it
    // finds the slot it would store already left to the parts. Writing a slot from the parts
    // walks and copies the whole pattern on every switch, which the move is there to spare.
    ASSERT_TRUE (load (blockOf (stateWithPairedSlots())));
    auto& variants = *engine.variants;
    const int storesAfterLoad = variants.slotsStoredFromParts;

    for (const auto* text : { "A02", "A01", "A02", "A01" })
    {
        juce::String label (text);
        variants.switchTo (label, false);
        variants.applyStagedNow();
        EXPECT_EQ (engine.state.getChildWithName ("variants")["current"].toString(), text);
        EXPECT_EQ ((int) engine.state.getChildWithName ("rhythm")["rhythmChannel"], juce::String (text) == "A01" ? 10 : 7) << text;
        EXPECT_EQ (variants.slotsStoredFromParts, storesAfterLoad) << "the switch to " << text << " stored a slot from the parts";
    }

    // Both patterns are still where they belong.
    EXPECT_EQ ((int) slot (1).getChildWithName ("rhythm")["rhythmChannel"], 7);
    EXPECT_TRUE (slot (1).getChildWithName ("melodic").getChildWithName ("odd").isValid());
    EXPECT_EQ ((int) slot (0).getChildWithName ("rhythm")["rhythmChannel"], 10);
}

TEST_F (RestoreSlotTest, ASwitchToASlotThatHoldsLessOrMoreThanAWholePatternUndoesWithEachChildOnce)
{
    // A slot read from a saved state need not hold what this build stores: a state from an older
    // build holds fewer parameters, or parts and parameters this build no longer knows; a
    // hand-written or damaged file, a part alone, a parameter twice or out of its range. The
    // repair completes what the switch brings; undo, redo and the switch back must each give
    // back the root as it was at that point, every child once, every parameter at its value.
    // SWING: 25 to 75, 50 by default.
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&)> shape; // of slot A02, a copy of the parts with SWING 40
        double swingAfterSwitch;
    };

    const auto removeParam = [] (juce::ValueTree& slotTree, const char* id)
    {
        slotTree.removeChild (StateTree::findParam (slotTree, id), nullptr);
    };
    const auto param = [] (const char* id, const juce::var& value)
    {
        return juce::ValueTree ("PARAM").setProperty ("id", id, nullptr).setProperty ("value", value, nullptr);
    };

    const Case cases[] = {
        { "a rhythm and a melodic part only",
          [] (juce::ValueTree& slotTree)
          {
              for (int i = slotTree.getNumChildren(); --i >= 0;)
                  if (! slotTree.getChild (i).hasType ("rhythm") && ! slotTree.getChild (i).hasType ("melodic"))
                      slotTree.removeChild (i, nullptr);
          },
          50.0 },
        { "every part, less parameters later builds added",
          [&] (juce::ValueTree& slotTree)
          {
              for (const auto* id : { "SWING", "NOTE:VELOCITY", "CHORD:VELOCITY" })
                  removeParam (slotTree, id);
          },
          50.0 },
        { "a parameter twice, the later kept",
          [&] (juce::ValueTree& slotTree) { slotTree.addChild (param ("SWING", 70.0), 0, nullptr); },
          40.0 },
        { "a part and a parameter this build does not know",
          [&] (juce::ValueTree& slotTree)
          {
              slotTree.addChild (juce::ValueTree ("retiredPart"), 2, nullptr);
              slotTree.addChild (param ("RETIRED:KNOB", 3), 5, nullptr);
          },
          40.0 },
        { "a parameter this build does not know in the place of one it does",
          [] (juce::ValueTree& slotTree) { StateTree::findParam (slotTree, "SWING").setProperty ("id", "RETIRED:KNOB", nullptr); },
          50.0 },
        { "a parameter out of its range",
          [] (juce::ValueTree& slotTree) { StateTree::findParam (slotTree, "SWING").setProperty ("value", 500.0, nullptr); },
          50.0 },
    };

    const auto swingNode = [this] { return (double) StateTree::findParam (engine.state, "SWING")["value"]; };
    const auto swingParameter = [this] { return (double) engine.apvts.getRawParameterValue ("SWING")->load(); };
    const auto rhythmChannel = [] (const juce::ValueTree& tree) { return (int) tree.getChildWithName ("rhythm")["rhythmChannel"]; };
    const auto parameterIds = [this]
    {
        std::set<juce::String> found;
        for (const auto& child : engine.state)
            if (child.hasType ("PARAM"))
                found.insert (child["id"].toString());
        return found;
    };

    // Every child of the root once: a parameter by its id, any other child by its type.
    const auto eachChildOnce = [this]() -> ::testing::AssertionResult
    {
        std::set<juce::String> seen;
        for (const auto& child : engine.state)
        {
            const auto key = child.hasType ("PARAM") ? "PARAM " + child["id"].toString() : child.getType().toString();
            if (! seen.insert (key).second)
                return ::testing::AssertionFailure() << key << " twice among " << engine.state.getNumChildren() << " children";
        }
        return ::testing::AssertionSuccess();
    };

    // Each case starts from the same saved state, whatever the case before left in the engine.
    const auto saved = stateWithSlots ("A01");
    const auto run = [&] (const Case& c)
    {
        auto tree = saved.createCopy();
        StateTree::findParam (tree, "SWING").setProperty ("value", 60.0, nullptr);
        auto variants = tree.getChildWithName ("variants");
        auto slotB = variants.getChildWithName ("variant:A02");
        slotB.removeAllChildren (nullptr);
        for (const auto& part : playingslot::liveParts (tree))
            slotB.appendChild (part.createCopy(), nullptr);
        slotB.getChildWithName ("rhythm").setProperty ("rhythmChannel", 7, nullptr);
        StateTree::findParam (slotB, "SWING").setProperty ("value", 40.0, nullptr);
        c.shape (slotB);

        ASSERT_TRUE (load (blockOf (tree)));
        engine.undoManager.clearHistory();
        // The parts as they read, less what a switch carries over from the pattern it leaves: the
        // slot number (which it may store as another kind of number than the text held) and the
        // pass each lane counts.
        const auto parts = [this]
        {
            auto read = liveParts();
            auto pattern = StateTree::findParam (read, "PATTERN");
            pattern.setProperty ("value", (int) pattern["value"], nullptr);
            for (const auto* container : { "melodic", "automations" })
                for (auto lane : read.getChildWithName (container))
                    lane.removeProperty ("iteration", nullptr);
            return read;
        };
        const auto before = parts();
        const auto everyParameter = parameterIds();
        const int rootChildren = engine.state.getNumChildren();
        ASSERT_TRUE (eachChildOnce());
        ASSERT_EQ (swingNode(), 60.0);

        const auto switchTo = [this] (const char* text)
        {
            juce::String label (text);
            engine.variants->switchTo (label, false);
            engine.variants->applyStagedNow();
        };
        const auto expectState = [&] (const char* step, const juce::ValueTree& expected, int children, double swing, int channel)
        {
            SCOPED_TRACE (step);
            EXPECT_TRUE (eachChildOnce());
            EXPECT_EQ (parameterIds(), everyParameter);
            EXPECT_EQ (engine.state.getNumChildren(), children);
            EXPECT_TRUE (sameChildren (parts(), expected));
            EXPECT_EQ (swingNode(), swing);
            EXPECT_FLOAT_EQ ((float) swingParameter(), (float) swing);
            EXPECT_EQ (rhythmChannel (engine.state), channel);

            // The other pattern stays in its slot (the playing one is read from the parts).
            const bool aPlays = channel == 10;
            EXPECT_EQ (rhythmChannel (slot (aPlays ? 1 : 0)), aPlays ? 7 : 10);
        };

        switchTo ("A02");
        const auto switched = parts();
        const int switchedChildren = engine.state.getNumChildren();
        expectState ("switched to A02", switched, switchedChildren, c.swingAfterSwitch, 7);
        EXPECT_EQ (StateTree::findParam (engine.state, "RETIRED:KNOB").isValid(), false);

        engine.undo();
        expectState ("switch undone", before, rootChildren, 60.0, 10);

        engine.redo();
        expectState ("switch redone", switched, switchedChildren, c.swingAfterSwitch, 7);

        switchTo ("A01");
        expectState ("and back to A01", before, rootChildren, 60.0, 10);

        engine.undo();
        expectState ("the way back undone", switched, switchedChildren, c.swingAfterSwitch, 7);

        engine.undo();
        expectState ("both switches undone", before, rootChildren, 60.0, 10);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        run (c);
    }
}

} // namespace restoreslottests
