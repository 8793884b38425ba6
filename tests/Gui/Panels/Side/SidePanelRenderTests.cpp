// The real editor with the clips and history panels open, fresh and on a dense state, rendered
// to PNG (OSTREL_RENDER_DIR, else the system's temporary folder) with pixel checks on the
// panels' rows.

#include "../Editor/EditorFixture.h"

#include "DenseState.h"
#include "Editor/EditorCommandIds.h"
#include "SavedStates.h"

using namespace editortest;

namespace
{
struct SidePanelRender : EditorTest
{
    static void write (const juce::Image& image, const juce::String& name)
    {
        const auto env = juce::SystemStats::getEnvironmentVariable ("OSTREL_RENDER_DIR", {});
        auto dir = env.isNotEmpty() ? juce::File (env) : juce::File::getSpecialLocation (juce::File::tempDirectory);
        dir.createDirectory();
        const auto file = dir.getChildFile ("sidepanels-" + name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    void openWith (bool dense)
    {
        auto tree = savedstates::savedTree (*processor);
        if (dense)
            densestate::makeDense (tree, 128, 16);
        tree.removeProperty ("virgin", nullptr);
        ASSERT_TRUE (savedstates::restore (*processor, tree));
        open();
        editor->setSize (1400, 800);
        // On screen: the clips panel prepares only while it is showing.
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpAll();
        for (const auto& [shown, command] : { std::pair<const char*, int> { "showClips", ostrel::commands::clipsPanel },
                                              std::pair<const char*, int> { "showHistory", ostrel::commands::historyPanel } })
            if ((int) engine.state[shown] == 0)
                perform (command);
        pumpAll();
        show ("clips");
    }

    /** Gives one side panel the dock's whole height. */
    void show (const char* id)
    {
        editor->rightDock.dock.expandPanel (id, true);
        pumpAll();
    }

    void prepareClips()
    {
        auto& clips = editor->rightDock.clipsPanel;
        clips.prepareButton.onClick(); // as a click does, without waiting for the message loop
        for (int tick = 0; tick < 100000 && clips.preparing; ++tick)
            clips.tick();
        ASSERT_FALSE (clips.preparing) << clips.statusLabel.getText();
        pumpAll();
    }

    void check (const juce::String& name)
    {
        auto& clips = editor->rightDock.clipsPanel;
        auto& history = editor->rightDock.historyPanel;
        ASSERT_TRUE (clips.isShowing());
        ASSERT_TRUE (history.isShowing());
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        write (image, name);

        // Every clip row: background #262626 and its colour bar at x 30..36.
        for (size_t i = 0; clips.getHeight() > 100 && i < clips.chips.size(); ++i)
        {
            auto& chip = *clips.chips[i];
            if (! chip.isShowing() || ! clips.viewport.getViewArea().intersects (chip.getBounds()))
                continue;
            const auto origin = editor->getLocalPoint (&chip, juce::Point<int> (0, 0));
            if (origin.y + 15 >= editor->getHeight())
                continue;
            EXPECT_EQ (image.getPixelAt (origin.x + 60, origin.y + 3), juce::Colour (0xff262626)) << name << " row " << i;
            EXPECT_EQ (image.getPixelAt (origin.x + 33, origin.y + 15),
                       clips.barColour (clips.rows()[i].clip.id)) << name << " row " << i;
        }
        // The history's current row is filled #262626.
        const auto body = editor->getLocalPoint (&history.body, juce::Point<int> (0, 0));
        const int y = body.y + 2 + 22 * history.currentRow;
        if (history.getHeight() > 100 && y + 3 < editor->getHeight())
            EXPECT_EQ (image.getPixelAt (body.x + 120, y + 3), juce::Colour (0xff262626)) << name;
    }
};

TEST_F (SidePanelRender, FreshEditor)
{
    openWith (false);
    check ("fresh-clips-empty");
    prepareClips();
    check ("fresh-clips");
    show ("history");
    check ("fresh-history");
}

TEST_F (SidePanelRender, DenseEditor)
{
    openWith (true);
    prepareClips();
    EXPECT_GT (editor->rightDock.clipsPanel.rows().size(), 3u);
    check ("dense-clips");
    // A few edits, one undone, so that the list has rows above and below the current one.
    for (int i = 0; i < 6; ++i)
        perform (ostrel::commands::generate);
    engine.undoManager.undo();
    show ("history");
    editor->rightDock.historyPanel.tick();
    check ("dense-history");
}
} // namespace

namespace
{
TEST_F (SidePanelRender, CreditsInTheEditor)
{
    for (const bool dense : { false, true })
    {
        SCOPED_TRACE (dense ? "dense" : "fresh");
        openWith (dense);
        if (dense)
        {
            // Some history of who did what, and a model's notes.
            for (int i = 0; i < 3; ++i)
                perform (ostrel::commands::generate);
            engine.originLedger.counts[0] += 4;
            engine.originLedger.counts[1] += 2;
            engine.state.setProperty ("aiNotes", "A slow, patient line over a dusty beat. The bass leaves room for the kick.", nullptr);
            engine.state.setProperty ("aiOrigins", "bass  from a style [repo grammar]\ndrums  training", nullptr);
        }
        if ((int) engine.state["showOrigin"] == 0)
            perform (ostrel::commands::creditsPanel);
        pumpAll();
        show ("origin");
        auto& credits = editor->rightDock.originPanel;
        ASSERT_TRUE (credits.isShowing());
        credits.rebuild();
        pumpAll();
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        write (image, dense ? "dense-credits" : "fresh-credits");

        // The panel's ground is black; the rule above the list is #444444 across the panel.
        const auto at = editor->getLocalPoint (&credits, juce::Point<int> (0, 0));
        EXPECT_EQ (image.getPixelAt (at.x + 2, at.y + credits.getHeight() - 2), juce::Colour (0xff000000));
        EXPECT_EQ (image.getPixelAt (at.x + credits.getWidth() / 2, at.y + credits.viewport.getY() - 4), juce::Colour (0xff444444));
        // Nothing of the list is drawn outside the panel.
        EXPECT_TRUE (editor->getLocalArea (&credits, credits.viewport.getBounds()).getBottom()
                     <= at.y + credits.getHeight());
        editor.reset();
        pumpAll();
    }
}
} // namespace

namespace
{
TEST_F (SidePanelRender, TheFlowStripNormalAndCompactInTheEditor)
{
    openWith (true);
    auto& strip = editor->flowStrip;
    for (const bool compact : { false, true })
    {
        SCOPED_TRACE (compact ? "compact" : "normal");
        if (compact)
            perform (ostrel::commands::flowCompactRow);
        pumpAll();
        strip.tick();
        ASSERT_TRUE (strip.isShowing());
        EXPECT_EQ (strip.compact, compact);
        write (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), compact ? "flow-compact" : "flow-normal");
        // Every column, SEND last, lies inside the strip.
        for (int stage = 0; stage < Gui::FlowStrip::stageCount; ++stage)
            EXPECT_LE (strip.stageX (stage).getRight(), strip.getWidth()) << stage;
        EXPECT_TRUE (editor->getLocalBounds().contains (editor->getLocalArea (&strip, strip.getLocalBounds())));
    }
}
} // namespace
