// A host restore over what the engine held: the playing variant's stored slot, which the reader
// leaves for the load to refresh from the parts; the replaced state, freed on a worker while the
// message thread may still hold nodes of it; and the history around a restore.

#include "OstrelProcessor.h"
#include "PlayingSlot.h"

#include <gtest/gtest.h>

#include <chrono>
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

    juce::ValueTree liveParts() { return playingslot::liveParts (engine.state); }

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

        const auto variants = engine.state.getChildWithName ("variants");
        const auto playing = juce::String ("variant:") + juce::String (current).toUpperCase();
        const auto other = playing == "variant:A01" ? "variant:A02" : "variant:A01";
        EXPECT_TRUE (sameChildren (variants.getChildWithName (playing), liveParts()));
        EXPECT_TRUE (sameChildren (variants.getChildWithName (other),
                                   tree.getChildWithName ("variants").getChildWithName (other)));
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
            EXPECT_TRUE (sameChildren (engine.state.getChildWithName ("variants").getChildWithName ("variant:A01"), liveParts()));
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
} // namespace restoreslottests
