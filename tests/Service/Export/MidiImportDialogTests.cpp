// The import dialog: its size for a number of tracks, summaries that follow a changed target, the
// root-key option, Cancel writing nothing and Import reporting as a toast. With OSTREL_RENDER_DIR
// set, the dialog is also drawn to a PNG there for a look by eye.

#include "Gui/Overlays/InScreenModal.h"
#include "Gui/Overlays/MidiImportDialog.h"
#include "OstrelProcessor.h"
#include "Utility/TransactionLabels.h"

#include "MidoReader.h"

#include <gtest/gtest.h>

namespace juce
{
// JUCE's dispatcher of one pending message; it keeps the declaration to itself.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
namespace mi = Service::MidiImport;

void pumpDialogMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
}

struct MidiImportDialogTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    OstrelProcessor processor;
    OstrelEngine& engine = processor.engine;
    juce::File folder = juce::File::createTempFile ("midi-dialog");

    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        const auto run = miditest::runMidiScript ("write_fixtures.py", { folder.getFullPathName().toStdString() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
    }
    void TearDown() override { folder.deleteRecursively(); }

    mi::Plan planFor (const char* name)
    {
        auto plan = mi::readFile (folder.getChildFile (name));
        mi::classifyTracks (plan);
        mi::analyse (engine, plan);
        return plan;
    }

    /** A plan of n copies of one track. */
    mi::Plan planOfTracks (int n)
    {
        auto one = planFor ("bass.mid");
        mi::Plan plan = one;
        plan.tracks.clear();
        for (int i = 0; i < n; ++i)
            plan.tracks.push_back (one.tracks[0]);
        mi::classifyTracks (plan);
        mi::analyse (engine, plan);
        return plan;
    }

    void render (juce::Component& component, const char* name)
    {
        const auto* dir = std::getenv ("OSTREL_RENDER_DIR");
        if (dir == nullptr)
            return;
        const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
        juce::FileOutputStream out (juce::File (dir).getChildFile (name));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};

TEST_F (MidiImportDialogTest, SizeFollowsTheTracks)
{
    Gui::MidiImportDialog one (engine, planOfTracks (1));
    EXPECT_EQ (one.getWidth(), 560);
    EXPECT_EQ (one.getHeight(), 190);

    Gui::MidiImportDialog nine (engine, planOfTracks (9));
    EXPECT_EQ (nine.getHeight(), 420);
    // Nine rows scroll: the rows are 12 px narrower than the 536 px list.
    EXPECT_EQ (nine.rows[0]->summary.getWidth(), 524);
    EXPECT_EQ (one.rows[0]->summary.getWidth(), 536);
    render (nine, "midi-import-dialog-nine.png");
}

TEST_F (MidiImportDialogTest, TargetsSummariesAndTheRootKey)
{
    Gui::MidiImportDialog dialog (engine, planFor ("song.mid"));
    render (dialog, "midi-import-dialog-song.png");
    ASSERT_EQ (dialog.rows.size(), 2u);
    EXPECT_EQ (dialog.rows[0]->target.getSelectedId(), mi::Chord + 1);
    EXPECT_EQ (dialog.rows[1]->target.getSelectedId(), mi::MelodicA + 1);
    EXPECT_TRUE (dialog.rootKeyToggle.isEnabled());
    EXPECT_EQ (dialog.rootKeyToggle.getButtonText(), "Set the root key from the clip (looks like E)");

    dialog.rows[0]->target.setSelectedId (mi::Rhythm + 1, juce::sendNotificationSync);
    EXPECT_EQ (dialog.currentPlan().entries[0].target, mi::Rhythm);
    EXPECT_TRUE (dialog.rows[0]->summary.getText().contains ("voices")) << dialog.rows[0]->summary.getText();

    dialog.rootKeyToggle.setToggleState (true, juce::sendNotificationSync);
    dialog.rows[1]->target.setSelectedId (mi::Skip + 1, juce::sendNotificationSync);
    EXPECT_EQ (dialog.rows[1]->summary.getText(), "6 notes, skipped");
    EXPECT_FALSE (dialog.rootKeyToggle.isEnabled());
    EXPECT_FALSE (dialog.rootKeyToggle.getToggleState());
    EXPECT_FALSE (dialog.currentPlan().setRootKey);
    EXPECT_EQ (dialog.rootKeyToggle.getButtonText(), "Set the root key from the clip (no melodic track)");
}

TEST_F (MidiImportDialogTest, CancelWritesNothingAndImportReports)
{
    juce::Component editor;
    editor.setSize (1000, 700);
    // What the engine announced when it started (a machine without a MIDI sequencer says so
    // once) is not the dialog's.
    engine.takeToasts();
    const auto before = engine.state.toXmlString();

    auto* cancelled = new Gui::MidiImportDialog (engine, planFor ("bass.mid"));
    Gui::InScreenModal::show (editor, cancelled, cancelled->getWidth(), cancelled->getHeight());
    render (editor, "midi-import-dialog-in-editor.png");
    cancelled->cancelButton.triggerClick();
    pumpDialogMessages();
    EXPECT_EQ (engine.state.toXmlString(), before);
    EXPECT_TRUE (engine.takeToasts().empty());

    auto* imported = new Gui::MidiImportDialog (engine, planFor ("bass.mid"));
    Gui::InScreenModal::show (editor, imported, imported->getWidth(), imported->getHeight());
    imported->keepTakeToggle.setToggleState (false, juce::sendNotificationSync);
    imported->importButton.triggerClick();
    pumpDialogMessages();
    const auto toasts = engine.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts.front().kind, 1);
    EXPECT_EQ (toasts.front().title, "Imported bass.mid");
    EXPECT_EQ (toasts.front().text, "Bass -> Melodic A: 32 steps");
    EXPECT_NE (engine.state.toXmlString(), before);
}

TEST_F (MidiImportDialogTest, ATakeGoesToTheHistoryAndNothingImportedSaysWhy)
{
    juce::Component editor;
    editor.setSize (1000, 700);
    engine.takeToasts();
    auto showAndImport = [&] (mi::Plan plan)
    {
        auto* dialog = new Gui::MidiImportDialog (engine, std::move (plan));
        Gui::InScreenModal::show (editor, dialog, dialog->getWidth(), dialog->getHeight());
        dialog->importButton.triggerClick();
        pumpDialogMessages();
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        return engine.takeToasts();
    };

    // Every track skipped: a warning toast with the apply's reason, no state change, no undo step.
    auto skipped = planFor ("song.mid");
    for (auto& entry : skipped.entries)
        entry.target = mi::Skip;
    const auto before = engine.state.toXmlString();
    const auto undoSteps = engine.undoManager.getUndoDescriptions().size();
    auto toasts = showAndImport (skipped);
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts.front().kind, 2);
    EXPECT_EQ (toasts.front().title, "Nothing imported");
    EXPECT_EQ (toasts.front().text, "Nothing to import: every track is skipped.");
    EXPECT_EQ (engine.state.toXmlString(), before);
    EXPECT_EQ (engine.undoManager.getUndoDescriptions().size(), undoSteps);

    // One track with the take kept: two report lines, so the toast points to the history, whose
    // newest step is the import carrying both lines.
    ASSERT_GE (engine.firstFreeVariantSlot(), 0);
    const auto slot = OstrelEngine::patternLabel (engine.firstFreeVariantSlot());
    auto withTake = planFor ("bass.mid");
    ASSERT_TRUE (withTake.keepTake);
    toasts = showAndImport (withTake);
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts.front().kind, 1);
    EXPECT_EQ (toasts.front().title, "Imported bass.mid");
    EXPECT_EQ (toasts.front().text, "2 tracks reported, see History");
    EXPECT_EQ (engine.undoManager.getUndoDescriptions().size(), undoSteps + 1);
    const auto label = ostrel::decodeTransactionName (engine.undoManager.getUndoDescription());
    EXPECT_EQ (label.name, "import-midi");
    EXPECT_EQ (label.detail, "bass.mid");
    EXPECT_EQ (label.values, juce::StringArray ("Previous pattern kept in " + slot, "Bass -> Melodic A: 32 steps"));
}

TEST_F (MidiImportDialogTest, NoFreeSlotTurnsTheTakeOffAndAnOpenModalIgnoresDrops)
{
    // Every pattern slot but the playing one holds a stored pattern.
    auto variants = engine.state.getOrCreateChildWithName ("variants", nullptr);
    const auto current = variants.getProperty ("current", OstrelEngine::patternLabel (0)).toString();
    for (int slot = 0; slot < 128; ++slot)
        if (const auto label = OstrelEngine::patternLabel (slot); label != current)
        {
            juce::ValueTree stored ("variant:" + label);
            stored.appendChild (juce::ValueTree ("melodic"), nullptr);
            variants.appendChild (stored, nullptr);
        }
    ASSERT_EQ (engine.firstFreeVariantSlot(), -1);

    auto plan = planFor ("bass.mid");
    ASSERT_TRUE (plan.keepTake);
    juce::Component editor;
    editor.setSize (1000, 700);
    auto* dialog = new Gui::MidiImportDialog (engine, std::move (plan));
    EXPECT_FALSE (dialog->keepTakeToggle.isEnabled());
    EXPECT_FALSE (dialog->keepTakeToggle.getToggleState());
    EXPECT_FALSE (dialog->currentPlan().keepTake);
    Gui::InScreenModal::show (editor, dialog, dialog->getWidth(), dialog->getHeight());

    // While the dialog is open a dropped file, readable or not, is ignored without a word.
    engine.takeToasts();
    const auto broken = folder.getChildFile ("broken.mid");
    ASSERT_TRUE (broken.replaceWithText ("not a midi file"));
    for (const auto& file : { broken, folder.getChildFile ("drums.mid") })
    {
        Gui::MidiImportDialog::launchForFile (editor, engine, file);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
        EXPECT_TRUE (engine.takeToasts().empty());
    }

    // Cancel leaves the undo history as it was.
    const auto history = engine.undoManager.getUndoDescriptions();
    dialog->cancelButton.triggerClick();
    pumpDialogMessages();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ (engine.undoManager.getUndoDescriptions(), history);
    EXPECT_TRUE (engine.takeToasts().empty());
}

TEST_F (MidiImportDialogTest, DamagedFilesEndInOneToastAndTouchNothing)
{
    // Files cut short, with a chunk length past the end, announcing 10,000 tracks and holding
    // one, timed in SMPTE frames, holding no note, or not MIDI at all: one failure toast each,
    // with the reader's own text, no dialog and the state untouched.
    using Bytes = std::vector<std::uint8_t>;
    const Bytes head { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0x27, 0x10, 0, 96 }; // format 1, 10,000 tracks
    const Bytes track { 'M', 'T', 'r', 'k', 0, 0, 0, 12, 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xff, 0x2f, 0 };
    auto file = [] (Bytes header, std::initializer_list<Bytes> chunks)
    {
        for (const auto& chunk : chunks)
            header.insert (header.end(), chunk.begin(), chunk.end());
        return header;
    };
    auto oneTrack = [&] (Bytes header)
    {
        header[10] = 0;
        header[11] = 1;
        return header;
    };
    auto pastTheEnd = track;
    pastTheEnd[4] = 0x7f; // a chunk of 2 GB in a file of 34 bytes
    auto smpte = oneTrack (head);
    smpte[12] = 0xe7; // -25 frames a second
    smpte[13] = 0x28;
    auto cut = file (oneTrack (head), { track });
    cut.resize (25); // inside the track's events
    const Bytes controllers { 'M', 'T', 'r', 'k', 0, 0, 0, 8, 0, 0xb0, 7, 100, 0, 0xff, 0x2f, 0 };

    struct Case
    {
        const char* name;
        Bytes bytes;
        juce::String detail;
    };
    const Case cases[] {
        { "cut.mid", cut, "Not a Standard MIDI File: cut.mid" },
        { "length.mid", file (oneTrack (head), { pastTheEnd }), "Not a Standard MIDI File: length.mid" },
        { "tracks.mid", file (head, { track }), "Not a Standard MIDI File: tracks.mid" },
        { "smpte.mid", file (smpte, { track }), "SMPTE-timed MIDI files have no beat grid to import" },
        { "silent.mid", file (oneTrack (head), { controllers }), "The file has no notes" },
        { "byte.mid", { 0x4d }, "Not a Standard MIDI File: byte.mid" },
    };

    juce::Component editor;
    editor.setSize (1000, 700);
    engine.takeToasts();
    const auto before = engine.state.toXmlString();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = folder.getChildFile (c.name);
        ASSERT_TRUE (path.replaceWithData (c.bytes.data(), c.bytes.size()));
        Gui::MidiImportDialog::launchForFile (editor, engine, path);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        const auto toasts = engine.takeToasts();
        ASSERT_EQ (toasts.size(), 1u);
        EXPECT_EQ (toasts.front().kind, 3);
        EXPECT_EQ (toasts.front().title, juce::String ("Cannot import ") + c.name);
        EXPECT_EQ (toasts.front().text, c.detail);
        EXPECT_EQ (engine.state.toXmlString(), before);
    }

    // The same track in a whole file opens the dialog and posts nothing.
    const auto whole = folder.getChildFile ("whole.mid");
    const auto bytes = file (oneTrack (head), { track });
    ASSERT_TRUE (whole.replaceWithData (bytes.data(), bytes.size()));
    Gui::MidiImportDialog::launchForFile (editor, engine, whole);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
    EXPECT_TRUE (engine.takeToasts().empty());
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpDialogMessages();
    EXPECT_EQ (engine.state.toXmlString(), before);
}
} // namespace
