// The real editor at 1140 by 520 in the rhythm view, fresh and on the densest state, written to
// $OSTREL_RENDER_DIR (else the gallery folder) for a person to look at, with pixel checks of the
// row fills, the current row and the amber length marker.

#include "Editor/EditorFixture.h"

#include "DenseState.h"
#include "Gui/GallerySupport.h"
#include "Gui/Panels/Rhythm/RhythmFreeze.h"
#include "Gui/Panels/Rhythm/RhythmPanel.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "SavedStates.h"
#include "Sequencer/LaneFiring.h"
#include "Service/Bindings/RhythmBindings.h"
#include "Service/State/RhythmTree.h"
#include "Style/Abbreviation.h"
#include "Style/TextMeasure.h"

using namespace editortest;

namespace
{
struct RhythmRender : EditorTest
{
    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }

    juce::Image renderTo (const juce::String& name, int height = 520)
    {
        editor->setSize (1140, height);
        pumpAll();
        const auto image = gallery::renderComponent (*editor, 1.0f);
        const auto folder = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {});
        const auto file = (folder.isNotEmpty() ? juce::File (folder) : gallery::sheetFolder()).getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return image;
    }

    /** Shows the rhythm view as a user's switch does: through the state, which the editor follows. */
    void showRhythm()
    {
        engine.state.setProperty ("showRhythm", 1, nullptr);
        engine.state.setProperty ("showChord", 0, nullptr);
        // The editor's tick shows the panel and lays out its rows.
        ASSERT_TRUE (waitUntil ([&] {
            auto& panel = steps().rhythmPanel;
            return panel.isVisible() && panel.getHeight() > 0 && ! panel.rowLayout().voices.empty();
        }));
    }

    /** The lane draws a voice's window from the published snapshot, which the engine's timer
        brings up to date: waits until the voice's window is that many steps. */
    bool waitForWindow (int voice, int steps)
    {
        return waitUntil ([&] { return ostrel::rhythmVoiceStepWindow (engine.messageThreadLaneContext_(), voice) == steps; });
    }

    /** The panel's row of a voice in editor coordinates: its top and height. */
    std::pair<float, float> rowOf (int voice)
    {
        auto& panel = steps().rhythmPanel;
        const auto layout = panel.rowLayout();
        const int n = (int) layout.voices.size();
        for (int i = 0; i < n; ++i)
            if (layout.voices[(size_t) i] == voice)
            {
                const auto origin = editor->getLocalPoint (&steps(), juce::Point<float> (0.0f, layout.top + (float) (n - 1 - i) * layout.rowHeight));
                return { origin.y, layout.rowHeight };
            }
        return { -1.0f, 0.0f };
    }
};
} // namespace

TEST_F (RhythmRender, FreshRhythmView)
{
    open (true);
    showRhythm();
    engine.generateRhythmGrammar (0, 16, {});
    steps().setCurrentRhythmVoice (2);
    ASSERT_TRUE (waitForWindow (0, 16));
    const auto image = renderTo ("rhythm-fresh");
    auto& panel = steps().rhythmPanel;
    ASSERT_TRUE (panel.isVisible());
    const auto layout = panel.rowLayout();
    ASSERT_TRUE (layout.valid);
    EXPECT_EQ (layout.voices.size(), (size_t) engine.rhythmLaneOrder().size());

    // Clear of the hits' 4-pixel inset, the current row is the selected grey and the others show
    // their alternating fills.
    const auto gridX = (int) editor->getLocalPoint (&steps(), juce::Point<float> (panel.gridLeft(), 0.0f)).x;
    for (int voice : { 0, 1, 2 })
    {
        const auto [top, height] = rowOf (voice);
        ASSERT_GT (height, 8.0f);
        // The first pixel column of a step cell, inside the row and clear of the hit's 4-pixel inset.
        const auto pixel = image.getPixelAt (gridX + 2, (int) (top + height - 2.0f));
        const auto expected = voice == 2 ? 0xff2a2a2au : (voice & 1) != 0 ? 0xff141414u : 0xff1c1c1cu;
        EXPECT_EQ (pixel.getARGB(), expected) << voice;
    }
}

TEST_F (RhythmRender, AMutedRowDarkensMoreThanADeviceOwnedOneUnlessThePartIsMuted)
{
    open (true);
    showRhythm();
    engine.generateRhythmGrammar (0, 16, {});
    steps().setCurrentRhythmVoice (0);
    // Rows without hits, so that only the fills show: 2 and 3 muted, 4 and 5 owned by a device,
    // 6 both.
    auto rhythm = engine.ensureRhythmVoices();
    for (int v = 1; v <= 6; ++v)
    {
        auto voice = RhythmTree::findVoice (rhythm, v);
        voice.removeProperty (RhythmTree::ids::voiceSteps, nullptr);
        RhythmTree::setVoiceHidden (rhythm, v, false, nullptr);
        for (int s = 0; s < 16; ++s)
            RhythmTree::setStepTrig (rhythm, v, s, false, nullptr);
        voice.setProperty (RhythmTree::ids::muted, v == 2 || v == 3 || v == 6 ? 1 : 0, nullptr);
        voice.setProperty (RhythmTree::ids::deviceOwned, v == 4 || v == 5 || v == 6 ? 1 : 0, nullptr);
    }
    engine.connectRhythm();
    ASSERT_TRUE (waitForWindow (1, 16));
    ASSERT_TRUE (waitUntil ([&] { return engine.rhythmBindings->rhythmVoices_[6].deviceOwned.load() != 0
                                         && engine.rhythmBindings->rhythmVoices_[6].muted.load() != 0; }));

    // Black at alpha a over a channel c leaves c (255 - a) / 255: the even rows' 0x1C becomes 15
    // under 0x73 and 20 under 0x4C, the odd rows' 0x14 becomes 11 and 14.
    struct Row
    {
        int voice, shaded, plain;
    };
    const Row rows[] { { 1, 0x14, 0x14 }, { 2, 15, 0x1c }, { 3, 11, 0x14 }, { 4, 20, 0x1c }, { 5, 14, 0x14 }, { 6, 15, 0x1c } };
    auto& panel = steps().rhythmPanel;
    for (const bool partMuted : { false, true })
    {
        if (auto* mute = engine.apvts.getParameter ("RHYTHM:MUTE"))
            mute->setValueNotifyingHost (partMuted ? 1.0f : 0.0f);
        const auto image = renderTo (partMuted ? "rhythm-rows-part-muted" : "rhythm-rows-muted");
        const auto gridX = (int) editor->getLocalPoint (&steps(), juce::Point<float> (panel.gridLeft(), 0.0f)).x;
        for (const auto& row : rows)
        {
            const auto [top, height] = rowOf (row.voice);
            ASSERT_GT (height, 4.0f) << row.voice;
            const auto pixel = image.getPixelAt (gridX + 2, (int) (top + height / 2.0f));
            const int expected = partMuted ? row.plain : row.shaded;
            EXPECT_NEAR (pixel.getRed(), expected, 1) << row.voice << (partMuted ? " part muted" : "");
            EXPECT_EQ (pixel.getRed(), pixel.getBlue()) << row.voice;
        }
    }
}

TEST_F (RhythmRender, DenseRhythmViewWithAnOwnLength)
{
    auto tree = savedstates::savedTree (*processor);
    densestate::makeDense (tree, 128, 16);
    densestate::addAllParts (tree, 128);
    tree.removeProperty ("virgin", nullptr);
    tree.setProperty ("windowWidth", 1140, nullptr);
    tree.setProperty ("windowHeight", 520, nullptr);
    ASSERT_TRUE (savedstates::restore (*processor, tree));
    open();
    showRhythm();
    engine.setRhythmVoiceSteps (4, 12, true);
    ASSERT_TRUE (waitForWindow (4, 12));
    const auto image = renderTo ("rhythm-dense");

    auto& panel = steps().rhythmPanel;
    const auto& grid = steps().getGrid();
    ASSERT_TRUE (grid.valid);
    const auto [top, height] = rowOf (4);
    ASSERT_GT (height, 0.0f);
    if (grid.firstVisible <= 12 && 12 <= grid.firstVisible + grid.visibleStepCount)
    {
        const float x = panel.gridLeft() + (float) (12 - grid.firstVisible) * grid.columnWidth - 1.0f;
        const auto at = editor->getLocalPoint (&steps(), juce::Point<float> (x, 0.0f));
        const int y = (int) (top + height / 2.0f);
        // Two pixels wide at a fractional x: one whole amber pixel between two blended ones.
        int amber = 0;
        for (int dx = -1; dx <= 2; ++dx)
            amber += image.getPixelAt ((int) at.x + dx, y).getARGB() == 0xffffb000u ? 1 : 0;
        EXPECT_GE (amber, 1);
    }
}

TEST_F (RhythmRender, AHitIsPaintedInItsHueAndAShortOneStillShows)
{
    open (true);
    showRhythm();
    engine.generateRhythmGrammar (0, 16, {});
    auto rhythm = engine.ensureRhythmVoices();
    for (int s = 0; s < 16; ++s)
        RhythmTree::setStepTrig (rhythm, 5, s, s == 3 || s == 9, nullptr);
    // Step 3 a green drum hit of one step; step 9 a blue one a tenth of a step long, too short
    // for a body inside the cell's 4-pixel inset.
    auto voice = RhythmTree::findVoice (rhythm, 5);
    // Shown, at the pattern's length, whatever the generator chose.
    voice.removeProperty (RhythmTree::ids::voiceSteps, nullptr);
    RhythmTree::setVoiceHidden (rhythm, 5, false, nullptr);
    RhythmTree::voiceStep (voice, 3).setProperty (RhythmTree::ids::hue, 120, nullptr);
    RhythmTree::voiceStep (voice, 9).setProperty (RhythmTree::ids::hue, 240, nullptr);
    RhythmTree::voiceStep (voice, 9).setProperty (RhythmTree::ids::len, 10, nullptr);
    for (int s : { 3, 9 })
        RhythmTree::voiceStep (voice, s).setProperty (RhythmTree::ids::note, -1, nullptr);
    engine.connectRhythm();
    steps().setCurrentRhythmVoice (0);
    ASSERT_TRUE (waitForRhythmHits (5, { 3, 9 }));
    const auto image = renderTo ("rhythm-hues");

    auto& panel = steps().rhythmPanel;
    const auto& grid = steps().getGrid();
    ASSERT_EQ (grid.firstVisible, 0);
    const auto [top, height] = rowOf (5);
    ASSERT_GT (height, 12.0f);
    const auto columnX = [&] (int step) {
        return editor->getLocalPoint (&steps(), juce::Point<float> (panel.gridLeft() + (float) step * grid.columnWidth, 0.0f)).x;
    };

    // Inside the stored hit's body, clear of its outline and its text: the green of its hue.
    const auto body = image.getPixelAt ((int) (columnX (3) + 8.0f), (int) (top + height - 7.0f));
    EXPECT_GT (body.getGreen(), 2 * body.getRed()) << body.toDisplayString (true);
    EXPECT_GT (body.getGreen(), 2 * body.getBlue()) << body.toDisplayString (true);
    EXPECT_GE (body.getGreen(), 0x50) << body.toDisplayString (true);

    // The short hit is a blue stroke at the cell's inset, not nothing.
    const auto stroke = image.getPixelAt ((int) std::round (columnX (9) + 4.0f), (int) (top + height / 2.0f));
    EXPECT_GT (stroke.getBlue(), 2 * stroke.getRed()) << stroke.toDisplayString (true);
    EXPECT_GE (stroke.getBlue(), 0x50) << stroke.toDisplayString (true);
    // Right of it the row's own fill shows.
    const auto after = image.getPixelAt ((int) (columnX (9) + grid.columnWidth / 2.0f), (int) (top + height / 2.0f));
    EXPECT_EQ (after.getARGB(), 0xff141414u) << after.toDisplayString (true);
}

TEST_F (RhythmRender, FrozenVoicesShowTheirNotesAndChords)
{
    open (true);
    showRhythm();
    engine.generateRhythmGrammar (0, 16, {});
    engine.generateChordProgression (0, 7, 16, -1);
    // Four rows leave room for the frozen chord voice's mini roll.
    auto rhythm = engine.ensureRhythmVoices();
    for (int v = 4; v < RhythmTree::voiceCount; ++v)
        RhythmTree::findVoice (rhythm, v).setProperty (RhythmTree::ids::hidden, 1, nullptr);
    engine.connectRhythm();
    pumpAll();
    if (auto* mute = engine.apvts.getParameter ("CHORD:MUTE"))
        mute->setValueNotifyingHost (0.0f);
    pumpAll();
    const auto chord = Gui::freezeChordIntoVoice (engine, 0);
    EXPECT_TRUE (chord.kind == 1 || chord.kind == 2) << chord.title << ": " << chord.text;
    const auto melodic = Gui::freezeMelodicIntoVoice (engine, 1, 0);
    EXPECT_TRUE (melodic.kind == 1 || melodic.kind == 2) << melodic.title << ": " << melodic.text;
    steps().setCurrentRhythmVoice (2);
    // The freezes write whole 128-step lines and lengthen the pattern to them.
    ASSERT_TRUE (waitForWindow (0, 128));
    EXPECT_EQ (engine.rhythmBindings->rhythmVoices_[0].frozen.load(), 3);
    renderTo ("rhythm-frozen");
    auto& panel = steps().rhythmPanel;
    const auto layout = panel.rowLayout();
    ASSERT_EQ (layout.voices.size(), 4u);
    EXPECT_GE (layout.rowHeight, 32.0f);
}

TEST_F (RhythmRender, ChordViewWithAGeneratedProgression)
{
    open (true);
    engine.generateChordProgression (0, 7, 16, -1);
    steps().setShowChord (true, false);
    pumpAll();
    auto& panel = steps().chordPanel;
    panel.selectBlockAt (-1);
    const auto image = renderTo ("chord-stopped");
    ASSERT_TRUE (panel.isVisible());
    const auto blocks = panel.buildBlocks();
    ASSERT_FALSE (blocks.empty());
    EXPECT_EQ (panel.nextBlockAnchor(), panel.selectedAnchor) << "stopped, the wheel aims at the selection";

    // A taller window gives the lane a body with room for the wheel.
    renderTo ("chord-wheel", 900);
    EXPECT_TRUE (panel.wheel.isVisible());
    EXPECT_GE (panel.wheel.degrees.size(), 5u);
    EXPECT_TRUE (panel.wheel.armed) << "a selected block arms the wheel while stopped";

    // A degree click writes the selected block's chord as one undo step.
    const int anchor = panel.selectedAnchor;
    ASSERT_GE (anchor, 0);
    panel.wheel.onDegreeClick (4, {});
    EXPECT_EQ (newestTransaction().first, juce::String ("chord-wheel-set"));

    // A sketch of three degrees over 16 steps lays blocks of 6, 5 and 5 steps.
    panel.wheel.onHubClick();
    for (int d : { 0, 3, 4 })
        panel.wheel.onDegreeClick (d, {});
    std::vector<std::pair<int, int>> spans;
    for (const auto& b : panel.buildBlocks())
        spans.push_back ({ b.start, b.length });
    EXPECT_EQ (spans, (std::vector<std::pair<int, int>> { { 0, 6 }, { 6, 5 }, { 11, 5 } }));
    EXPECT_EQ (newestTransaction().first, juce::String ("chord-sketch"));
    renderTo ("chord-sketch", 900);
}

TEST_F (RhythmRender, TheVoiceMenuNamesTheVoiceAndOffersTheFreezes)
{
    open (true);
    steps().setShowRhythm (true, false);
    auto& panel = steps().rhythmPanel;
    ASSERT_TRUE (engine.setRhythmLaneLabel (3, "Tom"));
    ASSERT_TRUE (engine.setRhythmLaneMuted (3, true));
    auto menu = panel.buildVoiceMenu (3);

    juce::StringArray texts;
    const std::function<void (const juce::PopupMenu&)> collect = [&] (const juce::PopupMenu& m) {
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        {
            const auto& item = it.getItem();
            if (! item.isSeparator)
                texts.add (item.text);
            if (item.subMenu != nullptr)
                collect (*item.subMenu);
        }
    };
    collect (menu);
    const juce::StringArray spice { "Spice voice (Breathe)", "Spice voice 5% (Breathe)", "Spice with flavour", "Breathe",
                                    "Ghost humanise", "Long-form", "Elektron classic", "Call & response (exotic)",
                                    "Re-roll dice (new outcome, same layout)", "Clear conditions (this voice)",
                                    "Spice all voices + phrase", "Clear all conditions" };
    juce::StringArray expected { "Select Tom", "Regenerate Tom", "Continue Tom groove", "Mutate Tom", "Unmute Tom", "Clear Tom" };
    expected.addArray ({ "Colour", "Family", "Kicks", "Snares", "Toms", "Percussion", "Hats", "Cymbals", "Rhythm green",
                         "Rhythm, algorithmic", "Melodic A red", "Melodic A, algorithmic", "Melodic B blue",
                         "Melodic B, algorithmic", "Chord violet", "Chord, algorithmic", "Hue ring" });
    expected.addArray (spice);
    // The clipboard is empty: no paste items.
    expected.addArray ({ "Freeze melodic here", "Phrase A", "Phrase B", "Phrase A + B",
                         "Freeze chord here", "Micro timing", "Freeze swing into micro (all voices)",
                         "Thaw micro back to swing (all voices)", "Straighten this voice" });
    EXPECT_EQ (texts, expected);

    // A copied state offers its voices and its lanes, after the spice items.
    clipboard->text = engine.state.createXml()->toString();
    texts.clear();
    collect (panel.buildVoiceMenu (3));
    const int clearAll = texts.indexOf ("Clear all conditions");
    ASSERT_GE (clearAll, 0);
    EXPECT_EQ (texts[clearAll + 1], "Paste voice");
    const int lanes = texts.indexOf ("Paste deviation lane");
    ASSERT_GT (lanes, clearAll + 1);
    EXPECT_EQ (texts[lanes + 1], "Trigger lane");
    EXPECT_TRUE (texts.contains ("Humanize lane"));
    EXPECT_LT (lanes, texts.indexOf ("Freeze melodic here"));

    // "Unmute" reads the flag when chosen and makes the voice current.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Unmute Tom" && it.getItem().action)
            it.getItem().action();
    EXPECT_EQ (engine.rhythmBindings->rhythmVoices_[3].muted.load(), 0);
    EXPECT_EQ (ostrel::loadCached (engine.stateBindings->currentRhythmVoice_), 3);
}

TEST_F (RhythmRender, TheVoicesOwnCommandsComeFirstAndSelectingOnlyMakesItCurrent)
{
    open (true);
    steps().setShowRhythm (true, false);
    auto& panel = steps().rhythmPanel;
    ASSERT_TRUE (engine.setRhythmLaneLabel (4, "Rim"));
    ASSERT_TRUE (engine.setRhythmLaneMuted (4, false));
    steps().setCurrentRhythmVoice (0);

    juce::PopupMenu menu;
    panel.addVoicePrimaryItems (menu, 4);
    juce::StringArray texts;
    const juce::PopupMenu::Item* select = nullptr;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        EXPECT_FALSE (it.getItem().isSeparator);
        EXPECT_TRUE (it.getItem().isEnabled) << it.getItem().text;
        texts.add (it.getItem().text);
        if (it.getItem().text == "Select Rim")
            select = &it.getItem();
    }
    EXPECT_EQ (texts, juce::StringArray ({ "Select Rim", "Regenerate Rim", "Continue Rim groove", "Mutate Rim", "Mute Rim", "Clear Rim" }));

    // Selecting writes nothing to undo: the voice only becomes current.
    ASSERT_NE (select, nullptr);
    ASSERT_TRUE (select->action != nullptr);
    const auto before = newestTransaction();
    const int undoable = engine.undoManager.getNumberOfUnitsTakenUpByStoredCommands();
    select->action();
    EXPECT_EQ (ostrel::loadCached (engine.stateBindings->currentRhythmVoice_), 4);
    EXPECT_EQ (newestTransaction(), before);
    EXPECT_EQ (engine.undoManager.getNumberOfUnitsTakenUpByStoredCommands(), undoable);
}

TEST_F (RhythmRender, AClickedCellBelongsToTheHitAtOrBeforeIt)
{
    open (true);
    steps().setShowRhythm (true, false);
    auto& panel = steps().rhythmPanel;
    // Sixteen steps: the first open takes the generator's step count, which an earlier test in
    // the same process may have left at 128.
    engine.generateRhythmGrammar (0, 16, {});
    auto rhythm = engine.ensureRhythmVoices();
    // The generator may hide the voice or give it its own length.
    RhythmTree::setVoiceHidden (rhythm, 5, false, nullptr);
    RhythmTree::findVoice (rhythm, 5).removeProperty (RhythmTree::ids::voiceSteps, nullptr);
    for (int s = 0; s < 16; ++s)
        RhythmTree::setStepTrig (rhythm, 5, s, s == 2 || s == 9, nullptr);
    engine.connectRhythm();
    // The panel reads the published snapshot: wait until it holds exactly the two hits.
    ASSERT_TRUE (waitForRhythmHits (5, { 2, 9 }));

    const std::pair<int, int> cases[] { { 0, -1 }, { 1, -1 }, { 2, 2 }, { 3, 2 }, { 8, 2 }, { 9, 9 }, { 15, 9 }, { -1, -1 } };
    for (auto [cell, owner] : cases)
        EXPECT_EQ (panel.hitAtOrBefore (5, cell), owner) << cell;
    EXPECT_EQ (panel.hitAtOrBefore (21, 3), -1);
}

TEST (RhythmPanelRules, StepSpansOfTheSameStepsMerge)
{
    using Span = Gui::RhythmPanel::StepSpan;
    const std::vector<Span> spans { { 3, 3, 40.0f, 50.0f }, { 7, 8, 10.0f, 20.0f }, { 3, 3, 10.0f, 30.0f },
                                    { 7, 8, 30.0f, 5.0f } };
    const std::vector<Span> merged { { 3, 3, 10.0f, 50.0f }, { 7, 8, 10.0f, 20.0f } };
    EXPECT_EQ (Gui::RhythmPanel::mergeStepSpans (spans), merged);
    EXPECT_TRUE (Gui::RhythmPanel::mergeStepSpans ({}).empty());
    // A bottom never ends above the merged top.
    EXPECT_EQ (Gui::RhythmPanel::mergeStepSpans ({ { 1, 2, 30.0f, 10.0f }, { 1, 2, 40.0f, 5.0f } }),
               (std::vector<Span> { { 1, 2, 30.0f, 30.0f } }));
}

TEST (RhythmPanelRules, TwoVoiceButtonsNeverReadAlike)
{
    // Room for three capitals: "FRZA" and "FRZC" both shorten to "FRZ", so each keeps the form
    // that tells it apart; a name no other shares still shortens as before.
    const juce::Font font (13.0f);
    const float room = ostrel::textWidth (font, "FRZ") + 1.0f;
    ostrel::AbbreviationCache cache;
    const juce::StringArray names { "FRZA", "FRZC", "Snare" };
    EXPECT_EQ (Gui::RhythmPanel::distinctVoiceLabel (cache, font, names, 0, room), "FRZA");
    EXPECT_EQ (Gui::RhythmPanel::distinctVoiceLabel (cache, font, names, 1, room), "FRZC");
    EXPECT_EQ (Gui::RhythmPanel::distinctVoiceLabel (cache, font, names, 2, room),
               ostrel::abbreviateToWidth (font, "Snare", room, ostrel::wordByWord));
    // Two voices of one name cannot be told apart by shortening less.
    EXPECT_EQ (Gui::RhythmPanel::distinctVoiceLabel (cache, font, { "FRZA", "FRZA" }, 1, room), "FRZ");
}

TEST_F (RhythmRender, ColumnsPastAVoicesOwnLengthDarkenAndOnlyAnOwnLengthIsMarked)
{
    open (true);
    showRhythm();
    engine.generateRhythmGrammar (0, 16, {});
    auto rhythm = engine.ensureRhythmVoices();
    // Two odd voices without hits, shown: 5 plays 12 of the 16 steps, 3 the pattern's length.
    for (int v : { 3, 5 })
    {
        RhythmTree::setVoiceHidden (rhythm, v, false, nullptr);
        RhythmTree::findVoice (rhythm, v).removeProperty (RhythmTree::ids::voiceSteps, nullptr);
        for (int s = 0; s < 16; ++s)
            RhythmTree::setStepTrig (rhythm, v, s, false, nullptr);
    }
    engine.connectRhythm();
    engine.setRhythmVoiceSteps (5, 12, true);
    steps().setCurrentRhythmVoice (0);
    ASSERT_TRUE (waitForWindow (5, 12));
    ASSERT_TRUE (waitForWindow (3, 16));
    const auto image = renderTo ("rhythm-own-length");

    auto& panel = steps().rhythmPanel;
    const auto& grid = steps().getGrid();
    ASSERT_EQ (grid.firstVisible, 0);
    ASSERT_EQ (grid.visibleStepCount, 16);
    const auto pixel = [&] (int voice, float column) {
        const auto [top, height] = rowOf (voice);
        const auto at = editor->getLocalPoint (&steps(), juce::Point<float> (panel.gridLeft() + column * grid.columnWidth, 0.0f));
        return image.getPixelAt ((int) at.x, (int) (top + height / 2.0f));
    };
    // The odd row's 0x14 grey, and under black at alpha 0x73 past the own length: 20 x 140 / 255.
    const auto near = [] (juce::Colour c, int level) {
        return std::abs (c.getRed() - level) <= 1 && std::abs (c.getGreen() - level) <= 1 && std::abs (c.getBlue() - level) <= 1;
    };
    EXPECT_EQ (pixel (5, 5.5f).getARGB(), 0xff141414u) << pixel (5, 5.5f).toDisplayString (true);
    EXPECT_TRUE (near (pixel (5, 13.5f), 11)) << pixel (5, 13.5f).toDisplayString (true);
    EXPECT_TRUE (near (pixel (5, 15.5f), 11)) << pixel (5, 15.5f).toDisplayString (true);
    EXPECT_EQ (pixel (3, 13.5f).getARGB(), 0xff141414u) << pixel (3, 13.5f).toDisplayString (true);

    // The amber marker sits at the own length's column edge; the other voice has none.
    const auto amberAround = [&] (int voice) {
        int amber = 0;
        for (float dx = -2.0f; dx <= 2.0f; dx += 1.0f)
            amber += pixel (voice, 12.0f + dx / grid.columnWidth).getRed() > 0xc0 ? 1 : 0;
        return amber;
    };
    EXPECT_GE (amberAround (5), 1);
    EXPECT_EQ (amberAround (3), 0);
}
