// Gallery sheets of the shared step-menu sections, cell marks and the MIDI definitions library
// menu, drawn through the look-and-feel as the menu window lays them out, with the checks that
// can be made (nothing drawn outside the menu).

#include "Gui/DockTestSupport.h"
#include "Gui/GallerySupport.h"
#include "Gui/MenuRendering.h"

#include "Gui/Panels/Lanes/DeviationPanels.h"
#include "Gui/Panels/Lanes/MidiDefinitionsLibrary.h"
#include "Style/LookAndFeel.h"
#include "Style/Menus.h"

#include <gtest/gtest.h>

namespace
{
struct DeviationGallery : ::testing::Test, docktest::GuiRuntime
{
    DeviationGallery() { juce::LookAndFeel::setDefaultLookAndFeel (laf.get()); }
    ~DeviationGallery() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    void addMenuTile (gallery::Sheet& sheet, const juce::PopupMenu& source, const juce::String& caption)
    {
        juce::PopupMenu menu (source);
        ostrel::menu::prepare (menu);
        const juce::PopupMenu::Options options;
        const auto layout = menu_rendering::layoutMenu (*laf, menu, options);
        const auto render = gallery::renderChecked (layout.width, layout.height, 1.0f, [&] (juce::Graphics& g)
                                                    { menu_rendering::paintMenu (g, *laf, layout, options); });
        EXPECT_EQ (render.outside, 0) << caption;
        sheet.add (caption, render.image);
    }

    static const juce::PopupMenu& subMenu (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text && it.getItem().subMenu != nullptr)
                return *it.getItem().subMenu;
        ADD_FAILURE() << "no submenu " << text;
        static const juce::PopupMenu none;
        return none;
    }

    std::shared_ptr<ostrel::LookAndFeel_V4> laf = ostrel::sharedLookAndFeel();
};

TEST_F (DeviationGallery, TheLibraryMenu)
{
    gallery::Sheet sheet ("midi-library-menu", 4);
    const auto menu = Gui::MidiLibrary::buildMenu (Gui::MidiLibrary::databaseFile(),
                                                   { "General MIDI", "MIDI 1.0 Controllers", "Group: Sound Controllers", "Brightness" });
    addMenuTile (sheet, menu, "library");
    const auto& maker = subMenu (menu, "General MIDI");
    addMenuTile (sheet, maker, "maker");
    const auto& device = subMenu (maker, "MIDI 1.0 Controllers");
    addMenuTile (sheet, device, "device");
    addMenuTile (sheet, subMenu (device, "Group: Sound Controllers"), "section");
    addMenuTile (sheet, Gui::MidiLibrary::buildMenu (juce::File(), {}), "no database");
    sheet.write();
}

TEST_F (DeviationGallery, StepMenuSectionsAndCellMarks)
{
    gallery::Sheet sheet ("step-menu-sections", 4);
    juce::PopupMenu step;
    Gui::addTrigConditionMenu (step, { 30, 8, 3, 4, true }, true);
    Gui::addMicroTimingMenu (step, -48, 125.0);
    Gui::addStepAspectItems (step, { { 0, "Accent", 1, 2, {}, -1 }, { 0, "Ratchet", 2, 4, { "x1", "x2", "x3", "x4" }, 0 } });
    addMenuTile (sheet, step, "step menu");
    addMenuTile (sheet, subMenu (step, "16 ms early  (1/8)"), "micro timing");
    juce::PopupMenu spice;
    Gui::buildSpiceMenu (spice, true);
    addMenuTile (sheet, spice, "spice");

    juce::Image cells (juce::Image::ARGB, 240, 40, true);
    {
        juce::Graphics g (cells);
        const Gui::TrigCondition conditions[] { { 50, 1, 1, 1, false }, { 100, 8, 3, 4, true }, { 25, 0, 1, 2, false } };
        const int micros[] { 96, -48, 191 };
        for (int i = 0; i < 3; ++i)
        {
            const juce::Rectangle<float> cell (4.0f + 80.0f * (float) i, 4.0f, 72.0f, 32.0f);
            g.setColour (juce::Colour (0xff2a2a2a));
            g.fillRect (cell);
            const auto& c = conditions[i];
            Gui::drawConditionBadge (g, c.prob, c.cnd, c.ratA, c.ratB, c.ratNot, cell, 0xffd3d3d3);
            Gui::drawMicroTimingMark (g, micros[i], 0xffffb000, cell);
        }
    }
    sheet.add ("cells", cells);
    const auto file = sheet.write();
    EXPECT_TRUE (file.existsAsFile());
}
} // namespace
