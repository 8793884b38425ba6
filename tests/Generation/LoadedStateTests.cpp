// What a load does to the state it loads: the repair fills melodic sides that a state lacks from
// the trained model, and nothing else; the style provenance follows the user's edits, never a
// load. A state saved after either loads back to the same bytes.

#include "Engine/EngineFixture.h"

#include "Utility/TransactionLabels.h"

#include <gtest/gtest.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
struct LoadedState : EngineFixture
{
    LoadedState() { settle(); }

    /** Runs what the engine posted to the message thread (the style reflections and records). */
    static void settle()
    {
        for (int i = 0; i < 500 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    /** Loads a block as a host restores a project, then lets posted work run. */
    void load (const juce::MemoryBlock& block)
    {
        ASSERT_TRUE (processor.loadStateChecked (block.getData(), (int) block.getSize()));
        settle();
    }

    static juce::ValueTree treeOf (const juce::MemoryBlock& block)
    {
        // The block: a magic word, the text's length, then the XML text.
        const auto* bytes = static_cast<const char*> (block.getData());
        const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
        return juce::ValueTree::fromXml (juce::String::fromUTF8 (bytes + 8, juce::jmin (length, (int) block.getSize() - 8)));
    }

    static juce::MemoryBlock blockOf (const juce::ValueTree& tree)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
        return block;
    }

    /** Loads the block, saves, and expects the same bytes; the texts show the difference. */
    void expectReloadsByteForByte (const juce::MemoryBlock& saved)
    {
        load (saved);
        const auto again = save();
        EXPECT_TRUE (again == saved) << "saved:\n"
                                     << treeOf (saved).toXmlString() << "\nreloaded:\n"
                                     << treeOf (again).toXmlString();
    }

    juce::ValueTree side (const char* name) { return engine.state.getChildWithName ("melodic").getChildWithName (name); }

    juce::StringArray styleRecords()
    {
        juce::StringArray records;
        for (const auto& record : engine.state.getChildWithName ("styleOrigin"))
            records.add (record["sequencer"].toString() + ":" + record["id"].toString() + ((bool) record["wrote"] ? "+" : ""));
        return records;
    }
};
} // namespace

//==============================================================================
TEST_F (LoadedState, AStateWithoutMelodicSidesIsFilledFromTheModelOnceAndThenReloadsUnchanged)
{
    // A project from elsewhere: no melodic part and no first-run mark.
    auto tree = treeOf (save());
    tree.removeChild (tree.getChildWithName ("melodic"), nullptr);
    tree.removeProperty ("virgin", nullptr);
    load (blockOf (tree));

    for (const char* name : { "pattern", "antiPattern" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (side (name).getNumChildren(), 16) << "the generator's step count";
        EXPECT_EQ (side (name)["training"].toString().length(), 1) << "the model's one-letter name";
        EXPECT_FALSE (side (name).hasProperty ("init")) << "a real side, no placeholder";
        EXPECT_TRUE (side (name).hasProperty ("trainedSeed"));
    }
    EXPECT_EQ (engine.state["melodicWrittenByEngine"].toString(), "trained");
    EXPECT_NE ((juce::int64) side ("pattern")["trainedSeed"], (juce::int64) side ("antiPattern")["trainedSeed"]);

    // Saved after the fill, the state loads as it was saved, however often.
    const auto filled = save();
    expectReloadsByteForByte (filled);
    expectReloadsByteForByte (filled);
}

TEST_F (LoadedState, AnEmptyMelodicPatternSavedWithoutTheFirstRunMarkReloadsUnchanged)
{
    // What a preset of a new instance holds: the empty pattern, without the first-run mark.
    auto tree = treeOf (save());
    tree.removeProperty ("virgin", nullptr);
    ASSERT_EQ (tree.getChildWithName ("melodic").getChildWithName ("pattern")["init"].toString(), "1");
    load (blockOf (tree));

    EXPECT_EQ (side ("pattern")["init"].toString(), "1") << "the empty pattern stays empty";
    EXPECT_EQ (side ("antiPattern")["init"].toString(), "1");
    EXPECT_EQ (side ("pattern")["training"].toString(), "");
    EXPECT_NE (engine.state["melodicWrittenByEngine"].toString(), "trained");

    expectReloadsByteForByte (save());
}

TEST_F (LoadedState, AUsersEmptyPatternWithAWrittenSideBReloadsUnchanged)
{
    engine.state.removeProperty ("virgin", nullptr);
    engine.generateMelodicTrained (engine.state, 1, 8, "antiPattern", 1.0f);
    ASSERT_EQ (side ("antiPattern").getNumChildren(), 8);
    ASSERT_EQ (side ("pattern")["init"].toString(), "1");
    settle();

    const auto saved = save();
    expectReloadsByteForByte (saved);
    EXPECT_EQ (side ("pattern")["init"].toString(), "1") << "side A stays the user's empty side";
}

//==============================================================================
TEST_F (LoadedState, AnEditRefreshesTheProvenanceOnceAndLeavesTheUndoStepAlone)
{
    ASSERT_TRUE (engine.generateRhythmGrammar (31, 16, {}));
    ASSERT_TRUE (engine.generateMelodicGrammar (31, 16, "acid-303", {}));
    const auto lastStep = engine.undoManager.getUndoDescription();
    EXPECT_FALSE (engine.state.getChildWithName ("styleOrigin").isValid()) << "the refresh is posted, not run at once";

    settle();
    for (const char* writer : { "rhythm:dub-techno+", "melodic:acid-303+" })
        EXPECT_TRUE (styleRecords().contains (writer)) << writer << " in " << styleRecords().joinIntoString (" ");
    EXPECT_EQ (engine.undoManager.getUndoDescription(), lastStep);
    EXPECT_FALSE (engine.styleOriginRefreshPending.load());
    EXPECT_FALSE (engine.styleOriginRecordsDue.load());

    // The saved records load back as they were.
    expectReloadsByteForByte (save());
}

TEST_F (LoadedState, ALoadNeverRewritesTheProvenanceItBrings)
{
    // A state whose records do not match its written-by marks (saved before a refresh, or by an
    // earlier version): loading it keeps them as they are.
    ASSERT_TRUE (engine.generateRhythmGrammar (31, 16, {}));
    settle();
    auto tree = treeOf (save());
    tree.setProperty ("melodicWrittenByStyle", "acid-303", nullptr);
    tree.setProperty ("melodicWrittenByEngine", "style", nullptr);
    auto stale = tree.getOrCreateChildWithName ("styleOrigin", nullptr);
    juce::ValueTree record ("style");
    record.setProperty ("sequencer", "chord", nullptr).setProperty ("id", "no-such-style", nullptr);
    stale.appendChild (record, nullptr);
    const auto brought = tree.getChildWithName ("styleOrigin").createCopy();

    load (blockOf (tree));
    EXPECT_TRUE (engine.state.getChildWithName ("styleOrigin").isEquivalentTo (brought)) << styleRecords().joinIntoString (" ");
    expectReloadsByteForByte (save());

    // The next edit of a written-by mark brings the records up to date.
    engine.generateMelodicTrained (engine.state, 1, 16, {}, 1.0f);
    ASSERT_EQ (engine.state["melodicWrittenByEngine"].toString(), "trained");
    settle();
    EXPECT_TRUE (styleRecords().contains ("melodic:A+")) << styleRecords().joinIntoString (" ");
    EXPECT_FALSE (styleRecords().contains ("chord:no-such-style")) << "neither chosen nor a writer";
}

TEST_F (LoadedState, ARefreshDueFromAnEditBeforeALoadDoesNotReachTheLoadedState)
{
    const auto fresh = save();
    ASSERT_TRUE (engine.generateRhythmGrammar (31, 16, {}));
    ASSERT_TRUE (engine.styleOriginRefreshPending.load()) << "posted, not yet run";

    load (fresh);
    EXPECT_FALSE (engine.state.getChildWithName ("styleOrigin").isValid());
    EXPECT_TRUE (save() == fresh);
}
