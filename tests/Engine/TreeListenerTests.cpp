// The engine's own listener on its state tree: mirrored flags, stale caches, naming of
// transactions begun without a name, and which changes count as edits.

#include "OstrelEditor.h"
#include "OstrelProcessor.h"
#include "Service/Bindings/StateBindings.h"

#include <gtest/gtest.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
struct TreeListener : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;

    void dispatchPending()
    {
        for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
    }

    juce::ValueTree child (juce::ValueTree parent, const char* type)
    {
        juce::ValueTree tree (type);
        parent.appendChild (tree, nullptr);
        return tree;
    }
};
} // namespace

TEST_F (TreeListener, MelodicLaneHiddenFollowsOnlyLanesOfTheMelodicPart)
{
    auto melodic = child (engine.state, "melodic");
    auto octave = child (melodic, "deviation:octave"); // lane 6
    auto automations = child (engine.state, "automations");
    auto automat = child (automations, "deviation:automat3");

    octave.setProperty ("hidden", 1, nullptr);
    EXPECT_EQ (engine.stateBindings->melodicLaneHidden_[6].load(), 1);
    octave.setProperty ("hidden", 0, nullptr);
    EXPECT_EQ (engine.stateBindings->melodicLaneHidden_[6].load(), 0);

    for (auto& flag : engine.stateBindings->melodicLaneHidden_)
        flag.store (0);
    automat.setProperty ("hidden", 1, nullptr);
    for (const auto& flag : engine.stateBindings->melodicLaneHidden_)
        EXPECT_EQ (flag.load(), 0) << "a lane outside the melodic part is not one of its lanes";
}

TEST_F (TreeListener, WhichRootChangesCountAsEdits)
{
    struct Case
    {
        const char* property;
        bool edit;
    };
    const Case cases[] = {
        { "showHistory", false }, // a view setting
        { "bpm", false },         // the instance's setup
        { "channelA", false },    // a device value the host keeps
        { "trigSeed", true },
        { "presetComment", true },
    };

    int value = 1;
    for (const auto& c : cases)
    {
        const auto before = engine.editChangeSerial.load();
        engine.state.setProperty (c.property, ++value, nullptr);
        EXPECT_EQ (engine.editChangeSerial.load() != before, c.edit) << c.property;
    }

    // A change inside the tree is an edit, except in the ledger and the instance's own subtree.
    auto before = engine.editChangeSerial.load();
    child (engine.state, "chord").setProperty ("rootKey", 3, nullptr);
    EXPECT_GT (engine.editChangeSerial.load(), before);

    before = engine.editChangeSerial.load();
    engine.unifiedLocalTree().setProperty ("role", 2, nullptr);
    EXPECT_EQ (engine.editChangeSerial.load(), before);

    // Nor is a change of the parameter that carries the transposition or the root key; any other
    // id (or one that is no text) leaves the change an edit.
    const struct
    {
        juce::var id;
        bool edit;
    } nodes[] = { { "NOTE:TRANSPOSE", false }, { "NOTE:ROOTKEY", false }, { "NOTE:VELOCITY", true }, { 5, true } };
    for (const auto& node : nodes)
    {
        auto tree = child (engine.state, "PARAM");
        tree.setProperty (ostrel::ids::id, node.id, nullptr);
        before = engine.editChangeSerial.load();
        tree.setProperty (ostrel::ids::value, ++value, nullptr);
        EXPECT_EQ (engine.editChangeSerial.load() != before, node.edit) << node.id.toString();
    }
}

TEST_F (TreeListener, TheInstancesOwnSubtreeComingAndGoingIsNoEditAndStalesNothing)
{
    dispatchPending();
    engine.state.removeChild (engine.state.getChildWithName (ostrel::ids::unifiedLocal), nullptr);
    engine.rhythmLaneCacheDirty.store (false);
    engine.melodicDeviationCacheDirty.store (false);
    const auto before = engine.editChangeSerial.load();

    child (engine.state, "unifiedLocal");
    engine.state.removeChild (engine.state.getChildWithName (ostrel::ids::unifiedLocal), nullptr);

    EXPECT_EQ (engine.editChangeSerial.load(), before);
    EXPECT_FALSE (engine.rhythmLaneCacheDirty.load());
    EXPECT_FALSE (engine.melodicDeviationCacheDirty.load());
    EXPECT_FALSE (engine.foreignNamingPending);

    // Any other child marks the orders stale.
    child (engine.state, "chord");
    EXPECT_TRUE (engine.rhythmLaneCacheDirty.load());
    EXPECT_TRUE (engine.melodicDeviationCacheDirty.load());
}

TEST_F (TreeListener, UnnamedChangesAreNamedOnceAfterTheFact)
{
    auto rhythm = child (engine.state, "rhythm");
    dispatchPending();
    engine.undoManager.beginNewTransaction();

    rhythm.setProperty ("steps", 8, &engine.undoManager);
    EXPECT_TRUE (engine.foreignNamingPending);
    rhythm.setProperty ("steps", 12, &engine.undoManager);
    rhythm.setProperty ("name", "x", &engine.undoManager);

    dispatchPending();
    EXPECT_FALSE (engine.foreignNamingPending);
    EXPECT_TRUE (engine.undoManager.getUndoDescription().contains ("rhythm-edit"))
        << engine.undoManager.getUndoDescription();
}

TEST_F (TreeListener, WrittenByMarksPostOneStyleRefresh)
{
    dispatchPending();
    engine.state.setProperty ("rhythmWrittenByStyle", "house", nullptr);
    EXPECT_TRUE (engine.styleOriginRefreshPending.load());
    engine.state.setProperty ("melodicWrittenByStyle", "acid-303", nullptr);
    EXPECT_TRUE (engine.styleOriginRefreshPending.load());

    dispatchPending();
    EXPECT_FALSE (engine.styleOriginRefreshPending.load());
}

TEST_F (TreeListener, ThePluginKeepsAStoredSyncType)
{
    // Only the standalone build sends the sync type back to its own clock.
    engine.state.setProperty (ostrel::ids::syncType, 2, nullptr);
    EXPECT_EQ ((int) engine.state[ostrel::ids::syncType], 2);
}

TEST_F (TreeListener, TheRhythmTreeCacheFollowsAReplacedChild)
{
    auto first = child (engine.state, "rhythm");
    EXPECT_EQ (engine.rhythmTree(), first);

    engine.state.removeChild (first, nullptr);
    EXPECT_FALSE (engine.rhythmTree().isValid());

    auto second = child (engine.state, "rhythm");
    EXPECT_EQ (engine.rhythmTree(), second);
}

TEST_F (TreeListener, APresetEditMarksTheEditorFromItsFirstTick)
{
    // A paste or a repair the engine reports is the user's edit however soon after the window
    // opened: the editor's own writes on open are kept out where they are made, not by a delay.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* ours = dynamic_cast<OstrelEditor*> (editor.get());
    ASSERT_NE (ours, nullptr);
    EXPECT_FALSE (ours->isPresetMarkedModified());

    ours->refreshTicks = 0;
    engine.notifyPresetEdited_();
    EXPECT_TRUE (ours->isPresetMarkedModified());
    processor.editorBeingDeleted (editor.get());
}
