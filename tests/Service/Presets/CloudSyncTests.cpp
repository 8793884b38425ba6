// The cloud-drive synchroniser over two temporary folders standing for a local folder and its
// place on the drive: pushes and tombstones, the listing's fingerprint, the coalescing of reports
// into one pass, the pass itself, and the preset manager pushing after it wrote or deleted.

#include "UniqueTempFolder.h"
#include "OstrelProcessor.h"
#include "Service/Presets/PresetManager.h"
#include "Service/Presets/iCloudSync.h"
#include "Utility/SettingsKeys.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <sys/stat.h>

namespace juce
{
// JUCE's dispatcher of one pending message; it keeps the declaration to itself.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Service::iCloudSync;

/** Runs the message loop until the condition holds or the time is up; true when it held. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

bool loggedLine (const std::string& text)
{
    for (const auto& line : logcapture::logLines())
        if (line.find (text) != std::string::npos)
            return true;
    return false;
}

/** A synchroniser that counts its passes and notes when each ran, besides running them. Its
    debounce counts on the millisecond counter, or on a clock the test moves once it sets one. */
struct CountingSync : iCloudSync
{
    using iCloudSync::iCloudSync;

    void synchronise() override
    {
        passTimes.push_back (nowMs());
        iCloudSync::synchronise();
    }

    double nowMs() const override { return clockMs.has_value() ? *clockMs : iCloudSync::nowMs(); }

    std::vector<double> passTimes;
    std::optional<double> clockMs;
};

struct CloudSyncTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;
    logcapture::LogCapture log;

    juce::File root = testfolders::uniqueTempFolder ("ostrel-cloud-");
    juce::File local = root.getChildFile ("local");
    juce::File cloud = root.getChildFile ("cloud");
    CountingSync sync { &engine };

    void SetUp() override
    {
        ASSERT_TRUE (local.createDirectory().wasOk());
        ASSERT_TRUE (cloud.createDirectory().wasOk());
        sync.setFolderPairs ({ { local, cloud } });
        settings().removeValue (ostrel::settings::cloudFingerprint.name);
    }

    void TearDown() override { root.deleteRecursively(); }

    juce::PropertySet& settings() { return *engine.globalSettings.getUserSettings(); }

    static juce::File write (const juce::File& file, const juce::String& text)
    {
        EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }
};
} // namespace

//==============================================================================
TEST_F (CloudSyncTest, AWrittenFileIsCopiedToItsPlaceOnTheDrive)
{
    sync.pushFile (write (local.getChildFile ("Live/Dub set.ost"), "<?xml version=\"1.0\"?><Ostrel a=\"1\"/>"));
    EXPECT_EQ (cloud.getChildFile ("Live/Dub set.ost").loadFileAsString(), "<?xml version=\"1.0\"?><Ostrel a=\"1\"/>");
    EXPECT_TRUE (loggedLine ("iCloudSync: pushed file: Dub set.ost"));

    // A second push replaces the copy.
    sync.pushFile (write (local.getChildFile ("Live/Dub set.ost"), "second"));
    EXPECT_EQ (cloud.getChildFile ("Live/Dub set.ost").loadFileAsString(), "second");
    EXPECT_EQ (cloud.findChildFiles (juce::File::findFiles, true, ".*").size(), 0) << "no temporary file stays";
}

TEST_F (CloudSyncTest, FilesOutsideEveryPairAreSkippedSilently)
{
    // A folder whose name merely begins like the local folder's is not inside it.
    for (const auto& file : { root.getChildFile ("elsewhere.ost"), root.getChildFile ("local2/x.ost"),
                              root.getChildFile ("localx.ost") })
    {
        SCOPED_TRACE (file.getFullPathName().toStdString());
        logcapture::logLines().clear();
        sync.pushFile (write (file, "text"));
        sync.pushTombstone (file);
        EXPECT_TRUE (logcapture::logLines().empty());
    }

    EXPECT_EQ (cloud.findChildFiles (juce::File::findFiles | juce::File::findDirectories, true, "*").size(), 0);
    EXPECT_FALSE (root.getChildFile ("cloud2").exists()) << "nothing beside the drive's folder either";
}

TEST_F (CloudSyncTest, TheFirstPairHoldingTheFileTakesIt)
{
    const auto otherCloud = root.getChildFile ("cloud-live");
    sync.setFolderPairs ({ { local.getChildFile ("Live"), otherCloud }, { local, cloud } });

    sync.pushFile (write (local.getChildFile ("Live/a.ost"), "a"));
    sync.pushFile (write (local.getChildFile ("b.ost"), "b"));

    EXPECT_EQ (otherCloud.getChildFile ("a.ost").loadFileAsString(), "a");
    EXPECT_FALSE (cloud.getChildFile ("Live/a.ost").exists());
    EXPECT_EQ (cloud.getChildFile ("b.ost").loadFileAsString(), "b");
}

TEST_F (CloudSyncTest, ADeletionLeavesAnEmptyFileOfTheSameName)
{
    const auto file = write (local.getChildFile ("Live/Gone.ost"), "content");
    sync.pushFile (file);
    ASSERT_TRUE (file.deleteFile());

    sync.pushTombstone (file);
    const auto tombstone = cloud.getChildFile ("Live/Gone.ost");
    EXPECT_TRUE (tombstone.existsAsFile());
    EXPECT_EQ (tombstone.getSize(), 0);
    EXPECT_TRUE (loggedLine ("iCloudSync: pushed tombstone: Gone.ost"));

    // A deletion of a file never pushed still leaves its tombstone.
    sync.pushTombstone (local.getChildFile ("Never.ost"));
    EXPECT_TRUE (cloud.getChildFile ("Never.ost").existsAsFile());
}

TEST_F (CloudSyncTest, APushThatCannotReachTheDriveIsDroppedAndNotLoggedAsPushed)
{
    // A folder stands where each copy would go.
    ASSERT_TRUE (cloud.getChildFile ("Blocked.ost").createDirectory().wasOk());
    ASSERT_TRUE (cloud.getChildFile ("Gone.ost").createDirectory().wasOk());

    sync.pushFile (write (local.getChildFile ("Blocked.ost"), "content"));
    sync.pushTombstone (local.getChildFile ("Gone.ost"));

    EXPECT_FALSE (loggedLine ("iCloudSync: pushed"));
    EXPECT_TRUE (loggedLine ("iCloudSync: could not push file: Blocked.ost"));
    EXPECT_TRUE (loggedLine ("iCloudSync: could not push tombstone: Gone.ost"));
    EXPECT_TRUE (cloud.getChildFile ("Blocked.ost").isDirectory());
    EXPECT_EQ (cloud.findChildFiles (juce::File::findFiles, true, "*").size(), 0) << "nothing half written";
}

//==============================================================================
TEST_F (CloudSyncTest, TheFingerprintFoldsNameSizeAndDateOfEachFileInOrder)
{
    // Expected values worked out with Python's integers, modulo 2^64.
    struct Case
    {
        std::vector<iCloudSync::ListingEntry> listing;
        std::uint64_t expected;
    };

    const iCloudSync::ListingEntry a { 0xdeadbeefcafef00dULL, 4096, 1765670400000ULL };
    const iCloudSync::ListingEntry b { 7, 0, 0 };

    for (const auto& c : { Case { {}, 0x14650fb0739d0383ULL },
                           Case { { { 1, 2, 3 } }, 0xa094014f35a4929dULL },
                           Case { { a }, 0x858f1c2a1073daULL },
                           Case { { a, b }, 0xbcd6ef346c5daa9fULL },
                           Case { { b, a }, 0x4390c5549cc97f0bULL } })
        EXPECT_EQ (iCloudSync::fingerprint (c.listing), c.expected);
}

TEST_F (CloudSyncTest, AGatheringSchedulesAPassOnlyWhenTheDriveChanged)
{
    write (cloud.getChildFile ("a.ost"), "a");
    const auto listing = sync.gatherCloudListing();
    ASSERT_EQ (listing.size(), 1u);
    const auto print = iCloudSync::fingerprint (listing);
    sync.clockMs = 1000.0;

    // The same listing as the last pass stored: nothing to do, however long one waits.
    settings().setValue (ostrel::settings::cloudFingerprint.name, juce::String (print));
    sync.queryDidFinishGathering (listing);
    EXPECT_EQ (sync.cloudFingerprint.load(), print);
    EXPECT_FALSE (sync.pending.load());
    *sync.clockMs += 100.0 * iCloudSync::debounceMs;
    EXPECT_FALSE (sync.runPassIfDue());
    EXPECT_TRUE (sync.passTimes.empty());

    // A different name, size or change date each schedules a pass.
    for (int field = 0; field < 3; ++field)
    {
        SCOPED_TRACE (field);
        auto changed = listing;
        (field == 0 ? changed[0].nameHash : field == 1 ? changed[0].size : changed[0].changedMs) += 1;
        sync.passTimes.clear();
        settings().setValue (ostrel::settings::cloudFingerprint.name, juce::String (print));

        sync.queryDidFinishGathering (changed);
        EXPECT_TRUE (sync.pending.load());
        *sync.clockMs += iCloudSync::debounceMs;
        ASSERT_TRUE (sync.runPassIfDue());
        ASSERT_FALSE (sync.passTimes.empty());
        EXPECT_FALSE (sync.pending.load()) << "the pass clears the flag";
    }
}

TEST_F (CloudSyncTest, ABurstOfReportsLeadsToOnePassHalfASecondAfterTheLast)
{
    // Ten reports 40 ms apart on the test's clock: each starts the countdown again.
    sync.clockMs = 1000.0;
    double last = 0;
    for (int i = 0; i < 10; ++i)
    {
        sync.queryDidUpdate();
        last = *sync.clockMs;
        EXPECT_FALSE (sync.runPassIfDue());
        *sync.clockMs += 40.0;
    }
    EXPECT_TRUE (sync.pending.load());

    // Half a second after the first report, long before half a second after the last: no pass.
    sync.clockMs = last + iCloudSync::debounceMs - 1.0;
    EXPECT_FALSE (sync.runPassIfDue());
    EXPECT_TRUE (sync.passTimes.empty());

    sync.clockMs = last + iCloudSync::debounceMs;
    ASSERT_TRUE (sync.runPassIfDue());
    ASSERT_FALSE (sync.passTimes.empty());
    EXPECT_GE (sync.passTimes.front() - last, iCloudSync::debounceMs - 2.0);
    EXPECT_FALSE (sync.pending.load());

    *sync.clockMs += 10.0 * iCloudSync::debounceMs;
    EXPECT_FALSE (sync.runPassIfDue()) << "one burst, one pass";
    EXPECT_EQ (sync.passTimes.size(), 1u);

    // A report after the pass schedules the next one.
    sync.queryDidUpdate();
    *sync.clockMs += iCloudSync::debounceMs;
    EXPECT_TRUE (sync.runPassIfDue());
    EXPECT_EQ (sync.passTimes.size(), 2u);
}

TEST_F (CloudSyncTest, APassBringsNewerFilesInHonoursTombstonesAndStoresTheFingerprint)
{
    const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);

    write (cloud.getChildFile ("Live/new.ost"), "from the drive");
    write (cloud.getChildFile ("newer.ost"), "drive's newer copy");
    write (local.getChildFile ("newer.ost"), "old local copy").setLastModificationTime (past);
    write (cloud.getChildFile ("older.ost"), "drive's older copy").setLastModificationTime (past);
    write (local.getChildFile ("older.ost"), "local edit");
    write (cloud.getChildFile ("deleted.ost"), {});
    write (local.getChildFile ("deleted.ost"), "deleted elsewhere").setLastModificationTime (past);
    write (cloud.getChildFile ("recreated.ost"), {}).setLastModificationTime (past);
    write (local.getChildFile ("recreated.ost"), "made again after the deletion");
    write (cloud.getChildFile ("notes.txt"), "not a preset");

    sync.queryDidUpdate();
    ASSERT_TRUE (pumpUntil ([this] { return ! sync.passTimes.empty(); }, 5000));

    EXPECT_EQ (local.getChildFile ("Live/new.ost").loadFileAsString(), "from the drive");
    EXPECT_EQ (local.getChildFile ("newer.ost").loadFileAsString(), "drive's newer copy");
    EXPECT_EQ (local.getChildFile ("older.ost").loadFileAsString(), "local edit");
    EXPECT_FALSE (local.getChildFile ("deleted.ost").exists());
    EXPECT_EQ (local.getChildFile ("recreated.ost").loadFileAsString(), "made again after the deletion");
    EXPECT_FALSE (local.getChildFile ("notes.txt").exists());

    EXPECT_FALSE (sync.pending.load());
    const auto print = iCloudSync::fingerprint (sync.gatherCloudListing());
    EXPECT_EQ (settings().getValue (ostrel::settings::cloudFingerprint.name), juce::String (print));
    EXPECT_EQ (sync.storedFingerprint(), print);

    // The next look at an unchanged drive finds nothing to do.
    sync.passTimes.clear();
    sync.queryDidFinishGathering (sync.gatherCloudListing());
    EXPECT_FALSE (sync.pending.load());
}

TEST_F (CloudSyncTest, APassLeavesWhatIsNotARegularFileOnTheDriveAlone)
{
    // A pipe would block the read for ever; a link to an empty device would read as a tombstone.
    write (local.getChildFile ("pipe.ost"), "kept");
    write (local.getChildFile ("device.ost"), "kept too");
    ASSERT_EQ (::mkfifo (cloud.getChildFile ("pipe.ost").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (cloud.getChildFile ("device.ost"), true));
    write (cloud.getChildFile ("real.ost"), "from the drive");

    sync.queryDidUpdate();
    ASSERT_TRUE (pumpUntil ([this] { return ! sync.passTimes.empty(); }, 5000));

    EXPECT_EQ (local.getChildFile ("pipe.ost").loadFileAsString(), "kept");
    EXPECT_EQ (local.getChildFile ("device.ost").loadFileAsString(), "kept too");
    EXPECT_EQ (local.getChildFile ("real.ost").loadFileAsString(), "from the drive");
    EXPECT_EQ (sync.gatherCloudListing().size(), 1u);
}

TEST_F (CloudSyncTest, TheObserverReportsTheGatheringThenEachChange)
{
    write (cloud.getChildFile ("a.ost"), "a");
    settings().setValue (ostrel::settings::cloudFingerprint.name,
                         juce::String (iCloudSync::fingerprint (sync.gatherCloudListing())));

    Service::OstreliCloudObserver observer (&sync);
    observer.startQuery();
    EXPECT_TRUE (observer.isQueryRunning());
    EXPECT_FALSE (sync.pending.load()) << "the gathering found the drive as the last pass left it";

    observer.checkNow();
    EXPECT_FALSE (sync.pending.load()) << "no change, no report";

    write (cloud.getChildFile ("b.xml"), "b");
    observer.checkNow();
    EXPECT_TRUE (sync.pending.load());

    observer.stopQuery();
    EXPECT_FALSE (observer.isQueryRunning());
    sync.pending = false;
    write (cloud.getChildFile ("c.ost"), "c");
    observer.checkNow();
    EXPECT_FALSE (sync.pending.load()) << "a stopped watch reports nothing";
}

//==============================================================================
TEST_F (CloudSyncTest, PresetsFavouritesAndPhrasesArePushedOnceWritten)
{
    auto& presets = *engine.presetManager;
    auto& patterns = *engine.patternManager;
    const auto cloudUser = cloud.getChildFile ("User");
    const auto cloudPatterns = cloud.getChildFile ("Patterns");
    sync.setFolderPairs ({ { presets.userFolder, cloudUser }, { patterns.userFolder, cloudPatterns } });
    presets.cloudSync = &sync;
    patterns.cloudSync = &sync;

    const auto path = presets.savePreset ("Live/Pushed");
    ASSERT_TRUE (path.isNotEmpty());
    EXPECT_EQ (cloudUser.getChildFile ("Live/Pushed.ost").loadFileAsString(), juce::File (path).loadFileAsString());

    presets.remove ("User/Live/Pushed");
    EXPECT_FALSE (juce::File (path).exists());
    EXPECT_TRUE (cloudUser.getChildFile ("Live/Pushed.ost").existsAsFile());
    EXPECT_EQ (cloudUser.getChildFile ("Live/Pushed.ost").getSize(), 0) << "a tombstone";

    patterns.setCurrentName ("one", nullptr);
    patterns.setCurrentFavourite (true);
    EXPECT_EQ (cloudPatterns.getChildFile ("favorites.ost").loadFileAsString(),
               patterns.favouritesFile().loadFileAsString());

    // The phrase store pushes through the engine's synchroniser.
    auto side = engine.state.getOrCreateChildWithName ("melodic", nullptr).getOrCreateChildWithName ("pattern", nullptr);
    side.appendChild (juce::ValueTree ("step").setProperty ("key", 3, nullptr), nullptr);
    engine.cloudSync = std::make_unique<iCloudSync> (&engine);
    engine.cloudSync->setFolderPairs (sync.folderPairs());
    const auto name = patterns.savePreset ({});
    ASSERT_TRUE (name.isNotEmpty());
    EXPECT_TRUE (cloudPatterns.getChildFile (name + ".ost").existsAsFile());
    engine.cloudSync.reset();

    presets.cloudSync = nullptr;
    patterns.cloudSync = nullptr;
}

TEST_F (CloudSyncTest, ASaveOutsideThePairsWritesNothingToTheDrive)
{
    auto& presets = *engine.presetManager;
    presets.cloudSync = &sync; // the pair mirrors a folder that is not the user folder

    ASSERT_TRUE (presets.savePreset ("Unmirrored").isNotEmpty());
    presets.remove ("User/Unmirrored");

    EXPECT_EQ (cloud.findChildFiles (juce::File::findFiles | juce::File::findDirectories, true, "*").size(), 0);
    EXPECT_FALSE (loggedLine ("iCloudSync"));
    presets.cloudSync = nullptr;
}
