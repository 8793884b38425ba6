// The phrase files of generated melodic sides, written behind the generation: what reaches the
// disk, names taken while a phrase is still on its way, a write that fails after the folder took
// the name, and the editor's phrase list that follows the writes.

#include "Engine/EngineFixture.h"
#include "LogCapture.h"
#include "SavedStates.h"

#include "Service/Generation/GeneratedPhrases.h"
#include "Service/Presets/iCloudSync.h"
#include "Service/State/PhraseStore.h"

#include <gmock/gmock.h>

namespace
{
using logcapture::LogCapture;
using logcapture::logLines;

struct RecordingPhraseList : OstrelEngine::PhraseList
{
    int reloads = 0;
    std::function<void()> onReload;

    void reloadList() override
    {
        ++reloads;
        if (onReload)
            onReload();
    }
};

/** The phrase folder replaced by a plain file for as long as it lives: nothing can be stored. */
struct BlockedPhraseFolder
{
    BlockedPhraseFolder()
    {
        folder.createDirectory();
        moved = folder.moveFileTo (aside.getFile());
        blocked = moved && folder.replaceWithText ("not a folder");
    }
    ~BlockedPhraseFolder()
    {
        folder.deleteFile();
        if (moved)
            aside.getFile().moveFileTo (folder);
    }

    juce::File folder = ostrel::phraseFolder();
    juce::TemporaryFile aside { folder };
    bool moved = false, blocked = false;
};

struct GeneratedPhraseFiles : EngineFixture
{
    GeneratedPhraseFiles() { setPlain ("MELODIC:SOURCE", 0.0f); }
    ~GeneratedPhraseFiles() override
    {
        engine.finishPhraseWrites();
        engine.attachPhraseList (nullptr);
    }

    juce::ValueTree side (const char* name) { return engine.state.getChildWithName ("melodic").getChildWithName (name); }

    static juce::File fileOf (const juce::ValueTree& sideTree)
    {
        return ostrel::phraseFileFor (ostrel::phraseFolder(), sideTree["name"].toString());
    }
};

/** A melodic part of two steps whose side A was generated at a fixed moment. */
juce::ValueTree stampedState()
{
    juce::ValueTree state ("Ostrel"), melodic ("melodic"), pattern ("pattern");
    state.appendChild (melodic, nullptr);
    melodic.appendChild (pattern, nullptr);
    pattern.setProperty ("generated", "2025-03-02T09:08:07.654+01:00", nullptr);
    for (int key : { 3, 7 })
    {
        juce::ValueTree step ("step");
        step.setProperty ("key", key, nullptr);
        pattern.appendChild (step, nullptr);
    }
    return state;
}

/** A folder of its own for a phrase writer, removed after the test, and the state and moment
    every phrase of the test is named after. */
struct GeneratedPhrases : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::TemporaryFile folderFile;
    const juce::File folder = folderFile.getFile();
    const juce::ValueTree state = stampedState();
    const juce::Time now = juce::Time (2026, 0, 1, 0, 0);
    const juce::String base = "Ostrel - 2025-03-02 09.08.07.65 A";
};
} // namespace

TEST_F (GeneratedPhraseFiles, EachWrittenSideReachesTheDiskAsItsPhrase)
{
    ASSERT_TRUE (engine.generateMelodicGrammar (5, 16, "acid-303", {}));
    engine.finishPhraseWrites();

    for (const char* name : { "pattern", "antiPattern" })
    {
        SCOPED_TRACE (name);
        const auto written = side (name);
        const auto phrase = ostrel::findPhrasePattern (ostrel::readPhraseFile (fileOf (written)));
        ASSERT_TRUE (phrase.isValid()) << fileOf (written).getFullPathName();
        EXPECT_EQ (phrase["name"].toString(), written["name"].toString());
        EXPECT_EQ (phrase["grammarSeed"].toString(), "5");
        ASSERT_EQ (phrase.getNumChildren(), 16);
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE (phrase.getChild (i).isEquivalentTo (written.getChild (i))) << "step " << i;
    }
    EXPECT_TRUE (engine.deliverStoredPhrases_().isEmpty());
}

TEST_F (GeneratedPhraseFiles, ThePhraseListFollowsTheWrittenPhrasesAndUndoGivesTheOldNameBack)
{
    engine.patternTarget = 0;
    engine.state.setProperty ("patternName", "kept", nullptr);

    RecordingPhraseList list;
    bool onDiskAtReload = false;
    list.onReload = [&] { onDiskAtReload = fileOf (side ("pattern")).existsAsFile(); };
    engine.attachPhraseList (&list);

    ASSERT_TRUE (engine.generateMelodicGrammar (7, 16, "acid-303", "pattern"));
    const auto name = side ("pattern")["name"].toString();
    EXPECT_TRUE (name.startsWith ("Ostrel - ")) << name;
    EXPECT_EQ (engine.state["patternName"].toString(), name) << "the generated phrase becomes the current one";

    // Each written phrase posts its delivery before the writer counts as idle.
    engine.finishPhraseWrites();
    savedstates::pumpMessages();
    ASSERT_GT (list.reloads, 0);
    EXPECT_TRUE (onDiskAtReload) << "the list reloads once the phrase is on the disk";
    savedstates::pumpMessages();
    EXPECT_EQ (list.reloads, 1);

    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_EQ (engine.state["patternName"].toString(), "kept");

    // Without a list nothing is made current and nothing reloads.
    engine.attachPhraseList (nullptr);
    ASSERT_TRUE (engine.generateMelodicGrammar (8, 16, "acid-303", "pattern"));
    engine.finishPhraseWrites();
    savedstates::pumpMessages();
    EXPECT_EQ (list.reloads, 1);
    EXPECT_EQ (engine.state["patternName"].toString(), "kept");
}

TEST_F (GeneratedPhraseFiles, AWriteThatFailsAfterTheNameWasTakenIsReportedAndTheLineStays)
{
    ASSERT_TRUE (engine.generateMelodicGrammar (5, 16, "acid-303", "pattern"));
    engine.finishPhraseWrites();
    engine.deliverStoredPhrases_();
    engine.takeToasts();

    const auto name = engine.storeGeneratedSide (1);
    ASSERT_TRUE (name.isNotEmpty());
    const auto line = side ("pattern").createCopy();
    {
        // The folder goes between the name and the write, as a full or vanished disk would.
        BlockedPhraseFolder blocked;
        ASSERT_TRUE (blocked.blocked);
        LogCapture log;
        engine.commitGeneratedPhrases_();
        engine.finishPhraseWrites();
        EXPECT_EQ (engine.deliverStoredPhrases_(), juce::StringArray (name));
        EXPECT_THAT (logLines(), testing::Contains (testing::HasSubstr ("could not be written")));
    }
    const auto toasts = engine.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts[0].kind, 3);
    EXPECT_EQ (toasts[0].title, "Phrase not stored");
    EXPECT_TRUE (side ("pattern").isEquivalentTo (line)) << "the generated line is kept";
    EXPECT_FALSE (ostrel::phraseFileFor (ostrel::phraseFolder(), name).exists());
}

TEST_F (GeneratedPhrases, ANameOnItsWayToTheDiskIsNotGivenTwiceAndAWithdrawnOneIsFreeAgain)
{
    {
        Service::GeneratedPhrases phrases ({});
        EXPECT_EQ (phrases.reserve (state, 1, folder, std::nullopt, now), base);
        phrases.withdraw();
        EXPECT_EQ (phrases.reserve (state, 1, folder, std::nullopt, now), base) << "a withdrawn name is free again";
        EXPECT_EQ (phrases.reserve (state, 1, folder, std::nullopt, now), base + " #01");
        phrases.commit();
        EXPECT_EQ (phrases.reserve (state, 1, folder, std::nullopt, now), base + " #02") << "queued names stay taken";
        phrases.commit();
        phrases.waitUntilWritten();

        const auto finished = phrases.takeFinished();
        ASSERT_EQ (finished.size(), 3u);
        for (const auto& [index, name] : { std::pair { 0, base }, { 1, base + " #01" }, { 2, base + " #02" } })
        {
            EXPECT_EQ (finished[(size_t) index].name, name);
            EXPECT_TRUE (finished[(size_t) index].written);
            const auto phrase = ostrel::findPhrasePattern (ostrel::readPhraseFile (finished[(size_t) index].file));
            ASSERT_TRUE (phrase.isValid());
            EXPECT_EQ (phrase["name"].toString(), name);
            EXPECT_EQ ((int) phrase.getChild (1)["key"], 7);
        }
        EXPECT_FALSE (phrases.pending());
    }
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 3);
}

TEST_F (GeneratedPhrases, TwoInstancesNeverNameOneFile)
{
    // Two instances in one host generate within the same second: each writes on its own thread,
    // after its generation stands, so neither finds the other's file on the disk yet.
    {
        Service::GeneratedPhrases first ({}), second ({});
        EXPECT_EQ (first.reserve (state, 1, folder, std::nullopt, now), base);
        EXPECT_EQ (second.reserve (state, 1, folder, std::nullopt, now), base + " #01");
        first.commit();
        EXPECT_EQ (second.reserve (state, 1, folder, std::nullopt, now), base + " #02");
        second.withdraw();
        EXPECT_EQ (second.reserve (state, 1, folder, std::nullopt, now), base + " #01") << "a withdrawn name is free again";
        second.commit();
        first.waitUntilWritten();
        second.waitUntilWritten();
    }
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (GeneratedPhrases, WhatIsQueuedIsWrittenBeforeTheWriterGoes)
{
    {
        Service::GeneratedPhrases phrases ({});
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE (phrases.reserve (state, 1, folder, std::nullopt, now).isNotEmpty());
        phrases.commit();
        ASSERT_TRUE (phrases.reserve (state, 1, folder, std::nullopt, now).isNotEmpty());
        // Gone with five phrases queued and one only reserved: the queued ones are written, the
        // reserved one is not.
    }
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 5);
}

// Each phrase written reaches the cloud drive, also those still on their way when the instance
// is closed right after its generation.
TEST (GeneratedPhraseCloudCopies, EveryWrittenPhraseReachesTheDriveAlsoWhenTheInstanceGoesFirst)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile driveFile;
    const auto drive = driveFile.getFile();
    ASSERT_TRUE (drive.createDirectory());

    auto processor = std::make_unique<OstrelProcessor>();
    auto& engine = processor->engine;
    auto& source = *engine.apvts.getParameter ("MELODIC:SOURCE");
    source.setValueNotifyingHost (source.convertTo0to1 (0.0f));
    engine.cloudSync = std::make_unique<Service::iCloudSync> (&engine);
    engine.cloudSync->setFolderPairs ({ { ostrel::phraseFolder(), drive } });

    const auto sideName = [&engine] (const char* side)
    {
        return engine.state.getChildWithName ("melodic").getChildWithName (side)["name"].toString();
    };
    const auto expectOnTheDrive = [&drive] (const juce::String& name)
    {
        const auto local = ostrel::phraseFileFor (ostrel::phraseFolder(), name);
        const auto copy = drive.getChildFile (local.getFileName());
        ASSERT_TRUE (local.existsAsFile()) << name;
        ASSERT_TRUE (copy.existsAsFile()) << name;
        EXPECT_EQ (copy.loadFileAsString(), local.loadFileAsString()) << name;
    };

    // Delivered while the instance lives.
    ASSERT_TRUE (engine.generateMelodicGrammar (21, 16, "acid-303", "pattern"));
    const auto first = sideName ("pattern");
    engine.finishPhraseWrites();
    savedstates::pumpMessages();
    expectOnTheDrive (first);

    // Closed before the posted delivery could run.
    ASSERT_TRUE (engine.generateMelodicGrammar (22, 16, "acid-303", {}));
    const juce::StringArray names { sideName ("pattern"), sideName ("antiPattern") };
    ASSERT_FALSE (names.contains (first));
    processor.reset();

    for (const auto& name : names)
        expectOnTheDrive (name);
    EXPECT_EQ (drive.getNumberOfChildFiles (juce::File::findFiles), 3);
    drive.deleteRecursively();
}
