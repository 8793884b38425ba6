#include "SettingsTestSupport.h"

#include "Utility/GlobalSettings.h"
#include "Utility/ParameterLayout.h"

#include <set>

using settingstest::SettingsTest;
namespace k = ostrel::settings;

//==============================================================================
TEST_F (SettingsTest, AFirstRunReadsEveryDefault)
{
    ostrel::GlobalSettings global;
    auto* settings = global.getUserSettings();

    ostrel::StartupSettings values;
    values.generatorTemperature = -1.0f; // so that the read visibly sets every field
    values.trainingIndex = values.chordGenreIndex = values.chordCouple = values.generatorSteps = values.patternTarget = -1;
    values.globalMacros = values.globalSettings = false;
    values.device = { -9, -9, -9, -9, -9, -9, -9, -9, -9 };

    ASSERT_TRUE (ostrel::readStartupSettings (settings, { true, false, false }, values));

    EXPECT_EQ (values.generatorTemperature, 1.0f);
    EXPECT_EQ (values.trainingIndex, 0);
    EXPECT_EQ (values.chordGenreIndex, 2);
    EXPECT_EQ (values.chordCouple, 0);
    EXPECT_EQ (values.generatorSteps, 16);
    EXPECT_EQ (values.patternTarget, 2);
    EXPECT_TRUE (values.globalMacros);
    EXPECT_TRUE (values.globalSettings);
    EXPECT_TRUE (values.demoSoundOn);
    EXPECT_EQ (values.device.inputMode, 0);
    EXPECT_EQ (values.device.outputMode, 0);
    EXPECT_EQ (values.device.channelInputNotes, 0);
    EXPECT_EQ (values.device.channelA, 1);
    EXPECT_EQ (values.device.distributeA, 0);
    EXPECT_EQ (values.device.channelB, 2);
    EXPECT_EQ (values.device.distributeB, 0);
    EXPECT_EQ (values.device.baseAccent, 100);
    EXPECT_EQ (values.device.virtualMidi, -9) << "virtualMidi has no key";

    EXPECT_EQ (settings->getValue ("sound/demo"), "1");
    EXPECT_EQ (ostrel::windowSizeDefault (settings, k::windowWidth), 1140);
    EXPECT_EQ (ostrel::windowSizeDefault (settings, k::windowHeight), 520);
    EXPECT_TRUE (ostrel::readClockOutPorts (settings).isEmpty());
}

TEST_F (SettingsTest, EveryOtherKeyFamilyHasItsDefault)
{
    ostrel::SettingsFile settings (userFile(), -1, false);

    struct IntCase { k::IntKey key; int expected; };
    const IntCase ints[] = {
        { k::showEditor, 0 }, { k::showAutomation, 0 }, { k::showRhythm, 0 }, { k::showChord, 0 },
        { k::showDeviation, 0 }, { k::showKeyboard, 0 }, { k::showGutter, 1 }, { k::showAspects, 1 },
        { k::showMacros, 1 }, { k::showDebug, 0 }, { k::macroPanelHeight, 130 }, { k::pageSteps, 16 },
        { k::generatorMode, 0 }, { k::generatorRhythmMode, 0 }, { k::rhythmChannel, 16 }, { k::rhythmNoteMap, 0 },
        { k::fingerprintFigures, 511 }, { k::fingerprintChordFigures, 255 }, { k::fingerprintTriangleHue, 1 },
        { k::fingerprintChordRibbonHue, 0 }, { k::clipsBars, 0 }, { k::clipsTranspose, 0 },
        { k::timeSigNumerator, 4 }, { k::timeSigDenominator, 4 },
    };
    for (const auto& c : ints)
        EXPECT_EQ (settings.get (c.key), c.expected) << c.key.name;

    struct BoolCase { k::BoolKey key; bool expected; };
    const BoolCase bools[] = {
        { k::showTutorial, false }, { k::showDieThrown, false }, { k::hoverBubbles, true },
        { k::generatorRhythmFillCondition, false }, { k::noteSectionExpanded, true }, { k::chordSectionExpanded, true },
        { k::rhythmGlobalsSectionExpanded, true }, { k::rhythmVoiceSectionExpanded, true },
        { k::deviceSectionExpanded, false }, { k::ioSectionExpanded, false }, { k::clipsCombineMelodic, false },
        { k::clipsCombineRhythm, false }, { k::globalMacros, true }, { k::globalSettings, true },
    };
    for (const auto& c : bools)
        EXPECT_EQ (settings.get (c.key), c.expected) << c.key.name;

    EXPECT_EQ (settings.get (k::privatePanelRatio), -0.25);
    EXPECT_EQ (settings.get (k::rhythmStyle), "all");
    EXPECT_EQ (settings.get (k::rhythmTrainset), "X");
    for (const auto& key : { k::rhythmMap, k::sidePanelsHeights, k::playbackBpm, k::cloudFingerprint, k::authorName,
                             k::authorEmail, k::activeRig, k::clockOutPorts })
        EXPECT_EQ (settings.get (key), "") << key.name;

    // The families: a number or an id joined to a fixed part.
    EXPECT_EQ (k::macroKey (16, k::macroTargetSuffix), "macro:16/target");
    EXPECT_EQ (k::rhythmVelocityLowKey (3), "rhythm/vlo/3");
    EXPECT_EQ (k::rhythmVelocityHighKey (21), "rhythm/vhi/21");
    EXPECT_EQ (k::clipIncludeKey ("c-7"), "clips/include/c-7");
    EXPECT_EQ (settings.getIntValue (k::rhythmVelocityLowKey (3), k::rhythmVelocityLowDefault), 80);
    EXPECT_EQ (settings.getIntValue (k::rhythmVelocityHighKey (3), k::rhythmVelocityHighDefault), 110);
    EXPECT_TRUE (settings.getBoolValue (k::clipIncludeKey ("c-7"), k::clipIncludeDefault));
}

TEST_F (SettingsTest, WithoutSettingsTheStartUpReadChangesNothing)
{
    ostrel::StartupSettings values;
    values.generatorSteps = 99;
    values.demoSoundOn = true;

    EXPECT_FALSE (ostrel::readStartupSettings (nullptr, { true, true, false }, values));
    EXPECT_EQ (values.generatorSteps, 99);
    EXPECT_TRUE (values.demoSoundOn);
    EXPECT_EQ (ostrel::windowSizeDefault (nullptr, k::windowWidth), 1140);
    EXPECT_TRUE (ostrel::readClockOutPorts (nullptr).isEmpty());
}

TEST_F (SettingsTest, TheStartUpReadClampsWhatTheFileHolds)
{
    writeProperties (userFile(), {
        { "generator/temperature", "2.5" },
        { "generator/training", "7" },
        { "generator/chordGenre", "40" },
        { "generator/chordCouple", "9" },
        { "generator/steps", "32" },
        { "pattern/target", "5" },
        { "settings/global/macros", "0" },
        { "settings/global/settings", "garbage" },
        { "settings/input/mode", "2" },
        { "settings/output/mode", "7" },
        { "settings/input/notes/channel", "5" },
        { "settings/device/A/channel", "99999999999" },
        { "settings/device/A/distribute", "16" },
        { "settings/device/B/channel", "-1" },
        { "settings/device/B/distribute", "400" },
        { "settings/accent/velocity", "-4" },
        { "settings/timeSig/numerator", "7" },
        { "settings/timeSig/denominator", "8" },
    });

    ostrel::GlobalSettings global;
    ostrel::StartupSettings values;
    ASSERT_TRUE (ostrel::readStartupSettings (global.getUserSettings(), { false, false, false }, values));

    EXPECT_EQ (values.generatorTemperature, 2.5f);
    EXPECT_EQ (values.trainingIndex, 7);
    EXPECT_EQ (values.chordGenreIndex, 11);
    EXPECT_EQ (values.chordCouple, 6);
    EXPECT_EQ (values.generatorSteps, 32);
    EXPECT_EQ (values.patternTarget, 2);
    EXPECT_FALSE (values.globalMacros);
    EXPECT_FALSE (values.globalSettings);
    EXPECT_EQ (values.device.inputMode, 2);
    EXPECT_EQ (values.device.outputMode, 1);
    EXPECT_EQ (values.device.channelInputNotes, 5);
    EXPECT_EQ (values.device.channelA, 16);
    EXPECT_EQ (values.device.distributeA, 16);
    EXPECT_EQ (values.device.channelB, 0);
    EXPECT_EQ (values.device.distributeB, 45);
    EXPECT_EQ (values.device.baseAccent, 1);

    EXPECT_EQ (values.timeSigNumerator, 4) << "a plug-in keeps its time signature";
    EXPECT_EQ (values.timeSigDenominator, 4);
    EXPECT_FALSE (values.demoSoundOn) << "no audio output: the switch keeps its value";
    EXPECT_FALSE (global.getUserSettings()->containsKey ("sound/demo"));

    ASSERT_TRUE (ostrel::readStartupSettings (global.getUserSettings(), { false, true, false }, values));
    EXPECT_EQ (values.timeSigNumerator, 7);
    EXPECT_EQ (values.timeSigDenominator, 8);
}

TEST_F (SettingsTest, TheStandaloneTimeSignatureAndItsBarLength)
{
    writeProperties (userFile(), { { "settings/timeSig/numerator", "0" }, { "settings/timeSig/denominator", "0" } });

    ostrel::GlobalSettings global;
    ostrel::StartupSettings values;
    ASSERT_TRUE (ostrel::readStartupSettings (global.getUserSettings(), { false, true, false }, values));
    EXPECT_EQ (values.timeSigNumerator, 0);
    EXPECT_EQ (values.timeSigDenominator, 0);

    struct Case { int numerator, denominator; double quarters; };
    for (const auto& c : { Case { 0, 0, 1.0 }, Case { 1, 4, 1.0 }, Case { 7, 8, 3.5 }, Case { 4, 4, 4.0 },
                           Case { 3, 2, 6.0 }, Case { -5, -1, 1.0 }, Case { 6, 0, 6.0 } })
        EXPECT_EQ (ostrel::standaloneBarLength (c.numerator, c.denominator), c.quarters) << c.numerator << "/" << c.denominator;
}

TEST_F (SettingsTest, TheDemoSoundDefault)
{
    struct Case
    {
        const char* what;
        ostrel::StartupContext context;
        const char* storedDemo;   // nullptr: absent
        const char* activeRig;    // nullptr: absent
        bool expectedOn;
        const char* expectedStored; // nullptr: still absent
    };

    const Case cases[] = {
        { "plug-in, first run", { true, false, false }, nullptr, nullptr, true, "1" },
        { "plug-in, switched off before", { true, false, false }, "0", nullptr, false, "0" },
        { "plug-in, switched on before", { true, false, false }, "1", nullptr, true, "1" },
        { "plug-in without outputs", { false, false, false }, nullptr, nullptr, false, nullptr },
        { "plug-in without outputs, stored on", { false, false, false }, "1", nullptr, false, "1" },
        { "standalone without a rig", { true, true, false }, nullptr, nullptr, true, "1" },
        { "standalone with a rig", { true, true, false }, nullptr, "Studio", false, "0" },
        { "standalone kept in the background", { true, true, true }, nullptr, nullptr, false, nullptr },
        { "standalone, stored on", { true, true, false }, "1", "Studio", true, "1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        userFile().deleteFile();
        ostrel::SettingsFile settings (userFile(), -1, false);

        if (c.storedDemo != nullptr)
            settings.setValue ("sound/demo", juce::String (c.storedDemo));
        if (c.activeRig != nullptr)
            settings.setValue ("rig/active", juce::String (c.activeRig));

        ostrel::StartupSettings values;
        ASSERT_TRUE (ostrel::readStartupSettings (&settings, c.context, values));
        EXPECT_EQ (values.demoSoundOn, c.expectedOn);

        if (c.expectedStored == nullptr)
            EXPECT_FALSE (settings.containsKey ("sound/demo"));
        else
            EXPECT_EQ (settings.getValue ("sound/demo"), c.expectedStored);
    }
}

TEST_F (SettingsTest, AnAdministratorsDemoSoundDefaultIsHonoured)
{
    writeProperties (systemFile(), { { "sound/demo", "0" } });

    ostrel::GlobalSettings global (userFile(), systemFile());
    ostrel::StartupSettings values;
    ASSERT_TRUE (ostrel::readStartupSettings (global.getUserSettings(), { true, false, false }, values));
    EXPECT_FALSE (values.demoSoundOn);
    EXPECT_FALSE (global.getUserSettings()->needsToBeSaved());
}

TEST_F (SettingsTest, ClockOutPortsAreOneALineTrimmed)
{
    struct Case { const char* stored; juce::StringArray expected; };
    const Case cases[] = {
        { "Port A\n \n Port B \n", { "Port A", "Port B" } },
        { "", {} },
        { "\n\n   \n", {} },
        { "Only\r\n", { "Only" } },
        { "  Inner  Blanks  Stay  ", { "Inner  Blanks  Stay" } },
    };

    ostrel::SettingsFile settings (userFile(), -1, false);

    for (const auto& c : cases)
    {
        settings.setValue ("rig/clockOutPorts", juce::String (c.stored));
        EXPECT_EQ (ostrel::readClockOutPorts (&settings), c.expected) << c.stored;
    }
}

//==============================================================================
namespace
{
struct ChangeCounter : juce::ValueTree::Listener
{
    int changes = 0;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
};
} // namespace

TEST_F (SettingsTest, TheDeviceMirrorWritesSeedsKeepsChannelsAndPrunes)
{
    juce::ValueTree root ("Ostrel");
    root.setProperty ("seedA", -5, nullptr);
    root.setProperty ("seedB", "abc", nullptr);
    root.setProperty ("channelA", 7, nullptr);
    root.setProperty ("foo", 1, nullptr);
    root.setProperty ("BPM", 99.0, nullptr);
    root.setProperty ("bpm", 120.0, nullptr);
    root.setProperty ("version", "2.0.0", nullptr);
    root.setProperty ("presetName", "Keep", nullptr);

    ostrel::DeviceValues device;
    device.inputMode = 2;
    device.outputMode = 1;
    device.virtualMidi = 0;
    device.channelInputNotes = -1;
    device.channelA = 3;
    device.channelB = 4;
    device.distributeA = 5;
    device.distributeB = 6;
    device.baseAccent = 90;

    ostrel::writeDeviceSettings (root, device, false);

    EXPECT_EQ ((int) root["seedA"], 1);
    EXPECT_EQ ((int) root["seedB"], 2);
    EXPECT_EQ ((int) root["trigSeed"], 816535396);
    EXPECT_EQ ((int) root["channelA"], 7) << "a channel already in the state stays";
    EXPECT_EQ ((int) root["channelB"], 4);
    EXPECT_EQ ((int) root["inputMode"], 2);
    EXPECT_EQ ((int) root["outputMode"], 1);
    EXPECT_EQ ((int) root["channelInputNotes"], -1);
    EXPECT_EQ ((int) root["distributeA"], 5);
    EXPECT_EQ ((int) root["distributeB"], 6);
    EXPECT_EQ ((int) root["baseAccent"], 90);
    EXPECT_EQ ((int) root["virtualMidi"], 0);
    EXPECT_EQ ((double) root["bpm"], 120.0);
    EXPECT_EQ (root["presetName"].toString(), "Keep");

    for (const auto* removed : { "foo", "BPM", "version" })
        EXPECT_FALSE (root.hasProperty (removed)) << removed;

    // A second pass finds nothing to change; forcing virtual MIDI changes only that.
    ChangeCounter counter;
    root.addListener (&counter);
    ostrel::writeDeviceSettings (root, device, false);
    EXPECT_EQ (counter.changes, 0);
    ostrel::writeDeviceSettings (root, device, true);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_EQ ((int) root["virtualMidi"], 1);
    root.removeListener (&counter);

    // Positive seeds stay, also beyond the int range.
    juce::ValueTree other ("Ostrel");
    other.setProperty ("seedA", (juce::int64) 5000000000, nullptr);
    other.setProperty ("seedB", "12", nullptr);
    other.setProperty ("trigSeed", 1e300, nullptr);
    ostrel::writeDeviceSettings (other, device, false);
    EXPECT_EQ ((juce::int64) other["seedA"], 5000000000);
    EXPECT_EQ (other["seedB"].toString(), "12");
    EXPECT_EQ ((double) other["trigSeed"], 1e300);
}

TEST_F (SettingsTest, TheKnownRootPropertiesAreSeventyThreeDistinctNames)
{
    const auto& names = ostrel::rootPropertyNames();
    EXPECT_EQ (names.size(), 73);
    EXPECT_EQ (std::set<juce::String> (names.begin(), names.end()).size(), 73u);
    EXPECT_EQ (names[0], "virgin");
    EXPECT_EQ (names[72], "currentRig");
    EXPECT_FALSE (names.contains ("version"));
}

TEST (SettingsKeys, GeneratorRangesAgreeWithTheirParameterRecords)
{
    const auto defs = ostrel::makeParameterDefs();

    const auto* training = ostrel::findParameterDef (defs, "GENERATOR:TRAINING");
    ASSERT_NE (training, nullptr);
    EXPECT_EQ (k::generatorTraining.maximum, training->choices.size() - 1);

    const auto* steps = ostrel::findParameterDef (defs, "GENERATOR:STEPS");
    ASSERT_NE (steps, nullptr);
    EXPECT_EQ ((float) k::generatorSteps.minimum, steps->minValue);
    EXPECT_EQ ((float) k::generatorSteps.maximum, steps->maxValue);

    const auto* temperature = ostrel::findParameterDef (defs, "GENERATOR:TEMPERATURE");
    ASSERT_NE (temperature, nullptr);
    EXPECT_EQ ((float) k::generatorTemperature.minimum, temperature->minValue);
    EXPECT_EQ ((float) k::generatorTemperature.maximum, temperature->maxValue);
}
