// The clips panel: its states and status texts through a preparation, stale marking, stored
// options, row colours and lengths, drags, Save all (asking before it replaces files), a clip
// file that cannot be written, and the private temporary folder.

#include "GuiTestRuntime.h"
#include "OstrelProcessor.h"
#include "Gui/Panels/Side/ClipsPanel.h"
#include "UniqueTempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace ex = Service::Export;

struct ClipsPanelTest : ::testing::Test, guitest::GuiRuntime
{
    std::unique_ptr<OstrelProcessor> processor = std::make_unique<OstrelProcessor>();
    OstrelEngine& engine = processor->engine;
    juce::File scratch = testfolders::uniqueTempFolder ("ostrel-clips-panel-");
    std::unique_ptr<Gui::ClipsPanel> panel;

    ClipsPanelTest()
    {
        if (auto* settings = engine.globalSettings.getUserSettings())
        {
            for (auto* key : { "clips/bars", "clips/transpose", "clips/combineMelodic", "clips/combineRhythm" })
                settings->removeValue (key);
            for (int v = 0; v < 21; ++v)
                settings->removeValue ("clips/include/rhythm:" + juce::String (v));
        }
    }

    ~ClipsPanelTest() override
    {
        panel.reset();
        processor.reset();
        scratch.deleteRecursively();
    }

    ostrel::SettingsFile& settings() { return *engine.globalSettings.getUserSettings(); }

    Gui::ClipsPanel& openPanel()
    {
        panel = std::make_unique<Gui::ClipsPanel> (engine);
        panel->setBounds (0, 0, 320, 480);
        panel->addToDesktop (0);
        panel->setVisible (true);
        return *panel;
    }

    /** Rhythm voices with the given labels, each with a trig on the steps v, v + 4, ... */
    void loadVoices (const juce::StringArray& labels)
    {
        juce::String rhythm = "<rhythm steps=\"16\" rhythmChannel=\"10\">";
        for (int v = 0; v < labels.size(); ++v)
        {
            rhythm << "<voice index=\"" << v << "\" note=\"" << 36 + v << "\" label=\"" << labels[v] << "\"><pattern>";
            for (int s = 0; s < 16; ++s)
                rhythm << (s % 4 == v ? "<step trig=\"1\"/>" : "<step/>");
            rhythm << "</pattern></voice>";
        }
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        auto tree = juce::ValueTree::fromXml (*xml);
        const auto part = juce::ValueTree::fromXml (rhythm + "</rhythm>");
        tree.removeChild (tree.getChildWithName (part.getType()), nullptr);
        tree.appendChild (part, nullptr);
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), out);
        processor->setStateInformation (out.getData(), (int) out.getSize());
        // no pump
    }

    void prepareToEnd()
    {
        panel->prepareButton.onClick(); // as a click does, without waiting for the message loop
        for (int tick = 0; tick < 20000 && panel->preparing; ++tick)
            panel->tick();
        ASSERT_FALSE (panel->preparing);
    }

    /** The row of a clip key; -1 when there is none. */
    int rowOf (const juce::String& key) const
    {
        for (size_t i = 0; i < panel->rows().size(); ++i)
            if (panel->rows()[i].clip.id == key)
                return (int) i;
        return -1;
    }

    /** A real edit of the piece, as any panel would make it. */
    void editThePiece() { engine.changeSerial.fetch_add (1); }
};

TEST_F (ClipsPanelTest, FreshPanelAsksForAPreparation)
{
    auto& p = openPanel();
    EXPECT_TRUE (p.emptyLabel.isVisible());
    EXPECT_EQ (p.emptyLabel.getText(), "Press Prepare to make the clips.");
    EXPECT_EQ (p.prepareButton.getButtonText(), "Prepare");
    EXPECT_EQ (p.prepareButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffffb000));
    EXPECT_FALSE (p.saveAllButton.isEnabled());
    EXPECT_EQ (p.barsValue.getText(), "natural");
    EXPECT_EQ (p.transposeValue.getText(), "0");
    EXPECT_EQ (p.dragAll.text(), "Drag all");
}

TEST_F (ClipsPanelTest, StoredOptionsAreClampedAndNotStoredAgain)
{
    struct Case
    {
        int bars, transpose;
        double shownBars, shownTranspose;
        const char* barsText;
        const char* transposeText;
    };
    const Case cases[] = { { 5000, 30, 4096, 24, "4096 bars", "+24" },
                           { -3, -30, 0, -24, "natural", "-24" },
                           { 1, -1, 1, -1, "1 bar", "-1" },
                           { 7, 12, 7, 12, "7 bars", "+12" } };
    for (const auto& c : cases)
    {
        settings().setValue ("clips/bars", c.bars);
        settings().setValue ("clips/transpose", c.transpose);
        settings().setValue ("clips/combineRhythm", true);
        auto& p = openPanel();
        SCOPED_TRACE (c.bars);
        EXPECT_EQ (p.barsSlider.getValue(), c.shownBars);
        EXPECT_EQ (p.transposeSlider.getValue(), c.shownTranspose);
        EXPECT_EQ (p.barsValue.getText(), c.barsText);
        EXPECT_EQ (p.transposeValue.getText(), c.transposeText);
        EXPECT_TRUE (p.combineRhythm.getToggleState());
        // Restoring wrote nothing back: the out-of-range values are still what the file says.
        EXPECT_EQ (settings().getIntValue ("clips/bars"), c.bars);
        EXPECT_EQ (settings().getIntValue ("clips/transpose"), c.transpose);
    }
}

TEST_F (ClipsPanelTest, SliderHoldLines)
{
    auto& p = openPanel();
    const std::tuple<double, const char*, double, const char*> cases[] = {
        { 0, "natural: each clip's own loop", 0, "no transpose" },
        { 1, "1 bar", -1, "-1 semitone" },
        { 7, "7 bars", 12, "+12 semitones" },
    };
    for (const auto& [bars, barsHold, transpose, transposeHold] : cases)
    {
        p.barsSlider.setValue (bars == 0 ? 3 : 0, juce::sendNotificationSync);
        p.barsSlider.setValue (bars, juce::sendNotificationSync);
        p.transposeSlider.setValue (transpose == 0 ? 3 : 0, juce::sendNotificationSync);
        p.transposeSlider.setValue (transpose, juce::sendNotificationSync);
        EXPECT_EQ (p.barsSlider.getProperties()["ostrelHolds"].toString(), barsHold);
        EXPECT_EQ (p.transposeSlider.getProperties()["ostrelHolds"].toString(), transposeHold);
    }
    // Moving an option stores all four.
    EXPECT_EQ (settings().getIntValue ("clips/bars", -99), 7);
    EXPECT_EQ (settings().getIntValue ("clips/transpose", -99), 12);
}

TEST_F (ClipsPanelTest, PreparationMakesRowsThatAnEditDims)
{
    loadVoices ({ "Kick", "Snare" });
    auto& p = openPanel();
    prepareToEnd();

    // The fresh piece's melodic phrase and the two voices.
    ASSERT_EQ (p.rows().size(), 3u);
    ASSERT_EQ (p.chips.size(), 3u);
    EXPECT_GE (rowOf ("rhythm:0"), 0);
    EXPECT_GE (rowOf ("rhythm:1"), 0);
    EXPECT_TRUE (p.clipsCurrent());
    EXPECT_EQ (p.statusLabel.getText(), "3 clips");
    EXPECT_FALSE (p.emptyLabel.isVisible());
    EXPECT_TRUE (p.saveAllButton.isEnabled());
    EXPECT_EQ (p.collectDragFiles().size(), 3);
    EXPECT_EQ (p.dragAll.text(), "Drag all (3)");
    EXPECT_EQ (p.chips[0]->opacity(), 1.0f);
    EXPECT_EQ (p.prepareButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff262626));
    EXPECT_TRUE (engine.activities.view().entries.empty());
    // Row geometry: 30 high at a pitch of 32.
    EXPECT_EQ (p.chips[1]->getBounds().getY(), 32);
    EXPECT_EQ (p.chips[1]->getHeight(), 30);

    editThePiece();
    p.tick();
    EXPECT_TRUE (p.stale);
    EXPECT_EQ (p.statusLabel.getText(), "Out of date: press Prepare.");
    EXPECT_FALSE (p.saveAllButton.isEnabled());
    EXPECT_FLOAT_EQ (p.chips[0]->opacity(), 0.45f);
    EXPECT_FLOAT_EQ (p.dragAll.opacity(), 0.45f);
    EXPECT_EQ (p.dragAll.text(), "Drag all (3)"); // the count whatever the state
    EXPECT_EQ (p.prepareButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffffb000));
}

TEST_F (ClipsPanelTest, CancellingAndEditingWhilePreparing)
{
    loadVoices ({ "Kick" });
    auto& p = openPanel();
    p.prepareButton.onClick(); // as a click does, without waiting for the message loop
    EXPECT_EQ (p.prepareButton.getButtonText(), "Cancel");
    EXPECT_EQ (p.statusLabel.getText(), "preparing...");
    EXPECT_EQ (engine.activities.view().entries.size(), 1u);
    EXPECT_EQ (engine.activities.view().entries[0].label, "Preparing clips");
    EXPECT_EQ (p.emptyLabel.getText(), "Preparing...");

    p.prepareButton.onClick(); // as a click does, without waiting for the message loop
    EXPECT_EQ (p.statusLabel.getText(), "Cancelled.");
    EXPECT_EQ (p.emptyLabel.getText(), "Press Prepare to make the clips.");
    EXPECT_TRUE (engine.activities.view().entries.empty());

    // With earlier clips, an edit while preparing cancels and the message wins over the notice.
    prepareToEnd();
    p.prepareButton.onClick(); // as a click does, without waiting for the message loop
    editThePiece();
    p.tick();
    EXPECT_FALSE (p.preparing);
    EXPECT_TRUE (p.stale);
    EXPECT_EQ (p.statusLabel.getText(), "The piece changed while preparing. Press Prepare again.");

    // An option change is an edit too.
    prepareToEnd();
    EXPECT_FALSE (p.stale);
    p.combineRhythm.triggerClick();
    guitest::pumpAll();
    EXPECT_TRUE (p.stale);
}

TEST_F (ClipsPanelTest, HiddenPanelCancelsItsPreparation)
{
    loadVoices ({ "Kick" });
    auto& p = openPanel();
    p.prepareButton.onClick(); // as a click does, without waiting for the message loop
    p.setVisible (false);
    p.tick();
    EXPECT_FALSE (p.preparing);
    EXPECT_EQ (p.statusLabel.getText(), "Cancelled: the panel was closed.");
}

TEST_F (ClipsPanelTest, RowColoursAndLengths)
{
    auto& p = openPanel();
    auto hue = [this] (int voice)
    {
        double h = std::fmod ((double) engine.rhythmVoiceHue (voice), 360.0);
        return juce::Colour::fromHSL ((float) ((h < 0 ? h + 360.0 : h) / 360.0), 1.0f, 0.5f, 1.0f);
    };
    const std::pair<const char*, juce::Colour> cases[] = {
        { "chord", juce::Colour (0xffa563f0) },       { "melodicA", juce::Colour (0xffff0000) },
        { "melodic", juce::Colour (0xffff0000) },     { "melodicB", juce::Colour (0xff6c6cff) },
        { "rhythm", juce::Colour (0xff00ff15) },      { "rhythm:25", juce::Colour (0xff00ff15) },
        { "rhythm:-1", juce::Colour (0xff00ff15) },   { "rhythm:3", hue (3) },
        { "rhythm: 20x", hue (20) },                  { "rhythm:kick", hue (0) },
    };
    for (const auto& [key, colour] : cases)
        EXPECT_EQ (p.barColour (key), colour) << key;
}

TEST_F (ClipsPanelTest, DragsStartAtSixPixelsAndOnlyFromCurrentRows)
{
    loadVoices ({ "Kick", "Snare" });
    auto& p = openPanel();
    prepareToEnd();
    juce::Array<juce::StringArray> dragged;
    p.performFileDrag = [&dragged] (juce::Component&, const juce::StringArray& paths) { dragged.add (paths); };
    const int kick = rowOf ("rhythm:0"), snare = rowOf ("rhythm:1");
    ASSERT_GE (kick, 0);
    ASSERT_GE (snare, 0);
    auto& chip = *p.chips[(size_t) kick];
    auto dragTo = [] (juce::Component& target, int dx)
    {
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Point<float> from (10.0f, 10.0f), to (10.0f + (float) dx, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);
        const juce::MouseEvent down (source, from, held, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, from, now, 1, false);
        target.mouseDown (down);
        const juce::MouseEvent drag (source, to, held, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, from, now, 1, true);
        target.mouseDrag (drag);
        target.mouseUp (drag);
    };
    dragTo (chip, 5);
    EXPECT_TRUE (dragged.isEmpty());
    dragTo (chip, 6);
    ASSERT_EQ (dragged.size(), 1);
    EXPECT_EQ (dragged[0], juce::StringArray (p.rows()[(size_t) kick].file.getFullPathName()));

    dragTo (p.dragAll, 6);
    ASSERT_EQ (dragged.size(), 2);
    EXPECT_EQ (dragged[1].size(), 3);

    // Unticked: dim, left out of Drag all, and no drag of its own.
    chip.includeBox.triggerClick();
    guitest::pumpAll();
    EXPECT_FALSE (p.rows()[(size_t) kick].included);
    EXPECT_FLOAT_EQ (chip.opacity(), 0.45f);
    EXPECT_EQ (p.dragAll.text(), "Drag all (2)");
    EXPECT_FALSE (settings().getBoolValue ("clips/include/rhythm:0", true));
    dragTo (chip, 8);
    EXPECT_EQ (dragged.size(), 2);

    // A row whose file went missing is dim too.
    p.rows()[(size_t) snare].file.deleteFile();
    EXPECT_FLOAT_EQ (p.chips[(size_t) snare]->opacity(), 0.45f);
    EXPECT_EQ (p.dragAll.text(), "Drag all (1)");

    // Stale rows drag nothing.
    chip.includeBox.triggerClick();
    guitest::pumpAll();
    editThePiece();
    p.tick();
    dragTo (chip, 8);
    dragTo (p.dragAll, 8);
    EXPECT_EQ (dragged.size(), 2);
}

TEST_F (ClipsPanelTest, SaveAllAsksOnceBeforeReplacing)
{
    loadVoices ({ "Kick", "Snare" });
    auto& p = openPanel();
    prepareToEnd();
    const auto target = scratch.getChildFile ("out");
    ASSERT_TRUE (target.createDirectory());
    const auto kickRow = (size_t) rowOf ("rhythm:0"), snareRow = (size_t) rowOf ("rhythm:1");
    ASSERT_LT (snareRow, p.rows().size());
    const auto kick = p.rows()[kickRow].file.getFileName(), snare = p.rows()[snareRow].file.getFileName();
    ASSERT_TRUE (target.getChildFile (kick).replaceWithText ("mine"));
    ASSERT_TRUE (target.getChildFile (snare).replaceWithText ("mine too"));
    engine.takeToasts();

    int asked = 0;
    juce::StringArray askedNames;
    std::function<void (bool)> answer;
    p.confirmReplace = [&] (const juce::StringArray& names, std::function<void (bool)> reply)
    {
        ++asked;
        askedNames = names;
        answer = std::move (reply);
    };
    juce::Array<juce::File> files { p.rows()[kickRow].file, p.rows()[snareRow].file };
    p.saveAllInto (target, files);
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (askedNames, juce::StringArray (kick, snare));
    EXPECT_EQ (target.getChildFile (kick).loadFileAsString(), "mine"); // nothing before the answer
    answer (false);
    EXPECT_EQ (target.getChildFile (kick).loadFileAsString(), "mine");
    EXPECT_TRUE (engine.takeToasts().empty());

    p.saveAllInto (target, files);
    answer (true);
    EXPECT_EQ (target.getChildFile (kick).getSize(), p.rows()[kickRow].file.getSize());
    auto toasts = engine.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts[0].title, "Clips saved");
    EXPECT_EQ (toasts[0].kind, 1);
    EXPECT_EQ (toasts[0].text, "2 of 2 clips written to " + target.getFullPathName());

    // A new folder asks nothing and is made first.
    asked = 0;
    const auto fresh = scratch.getChildFile ("new/deeper");
    p.saveAllInto (fresh, files);
    EXPECT_EQ (asked, 0);
    EXPECT_TRUE (fresh.getChildFile (kick).existsAsFile());
}

TEST_F (ClipsPanelTest, SaveAllRefusesWhenNothingIsCurrent)
{
    auto& p = openPanel();
    engine.takeToasts();
    p.saveAll();
    auto toasts = engine.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    EXPECT_EQ (toasts[0].title, "Nothing to save");
    EXPECT_EQ (toasts[0].text, "Press Prepare first.");
}

TEST_F (ClipsPanelTest, AClipThatCannotBeWrittenIsSaidInTheStatusLine)
{
    loadVoices ({ "Kick", "Snare" });
    auto& p = openPanel();
    // A file where the first render folder should go: no clip of that preparation can be written.
    const auto temp = p.preparation.temporaryFolder();
    ASSERT_TRUE (Service::Export::ClipPreparation::makePrivateFolder (temp.getParentDirectory()));
    ASSERT_TRUE (Service::Export::ClipPreparation::makePrivateFolder (temp));
    ASSERT_TRUE (temp.getChildFile ("render-1").replaceWithText ("in the way"));
    prepareToEnd();
    ASSERT_EQ (p.rows().size(), 3u);
    EXPECT_EQ (p.statusLabel.getText(), "3 clips, 3 not written");
    juce::StringArray names;
    for (const auto& row : p.rows())
        names.add (row.clip.name);
    EXPECT_TRUE (names.contains ("Kick") && names.contains ("Snare"));
    EXPECT_EQ (p.statusLabel.getProperties()["ostrelHolds"].toString(), "not written: " + names.joinIntoString (", "));
    EXPECT_FLOAT_EQ (p.chips[0]->opacity(), 0.45f);
}

TEST_F (ClipsPanelTest, AnUnusableClipNameIsNamedByItsKey)
{
    loadVoices ({ "???", "Snare" });
    auto& p = openPanel();
    prepareToEnd();
    const int odd = rowOf ("rhythm:0"), snare = rowOf ("rhythm:1");
    ASSERT_GE (odd, 0);
    ASSERT_GE (snare, 0);
    // "rhythm:0" loses its colon as any name does.
    const auto& file = p.rows()[(size_t) odd].file;
    EXPECT_TRUE (file.getFileName().endsWith ("rhythm0.mid")) << file.getFullPathName();
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (p.rows()[(size_t) snare].file.getFileName().endsWith ("Snare.mid"));
}

TEST_F (ClipsPanelTest, TemporaryFolderIsPrivateAndFollowsNoLink)
{
    auto& p = openPanel();
    const auto temp = p.preparation.temporaryFolder();
    EXPECT_EQ (temp.getParentDirectory().getFileName(), "Ostrel Clips-" + juce::String ((juce::uint64) ::getuid()));

    // A folder with rights for others gets them taken away.
    const auto open = scratch.getChildFile ("open");
    ASSERT_TRUE (open.createDirectory());
    ::chmod (open.getFullPathName().toRawUTF8(), 0777);
    EXPECT_TRUE (ex::ClipPreparation::makePrivateFolder (open));
    struct stat info {};
    ASSERT_EQ (::stat (open.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // A link in the folder's place is refused, and what it points at keeps its rights.
    const auto elsewhere = scratch.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ::chmod (elsewhere.getFullPathName().toRawUTF8(), 0755);
    const auto link = scratch.getChildFile ("link");
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (ex::ClipPreparation::makePrivateFolder (link));
    ASSERT_EQ (::stat (elsewhere.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0755u);

    // A preparation whose shared folder is a link starts nothing and writes nothing there.
    {
        ex::ClipPreparation linked (engine, link.getChildFile ("panel"));
        const auto started = linked.start ({});
        EXPECT_TRUE (started.failed());
        EXPECT_EQ (started.getErrorMessage(), "Cannot use the clips folder " + link.getFullPathName());
        EXPECT_FALSE (linked.isRunning());
        EXPECT_TRUE (engine.activities.view().entries.empty());
    }
    EXPECT_FALSE (elsewhere.getChildFile ("panel").exists());

    // A plain file is no folder.
    const auto file = scratch.getChildFile ("file");
    ASSERT_TRUE (file.replaceWithText ("x"));
    EXPECT_FALSE (ex::ClipPreparation::makePrivateFolder (file));

    // A new folder is made owner-only.
    const auto made = scratch.getChildFile ("made");
    EXPECT_TRUE (ex::ClipPreparation::makePrivateFolder (made));
    ASSERT_EQ (::stat (made.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

TEST_F (ClipsPanelTest, LayoutOfANarrowPanel)
{
    auto& p = openPanel();
    p.setBounds (0, 0, 200, 400);
    EXPECT_EQ (p.barsCaption.getBounds(), juce::Rectangle<int> (8, 8, 64, 26));
    EXPECT_EQ (p.barsSlider.getBounds(), juce::Rectangle<int> (72, 8, 56, 26));
    EXPECT_EQ (p.barsValue.getBounds(), juce::Rectangle<int> (128, 8, 64, 26));
    EXPECT_EQ (p.transposeCaption.getY(), 36);
    // Button row at the bottom: 400 - 8 - 26.
    EXPECT_EQ (p.saveAllButton.getBounds(), juce::Rectangle<int> (82, 366, 110, 26));
    EXPECT_EQ (p.importButton.getBounds(), juce::Rectangle<int> (8, 366, 68, 26));
    EXPECT_EQ (p.statusLabel.getBounds(), juce::Rectangle<int> (8, 346, 184, 16));

    p.setBounds (0, 0, 10, 10);
    for (auto* child : p.getChildren())
    {
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }
    EXPECT_EQ (p.rowsContainer.getHeight(), 1);
}
} // namespace

namespace
{
TEST_F (ClipsPanelTest, DetailLinesAndRowsThatNeedAScrollBar)
{
    loadVoices ({ "Kick", "Snare" });
    auto& p = openPanel();
    prepareToEnd();
    ASSERT_GE (p.rows().size(), 3u);
    ASSERT_EQ (p.result().numerator, 4);
    ASSERT_EQ (p.result().denominator, 4);

    // A voice with a hit on every fourth sixteenth: each of its loops is one bar of 4/4 with four
    // notes, however many loops its natural length unrolls.
    const int kick = rowOf ("rhythm:0");
    ASSERT_GE (kick, 0);
    const int steps = p.rows()[(size_t) kick].clip.steps;
    ASSERT_EQ (steps % 16, 0) << steps;
    const int loops = steps / 16;
    EXPECT_EQ (p.chips[(size_t) kick]->detailText(), juce::String (loops) + (loops == 1 ? " bar / " : " bars / ")
                                                         + juce::String (steps) + " steps / " + juce::String (steps / 4) + " notes");

    // Every row: bars from the length in beats (4 to a bar here), whole within 0.01, else two
    // decimals.
    for (size_t i = 0; i < p.rows().size(); ++i)
    {
        const auto& clip = p.rows()[i].clip;
        const double bars = clip.length / 4.0;
        const auto whole = std::round (bars);
        const juce::String length = std::abs (bars - whole) <= 0.01
                                        ? juce::String ((int) whole) + (whole == 1.0 ? " bar" : " bars")
                                        : juce::String (bars, 2) + " bars";
        EXPECT_EQ (p.chips[i]->detailText(),
                   length + " / " + juce::String (clip.steps) + " steps / " + juce::String ((int) clip.notes.size()) + " notes");
    }

    // Rows 30 high at a pitch of 32: in a list too short for them all, they and the drag-all
    // strip give way to the scroll bar.
    const int rows = (int) p.rows().size();
    p.setBounds (0, 0, 320, 200);
    const int listHeight = p.viewport.getHeight();
    ASSERT_GT (32 * rows, listHeight);
    const int width = p.viewport.getWidth() - p.viewport.getScrollBarThickness();
    EXPECT_EQ (p.chips[0]->getWidth(), width);
    EXPECT_EQ (p.dragAll.getRight(), p.viewport.getX() + width);
    EXPECT_EQ (p.dragAll.getHeight(), 30);
    EXPECT_EQ (p.rowsContainer.getHeight(), 32 * rows);
    p.setBounds (0, 0, 320, 480);
    ASSERT_LE (32 * rows, p.viewport.getHeight());
    EXPECT_EQ (p.chips[0]->getWidth(), p.viewport.getWidth()) << "room for every row: the full width";
}
} // namespace

TEST_F (ClipsPanelTest, APartLeftOutIsNamedInTheStatusLine)
{
    loadVoices ({ "Kick", "Snare" });
    auto setMute = [&] (const char* id, float value)
    {
        auto* parameter = engine.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (value);
    };
    // A chord part with blocks, muted with the rhythm, as a first open leaves them.
    ASSERT_TRUE (engine.generateChordProgression (engine.chordGenreIndex, 7, 16, -1));
    ASSERT_GT (engine.state.getChildWithName ("chord").getChildWithName ("pattern").getNumChildren(), 0);
    setMute ("RHYTHM:MUTE", 1.0f);
    setMute ("CHORD:MUTE", 1.0f);
    setMute ("MELODIC:MUTE", 0.0f);

    auto& p = openPanel();
    prepareToEnd();
    ASSERT_EQ (p.rows().size(), 1u);
    EXPECT_EQ (p.rows()[0].clip.id.substring (0, 7), "melodic");
    EXPECT_EQ (p.statusLabel.getText(), "1 clip; left out: rhythm (muted), chord (muted)");
    EXPECT_EQ (p.statusLabel.getProperties()["ostrelHolds"].toString(),
               "The rhythm sequencer is muted. The chord sequencer is muted.");

    // Unmuted, the chord part gets its clip and nothing is left out.
    setMute ("RHYTHM:MUTE", 0.0f);
    setMute ("CHORD:MUTE", 0.0f);
    prepareToEnd();
    EXPECT_GE (rowOf ("chord"), 0);
    EXPECT_GE (rowOf ("rhythm:0"), 0);
    EXPECT_EQ (p.statusLabel.getText(), juce::String ((int) p.rows().size()) + " clips");
    EXPECT_TRUE (p.statusLabel.getProperties()["ostrelHolds"].toString().isEmpty());
}
