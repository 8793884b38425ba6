// Editing the chord lane on the real editor: drawing, moving and resizing blocks, input-chord
// drops, the block and pattern menus, and what the lane shows of each block stopped and playing.

#include "Editor/EditorFixture.h"
#include "Editor/EditorRenders.h"

#include "Gui/Panels/Chord/ChordPanel.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "Service/State/ChordPattern.h"

using namespace editortest;

namespace
{
struct ChordEditing : EditorTest
{
    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }
    Gui::ChordPanel& panel() { return steps().chordPanel; }

    /** An editor in the chord view over a pattern of 16 empty steps. */
    juce::ValueTree openChords()
    {
        open (true);
        auto pattern = ostrel::getOrCreateChordPattern (engine.state, nullptr);
        pattern.removeAllChildren (nullptr);
        ostrel::padChordPattern (pattern, 16, nullptr);
        engine.connectChord();
        steps().setShowChord (true, false);
        editor->setSize (1140, 520);
        pumpAll();
        return pattern;
    }

    static ostrel::ChordStep chord (int key, const char* intervals, int accent = 0)
    {
        ostrel::ChordStep c;
        c.key = key;
        c.intervals = ostrel::parseIntervals (intervals);
        c.accent = accent;
        return c;
    }

    /** A point of the panel over a step column of the block strip, dx pixels from its left edge. */
    juce::Point<float> at (int step, float dx = -1.0f)
    {
        const auto g = panel().laneGeometry();
        const float x = g.left + (float) (step - g.firstStep) * g.columnWidth + (dx < 0.0f ? g.columnWidth / 2.0f : dx);
        return { x, g.top + g.stripHeight / 2.0f - (float) panel().getY() };
    }

    juce::MouseEvent event (juce::Point<float> p, bool dragged, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &panel(), &panel(), now, p, now, 1, dragged);
    }

    /** Press at one point, drag through the others, release at the last. */
    void gesture (std::initializer_list<juce::Point<float>> points)
    {
        const auto* first = points.begin();
        panel().mouseDown (event (*first, false));
        for (const auto& p : points)
            if (&p != first)
                panel().mouseDrag (event (p, true));
        panel().mouseUp (event (*(points.end() - 1), points.size() > 1));
    }

    /** Each step as "k<key>" for a head, "h" for a hold, "." for a rest. */
    juce::String shape (const juce::ValueTree& pattern)
    {
        juce::StringArray cells;
        for (const auto& step : pattern)
            cells.add ((int) step["hold"] != 0 ? "h" : (int) step["mute"] != 0 ? "." : "k" + juce::String ((int) step["key"]));
        return cells.joinIntoString (" ");
    }
};
} // namespace

// The chord deviation rows map a column to the chord step its lane plays there: on a 16-step
// pattern with the Bright lane rotated by 25 %, the LED of column 4 stands for chord step 0, and a
// click on it switches chord step 0.
TEST_F (ChordEditing, AClickOnARotatedDeviationLaneEditsTheStepItsLedShows)
{
    auto pattern = openChords();
    engine.state.setProperty ("showAspects", 2, nullptr);
    engine.setParameterValue ("CHORD:BRIGHT:ROTATION", 25.0f);
    steps().resized();
    pumpAll();
    auto& rows = steps().chordDeviationRows;
    ASSERT_TRUE (rows.isVisible());
    ASSERT_FALSE (rows.getBounds().isEmpty());
    const auto l = rows.rowLayout();
    ASSERT_EQ (l.length, 16);
    const auto& grid = steps().getGrid();
    ASSERT_LE (grid.firstVisible, 4);
    const float x = l.gridX + ((float) (4 - grid.firstVisible) + 0.5f) * grid.columnWidth;
    juce::Point<float> point (-1.0f, -1.0f);
    for (int row = 0; row < l.rows; ++row)
    {
        const juce::Point<float> centre (x, l.top + ((float) row + 0.5f) * l.rowPitch);
        const auto z = rows.zoneAt (centre.toInt());
        if (z.zone == 4 && z.lane == 0 && z.step == 4)
            point = centre;
    }
    ASSERT_GE (point.y, 0.0f) << "no LED of the Bright lane in column 4";

    const auto now = juce::Time::getCurrentTime();
    rows.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), point,
                                      juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f,
                                      0.0f, &rows, &rows, now, point, now, 1, false));
    EXPECT_EQ ((int) pattern.getChild (0).getProperty ("dev:bright", 0), 1);
    EXPECT_EQ ((int) pattern.getChild (4).getProperty ("dev:bright", 0), 0);
}

TEST_F (ChordEditing, ANewBlockStartsFromTheChordBeforeItOrThePatternsKey)
{
    auto pattern = openChords();
    pattern.setProperty ("rootKey", 9, nullptr);
    auto fresh = panel().templateChordAt (3);
    EXPECT_EQ (fresh.key, 9);
    EXPECT_EQ (fresh.octave, 2);
    EXPECT_EQ (ostrel::formatIntervals (fresh.intervals), "4,7");

    ostrel::writeChordStep (pattern, 4, 2, chord (2, "3,7", 1), nullptr);
    ostrel::writeChordStep (pattern, 10, 2, chord (7, "4,7,10", 1), nullptr);
    const struct
    {
        int step, key;
    } cases[] { { 4, 2 }, { 8, 2 }, { 10, 7 }, { 15, 7 }, { 2, 7 } }; // before the first block: the last one
    for (const auto& c : cases)
    {
        const auto t = panel().templateChordAt (c.step);
        EXPECT_EQ (t.key, c.key) << c.step;
        EXPECT_EQ (t.accent, 0) << c.step;
    }
}

TEST_F (ChordEditing, DrawingMovingAndResizingWriteOneUndoStepEach)
{
    auto pattern = openChords();
    ostrel::writeChordStep (pattern, 8, 4, chord (2, "3,7"), nullptr);
    const int start = undoSteps();

    // A click on an empty step creates nothing.
    gesture ({ at (5) });
    EXPECT_EQ (shape (pattern), ". . . . . . . . k2 h h h . . . .");
    EXPECT_EQ (undoSteps(), start);

    // Drawing from 5 back to 2 lays one block of 4 from step 2 with the template chord.
    gesture ({ at (5), at (3), at (2) });
    EXPECT_EQ (shape (pattern), ". . k2 h h h . . k2 h h h . . . .");
    EXPECT_EQ (newestTransaction().first, "chord-block-create");
    EXPECT_EQ (panel().selectedAnchor, 2);

    // Moving the block at 8 by its second step towards the end stops at 16 - 4 = 12.
    gesture ({ at (9), at (12), at (15) });
    EXPECT_EQ (shape (pattern), ". . k2 h h h . . . . . . k2 h h h");
    EXPECT_EQ (newestTransaction().first, "chord-block-edit");
    EXPECT_EQ (panel().selectedAnchor, 12);

    // Moved back onto its own span: nothing written.
    const int before = undoSteps();
    gesture ({ at (13), at (15), at (13) });
    EXPECT_EQ (undoSteps(), before);

    // The start edge dragged past the end leaves one step at the end; the end edge dragged before
    // the start leaves one step at the start.
    gesture ({ at (12, 1.0f), at (15) });
    EXPECT_EQ (shape (pattern), ". . k2 h h h . . . . . . . . . k2");
    const float w = panel().laneGeometry().columnWidth;
    gesture ({ at (5, w - 1.0f), at (0) });
    EXPECT_EQ (shape (pattern), ". . k2 . . . . . . . . . . . . k2");
}

TEST_F (ChordEditing, TheResizeMarginIsAThirdOfAColumnAndAtLeastFivePixels)
{
    auto pattern = openChords();
    ostrel::writeChordStep (pattern, 4, 4, chord (0, "4,7"), nullptr);
    const float w = panel().laneGeometry().columnWidth;
    ASSERT_GT (w, 15.0f);
    const float e = std::max (w / 3.0f, 5.0f);
    const struct
    {
        int step;
        float dx;
        Gui::ChordPanel::DragMode mode;
    } cases[] {
        { 4, e - 0.5f, Gui::ChordPanel::DragMode::resizeStart }, { 4, e + 0.5f, Gui::ChordPanel::DragMode::move },
        { 7, w - e + 0.5f, Gui::ChordPanel::DragMode::resizeEnd }, { 7, w - e - 0.5f, Gui::ChordPanel::DragMode::move },
        { 3, w / 2.0f, Gui::ChordPanel::DragMode::create },
    };
    for (const auto& c : cases)
    {
        panel().mouseDown (event (at (c.step, c.dx), false));
        EXPECT_EQ (panel().dragMode, c.mode) << c.step << " " << c.dx;
        panel().mouseUp (event (at (c.step, c.dx), false));
        EXPECT_EQ (panel().dragMode, Gui::ChordPanel::DragMode::none);
    }
}

TEST_F (ChordEditing, AnInputChordDropRewritesTheBlockUnderIt)
{
    auto pattern = openChords();
    ostrel::writeChordStep (pattern, 4, 4, chord (0, "4,7", 1), nullptr);
    const auto drop = [this] (const juce::String& text, int step) {
        const auto p = at (step).toInt();
        panel().itemDropped ({ text, nullptr, p });
    };
    const int start = undoSteps();
    drop ("input-chord::3:1:3,7", 6); // an empty root field
    drop ("chord:5:3:1:3,7", 6);
    EXPECT_EQ (undoSteps(), start);
    EXPECT_FALSE (panel().isInterestedInDragSource ({ "input-chord::3:1:3,7", nullptr, {} }));
    EXPECT_TRUE (panel().isInterestedInDragSource ({ "input-chord:5:3:3,7", nullptr, {} }));

    drop ("input-chord:5:3:1:3,7", 6);
    EXPECT_EQ (shape (pattern), ". . . . k5 h h h . . . . . . . .");
    const auto head = ostrel::readChordStep (pattern.getChild (4));
    EXPECT_EQ (head.octave, 3);
    EXPECT_EQ (head.inversion, 1);
    EXPECT_EQ (head.accent, 1);
    EXPECT_EQ (ostrel::formatIntervals (head.intervals), "3,7");
    EXPECT_EQ (panel().selectedAnchor, 4);
    EXPECT_EQ (newestTransaction().first, "chord-chip-drop");

    // Without its inversion field, on an empty step: a one-step block in root position.
    drop ("input-chord:9:2:4,7,10", 12);
    EXPECT_EQ (shape (pattern), ". . . . k5 h h h . . . . k9 . . .");
    EXPECT_EQ (ostrel::readChordStep (pattern.getChild (12)).inversion, 0);
    EXPECT_EQ (panel().selectedAnchor, 12);
}

TEST_F (ChordEditing, TheBlockMenuTicksTheStoredChordAndWritesEachChoice)
{
    auto pattern = openChords();
    ostrel::writeChordStep (pattern, 8, 4, chord (0, "4,7"), nullptr);
    ostrel::writeChordStep (pattern, 2, 1, chord (0, "3,7,10,14,17"), nullptr);
    auto anchor = pattern.getChild (8);
    anchor.setProperty ("key", 14, nullptr);
    anchor.setProperty ("couple", 9, nullptr);

    const auto ticked = [] (const juce::PopupMenu& menu, const juce::String& sub) {
        juce::StringArray out;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == sub && it.getItem().subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator in (*it.getItem().subMenu); in.next();)
                    if (in.getItem().isTicked)
                        out.add (in.getItem().text);
        return out;
    };
    const auto entries = [] (const juce::PopupMenu& menu, const juce::String& sub) {
        juce::StringArray out;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == sub && it.getItem().subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator in (*it.getItem().subMenu); in.next();)
                    out.add (in.getItem().text);
        return out;
    };
    auto menu = panel().buildBlockMenu (8, {});
    EXPECT_EQ (ticked (menu, "Chord"), juce::StringArray ({ "maj" }));
    EXPECT_EQ (ticked (menu, "Key"), juce::StringArray ({ "B" }));
    EXPECT_EQ (ticked (menu, "Melody Coupling"), juce::StringArray ({ "Auto (Progression Scale)" }));
    EXPECT_EQ (entries (menu, "Inversion"), juce::StringArray ({ "Root Position", "1st Inversion", "2nd Inversion" }));
    auto wide = panel().buildBlockMenu (2, {});
    EXPECT_EQ (ticked (wide, "Chord"), juce::StringArray ({ "min11" }));
    EXPECT_EQ (entries (wide, "Inversion").size(), 6);
    EXPECT_EQ (entries (wide, "Inversion")[5], "5th Inversion");
    EXPECT_EQ (panel().buildBlockMenu (16, {}).getNumItems(), 0) << "past the pattern";
    EXPECT_EQ (panel().buildBlockMenu (-1, {}).getNumItems(), 0);

    // "maj" over inversion 3 drops the inversion; "maj7" over inversion 2 keeps it.
    anchor.setProperty ("inversion", 3, nullptr);
    panel().blockMenuResult (300, 8, 8, 4);
    EXPECT_FALSE (anchor.hasProperty ("inversion"));
    EXPECT_EQ (newestTransaction(), named ("chord-block-shape", "maj"));
    anchor.setProperty ("inversion", 2, nullptr);
    panel().blockMenuResult (310, 8, 8, 4);
    EXPECT_EQ ((int) anchor["inversion"], 2);
    EXPECT_EQ (anchor["intervals"].toString(), "4,7,11");

    anchor.removeProperty ("octave", nullptr);
    panel().blockMenuResult (5, 8, 8, 4);
    EXPECT_EQ ((int) anchor["octave"], 1);
    EXPECT_EQ (newestTransaction(), named ("chord-block-octave", "up"));
    anchor.setProperty ("octave", -2, nullptr);
    panel().blockMenuResult (6, 8, 8, 4);
    EXPECT_EQ ((int) anchor["octave"], -2);

    panel().blockMenuResult (107, 8, 8, 4);
    EXPECT_EQ ((int) anchor["key"], 7);
    EXPECT_EQ (newestTransaction(), named ("chord-block-key", "G"));

    // The slide belongs to the block's last step.
    panel().blockMenuResult (4, 8, 8, 4);
    EXPECT_EQ ((int) pattern.getChild (11)["slide"], 1);
    EXPECT_EQ (newestTransaction(), named ("chord-block-slide", "on"));
    panel().blockMenuResult (4, 8, 8, 4);
    EXPECT_FALSE (pattern.getChild (11).hasProperty ("slide"));

    panel().blockMenuResult (3, 8, 8, 4);
    EXPECT_EQ ((int) anchor["accent"], 1);
    EXPECT_EQ (newestTransaction(), named ("chord-block-accent", "on"));

    // A coupling choice sets the step, the engine's default and the setting.
    panel().blockMenuResult (502, 8, 8, 4);
    EXPECT_EQ ((int) anchor["couple"], 2);
    EXPECT_EQ (engine.chordCouple, 2);
    EXPECT_EQ (settings().getIntValue ("generator/chordCouple"), 2);
    panel().blockMenuResult (500, 8, 8, 4);
    EXPECT_FALSE (anchor.hasProperty ("couple"));
    EXPECT_EQ (engine.chordCouple, 0);
    EXPECT_EQ (settings().getIntValue ("generator/chordCouple", 9), 0);
    EXPECT_EQ (newestTransaction(), named ("chord-block-couple", "follow"));

    // Clear Block empties its own steps only; Clear All every step.
    panel().selectedAnchor = 8;
    panel().blockMenuResult (2, 8, 8, 4);
    EXPECT_EQ (shape (pattern), ". . k0 . . . . . . . . . . . . .");
    EXPECT_EQ (panel().selectedAnchor, -1);
    panel().blockMenuResult (10, 2, 2, 1);
    EXPECT_EQ (shape (pattern), ". . . . . . . . . . . . . . . .");
    EXPECT_EQ (newestTransaction().first, "chord-clear-all");
}

TEST_F (ChordEditing, ABlockBeingDrawnAndADropTargetShowOnTheLane)
{
    auto pattern = openChords();
    ostrel::writeChordStep (pattern, 4, 4, chord (9, "3,7"), nullptr);
    pumpAll();
    panel().mouseDown (event (at (11), false));
    panel().mouseDrag (event (at (14), true));
    panel().dropHoverStep = 5;
    const auto image = panel().getParentComponent()->createComponentSnapshot (panel().getParentComponent()->getLocalBounds(), true, 1.0f);
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {}); folder.isNotEmpty())
    {
        const auto file = juce::File (folder).getChildFile ("chord-drawing.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    // The preview's fill (the block colour, a violet, darkened to 0.869565 at alpha 0x8C) sits
    // over the steps' ground in the middle of step 12.
    const auto middle = panel().getParentComponent()->getLocalPoint (&panel(), at (12)).toInt();
    const auto pixel = image.getPixelAt (middle.x, middle.y);
    EXPECT_GT (pixel.getBlue(), pixel.getGreen());
    EXPECT_GT (pixel.getRed(), pixel.getGreen());
    panel().mouseUp (event (at (14), true));
    EXPECT_EQ (shape (pattern), ". . . . k9 h h h . . . k9 h h h .");
}

namespace
{
TEST_F (ChordEditing, BlocksAndTheWheelShowTheChordColourAsTheDisplayHarmonisesIt)
{
    auto pattern = openChords();
    ostrel::writeChordStep (pattern, 0, 4, chord (0, "4,7"), nullptr);
    pumpAll();
    auto paintPanel = [this]
    {
        juce::Image image (juce::Image::ARGB, std::max (panel().getWidth(), 1), std::max (panel().getHeight(), 1), true);
        juce::Graphics g (image);
        panel().paintEntireComponent (g, false);
    };

    // A trained progression keeps the violet as it stands.
    pattern.setProperty ("generatedBy", 1, nullptr);
    paintPanel();
    ASSERT_TRUE (panel().wheel.isVisible());
    EXPECT_EQ (panel().wheel.colour.getARGB(), 0xffa563f0u);

    // An algorithmic one: hue 305, saturation 1, lightness 0.55. By hand, chroma (1 - |2 x 0.55 - 1|)
    // = 0.9, 305 / 60 = 5.083 lies in the sixth sector (C, 0, X) with X = 0.9 x (1 - |1.083 - 1|)
    // = 0.825, plus 0.55 - 0.45 = 0.1: red 1.0, green 0.1, blue 0.925, so 255, 25.5, 235.9.
    pattern.setProperty ("generatedBy", 0, nullptr);
    paintPanel();
    const auto c = panel().wheel.colour;
    EXPECT_EQ (c.getRed(), 255);
    EXPECT_NEAR (c.getGreen(), 25.5, 1.0);
    EXPECT_NEAR (c.getBlue(), 236, 1.0);
    EXPECT_EQ (c.getAlpha(), 255);
}
} // namespace

namespace
{
/** The chord colour as the panel draws it on an untrained pattern, with each channel scaled. */
juce::Colour scaledChordColour (float scale)
{
    const juce::Colour c (OstrelEngine::harmonisedColour (0xffa563f0, false));
    const auto f = [scale] (juce::uint8 v) { return (juce::uint8) (int) (v * scale); };
    return juce::Colour (f (c.getRed()), f (c.getGreen()), f (c.getBlue()));
}
} // namespace

TEST_F (ChordEditing, BlocksShowTheirNotesLockAndTheReadoutFollowsSelectionThenPlayback)
{
    // C major on steps 0-3; G major in first inversion on steps 8-11, locked. Octave 2 under the
    // default transposition of 36 puts the roots at 0 + 24 + 60 - 36 = 48 (C2, middle C being C3)
    // and 7 + 24 + 60 - 36 = 55; the inversion lifts G: B2 D3 G3 (59, 62, 67).
    auto pattern = openChords();
    ostrel::writeChordStep (pattern, 0, 4, chord (0, "4,7"), nullptr);
    auto g = chord (7, "4,7");
    g.inversion = 1;
    ostrel::writeChordStep (pattern, 8, 4, g, nullptr);
    pattern.getChild (8).setProperty ("lock", 1, nullptr);
    pumpAll();
    clearOverlays();

    // Nothing selected, stopped: no readout.
    EXPECT_TRUE (panel().readout().symbol.isEmpty());
    EXPECT_EQ (panel().blockStartAt (10), 8);
    EXPECT_EQ (panel().blockStartAt (5), -1) << "a rest";
    EXPECT_EQ (panel().blockStartAt (-1), -1);

    // Stopped, the selected block is named by its stored chord; the line under it lists what its
    // first step sounds.
    panel().selectedAnchor = 8;
    auto text = panel().readout();
    EXPECT_EQ (text.symbol, "Gmaj");
    EXPECT_EQ (text.notes, "B2  D3  G3");
    EXPECT_EQ (text.length, "4 steps");
    panel().selectedAnchor = 0;
    EXPECT_EQ (panel().readout().notes, "C2  E2  G2");

    // The pitch range runs from 48 to 67 (19); each bar is 2 px high at its note's height in the
    // note area, in the chord colour darkened to 0.555556 per channel.
    const auto lane = panel().laneGeometry();
    ASSERT_GE (lane.stripHeight, 32.0f) << "room for note bars";
    const auto noteArea = [&] (int start, int length) {
        const juce::Rectangle<float> r (lane.left + (float) (start - lane.firstStep) * lane.columnWidth + 4.0f, lane.top + 4.0f,
                                        (float) length * lane.columnWidth - 8.0f, lane.stripHeight - 8.0f);
        const float bh = r.getHeight() - 8.0f, lh = std::min (bh, 12.0f);
        return std::make_pair (r, juce::Rectangle<float> (r.getX() + 3.0f, r.getY() + 4.0f + lh, r.getWidth() - 6.0f, bh - lh));
    };
    auto& steps = *panel().getParentComponent();
    // Pixels are read from the steps panel alone; the whole editor is written for a person.
    const auto render = [&] (const juce::String& name) {
        writeRender (*editor, name);
        return gallery::renderComponent (steps, 1.0f);
    };
    const auto pixelAt = [&] (const juce::Image& image, float x, float y) {
        // Steps-panel coordinates: the panel draws in them.
        return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
    };
    const auto barRow = [&] (const juce::Rectangle<float>& area, int note) {
        return std::floor (area.getBottom() - (float) (note - 48) / 19.0f * area.getHeight() - 1.0f) + 1.0f;
    };
    {
        const auto image = render ("chord-lane-stopped");
        const auto [r, area] = noteArea (0, 4);
        const auto bar = pixelAt (image, lane.left + 1.5f * lane.columnWidth, barRow (area, 52));
        EXPECT_EQ (bar.getARGB(), scaledChordColour (0.555556f).getARGB()) << "E2 in step 1";

        // The padlock's body at the locked block's top right, white at alpha 0xD9.
        const auto [locked, lockedArea] = noteArea (8, 4);
        const auto lock = pixelAt (image, locked.getRight() - 11.0f + 3.5f, locked.getY() + 6.5f + 2.5f);
        EXPECT_GE (lock.getGreen(), 0xd9 * 255 / 255 - 1) << "padlock";
        const auto noLock = pixelAt (image, r.getRight() - 11.0f + 3.5f, r.getY() + 6.5f + 2.5f);
        EXPECT_LT (noLock.getGreen(), 0xd0) << "the unlocked block has none";
    }

    // Playing in the G block: the readout follows the playing step and names what sounds, the
    // inversion's bass included, whatever is selected.
    densestate::HostPlayHead head (120.0);
    prepareOnHost (head);
    // The chord part steps once a bar at its default speed: bar 9 starts at quarter 36.
    head.locate (36.5);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 400 && panel().playingStep() != 9; ++block)
    {
        audio.clear();
        midi.clear();
        processor->processBlock (audio, midi);
        head.sample += 512;
    }
    ASSERT_EQ (panel().playingStep(), 9);
    text = panel().readout();
    EXPECT_EQ (text.symbol, "Gmaj/B");
    EXPECT_EQ (text.notes, "B2  D3  G3");
    EXPECT_EQ (text.length, "4 steps");
    EXPECT_EQ (panel().focusBlock().step, 9);
    EXPECT_TRUE (panel().focusBlock().byPlayback);

    // A degree hovered on the wheel outlines the block it would write: the next one, at step 0
    // (0 + 16 - 9 = 7 steps away, against 15 for the playing one).
    ASSERT_TRUE (panel().wheel.isVisible());
    const auto [next, nextArea] = noteArea (0, 4);
    const float edgeX = next.getX(), edgeY = next.getCentreY();
    const auto without = pixelAt (render ("chord-lane-playing"), edgeX, edgeY);
    panel().wheel.hovered = 0;
    const auto with = pixelAt (render ("chord-lane-playing-preview"), edgeX, edgeY);
    panel().wheel.hovered = -1;
    EXPECT_LT (without.getGreen(), 0xc0) << "the block's own light outline";
    EXPECT_GE (with.getGreen(), 0xe0) << "white at 0xD9 over it";

    // The playing step's bars turn white.
    const auto image = render ("chord-lane-playing");
    const auto [playing, playingArea] = noteArea (8, 4);
    const auto bar = pixelAt (image, lane.left + 9.5f * lane.columnWidth, barRow (playingArea, 62));
    EXPECT_EQ (bar.getARGB(), 0xffffffffu) << "D3 in the playing step";
    processor->setPlayHead (nullptr);
}

TEST_F (ChordEditing, WhereTheAdd7LaneFiresTheLaneShowsTheSeventhThatMatchesTheThird)
{
    // Three blocks rooted on C2 (48): C major and C minor whose first steps mark the add7 lane,
    // and C major unmarked. A major third (4) takes the major seventh (11): B2 (59); a minor
    // third (3) the minor seventh (10): A#2 (58). An unmarked step keeps its triad.
    auto pattern = openChords();
    ostrel::writeChordStep (pattern, 0, 4, chord (0, "4,7"), nullptr);
    ostrel::writeChordStep (pattern, 4, 4, chord (0, "3,7"), nullptr);
    ostrel::writeChordStep (pattern, 8, 4, chord (0, "4,7"), nullptr);
    pattern.getChild (0).setProperty ("dev:add7", 1, nullptr);
    pattern.getChild (4).setProperty ("dev:add7", 1, nullptr);
    engine.publishEngineSnapshot_ (false);
    pumpAll();
    clearOverlays();

    const struct
    {
        int block;
        const char* notes;
    } cases[] = { { 0, "C2  E2  G2  B2" }, { 4, "C2  D#2  G2  A#2" }, { 8, "C2  E2  G2" } };
    for (const auto& c : cases)
    {
        panel().selectedAnchor = c.block;
        EXPECT_EQ (panel().readout().notes, juce::String (c.notes)) << "block at step " << c.block;
    }

    // The notes the lane draws, step by step: the marked first steps only.
    const auto shown = panel().soundingNotes (16);
    const auto notesOf = [&shown] (int step)
    {
        const auto& s = shown.steps[(size_t) step];
        return std::vector<int> (s.notes.begin(), s.notes.begin() + s.count);
    };
    EXPECT_EQ (notesOf (0), (std::vector<int> { 48, 52, 55, 59 }));
    EXPECT_EQ (notesOf (4), (std::vector<int> { 48, 51, 55, 58 }));
    EXPECT_EQ (notesOf (8), (std::vector<int> { 48, 52, 55 }));
    EXPECT_EQ (notesOf (1), (std::vector<int> { 48, 52, 55 })) << "a hold sounds its head's triad where the lane is not marked";
}

TEST_F (ChordEditing, FreshAndDenseLanesRenderStoppedAndPlaying)
{
    // Fresh: the first open's own progression. Dense: every chord feature of the dense state.
    for (const bool dense : { false, true })
    {
        if (dense)
        {
            editor.reset();
            pumpAll();
            ASSERT_TRUE (savedstates::restore (*processor, stateAt1140 (*processor, true)));
            open();
        }
        else
            open (true);
        steps().setShowChord (true, false);
        editor->setSize (1140, 520);
        pumpAll();
        clearOverlays();
        const juce::String name = dense ? "chord-dense" : "chord-fresh";
        ASSERT_GT (panel().buildBlocks().size(), 0u) << name;
        panel().selectBlockAt (-1);
        writeRender (*editor, name + "-stopped");
        EXPECT_TRUE (panel().readout().symbol.isNotEmpty()) << name << ": the first block is selected";

        densestate::HostPlayHead head (120.0);
        prepareOnHost (head);
        head.locate (4.0 * 5.0 + 0.5);
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 200 && panel().playingStep() < 0; ++block)
        {
            audio.clear();
            midi.clear();
            processor->processBlock (audio, midi);
            head.sample += 512;
        }
        ASSERT_GE (panel().playingStep(), 0) << name;
        for (int i = 0; i < 3; ++i)
            editor->timerCallback();
        writeRender (*editor, name + "-playing");
        // The host stops before the next state is opened.
        head.playing = false;
        processor->processBlock (audio, midi);
        processor->setPlayHead (nullptr);
    }
}
