// Files dropped on the window: the drag verdict from a bounded look at each file, and own phrase
// documents copied into their folder under a free name.

#include "EditorFixture.h"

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
