#include "SettingsTestSupport.h"

#include "Utility/GlobalSettings.h"
#include "Utility/Log.h"

#include <climits>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using settingstest::SettingsTest;

namespace
{
std::string zeros (size_t count) { return std::string (count, '0'); }

std::string gzipped (const std::string& text)
{
    juce::MemoryOutputStream out;
    {
        juce::GZIPCompressorOutputStream zip (out);
        zip.write (text.data(), text.size());
    }
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

std::string repeated (const std::string& piece, int count)
{
    std::string result;
    result.reserve (piece.size() * (size_t) count);
    for (int i = 0; i < count; ++i)
        result += piece;
    return result;
}
} // namespace

//==============================================================================
TEST_F (SettingsTest, NumericReadersSaturateAndTreatNonFiniteAsAbsent)
{
    struct Case
    {
        const char* stored;
        int asInt;
        double asDouble; // NAN: the default (5.5) comes back
        bool asBool;
    };

    const Case cases[] = {
        { "42", 42, 42.0, true },
        { "  -7xyz", -7, -7.0, true },
        { "+5", 5, 5.0, true },
        { "0.9", 0, 0.9, false },
        { "abc", 0, 0.0, false },
        { "", 0, 0.0, false },
        { "true", 0, 0.0, false },
        { "2147483647", INT_MAX, 2147483647.0, true },
        { "2147483648", INT_MAX, 2147483648.0, true },
        { "-2147483648", INT_MIN, -2147483648.0, true },
        { "99999999999999999999999", INT_MAX, 1e23, true },
        { "-99999999999999999999999", INT_MIN, -1e23, true },
        { "nan", 0, NAN, false },
        { "-inf", 0, NAN, false },
        { "1e999", 1, NAN, true },
    };

    ostrel::SettingsFile settings (userFile(), -1, false);

    for (const auto& c : cases)
    {
        settings.setValue ("key", juce::String (c.stored));
        EXPECT_EQ (settings.getIntValue ("key", 123), c.asInt) << c.stored;
        EXPECT_EQ (settings.getBoolValue ("key", true), c.asBool) << c.stored;

        if (std::isnan (c.asDouble))
            EXPECT_EQ (settings.getDoubleValue ("key", 5.5), 5.5) << c.stored;
        else
            EXPECT_DOUBLE_EQ (settings.getDoubleValue ("key", 5.5), c.asDouble) << c.stored;
    }

    EXPECT_EQ (settings.getIntValue ("absent", 123), 123);
    EXPECT_EQ (settings.getDoubleValue ("absent", 5.5), 5.5);
    EXPECT_TRUE (settings.getBoolValue ("absent", true));
    EXPECT_FALSE (settings.containsKey ("absent"));
    EXPECT_TRUE (settings.containsKey ("key"));
    EXPECT_FALSE (settings.containsKey ("KEY")) << "keys are case-sensitive";
}

TEST_F (SettingsTest, HostileValuesInAFileAreClampedOrRefusedByTheirKeys)
{
    namespace k = ostrel::settings;

    writeProperties (userFile(), {
        { "generator/chordCouple", "9" },
        { "pattern/target", "5" },
        { "generator/temperature", "nan" },
        { "generator/steps", "100000000000000000000" },
        { "generator/training", "-4" },
        { "settings/device/A/channel", "99" },
        { "settings/device/B/channel", "-5" },
        { "settings/input/notes/channel", "-9" },
        { "settings/accent/velocity", "0" },
        { "settings/device/A/distribute", "zzz" },
        { "window/width", "-100" },
        { "window/height", "999999999999" },
        { "view/pageSteps", "0" },
        { "rhythm/channel", "40" },
    });

    ostrel::SettingsFile settings (userFile(), -1, false);
    ASSERT_TRUE (settings.loadedOk());

    EXPECT_EQ (settings.get (k::generatorChordCouple), 6);
    EXPECT_EQ (settings.get (k::patternTarget), 2);
    EXPECT_EQ (settings.get (k::generatorTemperature), 1.0);
    EXPECT_EQ (settings.get (k::generatorSteps), 128);
    EXPECT_EQ (settings.get (k::generatorTraining), 0);
    EXPECT_EQ (settings.get (k::deviceAChannel), 16);
    EXPECT_EQ (settings.get (k::deviceBChannel), 0);
    EXPECT_EQ (settings.get (k::inputNotesChannel), -1);
    EXPECT_EQ (settings.get (k::accentVelocity), 1);
    EXPECT_EQ (settings.get (k::deviceADistribute), 0);
    EXPECT_EQ (settings.get (k::windowWidth), 1);
    EXPECT_EQ (settings.get (k::windowHeight), 16384);
    EXPECT_EQ (settings.get (k::pageSteps), 1);
    EXPECT_EQ (settings.get (k::rhythmChannel), 16);

    // The temperature takes its default for anything outside 1 to 5 and keeps what lies inside.
    struct TemperatureCase { const char* stored; double expected; };
    for (const auto& c : { TemperatureCase { "0.5", 1.0 }, TemperatureCase { "3.0", 3.0 }, TemperatureCase { "5", 5.0 },
                           TemperatureCase { "5.01", 1.0 }, TemperatureCase { "inf", 1.0 }, TemperatureCase { "1e999", 1.0 },
                           TemperatureCase { "abc", 1.0 } })
    {
        settings.setValue (k::generatorTemperature.name, juce::String (c.stored));
        EXPECT_EQ (settings.get (k::generatorTemperature), c.expected) << c.stored;
    }

    settings.setValue (k::generatorChordCouple.name, "-3");
    EXPECT_EQ (settings.get (k::generatorChordCouple), 0);
}

TEST_F (SettingsTest, ValuesSurviveTheFileExactly)
{
    const juce::String awkward[] = {
        "plain",
        "quotes \" and ' and & and < and >",
        "<looks>like xml</looks>",
        "<selfClosing/>",
        "line one\nline two\r\nline three\ttabbed",
        juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xe2\x99\xab \xf0\x9f\x8e\xb9"),
        "  leading and trailing blanks  ",
        "",
    };

    {
        ostrel::SettingsFile settings (userFile(), -1, false);

        for (int i = 0; i < (int) std::size (awkward); ++i)
            settings.setValue ("text/" + juce::String (i), awkward[i]);

        settings.setValue ("int", -17);
        settings.setValue ("double", 0.1);
        settings.setValue ("bool/on", true);
        settings.setValue ("bool/off", false);
        settings.setValue (juce::String::fromUTF8 ("clips/include/\xc3\xa9t\xc3\xa9 2"), false);
        ASSERT_TRUE (settings.save());
    }

    ostrel::SettingsFile reread (userFile(), -1, false);
    ASSERT_TRUE (reread.loadedOk());

    for (int i = 0; i < (int) std::size (awkward); ++i)
    {
        EXPECT_TRUE (reread.containsKey ("text/" + juce::String (i)));
        EXPECT_EQ (reread.getValue ("text/" + juce::String (i), "absent"), awkward[i]) << i;
    }

    EXPECT_EQ (reread.getIntValue ("int"), -17);
    EXPECT_EQ (reread.getDoubleValue ("double"), 0.1);
    EXPECT_TRUE (reread.getBoolValue ("bool/on"));
    EXPECT_FALSE (reread.getBoolValue ("bool/off", true));
    EXPECT_EQ (reread.getValue ("bool/on"), "1");
    EXPECT_EQ (reread.getValue ("bool/off"), "0");
    EXPECT_FALSE (reread.getBoolValue (juce::String::fromUTF8 ("clips/include/\xc3\xa9t\xc3\xa9 2"), true));

    // The format others can read: PROPERTIES, one VALUE per key with "name" and "val" only.
    const auto document = juce::parseXML (userFile());
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getTagName(), "PROPERTIES");
    EXPECT_EQ (document->getNumChildElements(), (int) std::size (awkward) + 5);

    for (auto* value : document->getChildIterator())
    {
        EXPECT_EQ (value->getTagName(), "VALUE");
        EXPECT_TRUE (value->hasAttribute ("name"));
        EXPECT_TRUE (value->hasAttribute ("val"));
        EXPECT_EQ (value->getNumChildElements(), 0) << value->getStringAttribute ("name");
    }
}

TEST_F (SettingsTest, AFileThatCannotBeReadStartsEmptyAndIsKeptAsideWhenReplaced)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };

    const std::string valid = "<PROPERTIES><VALUE name=\"generator/steps\" val=\"32\"/></PROPERTIES>";

    const Case cases[] = {
        { "not XML", "this is not a settings file" },
        { "another root", "<?xml version=\"1.0\"?><SETTINGS><VALUE name=\"generator/steps\" val=\"32\"/></SETTINGS>" },
        { "cut short", "<PROPERTIES><VALUE name=\"generator/steps\" val=\"32" },
        { "JUCE's binary format", std::string ("PROP\x01\x00\x00\x00", 8) + "generator/steps" + std::string (1, '\0') + "32" },
        { "JUCE's compressed format", "CPRP" + gzipped (zeros (1 << 20)) },
        { "nested a million deep", "<PROPERTIES>" + repeated ("<a>", 1000000) },
        // Well-formed, but deeper than the limit once "/>" inside a quoted value is seen as text.
        { "nested with quoted closers",
          "<PROPERTIES>" + repeated ("<a b=\"/>\">", 40) + repeated ("</a>", 40) + "</PROPERTIES>" },
        { "a document type with entities",
          "<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
          "<PROPERTIES><VALUE name=\"x\" val=\"&b;&b;&b;&b;&b;&b;&b;&b;\"/></PROPERTIES>" },
        { "invalid UTF-8", "<PROPERTIES><VALUE name=\"generator/steps\" val=\"\xc3\x28\"/></PROPERTIES>" },
        { "a zero byte", std::string ("<PROPERTIES><VALUE name=\"generator/steps\" val=\"32\"/>") + '\0' + "</PROPERTIES>" },
        { "over the size limit",
          "<PROPERTIES><VALUE name=\"generator/steps\" val=\"32\"/><VALUE name=\"big\" val=\""
              + zeros ((size_t) ostrel::SettingsFile::maxFileBytes) + "\"/></PROPERTIES>" },
        { "too many values",
          "<PROPERTIES>" + repeated ("<VALUE name=\"k\" val=\"1\"/>", ostrel::SettingsFile::maxKeys + 1) + "</PROPERTIES>" },
    };

    const auto quiet = Utility::setLogSink (nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto aside = userFile().getSiblingFile ("Ostrel.settings.xml.unreadable");
        aside.deleteFile();
        writeBytes (userFile(), c.bytes);

        {
            ostrel::GlobalSettings global (userFile(), systemFile());
            auto* settings = global.getUserSettings();
            ASSERT_NE (settings, nullptr);
            EXPECT_FALSE (settings->loadedOk());
            EXPECT_FALSE (settings->containsKey ("generator/steps"));
            EXPECT_EQ (settings->get (ostrel::settings::generatorSteps), 16);
        }

        EXPECT_EQ (readBytes (userFile()), c.bytes) << "nothing is written without a change";
        EXPECT_FALSE (aside.exists());

        {
            ostrel::GlobalSettings global (userFile(), systemFile());
            global.getUserSettings()->setValue ("generator/steps", 24);
            EXPECT_TRUE (global.saveIfNeeded());
        }

        EXPECT_EQ (readBytes (aside), c.bytes) << "the unreadable file is kept";
        ostrel::SettingsFile reread (userFile(), -1, false);
        EXPECT_TRUE (reread.loadedOk());
        EXPECT_EQ (reread.getIntValue ("generator/steps"), 24);
    }

    // Nothing refused the valid form of the same content.
    writeBytes (userFile(), valid);
    ostrel::SettingsFile accepted (userFile(), -1, false);
    EXPECT_TRUE (accepted.loadedOk());
    EXPECT_EQ (accepted.getIntValue ("generator/steps"), 32);

    Utility::setLogSink (quiet);
}

TEST_F (SettingsTest, ACommentOrCDataDoesNotCountAsNesting)
{
    writeBytes (userFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- " + repeated ("<a>", 100)
                                + " -->\n<PROPERTIES>\n  <VALUE name=\"a\" val=\"x &gt; y\"/>\n  <VALUE name=\"b\"><![CDATA["
                                + repeated ("<b>", 100) + "]]></VALUE>\n</PROPERTIES>\n");

    ostrel::SettingsFile settings (userFile(), -1, false);
    EXPECT_TRUE (settings.loadedOk());
    EXPECT_EQ (settings.getValue ("a"), "x > y");
}

//==============================================================================
TEST_F (SettingsTest, AChangeIsSavedAfterADelayOnTheMessageThread)
{
    ostrel::GlobalSettings global;
    auto* settings = global.getUserSettings();
    ASSERT_EQ (settings->getFile(), userFile());

    settings->setValue ("generator/steps", 24);
    EXPECT_TRUE (settings->needsToBeSaved());
    EXPECT_FALSE (userFile().exists()) << "the write waits for the timer";

    ASSERT_TRUE (pumpUntil ([&] { return userFile().existsAsFile(); }));
    EXPECT_FALSE (settings->needsToBeSaved());
    EXPECT_EQ (ostrel::SettingsFile (userFile(), -1, false).getIntValue ("generator/steps"), 24);

    // A value that does not change is no change.
    const auto written = userFile().getLastModificationTime();
    settings->setValue ("generator/steps", 24);
    EXPECT_FALSE (settings->needsToBeSaved());
    EXPECT_EQ (userFile().getLastModificationTime(), written);
}

namespace
{
/** Stands in for the disk: records every write and the thread that made it, and holds the first
    write until the test lets it go, as a slow disk holds a flush. */
struct HeldDisk
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<juce::String> texts;
    int writesOnTheMessageThread = 0;
    bool released = false;

    static inline HeldDisk* current = nullptr;

    static bool write (const juce::File&, const juce::String& text)
    {
        auto& disk = *current;
        std::unique_lock<std::mutex> held (disk.lock);
        disk.texts.push_back (text);
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++disk.writesOnTheMessageThread;
        disk.changed.notify_all();
        // Held until the test lets go; a write on the message thread is never held, or the test
        // that asks it to let go could never run.
        if (disk.writesOnTheMessageThread == 0)
            disk.changed.wait (held, [&] { return disk.released; });
        return true;
    }

    size_t count()
    {
        const std::lock_guard<std::mutex> held (lock);
        return texts.size();
    }

    void release()
    {
        const std::lock_guard<std::mutex> held (lock);
        released = true;
        changed.notify_all();
    }
};
} // namespace

TEST_F (SettingsTest, ADelayedSaveWritesOffTheMessageThreadAndTheLatestContentWins)
{
    // The disk may take tens of milliseconds to flush a file, and the message thread is the
    // host's: the delayed save hands the text to a writer of its own. Changes made while a
    // write is under way are written once it ends, the latest content in one write.
    HeldDisk disk;
    HeldDisk::current = &disk;
    ostrel::SettingsFile::useFileWriter (&HeldDisk::write);

    {
        ostrel::GlobalSettings global;
        auto* settings = global.getUserSettings();

        settings->setValue ("generator/steps", 17);
        ASSERT_TRUE (pumpUntil ([&] { return disk.count() == 1; })) << "the delayed save began";
        // The first write is held on the disk, and the message thread runs on.
        settings->setValue ("generator/steps", 18);
        ASSERT_TRUE (pumpUntil ([&] { return ! settings->needsToBeSaved(); })) << "the second save was handed over";
        settings->setValue ("generator/steps", 19);
        ASSERT_TRUE (pumpUntil ([&] { return ! settings->needsToBeSaved(); })) << "the third save was handed over";
        EXPECT_EQ (disk.count(), 1u) << "nothing else is written while the first write is held";

        disk.release();
        settings->waitForBackgroundWrites();
        ASSERT_EQ (disk.count(), 2u) << "the two waiting contents went to the disk as one write";
        EXPECT_TRUE (disk.texts[0].contains ("val=\"17\""));
        EXPECT_TRUE (disk.texts[1].contains ("val=\"19\""));
    }

    EXPECT_EQ (disk.count(), 2u) << "nothing was left unsaved for the destructor";
    EXPECT_EQ (disk.writesOnTheMessageThread, 0);
    ostrel::SettingsFile::useFileWriter (nullptr);
    HeldDisk::current = nullptr;
}

TEST_F (SettingsTest, ADelayedSaveStillWaitingIsWrittenWhenTheSettingsAreDestroyed)
{
    // The settings go (the host unloads the plug-in) while the writer still holds a write and
    // another content waits behind it: both reach the disk before the object is gone.
    HeldDisk disk;
    HeldDisk::current = &disk;
    ostrel::SettingsFile::useFileWriter (&HeldDisk::write);

    std::thread letGo;
    {
        ostrel::GlobalSettings global;
        auto* settings = global.getUserSettings();
        settings->setValue ("pattern/target", 1);
        ASSERT_TRUE (pumpUntil ([&] { return disk.count() == 1; }));
        settings->setValue ("pattern/target", 2);
        ASSERT_TRUE (pumpUntil ([&] { return ! settings->needsToBeSaved(); }));
        // Let go of the disk only once the destructor waits for it.
        letGo = std::thread ([&] { disk.release(); });
    }
    letGo.join();

    ASSERT_EQ (disk.count(), 2u);
    EXPECT_TRUE (disk.texts[1].contains ("val=\"2\""));
    ostrel::SettingsFile::useFileWriter (nullptr);
    HeldDisk::current = nullptr;
}

TEST_F (SettingsTest, UnsavedChangesAreWrittenWhenTheSettingsAreDestroyed)
{
    {
        ostrel::GlobalSettings global;
        global.getUserSettings()->setValue ("pattern/target", 1);
    }

    ASSERT_TRUE (userFile().existsAsFile());
    EXPECT_EQ (ostrel::SettingsFile (userFile(), -1, false).getIntValue ("pattern/target"), 1);
}

TEST_F (SettingsTest, AFailedWriteIsReportedAndTheChangesStayUnsaved)
{
    // A plain file where the settings folder should be: the folder cannot be created.
    writeBytes (configFolder().getChildFile ("Lumtak"), "in the way");
    const auto quiet = Utility::setLogSink (nullptr);

    ostrel::GlobalSettings global;
    auto* settings = global.getUserSettings();
    settings->setValue ("a", 1);
    EXPECT_FALSE (settings->save());
    EXPECT_FALSE (global.saveIfNeeded());
    EXPECT_TRUE (settings->needsToBeSaved());
    EXPECT_EQ (settings->getIntValue ("a"), 1);

    Utility::setLogSink (quiet);
}

TEST_F (SettingsTest, TheFileLiesUnderTheConfigHomeOrDotConfig)
{
    {
        ostrel::GlobalSettings global;
        global.getUserSettings()->setValue ("a", 1);
    }
    EXPECT_TRUE (configFolder().getChildFile ("Lumtak/Ostrel/Ostrel.settings.xml").existsAsFile());

    configHome.reset();
    settingstest::ScopedEnvironment noConfigHome ("XDG_CONFIG_HOME", std::nullopt);
    {
        ostrel::GlobalSettings global;
        global.getUserSettings()->setValue ("a", 1);
    }
    EXPECT_TRUE (homeFolder.getFile().getChildFile (".config/Lumtak/Ostrel/Ostrel.settings.xml").existsAsFile());
}

//==============================================================================
TEST_F (SettingsTest, TheSystemFileIsAReadOnlyFallback)
{
    writeProperties (systemFile(), {
        { "rig/active", "Studio" },
        { "generator/steps", "64" },
        { "generator/chordCouple", "9" },
        { "sound/demo", "0" },
    });
    writeProperties (userFile(), { { "generator/steps", "32" } });
    const auto systemBytes = readBytes (systemFile());
    const auto systemTime = systemFile().getLastModificationTime();

    {
        ostrel::GlobalSettings global (userFile(), systemFile());
        auto* settings = global.getUserSettings();

        EXPECT_EQ (settings->getValue ("rig/active"), "Studio");
        EXPECT_EQ (settings->get (ostrel::settings::generatorSteps), 32) << "the user file wins";
        EXPECT_EQ (settings->get (ostrel::settings::generatorChordCouple), 6) << "fallback values are clamped too";
        EXPECT_TRUE (settings->containsKey ("sound/demo"));
        EXPECT_FALSE (settings->getBoolValue ("sound/demo", true));

        settings->setValue ("rig/active", "Home");
        settings->setValue ("generator/chordCouple", 3);
        EXPECT_TRUE (global.saveIfNeeded());
        EXPECT_EQ (settings->getValue ("rig/active"), "Home");
    }

    EXPECT_EQ (readBytes (systemFile()), systemBytes);
    EXPECT_EQ (systemFile().getLastModificationTime(), systemTime);
    EXPECT_EQ (systemFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    ostrel::SettingsFile user (userFile(), -1, false);
    EXPECT_EQ (user.getValue ("rig/active"), "Home");
    EXPECT_EQ (user.getIntValue ("generator/chordCouple"), 3);
    EXPECT_EQ (user.getIntValue ("generator/steps"), 32);
    EXPECT_FALSE (user.containsKey ("sound/demo")) << "fallback values are not copied into the user file";
}

TEST_F (SettingsTest, AnUnreadableSystemFileIsLeftAlone)
{
    const std::string garbage = "<PROPERTIES>" + repeated ("<a>", 1000);
    writeBytes (systemFile(), garbage);
    const auto quiet = Utility::setLogSink (nullptr);

    {
        ostrel::GlobalSettings global (userFile(), systemFile());
        auto* settings = global.getUserSettings();
        EXPECT_EQ (settings->get (ostrel::settings::generatorSteps), 16);
        settings->setValue ("a", 1);
    }

    Utility::setLogSink (quiet);
    EXPECT_EQ (readBytes (systemFile()), garbage);
    EXPECT_FALSE (systemFile().getSiblingFile ("Ostrel.settings.xml.unreadable").exists());
    EXPECT_TRUE (userFile().existsAsFile());
}

//==============================================================================
// The app and the instances in every host share the one file, each process with its own copy in
// memory. A save lays only what this process changed over the file as it is now.
TEST_F (SettingsTest, SavesOfTwoProcessesKeepEachOthersKeysAndTheLaterSaveWinsAKeyBothChanged)
{
    writeProperties (userFile(), { { "window/width", "1140" }, { "shared", "start" }, { "dropped", "1" } });

    // Two settings objects on one file stand for two processes: each reads it once.
    ostrel::SettingsFile first (userFile(), -1, false), second (userFile(), -1, false);
    first.setValue ("first/only", "one");
    first.setValue ("shared", "from first");
    first.removeValue ("dropped");
    second.setValue ("second/only", "two");
    second.setValue ("shared", "from second");

    ASSERT_TRUE (first.save());
    ASSERT_TRUE (second.save());

    struct Expected
    {
        const char* key;
        const char* value; // nullptr: absent
    };
    const auto expectFile = [this] (std::initializer_list<Expected> expected, const char* when)
    {
        SCOPED_TRACE (when);
        const ostrel::SettingsFile reread (userFile(), -1, true);
        ASSERT_TRUE (reread.loadedOk());
        for (const auto& e : expected)
        {
            if (e.value == nullptr)
                EXPECT_FALSE (reread.containsKey (e.key)) << e.key;
            else
                EXPECT_EQ (reread.getValue (e.key), juce::String (e.value)) << e.key;
        }
    };
    expectFile ({ { "window/width", "1140" },
                  { "first/only", "one" },
                  { "second/only", "two" },
                  { "shared", "from second" },
                  // The second process still holds the key it read, but never changed it.
                  { "dropped", nullptr } },
                "both saved");

    // The first process saves again, having changed another key only: its own older value of
    // the shared key is no change of its since its last save.
    first.setValue ("window/width", 1300);
    ASSERT_TRUE (first.save());
    expectFile ({ { "window/width", "1300" }, { "shared", "from second" }, { "second/only", "two" } }, "the first again");

    // A key set and put back before the save is no change either.
    second.setValue ("window/width", 900);
    second.setValue ("window/width", 1140);
    second.setValue ("second/only", "three");
    ASSERT_TRUE (second.save());
    expectFile ({ { "window/width", "1300" }, { "second/only", "three" } }, "the second again");
}

TEST_F (SettingsTest, ADelayedSaveKeepsAKeyWrittenFromOutsideWhileTheProcessRuns)
{
    writeProperties (userFile(), { { "show/keyboard", "1" } });
    ostrel::GlobalSettings global (userFile(), systemFile());
    auto* settings = global.getUserSettings();
    ASSERT_EQ (settings->getIntValue ("show/keyboard"), 1);

    // Another instance (or the user) writes while this process runs.
    writeProperties (userFile(), { { "show/keyboard", "1" }, { "layout/sidePanelsHeights", "120,340" }, { "other", "kept" } });

    settings->setValue ("show/tutorial", true);
    ASSERT_TRUE (pumpUntil ([&] { return ! settings->needsToBeSaved(); }));
    settings->waitForBackgroundWrites();

    const ostrel::SettingsFile reread (userFile(), -1, true);
    EXPECT_TRUE (reread.getBoolValue ("show/tutorial"));
    EXPECT_EQ (reread.getValue ("layout/sidePanelsHeights"), juce::String ("120,340"));
    EXPECT_EQ (reread.getValue ("other"), juce::String ("kept"));
    EXPECT_EQ (reread.getIntValue ("show/keyboard"), 1);
}

TEST_F (SettingsTest, ProcessesSavingAtOnceLoseNoneOfTheirKeys)
{
    // Two objects whose delayed saves run on their own writer threads at the same moments: each
    // read, merge and write waits for the other's to end.
    constexpr int rounds = 40;
    {
        ostrel::SettingsFile first (userFile(), 1, false), second (userFile(), 1, false);
        for (int i = 0; i < rounds; ++i)
        {
            first.setValue ("first/" + juce::String (i), i);
            second.setValue ("second/" + juce::String (i), i);
            pumpUntil ([&] { return ! first.needsToBeSaved() && ! second.needsToBeSaved(); });
        }
        first.waitForBackgroundWrites();
        second.waitForBackgroundWrites();
    }

    const ostrel::SettingsFile reread (userFile(), -1, true);
    for (int i = 0; i < rounds; ++i)
    {
        EXPECT_EQ (reread.getIntValue ("first/" + juce::String (i), -1), i);
        EXPECT_EQ (reread.getIntValue ("second/" + juce::String (i), -1), i);
    }
}
