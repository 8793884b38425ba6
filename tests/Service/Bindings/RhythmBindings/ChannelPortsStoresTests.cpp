#include "BindingsSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
/** A settings file in a temporary folder that saves only when asked. */
struct SettingsFixture : ::testing::Test
{
    juce::TemporaryFile folder;

    void SetUp() override { ASSERT_TRUE (folder.getFile().createDirectory()); }
    void TearDown() override { folder.getFile().deleteRecursively(); }

    juce::File file() const { return folder.getFile().getChildFile ("Ostrel.settings.xml"); }
    ostrel::SettingsFile open() const { return ostrel::SettingsFile (file(), -1, false); }
};

//==============================================================================
using RhythmChannel = SettingsFixture;

TEST_F (RhythmChannel, TheSettingIsTheDefaultOfTheTree)
{
    struct Case
    {
        std::optional<int> setting;
        std::optional<int> tree; // "rhythmChannel" of the rhythm tree
        bool withRhythm;
        int expected;
    };
    const Case cases[] = {
        { 20, std::nullopt, true, 16 },
        { -3, std::nullopt, true, 0 },
        { std::nullopt, std::nullopt, true, 16 },
        { 7, std::nullopt, true, 7 },
        { 7, 3, true, 3 },
        { 7, 30, true, 16 }, // the tree's value reads within 0..16
        { 20, std::nullopt, false, 16 },
        { 5, std::nullopt, false, 5 },
    };

    for (const auto& c : cases)
    {
        file().deleteFile();
        auto settings = open();
        if (c.setting.has_value())
            settings.setValue ("rhythm/channel", *c.setting);

        juce::ValueTree rhythm;
        if (c.withRhythm)
        {
            rhythm = juce::ValueTree ("rhythm");
            if (c.tree.has_value())
                rhythm.setProperty ("rhythmChannel", *c.tree, nullptr);
        }

        EXPECT_EQ (Service::rhythmChannel (rhythm, &settings), c.expected)
            << (c.setting ? *c.setting : -99) << " / " << (c.tree ? *c.tree : -99);
    }

    EXPECT_EQ (Service::rhythmChannel ({}, nullptr), 16);
    EXPECT_EQ (Service::rhythmChannelSetting (nullptr), 16);
}

//==============================================================================
using ClockOutPorts = SettingsFixture;

TEST_F (ClockOutPorts, SwitchingOnTwiceKeepsOneEntryAndSavesOnce)
{
    auto settings = open();
    juce::StringArray ports;

    EXPECT_TRUE (Service::setClockOutPort (ports, "Port A", true, &settings));
    EXPECT_EQ (ports, juce::StringArray ("Port A"));
    ASSERT_TRUE (file().existsAsFile());
    EXPECT_EQ (ostrel::SettingsFile (file(), -1, true).getValue ("rig/clockOutPorts"), "Port A");

    // Nothing changes, so nothing is written again.
    ASSERT_TRUE (file().deleteFile());
    EXPECT_FALSE (Service::setClockOutPort (ports, "Port A", true, &settings));
    EXPECT_EQ (ports.size(), 1);
    EXPECT_FALSE (file().exists());

    EXPECT_TRUE (Service::setClockOutPort (ports, "Port B", true, &settings));
    EXPECT_EQ (ostrel::SettingsFile (file(), -1, true).getValue ("rig/clockOutPorts"), "Port A\nPort B");
    EXPECT_TRUE (Service::isClockOutPort (ports, "Port B"));
    EXPECT_FALSE (Service::isClockOutPort (ports, "port b"));
}

TEST_F (ClockOutPorts, SwitchingOffAPortNotListedChangesNothing)
{
    auto settings = open();
    juce::StringArray ports ("Port A");

    EXPECT_FALSE (Service::setClockOutPort (ports, "Port C", false, &settings));
    EXPECT_FALSE (Service::setClockOutPort (ports, {}, true, &settings));
    EXPECT_EQ (ports, juce::StringArray ("Port A"));
    EXPECT_FALSE (file().exists());
}

TEST_F (ClockOutPorts, SwitchingOffRemovesEveryEntryOfThePort)
{
    auto settings = open();
    juce::StringArray ports;
    ports.add ("Twice");
    ports.add ("Other");
    ports.add ("Twice");

    EXPECT_TRUE (Service::setClockOutPort (ports, "Twice", false, &settings));
    EXPECT_EQ (ports, juce::StringArray ("Other"));
    EXPECT_EQ (ostrel::SettingsFile (file(), -1, true).getValue ("rig/clockOutPorts"), "Other");
}

TEST (ClockOutPortsWithoutSettings, TheListChangesInMemory)
{
    juce::StringArray ports;
    EXPECT_TRUE (Service::setClockOutPort (ports, "Port A", true, nullptr));
    EXPECT_TRUE (Service::isClockOutPort (ports, "Port A"));
}

//==============================================================================
TEST (StateStores, ExtractingMovesACopyOutOfTheIncomingState)
{
    juce::ValueTree incoming ("Ostrel");
    juce::ValueTree rigs ("rigs");
    rigs.appendChild (juce::ValueTree ("rig").setProperty ("name", "Studio", nullptr), nullptr);
    incoming.appendChild (rigs, nullptr);
    incoming.appendChild (juce::ValueTree ("pluginStates"), nullptr);

    const auto store = Service::extractStoreChild (incoming, "rigs");

    ASSERT_TRUE (store.isValid());
    EXPECT_TRUE (store.isEquivalentTo (rigs));
    EXPECT_FALSE (store == rigs); // a copy: later changes to the incoming tree do not reach it
    EXPECT_FALSE (incoming.getChildWithName ("rigs").isValid());
    EXPECT_TRUE (incoming.getChildWithName ("pluginStates").isValid());
}

TEST (StateStores, AStateWithoutTheChildEmptiesTheStore)
{
    juce::ValueTree incoming ("Ostrel");
    incoming.appendChild (juce::ValueTree ("rhythm"), nullptr);
    const auto before = incoming.createCopy();

    // The engine assigns the result to its store, so a project saved without rigs after one
    // with rigs leaves no rigs behind.
    EXPECT_FALSE (Service::extractStoreChild (incoming, "rigs").isValid());
    EXPECT_TRUE (incoming.isEquivalentTo (before));
}
} // namespace
