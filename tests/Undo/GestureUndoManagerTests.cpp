#include "Utility/UndoTransactions.h"

#include "UndoTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using ostrel::CallbackAction;
using ostrel::decodeTransactionName;
using ostrel::GestureUndoManager;

struct UndoManagerTest : ::testing::Test
{
    UndoManagerTest()
    {
        undo.currentVariantName = [this] { return variant; };
    }

    void performActions (int count)
    {
        for (int i = 0; i < count; ++i)
            undo.perform (new CallbackAction ({}, {}));
    }

    ostrel::TransactionLabel newest() const { return decodeTransactionName (undo.getUndoDescription()); }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    GestureUndoManager undo;
    juce::String variant { "A01" };
};
} // namespace

TEST_F (UndoManagerTest, NamingThenSealingRecordsCountsUnitsAndSerial)
{
    const auto before = ostrel::wallClockMs();
    undo.beginNamedTransaction ("rhythm-edit", "step 3");
    const auto after = ostrel::wallClockMs();

    EXPECT_EQ (undo.transactionSerial.load(), 1);
    EXPECT_EQ (undo.lastTransactionName, "rhythm-edit");
    EXPECT_FALSE (undo.canUndo()); // named, but nothing written yet

    performActions (3);
    variant = "B02"; // the label keeps the variant current when it was named
    undo.coalesceName = "sync-type";
    undo.beginNamedTransaction ("chord-edit", "");

    const auto first = decodeTransactionName (undo.getUndoDescriptions()[0]);
    EXPECT_EQ (first.name, "rhythm-edit");
    EXPECT_EQ (first.detail, "step 3");
    EXPECT_EQ (first.variant, "A01");
    EXPECT_GE (first.timeMs, before);
    EXPECT_LE (first.timeMs, after);
    EXPECT_EQ (first.actionCount, 3);
    EXPECT_EQ (first.unitsUsed, 3 * CallbackAction::sizeInUnits);

    EXPECT_EQ (undo.transactionSerial.load(), 2);
    EXPECT_EQ (undo.lastTransactionName, "chord-edit");
    EXPECT_EQ (undo.unitsAtNaming, 48);
    EXPECT_TRUE (undo.coalesceName.isEmpty());

    performActions (1);
    undo.sealPendingTransaction();
    const auto second = newest();
    EXPECT_EQ (second.name, "chord-edit");
    EXPECT_EQ (second.variant, "B02");
    EXPECT_EQ (second.actionCount, 1);
    EXPECT_EQ (second.unitsUsed, 16); // only what this transaction added
    EXPECT_EQ (undo.getUndoDescriptions().size(), 2);
}

TEST_F (UndoManagerTest, TreeWritesOfOneTransactionCountAsMergedActions)
{
    juce::ValueTree rhythm ("rhythm");
    juce::ValueTree step ("step");

    rhythm.setProperty ("density", 0, nullptr);

    undo.beginNamedTransaction ("rhythm-edit", "");
    rhythm.setProperty ("density", 1, &undo);
    rhythm.setProperty ("density", 2, &undo); // merged with the change before
    rhythm.setProperty ("swing", 5, &undo);
    rhythm.appendChild (step, &undo);
    undo.sealPendingTransaction();

    const auto label = newest();
    EXPECT_EQ (label.actionCount, 3);
    EXPECT_EQ (label.unitsUsed, undo.getNumberOfUnitsTakenUpByStoredCommands());

    undo.undo();
    EXPECT_EQ (static_cast<int> (rhythm["density"]), 0);
    EXPECT_FALSE (rhythm.hasProperty ("swing"));
    EXPECT_EQ (rhythm.getNumChildren(), 0);
}

TEST_F (UndoManagerTest, NamesWithoutWritesLeaveNoStep)
{
    undo.beginNamedTransaction ("view-toggle-keyboard", "on");
    undo.sealPendingTransaction();
    undo.beginNamedTransaction ("view-toggle-history-panel", "on");

    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (undo.transactionSerial.load(), 2);
    EXPECT_FALSE (undo.hasOpenTransaction());

    performActions (1);
    EXPECT_TRUE (undo.hasOpenTransaction());
    EXPECT_EQ (newest().name, "view-toggle-history-panel");
    EXPECT_EQ (newest().detail, "on");
}

TEST_F (UndoManagerTest, HeldManagerKeepsInnerEditsInTheOuterTransaction)
{
    undo.beginNamedTransaction ("import-midi", "song.mid");
    undo.coalesceName = "kept";
    {
        const GestureUndoManager::ScopedHold hold (undo);
        {
            const GestureUndoManager::ScopedHold nested (undo);
            EXPECT_EQ (undo.holdDepth, 2);
            undo.beginNamedTransaction ("rhythm-edit", "");
            performActions (1);
        }
        undo.beginNamedTransaction ("chord-edit", "");
        performActions (1);
    }
    EXPECT_EQ (undo.holdDepth, 0);
    EXPECT_EQ (undo.transactionSerial.load(), 1);
    EXPECT_EQ (undo.lastTransactionName, "import-midi");
    EXPECT_EQ (undo.coalesceName, "kept");

    undo.beginNamedTransaction ("melodic-edit", "");
    const auto import = newest();
    EXPECT_EQ (import.name, "import-midi");
    EXPECT_EQ (import.actionCount, 2);
    EXPECT_EQ (undo.getUndoDescriptions().size(), 1);
}

TEST_F (UndoManagerTest, UnlabelledTransactionsAreSealedAsGlobalEdits)
{
    undo.beginNewTransaction ("x"); // a writer that bypassed the labels
    performActions (2);
    variant = "C05";
    undo.sealPendingTransaction();

    auto label = newest();
    EXPECT_EQ (label.name, "global-edit");
    EXPECT_EQ (label.detail, "x");
    EXPECT_EQ (label.variant, "C05");
    EXPECT_EQ (label.actionCount, 2);
    EXPECT_EQ (label.unitsUsed, 32);

    // After an undo the next write opens a transaction with an empty name.
    undo.undo();
    performActions (1);
    EXPECT_TRUE (undo.getCurrentTransactionName().isEmpty());
    undo.sealPendingTransaction();
    label = newest();
    EXPECT_EQ (label.name, "global-edit");
    EXPECT_EQ (label.detail, "");
    EXPECT_EQ (label.actionCount, 1);
    EXPECT_EQ (label.unitsUsed, 16);
}

TEST_F (UndoManagerTest, SealedLabelIsNotSealedAgain)
{
    undo.beginNamedTransaction ("rhythm-edit", "");
    performActions (3);
    undo.sealPendingTransaction();
    const auto sealed = undo.getUndoDescription();

    performActions (1); // still the same transaction
    undo.sealPendingTransaction();
    EXPECT_EQ (undo.getUndoDescription(), sealed);
    EXPECT_EQ (newest().actionCount, 3);
}

TEST_F (UndoManagerTest, UnitsAreZeroWhenTheHistoryWasTrimmedSinceNaming)
{
    undo.setMaxNumberOfStoredUnits (20, 1);
    undo.beginNamedTransaction ("first", "");
    performActions (2); // 32 units, kept as the only transaction
    undo.beginNamedTransaction ("second", "");
    EXPECT_EQ (undo.unitsAtNaming, 32);

    performActions (1); // 48 units: "first" is dropped, 16 remain
    EXPECT_EQ (undo.getNumberOfUnitsTakenUpByStoredCommands(), 16);
    undo.sealPendingTransaction();

    const auto label = newest();
    EXPECT_EQ (label.name, "second");
    EXPECT_EQ (label.actionCount, 1);
    EXPECT_EQ (label.unitsUsed, 0);
}

TEST_F (UndoManagerTest, AdoptionNamesOnlyAnUnlabelledOpenTransaction)
{
    // Nothing written yet: nothing to adopt.
    EXPECT_FALSE (undo.adoptUnnamedTransaction ("rhythm-edit", "rhythm.density"));

    undo.beginNamedTransaction ("chord-edit", "");
    EXPECT_FALSE (undo.adoptUnnamedTransaction ("rhythm-edit", "rhythm.density")); // pending
    performActions (1);
    EXPECT_FALSE (undo.adoptUnnamedTransaction ("rhythm-edit", "rhythm.density")); // labelled
    EXPECT_EQ (undo.transactionSerial.load(), 1);

    undo.undo();
    performActions (2);
    undo.coalesceName = "sync-type";
    ASSERT_TRUE (undo.adoptUnnamedTransaction ("rhythm-edit", "rhythm.density"));

    const auto label = newest();
    EXPECT_EQ (label.name, "rhythm-edit");
    EXPECT_EQ (label.detail, "rhythm.density");
    EXPECT_EQ (label.variant, "A01");
    EXPECT_EQ (label.actionCount, -1);
    EXPECT_EQ (undo.transactionSerial.load(), 2);
    EXPECT_EQ (undo.lastTransactionName, "rhythm-edit");
    EXPECT_EQ (undo.unitsAtNaming, 32);
    EXPECT_TRUE (undo.coalesceName.isEmpty());

    // Units of an adopted transaction count from the adoption.
    performActions (1);
    undo.sealPendingTransaction();
    EXPECT_EQ (newest().actionCount, 3);
    EXPECT_EQ (newest().unitsUsed, 16);
}

TEST_F (UndoManagerTest, ValueListOfTheNewestTransactionCanBeReplaced)
{
    EXPECT_FALSE (undo.replaceNewestTransactionValues (juce::StringArray ("1")));

    undo.beginNamedTransaction ("rhythm-draw", "steps");
    EXPECT_FALSE (undo.replaceNewestTransactionValues (juce::StringArray ("1"))); // pending
    performActions (1);
    EXPECT_TRUE (undo.newestTransactionIsUnsealed());
    ASSERT_TRUE (undo.replaceNewestTransactionValues (juce::StringArray ("1", "2")));

    auto label = newest();
    EXPECT_EQ (label.detail, "steps");
    EXPECT_EQ (label.values, juce::StringArray ("1", "2"));
    EXPECT_EQ (label.actionCount, -1);

    undo.sealPendingTransaction();
    EXPECT_FALSE (undo.newestTransactionIsUnsealed());
    ASSERT_TRUE (undo.replaceNewestTransactionValues (juce::StringArray ("9")));
    label = newest();
    EXPECT_EQ (label.values, juce::StringArray ("9"));
    EXPECT_EQ (label.actionCount, 1);
    EXPECT_EQ (label.unitsUsed, 16);

    undo.beginNewTransaction ("bare");
    performActions (1);
    EXPECT_FALSE (undo.replaceNewestTransactionValues (juce::StringArray ("1")));
    EXPECT_EQ (undo.getUndoDescription(), "bare");
}

TEST_F (UndoManagerTest, WritesAfterClearingOpenAFreshUnnamedTransaction)
{
    undo.beginNamedTransaction ("rhythm-edit", "");
    performActions (1);
    undo.clearHistory();
    EXPECT_FALSE (undo.canUndo());

    // Without the reset this write would carry the label begun before the clear.
    performActions (1);
    EXPECT_TRUE (undo.getCurrentTransactionName().isEmpty());
    EXPECT_EQ (undo.getNumberOfUnitsTakenUpByStoredCommands(), 16);
}

TEST_F (UndoManagerTest, CallbackActionRunsItsCallbacksAndIsKeptWithoutThem)
{
    int signature = 4;
    undo.beginNamedTransaction ("tempo-time-signature", "3/4");
    undo.perform (new CallbackAction ([&] { signature = 3; }, [&] { signature = 4; }));
    EXPECT_EQ (signature, 3);

    undo.undo();
    EXPECT_EQ (signature, 4);
    undo.redo();
    EXPECT_EQ (signature, 3);

    undo.beginNamedTransaction ("nothing", "");
    EXPECT_TRUE (undo.perform (new CallbackAction ({}, {})));
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 1);
    EXPECT_TRUE (undo.undo());
    EXPECT_EQ (signature, 3);
}

TEST_F (UndoManagerTest, DelayedClearEmptiesTheHistoryOnce)
{
    ostrel::DelayedClearUndoHistory delayedClear (undo);
    undo.beginNamedTransaction ("rhythm-edit", "");
    performActions (1);

    delayedClear.start();
    EXPECT_TRUE (delayedClear.isPending());
    EXPECT_TRUE (undo.canUndo());

    ASSERT_TRUE (undotest::pumpUntil ([&] { return ! undo.canUndo(); }));
    EXPECT_FALSE (delayedClear.isPending());

    // It fired once: history written afterwards stays.
    undo.beginNamedTransaction ("chord-edit", "");
    performActions (1);
    undotest::pumpUntil ([] { return false; }, 3 * ostrel::DelayedClearUndoHistory::delayMs);
    EXPECT_TRUE (undo.canUndo());
}

TEST_F (UndoManagerTest, AWithdrawnTransactionIsOutOfRedosReachUntilTheNextNamedEdit)
{
    // Values written by each step, so that a redo that should not happen would show.
    int value = 0;
    const auto step = [&] (const char* name, int to)
    {
        undo.beginNamedTransaction (name, {});
        const int from = value;
        undo.perform (new CallbackAction ([&value, to] { value = to; }, [&value, from] { value = from; }));
    };

    step ("user-a", 1);
    step ("user-b", 2);
    step ("demo", 3);
    ASSERT_TRUE (undo.undo());
    undo.withdrawUndone();
    EXPECT_EQ (value, 2);
    EXPECT_FALSE (undo.canRedo());
    EXPECT_TRUE (undo.getRedoDescription().isEmpty());
    EXPECT_TRUE (undo.getRedoDescriptions().isEmpty());
    EXPECT_FALSE (undo.redo());
    EXPECT_EQ (value, 2) << "the withdrawn step is not redone";
    EXPECT_EQ (undo.getUndoDescriptions().size(), 2);

    // The user's own steps still go back and forth; only theirs can be redone.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (value, 1);
    EXPECT_EQ (undo.getRedoDescriptions().size(), 1);
    EXPECT_EQ (decodeTransactionName (undo.getRedoDescription()).name, "user-b");
    EXPECT_TRUE (undo.redo());
    EXPECT_EQ (value, 2);
    EXPECT_FALSE (undo.canRedo());
    EXPECT_FALSE (undo.redo());
    EXPECT_EQ (value, 2);

    // A later edit of the same name is the user's and can be redone once undone.
    step ("demo", 3);
    undo.sealPendingTransaction();
    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (undo.canRedo());
    EXPECT_EQ (decodeTransactionName (undo.getRedoDescription()).name, "demo");
    EXPECT_TRUE (undo.redo());
    EXPECT_EQ (value, 3);
}
