// The clips panel's preparation: its activity entry, the files of each render folder and their
// names, the include flags, what a drag and Save all hand out, and the folders it removes.

#include "OstrelProcessor.h"
#include "Service/Export/ClipFile.h"
#include "Service/Export/ClipPreparation.h"

#include "LogCapture.h"
#include "PartStates.h"
#include "SteppingClock.h"
#include "UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <map>

#include <unistd.h>

namespace
{
namespace ex = Service::Export;

struct ClipPreparationTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;
    juce::File scratch = testfolders::uniqueTempFolder ("ostrel-clip-preparation-");
    juce::File temp = scratch.getChildFile ("panel");

    ClipPreparationTest()
    {
        if (auto* settings = engine.globalSettings.getUserSettings())
            for (int v = 0; v < 21; ++v)
                settings->removeValue ("clips/include/rhythm:" + juce::String (v));
    }
    ~ClipPreparationTest() override { scratch.deleteRecursively(); }

    /** A rhythm part of two voices with the same label, as a host restores a project. */
    void loadTwinVoices()
    {
        juce::String rhythm = "<rhythm steps=\"16\" rhythmChannel=\"10\">";
        for (int v = 0; v < 2; ++v)
        {
            rhythm << "<voice index=\"" << v << "\" note=\"" << 36 + v << "\" label=\"Kick\"><pattern>";
            for (int s = 0; s < 16; ++s)
                rhythm << (s % 4 == v ? "<step trig=\"1\"/>" : "<step/>");
            rhythm << "</pattern></voice>";
        }
        partstates::loadPart (processor, rhythm + "</rhythm>");
    }

    static ex::ClipRequest rhythmOnly()
    {
        ex::ClipRequest request;
        request.includeMelodic = request.includeChord = false;
        return request;
    }

    static void runToEnd (ex::ClipPreparation& preparation)
    {
        for (int tick = 0; tick < 10000 && preparation.isRunning(); ++tick)
            preparation.advance();
        ASSERT_FALSE (preparation.isRunning());
    }

    /** The twin voices prepared once: the rows a later preparation keeps until it finishes. */
    std::vector<ex::ClipRow> twinVoicesPrepared (ex::ClipPreparation& preparation)
    {
        loadTwinVoices();
        preparation.start (rhythmOnly());
        runToEnd (preparation);
        return preparation.rows();
    }
};

TEST_F (ClipPreparationTest, ActivityFollowsThePreparation)
{
    loadTwinVoices();
    ex::ClipPreparation preparation (engine, temp);
    auto request = rhythmOnly();
    request.bars = 64; // long enough for several slices

    const auto changes = engine.activities.changeCount();
    preparation.start (request);
    auto view = engine.activities.view();
    ASSERT_EQ (view.entries.size(), 1u);
    EXPECT_EQ (view.entries[0].label, "Preparing clips");
    EXPECT_EQ (view.entries[0].firstTag, 1);
    EXPECT_EQ (view.entries[0].secondTag, 1);
    EXPECT_FLOAT_EQ (view.entries[0].progress, 0.0f);
    EXPECT_GT (engine.activities.changeCount(), changes);

    // A second start replaces the first job and its activity.
    const int firstId = preparation.activityId();
    preparation.start (request);
    view = engine.activities.view();
    ASSERT_EQ (view.entries.size(), 1u);
    EXPECT_NE (view.entries[0].id, firstId);
    EXPECT_EQ (view.lastFinished.id, firstId);

    float progress = 0.0f;
    int slices = 0;
    while (! preparation.advance (0.000001))
    {
        view = engine.activities.view();
        ASSERT_EQ (view.entries.size(), 1u);
        EXPECT_GE (view.entries[0].progress, progress);
        EXPECT_LE (view.entries[0].progress, 1.0f);
        progress = view.entries[0].progress;
        ++slices;
    }
    EXPECT_GT (slices, 2);
    view = engine.activities.view();
    EXPECT_TRUE (view.entries.empty());
    EXPECT_EQ (view.lastFinished.label, "Preparing clips");
    EXPECT_FALSE (preparation.advance()); // nothing left to run

    // A cancelled preparation ends its activity and keeps the rows it had.
    preparation.start (request);
    preparation.cancel();
    EXPECT_TRUE (engine.activities.view().entries.empty());
    EXPECT_FALSE (preparation.isRunning());
    EXPECT_EQ (preparation.rows().size(), 2u);
}

TEST_F (ClipPreparationTest, EveryClipIsWrittenUnderItsOwnName)
{
    loadTwinVoices();
    ex::ClipPreparation preparation (engine, temp);
    preparation.start (rhythmOnly());
    runToEnd (preparation);

    const auto folder = temp.getChildFile ("render-1");
    const auto& rows = preparation.rows();
    ASSERT_EQ (rows.size(), 2u);
    // The same label twice: the second file is kept apart rather than written over the first.
    EXPECT_EQ (rows[0].file, folder.getChildFile ("Kick.mid"));
    EXPECT_EQ (rows[1].file, folder.getChildFile ("Kick 2.mid"));
    for (const auto& row : rows)
    {
        ASSERT_TRUE (row.file.existsAsFile());
        EXPECT_TRUE (row.included);
        juce::MemoryBlock written;
        ASSERT_TRUE (row.file.loadFileAsData (written));
        const auto result = preparation.result();
        EXPECT_EQ (written, ex::clipFileBytes (row.clip, result.tempo, result.numerator, result.denominator)) << row.clip.name;
    }
    // One hit in every 4 steps over the voice's loop.
    EXPECT_EQ ((int) rows[0].clip.notes.size() * 4, rows[0].clip.steps);
    EXPECT_GT (rows[0].clip.steps, 0);
    EXPECT_EQ (preparation.renderFolders(), std::vector<juce::File> { folder });

    // Every preparation writes into a new folder; one that yields no clip makes none but uses
    // its number.
    preparation.start (rhythmOnly());
    runToEnd (preparation);
    auto* mute = engine.apvts.getParameter ("RHYTHM:MUTE");
    mute->setValueNotifyingHost (1.0f);
    preparation.start (rhythmOnly());
    runToEnd (preparation);
    EXPECT_TRUE (preparation.rows().empty());
    EXPECT_EQ (preparation.result().messages.joinIntoString ("|"), "The rhythm sequencer is muted.");
    mute->setValueNotifyingHost (0.0f);
    preparation.start (rhythmOnly());
    runToEnd (preparation);
    EXPECT_EQ (preparation.renderCount(), 4);
    EXPECT_TRUE (temp.getChildFile ("render-2").isDirectory());
    EXPECT_FALSE (temp.getChildFile ("render-3").exists());
    EXPECT_TRUE (temp.getChildFile ("render-4").getChildFile ("Kick.mid").existsAsFile());
}

/** Starts a 64-bar preparation and advances it one unit a call until its job has rendered and
    its clips' files are being written. */
void renderLongJob (ex::ClipPreparation& preparation)
{
    ex::ClipRequest request;
    request.includeMelodic = request.includeChord = false;
    request.bars = 64;
    preparation.start (request);
    for (int tick = 0; tick < 100000 && preparation.runningJob() != nullptr; ++tick)
        ASSERT_FALSE (preparation.advance (0.000001));
    ASSERT_TRUE (preparation.isRunning());
}

juce::Array<juce::File> filesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*");
}

TEST_F (ClipPreparationTest, FilesAreWrittenOverSeveralCallsAndListedWhenComplete)
{
    ex::ClipPreparation preparation (engine, temp);
    const auto earlier = twinVoicesPrepared (preparation);
    ASSERT_EQ (earlier.size(), 2u);

    renderLongJob (preparation);
    const auto folder = temp.getChildFile ("render-2");

    // While the files are written the activity stays at the job's end and the rows stay those of
    // the earlier preparation; a file under a clip's own name is always the whole file (the one
    // being written has a temporary name).
    std::map<juce::String, juce::MemoryBlock> seen;
    int calls = 0;
    while (! preparation.advance (0.000001))
    {
        ++calls;
        const auto view = engine.activities.view();
        ASSERT_EQ (view.entries.size(), 1u);
        EXPECT_FLOAT_EQ (view.entries[0].progress, 1.0f);
        ASSERT_EQ (preparation.rows().size(), 2u);
        EXPECT_EQ (preparation.rows()[0].file, earlier[0].file);
        EXPECT_EQ (preparation.renderCount(), 2);
        for (const auto& file : filesIn (folder))
            if (! file.getFileName().contains ("_temp"))
            {
                juce::MemoryBlock bytes;
                ASSERT_TRUE (file.loadFileAsData (bytes));
                seen[file.getFileName()] = bytes;
            }
    }
    EXPECT_EQ (seen.size(), 1u); // the first clip's file while the second was written
    // Each file takes its opening, its messages, their merge and its closing.
    EXPECT_GE (calls, 2 * 4 - 1);
    EXPECT_TRUE (engine.activities.view().entries.empty());
    EXPECT_FALSE (preparation.isRunning());

    const auto& rows = preparation.rows();
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].file, folder.getChildFile ("Kick.mid"));
    EXPECT_EQ (rows[1].file, folder.getChildFile ("Kick 2.mid"));
    EXPECT_EQ (filesIn (folder).size(), 2);
    for (const auto& row : rows)
    {
        juce::MemoryBlock written;
        ASSERT_TRUE (row.file.loadFileAsData (written));
        const auto& result = preparation.result();
        EXPECT_EQ (written, ex::clipFileBytes (row.clip, result.tempo, result.numerator, result.denominator)) << row.clip.name;
        if (seen.count (row.file.getFileName()) > 0)
            EXPECT_EQ (seen[row.file.getFileName()], written) << row.file.getFileName();
    }
    EXPECT_EQ (rows[0].clip.steps, 64 * 16);
}

TEST_F (ClipPreparationTest, WritingCallsKeepToTheBudgetEvenWhenUnitsAreSlow)
{
    // The clock moves on by a set step at each reading; a writing call reads it as it begins and
    // after every unit, and stops when the time spent plus the longest unit yet reaches the
    // budget. The call that ends the job writes nothing: its time went to the job's units.
    loadTwinVoices();
    struct Case
    {
        double unitMs;
        int unitsPerCall; // 3 ms: 3 + 3 < 8, 6 + 3 >= 8; 20 ms: past the budget alone
    };
    for (const auto& c : { Case { 3.0, 2 }, Case { 20.0, 1 } })
    {
        SCOPED_TRACE ("units of " + std::to_string (c.unitMs) + " ms");
        steppingclock::SteppingClock clock;
        clock.setStep (c.unitMs);
        ex::ClipPreparation preparation (engine, temp);
        auto request = rhythmOnly();
        request.bars = 64;
        preparation.start (request);
        for (int tick = 0; tick < 100000 && preparation.runningJob() != nullptr; ++tick)
            ASSERT_FALSE (preparation.advance (ex::ClipPreparation::sliceBudgetMs));
        const auto folder = temp.getChildFile ("render-" + juce::String (preparation.renderCount()));
        EXPECT_TRUE (filesIn (folder).isEmpty());

        int calls = 0, units = 0;
        for (bool done = false; ! done; ++calls)
        {
            const auto before = clock.readings();
            done = preparation.advance (ex::ClipPreparation::sliceBudgetMs);
            const auto unitsOfCall = (int) (clock.readings() - before - 1);
            if (! done)
                ASSERT_EQ (unitsOfCall, c.unitsPerCall) << "call " << calls;
            else
                ASSERT_LE (unitsOfCall, c.unitsPerCall);
            units += unitsOfCall;
            ASSERT_LT (calls, 10000);
        }
        // Each file takes its opening, its messages, their merge and its closing.
        EXPECT_GE (units, 2 * 4);
        const auto& rows = preparation.rows();
        ASSERT_EQ (rows.size(), 2u);
        for (const auto& row : rows)
        {
            juce::MemoryBlock written;
            ASSERT_TRUE (row.file.loadFileAsData (written));
            const auto& result = preparation.result();
            EXPECT_EQ (written, ex::clipFileBytes (row.clip, result.tempo, result.numerator, result.denominator));
        }
    }
}

TEST_F (ClipPreparationTest, APreparationDroppedWhileWritingLeavesNoFiles)
{
    ex::ClipPreparation preparation (engine, temp);
    const auto earlier = twinVoicesPrepared (preparation);
    ASSERT_EQ (earlier.size(), 2u);

    for (const bool restart : { false, true })
    {
        SCOPED_TRACE (restart ? "started again" : "cancelled");
        renderLongJob (preparation);
        for (int call = 0; call < 5; ++call)
            ASSERT_FALSE (preparation.advance (0.000001));
        const auto folder = temp.getChildFile ("render-" + juce::String (preparation.renderCount()));
        ASSERT_TRUE (folder.isDirectory());
        ASSERT_FALSE (filesIn (folder).isEmpty()); // a file on its way, or one complete

        if (restart)
            preparation.start (rhythmOnly());
        else
            preparation.cancel();
        EXPECT_FALSE (folder.exists());
        EXPECT_EQ (preparation.rows().size(), earlier.size());
        EXPECT_EQ (preparation.rows()[0].file, earlier[0].file);
        EXPECT_TRUE (earlier[0].file.existsAsFile());
        EXPECT_EQ (std::find (preparation.renderFolders().begin(), preparation.renderFolders().end(), folder),
                   preparation.renderFolders().end());
        EXPECT_EQ (engine.activities.view().entries.size(), restart ? 1u : 0u);
        EXPECT_EQ (preparation.isRunning(), restart);
        if (restart)
            runToEnd (preparation);
    }
}

TEST_F (ClipPreparationTest, IncludeFlagsDecideWhatADragAndSaveAllTake)
{
    loadTwinVoices();
    ex::ClipPreparation preparation (engine, temp);
    preparation.start (rhythmOnly());
    runToEnd (preparation);
    ASSERT_EQ (preparation.rows().size(), 2u);
    EXPECT_EQ (preparation.includedFiles().size(), 2);

    preparation.setIncluded (0, false);
    preparation.setIncluded (7, false); // past the rows: nothing
    EXPECT_EQ (preparation.includedFiles(), juce::Array<juce::File> { preparation.rows()[1].file });
    EXPECT_EQ (preparation.dragFile (0), juce::File());
    EXPECT_EQ (preparation.dragFile (1), preparation.rows()[1].file);
    EXPECT_EQ (preparation.dragFile (2), juce::File());

    // The choice is kept per clip key for the next preparation.
    auto* settings = engine.globalSettings.getUserSettings();
    ASSERT_NE (settings, nullptr);
    EXPECT_FALSE (settings->getBoolValue ("clips/include/rhythm:0", true));
    preparation.start (rhythmOnly());
    runToEnd (preparation);
    EXPECT_FALSE (preparation.rows()[0].included);
    EXPECT_TRUE (preparation.rows()[1].included);

    // A file deleted meanwhile is not handed out.
    preparation.setIncluded (0, true);
    ASSERT_TRUE (preparation.rows()[1].file.deleteFile());
    EXPECT_EQ (preparation.includedFiles(), juce::Array<juce::File> { preparation.rows()[0].file });

    // Save all: the target folder is made first; a file that cannot be copied is counted out.
    const auto target = scratch.getChildFile ("saved").getChildFile ("deeper");
    auto report = ex::ClipPreparation::saveInto (target, { preparation.rows()[0].file, scratch.getChildFile ("gone.mid") });
    EXPECT_EQ (report.copied, 1);
    EXPECT_EQ (report.total, 2);
    EXPECT_TRUE (report.error.isEmpty());
    EXPECT_TRUE (target.getChildFile ("Kick.mid").existsAsFile());

    const auto blocked = scratch.getChildFile ("a-file");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    report = ex::ClipPreparation::saveInto (blocked.getChildFile ("sub"), { preparation.rows()[0].file });
    EXPECT_EQ (report.copied, 0);
    EXPECT_EQ (report.error, "Cannot create " + blocked.getChildFile ("sub").getFullPathName());
}

TEST_F (ClipPreparationTest, AFailedWriteKeepsTheRowWithoutAFile)
{
    loadTwinVoices();
    ASSERT_TRUE (scratch.createDirectory().wasOk());
    ASSERT_TRUE (temp.replaceWithText ("not a folder"));
    logcapture::LogCapture capture;
    {
        ex::ClipPreparation preparation (engine, temp);
        preparation.start (rhythmOnly());
        runToEnd (preparation);
        ASSERT_EQ (preparation.rows().size(), 2u);
        for (const auto& row : preparation.rows())
            EXPECT_EQ (row.file, juce::File());
        EXPECT_TRUE (preparation.includedFiles().isEmpty());
        EXPECT_TRUE (preparation.renderFolders().empty());
    }
    const auto expected = "ClipsPanel: Cannot create " + temp.getChildFile ("render-1").getFullPathName();
    EXPECT_NE (std::find (logcapture::logLines().begin(), logcapture::logLines().end(), expected.toStdString()),
               logcapture::logLines().end());
    EXPECT_TRUE (temp.existsAsFile()); // not a folder of ours: left alone
}

TEST_F (ClipPreparationTest, ClosingRemovesItsFoldersAndNothingElse)
{
    loadTwinVoices();
    const auto neighbour = scratch.getChildFile ("neighbour");
    ASSERT_TRUE (neighbour.createDirectory().wasOk());
    {
        ex::ClipPreparation preparation (engine, temp);
        preparation.start (rhythmOnly());
        runToEnd (preparation);
        preparation.start (rhythmOnly());
        runToEnd (preparation);
        EXPECT_TRUE (temp.getChildFile ("render-2").isDirectory());
        preparation.start (rhythmOnly()); // still running when closed
        EXPECT_EQ (engine.activities.view().entries.size(), 1u);
    }
    EXPECT_FALSE (temp.exists());
    EXPECT_TRUE (neighbour.isDirectory());
    EXPECT_TRUE (engine.activities.view().entries.empty());

    const auto named = ex::ClipPreparation::newTempFolder();
    EXPECT_EQ (named.getParentDirectory().getFileName(), "Ostrel Clips-" + juce::String ((juce::uint64) ::getuid()));
    EXPECT_EQ (named.getFileName().length(), 8);
    EXPECT_TRUE (named.getFileName().containsOnly ("0123456789abcdef"));
    EXPECT_FALSE (named.exists());
}
} // namespace
