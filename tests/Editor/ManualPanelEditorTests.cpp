// The manual panel in the real editor, mostly without a page viewer: rendered for a person to
// look at (build/<folder>/gallery/editor-manual-*.png), wide with its headings list and narrow
// with the headings button, with pixel checks of its ground, divider and rows; and, with a stand-in
// viewer that answers searches, the count drawn whole in the header's search bar.

#include "EditorFixture.h"

#include "Editor/EditorCommandIds.h"
#include "FakeManualViewer.h"
#include "Gui/GallerySupport.h"
#include "Gui/Panels/Side/ManualPanel.h"

#include <cstdlib>
#include <optional>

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

TEST_F (ManualInEditor, TheCountIsDrawnWholeAtTheNarrowestSidePanel)
{
    // The search bar sits in the panel's header, and the count in what the bar has left beside
    // the field and the next-match button. What is drawn inside the count's bounds must be its
    // whole text in its 11 px font, not cut short to "no ...". Shown at the narrowest side panel
    // and, for a person to compare, at the editor's own size with the panel opened from the menu.
    FakeManualViewer viewer;
    if (! viewer.usable())
        GTEST_SKIP() << "no /usr/bin/python3 on this machine";

    // The editor's own size first: the narrow one is kept as the window's size.
    for (const bool narrowest : { false, true })
    {
        SCOPED_TRACE (narrowest ? "narrowest" : "own size");
        editor.reset();
        pumpAll();
        Gui::ManualPanel* shown = nullptr;
        if (narrowest)
        {
            shown = &openWithManual (1140, 520);
            // The dock's column never goes below its 320 px minimum.
            ASSERT_EQ (shown->getWidth(), 320);
        }
        else
        {
            open();
            views().showManual_.setValue (0, nullptr);
            editor->refreshAllViews();
            ASSERT_TRUE (editor->perform (juce::ApplicationCommandTarget::InvocationInfo (ostrel::commands::manualPanel)));
            shown = &editor->rightDock.manualPanel;
        }
        auto& panel = *shown;
        clearOverlays();
        ASSERT_TRUE (guitest::pumpFor ([&] { return panel.isPageLoaded(); }));
        ASSERT_NE (panel.searchBar.getParentComponent(), &panel) << "the bar sits in the dock's header";

        // The last is wider than "no match", the widest text the count holds while it waits for
        // an answer: the bar makes room for it when it arrives.
        for (const auto& [query, count] : { std::pair { "nohit", "no match" }, std::pair { "drum", "3 of 12" },
                                            std::pair { "wide", "12 of 345" } })
        {
            SCOPED_TRACE (count);
            // Typed: the panel's own delayed search asks the page and sets the count.
            panel.searchField.setText (query, true);
            ASSERT_TRUE (guitest::pumpFor ([&] { return panel.countLabel.getText() == count; }))
                << "the count reads \"" << panel.countLabel.getText() << "\"";
            for (juce::Component* c = &panel.countLabel; c != editor.get(); c = c->getParentComponent())
                ASSERT_TRUE (c != nullptr && c->isVisible()) << "the count is on screen";

            const auto area = editor->getLocalArea (&panel.countLabel, panel.countLabel.getLocalBounds()).toFloat();
            std::vector<int> drawn;
            std::optional<juce::Font> font;
            for (const auto& glyph : gallery::recordGlyphs (*editor))
            {
                if (! area.contains (glyph.box.getCentre()))
                    continue;
                drawn.push_back (glyph.number);
                font = glyph.font;
                EXPECT_TRUE (area.contains (glyph.box)) << glyph.box.toString() << " reaches out of " << area.toString();
                EXPECT_EQ (glyph.colour, juce::Colour (0xff9a9a9a));
            }
            ASSERT_TRUE (font.has_value()) << "the count draws something";
            EXPECT_EQ (font->getHeight(), 11.0f);
            EXPECT_EQ (drawn, gallery::inkedGlyphNumbers (*font, count)) << "the whole text, in order";
            write (gallery::renderComponent (*editor, 1.0f),
                   juce::String (narrowest ? "narrowest-" : "own-size-") + juce::String (count).replaceCharacter (' ', '-'));
        }
    }
}

TEST_F (ManualInEditor, TheTypedTextIsDrawnWholeInTheSearchField)
{
    // Every glyph of the typed text, descenders too, lies inside the field's 1 px outline, which
    // is drawn over the text, and inside the area the text is drawn through: at the editor's
    // default size and at its smallest, the panel opened from the menu as a person opens it. The
    // field sets its baseline on a whole pixel, so a glyph may pass its line's bottom, where the
    // text's own area ends, by a fraction of a pixel: an antialiased edge, not a part of a letter.
    constexpr float roundedBaseline = 0.5f;
    for (const bool smallest : { false, true })
    {
        SCOPED_TRACE (smallest ? "smallest" : "default size");
        editor.reset();
        pumpAll();
        open();
        if (smallest)
        {
            auto* limits = editor->getConstrainer();
            ASSERT_NE (limits, nullptr);
            editor->setSize (limits->getMinimumWidth(), limits->getMinimumHeight());
        }
        else
        {
            ASSERT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (OstrelEditor::defaultWidth, OstrelEditor::defaultHeight));
        }
        views().showManual_.setValue (0, nullptr);
        editor->refreshAllViews();
        ASSERT_TRUE (editor->perform (juce::ApplicationCommandTarget::InvocationInfo (ostrel::commands::manualPanel)));
        pumpAll();
        clearOverlays();
        auto& panel = editor->rightDock.manualPanel;
        auto& field = panel.searchField;

        field.setText ("typing", true);
        pumpAll();
        for (juce::Component* c = &field; c != editor.get(); c = c->getParentComponent())
            ASSERT_TRUE (c != nullptr && c->isVisible()) << "the field is on screen";

        const auto area = editor->getLocalArea (&field, field.getLocalBounds()).toFloat();
        const auto insideOutline = area.reduced (1.0f);
        std::vector<int> drawn;
        std::optional<juce::Font> font;
        for (const auto& glyph : gallery::recordGlyphs (*editor))
        {
            if (! area.contains (glyph.box.getCentre()))
                continue;
            drawn.push_back (glyph.number);
            font = glyph.font;
            EXPECT_TRUE (insideOutline.contains (glyph.box))
                << glyph.box.toString() << " reaches under the outline of " << area.toString();
            EXPECT_TRUE (glyph.clip.toFloat().expanded (roundedBaseline).contains (glyph.box))
                << glyph.box.toString() << " is cut by " << glyph.clip.toString();
        }
        ASSERT_TRUE (font.has_value()) << "the field draws nothing";
        EXPECT_EQ (font->getHeight(), 12.0f);
        EXPECT_EQ (drawn, gallery::inkedGlyphNumbers (*font, "typing")) << "the whole text, in order";
        const auto picture = gallery::renderComponent (*editor, 1.0f);
        write (picture, juce::String ("field-typing-") + (smallest ? "smallest" : "default"));
        write (picture.getClippedImage (area.toNearestInt().expanded (4).getIntersection (picture.getBounds())),
               juce::String ("field-typing-") + (smallest ? "smallest" : "default") + "-close");
    }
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
