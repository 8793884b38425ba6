#include "Utility/EditSources.h"
#include "Utility/Log.h"

#include "UndoTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using ostrel::EditSourceScope;
using ostrel::OriginKind;

struct OriginRecord
{
    std::int64_t serial;
    OriginKind kind;
    juce::String text;
    bool replace;
};

/** An engine reduced to what the edit bookkeeping needs, with a tree listener that behaves
    like the engine's: it stores the changed tree and property, asks for a name for a change
    that may have opened an unnamed transaction, then counts the change. */
struct FakeEngine : ostrel::EditTracker, private juce::ValueTree::Listener
{
    FakeEngine()
    {
        undoManager.currentVariantName = [] { return juce::String ("A01"); };
        state.addListener (this);
    }

    ~FakeEngine() override { state.removeListener (this); }

    ostrel::GestureUndoManager undoManager;
    juce::ValueTree state { "Ostrel" };
    EditFlags flags;
    std::atomic<int> snapshotDirtyMarks { 0 };
    std::vector<OriginRecord> origins;
    std::vector<std::int64_t> userEdits;
    int wholeTreeRefreshes = 0;
    int undoRedoRefreshes = 0;
    juce::String sourceDuringRefresh;

    ostrel::GestureUndoManager& editUndoManager() override { return undoManager; }
    void editMarkSnapshotDirty() noexcept override { ++snapshotDirtyMarks; }
    EditFlags editFlags() const override { return flags; }
    void editRecordUserEdit (std::int64_t timeMs) override { userEdits.push_back (timeMs); }
    juce::String editStateRootText (const juce::Identifier& property) const override { return state[property].toString(); }
    void editRecordOrigin (std::int64_t serial, OriginKind kind, const juce::String& text, bool replace) override
    {
        origins.push_back ({ serial, kind, text, replace });
    }
    void editRefreshAfterWholeTree() override { ++wholeTreeRefreshes; }
    void editRefreshAfterUndoRedo (bool, bool, bool) override
    {
        ++undoRedoRefreshes;
        sourceDuringRefresh = editSource;
    }

    void heard (const juce::ValueTree& tree, const juce::String& property)
    {
        changedTreeType = tree.getType().toString();
        changedProperty = property;
        if (canPostTransactionAdoption())
        {
            const bool param = tree.hasType ("PARAM");
            postTransactionAdoption (param ? "melodic-change-param" : changedTreeType + "-edit",
                                     property.isEmpty() ? changedTreeType : changedTreeType + "." + property);
        }
        noteTreeChange_ (true);
    }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        heard (tree, property.toString());
    }
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override { heard (parent, {}); }
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override { heard (parent, {}); }
};

std::mutex logMutex;
std::vector<std::string> logLines;

void captureLog (const char* line, std::size_t length) noexcept
{
    const std::scoped_lock lock (logMutex);
    logLines.emplace_back (line, length);
}

struct EditTrackerTest : ::testing::Test
{
    EditTrackerTest()
    {
        logLines.clear();
        previousSink = Utility::setLogSink (&captureLog);
    }
    ~EditTrackerTest() override
    {
        undotest::pumpPending();
        Utility::setLogSink (previousSink);
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    Utility::LogSink previousSink = nullptr;
};
} // namespace

//==============================================================================
TEST (EditSources, BulkSourcesAreTheSixExactTexts)
{
    for (const auto* bulk : { "preset", "pattern", "paste", "undo", "redo", "host" })
        EXPECT_TRUE (ostrel::isBulkEditSource (bulk)) << bulk;
    for (const auto* other : { "brain", "mcp", "ui", "", "Paste", "undo ", "presets" })
        EXPECT_FALSE (ostrel::isBulkEditSource (other)) << other;
}

TEST_F (EditTrackerTest, NestedScopeCountsButKeepsTheOuterSource)
{
    FakeEngine engine;
    {
        const EditSourceScope outer (engine, "undo", "3 steps to rhythm-edit");
        {
            const EditSourceScope inner (engine, "paste", "preset");
            EXPECT_EQ (engine.editSource, "undo");
            EXPECT_EQ (engine.editLabel, "3 steps to rhythm-edit");
        }
        EXPECT_EQ (engine.editSource, "undo");
    }
    EXPECT_EQ (engine.bulkWriteCount, 2);
    EXPECT_TRUE (engine.editSource.isEmpty());
    EXPECT_TRUE (engine.editLabel.isEmpty());

    {
        const EditSourceScope brain (engine, "brain", "adoptBrainSnapshot");
        EXPECT_EQ (engine.editSource, "brain");
    }
    EXPECT_EQ (engine.bulkWriteCount, 2); // not a bulk source
    EXPECT_TRUE (engine.editSource.isEmpty());
}

TEST_F (EditTrackerTest, ScopeOffTheMessageThreadDoesNothing)
{
    FakeEngine engine;
    juce::String seen { "unset" };
    std::thread worker ([&] {
        const EditSourceScope scope (engine, "paste", "preset");
        seen = engine.editSource;
    });
    worker.join();

    EXPECT_TRUE (seen.isEmpty());
    EXPECT_EQ (engine.bulkWriteCount, 0);

    // and it does not clear a source set on the message thread
    const EditSourceScope scope (engine, "host", "setStateInformation");
    std::thread other ([&] { const EditSourceScope inert (engine, "paste", "preset"); });
    other.join();
    EXPECT_EQ (engine.editSource, "host");
}

//==============================================================================
TEST_F (EditTrackerTest, RecentChangesNameTheWriter)
{
    FakeEngine engine;
    juce::ValueTree rhythm ("rhythm");

    engine.state.setProperty ("bpm", 120.0, nullptr);
    ASSERT_EQ (engine.recentChanges.size(), 1u);
    EXPECT_EQ (engine.recentChanges.back().source, "ui");
    EXPECT_EQ (engine.recentChanges.back().label, "Ostrel.bpm");
    EXPECT_EQ (engine.recentChanges.back().serial, engine.changeSerial.load());
    EXPECT_EQ (engine.recentChanges.back().timeMs, engine.lastChangeTimeMs.load());

    engine.state.appendChild (rhythm, nullptr);
    EXPECT_EQ (engine.recentChanges.back().label, "Ostrel");

    {
        const EditSourceScope scope (engine, "paste", "preset");
        rhythm.setProperty ("density", 3, nullptr);
        rhythm.setProperty ("swing", 3, nullptr);
    }
    ASSERT_EQ (engine.recentChanges.size(), 3u); // the paste's two writes are one entry
    EXPECT_EQ (engine.recentChanges.back().source, "paste");
    EXPECT_EQ (engine.recentChanges.back().label, "preset");
    EXPECT_EQ (engine.lastChangeSource, "paste");
    EXPECT_EQ (engine.changeSerial.load(), 4);
    EXPECT_EQ (engine.recentChanges.back().serial, 4);
}

TEST_F (EditTrackerTest, RunOfTheSameChangeUpdatesOneEntry)
{
    FakeEngine engine;
    engine.state.setProperty ("other", 1, nullptr);

    for (int i = 0; i < 10; ++i)
        engine.state.setProperty ("bpm", 100 + i, nullptr);

    ASSERT_EQ (engine.recentChanges.size(), 2u);
    EXPECT_EQ (engine.recentChanges.back().label, "Ostrel.bpm");
    EXPECT_EQ (engine.recentChanges.back().serial, 11);
    EXPECT_EQ (engine.recentChanges.back().timeMs, engine.lastChangeTimeMs.load());
}

TEST_F (EditTrackerTest, ChangesThatAlternateKeepEachItsOwnLabel)
{
    // One edit alternates between a few names over thousands of changes: more names than are
    // kept joined, and child changes in between, must each still read as their own.
    FakeEngine engine;
    juce::ValueTree rhythm ("rhythm");
    engine.state.appendChild (rhythm, nullptr);

    struct Write
    {
        bool onRoot;
        const char* property; // none: a child added
        const char* label;
    };
    const Write round[] = {
        { false, "trig", "rhythm.trig" },
        { false, "accent", "rhythm.accent" },
        { true, "bpm", "Ostrel.bpm" },
        { false, "ratchet", "rhythm.ratchet" },
        { false, nullptr, "rhythm" },
        { false, "swing", "rhythm.swing" },
        { true, "other", "Ostrel.other" },
        { true, nullptr, "Ostrel" },
    };

    std::vector<juce::String> expected { "Ostrel" };
    for (int r = 0; r < 3; ++r)
    {
        for (const auto& write : round)
        {
            auto tree = write.onRoot ? engine.state : rhythm;
            if (write.property != nullptr)
                tree.setProperty (write.property, r, nullptr);
            else
                tree.appendChild (juce::ValueTree ("step"), nullptr);
            expected.push_back (write.label);
        }
    }

    ASSERT_EQ (engine.recentChanges.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (engine.recentChanges[i].label, expected[i]) << "entry " << i;
    EXPECT_EQ (engine.lastChangeLabel, "Ostrel");
}

TEST_F (EditTrackerTest, RecentChangesKeepTheNewest64)
{
    FakeEngine engine;
    for (int i = 0; i < 70; ++i)
        engine.state.setProperty (juce::Identifier ("p" + juce::String (i)), i, nullptr);

    ASSERT_EQ (engine.recentChanges.size(), 64u);
    EXPECT_EQ (engine.recentChanges.front().label, "Ostrel.p6");
    EXPECT_EQ (engine.recentChanges.front().serial, 7);
    EXPECT_EQ (engine.recentChanges.back().label, "Ostrel.p69");
    EXPECT_EQ (engine.recentChanges.back().serial, 70);
}

TEST_F (EditTrackerTest, SerialsCountEditsAndOtherChanges)
{
    FakeEngine engine;
    engine.noteTreeChange_ (false);
    EXPECT_EQ (engine.changeSerial.load(), 1);
    EXPECT_EQ (engine.editChangeSerial.load(), 0);
    EXPECT_EQ (engine.snapshotDirtyMarks.load(), 1);

    engine.noteTreeChange_ (true);
    EXPECT_EQ (engine.changeSerial.load(), 2);
    EXPECT_EQ (engine.editChangeSerial.load(), 1);
    EXPECT_GT (engine.lastChangeTimeMs.load(), 0);

    // Off the message thread only the counters move.
    engine.flags.melodicDeviceOwned = true;
    engine.undoManager.beginNamedTransaction ("rhythm-edit", "");
    const auto entries = engine.recentChanges.size();
    std::thread worker ([&] { engine.noteTreeChange_ (true); });
    worker.join();

    EXPECT_EQ (engine.changeSerial.load(), 3);
    EXPECT_EQ (engine.editChangeSerial.load(), 2);
    EXPECT_EQ (engine.snapshotDirtyMarks.load(), 3);
    EXPECT_EQ (engine.recentChanges.size(), entries);
    EXPECT_TRUE (engine.origins.empty());
    EXPECT_TRUE (engine.userEdits.empty());
}

//==============================================================================
namespace
{
enum class KnobSerial
{
    none,
    current,
    previous
};

struct AttributionCase
{
    const char* what;
    const char* source;
    const char* treeType;
    const char* transaction;
    bool settingParameter;
    int knobDepth;
    KnobSerial knobSerial;
    std::optional<OriginKind> expected;
};
} // namespace

TEST_F (EditTrackerTest, EditsAreAttributedByTheirSourceAndTransaction)
{
    const AttributionCase cases[] = {
        { "plain edit", "", "rhythm", "rhythm-edit", false, 0, KnobSerial::none, OriginKind::hand },
        { "bond adoption counts by name", "brain", "rhythm", "rhythm-edit", false, 0, KnobSerial::none, OriginKind::hand },
        { "undo", "undo", "rhythm", "rhythm-edit", false, 0, KnobSerial::none, OriginKind::undo },
        { "undo of a parameter", "undo", "PARAM", "melodic-change-param", false, 0, KnobSerial::none, OriginKind::undo },
        { "redo", "redo", "rhythm", "rhythm-edit", false, 0, KnobSerial::none, OriginKind::redo },
        { "paste source", "paste", "Ostrel", "rhythm-edit", false, 0, KnobSerial::none, OriginKind::paste },
        { "paste by name", "", "variant:A01", "paste-variant", false, 0, KnobSerial::none, OriginKind::paste },
        { "import by name", "", "rhythm", "import-midi", false, 0, KnobSerial::none, OriginKind::import },
        { "import before model", "mcp", "rhythm", "import-midi", false, 0, KnobSerial::none, OriginKind::import },
        { "model interface", "mcp", "rhythm", "mcp-set-step", false, 0, KnobSerial::none, OriginKind::model },
        { "preset load", "preset", "rhythm", "rhythm-edit", false, 0, KnobSerial::none, std::nullopt },
        { "host restore", "host", "rhythm", "rhythm-edit", false, 0, KnobSerial::none, std::nullopt },
        { "variant swap", "pattern", "rhythm", "rhythm-edit", false, 0, KnobSerial::none, std::nullopt },
        { "host automation", "", "PARAM", "melodic-change-param", false, 0, KnobSerial::none, std::nullopt },
        { "parameter set by a command", "", "PARAM", "melodic-change-param", true, 0, KnobSerial::none, OriginKind::knob },
        { "knob held", "", "PARAM", "melodic-change-param", false, 1, KnobSerial::none, OriginKind::knob },
        { "knob released, no new transaction", "", "PARAM", "x", false, 0, KnobSerial::current, OriginKind::knob },
        { "knob released before the transaction", "", "PARAM", "x", false, 0, KnobSerial::previous, std::nullopt },
        { "param-named transaction", "", "rhythm", "param-reset", false, 0, KnobSerial::none, std::nullopt },
        { "param-named with knob", "", "rhythm", "param-reset", true, 0, KnobSerial::none, OriginKind::knob },
        { "-param transaction", "", "rhythm", "master-change-param", false, 0, KnobSerial::none, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeEngine engine;
        engine.undoManager.beginNamedTransaction ("earlier", "");
        engine.undoManager.beginNamedTransaction (c.transaction, "");
        const auto serial = engine.undoManager.transactionSerial.load();

        engine.flags.settingParameter = c.settingParameter;
        engine.flags.knobGestureDepth = c.knobDepth;
        engine.flags.knobGestureSerial = c.knobSerial == KnobSerial::current ? serial
                                       : c.knobSerial == KnobSerial::previous ? serial - 1
                                                                              : 0;
        {
            std::optional<EditSourceScope> scope;
            if (*c.source != 0)
                scope.emplace (engine, c.source, "label");
            engine.changedTreeType = c.treeType;
            engine.changedProperty = "value";
            engine.noteTreeChange_ (true);
        }

        if (! c.expected)
        {
            EXPECT_TRUE (engine.origins.empty());
            continue;
        }

        ASSERT_EQ (engine.origins.size(), 1u);
        EXPECT_EQ (engine.origins[0].kind, *c.expected);
        EXPECT_EQ (engine.origins[0].serial, serial);
        EXPECT_EQ (engine.origins[0].text, juce::String (c.transaction));
        EXPECT_FALSE (engine.origins[0].replace);
    }
}

TEST_F (EditTrackerTest, NothingIsAttributedWithoutANamedTransactionOrDuringWholeStateWork)
{
    {
        FakeEngine engine; // no transaction named yet
        engine.state.setProperty ("bpm", 90.0, nullptr);
        EXPECT_TRUE (engine.origins.empty());
    }
    {
        FakeEngine engine;
        engine.undoManager.beginNamedTransaction ("rhythm-edit", "");
        engine.flags.applyingWholeState = true;
        engine.state.setProperty ("bpm", 90.0, nullptr);
        EXPECT_TRUE (engine.origins.empty());
    }
    {
        FakeEngine engine;
        engine.undoManager.beginNamedTransaction ("rhythm-edit", "");
        engine.changedTreeType = "rhythm";
        engine.noteTreeChange_ (false);
        EXPECT_TRUE (engine.origins.empty());
    }
}

TEST_F (EditTrackerTest, ChangeLabelStandsInForAnEmptyTransactionName)
{
    FakeEngine engine;
    engine.undoManager.beginNamedTransaction ("rhythm-edit", "");
    engine.undoManager.lastTransactionName = {};
    juce::ValueTree rhythm ("rhythm");
    engine.state.appendChild (rhythm, nullptr);
    rhythm.setProperty ("density", 2, nullptr);

    ASSERT_EQ (engine.origins.size(), 2u);
    EXPECT_EQ (engine.origins[0].text, "Ostrel");
    EXPECT_EQ (engine.origins[1].text, "rhythm.density");
    EXPECT_EQ (engine.origins[1].kind, OriginKind::hand);
}

TEST_F (EditTrackerTest, GeneratorMarkerMovesTheTransactionToTrainedOrStyle)
{
    struct MarkerCase
    {
        const char* property;
        const char* writer;
        OriginKind expected;
    };
    const MarkerCase cases[] = {
        { "rhythmWrittenByEngine", "trained", OriginKind::trained },
        { "rhythmWrittenByEngine", "euclid", OriginKind::style },
        { "melodicWrittenByEngine", "trained", OriginKind::trained },
        { "chordWrittenByEngine", "", OriginKind::style },
        { "chordWrittenByEngine", "Trained", OriginKind::style },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.property) + " = " + c.writer);
        FakeEngine engine;
        engine.undoManager.beginNamedTransaction ("rhythm-generate", "");
        engine.state.setProperty (c.property, c.writer, nullptr);

        ASSERT_EQ (engine.origins.size(), 1u);
        EXPECT_EQ (engine.origins[0].kind, c.expected);
        EXPECT_EQ (engine.origins[0].text, "rhythm-generate");
        EXPECT_TRUE (engine.origins[0].replace);
    }
}

TEST_F (EditTrackerTest, UserEditStampsFollowDeviceOwnershipAndTheWriter)
{
    struct StampCase
    {
        const char* what;
        bool deviceOwned;
        bool variantSwap;
        const char* source;
        const char* transaction;
        bool countsAsEdit;
        size_t stamps; // the change's own stamp, then the one after attribution
    };
    const StampCase cases[] = {
        { "no device owns a destination", false, false, "", "rhythm-edit", true, 0 },
        { "hand edit", true, false, "", "rhythm-edit", true, 2 },
        { "paste", true, false, "paste", "paste-variant", true, 2 },
        { "engine's own device transaction", true, false, "", "melodic-ostrel-plays-on", true, 1 },
        { "lane handed to the device", true, false, "", "rhythm-lane-device-owned", true, 1 },
        { "variant swap", true, true, "", "rhythm-edit", true, 1 },
        { "preset", true, false, "preset", "rhythm-edit", true, 0 },
        { "variant switch", true, false, "pattern", "rhythm-edit", true, 0 },
        { "not an edit", true, false, "", "rhythm-edit", false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeEngine engine;
        engine.flags.melodicDeviceOwned = c.deviceOwned;
        engine.flags.variantSwapActive = c.variantSwap;
        engine.undoManager.beginNamedTransaction (c.transaction, "");

        const auto before = ostrel::wallClockMs();
        {
            std::optional<EditSourceScope> scope;
            if (*c.source != 0)
                scope.emplace (engine, c.source, "label");
            engine.changedTreeType = "melodic";
            engine.changedProperty = "value";
            engine.noteTreeChange_ (c.countsAsEdit);
        }

        ASSERT_EQ (engine.userEdits.size(), c.stamps);
        for (auto stamp : engine.userEdits)
            EXPECT_GE (stamp, before);
    }
}

//==============================================================================
TEST_F (EditTrackerTest, ChangeAfterUndoIsAdoptedUnderItsPartName)
{
    FakeEngine engine;
    juce::ValueTree rhythm ("rhythm");
    engine.state.appendChild (rhythm, nullptr);

    engine.undoManager.beginNamedTransaction ("rhythm-edit", "step 1");
    rhythm.setProperty ("density", 1, &engine.undoManager);
    engine.undo();
    undotest::pumpPending();
    const auto serial = engine.undoManager.transactionSerial.load();

    rhythm.setProperty ("swing", 4, &engine.undoManager);
    EXPECT_TRUE (engine.foreignNamingPending);
    EXPECT_TRUE (engine.undoManager.getUndoDescription().isEmpty()); // unnamed until adopted

    rhythm.setProperty ("swing", 5, &engine.undoManager); // joins; nothing more is posted
    undotest::pumpPending();

    EXPECT_FALSE (engine.foreignNamingPending);
    const auto label = ostrel::decodeTransactionName (engine.undoManager.getUndoDescription());
    EXPECT_EQ (label.name, "rhythm-edit");
    EXPECT_EQ (label.detail, "rhythm.swing");
    EXPECT_EQ (label.variant, "A01");
    EXPECT_EQ (engine.undoManager.transactionSerial.load(), serial + 1);
    EXPECT_EQ (engine.undoManager.lastTransactionName, "rhythm-edit");

    const std::scoped_lock lock (logMutex);
    ASSERT_EQ (logLines.size(), 1u);
    EXPECT_EQ (logLines[0], "undo: adopted an unnamed transaction as 'rhythm-edit' (rhythm.swing) - begin one at the writer");
}

TEST_F (EditTrackerTest, ParameterNodesAreAdoptedSilently)
{
    FakeEngine engine;
    juce::ValueTree param ("PARAM");
    param.setProperty ("id", "NOTE:LENGTH", nullptr);
    engine.state.appendChild (param, nullptr);
    undotest::pumpPending();

    param.setProperty ("value", 0.5, &engine.undoManager);
    undotest::pumpPending();

    EXPECT_EQ (ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).name, "melodic-change-param");
    const std::scoped_lock lock (logMutex);
    EXPECT_TRUE (logLines.empty());
}

TEST_F (EditTrackerTest, NamedTransactionThatComesFirstIsNotRenamed)
{
    FakeEngine engine;
    juce::ValueTree rhythm ("rhythm");
    engine.state.appendChild (rhythm, nullptr);
    undotest::pumpPending();

    rhythm.setProperty ("swing", 4, &engine.undoManager); // unnamed: adoption posted
    engine.undoManager.beginNamedTransaction ("chord-edit", "");
    rhythm.setProperty ("swing", 5, &engine.undoManager);
    undotest::pumpPending();

    EXPECT_EQ (ostrel::decodeTransactionName (engine.undoManager.getUndoDescription()).name, "chord-edit");
    EXPECT_EQ (engine.undoManager.transactionSerial.load(), 1);
    // The unnamed step before it was sealed under the generic name.
    const auto earlier = ostrel::decodeTransactionName (engine.undoManager.getUndoDescriptions()[1]);
    EXPECT_EQ (earlier.name, "global-edit");
    EXPECT_EQ (earlier.actionCount, 1);
}

TEST_F (EditTrackerTest, AdoptionIsGuarded)
{
    FakeEngine engine;
    EXPECT_TRUE (engine.canPostTransactionAdoption()); // a new transaction is pending at start

    engine.foreignNamingPending = true;
    EXPECT_FALSE (engine.canPostTransactionAdoption());
    engine.foreignNamingPending = false;

    engine.undoManager.beginNamedTransaction ("rhythm-edit", "");
    std::optional<bool> duringUndo;
    engine.undoManager.perform (new ostrel::CallbackAction ({}, [&] { duringUndo = engine.canPostTransactionAdoption(); }));
    EXPECT_FALSE (engine.canPostTransactionAdoption()); // the change joined an open transaction

    engine.undoManager.undo();
    ASSERT_TRUE (duringUndo.has_value());
    EXPECT_FALSE (*duringUndo);
    EXPECT_TRUE (engine.canPostTransactionAdoption());
}

TEST_F (EditTrackerTest, AdoptionQueuedForADestroyedEngineDoesNothing)
{
    auto engine = std::make_unique<FakeEngine>();
    juce::ValueTree rhythm ("rhythm");
    engine->state.appendChild (rhythm, nullptr);
    undotest::pumpPending();

    rhythm.setProperty ("swing", 4, &engine->undoManager);
    EXPECT_TRUE (engine->foreignNamingPending);
    engine.reset();
    undotest::pumpPending();

    const std::scoped_lock lock (logMutex);
    EXPECT_TRUE (logLines.empty());
}

//==============================================================================
TEST_F (EditTrackerTest, UndoAndRedoRunUnderTheirSources)
{
    FakeEngine engine;
    juce::ValueTree rhythm ("rhythm");
    engine.state.appendChild (rhythm, nullptr);
    undotest::pumpPending();

    engine.undoManager.beginNamedTransaction ("rhythm-edit", "step 1");
    rhythm.setProperty ("density", 1, &engine.undoManager);
    rhythm.setProperty ("swing", 1, &engine.undoManager);
    undotest::pumpPending(); // the first write asked for a name; the label was already there
    EXPECT_FALSE (engine.foreignNamingPending);
    engine.origins.clear();

    engine.undo();
    EXPECT_FALSE (rhythm.hasProperty ("density"));
    EXPECT_EQ (engine.recentChanges.back().source, "undo");
    EXPECT_EQ (engine.recentChanges.back().label, "rhythm-edit");
    EXPECT_EQ (engine.sourceDuringRefresh, "undo");
    EXPECT_EQ (engine.undoRedoRefreshes, 1);
    EXPECT_TRUE (engine.editSource.isEmpty());
    EXPECT_FALSE (engine.foreignNamingPending); // nothing is named during an undo
    ASSERT_FALSE (engine.origins.empty());
    EXPECT_EQ (engine.origins.back().kind, OriginKind::undo);

    // Undo sealed the transaction first.
    const auto undone = ostrel::decodeTransactionName (engine.undoManager.getRedoDescription());
    EXPECT_EQ (undone.actionCount, 2);

    engine.redo();
    EXPECT_EQ (static_cast<int> (rhythm["density"]), 1);
    EXPECT_EQ (engine.recentChanges.back().source, "redo");
    EXPECT_EQ (engine.recentChanges.back().label, "rhythm-edit");
    EXPECT_EQ (engine.sourceDuringRefresh, "redo");
    EXPECT_EQ (engine.origins.back().kind, OriginKind::redo);
    EXPECT_EQ (engine.bulkWriteCount, 2);
    EXPECT_EQ (engine.undoRedoRefreshes, 2);
}

TEST_F (EditTrackerTest, WholeTreeMarksRefreshOnceInEachDirection)
{
    FakeEngine engine;
    engine.undoManager.beginNamedTransaction ("variant-switch", "B01");
    engine.undoManager.perform (new ostrel::WholeTreeMark (engine, false));
    engine.state.setProperty ("presetName", "Night", &engine.undoManager);
    engine.undoManager.perform (new ostrel::WholeTreeMark (engine, true));
    EXPECT_EQ (engine.wholeTreeRefreshes, 0);

    engine.undoManager.sealPendingTransaction();
    const auto label = ostrel::decodeTransactionName (engine.undoManager.getUndoDescription());
    EXPECT_EQ (label.actionCount, 3);

    engine.undoManager.undo();
    EXPECT_FALSE (engine.state.hasProperty ("presetName"));
    EXPECT_EQ (engine.wholeTreeRefreshes, 1);

    engine.undoManager.redo();
    EXPECT_EQ (engine.state["presetName"].toString(), "Night");
    EXPECT_EQ (engine.wholeTreeRefreshes, 2);

    engine.undoManager.undo();
    EXPECT_EQ (engine.wholeTreeRefreshes, 3);
}
