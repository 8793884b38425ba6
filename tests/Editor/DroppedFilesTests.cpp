// Files dropped on the window: the drag verdict from a bounded look at each file, and own phrase
// documents copied into their folder under a free name.

#include "EditorFixture.h"
#include "OneNoteMidiFile.h"

#include "Gui/Overlays/InScreenModal.h"
#include "Gui/Overlays/MidiImportDialog.h"
#include "Service/Presets/PresetManager.h"
#include "UniqueTempFolder.h"

using namespace editortest;

namespace
{
const char* ownPhrase = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ostrel><melodic><pattern steps=\"16\"/></melodic></Ostrel>\n";

/** A temporary folder of its own, made now and removed with the test. */
struct TempFolder
{
    juce::File dir = testfolders::uniqueTempFolder ("ostrel-drop-");
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
    const juce::File& get() const { return dir; }
};

struct DroppedFiles : EditorTest
{
    TempFolder folder;

    juce::File make (const juce::String& name, const juce::String& text)
    {
        auto file = folder.get().getChildFile (name);
        file.replaceWithText (text);
        return file;
    }
};
} // namespace

TEST_F (DroppedFiles, TheDragVerdictLooksAtEachFileBriefly)
{
    open();
    juce::MemoryBlock binary (1000, true);
    auto binaryMid = folder.get().getChildFile ("noise.mid");
    binaryMid.replaceWithData (binary.getData(), binary.getSize());

    struct Case
    {
        juce::StringArray paths;
        bool accepted;
        const char* why;
    };
    const Case cases[] = {
        { {}, true, "nothing dropped" },
        { { binaryMid.getFullPathName() }, true, "a MIDI file by its name; the import judges its bytes" },
        { { make ("Bass.xml", ownPhrase).getFullPathName() }, true, "own document" },
        { { make ("c.xml", "<?xml version=\"1.0\"?>\n<!-- a note -->\n<Ostrel/>").getFullPathName() }, true, "after a comment" },
        { { make ("d.xml", "<?xml version=\"1.0\"?><Other/>").getFullPathName() }, false, "foreign root" },
        { { make ("e.xml", "<Ostrel/>").getFullPathName() }, false, "no declaration" },
        { { make ("f.xml", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><Ostrel>&a;</Ostrel>").getFullPathName() },
          false, "entity declarations" },
        { { make ("g.xml", "<?xml version=\"1.0\"?><OstrelX/>").getFullPathName() }, false, "a longer name" },
        { { binaryMid.getFullPathName(), make ("h.txt", "plain").getFullPathName() }, false, "one refused file refuses all" },
        { { folder.get().getChildFile ("missing.mid").getFullPathName() }, false, "missing" },
        { { "relative.mid" }, false, "not a path" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (editor->isInterestedInFileDrag (c.paths), c.accepted) << c.why;
}

TEST_F (DroppedFiles, AHugeFileIsJudgedWithoutBeingRead)
{
    open();
    auto huge = folder.get().getChildFile ("huge.xml");
    {
        juce::FileOutputStream out (huge);
        out.writeText ("<?xml version=\"1.0\"?><Ostrel>", false, false, nullptr);
        juce::MemoryBlock chunk (1024 * 1024, true);
        for (int i = 0; i < 70; ++i)
            out.write (chunk.getData(), chunk.getSize());
    }
    EXPECT_FALSE (editor->isInterestedInFileDrag ({ huge.getFullPathName() })) << "beyond any phrase or preset";
    editor->filesDropped ({ huge.getFullPathName() }, 0, 0);
}

TEST_F (DroppedFiles, APhraseTakesTheNextFreeNumberAndBecomesCurrent)
{
    open();
    auto* phrases = engine.patternManager.get();
    ASSERT_NE (phrases, nullptr);
    TempFolder userFolder;
    phrases->userFolder = userFolder.get();
    userFolder.get().getChildFile ("Bass.ost").replaceWithText (ownPhrase);
    userFolder.get().getChildFile ("Bass #01.ost").replaceWithText (ownPhrase);

    editor->filesDropped ({ make ("Bass.ost", ownPhrase).getFullPathName() }, 0, 0);
    EXPECT_TRUE (userFolder.get().getChildFile ("Bass #02.ost").existsAsFile());
    EXPECT_EQ (phrases->currentName(), "Bass #02");

    // Accepted by the drag test, ignored on the drop: no melodic pattern inside.
    const auto empty = make ("Empty.ost", "<?xml version=\"1.0\"?><Ostrel/>");
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ empty.getFullPathName() }));
    editor->filesDropped ({ empty.getFullPathName() }, 0, 0);
    EXPECT_FALSE (userFolder.get().getChildFile ("Empty.ost").exists());
}

namespace
{
int importLayers (const juce::Component& editor)
{
    int layers = 0;
    for (auto* child : editor.getChildren())
        layers += dynamic_cast<Gui::InScreenModal*> (child) != nullptr && child->isVisible() ? 1 : 0;
    return layers;
}

Gui::InScreenModal* importLayer (const juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* layer = dynamic_cast<Gui::InScreenModal*> (child); layer != nullptr && layer->isVisible())
            return layer;
    return nullptr;
}

/** The file of the import dialog shown, or nothing. */
juce::String shownImportFile (const juce::Component& editor)
{
    if (auto* layer = importLayer (editor))
        for (auto* child : layer->getChildren())
            if (auto* dialog = dynamic_cast<Gui::MidiImportDialog*> (child))
                return dialog->currentPlan().file;
    return {};
}

juce::StringArray toastTitles (OstrelEngine& engine)
{
    juce::StringArray titles;
    for (const auto& toast : engine.takeToasts())
        titles.add (toast.title);
    return titles;
}
} // namespace

TEST_F (DroppedFiles, SeveralMidiFilesOpenTheirImportOneAtATime)
{
    open();
    const auto midi = oneNoteMidiFile();
    auto first = folder.get().getChildFile ("one.mid"), second = folder.get().getChildFile ("two.midi");
    first.replaceWithData (midi.getData(), midi.getSize());
    second.replaceWithData (midi.getData(), midi.getSize());
    // A phrase between them is stored at once; the second import waits for the first.
    TempFolder userFolder;
    engine.patternManager->userFolder = userFolder.get();

    editor->filesDropped ({ first.getFullPathName(), make ("Lead.ost", ownPhrase).getFullPathName(), second.getFullPathName() }, 0, 0);
    EXPECT_EQ (importLayers (*editor), 1);
    EXPECT_EQ (shownImportFile (*editor), first.getFullPathName());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
    EXPECT_TRUE (userFolder.get().getChildFile ("Lead.ost").existsAsFile());

    // While the first dialog is open the ticks leave the second alone.
    for (int i = 0; i < 3; ++i)
        editor->timerCallback();
    EXPECT_EQ (importLayers (*editor), 1);
    EXPECT_EQ (shownImportFile (*editor), first.getFullPathName());

    importLayer (*editor)->dismiss();
    pumpAll();
    editor->timerCallback();
    EXPECT_EQ (importLayers (*editor), 1);
    EXPECT_EQ (shownImportFile (*editor), second.getFullPathName()) << "the second file's import once the first closed";

    importLayer (*editor)->dismiss();
    pumpAll();
    for (int i = 0; i < 3; ++i)
        editor->timerCallback();
    EXPECT_EQ (importLayers (*editor), 0) << "two files, two dialogs";
}

TEST_F (DroppedFiles, BadFilesAreRefusedOrReportedAndLeaveTheFoldersAsTheyWere)
{
    open();
    TempFolder userFolder;
    auto* phrases = engine.patternManager.get();
    auto* presets = engine.presetManager.get();
    ASSERT_NE (phrases, nullptr);
    ASSERT_NE (presets, nullptr);
    phrases->userFolder = userFolder.get();
    presets->userFolder = userFolder.get();
    toastTitles (engine);

    // Bytes that are no MIDI file, named as one: the import names the file and opens nothing.
    juce::MemoryBlock noise (1000);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) (i * 37 + 11);
    auto binaryMid = folder.get().getChildFile ("noise.mid");
    binaryMid.replaceWithData (noise.getData(), noise.getSize());
    editor->filesDropped ({ binaryMid.getFullPathName() }, 0, 0);
    EXPECT_EQ (importLayers (*editor), 0);
    EXPECT_EQ (toastTitles (engine), juce::StringArray ("Cannot import noise.mid"));

    // An entity bomb, a foreign root, a small broken document and a large one whose start looks
    // like ours: only the last passes the drag test (its end is never read there); none is kept.
    juce::String bomb ("<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [<!ENTITY lol0 \"lol\">");
    for (int i = 1; i <= 9; ++i)
        bomb << "<!ENTITY lol" << i << " \"" << juce::String::repeatedString ("&lol" + juce::String (i - 1) + ";", 10) << "\">";
    bomb << "]>\n<Ostrel><melodic><pattern>&lol9;</pattern></melodic></Ostrel>\n";
    const struct
    {
        juce::String path;
        bool dragged;
    } silent[] = {
        { make ("bomb.xml", bomb).getFullPathName(), false },
        { make ("foreign.xml", "<?xml version=\"1.0\"?><Other><melodic><pattern/></melodic></Other>").getFullPathName(), false },
        { make ("broken.ost", "<?xml version=\"1.0\"?><Ostrel><melodic><pattern></melodic>").getFullPathName(), false },
        { make ("deep.ost", "<?xml version=\"1.0\"?><Ostrel>" + juce::String::repeatedString ("<a>", 100000)).getFullPathName(), true },
    };
    juce::StringArray paths;
    for (const auto& file : silent)
    {
        EXPECT_EQ (editor->isInterestedInFileDrag ({ file.path }), file.dragged) << file.path;
        paths.add (file.path);
    }
    editor->filesDropped (paths, 0, 0);
    EXPECT_TRUE (toastTitles (engine).isEmpty());
    EXPECT_EQ (userFolder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (phrases->currentName(), juce::String());
}

TEST_F (DroppedFiles, ANameTakenHundredTimesOrAFolderThatCannotBeMadeGetsAToastNamingTheFile)
{
    open();
    TempFolder userFolder;
    auto* phrases = engine.patternManager.get();
    ASSERT_NE (phrases, nullptr);
    phrases->userFolder = userFolder.get();
    toastTitles (engine);

    // Bass.ost and Bass #01.ost to Bass #99.ost: the numbering stops at 99.
    userFolder.get().getChildFile ("Bass.ost").replaceWithText (ownPhrase);
    for (int number = 1; number <= 99; ++number)
        userFolder.get().getChildFile ("Bass #" + juce::String (number).paddedLeft ('0', 2) + ".ost").replaceWithText (ownPhrase);
    editor->filesDropped ({ make ("Bass.ost", ownPhrase).getFullPathName() }, 0, 0);
    EXPECT_EQ (toastTitles (engine), juce::StringArray ("Couldn't keep Bass.ost"));
    EXPECT_EQ (userFolder.get().getNumberOfChildFiles (juce::File::findFiles), 100);
    EXPECT_FALSE (userFolder.get().getChildFile ("Bass #100.ost").exists());
    EXPECT_EQ (phrases->currentName(), juce::String());

    // A user folder that cannot be made (a plain file stands where its parent would be).
    const auto blocker = folder.get().getChildFile ("blocker");
    blocker.replaceWithText ("a file, not a folder");
    phrases->userFolder = blocker.getChildFile ("Phrases");
    editor->filesDropped ({ make ("Lead.ost", ownPhrase).getFullPathName() }, 0, 0);
    EXPECT_EQ (toastTitles (engine), juce::StringArray ("Couldn't keep Lead.ost"));
    EXPECT_TRUE (blocker.existsAsFile());
    EXPECT_EQ (phrases->currentName(), juce::String());
}
