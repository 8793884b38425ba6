// The cloud-drive synchroniser attached at start-up from the global settings: which folders the
// setting may name, and what an engine started with one pushes to the drive folder.

#include "LogCapture.h"
#include "OstrelProcessor.h"
#include "Platform/Paths.h"
#include "Service/Presets/CloudFolderSync.h"
#include "Service/Presets/PresetManager.h"

#include <gtest/gtest.h>

namespace cloudfoldersynctests
{
struct CloudFolderSyncTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile driveFile;
    juce::File drive = driveFile.getFile();

    CloudFolderSyncTest() { (void) drive.createDirectory(); }
    ~CloudFolderSyncTest() override
    {
        setDriveSetting ({});
        drive.deleteRecursively();
    }

    /** Writes the setting into the global settings file that the next engine reads. */
    static void setDriveSetting (const juce::String& value)
    {
        OstrelProcessor processor;
        auto* settings = processor.engine.globalSettings.getUserSettings();
        ASSERT_NE (settings, nullptr);
        settings->setValue (Service::CloudFolderSync::folderSettingKey, value);
        (void) processor.engine.globalSettings.saveIfNeeded();
    }
};

TEST_F (CloudFolderSyncTest, OnlyAnExistingFolderApartFromThePresetsCanBeTheDrive)
{
    const auto base = ostrel::platform::presetBaseFolder();
    ASSERT_TRUE (base.getChildFile ("User").createDirectory().wasOk());

    struct Case
    {
        const char* name;
        juce::String value;
        bool accepted;
        const char* logged;
    };

    const std::vector<Case> cases {
        { "no setting", {}, false, nullptr },
        { "white space", "   ", false, nullptr },
        { "a relative path", "cloud/drive", false, "is not an absolute path" },
        { "a missing folder", drive.getChildFile ("missing").getFullPathName(), false, "does not exist" },
        { "the preset folder itself", base.getFullPathName(), false, "overlaps the preset folders" },
        { "a folder inside the presets", base.getChildFile ("User").getFullPathName(), false, "overlaps the preset folders" },
        { "a folder holding the presets", base.getParentDirectory().getFullPathName(), false, "overlaps the preset folders" },
        { "the same place by another name", base.getFullPathName() + "/User/..", false, "overlaps the preset folders" },
        { "a folder of its own", drive.getFullPathName(), true, nullptr },
    };

    for (const auto& c : cases)
    {
        juce::PropertySet settings;
        if (c.value.isNotEmpty())
            settings.setValue (Service::CloudFolderSync::folderSettingKey, c.value);

        const logcapture::LogCapture capture;
        const auto folder = Service::CloudFolderSync::configuredFolder (&settings, base);
        EXPECT_EQ (folder != juce::File(), c.accepted) << c.name;
        if (c.accepted)
            EXPECT_EQ (folder, drive) << c.name;

        const auto& lines = logcapture::logLines();
        if (c.logged == nullptr)
            EXPECT_TRUE (lines.empty()) << c.name;
        else
            EXPECT_TRUE (lines.size() == 1 && lines.front().find (c.logged) != std::string::npos) << c.name;
    }

    EXPECT_EQ (Service::CloudFolderSync::configuredFolder (nullptr, base), juce::File());
}

TEST_F (CloudFolderSyncTest, AnEngineStartedWithTheSettingPushesItsPresetsToTheDrive)
{
    setDriveSetting (drive.getFullPathName());

    OstrelProcessor processor;
    auto& engine = processor.engine;
    ASSERT_NE (engine.cloudSync, nullptr);
    EXPECT_EQ (engine.presetManager->cloudSync, engine.cloudSync.get());
    EXPECT_EQ (engine.patternManager->cloudSync, engine.cloudSync.get());

    const auto pairs = engine.cloudSync->folderPairs();
    ASSERT_EQ (pairs.size(), 2u);
    EXPECT_EQ (pairs[0].local, engine.presetManager->userFolder);
    EXPECT_EQ (pairs[0].cloud, drive.getChildFile ("User"));
    EXPECT_EQ (pairs[1].local, engine.patternManager->userFolder);
    EXPECT_EQ (pairs[1].cloud, drive.getChildFile ("Patterns"));

    // A saved preset is copied to the drive as written; a deleted one leaves an empty file.
    const auto path = engine.presetManager->savePreset ("Live/Drive set");
    ASSERT_TRUE (path.isNotEmpty());
    const auto copy = drive.getChildFile ("User/Live/Drive set.ost");
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (copy.loadFileAsString(), juce::File (path).loadFileAsString());

    engine.presetManager->remove ("User/Live/Drive set");
    EXPECT_FALSE (juce::File (path).exists());
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (copy.getSize(), 0);

    // The favourites travel with the patterns.
    engine.patternManager->setCurrentFavourite (true);
    EXPECT_TRUE (drive.getChildFile ("Patterns/favorites.ost").existsAsFile());
}

TEST_F (CloudFolderSyncTest, WithoutTheSettingNothingIsAttached)
{
    setDriveSetting ({});

    OstrelProcessor processor;
    EXPECT_EQ (processor.engine.cloudSync, nullptr);
    EXPECT_EQ (processor.engine.presetManager->cloudSync, nullptr);
    EXPECT_EQ (processor.engine.patternManager->cloudSync, nullptr);

    ASSERT_TRUE (processor.engine.presetManager->savePreset ("Local only").isNotEmpty());
    EXPECT_EQ (drive.findChildFiles (juce::File::findFiles, true, "*").size(), 0);
}
} // namespace cloudfoldersynctests
