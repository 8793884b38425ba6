// Where the file dialogs start: the documents folder the desktop names in user-dirs.dirs, else
// ~/Documents, when it exists; otherwise the home folder. Each case is a home of its own.

#include "Platform/Paths.h"
#include "Settings/SettingsTestSupport.h"
#include "UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using settingstest::ScopedEnvironment;

namespace
{
struct DocumentsCase
{
    const char* layout;
    /** Where user-dirs.dirs lies: below $XDG_CONFIG_HOME ("config") or in the default ~/.config. */
    bool configHomeSet;
    /** The file's text, with @HOME@ for the home folder's path; null for no file. */
    const char* userDirs;
    std::vector<const char*> madeBelowHome;
    /** The expected folder below home; empty for the home folder itself. */
    const char* expected;
    /** Whether the desktop's own xdg-user-dir names the same folder: only where the file names
        one that exists (without a line it answers the home folder, and it never looks whether
        the folder is there). */
    bool desktopAgrees;
};

const std::vector<DocumentsCase> documentsCases {
    { "no file, no Documents folder", true, nullptr, {}, "", false },
    { "no file, ~/Documents", true, nullptr, { "Documents" }, "Documents", false },
    { "a $HOME path", true, "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", { "Papers", "Documents" }, "Papers", true },
    { "a $HOME path that is not there", true, "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", { "Documents" }, "", false },
    { "an absolute path", true, "XDG_DOCUMENTS_DIR=\"@HOME@/elsewhere/Docs\"\n", { "elsewhere/Docs", "Documents" },
      "elsewhere/Docs", true },
    { "an absolute path that is not there", true, "XDG_DOCUMENTS_DIR=\"@HOME@/elsewhere/Docs\"\n", { "Documents" }, "", false },
    { "the home folder itself", true, "XDG_DOCUMENTS_DIR=\"$HOME\"\n", { "Documents" }, "", true },
    { "the file as the desktop writes it", true,
      "# This file is written by xdg-user-dirs-update\n"
      "# XDG_DOCUMENTS_DIR=\"$HOME/Old\"\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_DOCUMENTS_DIR_BACKUP=\"$HOME/Backup\"\n"
      "\tXDG_DOCUMENTS_DIR=\"$HOME/My Papers\"   \n"
      "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
      { "Old", "Desktop", "Backup", "My Papers", "Music", "Documents" }, "My Papers", true },
    { "the last line that names it", true, "XDG_DOCUMENTS_DIR=\"$HOME/First\"\nXDG_DOCUMENTS_DIR=\"$HOME/Second\"\n",
      { "First", "Second" }, "Second", true },
    { "an escaped quote", true, "XDG_DOCUMENTS_DIR=\"$HOME/Say \\\"hi\\\"\"\n", { "Say \"hi\"" }, "Say \"hi\"", true },
    // A relative or unquoted path is no folder to the desktop's lookup: the default holds.
    { "a relative path", true, "XDG_DOCUMENTS_DIR=\"Papers\"\n", { "Papers", "Documents" }, "Documents", false },
    { "an unquoted path", true, "XDG_DOCUMENTS_DIR=$HOME/Papers\n", { "Papers" }, "", false },
    { "in ~/.config when XDG_CONFIG_HOME is unset", false, "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", { "Papers" },
      "Papers", true },
};

/** What the desktop's own tool answers, or nothing where it is not installed. */
std::optional<juce::File> desktopDocumentsFolder()
{
    const juce::File tool ("/usr/bin/xdg-user-dir");
    if (! tool.existsAsFile())
        return std::nullopt;
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { tool.getFullPathName(), "DOCUMENTS" }, juce::ChildProcess::wantStdOut))
        return std::nullopt;
    const auto output = child.readAllProcessOutput().trimCharactersAtEnd ("\n");
    child.waitForProcessToFinish (10000);
    return juce::File (output);
}
} // namespace

TEST (DocumentsFolder, TheDesktopsFolderWhenItExistsElseTheHomeFolder)
{
    for (const auto& c : documentsCases)
    {
        SCOPED_TRACE (c.layout);
        const auto home = testfolders::uniqueTempFolder ("ostrel-documents-");
        ASSERT_TRUE (home.createDirectory());
        const ScopedEnvironment homeVariable ("HOME", home.getFullPathName().toStdString());
        const auto config = home.getChildFile (c.configHomeSet ? "config" : ".config");
        const ScopedEnvironment configHome ("XDG_CONFIG_HOME", c.configHomeSet ? std::optional<std::string> (config.getFullPathName().toStdString())
                                                                               : std::nullopt);
        for (const auto* folder : c.madeBelowHome)
            ASSERT_TRUE (home.getChildFile (folder).createDirectory());
        if (c.userDirs != nullptr)
        {
            ASSERT_TRUE (config.createDirectory());
            ASSERT_TRUE (config.getChildFile ("user-dirs.dirs")
                             .replaceWithText (juce::String (c.userDirs).replace ("@HOME@", home.getFullPathName()), false, false, "\n"));
        }

        const auto expected = juce::String (c.expected).isEmpty() ? home : home.getChildFile (c.expected);
        EXPECT_EQ (ostrel::platform::documentsFolder().getFullPathName(), expected.getFullPathName());
        if (c.desktopAgrees)
            if (const auto desktop = desktopDocumentsFolder())
                EXPECT_EQ (desktop->getFullPathName(), expected.getFullPathName()) << "the desktop's tool disagrees";

        home.deleteRecursively();
    }
}
