#include "Service/State/PhraseStore.h"
#include "Utility/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace
{
std::mutex logMutex;
std::vector<juce::String> logLines;

void captureLog (const char* line, std::size_t length) noexcept
{
    const std::lock_guard<std::mutex> lock (logMutex);
    logLines.push_back (juce::String::fromUTF8 (line, (int) length));
}

bool logged (const juce::String& start)
{
    const std::lock_guard<std::mutex> lock (logMutex);
    for (const auto& line : logLines)
        if (line.startsWith (start))
            return true;
    return false;
}

const juce::Time storeTime (2024, 4, 1, 12, 34, 5, 123, true);

class PhraseStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File::createTempFile ("phrase-home");
        ASSERT_TRUE (home.createDirectory().wasOk());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        previousSink = Utility::setLogSink (captureLog);
        logLines.clear();
        folder = ostrel::phraseFolder();
    }

    void TearDown() override
    {
        Utility::setLogSink (previousSink);
        home.deleteRecursively();
    }

    /** A state whose side A ("pattern") and side B ("antiPattern") hold steps. */
    static juce::ValueTree state (const juce::String& generated, int stepsA = 2, int stepsB = 1)
    {
        juce::ValueTree root ("Ostrel");
        juce::ValueTree melodic ("melodic");
        root.appendChild (melodic, nullptr);

        for (auto [type, steps] : { std::pair { "pattern", stepsA }, std::pair { "antiPattern", stepsB } })
        {
            juce::ValueTree side (type);
            side.setProperty ("aiNotes", "notes of " + juce::String (type), nullptr);
            side.setProperty ("name", "old name", nullptr);
            side.setProperty ("generated", generated, nullptr);
            side.setProperty ("rootKey", 3, nullptr);
            for (int i = 0; i < steps; ++i)
                side.appendChild (juce::ValueTree ("step", { { "key", 60 + i }, { "velocity", 100 } }), nullptr);
            melodic.appendChild (side, nullptr);
        }

        return root;
    }

    ostrel::PhraseStoreResult store (const juce::ValueTree& s, int which,
                                     std::optional<ostrel::PhraseAuthor> author = ostrel::PhraseAuthor { "Ana", "ana@example.org" })
    {
        return ostrel::storePhrase (s, which, folder, author, storeTime);
    }

    juce::File home, folder;
    Utility::LogSink previousSink = nullptr;
};

TEST_F (PhraseStoreTest, FolderLivesUnderThePresetBase)
{
    EXPECT_EQ (folder, home.getChildFile ("data/Lumtak/Ostrel/Presets/Patterns"));
}

TEST (PhraseTimeStamp, FromGeneratedText)
{
    struct Case { const char* generated; const char* stamp; };
    const Case cases[] {
        { "2024-05-01T12:34:05.123+02:00", "2024-05-01 12.34.05.12" },
        { "2024-05-01T12:34:05.123Z", "2024-05-01 12.34.05.123Z" },
        { "2024-05-01T12:34:05.123-05:00", "2024-05-01 12.34.05.123-05.00" },
        { "+01:00", "+01.00" }, // a "+" at the very start is kept
    };

    for (const auto& c : cases)
        EXPECT_EQ (ostrel::phraseTimeStamp (c.generated, {}), c.stamp) << c.generated;

    EXPECT_TRUE (("Ostrel - " + ostrel::phraseTimeStamp ({}, storeTime))
                     .startsWith ("Ostrel - 2024-05-01 12.34.05.12"));
}

TEST_F (PhraseStoreTest, ClashesAreNumbered)
{
    struct Case { const char* generated; int which; std::vector<const char*> names; };
    const std::vector<Case> cases {
        { "2024-05-01T12:34:05.123+02:00", 1,
          { "Ostrel - 2024-05-01 12.34.05.12 A", "Ostrel - 2024-05-01 12.34.05.12 A #01", "Ostrel - 2024-05-01 12.34.05.12 A #02" } },
        { "2024-05-01T12:34:05.123+02:00", 0,
          { "Ostrel - 2024-05-01 12.34.05.12", "Ostrel - 2024-05-01 12.34.05.12 #01" } },
        { "2024-05-01T12:34:05.123+02:00", 2,
          { "Ostrel - 2024-05-01 12.34.05.12 B", "Ostrel - 2024-05-01 12.34.05.12 B #01" } },
        { "2024-06-01T12:34:05.123Z", 0,
          { "Ostrel - 2024-06-01 12.34.05.123Z", "Ostrel - 2024-06-01 12.34.05.12 #01" } },
        { "2024-07-01T12:34:05.123-05:00", 0,
          { "Ostrel - 2024-07-01 12.34.05.123-05.00", "Ostrel - 2024-07-01 12.34.05.12 #01" } },
    };

    for (const auto& c : cases)
    {
        const auto s = state (c.generated);
        for (const auto* expected : c.names)
        {
            const auto result = store (s, c.which);
            EXPECT_EQ (result.name, expected);
            EXPECT_TRUE (result.written);
            EXPECT_EQ (result.file, folder.getChildFile (juce::String (expected) + ".ost"));
            EXPECT_TRUE (result.file.existsAsFile());
        }
    }

    // Two stores of the current time within the same hundredth of a second: the name then carries
    // the local offset of the time, whatever the zone.
    const auto now = state ({});
    const juce::Time later (2025, 2, 2, 9, 8, 7, 654, true);
    const auto first = ostrel::storePhrase (now, 0, folder, std::nullopt, later).name;
    EXPECT_TRUE (std::regex_search (first.toStdString(), std::regex (R"(^Ostrel - \d\d\d\d-\d\d-\d\d \d\d\.\d\d.\d\d)")));
    EXPECT_TRUE (first.startsWith ("Ostrel - 2025-03-02 09.08.07.65"));
    EXPECT_EQ (ostrel::storePhrase (now, 0, folder, std::nullopt, later).name, "Ostrel - 2025-03-02 09.08.07.65 #01");
}

TEST_F (PhraseStoreTest, FileHoldsTheSideAndItsAuthor)
{
    const auto s = state ("2024-05-01T12:34:05.123+02:00", 2, 3);
    const auto result = store (s, 2, ostrel::PhraseAuthor { "", "" });
    ASSERT_TRUE (result.written);

    const auto xml = juce::XmlDocument::parse (result.file);
    ASSERT_NE (xml, nullptr);
    ASSERT_TRUE (xml->hasTagName ("Ostrel"));
    ASSERT_EQ (xml->getNumAttributes(), 3);
    EXPECT_EQ (xml->getAttributeName (0), "date");
    EXPECT_EQ (xml->getAttributeValue (0), storeTime.toISO8601 (true));
    EXPECT_EQ (xml->getAttributeName (1), "user");
    EXPECT_EQ (xml->getAttributeValue (1), "Anonymous");
    EXPECT_EQ (xml->getAttributeName (2), "email");
    EXPECT_EQ (xml->getAttributeValue (2), "");

    const auto* pattern = xml->getChildByName ("melodic") != nullptr ? xml->getChildByName ("melodic")->getChildByName ("pattern") : nullptr;
    ASSERT_NE (pattern, nullptr) << "side B is written as a pattern";
    const juce::StringArray order { "aiNotes", "name", "generated", "rootKey" };
    ASSERT_EQ (pattern->getNumAttributes(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (pattern->getAttributeName (i), order[i]) << "the name keeps its place";
    EXPECT_EQ (pattern->getStringAttribute ("name"), "Ostrel - 2024-05-01 12.34.05.12 B");
    EXPECT_EQ (pattern->getStringAttribute ("aiNotes"), "notes of antiPattern");
    EXPECT_EQ (pattern->getNumChildElements(), 3);
    EXPECT_EQ (pattern->getChildElement (2)->getIntAttribute ("key"), 62);

    // The state itself is untouched, and the file reads back.
    EXPECT_EQ (s.getChildWithName ("melodic").getChildWithName ("antiPattern")["name"].toString(), "old name");
    const auto phrase = ostrel::readPhraseFile (result.file);
    EXPECT_EQ (ostrel::findPhrasePattern (phrase).getNumChildren(), 3);
    EXPECT_TRUE (result.file.loadFileAsString().contains ("\r\n"));
}

TEST_F (PhraseStoreTest, NoSettingsNoAuthorAndANameWithoutOneComesLast)
{
    auto s = state ("2024-05-01T12:34:05.123+02:00");
    s.getChildWithName ("melodic").getChildWithName ("pattern").removeProperty ("name", nullptr);
    const auto result = store (s, 0, std::nullopt);

    const auto xml = juce::XmlDocument::parse (result.file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 1);
    const auto* pattern = xml->getChildByName ("melodic")->getChildByName ("pattern");
    EXPECT_EQ (pattern->getAttributeName (pattern->getNumAttributes() - 1), "name");
}

TEST_F (PhraseStoreTest, EmptySideStoresNothing)
{
    const auto s = state ("2024-05-01T12:34:05.123+02:00", 0, 0);
    EXPECT_TRUE (store (s, 1).name.isEmpty());
    EXPECT_TRUE (logged ("storePattern: the A side has no steps - nothing stored"));
    EXPECT_TRUE (store (s, 2).name.isEmpty());
    EXPECT_TRUE (logged ("storePattern: the B side has no steps - nothing stored"));
    EXPECT_TRUE (store (juce::ValueTree ("Ostrel"), 0).name.isEmpty());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (PhraseStoreTest, HostileStampsAreRefused)
{
    for (const auto* generated : { "../../../escaped", "a/b", "x\\y", "a..b", "tab\there" })
    {
        const auto result = store (state (generated), 0);
        EXPECT_TRUE (result.name.isEmpty()) << generated;
        EXPECT_FALSE (result.written);
    }

    EXPECT_FALSE (home.getChildFile ("data/Lumtak/Ostrel/escaped.ost").exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (PhraseStoreTest, FileNamesFromOutsideAreChecked)
{
    for (const auto* name : { "", "   ", "../x", "..", "a/b", "a\\b", "sub/../x", "line\nbreak" })
        EXPECT_EQ (ostrel::phraseFileFor (folder, name), juce::File()) << name;

    EXPECT_EQ (ostrel::phraseFileFor (folder, "My phrase #01"), folder.getChildFile ("My phrase #01.ost"));
    EXPECT_EQ (ostrel::phraseFileFor (juce::File(), "ok"), juce::File());
}

TEST_F (PhraseStoreTest, FailedWriteIsReportedAsFailure)
{
    // A plain file where the folder should be: neither the folder nor the phrase can be made.
    ASSERT_TRUE (folder.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    const auto result = store (state ("2024-05-01T12:34:05.123+02:00"), 1);
    EXPECT_FALSE (result.written);
    EXPECT_EQ (result.name, "Ostrel - 2024-05-01 12.34.05.12 A");
    EXPECT_TRUE (logged ("Could not create patterns directory: "));
    EXPECT_TRUE (logged ("Could not create pattern file: " + folder.getChildFile (result.name + ".ost").getFullPathName()));
}

TEST (PhrasePattern, FoundInEachShape)
{
    juce::ValueTree pattern ("pattern", { { "name", "p" } });
    juce::ValueTree full ("Ostrel");
    juce::ValueTree melodic ("melodic");
    full.appendChild (melodic, nullptr);
    melodic.appendChild (pattern.createCopy(), nullptr);
    juce::ValueTree direct ("Anything");
    direct.appendChild (pattern.createCopy(), nullptr);
    juce::ValueTree melodicWithout ("Ostrel");
    melodicWithout.appendChild (juce::ValueTree ("melodic"), nullptr);
    melodicWithout.appendChild (pattern.createCopy(), nullptr);

    EXPECT_EQ (ostrel::findPhrasePattern (pattern), pattern);
    EXPECT_EQ (ostrel::findPhrasePattern (full)["name"].toString(), "p");
    EXPECT_EQ (ostrel::findPhrasePattern (direct)["name"].toString(), "p");
    EXPECT_EQ (ostrel::findPhrasePattern (melodicWithout)["name"].toString(), "p");
    EXPECT_FALSE (ostrel::findPhrasePattern (juce::ValueTree ("Ostrel")).isValid());
    EXPECT_FALSE (ostrel::findPhrasePattern ({}).isValid());
}

TEST_F (PhraseStoreTest, HostileFilesAreRefusedWithoutCrashing)
{
    ASSERT_TRUE (folder.createDirectory().wasOk());
    auto write = [this] (const char* name, const juce::String& text) {
        auto file = folder.getChildFile (name);
        file.replaceWithText (text);
        return file;
    };

    std::string deepText;
    for (int i = 0; i < 200000; ++i)
        deepText += "<a>";
    const juce::String deep (deepText);

    juce::String manySteps ("<Ostrel><melodic><pattern>");
    for (int i = 0; i < 129; ++i)
        manySteps << "<step key=\"60\"/>";
    manySteps << "</pattern></melodic></Ostrel>";

    const juce::File hostile[] {
        folder.getChildFile ("missing.ost"),
        write ("text.ost", "this is not XML"),
        write ("broken.ost", "<Ostrel><melodic><pattern></melodic>"),
        write ("deep.ost", deep),
        write ("nopattern.ost", "<Ostrel><melodic/></Ostrel>"),
        write ("steps.ost", manySteps),
        write ("large.ost", juce::String ("<pattern>" + std::string ((size_t) ostrel::maxPhraseFileBytes, 'x') + "</pattern>")),
    };

    for (const auto& file : hostile)
        EXPECT_FALSE (ostrel::readPhraseFile (file).isValid()) << file.getFileName();

    EXPECT_TRUE (ostrel::readPhraseFile (write ("ok.ost", "<pattern name=\"x\"><step key=\"61\"/></pattern>")).isValid());
}
} // namespace
