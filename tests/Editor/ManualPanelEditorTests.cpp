// The manual panel in the real editor, without a page viewer: rendered for a person to look at
// (build/<folder>/gallery/editor-manual-*.png), wide with its headings list and narrow with the
// headings button, with pixel checks of its ground, divider and rows.

#include "EditorFixture.h"

#include "Gui/GallerySupport.h"
#include "Gui/Panels/Side/ManualPanel.h"

#include <cstdlib>

using namespace editortest;

namespace
{
struct ManualInEditor : EditorTest
{
    ManualInEditor() { ::setenv ("OSTREL_MANUAL_VIEWER", "/nonexistent/ostrel-manual-viewer", 1); }
    ~ManualInEditor() override { ::unsetenv ("OSTREL_MANUAL_VIEWER"); }

    static juce::File write (const juce::Image& image, const juce::String& name)
    {
        const auto file = gallery::sheetFolder().getChildFile ("editor-manual-" + name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

    Gui::ManualPanel& openWithManual (int width, int height)
    {
        engine.state.setProperty ("windowWidth", width, nullptr);
        engine.state.setProperty ("windowHeight", height, nullptr);
        open();
        editor->setSize (width, height);
        engine.state.setProperty ("showManual", 1, nullptr);
        editor->refreshAllViews();
        pumpAll();
        return editor->rightDock.manualPanel;
    }
};
} // namespace

TEST_F (ManualInEditor, TheWidePanelListsTheHeadingsBesideTheMessage)
{
    // Wider than the editor's dock gives it at the default sizes: the panel alone, holding its
    // own search bar, on the editor's engine.
    open();
    Gui::ManualPanel panel (engine);
    panel.setBounds (0, 0, 800, 460);
    panel.loadManual();
    ASSERT_FALSE (panel.isCompact());
    panel.searchField.setText ("se", true);
    pumpAll();
    ASSERT_FALSE (panel.getVisibleRows().empty());
    panel.headingsList.selectRow (0);
    pumpAll();

    const auto image = gallery::renderComponent (panel, 1.0f);
    write (image, "wide");

    // The ground, the divider right of the list, the selected first row's band, a plain row.
    const auto list = panel.headingsList.getBounds();
    ASSERT_EQ (list, juce::Rectangle<int> (0, 30, 180, 430));
    EXPECT_EQ (image.getPixelAt (180, 400), juce::Colour (0xff000000));
    EXPECT_EQ (image.getPixelAt (190, 5), juce::Colour (0xff1a1a1a));
    EXPECT_EQ (image.getPixelAt (177, 31), juce::Colour (0xff2a2a2a));
    EXPECT_EQ (image.getPixelAt (177, 455), juce::Colour (0xff1a1a1a));
    EXPECT_EQ (gallery::pixelsOutside (panel, 1.0f), 0);
}

TEST_F (ManualInEditor, TheNarrowPanelShowsTheHeadingsButton)
{
    auto& panel = openWithManual (1140, 520);
    ASSERT_TRUE (panel.isVisible() && panel.getWidth() > 0 && panel.getParentComponent() != nullptr);
    ASSERT_TRUE (panel.isCompact()) << panel.getWidth();
    EXPECT_FALSE (panel.headingsList.isVisible());
    EXPECT_TRUE (panel.headingsButton.isVisible());
    EXPECT_TRUE (panel.messageLabel.isVisible());

    const auto image = gallery::renderComponent (*editor, 1.0f);
    write (image, "narrow");
    EXPECT_EQ (gallery::pixelsOutside (panel, 1.0f), 0);
}

TEST_F (ManualInEditor, EveryChapterTheTourNamesIsASecondLevelHeadingOfTheShippedPage)
{
    // The tour's own plan against the panel's own reading of the page: a chapter renamed on
    // either side, or a heading demoted, shows here.
    open();
    auto& panel = editor->rightDock.manualPanel;
    panel.loadManual();
    ASSERT_TRUE (panel.isManualInstalled());
    const auto& headings = panel.getHeadings();

    const auto plan = editor->buildTutorialPlan();
    int named = 0;
    for (const auto& step : plan.steps)
    {
        if (step.chapterId.isEmpty())
            continue;
        ++named;
        SCOPED_TRACE (step.chapterId);
        const auto found = std::find_if (headings.begin(), headings.end(),
                                         [&] (const Gui::ManualPanel::Heading& h) { return h.id == step.chapterId; });
        ASSERT_NE (found, headings.end());
        EXPECT_EQ (found->level, 2);
        EXPECT_EQ (found->text, step.chapterTitle);
    }
    EXPECT_EQ (named, 16);
}
