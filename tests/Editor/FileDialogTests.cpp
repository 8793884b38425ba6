// The plug-in's file dialogs (MIDI import, saving the Abstract Impression, the clips' Save all)
// as a host runs them: each opens inside the editor's window and starts no child process in the
// process (a fork there stalls the host's audio thread), starts where it always did, and hands
// the file chosen to the same place: the import reads it, the picture and the clips are written
// there. The standalone app, whose process is its own, keeps the system's dialog. Every dialog,
// the app's too, starts where the desktop keeps documents, or in the home folder where that
// folder is not there, with no more than a file name in its name field.

#include "EditorFixture.h"
#include "OneNoteMidiFile.h"
#include "EditorRenders.h"

#include "Gui/AlertWindow.h"
#include "Gui/Fingerprint/StyleFingerprintView.h"
#include "Gui/Overlays/FileDialog.h"
#include "Gui/Overlays/InScreenModal.h"
#include "Gui/Overlays/MidiImportDialog.h"
#include "Gui/Panels/Side/ClipsPanel.h"
#include "ProcessorKinds.h"
#include "Settings/SettingsTestSupport.h"
#include "UniqueTempFolder.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

#include <pthread.h>

using namespace editortest;

namespace
{
std::atomic<int> forksSeen { 0 };

/** The forks this process has made since the first call. */
int forksInProcess()
{
    static std::once_flag watch;
    std::call_once (watch, [] { pthread_atfork ([] { ++forksSeen; }, nullptr, nullptr); });
    return forksSeen.load();
}

/** The file browser inside a dialog: ours holds it as a child, the app's system dialog deeper. */
juce::FileBrowserComponent* browserIn (juce::Component* dialog)
{
    if (dialog != nullptr)
        for (auto* child : dialog->getChildren())
        {
            if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (child))
                return browser;
            if (auto* inside = browserIn (child))
                return inside;
        }
    return nullptr;
}

/** What a browser shows as it opens: the folder in its path box and the text of its name field. */
template <typename Part>
Part* partOf (juce::FileBrowserComponent& browser)
{
    for (auto* child : browser.getChildren())
        if (auto* part = dynamic_cast<Part*> (child))
            return part;
    return nullptr;
}

/** A home of its own that HOME and XDG_CONFIG_HOME name while it lives, with the folders made
    below it and the desktop's user-dirs.dirs (null: none) in its configuration folder. */
class ScopedHome
{
public:
    ScopedHome (const juce::File& folderToUse, const char* userDirs, std::initializer_list<const char*> madeBelowHome)
        : folder (folderToUse)
    {
        const auto config = folder.getChildFile ("config");
        config.createDirectory();
        for (const auto* made : madeBelowHome)
            folder.getChildFile (made).createDirectory();
        if (userDirs != nullptr)
            config.getChildFile ("user-dirs.dirs").replaceWithText (userDirs, false, false, "\n");
        home.emplace ("HOME", folder.getFullPathName().toStdString());
        configHome.emplace ("XDG_CONFIG_HOME", config.getFullPathName().toStdString());
    }

    const juce::File folder;

private:
    std::optional<settingstest::ScopedEnvironment> home, configHome;
};

/** Where the documents live, and the folder every dialog must start in (empty: the home folder). */
struct FolderCase
{
    const char* layout;
    const char* userDirs;
    std::initializer_list<const char*> madeBelowHome;
    const char* expected;
};

const FolderCase folderCases[] = {
    { "no Documents folder", nullptr, {}, "" },
    { "~/Documents", nullptr, { "Documents" }, "Documents" },
    { "user-dirs.dirs names ~/Papers", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", { "Papers", "Documents" }, "Papers" },
    { "user-dirs.dirs names a folder that is not there", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", { "Documents" }, "" },
};

struct FileDialogs : EditorTest
{
    juce::File scratch = testfolders::uniqueTempFolder ("ostrel-file-dialogs-");
    /** Every test runs in a home of its own, away from the user's folders and from scratch. */
    juce::File homes = testfolders::uniqueTempFolder ("ostrel-file-dialog-homes-");
    std::optional<ScopedHome> home;
    std::unique_ptr<Gui::ClipsPanel> clips;
    std::unique_ptr<Gui::StyleFingerprintView> impression;

    explicit FileDialogs (ProcessorMaker make = makePlugInProcessor) : EditorTest (make)
    {
        scratch.createDirectory();
        useHome ("home", folderCases[0]);
    }

    const juce::File& useHome (const juce::String& name, const FolderCase& layout)
    {
        home.reset();
        home.emplace (homes.getChildFile (name), layout.userDirs, layout.madeBelowHome);
        return home->folder;
    }

    ~FileDialogs() override
    {
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);
        pumpAll();
        clips.reset();
        impression.reset();
        if (editor != nullptr && editor->isOnDesktop())
            editor->removeFromDesktop();
        editor.reset();
        pumpAll();
        scratch.deleteRecursively();
        home.reset();
        homes.deleteRecursively();
    }

    /** The editor with a clips panel of prepared clips and an Abstract Impression with figures
        inside it, as the side panels hold them. */
    void openWithPanels()
    {
        open (true); // the first open writes a melodic line, which gives a clip
        // In a window, as a host shows it: the clips are prepared only while the panel shows.
        editor->addToDesktop (0);
        editor->setVisible (true);
        // The picture is drawn of the algorithmic generator's style.
        for (auto* source : { "CHORD:SOURCE", "RHYTHM:SOURCE", "MELODIC:SOURCE" })
            engine.setParameterValue (source, 0.0f);
        pumpAll();
        clips = std::make_unique<Gui::ClipsPanel> (engine);
        clips->setBounds (0, 0, 320, 480);
        editor->addAndMakeVisible (*clips);
        prepareClips();

        impression = std::make_unique<Gui::StyleFingerprintView> (engine);
        impression->setBounds (0, 0, 260, 150);
        editor->addAndMakeVisible (*impression);
        for (int tick = 0; tick < 12 && impression->figures.empty(); ++tick)
        {
            impression->refreshFromEngine();
            for (int wait = 0; wait < 1000 && impression->pool.getNumJobs() > 0; ++wait)
                juce::Thread::sleep (5);
            pumpAll();
        }
        ASSERT_FALSE (impression->figures.empty()) << "no picture to save";
    }

    void prepareClips()
    {
        clips->prepareButton.onClick();
        for (int tick = 0; tick < 20000 && clips->preparing; ++tick)
            clips->tick();
        ASSERT_FALSE (clips->preparing);
        ASSERT_FALSE (clips->collectDragFiles().isEmpty()) << "no clip to save: " << clips->statusLabel.getText();
    }

    static ostrel::AlertWindow* shownDialog()
    {
        return dynamic_cast<ostrel::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }

    /** Picks a name in a folder in the shown dialog and presses OK, as the user does. */
    static void choose (const juce::File& folder, const juce::String& name)
    {
        auto* dialog = shownDialog();
        auto* browser = browserIn (dialog);
        ASSERT_NE (browser, nullptr);
        browser->setRoot (folder);
        browser->setFileName (name);
        pumpAll(); // the name field tells of its change through the message loop
        auto* ok = dialog->findButton ("OK");
        ASSERT_NE (ok, nullptr);
        ASSERT_TRUE (ok->isEnabled()) << name;
        ok->triggerClick();
        pumpAll();
    }

    /** The file of the import dialog shown, or nothing. */
    juce::String shownImportFile() const
    {
        for (auto* child : editor->getChildren())
            if (auto* layer = dynamic_cast<Gui::InScreenModal*> (child); layer != nullptr && layer->isVisible())
                for (auto* inside : layer->getChildren())
                    if (auto* dialog = dynamic_cast<Gui::MidiImportDialog*> (inside))
                        return dialog->currentPlan().file;
        return {};
    }

    /** The dialog shows the folder in its path box and lists it, with exactly the name in its
        name field. */
    static void expectShows (juce::Component* dialog, const juce::File& folder, const juce::String& name)
    {
        auto* browser = browserIn (dialog);
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->getRoot().getFullPathName(), folder.getFullPathName());
        auto* pathBox = partOf<juce::ComboBox> (*browser);
        ASSERT_NE (pathBox, nullptr);
        EXPECT_EQ (pathBox->getText(), folder.getFullPathName());
        auto* nameField = partOf<juce::TextEditor> (*browser);
        ASSERT_NE (nameField, nullptr);
        EXPECT_EQ (nameField->getText(), name);
    }

    void openImport() { clips->importMidi(); }
    void openSaveSvg() { impression->menuChosen (1); }
    void openSaveAll() { clips->saveAll(); }
};

struct DialogCase
{
    const char* title;
    std::function<void (FileDialogs&)> open;
    /** The name the dialog proposes; files it offers and files it hides. */
    juce::String proposedName;
    juce::StringArray offered, hidden;
};

std::vector<DialogCase> dialogCases (const juce::String& svgName)
{
    return {
        { "Import a MIDI file", [] (FileDialogs& t) { t.openImport(); }, {}, { "a.mid", "a.midi", "a.smf" }, { "a.txt", "a.wav" } },
        { "Save the Abstract Impression", [] (FileDialogs& t) { t.openSaveSvg(); }, svgName, { "a.svg" }, { "a.png", "a.mid" } },
        // A folder is chosen: no file is offered at all.
        { "Save the clips into a folder", [] (FileDialogs& t) { t.openSaveAll(); }, {}, {}, { "a.mid" } },
    };
}
} // namespace

TEST_F (FileDialogs, EachDialogOpensInTheEditorsWindowWithoutAChildProcess)
{
    openWithPanels();
    ASSERT_FALSE (HasFatalFailure());
    const auto svgName = Gui::StyleFingerprintView::defaultFileName (impression->styleLabel);
    ASSERT_TRUE (svgName.endsWith (".svg")) << svgName;

    for (const auto& c : dialogCases (svgName))
    {
        SCOPED_TRACE (c.title);
        const auto forksBefore = forksInProcess();
        c.open (*this);
        pumpAll();
        juce::Thread::sleep (200); // a system dialog would have been started by now
        pumpAll();
        EXPECT_EQ (forksInProcess() - forksBefore, 0) << "a child process started in the host's process";

        auto* dialog = shownDialog();
        ASSERT_NE (dialog, nullptr) << "no dialog in the editor's window";
        EXPECT_EQ (dialog->getName(), c.title);
        EXPECT_EQ (dialog->getParentComponent(), editor.get());
        EXPECT_TRUE (editor->getLocalBounds().contains (dialog->getBoundsInParent()));
        auto* browser = browserIn (dialog);
        ASSERT_NE (browser, nullptr);
        for (const auto& name : c.offered)
            EXPECT_TRUE (browser->isFileSuitable (scratch.getChildFile (name))) << name;
        for (const auto& name : c.hidden)
            EXPECT_FALSE (browser->isFileSuitable (scratch.getChildFile (name))) << name;

        // Cancel closes it, and nothing is chosen.
        ASSERT_NE (dialog->findButton ("Cancel"), nullptr);
        dialog->findButton ("Cancel")->triggerClick();
        pumpAll();
        EXPECT_EQ (shownDialog(), nullptr);
    }
    EXPECT_TRUE (shownImportFile().isEmpty());
    EXPECT_EQ (scratch.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (FileDialogs, EachStartsWhereTheDocumentsAreElseInTheHomeFolder)
{
    openWithPanels();
    ASSERT_FALSE (HasFatalFailure());
    const auto svgName = Gui::StyleFingerprintView::defaultFileName (impression->styleLabel);
    juce::StringArray clipNames;
    for (const auto& path : clips->collectDragFiles())
        clipNames.add (juce::File (path).getFileName());

    int homes = 0;
    for (const auto& layout : folderCases)
    {
        SCOPED_TRACE (layout.layout);
        const auto& homeFolder = useHome ("home-" + juce::String (++homes), layout);
        const auto expected = juce::String (layout.expected).isEmpty() ? homeFolder : homeFolder.getChildFile (layout.expected);
        ASSERT_TRUE (expected.isDirectory());

        for (const auto& c : dialogCases (svgName))
        {
            SCOPED_TRACE (c.title);
            c.open (*this);
            pumpAll();
            auto* dialog = shownDialog();
            ASSERT_NE (dialog, nullptr);
            expectShows (dialog, expected, c.proposedName);
            auto* ok = dialog->findButton ("OK");
            ASSERT_NE (ok, nullptr);
            if (juce::String (c.title).startsWith ("Import"))
            {
                // The import has no file to open until the user picks one.
                EXPECT_FALSE (ok->isEnabled());
                dialog->exitModalState (0);
                pumpAll();
                continue;
            }
            // OK at once saves what the dialog offered: the picture, and the clips, right there.
            ASSERT_TRUE (ok->isEnabled());
            ok->triggerClick();
            pumpAll();
            EXPECT_EQ (shownDialog(), nullptr);
        }

        juce::StringArray written;
        for (const auto& file : expected.findChildFiles (juce::File::findFiles, false))
            written.add (file.getFileName());
        auto wanted = clipNames;
        wanted.add (svgName);
        written.sort (false);
        wanted.sort (false);
        EXPECT_EQ (written.joinIntoString (", "), wanted.joinIntoString (", "));
    }
}

TEST_F (FileDialogs, TheChosenFileIsImportedOrWrittenThere)
{
    openWithPanels();
    ASSERT_FALSE (HasFatalFailure());

    // The import reads the file chosen.
    const auto midi = oneNoteMidiFile();
    const auto song = scratch.getChildFile ("song.mid");
    ASSERT_TRUE (song.replaceWithData (midi.getData(), midi.getSize()));
    openImport();
    pumpAll();
    choose (scratch, "song.mid");
    EXPECT_EQ (shownImportFile(), song.getFullPathName());
    while (auto* modal = juce::Component::getCurrentlyModalComponent())
        modal->exitModalState (0);
    pumpAll();

    // The picture is written where the user said, as the menu's copy would give it.
    const auto picture = scratch.getChildFile ("picture.svg");
    openSaveSvg();
    pumpAll();
    choose (scratch, picture.getFileName());
    ASSERT_TRUE (picture.existsAsFile());
    EXPECT_TRUE (picture.loadFileAsString().contains ("<svg"));

    // Every included clip lands in the folder chosen, a new one made for them.
    const auto target = scratch.getChildFile ("clips");
    openSaveAll();
    pumpAll();
    choose (scratch, target.getFileName());
    juce::StringArray written;
    for (const auto& file : target.findChildFiles (juce::File::findFiles, false))
        written.add (file.getFileName());
    juce::StringArray prepared;
    for (const auto& path : clips->collectDragFiles())
        prepared.add (juce::File (path).getFileName());
    written.sort (false);
    prepared.sort (false);
    EXPECT_EQ (written, prepared);
}

TEST_F (FileDialogs, SavingOverAnExistingPictureAsksFirst)
{
    openWithPanels();
    ASSERT_FALSE (HasFatalFailure());
    const auto picture = scratch.getChildFile ("mine.svg");
    ASSERT_TRUE (picture.replaceWithText ("mine"));

    // Cancel keeps the file and brings the browser back on it.
    openSaveSvg();
    pumpAll();
    choose (scratch, picture.getFileName());
    auto* question = shownDialog();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getName(), "File already exists");
    EXPECT_EQ (question->getParentComponent(), editor.get());
    question->findButton ("Cancel")->triggerClick();
    pumpAll();
    EXPECT_EQ (picture.loadFileAsString(), "mine");
    auto* again = shownDialog();
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getName(), "Save the Abstract Impression");
    ASSERT_NE (browserIn (again), nullptr);
    EXPECT_EQ (browserIn (again)->getSelectedFile (0), picture);

    // Overwrite replaces it.
    again->findButton ("OK")->triggerClick();
    pumpAll();
    question = shownDialog();
    ASSERT_NE (question, nullptr);
    ASSERT_NE (question->findButton ("Overwrite"), nullptr);
    question->findButton ("Overwrite")->triggerClick();
    pumpAll();
    EXPECT_TRUE (picture.loadFileAsString().contains ("<svg"));
}

/** The same dialogs in the standalone app, which asks with the system's dialog. */
struct AppFileDialogs : FileDialogs
{
    AppFileDialogs() : FileDialogs (processorkinds::makeStandaloneProcessor) {}
};

TEST_F (AppFileDialogs, TheAppsDialogsStartInTheSameFolder)
{
    // Where neither zenity nor kdialog is installed, the system's dialog is JUCE's own browser
    // window, which this test reads; theirs is a program apart.
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the system's file dialog is a program of its own here";
    ASSERT_FALSE (Gui::fileDialog::inWindowFor (engine));
    openWithPanels();
    ASSERT_FALSE (HasFatalFailure());
    const auto svgName = Gui::StyleFingerprintView::defaultFileName (impression->styleLabel);

    int homes = 0;
    for (const auto& layout : folderCases)
    {
        SCOPED_TRACE (layout.layout);
        const auto& homeFolder = useHome ("home-" + juce::String (++homes), layout);
        const auto expected = juce::String (layout.expected).isEmpty() ? homeFolder : homeFolder.getChildFile (layout.expected);
        for (const auto& c : dialogCases (svgName))
        {
            SCOPED_TRACE (c.title);
            c.open (*this);
            pumpAll();
            auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
            ASSERT_NE (dialog, nullptr) << "no dialog of the app";
            EXPECT_EQ (dialog->getName(), c.title);
            expectShows (dialog, expected, c.proposedName);
            dialog->exitModalState (0);
            pumpAll();
        }
    }
}

/** The app's dialogs where the desktop's dialog is zenity: a stand-in of the same name on the path
    notes how it was started (its folder and arguments) and answers as OK pressed at once does,
    with the folder it shows for a folder, the folder and the typed name for a save, nothing for
    a file to open. JUCE looks for the program once per process, so this suite keeps a process
    of its own. */
struct AppFileDialogsWithZenity : FileDialogs
{
    juce::File programs = testfolders::uniqueTempFolder ("ostrel-zenity-");
    juce::File log = programs.getChildFile ("asked.txt");
    std::optional<settingstest::ScopedEnvironment> path, kde, logPath;
    /** JUCE moves the process into the folder a dialog of the desktop's starts in. */
    juce::File workingFolder = juce::File::getCurrentWorkingDirectory();

    AppFileDialogsWithZenity() : FileDialogs (processorkinds::makeStandaloneProcessor)
    {
        programs.createDirectory();
        const auto zenity = programs.getChildFile ("zenity");
        zenity.replaceWithText ("#!/bin/sh\n"
                                "{ echo \"folder=$(pwd)\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$OSTREL_ZENITY_LOG.part\"\n"
                                "mv \"$OSTREL_ZENITY_LOG.part\" \"$OSTREL_ZENITY_LOG\"\n"
                                "save=0; folder=0; name=\n"
                                "for a in \"$@\"; do case \"$a\" in --save) save=1;; --directory) folder=1;; --filename=*) name=\"${a#--filename=}\";; esac; done\n"
                                "if [ $save = 1 ]; then echo \"$(pwd)/$name\"; elif [ $folder = 1 ]; then pwd; else exit 1; fi\n",
                                false, false, "\n");
        zenity.setExecutePermission (true);
        path.emplace ("PATH", (programs.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin")).toStdString());
        kde.emplace ("KDE_FULL_SESSION", std::nullopt);
        logPath.emplace ("OSTREL_ZENITY_LOG", log.getFullPathName().toStdString());
    }

    ~AppFileDialogsWithZenity() override
    {
        workingFolder.setAsCurrentWorkingDirectory();
        programs.deleteRecursively();
    }

    /** How the stand-in was last started: its folder, then its arguments, one a line. */
    juce::StringArray asked() const { return juce::StringArray::fromLines (log.loadFileAsString().trimEnd()); }
};

TEST_F (AppFileDialogsWithZenity, EachStartsInTheDocumentsFolderAndOkAtOnceWritesThere)
{
    if (! juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "JUCE looked for the desktop's dialog before the stand-in was on the path";
    ASSERT_FALSE (Gui::fileDialog::inWindowFor (engine));
    openWithPanels();
    ASSERT_FALSE (HasFatalFailure());
    const auto svgName = Gui::StyleFingerprintView::defaultFileName (impression->styleLabel);
    juce::StringArray clipNames;
    for (const auto& file : clips->collectDragFiles())
        clipNames.add (juce::File (file).getFileName());
    clipNames.sort (false);

    int homes = 0;
    for (const auto& layout : folderCases)
    {
        SCOPED_TRACE (layout.layout);
        const auto& homeFolder = useHome ("zenity-" + juce::String (++homes), layout);
        const auto expected = juce::String (layout.expected).isEmpty() ? homeFolder : homeFolder.getChildFile (layout.expected);
        auto filesIn = [] (const juce::File& folder)
        {
            juce::StringArray names;
            for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
                names.add (file.getFileName());
            names.sort (false);
            return names;
        };

        // A file to open: asked in the documents folder, not to save.
        log.deleteFile();
        openImport();
        ASSERT_TRUE (guitest::pumpFor ([this] { return log.existsAsFile(); }, 60000)) << "the desktop's dialog never started";
        auto lines = asked();
        EXPECT_EQ (lines[0], "folder=" + expected.getFullPathName());
        EXPECT_FALSE (lines.contains ("--save"));
        EXPECT_FALSE (lines.contains ("--directory"));

        // The picture: a save, its name proposed, written in the documents folder.
        log.deleteFile();
        openSaveSvg();
        ASSERT_TRUE (guitest::pumpFor ([&] { return expected.getChildFile (svgName).existsAsFile(); }, 60000));
        lines = asked();
        EXPECT_EQ (lines[0], "folder=" + expected.getFullPathName());
        EXPECT_TRUE (lines.contains ("--save"));
        EXPECT_TRUE (lines.contains ("--filename=" + svgName));

        // The clips: a folder to choose, shown as a folder with no name to type, and OK at once
        // writes them into the documents folder itself, with no new folder made inside it.
        const auto foldersBefore = expected.findChildFiles (juce::File::findDirectories, false).size();
        log.deleteFile();
        openSaveAll();
        ASSERT_TRUE (guitest::pumpFor ([&] { return filesIn (expected).size() == clipNames.size() + 1; }, 60000))
            << filesIn (expected).joinIntoString (", ");
        lines = asked();
        EXPECT_EQ (lines[0], "folder=" + expected.getFullPathName());
        EXPECT_TRUE (lines.contains ("--directory"));
        EXPECT_FALSE (lines.contains ("--save")) << "a folder save asks zenity to make a new folder, named after this one";
        auto wanted = clipNames;
        wanted.add (svgName);
        wanted.sort (false);
        EXPECT_EQ (filesIn (expected), wanted);
        EXPECT_EQ (expected.findChildFiles (juce::File::findDirectories, false).size(), foldersBefore);
    }
}

TEST_F (FileDialogs, AFolderThatIsGoneGivesWayToTheDocumentsFolder)
{
    open();
    editor->addToDesktop (0);
    editor->setVisible (true);
    const auto& homeFolder = useHome ("gone", folderCases[1]);
    const auto documents = homeFolder.getChildFile ("Documents");
    const auto gone = homeFolder.getChildFile ("Gone");
    ASSERT_TRUE (documents.isDirectory());

    // In the editor's window, and in the app's system dialog where that is JUCE's own window.
    for (const bool inWindow : { true, false })
        for (const juce::String name : { "", "take.mid" })
        {
            if (! inWindow && juce::FileChooser::isPlatformDialogAvailable())
                continue;
            SCOPED_TRACE ((inWindow ? "in the window, " : "the system's, ") + name);
            Gui::fileDialog::Question question;
            question.title = "Somewhere";
            question.folder = gone;
            question.fileName = name;
            question.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
            Gui::fileDialog::ask (editor.get(), inWindow, question, [] (const juce::File&) {});
            pumpAll();
            auto* dialog = juce::Component::getCurrentlyModalComponent();
            ASSERT_NE (dialog, nullptr);
            expectShows (dialog, documents, name);
            dialog->exitModalState (0);
            pumpAll();
        }
    EXPECT_FALSE (gone.exists());
}

TEST_F (FileDialogs, OnlyThePlugInKeepsItsDialogsInTheWindow)
{
    EXPECT_TRUE (Gui::fileDialog::inWindowFor (engine));
    EXPECT_FALSE (Gui::fileDialog::inWindowFor (processorkinds::makeStandaloneProcessor()->engine));
}

/** The dialogs drawn in the editor at its default and least size, for a person to look at. */
TEST_F (FileDialogs, Pictures)
{
    openWithPanels();
    ASSERT_FALSE (HasFatalFailure());
    const auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    const std::pair<const char*, juce::Point<int>> sizes[] = {
        { "default", { editor->getWidth(), editor->getHeight() } },
        { "minimum", { constrainer->getMinimumWidth(), constrainer->getMinimumHeight() } },
    };
    for (const auto& [sizeName, size] : sizes)
    {
        editor->setSize (size.x, size.y);
        pumpAll();
        prepareClips(); // a new size is an edit of the state, which leaves the clips out of date
        for (const auto& c : dialogCases ({}))
        {
            SCOPED_TRACE (juce::String (c.title) + " " + sizeName);
            c.open (*this);
            pumpAll();
            auto* dialog = shownDialog();
            ASSERT_NE (dialog, nullptr);
            EXPECT_TRUE (editor->getLocalBounds().contains (dialog->getBoundsInParent()));
            for (auto* child : dialog->getChildren())
                if (child->isVisible())
                    EXPECT_TRUE (dialog->getLocalBounds().contains (child->getBoundsInParent()))
                        << child->getBoundsInParent().toString();
            const auto name = juce::String (c.title).toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz ").replaceCharacter (' ', '-');
            writeRender (*editor, "file-dialog-" + name + "-" + sizeName);
            dialog->exitModalState (0);
            pumpAll();
        }
    }
}
