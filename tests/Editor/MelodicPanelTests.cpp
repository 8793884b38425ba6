// The melodic panel in the real editor at 1140 by 520: renders of a fresh and a dense pattern at
// scale 1 and 2 (written to OSTREL_RENDER_DIR, else build/<folder>/gallery) with pixel checks
// on the key rows, the keyboard and the cursor, and a drag over eight steps as one undo step.

#include "EditorFixture.h"

#include "DenseState.h"
#include "Gui/GallerySupport.h"
#include "Gui/Panels/Steps/StepsPanel.h"
#include "SavedStates.h"
#include "Service/State/LaneTrees.h"
#include "Style/Menus.h"
#include "Utility/TransactionLabels.h"

using namespace editortest;

namespace
{
struct MelodicPanelEditor : EditorTest
{
    Gui::StepsPanel& steps() { return editor->rightDock.mainPanel.laneChips.stepsPanel; }
    Gui::MelodicPanel& melodic() { return steps().melodicPanel; }

    static juce::File folder()
    {
        const auto env = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {});
        auto dir = env.isNotEmpty() ? juce::File (env) : gallery::sheetFolder();
        dir.createDirectory();
        return dir;
    }

    static void write (const juce::Image& image, const juce::String& name)
    {
        const auto file = folder().getChildFile ("melodic-" + name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    static juce::MouseEvent docktestMouse (juce::Component& c, juce::Point<float> position)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f,
                                 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), position,
                                 juce::Time::getCurrentTime(), 1, false);
    }

    /** The first-open fill draws its seeds at random, and a note or a loop connector can fall on
        any sampled pixel; the fresh state is drawn again from fixed seeds so that every run
        renders the same line. */
    void openFresh()
    {
        open (true);
        const int stepCount = juce::jlimit (1, 128, engine.generatorSteps);
        engine.state.setProperty ("seedA", 1234567, nullptr);
        engine.state.setProperty ("seedB", 7654321, nullptr);
        engine.connectValues();
        engine.generateChordProgression (engine.chordGenreIndex, 424242, stepCount, 0);
        engine.generateRhythmGrammar (515151, stepCount, {});
        engine.generateMelodicGrammar (616161, stepCount, {}, {});
        pumpAll();
    }

    void openDense()
    {
        auto tree = savedstates::savedTree (*processor);
        densestate::makeDense (tree, 128, 16);
        tree.removeProperty ("virgin", nullptr);
        tree.setProperty ("windowWidth", 1140, nullptr);
        tree.setProperty ("windowHeight", 520, nullptr);
        ASSERT_TRUE (savedstates::restore (*processor, tree));
        open();
        editor->setSize (1140, 520);
        pumpAll();
    }

    /** A point of the steps panel's space in the editor's pixels at the scale. */
    juce::Point<int> pixel (float x, float y, float scale)
    {
        const auto p = editor->getLocalPoint (&steps(), juce::Point<float> (x, y));
        return { (int) std::floor (p.x * scale), (int) std::floor (p.y * scale) };
    }

    /** The pixel checks that hold on any pattern at either scale. */
    void checkPiano (const juce::Image& image, float scale, const juce::String& name)
    {
        SCOPED_TRACE (name.toStdString());
        auto& panel = melodic();
        ASSERT_TRUE (panel.isVisible());
        const auto& grid = steps().getGrid();
        ASSERT_TRUE (grid.valid);
        const auto c = panel.content();
        ASSERT_TRUE (c.tall);
        const float gridLeft = grid.gridLeft();

        // A black-key row band between two cells (C#: row 10 from the top), and a white-key row.
        const float bandY = c.top + 10.5f * c.keyHeight;
        const auto band = pixel (gridLeft + 2.0f, bandY, scale);
        EXPECT_EQ (image.getPixelAt (band.x, band.y).getARGB(), 0xff0e0e0eu) << band.toString();

        // Keys of the gutter keyboard: C# black, C white, left of any scale arrow.
        const float keyX = (float) grid.inset + grid.leftMargin + 3.0f;
        const auto blackKey = pixel (keyX, bandY, scale);
        const auto whiteKey = pixel (keyX, c.top + 11.5f * c.keyHeight, scale);
        EXPECT_EQ (image.getPixelAt (blackKey.x, blackKey.y).getARGB(), 0xff020202u);
        EXPECT_EQ (image.getPixelAt (whiteKey.x, whiteKey.y).getARGB(), 0xff3f3f3fu);

        // No note pixel in the gutter: nothing there is strongly red or blue.
        for (float y = c.top + 1.0f; y < c.top + c.height - 1.0f; y += 3.0f)
            for (float x = (float) grid.inset + grid.leftMargin; x < gridLeft - 1.0f; x += 3.0f)
            {
                const auto p = pixel (x, y, scale);
                const auto colour = image.getPixelAt (p.x, p.y);
                const bool noteLike = std::abs ((int) colour.getRed() - (int) colour.getBlue()) > 60;
                EXPECT_FALSE (noteLike) << p.toString() << " " << colour.toDisplayString (true);
                if (noteLike)
                    return;
            }
    }

    /** The cursor outline at its top edge, and its thickness in physical pixels. */
    void checkCursor (const juce::Image& image, float scale)
    {
        juce::Rectangle<int> cell;
        ASSERT_TRUE (melodic().cursorCellBounds (cell));
        const float midX = (float) cell.getCentreX();
        const float top = (float) cell.getY() - 2.0f; // the outline stands 2 px out
        int thick = 0;
        for (int dy = -4; dy <= 4; ++dy)
        {
            const auto p = pixel (midX, top, scale) + juce::Point<int> (0, dy);
            if (image.getPixelAt (p.x, p.y).getARGB() == 0xffffb000u)
                ++thick;
        }
        EXPECT_EQ (thick, 2) << "scale " << scale;
    }
};

TEST_F (MelodicPanelEditor, FreshAndDenseRenderAtScaleOneAndTwo)
{
    openFresh();
    ASSERT_EQ (editor->getWidth(), 1140);
    for (const bool dense : { false, true })
    {
        if (dense)
        {
            editor.reset();
            pumpAll();
            openDense();
        }
        engine.publishEngineSnapshot_ (false);
        melodic().cursorStep = 2;
        melodic().cursorRow = 4;
        melodic().dragPainting = 1;
        for (const float scale : { 1.0f, 2.0f })
        {
            const auto image = gallery::renderComponent (*editor, scale);
            const auto name = juce::String (dense ? "dense" : "fresh") + "-x" + juce::String ((int) scale);
            write (image, name);
            checkPiano (image, scale, name);
            checkCursor (image, scale);
        }
        melodic().dragPainting = 0;
    }
}

TEST_F (MelodicPanelEditor, ADragOverEightStepsIsOneUndoStep)
{
    open (true);
    engine.publishEngineSnapshot_ (false);
    auto& panel = melodic();
    const auto& grid = steps().getGrid();
    ASSERT_TRUE (grid.valid);
    const auto c = panel.content();
    ASSERT_TRUE (c.tall);

    // A step's Key value is written on the side its Phrase lane chooses: both sides are read.
    auto keys = [&] (int s)
    {
        return std::pair { engine.laneStepValue (grid.windowStart + s, ostrel::keyLane, false),
                           engine.laneStepValue (grid.windowStart + s, ostrel::keyLane, true) };
    };
    std::array<std::pair<int, int>, 8> before {};
    for (int s = 0; s < 8; ++s)
        before[(size_t) s] = keys (s);
    engine.undoManager.sealPendingTransaction();

    // Row 9 (A) near its middle, in the steps panel's space and then the panel's own.
    const float rowY = c.top + (11 - 9 + 0.5f) * c.keyHeight - (float) panel.getY();
    auto columnX = [&] (int s) { return grid.gridLeft() + ((float) (s - grid.firstVisible) + 0.5f) * grid.columnWidth; };
    steps().lastGridClickMs = 0;
    panel.mouseDown (docktestMouse (panel, { columnX (0), rowY }));
    EXPECT_EQ (panel.dragPainting, 1);
    for (int s = 1; s < 8; ++s)
        panel.itemDragMove (juce::DragAndDropTarget::SourceDetails ("melodic-step", &panel,
                                                                    juce::Point<int> ((int) columnX (s), (int) rowY)));
    EXPECT_EQ (panel.cursorStep, 7);
    EXPECT_EQ (panel.cursorRow, 9);

    bool changed = false;
    for (int s = 0; s < 8; ++s)
        changed = changed || keys (s) != before[(size_t) s];
    EXPECT_TRUE (changed);
    EXPECT_EQ (newestTransaction().first, "melodic-edit");

    ASSERT_TRUE (engine.undoManager.undo());
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ (keys (s), before[(size_t) s]) << s;
}

TEST_F (MelodicPanelEditor, HoverDescribesTheNoteUnderThePointerOnly)
{
    open (true);
    engine.publishEngineSnapshot_ (false);
    auto& panel = melodic();
    const auto& grid = steps().getGrid();
    ASSERT_TRUE (grid.valid);

    EXPECT_TRUE (panel.hoverInfo ({ (int) grid.gridLeft() - 5, panel.getHeight() / 2 }).title.isEmpty());
    EXPECT_TRUE (panel.hoverInfo ({ -3, -3 }).title.isEmpty());

    // Somewhere on the generated line a note answers, with its step, its pitch and its side.
    int found = 0;
    for (int y = 0; y < panel.getHeight() && found == 0; y += 2)
        for (int x = (int) grid.gridLeft(); x < panel.getWidth() && found == 0; x += 3)
        {
            const auto info = panel.hoverInfo ({ x, y });
            if (info.title.isEmpty())
                continue;
            ++found;
            EXPECT_TRUE (info.title.startsWith ("Step ")) << info.title;
            ASSERT_FALSE (info.holds.isEmpty());
            EXPECT_TRUE (info.holds[0].contains ("  phrase ")) << info.holds[0];
            EXPECT_TRUE (info.anchor.expanded (0, 6).contains (x, y)) << info.anchor.toString() << " " << x << "," << y;
        }
    EXPECT_EQ (found, 1);
}
} // namespace

namespace
{
TEST_F (MelodicPanelEditor, TheSpiceMenuOffersPasteAndStraightenOnlyWhenTheyApply)
{
    openFresh();
    auto& panel = melodic();
    const auto rows = [&]
    {
        juce::StringArray texts;
        const auto menu = panel.buildSpiceMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().isSeparator ? juce::String ("-") : it.getItem().text);
        return texts;
    };
    ostrel::clearMelodicMicro (engine.state, false, nullptr);
    ostrel::clearMelodicMicro (engine.state, true, nullptr);
    clipboard->text = {};
    EXPECT_EQ (rows().joinIntoString ("|"), "Spice phrase (Breathe)|Spice phrase 5% (Breathe)|Spice with flavour|-"
                                            "|Re-roll dice (new outcome, same layout)|Clear conditions (this phrase)|-"
                                            "|Spice all voices + phrase|Clear all conditions");

    // Micro timing on one step of side B, and a copied state on the clipboard.
    ostrel::setMelodicStepMicro (engine.state, 2, 40, true, nullptr);
    ASSERT_EQ (ostrel::melodicStepMicro (engine.state, 2, true), 40);
    clipboard->text = engine.state.createXml()->toString();
    const auto texts = rows();
    ASSERT_GE (texts.size(), 4);
    EXPECT_EQ (texts.joinIntoString ("|").fromFirstOccurrenceOf ("Clear all conditions|", false, false),
               "-|Paste phrase|-|Straighten the phrase");

    engine.undoManager.sealPendingTransaction();
    const auto menu = panel.buildSpiceMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Straighten the phrase")
            it.getItem().action();
    EXPECT_EQ (ostrel::melodicStepMicro (engine.state, 2, true), 0);
    EXPECT_EQ (newestTransaction().first, "melodic-micro-clear");
    ASSERT_TRUE (engine.undoManager.undo());
    EXPECT_EQ (ostrel::melodicStepMicro (engine.state, 2, true), 40);
}
} // namespace

namespace
{
TEST_F (MelodicPanelEditor, TheSpiceAndStepMenusEndWithExplainThis)
{
    openFresh();
    auto& panel = melodic();
    std::vector<juce::StringArray> shown;
    ostrel::menu::contextMenuHook() = [&shown] (juce::PopupMenu& menu, const juce::PopupMenu::Options&)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().isSeparator ? juce::String ("-")
                                                : it.getItem().text + "|" + juce::String (it.getItem().itemID));
        shown.push_back (texts);
    };
    const auto point = panel.getScreenBounds().getCentre();
    panel.showSpiceMenu (point);
    panel.showStepMenu (0, point);
    ostrel::menu::contextMenuHook() = nullptr;
    juce::PopupMenu::dismissAllActiveMenus();
    pumpAll();

    // The builders add the item themselves (the hook here only watches): a separator, then
    // "Explain this" with the tour's item id 0xFFF00000.
    ASSERT_EQ (shown.size(), 2u);
    for (const auto& texts : shown)
    {
        ASSERT_GE (texts.size(), 2);
        EXPECT_EQ (texts[texts.size() - 2], "-");
        EXPECT_EQ (texts[texts.size() - 1], "Explain this|" + juce::String ((int) 0xFFF00000)) << texts.joinIntoString (" / ");
    }
}
} // namespace

TEST_F (MelodicPanelEditor, StepsOfADeviceOwnedDeviceAreShadedWhileThePartPlays)
{
    openDense();
    clearOverlays();
    const auto& grid = steps().getGrid();
    ASSERT_TRUE (grid.valid);
    ASSERT_EQ (grid.firstVisible, 0);
    const auto c = melodic().content();
    // The black-key band between two cells of step 0 (row C#), 0x0E where nothing covers it.
    const auto band = pixel (grid.gridLeft() + 2.0f, c.top + 10.5f * c.keyHeight, 1.0f);
    const auto bandGrey = [&] {
        engine.publishEngineSnapshot_ (false);
        return (int) gallery::renderComponent (*editor, 1.0f).getPixelAt (band.x, band.y).getGreen();
    };
    const auto own = [&] (bool owned) {
        auto routing = engine.state.getOrCreateChildWithName ("melodicRouting", nullptr);
        routing.removeAllChildren (nullptr);
        for (const char* part : { "A", "B" })
        {
            juce::ValueTree entry ("device");
            entry.setProperty ("id", part, nullptr);
            entry.setProperty ("deviceOwned", owned ? 1 : 0, nullptr);
            routing.appendChild (entry, nullptr);
        }
        engine.refreshRouting();
        return waitUntil ([&] {
            engine.publishEngineSnapshot_ (false);
            const auto* snapshot = engine.messageThreadLaneContext_().snapshot;
            return snapshot != nullptr && (snapshot->deviceOwnedA != 0) == owned && (snapshot->deviceOwnedB != 0) == owned;
        });
    };
    auto* mute = engine.apvts.getParameter ("MELODIC:MUTE");
    ASSERT_NE (mute, nullptr);
    mute->setValueNotifyingHost (0.0f);

    EXPECT_EQ (bandGrey(), 0x0e) << "no device owns its part";
    ASSERT_TRUE (own (true));
    // Black at alpha 0x4C over 0x0E leaves 0x0E x (255 - 0x4C) / 255, about 9.8.
    const int shaded = bandGrey();
    EXPECT_GE (shaded, 9);
    EXPECT_LE (shaded, 10);
    // A muted part is dim all over: no shade on top.
    mute->setValueNotifyingHost (1.0f);
    EXPECT_EQ (bandGrey(), 0x0e);
    mute->setValueNotifyingHost (0.0f);
    ASSERT_TRUE (own (false));
    EXPECT_EQ (bandGrey(), 0x0e);
}
