// The foundation's gallery: every look-and-feel state drawn at scale 1 and 2 into PNG sheets in
// the build folder (gallery/*.png), with the checks pixels allow: nothing drawn outside its
// bounds, icons tinted only in the colour asked.

#include "GallerySupport.h"
#include "MenuRendering.h"

#include "Gui/MacroSlider.h"
#include "Ostrel.h"
#include "Style/Icons.h"
#include "Style/LookAndFeel.h"
#include "Style/Menus.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace gallery_tests
{
namespace menu = ostrel::menu;
namespace marks = ostrel::menu::markIds;

constexpr float galleryScales[] { 1.0f, 2.0f };

juce::PopupMenu contextMenuWithMarks()
{
    juce::PopupMenu m;
    m.addSectionHeader ("Pattern: Bank A");
    menu::addItem (m, 1, "Copy", marks::copy);
    menu::addItem (m, 2, "Paste", marks::paste);
    menu::addItem (m, 3, "Cut", marks::cut);
    m.addSeparator();
    menu::addToggleItem (m, 4, "Follow playing page", true, true, marks::page);
    menu::addToggleItem (m, 5, "Show gutter", true, false, marks::gutter);
    menu::addRadioItem (m, 6, "Kick", true, true, juce::Colour (0xff00ff15), marks::rhythm);
    menu::addRadioItem (m, 7, "Snare", true, false, {}, marks::rhythm);
    menu::addRadioItem (m, 8, "Favourite phrase", true, true, {}, marks::phrase, 1);
    menu::addRadioItem (m, 9, "Another phrase", true, false, {}, marks::phrase, 1);
    m.addSectionHeader ("Transpose");
    menu::addItem (m, 10, "Transpose", marks::transpose);
    menu::addItem (m, 11, "Octave Up", marks::transpose);
    juce::PopupMenu folder;
    menu::addItem (folder, 20, "Factory", marks::folder);
    menu::addItem (folder, 21, "User", marks::folder);
    menu::addSubMenu (m, "Presets", std::move (folder), marks::folder);
    menu::addNote (m, "Changes apply to the playing pattern at the next bar");
    menu::addToggleItem (m, 12, "Locked choice", false, true, marks::freeze);
    menu::addItem (m, 13, "Remove lane", marks::remove);
    menu::addItem (m, 14, "Disabled entry", marks::debug, false);
    juce::PopupMenu::Item withShortcut ("Undo");
    withShortcut.itemID = 15;
    withShortcut.shortcutKeyDescription = "Ctrl+Z";
    withShortcut.image = std::make_unique<menu::MenuMark> (menu::MenuMark::plain, marks::undo);
    m.addItem (std::move (withShortcut));
    return m;
}

juce::PopupMenu plainMenu()
{
    juce::PopupMenu m;
    m.addItem (1, "First plain row");
    m.addItem (2, "Second plain row");
    m.addSeparator();
    m.addItem (3, "A very long row text that needs shortening to fit the width");
    return m;
}

/** Draws the menu through the look-and-feel at the scales and checks it stays in its window. */
void addMenuTiles (gallery::Sheet& sheet, ostrel::LookAndFeel_V4& laf, juce::PopupMenu menuToShow,
                   const juce::String& caption, const juce::PopupMenu::Options& options, int highlighted, int forcedWidth = 0,
                   bool prepared = true)
{
    menu::clearRecordedLayoutFlags();
    if (prepared)
        menu::prepare (menuToShow);
    auto layout = menu_rendering::layoutMenu (laf, menuToShow, options);
    if (forcedWidth > 0)
        layout.width = forcedWidth;

    for (auto scale : galleryScales)
    {
        auto painter = [&] (juce::Graphics& g) { menu_rendering::paintMenu (g, laf, layout, options, highlighted); };
        const auto checked = gallery::renderChecked (layout.width, layout.height, scale, painter);
        EXPECT_EQ (checked.outside, 0) << caption << " at " << scale;
        sheet.add (caption + " x" + juce::String (scale, 0), checked.image);
    }
}

TEST (Gallery, MenusWithMarks)
{
    ostrel::LookAndFeel_V4 laf;
    gallery::Sheet sheet ("menus", 4);
    const juce::PopupMenu::Options options;

    addMenuTiles (sheet, laf, contextMenuWithMarks(), "context menu", options, -1);
    addMenuTiles (sheet, laf, contextMenuWithMarks(), "kick highlighted", options, 8);
    addMenuTiles (sheet, laf, contextMenuWithMarks(), "narrow window", options, 3, 150);
    addMenuTiles (sheet, laf, plainMenu(), "plain menu", options, 0);

    juce::ComboBox combo;
    combo.addItemList ({ "Omni", "Channel 1", "Channel 2", "None" }, 1);
    auto comboOptions = juce::PopupMenu::Options().withTargetComponent (&combo);
    // A combo box shows its own list (not through the menu helpers), ticking the current row.
    juce::PopupMenu comboList;
    comboList.addItem (1, "Omni");
    comboList.addItem (2, "Channel 1", true, true);
    comboList.addItem (3, "Channel 2");
    comboList.addItem (4, "None", false, false);
    addMenuTiles (sheet, laf, comboList, "combo list", comboOptions, 2, 0, false);

    EXPECT_TRUE (laf.iconErrors.isEmpty()) << laf.iconErrors.joinIntoString ("\n");

    // The same menu as JUCE opens it, in its own window inside a parent component.
    juce::Component parent;
    parent.setLookAndFeel (&laf);
    parent.setBounds (0, 0, 900, 900);
    auto shown = contextMenuWithMarks();
    shown.setLookAndFeel (&laf);
    menu::show (shown, menu::optionsAt ({ 20, 20 }).withParentComponent (&parent), menu::Trigger::click, {});
    ASSERT_EQ (parent.getNumChildComponents(), 1);
    auto* window = parent.getChildComponent (0);
    for (auto scale : galleryScales)
        sheet.add ("opened x" + juce::String (scale, 0), gallery::renderComponent (*window, scale));
    juce::PopupMenu::dismissAllActiveMenus();
    // The window goes away on the message loop: let it, while its look-and-feel still exists.
    for (int idle = 0; idle < 3;)
        idle = juce::dispatchNextMessageOnSystemQueue (true) ? 0 : idle + 1;
    EXPECT_EQ (parent.getNumChildComponents(), 0);
    parent.setLookAndFeel (nullptr);

    ASSERT_TRUE (sheet.write().existsAsFile());
}

TEST (Gallery, SlidersAndMacroKnob)
{
    ostrel::LookAndFeel_V4 laf;
    ostrel::SliderLookAndFeel_V4 unitLaf;
    ostrel::PointerThumbLookAndFeel pointerLaf;
    gallery::Sheet sheet ("sliders", 6);

    auto addSlider = [&] (juce::Slider& slider, const juce::String& caption)
    {
        for (auto scale : galleryScales)
        {
            const auto checked = gallery::renderChecked (slider, scale);
            EXPECT_EQ (checked.outside, 0) << caption;
            sheet.add (caption + " x" + juce::String (scale, 0), checked.image);
        }
    };

    for (auto value : { 0.0, 0.5, 1.0 })
    {
        juce::Slider bar (juce::Slider::LinearBar, juce::Slider::TextBoxLeft);
        bar.setLookAndFeel (&laf);
        bar.setColour (juce::Slider::trackColourId, ostrel::palette::accent.withAlpha (0.6f));
        bar.setRange (0.0, 100.0, 1.0);
        bar.setValue (value * 100.0);
        bar.setBounds (0, 0, 140, 22);
        addSlider (bar, "bar " + juce::String (value));
        bar.setLookAndFeel (nullptr);
    }

    juce::Slider unitSlider (juce::Slider::LinearBar, juce::Slider::TextBoxLeft);
    unitSlider.setLookAndFeel (&unitLaf);
    unitSlider.setColour (juce::Slider::trackColourId, ostrel::palette::rhythmGreen.withAlpha (0.5f));
    unitSlider.setRange (0.0, 500.0, 1.0);
    unitSlider.setTextValueSuffix (" ms");
    unitSlider.setValue (12.0);
    unitSlider.setBounds (0, 0, 120, 22);
    addSlider (unitSlider, "12 ms");
    unitSlider.setLookAndFeel (nullptr);

    juce::Slider pointer (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    pointer.setLookAndFeel (&pointerLaf);
    pointer.setColour (juce::Slider::thumbColourId, ostrel::palette::accent);
    pointer.setColour (juce::Slider::trackColourId, ostrel::palette::accent.withAlpha (0.5f));
    pointer.setValue (0.3 * pointer.getMaximum());
    pointer.setBounds (0, 0, 30, 120);
    addSlider (pointer, "pointer");
    pointer.setLookAndFeel (nullptr);

    juce::Slider range (juce::Slider::ThreeValueVertical, juce::Slider::NoTextBox);
    range.setLookAndFeel (&pointerLaf);
    range.setRange (0.0, 10.0);
    range.setMinAndMaxValues (2.0, 8.0);
    range.setValue (5.0);
    range.setColour (juce::Slider::thumbColourId, ostrel::palette::cyan);
    range.setBounds (0, 0, 30, 120);
    addSlider (range, "three values");
    range.setLookAndFeel (nullptr);

    struct KnobCase { const char* caption; double value; bool fromStart; juce::uint32 colour; };
    const KnobCase knobs[] { { "knob start", 0.7, true, 0xffffff00 }, { "knob middle", 0.5, false, 0xff00ffff },
                             { "knob low", 0.15, false, 0xffee82ee }, { "knob full", 1.0, true, 0xff00ff15 } };
    for (const auto& k : knobs)
    {
        MacroSlider knob;
        knob.setLookAndFeel (&laf);
        knob.colour = k.colour;
        knob.fromStart = k.fromStart;
        knob.setRange (0.0, 1.0);
        knob.setValue (k.value);
        knob.setBounds (0, 0, 60, 60);
        addSlider (knob, k.caption);
        knob.setLookAndFeel (nullptr);
    }

    ASSERT_TRUE (sheet.write().existsAsFile());
}

TEST (Gallery, IconsTinted)
{
    gallery::Sheet sheet ("icons", 16);
    const juce::Colour tints[] { ostrel::palette::accent, ostrel::palette::linkBlue };

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String file (BinaryData::originalFilenames[i]);
        if (! file.endsWith (".svg") || file.contains ("-white") || file.startsWith ("ostrel") || file.startsWith ("lumtak")
            || file.startsWith ("analog") || file.startsWith ("digit") || file == "octatrack.svg"
            || file == "syntakt.svg" || file == "tonverk.svg" || file.startsWith ("generate-die-"))
            continue;

        const auto name = file.upToLastOccurrenceOf (".svg", false, false);
        for (const auto colour : tints)
        {
            auto icon = Gui::loadTintedIcon (name, colour, {});
            auto image = gallery::renderPainter (16, 16, 2.0f, [&] (juce::Graphics& g)
            {
                icon->drawWithin (g, { 0.0f, 0.0f, 16.0f, 16.0f }, juce::RectanglePlacement::centred, 1.0f);
            });
            const auto ink = gallery::countInk (image, colour);
            EXPECT_GT (ink.inked, 10) << name;
            EXPECT_EQ (ink.offColour, 0) << name;
            if (colour == tints[0])
                sheet.add (name, gallery::renderPainter (16, 16, 3.0f, [&] (juce::Graphics& g)
                {
                    icon->drawWithin (g, { 0.0f, 0.0f, 16.0f, 16.0f }, juce::RectanglePlacement::centred, 1.0f);
                }));
        }
    }

    ASSERT_TRUE (sheet.write().existsAsFile());
}

TEST (Gallery, ToolbarIconsWithGlow)
{
    gallery::Sheet sheet ("toolbar-icons", 9);
    const char* names[] { "toolbar-play", "toolbar-stop", "toolbar-previous", "toolbar-next", "menu-undo", "menu-redo",
                          "menu-save", "tutorial-pause", "toolbar-demo-sound" };
    for (auto* name : names)
    {
        for (auto scale : galleryScales)
        {
            auto painter = [&] (juce::Graphics& g)
            {
                g.fillAll (ostrel::palette::black);
                const juce::Rectangle<float> area (8.0f, 8.0f, 28.0f, 28.0f);
                Gui::drawToolbarIconGlow (g, name, ostrel::palette::accent, {}, area);
                Gui::loadToolbarIcon (name, ostrel::palette::accent, {})->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
            };
            sheet.add (juce::String (name) + " x" + juce::String (scale, 0), gallery::renderPainter (44, 44, scale, painter));
        }
    }
    ASSERT_TRUE (sheet.write().existsAsFile());
}

TEST (Gallery, ButtonsLabelsAndCombos)
{
    ostrel::LookAndFeel_V4 laf;
    gallery::Sheet sheet ("buttons-labels", 4);

    auto add = [&] (juce::Component& c, const juce::String& caption, bool overhangs = false)
    {
        c.setLookAndFeel (&laf);
        for (auto scale : galleryScales)
        {
            // A whole value is drawn whole even where it is wider than its button.
            const auto checked = gallery::renderChecked (c, scale);
            if (overhangs)
                EXPECT_GT (checked.outside, 0) << caption;
            else
                EXPECT_EQ (checked.outside, 0) << caption;
            sheet.add (caption + " x" + juce::String (scale, 0), checked.image);
        }
        c.setLookAndFeel (nullptr);
    };

    juce::TextButton plain ("Rhythm/Kick");
    plain.setBounds (0, 0, 60, 24);
    add (plain, "slash button");

    juce::TextButton tail ("Temperature 85 %");
    tail.getProperties().set (ostrel::props::wholeTail, " %");
    tail.setBounds (0, 0, 80, 24);
    add (tail, "whole tail");

    juce::TextButton whole ("Whole value 12345");
    whole.getProperties().set (ostrel::props::wholeValue, true);
    whole.setBounds (0, 0, 70, 24);
    add (whole, "whole value", true);

    juce::TextButton left ("Left"), right ("Right");
    left.setConnectedEdges (juce::Button::ConnectedOnRight);
    right.setConnectedEdges (juce::Button::ConnectedOnLeft);
    right.setToggleState (true, juce::dontSendNotification);
    left.setBounds (0, 0, 60, 24);
    right.setBounds (0, 0, 60, 24);
    add (left, "connected left");
    add (right, "connected right");

    juce::Label label ({}, "Generator temperature control");
    label.getProperties().set (ostrel::props::abbreviate, true);
    label.setBounds (0, 0, 90, 36);
    add (label, "abbreviated label");

    juce::ComboBox combo;
    combo.addItem ("Ostrel - 2024-05-17 14.30 #12", 1);
    combo.setSelectedId (1);
    combo.setBounds (0, 0, 140, 24);
    add (combo, "default name combo");

    juce::TextEditor editor;
    editor.setText ("typed text");
    editor.setBounds (0, 0, 120, 24);
    add (editor, "text editor");

    ASSERT_TRUE (sheet.write().existsAsFile());
}
} // namespace gallery_tests
