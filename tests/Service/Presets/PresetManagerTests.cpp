// Presets and phrases on disk: where they are written, what a preset file holds, which files the
// lists show, how a name finds its file, and loading, stepping and deleting through a real engine.

#include "UniqueTempFolder.h"
#include "OstrelProcessor.h"
#include "Platform/Paths.h"
#include "Service/Presets/PresetManager.h"
#include "Service/State/VariantManager.h"
#include "Utility/TreeXmlReader.h"
#include "DenseState.h"
#include "Utility/Log.h"
#include "Utility/SettingsKeys.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <limits>
#include <cstdlib>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace
{
//==============================================================================
// Every engine of this binary keeps its settings and presets in a temporary home of its own,
// set before the first engine exists.
class TemporaryHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        root = testfolders::uniqueTempFolder ("ostrel-presets-");
        ASSERT_TRUE (root.createDirectory().wasOk());
        ::setenv ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", root.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { root.deleteRecursively(); }

private:
    juce::File root;
};

[[maybe_unused]] auto* const temporaryHome = ::testing::AddGlobalTestEnvironment (new TemporaryHome);

std::mutex logLock;
std::vector<std::string> logLines;

void captureLog (const char* line, std::size_t length) noexcept
{
    const std::lock_guard<std::mutex> lock (logLock);
    logLines.emplace_back (line, length);
}

bool logged (const std::string& text)
{
    const std::lock_guard<std::mutex> lock (logLock);
    for (const auto& line : logLines)
        if (line.find (text) != std::string::npos)
            return true;
    return false;
}

juce::File base() { return ostrel::platform::presetBaseFolder(); }

/** Writes a small file, creating its folders. */
void writeFile (const juce::String& relativePath, const juce::String& text = "<?xml version=\"1.0\"?>\r\n<Ostrel/>")
{
    const auto file = base().getChildFile (relativePath);
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText (text));
}

juce::ValueTree storeWith (const juce::Identifier& type, const juce::ValueTree& child)
{
    juce::ValueTree store (type);
    store.appendChild (child, nullptr);
    return store;
}

int filesBelow (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, true, "*").size();
}

/** The state as its XML text, to compare two states property by property and child by child. */
juce::String stateText (OstrelEngine& engine) { return engine.apvts.copyState().toXmlString(); }

/** A preset file as the state it holds: without its time stamp, which is all that two saves of
    one state may differ in, and without the stored copy of the playing variant, which the engine
    refreshes from the live state whenever a whole state is applied. */
juce::String savedState (const juce::String& path)
{
    auto xml = juce::parseXML (juce::File (path));
    if (xml == nullptr)
        return {};

    xml->removeAttribute ("date");
    if (auto* variants = xml->getChildByName ("variants"))
        variants->removeChildElement (variants->getChildByName ("variant:" + variants->getStringAttribute ("current", "A01")), true);

    return xml->toString();
}

/** Files of a folder whose names begin with "." (temporary files a failed write might leave). */
int hiddenFilesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, ".*").size();
}

/** Limits the size of any file this process writes, as a full disk would; writes past it fail
    instead of raising a signal. */
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

//==============================================================================
struct PresetTest : ::testing::Test
{
    // Runs before the processor exists: every test starts without presets and settings.
    struct CleanFolders
    {
        CleanFolders()
        {
            base().deleteRecursively();
            ostrel::platform::settingsFolder().deleteRecursively();
        }
    } cleanFolders;

    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;
    Utility::LogSink previousSink = nullptr;

    void SetUp() override
    {
        {
            const std::lock_guard<std::mutex> lock (logLock);
            logLines.clear();
        }
        previousSink = Utility::setLogSink (&captureLog);
        engine.takeToasts();
    }

    void TearDown() override { Utility::setLogSink (previousSink); }

    void clearLog()
    {
        const std::lock_guard<std::mutex> lock (logLock);
        logLines.clear();
    }

    /** A few edits in different parts of the state, so that a round trip has something to lose. */
    void editState (int velocity)
    {
        setVelocity (velocity);
        auto melodic = engine.state.getOrCreateChildWithName ("melodic", nullptr);
        auto side = melodic.getOrCreateChildWithName ("pattern", nullptr);
        side.removeAllChildren (nullptr);
        for (int key : { 3, 5, velocity % 12 })
            side.appendChild (juce::ValueTree ("step").setProperty ("key", key, nullptr), nullptr);
    }

    Service::PresetManager presetsManager() { return { engine, Service::PresetManager::presets }; }

    /** The author stamps a save takes from the user's settings. */
    void setAuthor (const char* name, const char* email)
    {
        auto* settings = engine.globalSettings.getUserSettings();
        ASSERT_NE (settings, nullptr);
        settings->setValue (ostrel::settings::authorName.name, name);
        settings->setValue (ostrel::settings::authorEmail.name, email);
    }

    juce::ValueTree paramNode (const juce::String& id)
    {
        for (const auto& child : engine.state)
            if (child.hasType (ostrel::ids::param) && child[ostrel::ids::id].toString() == id)
                return child;
        return {};
    }

    void setVelocity (int velocity)
    {
        auto* parameter = engine.apvts.getParameter ("NOTE:VELOCITY");
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) velocity));
    }

    float velocity() { return engine.apvts.getRawParameterValue ("NOTE:VELOCITY")->load(); }
};
} // namespace

//==============================================================================
TEST_F (PresetTest, BothKindsFindTheirFoldersAndCreateTheUserFolder)
{
    Service::PresetManager presets (engine, Service::PresetManager::presets);
    Service::PresetManager patterns (engine, Service::PresetManager::patterns);

    EXPECT_EQ (presets.userFolder, base().getChildFile ("User"));
    EXPECT_TRUE (presets.userFolder.isDirectory());
    EXPECT_EQ (presets.factoryFolder, base()) << "no Factory folder: the base folder stands in";
    EXPECT_EQ (presets.pellionFolder, base().getChildFile ("Pellion"));
    EXPECT_EQ (presets.cloudSync, nullptr);

    EXPECT_EQ (patterns.userFolder, base().getChildFile ("Patterns"));
    EXPECT_TRUE (patterns.userFolder.isDirectory());
    EXPECT_EQ (patterns.factoryFolder, juce::File());
    EXPECT_EQ (patterns.pellionFolder, juce::File());

    ASSERT_TRUE (base().getChildFile ("Factory").createDirectory().wasOk());
    Service::PresetManager withFactory (engine, Service::PresetManager::presets);
    EXPECT_EQ (withFactory.factoryFolder, base().getChildFile ("Factory"));
}

TEST_F (PresetTest, SavingWritesIntoTheUserFolderAndListsUnderTheSameName)
{
    auto manager = presetsManager();

    const auto dub = manager.savePreset ("User/Live/Dub set");
    EXPECT_EQ (dub, base().getFullPathName() + "/User/Live/Dub set.ost");
    EXPECT_TRUE (juce::File (dub).existsAsFile());
    EXPECT_EQ (manager.currentName(), "User/Live/Dub set");

    // A factory name is saved as the user's own.
    const auto acid = manager.savePreset ("Factory/Acid");
    EXPECT_EQ (acid, base().getFullPathName() + "/User/Acid.ost");
    EXPECT_EQ (manager.currentName(), "User/Acid");

    const auto plain = manager.savePreset ("Plain");
    EXPECT_EQ (plain, base().getFullPathName() + "/User/Plain.ost");

    EXPECT_EQ (manager.names(), juce::StringArray ({ "User/Acid", "User/Live/Dub set", "User/Plain" }));
}

TEST_F (PresetTest, NamesThatArePathsAreRefusedAndNothingIsWritten)
{
    auto manager = presetsManager();
    manager.setCurrentName ("User/Before", nullptr);

    // A name holding a tab, a line break or another control character is refused the same way:
    // it would become a file name that no list shows as it was typed.
    for (const char* name : { "/tmp/escape", "~/escape", "../escape", "Live/../../escape", "User/../escape",
                              "Factory//etc/escape", "a..b", "Live/", "User/", "Tab\tname", "Line\nbreak",
                              "Carriage\rreturn", "Live/Sub\tfolder/x", "Bell\x07", "Escape\x1b[0m", "Delete\x7f",
                              "\x01" })
    {
        SCOPED_TRACE (::testing::PrintToString (std::string (name)));
        {
            const std::lock_guard<std::mutex> lock (logLock);
            logLines.clear();
        }

        EXPECT_EQ (manager.savePreset (name), juce::String());
        EXPECT_TRUE (logged ("savePreset: refused the name '")) << "the refusal is logged";

        const auto toasts = engine.takeToasts();
        ASSERT_EQ (toasts.size(), 1u);
        EXPECT_EQ (toasts.front().kind, 2);
        EXPECT_EQ (toasts.front().title, "Preset not saved");
        EXPECT_EQ (toasts.front().text, "A preset name cannot be a path.");
    }

    EXPECT_EQ (filesBelow (base().getParentDirectory()), 0) << "nothing was written anywhere near the presets";
    EXPECT_FALSE (base().getSiblingFile ("escape.ost").exists());
    EXPECT_EQ (manager.currentName(), "User/Before");

    // An empty name does nothing at all.
    {
        const std::lock_guard<std::mutex> lock (logLock);
        logLines.clear();
    }
    EXPECT_EQ (manager.savePreset ({}), juce::String());
    EXPECT_TRUE (engine.takeToasts().empty());
    EXPECT_TRUE (logLines.empty());
    EXPECT_EQ (manager.currentName(), "User/Before");
}

TEST_F (PresetTest, ASavedPresetHoldsTheStateTheStoresAndTheAuthor)
{
    struct Case
    {
        const char* userName;
        const char* email;
        const char* expectedUser;
    };

    for (const auto& c : { Case { "", "", "Anonymous" }, Case { "Ada", "ada@example.org", "Ada" } })
    {
        SCOPED_TRACE (c.expectedUser);
        setAuthor (c.userName, c.email);

        engine.state.setProperty (ostrel::ids::virgin, 1, nullptr);
        engine.unifiedLocalTree().setProperty ("bondSetting", 7, nullptr);
        engine.rigStore = storeWith (ostrel::ids::rigs, juce::ValueTree ("rig"));
        engine.pluginStates = juce::ValueTree (ostrel::ids::pluginStates);
        engine.presetModified = true;

        auto manager = presetsManager();
        const auto before = juce::Time::currentTimeMillis();
        const auto path = manager.savePreset ("Song");
        const auto after = juce::Time::currentTimeMillis();
        ASSERT_TRUE (path.isNotEmpty());

        const auto text = juce::File (path).loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "Ostrel");
        EXPECT_EQ (xml->getStringAttribute ("presetName"), "User/Song");
        EXPECT_EQ (xml->getStringAttribute ("version"), "2.0.0");
        EXPECT_EQ (xml->getIntAttribute ("schemaVersion"), ostrel::schemaVersion);
        EXPECT_FALSE (xml->hasAttribute ("virgin"));
        EXPECT_EQ (xml->getChildByName ("unifiedLocal"), nullptr);
        EXPECT_EQ (xml->getStringAttribute ("user"), c.expectedUser);
        EXPECT_EQ (xml->hasAttribute ("email"), juce::String (c.email).isNotEmpty());
        EXPECT_EQ (xml->getStringAttribute ("email"), c.email);

        const auto date = xml->getStringAttribute ("date").getLargeIntValue();
        EXPECT_GE (date, before);
        EXPECT_LE (date, after);

        // The stores come last, rigs before plug-in states.
        const int count = xml->getNumChildElements();
        ASSERT_GE (count, 2);
        EXPECT_EQ (xml->getChildElement (count - 2)->getTagName(), "rigs");
        EXPECT_NE (xml->getChildElement (count - 2)->getChildByName ("rig"), nullptr);
        EXPECT_EQ (xml->getChildElement (count - 1)->getTagName(), "pluginStates");

        EXPECT_FALSE (engine.presetModified) << "the next edit marks the saved preset as modified again";
        EXPECT_TRUE (engine.state.getChildWithName (ostrel::ids::unifiedLocal).isValid())
            << "the live state keeps its bond settings";
    }
}

TEST_F (PresetTest, AFailedWriteIsReportedAndLeavesTheCurrentName)
{
    auto manager = presetsManager();
    manager.setCurrentName ("User/Before", nullptr);

    // A folder that holds a file stands where the preset file would go; a file stands where a
    // sub-folder would be created.
    writeFile ("User/Blocked.ost/inside.txt", "x");
    writeFile ("User/Live", "x");

    for (const char* name : { "Blocked", "Live/Dub" })
    {
        SCOPED_TRACE (name);
        const auto path = base().getChildFile ("User").getChildFile (juce::String (name) + ".ost").getFullPathName();

        EXPECT_EQ (manager.savePreset (name), juce::String());
        EXPECT_TRUE (logged ("Could not create preset file: " + path.toStdString()));

        const auto toasts = engine.takeToasts();
        ASSERT_EQ (toasts.size(), 1u);
        EXPECT_EQ (toasts.front().kind, 3);
        EXPECT_EQ (toasts.front().title, "Preset not saved");
        EXPECT_EQ (toasts.front().text, "Could not write " + path);
        EXPECT_EQ (manager.currentName(), "User/Before");
    }
}

//==============================================================================
TEST_F (PresetTest, PresetListsShowFactoryAndUserFilesOnly)
{
    writeFile ("Factory/Acid.ost");
    writeFile ("Factory/.hidden.ost");
    writeFile ("Factory/Readme.txt");
    writeFile ("Factory/Bass/Deep.xml");
    writeFile ("Factory/.secret/Inside.ost");
    writeFile ("Factory/Pellion/Skipped.ost");
    writeFile ("User/b.ost");
    writeFile ("User/A.ost");
    writeFile ("User/User/Skipped.ost");
    writeFile ("Pellion/Companion.ost");

    EXPECT_EQ (presetsManager().names(), juce::StringArray ({ "Factory/Acid", "Factory/Bass/Deep", "User/A", "User/b" }));
}

TEST_F (PresetTest, WithoutAFactoryFolderTheBaseFolderIsListedWithoutTheOtherKindsFolders)
{
    writeFile ("Top.ost");
    writeFile ("Group/In.ost");
    writeFile ("User/Mine.ost");
    writeFile ("Patterns/Phrase.ost");
    writeFile ("Pellion/Companion.ost");
    writeFile (".Purged Ostrel Melodic Patterns/Old.ost");

    EXPECT_EQ (presetsManager().names(), juce::StringArray ({ "Factory/Group/In", "Factory/Top", "User/Mine" }));
}

TEST_F (PresetTest, PatternListsSkipTheFavouritesHiddenFilesAndSubFolders)
{
    writeFile ("Patterns/one.ost");
    writeFile ("Patterns/Two.xml");
    writeFile ("Patterns/favorites.ost");
    writeFile ("Patterns/favorites.xml");
    writeFile ("Patterns/.hidden.ost");
    writeFile ("Patterns/sub/three.ost");

    Service::PresetManager patterns (engine, Service::PresetManager::patterns);
    EXPECT_EQ (patterns.names(), juce::StringArray ({ "one", "Two" }));
}

TEST_F (PresetTest, AFolderLinkedBackIntoTheTreeIsListedOnce)
{
    writeFile ("User/a.ost");
    const auto user = base().getChildFile ("User");
    ASSERT_TRUE (user.createSymbolicLink (user.getChildFile ("loop"), true));

    EXPECT_EQ (presetsManager().names(), juce::StringArray ({ "User/a" }));
}

//==============================================================================
TEST_F (PresetTest, NamesResolveInTheirFolderThenInTheFactoryFolder)
{
    writeFile ("Factory/x.ost");
    writeFile ("Factory/w.ost");
    writeFile ("Factory/User/z.ost");
    writeFile ("Factory/User/z2.ost");
    writeFile ("Factory/z2.ost");
    writeFile ("User/y.ost");
    writeFile ("User/v.xml");
    writeFile ("User/both.ost");
    writeFile ("User/both.xml");
    writeFile ("User/Live/Dub.ost");
    writeFile ("Pellion/p.ost");
    writeFile ("outside.ost");
    writeFile ("User/tab\tname.ost");
    writeFile ("Factory/line\nbreak.ost");

    auto manager = presetsManager();

    struct Case
    {
        const char* name;
        const char* expected; // relative to the base folder; empty: no file
    };

    for (const auto& c : { Case { "Factory/x", "Factory/x.ost" },
                           Case { "User/y", "User/y.ost" },
                           Case { "y", "User/y.ost" },
                           Case { "User/v", "User/v.xml" },
                           Case { "User/both", "User/both.ost" },
                           Case { "User/Live/Dub", "User/Live/Dub.ost" },
                           Case { "User/z", "Factory/User/z.ost" },
                           Case { "User/z2", "Factory/User/z2.ost" },
                           Case { "User/w", "Factory/w.ost" },
                           Case { "Factory/y", "" },
                           Case { "Pellion/p", "Pellion/p.ost" },
                           Case { "User/missing", "" },
                           Case { "User/../outside", "" },
                           Case { "../outside", "" },
                           Case { "Factory/../outside", "" },
                           Case { "/etc/passwd", "" },
                           Case { "~/.profile", "" },
                           Case { "User/tab\tname", "" },
                           Case { "tab\tname", "" },
                           Case { "Factory/line\nbreak", "" },
                           Case { "", "" } })
    {
        SCOPED_TRACE (c.name);
        const auto expected = juce::String (c.expected).isEmpty() ? juce::File() : base().getChildFile (c.expected);
        EXPECT_EQ (manager.findFile (c.name), expected);
    }

    writeFile ("Patterns/one.ost");
    writeFile ("Patterns/two.xml");
    writeFile ("Patterns/sub/three.ost");
    writeFile ("Patterns/tab\tfour.ost");
    Service::PresetManager patterns (engine, Service::PresetManager::patterns);

    for (const auto& c : { Case { "one", "Patterns/one.ost" },
                           Case { "two", "Patterns/two.xml" },
                           Case { "sub/three", "" },
                           Case { "tab\tfour", "" },
                           Case { "../User/y", "" },
                           Case { "missing", "" } })
    {
        SCOPED_TRACE (c.name);
        const auto expected = juce::String (c.expected).isEmpty() ? juce::File() : base().getChildFile (c.expected);
        EXPECT_EQ (patterns.findFile (c.name), expected);
    }
}

TEST_F (PresetTest, TheCurrentFileFallsBackToTheUserFolder)
{
    writeFile ("User/y.ost");
    auto manager = presetsManager();

    manager.setCurrentName ("User/y", nullptr);
    EXPECT_EQ (manager.currentFile(), base().getChildFile ("User/y.ost"));

    manager.setCurrentName ("Fresh", nullptr);
    EXPECT_EQ (manager.currentFile(), base().getChildFile ("User/Fresh.ost"));

    // A name from a foreign state never points outside the folder.
    manager.setCurrentName ("../../escape", nullptr);
    EXPECT_EQ (manager.currentFile(), juce::File());
    manager.setCurrentName ("Line\nbreak", nullptr);
    EXPECT_EQ (manager.currentFile(), juce::File());
}

//==============================================================================
TEST_F (PresetTest, ASavedPresetLoadsBackWithItsStores)
{
    auto manager = presetsManager();
    setVelocity (42);
    engine.rigStore = storeWith (ostrel::ids::rigs, juce::ValueTree ("rig").setProperty ("name", "Desk", nullptr));
    ASSERT_TRUE (manager.savePreset ("Round").isNotEmpty());

    setVelocity (90);
    engine.rigStore = juce::ValueTree();
    manager.setCurrentName ("Other", nullptr);
    ASSERT_FLOAT_EQ (velocity(), 90.0f);

    manager.load ("User/Round");

    EXPECT_FLOAT_EQ (velocity(), 42.0f);
    EXPECT_EQ ((int) paramNode ("NOTE:VELOCITY")[ostrel::ids::value], 42);
    EXPECT_EQ (manager.currentName(), "User/Round");
    EXPECT_EQ (engine.rigStore.getChildWithName ("rig")["name"].toString(), "Desk") << "the stores come out of the file";
    EXPECT_FALSE (engine.state.getChildWithName (ostrel::ids::rigs).isValid()) << "and not into the state";
}

TEST_F (PresetTest, APresetsBytesAreReadAsAFilesTextInEveryEncoding)
{
    // A preset of plain ASCII is read where it lies; any other file keeps JUCE's reading of a
    // file's text: UTF-8 with or without its byte order mark, UTF-16 after its mark, bytes that
    // are not UTF-8 as Windows-1252, and the text ending at a zero byte.
    auto manager = presetsManager();
    engine.rigStore = storeWith (ostrel::ids::rigs, juce::ValueTree ("rig").setProperty ("name", "Desk", nullptr));
    const auto saved = juce::File (manager.savePreset ("Source")).loadFileAsString();
    ASSERT_TRUE (saved.contains ("name=\"Desk\""));

    const auto bytesOf = [] (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); };
    const auto withName = [&] (const juce::MemoryBlock& name, const juce::MemoryBlock& prefix = {})
    {
        const auto at = saved.indexOf ("name=\"Desk\"") + 6;
        juce::MemoryBlock file (prefix);
        file.append (saved.toRawUTF8(), (size_t) at);
        file.append (name.getData(), name.getSize());
        file.append (saved.toRawUTF8() + at + 4, saved.getNumBytesAsUTF8() - (size_t) at - 4);
        return file;
    };
    const auto utf16 = [&]
    {
        const auto text = saved.replace ("name=\"Desk\"", juce::CharPointer_UTF8 ("name=\"Caf\xc3\xa9\""));
        juce::MemoryOutputStream file;
        file.write ("\xff\xfe", 2);
        for (auto c = text.getCharPointer(); ! c.isEmpty(); ++c)
            file.writeShort ((short) *c); // little-endian
        return file.getMemoryBlock();
    };
    juce::MemoryBlock endingAtZero (saved.toRawUTF8(), saved.getNumBytesAsUTF8());
    endingAtZero.append ("\0<rig name=\"After\"/>\xe9", 21);

    const struct
    {
        const char* label;
        juce::MemoryBlock bytes;
        juce::String rigName;
    } cases[] = {
        { "plain ASCII", withName (bytesOf ("Desk")), "Desk" },
        { "UTF-8", withName (bytesOf ("Caf\xc3\xa9")), juce::CharPointer_UTF8 ("Caf\xc3\xa9") },
        { "UTF-8 after its mark", withName (bytesOf ("Caf\xc3\xa9"), bytesOf ("\xef\xbb\xbf")), juce::CharPointer_UTF8 ("Caf\xc3\xa9") },
        { "ASCII after the UTF-8 mark", withName (bytesOf ("Desk"), bytesOf ("\xef\xbb\xbf")), "Desk" },
        { "Windows-1252", withName (bytesOf ("Caf\xe9 \x80")), juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe2\x82\xac") },
        { "UTF-16 after its mark", utf16(), juce::CharPointer_UTF8 ("Caf\xc3\xa9") },
        { "a zero byte after the document", endingAtZero, "Desk" },
    };

    const auto file = manager.userFolder.getChildFile ("Encoded.ost");
    for (const auto& encoded : cases)
    {
        SCOPED_TRACE (encoded.label);
        engine.rigStore = juce::ValueTree();
        manager.setCurrentName ("User/Before", nullptr);
        ASSERT_TRUE (file.replaceWithData (encoded.bytes.getData(), encoded.bytes.getSize()));

        manager.load ("User/Encoded");

        EXPECT_EQ (manager.currentName(), "User/Encoded");
        EXPECT_EQ (engine.rigStore.getChildWithName ("rig")["name"].toString(), encoded.rigName);
    }
}

TEST_F (PresetTest, FilesThatAreNotPresetsLoadNothing)
{
    writeFile ("User/Text.ost", "plain text, no markup");
    writeFile ("User/Broken.ost", "<?xml version=\"1.0\"?>\r\n<Ostrel presetName=\"x\"");
    writeFile ("User/Deep.ost", "<?xml version=\"1.0\"?>\r\n" + juce::String::repeatedString ("<a>", 100000));
    writeFile ("User/Empty.ost", {});
    writeFile ("User/Short.ost", "<");

    auto manager = presetsManager();
    manager.setCurrentName ("User/Before", nullptr);
    const auto before = engine.state.toXmlString();

    for (const char* name : { "User/Text", "User/Broken", "User/Deep", "User/Empty", "User/Short" })
    {
        SCOPED_TRACE (name);
        manager.load (name);
        EXPECT_EQ (engine.state.toXmlString(), before);
        EXPECT_TRUE (engine.takeToasts().empty());
    }
    EXPECT_TRUE (logLines.empty()) << "nothing is reported";

    manager.load ("User/Missing");
    EXPECT_TRUE (logged ("Preset file for 'User/Missing' does not exist"));

    Service::PresetManager patterns (engine, Service::PresetManager::patterns);
    patterns.load ("Missing");
    EXPECT_TRUE (logged ("Pattern file for 'Missing' does not exist"));

    EXPECT_EQ (engine.state.toXmlString(), before);
}

TEST_F (PresetTest, NextAndPreviousWrapAroundTheList)
{
    auto manager = presetsManager();
    for (const char* name : { "a", "b", "c" })
        ASSERT_TRUE (manager.savePreset (name).isNotEmpty());
    ASSERT_EQ (manager.currentName(), "User/c");

    manager.loadNext();
    EXPECT_EQ (manager.currentName(), "User/a") << "next on the last name loads the first";
    manager.loadNext();
    EXPECT_EQ (manager.currentName(), "User/b");
    manager.loadPrevious();
    EXPECT_EQ (manager.currentName(), "User/a");
    manager.loadPrevious();
    EXPECT_EQ (manager.currentName(), "User/c") << "previous on the first name loads the last";

    manager.setCurrentName ({}, nullptr);
    manager.loadPrevious();
    EXPECT_EQ (manager.currentName(), "User/c") << "previous with no current name loads the last";

    manager.setCurrentName ("User/unlisted", nullptr);
    manager.loadNext();
    EXPECT_EQ (manager.currentName(), "User/a") << "next from an unlisted name loads the first";

    // With nothing listed, nothing happens.
    Service::PresetManager patterns (engine, Service::PresetManager::patterns);
    patterns.setCurrentName ("kept", nullptr);
    patterns.loadNext();
    patterns.loadPrevious();
    EXPECT_EQ (patterns.currentName(), "kept");
}

//==============================================================================
TEST_F (PresetTest, RemovingDeletesUserPresetsAndKeepsFactoryPresets)
{
    writeFile ("Factory/Acid.ost");
    auto manager = presetsManager();

    manager.remove ("Factory/Acid");
    EXPECT_TRUE (base().getChildFile ("Factory/Acid.ost").existsAsFile());
    EXPECT_TRUE (logged ("Cannot delete factory preset: Factory/Acid"));

    // "User/Acid" is missing in the user folder and resolves to the factory file, which stays.
    manager.remove ("User/Acid");
    EXPECT_TRUE (base().getChildFile ("Factory/Acid.ost").existsAsFile());

    const auto path = manager.savePreset ("Gone");
    ASSERT_TRUE (path.isNotEmpty());
    manager.remove ("User/Gone");
    EXPECT_FALSE (juce::File (path).exists());
    EXPECT_EQ (manager.currentName(), juce::String());

    manager.setCurrentName ("User/Kept", nullptr);
    manager.remove ("User/Nothing");
    EXPECT_TRUE (logged ("Preset file for 'User/Nothing' does not exist"));
    EXPECT_EQ (manager.currentName(), "User/Kept");

    manager.remove ({});
    EXPECT_EQ (manager.currentName(), "User/Kept");
    EXPECT_TRUE (engine.takeToasts().empty());
}

TEST_F (PresetTest, WithoutAFactoryFolderUserPresetsStayDeletable)
{
    writeFile ("Top.ost");
    writeFile ("User/Mine.ost");
    auto manager = presetsManager();
    ASSERT_EQ (manager.factoryFolder, base());

    manager.remove ("Factory/Top");
    EXPECT_TRUE (base().getChildFile ("Top.ost").existsAsFile());

    manager.remove ("User/Mine");
    EXPECT_FALSE (base().getChildFile ("User/Mine.ost").exists());
}

//==============================================================================
TEST_F (PresetTest, APatternIsStoredListedAndLoadedBack)
{
    Service::PresetManager patterns (engine, Service::PresetManager::patterns);

    auto melodic = engine.state.getOrCreateChildWithName ("melodic", nullptr);
    auto side = melodic.getOrCreateChildWithName ("pattern", nullptr);
    side.removeAllChildren (nullptr);
    EXPECT_EQ (patterns.savePreset ("ignored"), juce::String()) << "an empty side stores nothing";

    for (int key : { 3, 5, 7, 8 })
        side.appendChild (juce::ValueTree ("step").setProperty ("key", key, nullptr), nullptr);

    const auto name = patterns.savePreset ("ignored");
    ASSERT_TRUE (name.startsWith ("Ostrel - ")) << name;
    EXPECT_EQ (patterns.names(), juce::StringArray (name));
    EXPECT_EQ (patterns.findFile (name), base().getChildFile ("Patterns/" + name + ".ost"));

    side.removeAllChildren (nullptr);
    patterns.load (name);

    side = engine.state.getChildWithName ("melodic").getChildWithName ("pattern");
    ASSERT_GE (side.getNumChildren(), 4);
    EXPECT_EQ ((int) side.getChild (0)["key"], 3);
    EXPECT_EQ ((int) side.getChild (3)["key"], 8);
    EXPECT_EQ (patterns.currentName(), name);
    EXPECT_EQ (engine.state["patternName"].toString(), name);
}

TEST_F (PresetTest, FavouritesCompareNamesExactly)
{
    Service::PresetManager patterns (engine, Service::PresetManager::patterns);
    patterns.favourites.add ("one");
    patterns.setCurrentName ("one", nullptr);

    EXPECT_TRUE (patterns.isFavourite());
    EXPECT_TRUE (patterns.isFavourite ("one"));
    EXPECT_FALSE (patterns.isFavourite ("One"));
    EXPECT_FALSE (patterns.isFavourite ("two"));

    patterns.setCurrentName ("two", nullptr);
    EXPECT_FALSE (patterns.isFavourite());
}

//==============================================================================
// The preset file as text

TEST_F (PresetTest, APresetFileIsInJucesDefaultTextFormatWithTheStampsLast)
{
    setAuthor ("Ada", "ada@example.org");

    const auto path = presetsManager().savePreset ("Format");
    ASSERT_TRUE (path.isNotEmpty());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (juce::File (path).loadFileAsData (bytes));
    const auto text = juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());

    // The declaration, an empty line, the root; every line ends "\r\n", the last one included.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Ostrel "));
    EXPECT_TRUE (text.endsWith ("</Ostrel>\r\n"));
    for (int i = text.indexOfChar ('\n'); i >= 0; i = text.indexOfChar (i + 1, '\n'))
        ASSERT_EQ (text[i - 1], '\r') << "a line at " << i << " ends without \\r";

    // Attributes wrap once a line of them is longer than 60 characters: every line of the root's
    // start tag but the last holds attributes worth more than 60 characters, and without its
    // last attribute at most 60; continuation lines are indented to just past "<Ostrel".
    const auto startTag = text.fromFirstOccurrenceOf ("<Ostrel ", true, false).upToFirstOccurrenceOf (">", false, false);
    auto lines = juce::StringArray::fromTokens (startTag, "\r\n", {});
    lines.removeEmptyStrings();
    ASSERT_GT (lines.size(), 2);

    for (int i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE (lines[i].toStdString());
        const auto attributes = i == 0 ? lines[i].fromFirstOccurrenceOf ("<Ostrel", false, false) : lines[i];
        if (i > 0)
            EXPECT_TRUE (attributes.startsWith ("        ") && attributes[8] != ' ') << "indented by 7 + the blank";
        const auto content = i == 0 ? attributes : attributes.substring (7);
        if (i < lines.size() - 1)
        {
            EXPECT_GT (content.length(), 60);
            EXPECT_LE (content.upToLastOccurrenceOf (" ", false, false).length(), 60);
        }
    }

    // The stamps come after every state property, in this order.
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    const int count = xml->getNumAttributes();
    ASSERT_GE (count, 3);
    EXPECT_EQ (xml->getAttributeName (count - 3), "date");
    EXPECT_EQ (xml->getAttributeName (count - 2), "user");
    EXPECT_EQ (xml->getAttributeName (count - 1), "email");

    // Byte for byte what JUCE's writer gives for the same document.
    EXPECT_EQ (text, xml->toString());
}

//==============================================================================
// Round trips

TEST_F (PresetTest, APresetSavedAndLoadedGivesTheSameState)
{
    auto manager = presetsManager();
    editState (42);
    const auto first = manager.savePreset ("Round trip");
    ASSERT_TRUE (first.isNotEmpty());
    const auto firstText = savedState (first);

    editState (99);
    ASSERT_FLOAT_EQ (velocity(), 99.0f);

    manager.load ("User/Round trip");
    EXPECT_FLOAT_EQ (velocity(), 42.0f);
    EXPECT_EQ ((int) engine.state.getChildWithName ("melodic").getChildWithName ("pattern").getChild (2)["key"], 42 % 12);

    // Saved again, the loaded state writes the same file: nothing was lost or added on the way.
    const auto second = manager.savePreset ("Round trip again");
    ASSERT_TRUE (second.isNotEmpty());
    EXPECT_EQ (savedState (second).replace ("User/Round trip again", "User/Round trip"), firstText);
}

/** The state's children as XML text: the parts, parameters and variants a whole-state apply
    replaces, without the root's own attributes. */
juce::String childrenText (OstrelEngine& engine)
{
    juce::String text;
    for (const auto& child : engine.apvts.copyState())
        text << child.toXmlString();
    return text;
}

TEST_F (PresetTest, LoadingAPresetIsOneUndoStepThatGivesBackEachStateExactly)
{
    auto manager = presetsManager();
    editState (42);
    ASSERT_TRUE (manager.savePreset ("Undo").isNotEmpty());

    editState (99);
    engine.undoManager.beginNewTransaction();
    const auto before = childrenText (engine);

    manager.load ("User/Undo");
    const auto loaded = childrenText (engine);
    ASSERT_NE (loaded, before);
    EXPECT_FLOAT_EQ (velocity(), 42.0f);

    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_EQ (childrenText (engine), before);
    EXPECT_FLOAT_EQ (velocity(), 99.0f);

    ASSERT_TRUE (engine.undoManager.redo());
    EXPECT_EQ (childrenText (engine), loaded);

    // Undone and redone once more, the moved parts are still the same nodes in the same order.
    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_EQ (childrenText (engine), before);
    ASSERT_TRUE (engine.undoManager.redo());
    EXPECT_EQ (childrenText (engine), loaded);
    EXPECT_EQ ((int) engine.state.getChildWithName ("melodic").getChildWithName ("pattern").getChild (2)["key"], 42 % 12);
}

TEST_F (PresetTest, UndoAndRedoOfAPresetLoadGiveBackTheWholeStateByteForByte)
{
    // The file carries stamps ("version", "date", "user", "email") that the loaded state does not
    // keep, and the fresh instance is untouched ("virgin") until the load: undo and redo must give
    // back the root as well as the parts, attributes in their order.
    setAuthor ("Ada", "ada@example.org");

    auto manager = presetsManager();
    editState (42);
    ASSERT_TRUE (manager.savePreset ("Stamped").isNotEmpty());

    editState (99);
    engine.undoManager.beginNewTransaction();
    const auto before = stateText (engine);
    ASSERT_TRUE (engine.state.hasProperty (ostrel::ids::virgin));

    manager.load ("User/Stamped");
    const auto loaded = stateText (engine);
    ASSERT_NE (loaded, before);
    EXPECT_FALSE (engine.state.hasProperty (ostrel::ids::virgin));

    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE (engine.undoManager.undo());
        EXPECT_EQ (stateText (engine), before) << "undo " << round;
        ASSERT_TRUE (engine.undoManager.redo());
        EXPECT_EQ (stateText (engine), loaded) << "redo " << round;
    }
}

TEST_F (PresetTest, APresetWrittenByOneEngineLoadsInAFreshOne)
{
    editState (42);
    const auto first = presetsManager().savePreset ("Shared");
    ASSERT_TRUE (first.isNotEmpty());
    const auto firstText = savedState (first);

    OstrelProcessor freshProcessor;
    auto& fresh = freshProcessor.engine;
    ASSERT_NE (stateText (fresh), stateText (engine));

    Service::PresetManager manager (fresh, Service::PresetManager::presets);
    manager.load ("User/Shared");
    EXPECT_FLOAT_EQ (fresh.apvts.getRawParameterValue ("NOTE:VELOCITY")->load(), 42.0f);
    EXPECT_EQ (manager.currentName(), "User/Shared");

    const auto second = manager.savePreset ("Shared");
    ASSERT_TRUE (second.isNotEmpty());
    EXPECT_EQ (savedState (second), firstText);
}

TEST_F (PresetTest, APresetOfANewerSchemaIsAnnouncedThenLoaded)
{
    auto manager = presetsManager();
    setVelocity (42);
    const auto path = manager.savePreset ("Future");
    ASSERT_TRUE (path.isNotEmpty());

    // The same preset as a later build would stamp it.
    auto xml = juce::parseXML (juce::File (path));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("schemaVersion", ostrel::schemaVersion + 1);
    ASSERT_TRUE (xml->writeTo (juce::File (path)));

    setVelocity (90);
    engine.takeToasts();
    clearLog();
    manager.load ("User/Future");

    const auto toasts = engine.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts.front().kind, 2);
    EXPECT_EQ (toasts.front().title, "Saved by a newer Ostrel");
    EXPECT_EQ (toasts.front().text,
               "Settings this version does not know are dropped, and saving here writes the file without them.");
    EXPECT_TRUE (logged ("load: schema " + std::to_string (ostrel::schemaVersion + 1) + " is newer than this build's "
                         + std::to_string (ostrel::schemaVersion)));
    EXPECT_FLOAT_EQ (velocity(), 42.0f) << "what this build understands is loaded";
    EXPECT_EQ (manager.currentName(), "User/Future");
}

//==============================================================================
// Outside input and failing disks

TEST_F (PresetTest, HostileFilesLoadNothingAndTouchNothing)
{
    auto manager = presetsManager();
    setVelocity (42);
    const auto good = juce::File (manager.savePreset ("Good")).loadFileAsString();
    ASSERT_TRUE (good.isNotEmpty());
    setVelocity (90);

    const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

    struct Case
    {
        const char* name;
        juce::String text;
    };

    const Case cases[] = {
        { "Empty", {} },
        { "Truncated", good.substring (0, good.length() / 2) },
        { "Cut in the declaration", good.substring (0, 10) },
        { "Wrong root", declaration + "<Other presetName=\"x\"><PARAM id=\"NOTE:VELOCITY\" value=\"1\"/></Other>" },
        { "Doctype", declaration + "<!DOCTYPE Ostrel [<!ENTITY a \"aaaaaaaa\">]><Ostrel presetName=\"&a;\"/>" },
        { "Deep", declaration + "<Ostrel>" + juce::String::repeatedString ("<a>", 5000) + juce::String::repeatedString ("</a>", 5000) + "</Ostrel>" },
        { "Binary", juce::String::fromUTF8 ("\x01\x02\xff\xfe<?xml", 9) + juce::String::repeatedString ("\x7f", 100) },
    };

    manager.setCurrentName ("User/Before", nullptr);
    const auto before = stateText (engine);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeFile (juce::String ("User/") + c.name + ".ost", c.text);
        manager.load (juce::String ("User/") + c.name);
        EXPECT_EQ (stateText (engine), before) << "the state and the current name are unchanged";
        EXPECT_TRUE (engine.takeToasts().empty());
    }
    EXPECT_FLOAT_EQ (velocity(), 90.0f);

    // Entries that are not regular files are never read: a link to an endless device and a
    // named pipe that no one writes would each hold the message thread.
    const auto users = manager.userFolder;
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (users.getChildFile ("Endless.ost"), true));
    ASSERT_EQ (::mkfifo (users.getChildFile ("Pipe.ost").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::mkfifo (manager.userFolder.getSiblingFile ("Patterns").getChildFile ("favorites.ost").getFullPathName().toRawUTF8(), 0600), 0);
    for (const char* name : { "User/Endless", "User/Pipe" })
    {
        SCOPED_TRACE (name);
        manager.load (name);
        EXPECT_EQ (stateText (engine), before);
    }
    Service::PresetManager patterns (engine, Service::PresetManager::patterns);
    patterns.reloadFavourites();
    EXPECT_TRUE (patterns.favourites.isEmpty());

    // A name from outside never reaches a file outside the folders.
    writeFile ("../outside.ost", good);
    for (const char* name : { "../../outside", "User/../../outside", "Factory/../../outside", "Pellion/../../outside" })
    {
        SCOPED_TRACE (name);
        manager.load (name);
        EXPECT_EQ (stateText (engine), before);
    }
}

TEST_F (PresetTest, AFullDiskKeepsThePreviousPresetAndReportsTheFailure)
{
    auto manager = presetsManager();
    setVelocity (42);
    const auto path = manager.savePreset ("Kept");
    ASSERT_TRUE (path.isNotEmpty());
    const auto previous = juce::File (path).loadFileAsString();
    ASSERT_GT (previous.length(), 8192);

    setVelocity (90);
    manager.setCurrentName ("User/Before", nullptr);
    engine.presetModified = true;
    engine.takeToasts();

    {
        const FileSizeLimit diskFull (4096);
        EXPECT_EQ (manager.savePreset ("Kept"), juce::String());
    }

    EXPECT_TRUE (logged ("Could not create preset file: " + path.toStdString()));
    const auto toasts = engine.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts.front().kind, 3);
    EXPECT_EQ (toasts.front().text, "Could not write " + path);

    EXPECT_EQ (juce::File (path).loadFileAsString(), previous) << "the previous file survives whole";
    EXPECT_EQ (hiddenFilesIn (manager.userFolder), 0) << "no temporary file is left behind";
    EXPECT_EQ (manager.currentName(), "User/Before");
    EXPECT_TRUE (engine.presetModified);
}

TEST_F (PresetTest, AWriteCutShortInItsLastPieceIsAFailure)
{
    // The text reaches the file in pieces of up to 64 kB as it is written. A size limit that cuts
    // the last large piece short leaves the stream's status clear and its position at the bytes
    // that reached the file, so only the write's own answer tells. The root is padded until the
    // last piece is large, and every limit below the file's size must fail the save.
    auto manager = presetsManager();
    constexpr juce::int64 piece = 65536;
    const auto savedSize = [&] { return juce::File (manager.savePreset ("Cut")).getSize(); };

    auto size = savedSize();
    for (int padding = 0; (size % piece < piece / 4 || size % piece > piece - 4096) && padding < 4 * piece;)
    {
        padding += 5000;
        engine.state.setProperty ("padding", juce::String::repeatedString ("x", padding), nullptr);
        size = savedSize();
    }
    ASSERT_GE (size % piece, piece / 4);

    const auto file = manager.userFolder.getChildFile ("Cut.ost");
    const auto whole = file.loadFileAsString();

    // The text differs from save to save only in its date, which keeps its length.
    for (const auto limit : { size - 1, size - 1000, size - (size % piece) / 2 })
    {
        SCOPED_TRACE (limit);
        engine.takeToasts();
        {
            const FileSizeLimit diskFull ((rlim_t) limit);
            EXPECT_EQ (manager.savePreset ("Cut"), juce::String());
        }
        EXPECT_EQ (engine.takeToasts().size(), 1u);
        EXPECT_EQ (file.loadFileAsString(), whole) << "the previous file survives whole";
        EXPECT_EQ (hiddenFilesIn (manager.userFolder), 0) << "no temporary file is left behind";
    }

    // A limit the file just fits takes the save.
    const FileSizeLimit exactly ((rlim_t) size);
    EXPECT_EQ (manager.savePreset ("Cut"), file.getFullPathName());
}

TEST_F (PresetTest, AFolderThatCannotBeWrittenReportsTheFailedSave)
{
    auto manager = presetsManager();
    manager.setCurrentName ("User/Before", nullptr);

    // Even the superuser cannot create files below /proc.
    manager.userFolder = juce::File ("/proc/ostrel-presets");
    const auto path = manager.userFolder.getChildFile ("Song.ost").getFullPathName();

    EXPECT_EQ (manager.savePreset ("Song"), juce::String());
    EXPECT_TRUE (logged ("Could not create preset file: " + path.toStdString()));
    const auto toasts = engine.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts.front().title, "Preset not saved");
    EXPECT_EQ (manager.currentName(), "User/Before");
}

//==============================================================================
// Favourites

namespace
{
/** The entries of a favourites file as a plain XML reader sees them. */
juce::StringArray patternsInFile (const juce::File& file)
{
    juce::StringArray result;
    if (const auto xml = juce::parseXML (file))
        if (const auto* list = xml->getChildByName ("favorites"))
            for (const auto* entry : list->getChildIterator())
                result.add (entry->getStringAttribute ("pattern"));
    return result;
}
} // namespace

TEST_F (PresetTest, MarkingAndUnmarkingRewritesTheFavouritesFile)
{
    Service::PresetManager patterns (engine, Service::PresetManager::patterns);
    const auto file = base().getChildFile ("Patterns/favorites.ost");
    EXPECT_EQ (patterns.favouritesFile(), file);

    for (const char* name : { "one", "two", "one" })
    {
        patterns.setCurrentName (name, nullptr);
        patterns.setCurrentFavourite (true);
    }
    EXPECT_EQ (patterns.favourites, juce::StringArray ({ "one", "two" })) << "marked twice, listed once";
    EXPECT_EQ (patternsInFile (file), juce::StringArray ({ "one", "two" }));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Ostrel date=\""));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_NEAR ((double) xml->getStringAttribute ("date").getLargeIntValue(), (double) juce::Time::currentTimeMillis(), 60000.0);
    EXPECT_EQ (xml->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildByName ("favorites")->getChildElement (0)->getTagName(), "favorite");
    EXPECT_EQ (text, xml->toString());

    // Unmarking a name that is no favourite changes nothing but still rewrites the file.
    ASSERT_TRUE (file.deleteFile());
    patterns.setCurrentName ("three", nullptr);
    patterns.setCurrentFavourite (false);
    EXPECT_EQ (patterns.favourites, juce::StringArray ({ "one", "two" }));
    EXPECT_EQ (patternsInFile (file), juce::StringArray ({ "one", "two" }));

    patterns.setCurrentName ("one", nullptr);
    patterns.setCurrentFavourite (false);
    EXPECT_EQ (patternsInFile (file), juce::StringArray ({ "two" }));

    // With no current pattern an empty entry is written, and skipped when read back.
    patterns.setCurrentName ({}, nullptr);
    patterns.setCurrentFavourite (true);
    EXPECT_EQ (patternsInFile (file), juce::StringArray ({ "two", "" }));
    patterns.reloadFavourites();
    EXPECT_EQ (patterns.favourites, juce::StringArray ({ "two" }));

    // A favourite whose pattern file is gone stays; the listing never shows the file.
    EXPECT_TRUE (patterns.isFavourite ("two"));
    EXPECT_FALSE (patterns.names().contains ("favorites"));

    // Only the pattern kind keeps a file.
    auto presets = presetsManager();
    presets.setCurrentName ("User/x", nullptr);
    presets.setCurrentFavourite (true);
    EXPECT_TRUE (presets.isFavourite());
    EXPECT_FALSE (base().getChildFile ("User/favorites.ost").exists());
}

TEST_F (PresetTest, FavouritesAreReadOnlyFromAFavouritesDocument)
{
    Service::PresetManager patterns (engine, Service::PresetManager::patterns);
    const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

    struct Case
    {
        const char* what;
        juce::String text; // none: no file
        juce::StringArray expected;
    };

    const Case cases[] = {
        { "no file", {}, {} },
        { "empty", "", {} },
        { "no declaration", "<Ostrel><favorites><favorite pattern=\"a\"/></favorites></Ostrel>", {} },
        { "not XML", declaration + "favorites: a, b", {} },
        { "truncated", declaration + "<Ostrel><favorites><favorite pattern=\"a\"/>", {} },
        { "wrong root", declaration + "<Other><favorites><favorite pattern=\"a\"/></favorites></Other>", {} },
        { "no list", declaration + "<Ostrel><favourites><favorite pattern=\"a\"/></favourites></Ostrel>", {} },
        { "too deep", declaration + "<Ostrel><favorites>" + juce::String::repeatedString ("<f>", 100000) + "</favorites></Ostrel>", {} },
        { "entries in order, names and empties not looked at",
          declaration + "<Ostrel date=\"x\"><favorites><favorite pattern=\"b\"/><other pattern=\"a\"/>"
                        "<favorite pattern=\"\"/><favorite/><favorite pattern=\"../../etc/passwd\"/></favorites></Ostrel>",
          { "b", "a", "../../etc/passwd" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        patterns.favourites = { "stale" };
        patterns.favouritesFile().deleteFile();
        if (juce::String (c.what) != "no file")
            ASSERT_TRUE (patterns.favouritesFile().replaceWithText (c.text));

        patterns.reloadFavourites();
        EXPECT_EQ (patterns.favourites, c.expected);
    }
    EXPECT_TRUE (logLines.empty()) << "an unreadable file is reported nowhere";
}

TEST_F (PresetTest, AFailedFavouritesWriteIsLoggedAndKeepsTheChange)
{
    Service::PresetManager patterns (engine, Service::PresetManager::patterns);
    const auto file = patterns.favouritesFile();
    ASSERT_TRUE (file.createDirectory().wasOk()); // a folder stands where the file would go

    patterns.setCurrentName ("one", nullptr);
    patterns.setCurrentFavourite (true);

    EXPECT_TRUE (logged ("Could not create favourites file: " + file.getFullPathName().toStdString()));
    EXPECT_EQ (patterns.favourites, juce::StringArray ({ "one" }));
    EXPECT_TRUE (engine.takeToasts().empty());
}

//==============================================================================
// Author stamps

TEST_F (PresetTest, APresetSavedFromALoadedOneCarriesOnlyThisUsersStamps)
{
    // Presets are shared between users: one written by another user carries that user's name and
    // address, and loading it must not make a later save here claim them.
    setAuthor ("Ada", "ada@example.org");
    auto manager = presetsManager();
    ASSERT_TRUE (manager.savePreset ("From Ada").isNotEmpty());

    struct Case
    {
        const char* userName;
        const char* email;
        const char* expectedUser;
    };

    for (const auto& c : { Case { "", "", "Anonymous" }, Case { "Bo", "", "Bo" }, Case { "Bo", "bo@example.org", "Bo" } })
    {
        SCOPED_TRACE (c.expectedUser + std::string (" ") + c.email);
        setAuthor (c.userName, c.email);

        manager.load ("User/From Ada");
        const auto path = manager.savePreset ("Mine");
        ASSERT_TRUE (path.isNotEmpty());

        const auto xml = juce::parseXML (juce::File (path));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("user"), c.expectedUser);
        EXPECT_EQ (xml->hasAttribute ("email"), juce::String (c.email).isNotEmpty());
        EXPECT_EQ (xml->getStringAttribute ("email"), c.email);
    }
}

//==============================================================================
// Damaged files

namespace
{
/** A copy of the text with a few random cuts, flips, repeats and removals, as a file damaged in
    transfer or edited by hand might be. */
juce::String damaged (const juce::String& text, juce::Random& random)
{
    std::string bytes = text.toStdString();
    static const char markup[] = { '<', '>', '"', '&', '/', '=', '?', '!', '\0', '\xff', '\xc3', ' ' };

    for (int edits = 1 + random.nextInt (4); edits > 0 && ! bytes.empty(); --edits)
    {
        const auto at = (size_t) random.nextInt ((int) bytes.size());
        const auto span = std::min (bytes.size() - at, (size_t) (1 + random.nextInt (200)));

        switch (random.nextInt (4))
        {
            case 0: bytes.resize (at); break;
            case 1: bytes[at] = random.nextBool() ? markup[random.nextInt ((int) sizeof (markup))] : (char) random.nextInt (256); break;
            case 2: bytes.insert (at, bytes.substr (at, span)); break;
            default: bytes.erase (at, span); break;
        }
    }

    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

/** Counts every change anywhere in a tree, as it happens. */
struct TreeChangeCounter : juce::ValueTree::Listener
{
    explicit TreeChangeCounter (juce::ValueTree& treeToWatch) : tree (treeToWatch) { tree.addListener (this); }
    ~TreeChangeCounter() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++changes; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++changes; }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { ++changes; }
    void valueTreeRedirected (juce::ValueTree&) override { ++changes; }

    juce::ValueTree& tree;
    int changes = 0;
};
} // namespace

TEST_F (PresetTest, DamagedPresetFilesLoadWholeOrNotAtAll)
{
    // A damaged file either loads as a state (its damage fell on values, which the load clamps or
    // repairs) and becomes the current preset, or is refused and leaves the state as it was.
    auto manager = presetsManager();
    editState (42);
    const auto good = juce::File (manager.savePreset ("Good")).loadFileAsString();
    ASSERT_TRUE (good.isNotEmpty());

    juce::Random random (0x5eed);
    const auto file = manager.userFolder.getChildFile ("Damaged.ost");
    int loaded = 0, refused = 0;

    manager.setCurrentName ("User/Before", nullptr);
    TreeChangeCounter counter (engine.state);

    for (int round = 0; round < 30; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_TRUE (file.replaceWithText (damaged (good, random), false, false, nullptr));

        counter.changes = 0;
        manager.load ("User/Damaged");

        if (manager.currentName() == "User/Damaged")
        {
            ++loaded;
            manager.setCurrentName ("User/Before", nullptr);
        }
        else
        {
            ++refused;
            ASSERT_EQ (counter.changes, 0) << "a refused file changed the state";
        }
    }

    EXPECT_GT (loaded, 0);
    EXPECT_GT (refused, 0);

    // The engine is whole afterwards: the good preset still saves and loads back.
    manager.load ("User/Good");
    EXPECT_FLOAT_EQ (velocity(), 42.0f);
    EXPECT_TRUE (manager.savePreset ("After").isNotEmpty());
    EXPECT_TRUE (manager.names().contains ("User/After"));
}

TEST_F (PresetTest, ALargePresetReadInPiecesIsTheOneReadWholeAndDamageLateInItIsStillRefused)
{
    // A dense state's preset is large enough to be read by several threads.
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    auto dense = juce::ValueTree::fromXml (*xml);
    densestate::makeDense (dense, 16, 2);
    juce::AudioProcessor::copyXmlToBinary (*dense.createXml(), block);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    auto manager = presetsManager();
    const auto text = juce::File (manager.savePreset ("Dense")).loadFileAsString();
    ASSERT_GT ((size_t) text.getNumBytesAsUTF8(), Utility::spreadReadFromBytes);

    const auto filter = &Service::VariantManager::isRefreshedFromLiveParts;
    const auto inPieces = Utility::parseXmlAsTree (text, filter, 0);
    const auto whole = Utility::parseXmlAsTree (text, filter, std::numeric_limits<size_t>::max());
    ASSERT_TRUE (inPieces.isValid());
    EXPECT_EQ (inPieces.toXmlString(), whole.toXmlString());

    manager.load ("User/Dense");
    ASSERT_EQ (manager.currentName(), "User/Dense");
    manager.setCurrentName ("User/Before", nullptr);
    const auto before = stateText (engine);

    // Faults in the last stretches (the stored slots and lanes at the end of the text) and in the
    // middle: a text that the reader in one piece refuses is refused, and nothing changes.
    const auto lastStep = text.lastIndexOf ("<step");
    const auto middleStep = text.indexOf (text.length() / 2, "<step");
    const juce::StringArray faulty {
        text.substring (0, lastStep + 3),
        text.replaceSection (lastStep, 0, juce::String::repeatedString ("<a>", 80) + juce::String::repeatedString ("</a>", 80)),
        text.replaceSection (middleStep, 0, juce::String::repeatedString ("<a>", 80) + juce::String::repeatedString ("</a>", 80)),
    };

    TreeChangeCounter counter (engine.state);
    for (int i = 0; i < faulty.size(); ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_FALSE (Utility::parseXmlAsTree (faulty[i], filter, std::numeric_limits<size_t>::max()).isValid());
        writeFile ("User/Damaged.ost", faulty[i]);
        manager.load ("User/Damaged");
        EXPECT_EQ (counter.changes, 0) << "a refused file changed the state";
        EXPECT_EQ (manager.currentName(), "User/Before");
    }
    EXPECT_EQ (stateText (engine), before);
}
