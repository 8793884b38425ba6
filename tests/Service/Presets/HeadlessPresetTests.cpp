// ostrel-headless save-preset and load-preset, run as a user would: the presets land in the
// user's preset folder (the child process shares this process's folders), its states load into
// an engine, and every refusal is one line on standard error with nothing written.

#include "HeadlessRun.h"
#include "OstrelProcessor.h"
#include "Platform/Paths.h"
#include "Service/Presets/PresetManager.h"

#include <gtest/gtest.h>

namespace headlesspresettests
{
using headlessrun::runHeadless;

struct HeadlessPresetTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::TemporaryFile folderFile;
    juce::File folder = folderFile.getFile();
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;

    HeadlessPresetTest()
    {
        (void) folder.createDirectory();
        (void) ostrel::platform::presetBaseFolder().getChildFile ("User").deleteRecursively();
    }
    ~HeadlessPresetTest() override { folder.deleteRecursively(); }

    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    void setVelocity (OstrelEngine& target, int velocity)
    {
        auto* parameter = target.apvts.getParameter ("NOTE:VELOCITY");
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) velocity));
    }

    float velocity() { return engine.apvts.getRawParameterValue ("NOTE:VELOCITY")->load(); }

    void saveStateTo (const juce::String& file)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        ASSERT_TRUE (juce::File (file).replaceWithData (block.getData(), block.getSize()));
    }

    bool loadState (const juce::String& file)
    {
        juce::MemoryBlock block;
        return juce::File (file).loadFileAsData (block) && processor.loadStateChecked (block.getData(), (int) block.getSize());
    }
};

TEST_F (HeadlessPresetTest, SavesAStateAsAUserPresetThatLoadsBack)
{
    setVelocity (engine, 42);
    saveStateTo (path ("in.state"));

    const auto saved = runHeadless ({ "save-preset", "Live/Dub set", "--in", path ("in.state") });
    ASSERT_EQ (saved.exitCode, 0) << saved.output;

    const auto file = ostrel::platform::presetBaseFolder().getChildFile ("User/Live/Dub set.ost");
    EXPECT_EQ (saved.output.trim(), file.getFullPathName());
    ASSERT_TRUE (file.existsAsFile());

    setVelocity (engine, 99);
    Service::PresetManager manager (engine, Service::PresetManager::presets);
    EXPECT_TRUE (manager.names().contains ("User/Live/Dub set"));
    manager.load ("User/Live/Dub set");
    EXPECT_FLOAT_EQ (velocity(), 42.0f);
    EXPECT_EQ (manager.currentName(), "User/Live/Dub set");
}

TEST_F (HeadlessPresetTest, LoadsAPresetIntoAStateBlock)
{
    setVelocity (engine, 42);
    Service::PresetManager manager (engine, Service::PresetManager::presets);
    ASSERT_TRUE (manager.savePreset ("Acid").isNotEmpty());

    setVelocity (engine, 99);
    saveStateTo (path ("in.state"));

    // Both the listed name and the bare user name reach the preset.
    for (const auto* name : { "User/Acid", "Acid" })
    {
        const auto loaded = runHeadless ({ "load-preset", name, "--in", path ("in.state"), "--out", path ("out.state") });
        ASSERT_EQ (loaded.exitCode, 0) << name << ": " << loaded.output;

        setVelocity (engine, 7);
        ASSERT_TRUE (loadState (path ("out.state"))) << name;
        EXPECT_FLOAT_EQ (velocity(), 42.0f) << name;
        EXPECT_EQ (engine.state["presetName"].toString(), name) << name;
        juce::File (path ("out.state")).deleteFile();
    }
}

TEST_F (HeadlessPresetTest, RefusalsAreOneLineAndWriteNothing)
{
    const auto users = ostrel::platform::presetBaseFolder().getChildFile ("User");
    ASSERT_TRUE (users.createDirectory().wasOk());
    (void) users.getChildFile ("Broken.ost").replaceWithText ("<?xml version=\"1.0\"?>\r\n<NotOstrel/>\r\n");
    (void) juce::File (path ("garbage.state")).replaceWithText ("not a state");

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        int exitCode;
        const char* reason;
    };

    const std::vector<Case> cases {
        { "a path as name", { "save-preset", "../outside" }, 1, "A preset name cannot be a path." },
        { "a name from the root", { "save-preset", "/tmp/x" }, 1, "A preset name cannot be a path." },
        { "no name", { "save-preset" }, 2, "save-preset takes one preset name" },
        { "two names", { "load-preset", "A", "B", "--out", path ("out.state") }, 2, "load-preset takes one preset name" },
        { "no --out", { "load-preset", "Acid" }, 2, "--out STATE is required" },
        { "--out on save", { "save-preset", "Acid", "--out", path ("out.state") }, 2, "unknown option '--out'" },
        { "an unknown preset", { "load-preset", "User/Missing", "--out", path ("out.state") }, 1, "no preset named 'User/Missing'" },
        { "a climbing name", { "load-preset", "User/../../x", "--out", path ("out.state") }, 1, "no preset named" },
        { "a file that is no preset", { "load-preset", "User/Broken", "--out", path ("out.state") }, 1, "does not hold an Ostrel preset" },
        { "an unreadable state", { "save-preset", "Acid", "--in", path ("missing.state") }, 1, "cannot read the state file" },
        { "a state that is none", { "save-preset", "Acid", "--in", path ("garbage.state") }, 1, "does not hold an Ostrel state" },
    };

    for (const auto& c : cases)
    {
        const auto run = runHeadless (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.name << ": " << run.output;
        EXPECT_TRUE (run.output.contains (c.reason)) << c.name << ": " << run.output;
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << c.name << ": " << run.output;
        EXPECT_FALSE (juce::File (path ("out.state")).exists()) << c.name;
    }

    // Nothing but the planted file is in the user folder, and nothing outside it was written.
    EXPECT_EQ (users.findChildFiles (juce::File::findFiles, true, "*").size(), 1);
    EXPECT_FALSE (ostrel::platform::presetBaseFolder().getChildFile ("outside.ost").exists());
}
} // namespace headlesspresettests
